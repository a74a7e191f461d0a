#pragma once

#include "display/palette.h"
#include "platform/canvas.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The strip chart of the main window: up to eight series drawn as step traces on a gridded plot,
// a red cursor line with its date and time, five time labels, a 0..100 % scale and a legend per
// series. It pages rather than scrolls: a full page restarts at the left edge.
//
// Samples are kept scaled: 0 is the top of the plot, 10000 the bottom.

namespace trend {

inline constexpr int seriesCount = 8;
inline constexpr int sampleCapacity = 1000;
inline constexpr int fullScale = 10000;

// A page uses indices 0 .. n + 1 of the 1000-sample stores, so n must stay at most 998. A plot
// is therefore never wider than 99 groups of 20 pixels (1980 pixels, n = 990 at 2 pixels a
// sample); a wider request keeps its left edge and stops there.
inline constexpr int maxPlotGroups = 99;

enum class SampleStatus : std::uint8_t { valid = 0, underRange = 1, overRange = 2, noData = 3 };

struct Anchor {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Where the plot sits, as fractions of the client size.
struct Placement {
    double leftFraction = 50.0; // off-screen until the window places the chart
    double topFraction = 50.0;
    double widthFraction = 0.25;
    double heightFraction = 0.2;
};

struct Geometry {
    std::int16_t plotLeft = 50;
    std::int16_t plotRight = 700;
    std::int16_t plotTop = 25;
    std::int16_t plotBottom = 275;
    std::int16_t samplesPerScreen = 10; // n
    double pixelsPerUnit = (275 - 25) / 10000.0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct ScaledSample {
    std::int16_t value = fullScale;
    SampleStatus status = SampleStatus::noData;
    friend bool operator==(const ScaledSample&, const ScaledSample&) = default;
};

// The plot rectangle and n for a client size. The width is cut to whole groups of 20 pixels
// (never below 0 nor above maxPlotGroups); a plot of negative height is empty.
[[nodiscard]] Geometry plotGeometry(Size size, const Placement& placement);
// An anchor given as client fractions, in pixels (saturated to the 16-bit range).
[[nodiscard]] Anchor anchorAt(Size size, double xFraction, double yFraction);
// d: 1 pixel per sample on plots narrower than 550 pixels, else 2.
[[nodiscard]] int sampleSpacing(const Geometry& geometry);
// Left edge of the step that sample index i starts.
[[nodiscard]] int sampleX(const Geometry& geometry, int index);
// Pixel row of a scaled sample.
[[nodiscard]] int sampleY(const Geometry& geometry, std::int16_t sample);
// The sample index shown by time label 0..4 (at 0, 25, 50, 75 and 100 % of the width).
[[nodiscard]] int timeLabelIndex(const Geometry& geometry, int label);
// The index after one step of a page of n samples: a page runs 0 .. n + 1, then starts over.
[[nodiscard]] int indexAfterAdvance(int count, int samplesPerScreen);
// A value mapped onto the plot's 0..10000 by its series range (min at the bottom). Values
// outside the range keep only their status; a value that maps to nothing (NaN, or a range of
// infinities) is "No Data".
[[nodiscard]] ScaledSample scaleSample(double value, double seriesMin, double seriesMax);

} // namespace trend

// A technician's mark on the page: a vertical line at the sample's index, with its text.
struct ChartMark {
    int index = 0;
    std::string text;
    friend bool operator==(const ChartMark&, const ChartMark&) = default;
};

// Which part of the page drawTraces draws: everything, or what came since its last pass.
enum class TraceRedraw { sinceLastPass, full };

class TrendChart {
public:
    TrendChart();

    // Placement, in percent of the client area; each re-lays out from the last client size.
    void setSizePercent(int widthPercent, int heightPercent);
    void setOriginPercent(int xPercent, int yPercent);
    // A series placed here is traced and listed while its anchor lies right of x = 0; a series
    // never placed stays hidden. Series numbers outside 0..7 change nothing.
    void setLegendPosition(int xPercent, int yPercent, int series, std::int16_t decimals);
    void setTextPosition(int xPercent, int yPercent, int slot);

    void setSeriesRange(double min, double max, int series, PaletteColour colour);
    // Texts longer than their stores (19, 14 and 34 characters) are cut.
    void setSeriesName(std::string_view name, std::string_view units, int series);
    void setCaption(std::string_view text, PaletteColour colour, int slot);

    void layout(Size size);

