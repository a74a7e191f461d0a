/*
 * Lays out and paints a horizontal bar gauge. The setters store fractions of the client size, a
 * value range and markers; layout turns the fractions into 16-bit pixel edges, and relayout runs
 * it again with the last non-zero size after snapping the width. draw places every piece of text,
 * the track, the fill and the markers from those edges, using columnOf to map values linearly onto
 * the track, and changingAreas lists the rectangles that can differ from one paint to the next.
 */
#include "display/bar_indicator.h"

#include "display/palette.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Rgb trackColour{230, 242, 242};

std::int16_t toPixel(double value) { return saturatingTruncate<std::int16_t>(value); }

// The width fraction that makes the track of a `width`-pixel client a multiple of 8 pixels wide.
// n / width times width can come out a hair below n, which truncation would turn into n - 1; the
// fraction is raised by the last bits until it gives n itself.
double snappedWidthFraction(double width, double fraction)
{
    // Example: width 301 and fraction 0.5 give 150.5 / 8 = 18.8, truncated to 18, so 144 pixels
    // and a starting fraction of 144/301.
    const double pixels = std::trunc(width * fraction / 8) * 8;
    double snapped = pixels / width;
    // After at most four nudges the loop stops and keeps the last value even if it still misses. A
    // zero pixel count matches at once.
    for (int step = 0; step < 4 && std::trunc(width * snapped) != pixels; ++step)
        snapped = std::nextafter(snapped, pixels > 0 ? HUGE_VAL : -HUGE_VAL);
    return snapped;
}

} // namespace

void BarIndicator::layout(Size size)
{
    const double width = size.width;
    const double height = size.height;
    // Returning early leaves lastSize_ unchanged, so relayout keeps using the last size that had
    // both dimensions non-zero.
    if (width == 0 || height == 0)
        return;
    left_ = toPixel(width * leftFraction_);
    top_ = toPixel(height * topFraction_);
    // right_ adds the truncated width to the already truncated left_, so trackWidth() equals
    // trunc(width * widthFraction_) exactly, which is the snapped multiple of 8.
    right_ = toPixel(left_ + std::trunc(width * widthFraction_));
    bottom_ = toPixel(top_ + std::trunc(height * heightFraction_));
    lastSize_ = size;
}

void BarIndicator::relayout()
{
    const double width = lastSize_.width;
    // With no stored width the fraction stays as set; layout does not snap, so the fraction is
    // snapped only when a setter runs after a size is known.
    if (width == 0)
        return;
    widthFraction_ = snappedWidthFraction(width, widthFraction_);
    layout(lastSize_);
}

void BarIndicator::setSizePercent(std::int16_t width, std::int16_t height)
{
    // 50 percent becomes 0.5. Only the width is snapped later; the height fraction is used as
    // given.
    widthFraction_ = width / 100.0;
    heightFraction_ = height / 100.0;
    relayout();
}

void BarIndicator::setOriginPercent(std::int16_t x, std::int16_t y)
{
    leftFraction_ = x / 100.0;
    topFraction_ = y / 100.0;
    relayout();
}

void BarIndicator::setTitle(std::string_view text)
{
    // The raw text length is checked before unescaping, and an over-long text is ignored without
    // any signal.
    if (text.size() <= maxTitleLength)
        title_ = unescapePercent(text);
}

void BarIndicator::setUnits(std::string_view text)
{
    if (text.size() <= maxUnitsLength)
        units_ = unescapePercent(text);
}

void BarIndicator::setRange(double min, double max)
{
    // An infinite end would leave no pixel column for any value.
    if (max > min && std::isfinite(min) && std::isfinite(max)) {
        minValue_ = min;
        maxValue_ = max;
    }
}

void BarIndicator::setShowScale(bool show) { showScale_ = show; }

void BarIndicator::setMarker(double value, int number, PaletteColour colour)
{
    if (number < 0 || number >= markerCount)
        return;
    markerValue_[static_cast<std::size_t>(number)] = value;
    markerColour_[static_cast<std::size_t>(number)] = colour;
}

void BarIndicator::setReadoutColour(PaletteColour colour) { readoutColour_ = colour; }

void BarIndicator::setTextColour(PaletteColour colour) { textColour_ = colour; }

