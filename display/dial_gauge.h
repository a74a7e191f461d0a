#pragma once

#include "display/palette.h"
#include "platform/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Helpers shared by the dial gauge and the bar indicator.

// trunc(value) held to the range of Int: NaN gives 0, anything beyond the range its nearest end.
// Pixel arithmetic goes through here so that a wild value can never reach an integer undefined.
template <typename Int>
[[nodiscard]] Int saturatingTruncate(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
    constexpr double highest = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lowest)
        return std::numeric_limits<Int>::lowest();
    if (value >= highest)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// A value as a read-out shows it: precision 3, 2 or 1 gives that many decimals, anything else the
// whole number truncated toward zero ("-3" for -3.7). Values no int holds still read as their
// whole number; NaN and the infinities read "nan", "inf" and "-inf".
[[nodiscard]] std::string formatByPrecision(double value, std::int16_t precision);

enum class ScaleNumbers { wholeNumbers, decimal };

// A scale label: one decimal, or the whole number truncated toward zero.
[[nodiscard]] std::string formatScaleNumber(double value, ScaleNumbers style);

// A title or units text as the widgets keep it: "%%" stands for one percent sign. Any other
// percent sign is kept as it stands, since there is nothing to substitute.
[[nodiscard]] std::string unescapePercent(std::string_view text);

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Whether drawFace may put back the face it drew last time instead of drawing it again. Only a
// caller that knows the canvas state and the pixels under the face's extent are as they were
// the last time may allow it.
enum class FaceReuse { never, whenUnchanged };

// The system's value of pi for the dial's angles.
inline constexpr double dialPi = 3.14159;

enum class TitlePlacement { boxAboveDial, insideDial };

// Where and how label k (0..10) of the dial stands relative to its point on the scale.
struct LabelPlacement {
    HorizontalAlign horizontal = HorizontalAlign::centre;
    VerticalAlign vertical = VerticalAlign::bottom;
    int yShift = 0;
    friend bool operator==(const LabelPlacement&, const LabelPlacement&) = default;
};

// One circular instrument: a 300-degree scale with eleven labels, up to three coloured bands, a
// black needle with a digital read-out and an optional coloured pointer. It keeps only layout
// and scale settings; the values come with every paint.
class DialGauge {
public:
    // The longest title line and units the setters take.
    static constexpr std::size_t maxTitleLength = 24;
    static constexpr std::size_t maxUnitsLength = 14;
    static constexpr int tickCount = 101;

    // Stores the size and recomputes the geometry from it.
    void layout(Size size);
    void setScalePercent(std::int16_t p);
    void setCentrePercent(std::int16_t x, std::int16_t y);
    // A line of 25 or more characters keeps its old text; the other line is still taken.
    void setTitles(std::string_view line1, std::string_view line2, TitlePlacement show, PaletteColour colour);
    // A text of 15 or more characters keeps the old one.
    void setUnits(std::string_view text);
    // Taken only when max > min and both are finite.
    void setRange(double min, double max);
    // Band k (1..3) from `from` to `to`, placed by the range in force now; edges are shared with
    // the neighbouring bands. Any other k changes nothing.
    void setBand(int k, double from, double to, PaletteColour colour);

    // Dial, hub, bands, units, labels, ticks and titles.
    void drawFace(Canvas& canvas, ScaleNumbers decimalLabels, FaceReuse reuse = FaceReuse::never) const;
    // Everything drawFace draws lies in here.
    [[nodiscard]] PixelRect faceExtent(const Canvas& canvas, ScaleNumbers decimalLabels) const;
    // The digital read-out and the black needle. A value without a direction on the dial (NaN,
    // or an angle too large to turn into radians, such as that of an infinity) draws no needle;
    // its read-out still shows it.
    void drawNeedle(double value, Canvas& canvas, std::int16_t precision) const;
    // A coloured pointer, then the hub again over its root. Same rule as the needle for values
    // without a direction.
    void drawPointer(double value, Canvas& canvas, PaletteColour colour) const;

    // The geometry, as drawn.