    // An empty page: no samples and no time stamps, the page and the cursor at index 0.
    void clear();
    // The next step of the page; after index n + 1 the page starts over, cleared.
    void advance();
    // The time of the samples at the page's index.
    void stampNow(std::int64_t epochSeconds);
    // The next step, stamped: advance, then stampNow.
    void pushTime(std::int64_t stamp);
    void addSample(double value, int series);
    // A sample of a log played back: its legend at the cursor shows the value itself, as the log's
    // CSV row has it, where a live sample's shows the plot's scaled step.
    void addLoggedSample(double value, int series);
    // Indices outside the stores are held at their ends.
    void setCursor(int index);
    // No sample came for `seconds` before the one at `index` (a log's gap): no trace joins
    // across it, and its length is written at the foot of the plot. clear() removes it.
    void setGapBefore(int index, std::int64_t seconds);
    [[nodiscard]] std::int64_t gapBefore(int index) const;
    // The marks drawn over the page (clear() removes them); indices outside the page draw nothing.
    void setMarks(std::vector<ChartMark> marks) { marks_ = std::move(marks); }
    [[nodiscard]] const std::vector<ChartMark>& marks() const { return marks_; }
    [[nodiscard]] int getSamplesPerScreen() const { return geometry.samplesPerScreen; }
    // What the chart covers on the window as last drawn: the plot with its labels, the legends
    // and captions (a picture of the chart takes this).
    [[nodiscard]] PixelRect extent() const;

    void drawGrid(Canvas& canvas);
    void drawTraces(Canvas& canvas, TraceRedraw redraw);
    // mode: precision of legend values of series with the decimals flag (1, 2, 3 decimals,
    // anything else none).
    void drawOverlay(Canvas& canvas, int mode);

    // State, for the window and for tests.
    [[nodiscard]] const trend::Geometry& plot() const { return geometry; }
    [[nodiscard]] int spacing() const { return trend::sampleSpacing(geometry); }
    [[nodiscard]] int currentIndex() const { return count; }
    [[nodiscard]] int cursorIndex() const { return cursor; }
    [[nodiscard]] trend::ScaledSample sampleAt(int series, int index) const;
    [[nodiscard]] std::int64_t timeAt(int index) const;
    [[nodiscard]] trend::Anchor legendAnchor(int series) const;
    [[nodiscard]] bool isSeriesShown(int series) const;

private:
    void relayout();
    void drawMarks(Canvas& canvas);
    void drawGaps(Canvas& canvas);
    [[nodiscard]] std::string_view format(const char* pattern, double value);
    [[nodiscard]] std::string_view formatTime(std::int64_t stamp, const char* pattern);

    template <typename T>
    using PerSeries = std::array<T, trend::seriesCount>;
    template <typename T>
    using PerSample = std::array<T, trend::sampleCapacity>;

    Size lastSize;
    PerSeries<PerSample<std::int16_t>> samples{};
    PerSeries<PerSample<trend::SampleStatus>> sampleStatus{};
    // Logged samples as given, for the legends (NaN for live ones): scaled, they are only as fine as the plot.
    PerSeries<PerSample<double>> givenValues{};
    std::int16_t cursor = 0;
    trend::Geometry geometry;
    PerSeries<trend::Anchor> legendPos{};
    PerSeries<trend::Anchor> textPos{};
    // Which anchors the window has set: the others are not on screen.
    PerSeries<bool> legendPlaced{};
    PerSeries<bool> textPlaced{};
    PaletteColour axisTextColour = PaletteColour::black;
    PaletteColour valueTextColour = PaletteColour::black;
    PerSeries<std::string> seriesName{};
    PerSeries<std::string> captionText{};
    PerSeries<std::string> seriesUnits{};
    // Kept 64 bits wide so that stamps after 2038 still read as dates.
    PerSample<std::int64_t> times{};
    std::array<char, 100> textBuffer{};
    std::int16_t count = 0;
    trend::Placement placement;
    PerSeries<double> seriesMin{};
    PerSeries<double> seriesMax{};
    PerSeries<std::array<double, 2>> legendFraction{};
    PerSeries<std::array<double, 2>> textFraction{};
    PerSeries<PaletteColour> captionColour{};
    PerSeries<std::int16_t> seriesDecimals{};
    PerSeries<PaletteColour> seriesColour{};
    static constexpr std::array<std::string_view, 3> statusText = {"UnderRange", "Over Range", "No Data"};
    std::int32_t boxHeight = 0;
    std::int32_t boxWidth = 0;
    std::unique_ptr<SavedImage> backgroundImage;
    // Where the last trace pass stopped.
    int tracedTo = 0;
    std::vector<ChartMark> marks_;
    PerSample<std::int64_t> gaps_{}; // seconds without samples before each index; 0: none
};