int BarIndicator::columnOf(double v) const
{
    // Example: range 0..1000, left_ 100 and a 144-pixel track put 500 at offset 72, which is
    // column 172.
    double offset = (v - minValue_) * trackWidth() / (maxValue_ - minValue_);
    // NaN, or an infinity on a track of no width: no offset to speak of.
    if (std::isnan(offset))
        offset = 0;
    return toPixel(left_ + offset);
}

int BarIndicator::fillEnd(double value) const
{
    // A NaN value is mapped to the range minimum, so the fill ends at left_ and draw's test below
    // paints nothing.
    const double clamped = std::isnan(value) ? minValue_ : std::clamp(value, minValue_, maxValue_);
    return std::min(columnOf(clamped), static_cast<int>(right_));
}

void BarIndicator::draw(double value, Canvas& canvas, PaletteColour fillColour, std::int16_t precision,
                        ScaleNumbers decimalScale) const
{
    const int c = canvas.textMetrics().averageCharWidth;
    canvas.setBackgroundMode(BackgroundMode::transparent);
    canvas.setTextColour(paletteColor(textColour_));

    if (showScale_)
        drawScale(canvas, decimalScale);

    canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
    // The title starts a fixed 180 pixels plus one character to the left of the track, with its
    // bottom on bottom_.
    canvas.text(left_ - c - 180, bottom_, title_);

    canvas.setTextColour(paletteColor(readoutColour_));
    // The read-out starts one character right of the track and the units start eight characters
    // further right.
    canvas.text(right_ + c, bottom_, formatByPrecision(value, precision));

    canvas.setTextColour(paletteColor(textColour_));
    canvas.text(right_ + 9 * c, bottom_, units_);

    canvas.setPen(Pen{paletteColor(PaletteColour::black), 1, false});
    canvas.setBrush(Brush{trackColour, false});
    canvas.rectangle(left_, top_, right_, bottom_);

    // Inside the track's outline; an empty fill draws nothing rather than a reversed sliver.
    const int end = fillEnd(value);
    // The fill is inset one pixel on every side of the outline, so it needs at least two columns
    // and two rows of interior to draw.
    if (end > left_ + 1 && bottom_ - 1 > top_ + 1) {
        const Rgb fill = paletteColor(fillColour);
        canvas.setPen(Pen{fill, 1, false});
        canvas.setBrush(Brush{fill, false});
        canvas.rectangle(left_ + 1, top_ + 1, end, bottom_ - 1);
    }

    // Markers are drawn last so that they lie over the fill.
    drawMarkers(canvas);
}

std::vector<PixelRect> BarIndicator::changingAreas(const TextMetrics& metrics, int canvasWidth,
                                                   ScaleChanges scale) const
{
    const int c = metrics.averageCharWidth;
    // The first rectangle is the track, taken one pixel past right_ and bottom_; the second covers
    // the read-out and units from one text height above bottom_ to the canvas edge, and is kept at
    // least one pixel wide.
    std::vector<PixelRect> areas = {
        {left_, top_, right_ + 1, bottom_ + 1},
        {right_ + c, bottom_ - metrics.height, std::max(canvasWidth, right_ + c + 1), bottom_ + 1},
    };
    if (scale == ScaleChanges::maybe)
        areas.push_back({0, top_ - 7 - metrics.height, std::max(canvasWidth, 1), bottom_ + 8});
    return areas;
}

void BarIndicator::drawScale(Canvas& canvas, ScaleNumbers style) const
{
    canvas.setPen(Pen{paletteColor(textColour_), 1, false});
    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::bottom);
    // Integer division: a 144-pixel track gives a step of 14, so the ticks fall at left_ + 0, 14,
    // ..., 140.
    const int step = trackWidth() / 10;
    for (int i = 0; i <= 10; ++i) {
        const int x = left_ + i * step;
        canvas.moveTo(x, top_ - 2);
        canvas.lineTo(x, top_ - 7);
        canvas.text(x, top_ - 7, formatScaleNumber(linearMap(0, 10, minValue_, maxValue_, i), style));
    }
}

void BarIndicator::drawMarkers(Canvas& canvas) const
{
    for (std::size_t j = 0; j < markerValue_.size(); ++j) {
        // A marker at or below the minimum counts as unused.
        if (!(markerValue_[j] > minValue_))
            continue;
        const int x = columnOf(markerValue_[j]);
        canvas.setPen(Pen{paletteColor(markerColour_[j]), 1, false});
        // Across the track and up into the tick area.
        canvas.moveTo(x, top_ - 7);
        canvas.lineTo(x, bottom_ + 7);
    }
}