    // 0 at the minimum, 300 at the maximum, not clamped.
    [[nodiscard]] double scaleAngle(double value) const;
    // The point at distance rho from the centre in the direction of scale angle `angle`, or
    // nothing when the angle has no direction.
    [[nodiscard]] std::optional<PixelPoint> scalePoint(double angle, double rho) const;
    // Where a band edge meets the band circle of radius s.
    [[nodiscard]] std::optional<PixelPoint> bandEdgePoint(double edge, int s) const;
    [[nodiscard]] std::optional<PixelPoint> needleEnd(double value) const;
    [[nodiscard]] static LabelPlacement labelPlacement(int k);
    [[nodiscard]] std::string labelText(int k, ScaleNumbers style) const;
    [[nodiscard]] int diameter() const { return right_ - left_; }
    [[nodiscard]] int radius() const { return diameter() / 2; }

    [[nodiscard]] bool showTitles() const { return showTitles_; }
    [[nodiscard]] PaletteColour titleColour() const { return titleColour_; }
    [[nodiscard]] std::int16_t centreX() const { return centreX_; }
    [[nodiscard]] std::int16_t left() const { return left_; }
    [[nodiscard]] std::int16_t right() const { return right_; }
    [[nodiscard]] std::int16_t centreY() const { return centreY_; }
    [[nodiscard]] std::int16_t top() const { return top_; }
    [[nodiscard]] std::int16_t bottom() const { return bottom_; }
    [[nodiscard]] Size lastSize() const { return lastSize_; }
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] double centreXFraction() const { return centreXFraction_; }
    [[nodiscard]] double centreYFraction() const { return centreYFraction_; }
    [[nodiscard]] double minValue() const { return minValue_; }
    [[nodiscard]] double maxValue() const { return maxValue_; }
    [[nodiscard]] const std::array<double, 4>& bandEdge() const { return bandEdge_; }
    [[nodiscard]] const std::array<Rgb, 3>& bandColour() const { return bandColour_; }
    [[nodiscard]] const std::string& titleLine1() const { return titleLine1_; }
    [[nodiscard]] const std::string& titleLine2() const { return titleLine2_; }
    [[nodiscard]] const std::string& units() const { return units_; }

private:
    void recomputeGeometry();
    void drawHub(Canvas& canvas) const;
    void drawBands(Canvas& canvas) const;
    void drawLabels(Canvas& canvas, ScaleNumbers style) const;
    void drawTicks(Canvas& canvas) const;
    void drawTitles(Canvas& canvas) const;
    // A line from the centre to `end`, when there is one.
    void drawRay(Canvas& canvas, const std::optional<PixelPoint>& end) const;

    bool showTitles_ = true;
    PaletteColour titleColour_{};
    std::int16_t centreX_ = 0;
    std::int16_t left_ = 0;
    std::int16_t right_ = 0;
    std::int16_t centreY_ = 0;
    std::int16_t top_ = 0;
    std::int16_t bottom_ = 0;
    Size lastSize_;
    double scale_ = 0.5;
    double centreXFraction_ = 0.5;
    double centreYFraction_ = 0.5;
    double minValue_ = 0.0;
    double maxValue_ = 300.0;
    std::array<double, 4> bandEdge_{};
    std::array<Rgb, 3> bandColour_{paletteColor(PaletteColour::green), paletteColor(PaletteColour::green),
                                   paletteColor(PaletteColour::green)};
    std::string titleLine1_ = "Gauge";
    std::string titleLine2_ = "Gauge2";
    std::string units_ = "Units";

    // The last face drawn with reuse allowed, and what it was drawn from. A face costs as much
    // as the rest of a frame, and in the main window it is the same in every frame.
    struct FaceSource {
        int canvasWidth, canvasHeight;
        std::int16_t centreX, centreY, left, top, right, bottom;
        bool showTitles;
        PaletteColour titleColour;
        double minValue, maxValue;
        std::array<double, 4> bandEdge;
        std::array<Rgb, 3> bandColour;
        std::string titleLine1, titleLine2, units;
        ScaleNumbers labels;
        friend bool operator==(const FaceSource&, const FaceSource&) = default;
    };
    [[nodiscard]] FaceSource faceSource(const Canvas& canvas, ScaleNumbers labels) const;
    mutable std::optional<FaceSource> keptFaceSource_;
    mutable PixelRect keptFaceExtent_;
    mutable std::unique_ptr<SavedImage> keptFace_;
};
