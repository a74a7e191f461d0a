#pragma once

#include "display/dial_gauge.h"
#include "platform/canvas.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One horizontal bar instrument: a light track filled in proportion to a value, an optional
// scale of eleven ticks and numbers above it, the title to its left, the read-out and units to
// its right, and up to four marker lines at fixed values. The value comes with every paint.
class BarIndicator {
public:
    // The longest title and units the setters take.
    static constexpr std::size_t maxTitleLength = 24;
    static constexpr std::size_t maxUnitsLength = 14;
    static constexpr int markerCount = 4;

    // Recomputes the track from a size whose width and height are both non-zero; any other size
    // keeps the old track and the old size.
    void layout(Size size);
    // Both percentage setters snap the track width to a multiple of 8 pixels once a size is known.
    void setSizePercent(std::int16_t width, std::int16_t height);
    void setOriginPercent(std::int16_t x, std::int16_t y);
    // A text of 25 or more characters keeps the old title.
    void setTitle(std::string_view text);
    // A text of 15 or more characters keeps the old units.
    void setUnits(std::string_view text);
    // Taken only when max > min and both are finite.
    void setRange(double min, double max);
    void setShowScale(bool show);
    // Marker `number` 0..3; any other number changes nothing.
    void setMarker(double value, int number, PaletteColour colour);
    void setReadoutColour(PaletteColour colour);
    void setTextColour(PaletteColour colour);

    // The fill stops at the track's ends; the read-out shows the value as given. A NaN value
    // leaves the track empty.
    void draw(double value, Canvas& canvas, PaletteColour fillColour, std::int16_t precision,
              ScaleNumbers decimalScale) const;

    // The geometry, as drawn.

    // The pixel column of value v, held to the 16-bit pixel range.
    // Where one paint of the bar can differ from the last: the track with its fill and the
    // read-out (which may run to the right edge); with a range that may change, also the band of
    // scale numbers, ticks and markers across the whole width.
    enum class ScaleChanges { never, maybe };
    [[nodiscard]] std::vector<PixelRect> changingAreas(const TextMetrics& metrics, int canvasWidth,
                                                       ScaleChanges scale) const;

    [[nodiscard]] int columnOf(double v) const;
    // Where the fill ends for a value: clamped into the range, never beyond `right`.
    [[nodiscard]] int fillEnd(double value) const;
    [[nodiscard]] int trackWidth() const { return right_ - left_; }

    [[nodiscard]] std::int16_t left() const { return left_; }
    [[nodiscard]] std::int16_t right() const { return right_; }
    [[nodiscard]] std::int16_t top() const { return top_; }
    [[nodiscard]] std::int16_t bottom() const { return bottom_; }
    [[nodiscard]] bool showScale() const { return showScale_; }
    [[nodiscard]] const std::array<PaletteColour, markerCount>& markerColour() const { return markerColour_; }
    [[nodiscard]] PaletteColour readoutColour() const { return readoutColour_; }
    [[nodiscard]] PaletteColour textColour() const { return textColour_; }
    [[nodiscard]] Size lastSize() const { return lastSize_; }
    [[nodiscard]] const std::array<double, markerCount>& markerValue() const { return markerValue_; }
    [[nodiscard]] double widthFraction() const { return widthFraction_; }
    [[nodiscard]] double heightFraction() const { return heightFraction_; }
    [[nodiscard]] double leftFraction() const { return leftFraction_; }
    [[nodiscard]] double topFraction() const { return topFraction_; }
    [[nodiscard]] double minValue() const { return minValue_; }
    [[nodiscard]] double maxValue() const { return maxValue_; }
    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] const std::string& units() const { return units_; }

private:
    void relayout();
    void drawScale(Canvas& canvas, ScaleNumbers style) const;
    void drawMarkers(Canvas& canvas) const;

    std::int16_t left_ = 0;
    std::int16_t right_ = 0;
    std::int16_t top_ = 0;
    std::int16_t bottom_ = 0;
    bool showScale_ = true;
    std::array<PaletteColour, markerCount> markerColour_{};
    PaletteColour readoutColour_ = PaletteColour::black;
    PaletteColour textColour_ = PaletteColour::black;
    Size lastSize_;
    std::array<double, markerCount> markerValue_{};
    double widthFraction_ = 0.5;
    double heightFraction_ = 0.5;
    double leftFraction_ = 0.5;
    double topFraction_ = 0.5;
    double minValue_ = 0.0;
    double maxValue_ = 1000.0;
    std::string title_ = "Bar";
    std::string units_ = "Units";
};
