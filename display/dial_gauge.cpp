/*
 * Formats gauge numbers and texts, turns the gauge's settings into pixel geometry, and draws the
 * gauge on a Canvas. The setters store percentages, ranges and texts, and any setter that changes
 * the size, scale or centre calls recomputeGeometry, which derives the dial's centre and bounding
 * box from lastSize_. scaleAngle maps a value to 0..300 scale degrees, and scalePoint and
 * bandEdgePoint turn those angles into pixels. drawFace draws the static parts in a fixed order
 * and can keep a copy of them, keyed by a FaceSource snapshot. drawNeedle and drawPointer draw the
 * per-value parts over the face. Band edges are stored as angles, so setBand follows the range in
 * force when it is called.
 */
#include "display/dial_gauge.h"

#include <array>
#include <cstdio>

namespace {

constexpr Rgb dialFace{230, 242, 242};
constexpr Rgb inkColour{7, 0, 0};           // units text and ticks
constexpr Pen tickPen{inkColour, 1, false}; // also the outline of the boxed title
constexpr int labelCount = 11;

// Called only with non-finite values, so anything that is not NaN is an infinity whose sign is
// read by comparing with zero.
std::string nonFiniteText(double value)
{
    if (std::isnan(value))
        return "nan";
    return value > 0 ? "inf" : "-inf";
}

// The format is always our own; user text never reaches printf.
std::string fixedDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // One pass for the numbers a scale shows; the few huge ones are measured first.
    std::array<char, 64> buffer{};
    // snprintf returns the full length the text needs even when it is cut. For example, 1e300 with
    // one decimal needs 303 characters, which fails the size test below and takes the second pass.
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    // A negative result is an encoding error and gives an empty text.
    if (length <= 0)
        return {};
    if (static_cast<std::size_t>(length) < buffer.size())
        return {buffer.data(), static_cast<std::size_t>(length)};
    std::string text(static_cast<std::size_t>(length), '\0');
    // Passing size() + 1 lets snprintf put its terminator in the slot a std::string keeps past its
    // last character, so all `length` characters fit.
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string wholeNumber(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    // Truncated before the range test, so -3.7 becomes -3 and prints "-3", while 3e9 fails the int
    // test and prints "3000000000" through fixedDecimals.
    const double whole = std::trunc(value);
    if (whole >= std::numeric_limits<int>::lowest() && whole <= std::numeric_limits<int>::max())
        return std::to_string(static_cast<int>(whole));
    // Beyond an int the whole number is still printed in full rather than wrapped.
    return fixedDecimals(whole, 0);
}

// Pixel coordinates are stored as int16, so anything past its range is held at the nearest end.
std::int16_t toPixel(double value) { return saturatingTruncate<std::int16_t>(value); }

double radians(double degrees) { return degrees * dialPi / 180.0; }

} // namespace

std::string formatByPrecision(double value, std::int16_t precision)
{
    // Precision 0, any negative value and anything above 3 all fall to the whole-number form.
    switch (precision) {
    case 3:
    case 2:
    case 1:
        return fixedDecimals(value, precision);
    default:
        return wholeNumber(value);
    }
}

std::string formatScaleNumber(double value, ScaleNumbers style)
{
    return style == ScaleNumbers::decimal ? fixedDecimals(value, 1) : wholeNumber(value);
}

std::string unescapePercent(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    // The first '%' of a pair is kept and the second is skipped, so "50%%" gives "50%" and "%%%"
    // gives "%%".
    for (std::size_t i = 0; i < text.size(); ++i) {
        kept.push_back(text[i]);
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return kept;
}

void DialGauge::layout(Size size)
{
    lastSize_ = size;
    recomputeGeometry();
}

void DialGauge::setScalePercent(std::int16_t p)
{
    // For example, p = 100 gives scale 1.0, so half is width / 4 and the dial spans half the
    // client width.
    scale_ = p / 100.0;
    recomputeGeometry();
}

void DialGauge::setCentrePercent(std::int16_t x, std::int16_t y)
{
    centreXFraction_ = x / 100.0;
    centreYFraction_ = y / 100.0;
    recomputeGeometry();
}

void DialGauge::setTitles(std::string_view line1, std::string_view line2, TitlePlacement show, PaletteColour colour)
{
    if (line1.size() <= maxTitleLength)
        titleLine1_ = unescapePercent(line1);
    if (line2.size() <= maxTitleLength)
        titleLine2_ = unescapePercent(line2);
    showTitles_ = show == TitlePlacement::insideDial;
    titleColour_ = colour;
}

void DialGauge::setUnits(std::string_view text)
{
    if (text.size() <= maxUnitsLength)
        units_ = unescapePercent(text);
}

// Bands already set keep their angles, because setBand converted them with the range in force at
// that time.
void DialGauge::setRange(double min, double max)
{
    // An infinite end would put every value at an undefined angle.
    if (max > min && std::isfinite(min) && std::isfinite(max)) {
        minValue_ = min;
        maxValue_ = max;
    }
}

void DialGauge::setBand(int k, double from, double to, PaletteColour colour)
{
    if (k < 1 || k > 3)
        return;
    const auto band = static_cast<std::size_t>(k);
    // Band k runs from bandEdge_[k-1] to bandEdge_[k]. Setting band 2 therefore also moves the end
    // of band 1 and the start of band 3.
    bandEdge_[band - 1] = scaleAngle(from);
    bandEdge_[band] = scaleAngle(to);
    bandColour_[band - 1] = paletteColor(colour);
}

void DialGauge::recomputeGeometry()
{
    const double width = lastSize_.width;
    const double height = lastSize_.height;
    centreX_ = toPixel(width * centreXFraction_);
    centreY_ = toPixel(height * centreYFraction_);
    // The diameter follows the client width only.
    const double half = std::trunc(width * scale_ * 0.25);
    // centreX_ - half is computed in double, so toPixel clamps before any 16-bit overflow.
    left_ = toPixel(centreX_ - half);
    right_ = toPixel(centreX_ + half);
    top_ = toPixel(centreY_ - half);
    bottom_ = toPixel(centreY_ + half);
}

// With range 0..150, a value of 75 maps to 150 degrees. Values outside the range give angles
// beyond 0..300, so the needle passes the scale's ends.
double DialGauge::scaleAngle(double value) const { return linearMap(minValue_, maxValue_, 0.0, 300.0, value); }

std::optional<PixelPoint> DialGauge::scalePoint(double angle, double rho) const
{
    // 0 lies at the lower left and the scale runs clockwise on screen.
    const double theta = radians(angle + 120.0);
    // An infinite or NaN angle gives a non-finite theta, and no point comes back.
    if (!std::isfinite(theta) || !std::isfinite(rho))
        return std::nullopt;
    return PixelPoint{centreX_ + saturatingTruncate<int>(std::cos(theta) * rho),
                      centreY_ + saturatingTruncate<int>(std::sin(theta) * rho)};
}

std::optional<PixelPoint> DialGauge::bandEdgePoint(double edge, int s) const
{
    // sin(330 - e) equals cos(e + 120) and cos(330 - e) equals sin(e + 120), so an edge lands in
    // the same direction scalePoint gives for angle e. For example, edge 0 points to the lower
    // left.
    const double phi = radians(330.0 - edge);
    if (!std::isfinite(phi))
        return std::nullopt;
    return PixelPoint{centreX_ + saturatingTruncate<int>(std::sin(phi) * s),
                      centreY_ + saturatingTruncate<int>(std::cos(phi) * s)};
}

std::optional<PixelPoint> DialGauge::needleEnd(double value) const
{
    // The needle reaches 97% of the radius, just past the ticks' outer ends at 95%.
    return scalePoint(scaleAngle(value), 0.97 * radius());
}

LabelPlacement DialGauge::labelPlacement(int k)
{
    using H = HorizontalAlign;
    using V = VerticalAlign;
    // Each label leans away from the dial so that it stays clear of the ticks.
    static constexpr std::array<LabelPlacement, labelCount> placements = {{
        {H::centre, V::bottom, 0},
        {H::left, V::bottom, 0},
        {H::left, V::top, -8},
        {H::left, V::top, 0},
        {H::centre, V::top, 0},
        {H::centre, V::top, 0},
        {H::centre, V::top, 0},
        {H::right, V::top, 0},
        {H::right, V::top, -8},
        {H::right, V::bottom, 0},
        {H::centre, V::bottom, 0},
    }};
    // An index outside 0..10 gets the default placement: centred, bottom-aligned, no shift.
    if (k < 0 || k >= labelCount)
        return {};
    return placements[static_cast<std::size_t>(k)];
}

std::string DialGauge::labelText(int k, ScaleNumbers style) const
{
    // The ends use the limits themselves so that no rounding creeps into them.
    double value = minValue_ + (maxValue_ - minValue_) * k / 10;
    if (k == 0)
        value = minValue_;
    else if (k == 10)
        value = maxValue_;
    return formatScaleNumber(value, style);
}

DialGauge::FaceSource DialGauge::faceSource(const Canvas& canvas, ScaleNumbers labels) const
{
    // Every input the face's pixels depend on, the canvas size included, so any difference forces
    // a full redraw.
    return {canvas.width(), canvas.height(), centreX_,    centreY_,     left_,     top_,
            right_,         bottom_,         showTitles_, titleColour_, minValue_, maxValue_,
            bandEdge_,      bandColour_,     titleLine1_, titleLine2_,  units_,    labels};
}

PixelRect DialGauge::faceExtent(const Canvas& canvas, ScaleNumbers decimalLabels) const
{
    const TextMetrics metrics = canvas.textMetrics();
    // The dial, with a pixel to spare for the outline's rounding.
    PixelRect extent{left_ - 1, top_ - 1, right_ + 2, bottom_ + 2};
    const double distance = 0.8 * radius();
    for (int k = 0; k < labelCount; ++k) {
        // The same positions and texts as drawLabels. This must stay in step with the drawing, or
        // the kept copy misses pixels.
        const std::optional<PixelPoint> at = scalePoint(30.0 * k, distance);
        if (!at)
            continue;
        const LabelPlacement placement = labelPlacement(k);
        extent.unite(textBox(at->x, at->y + placement.yShift, canvas.textWidth(labelText(k, decimalLabels)), metrics,
                             placement.horizontal, placement.vertical));
    }
    extent.unite(textBox(centreX_, saturatingTruncate<int>(centreY_ + 0.36 * diameter()), canvas.textWidth(units_),
                         metrics, HorizontalAlign::centre, VerticalAlign::top));
    if (showTitles_) {
        const int y = saturatingTruncate<int>(centreY_ - 0.25 * diameter());
        extent.unite(
            textBox(centreX_, y, canvas.textWidth(titleLine1_), metrics, HorizontalAlign::centre, VerticalAlign::top));
        extent.unite(textBox(centreX_, y + 16, canvas.textWidth(titleLine2_), metrics, HorizontalAlign::centre,
                             VerticalAlign::top));
    } else {
        // The same rectangle drawTitles outlines in box mode.
        extent.unite({left_, top_ - 20, right_, top_ - 2});
        extent.unite(textBox(centreX_, top_ - 5, canvas.textWidth(titleLine1_), metrics, HorizontalAlign::centre,
                             VerticalAlign::bottom));
    }
    return extent;
}

void DialGauge::drawFace(Canvas& canvas, ScaleNumbers decimalLabels, FaceReuse reuse) const
{
    if (reuse == FaceReuse::whenUnchanged) {
        FaceSource source = faceSource(canvas, decimalLabels);
        if (keptFace_ != nullptr && keptFaceSource_ == source) {
            const PixelRect& e = keptFaceExtent_;
            // The kept pixels go back at the extent's own place, read from the copy's origin.
            canvas.copyIn(*keptFace_, e.left, e.top, e.right - e.left, e.bottom - e.top, 0, 0);
            // Leave the drawing state as drawing the face leaves it.
            canvas.setBrush(stockBlackBrush);
            canvas.setBackgroundColour(paletteColor(showTitles_ ? PaletteColour::silver : PaletteColour::black));
            canvas.setTextColour(paletteColor(titleColour_));
            canvas.setTextAlign(HorizontalAlign::centre, showTitles_ ? VerticalAlign::top : VerticalAlign::bottom);
            canvas.setPen(stockWhitePen);
            return;
        }
        // Reached on the first call, or when any input changed. The face is drawn and only then
        // copied out, so the copy holds the new pixels. The source was captured before drawing.
        drawFace(canvas, decimalLabels, FaceReuse::never);
        keptFaceExtent_ = faceExtent(canvas, decimalLabels);
        const PixelRect& e = keptFaceExtent_;
        keptFace_ = canvas.copyOut(e.left, e.top, e.right - e.left, e.bottom - e.top);
        keptFaceSource_ = std::move(source);
        return;
    }

    // A light disc with a 2-pixel black outline.
    canvas.setBrush(Brush{dialFace, false});
    canvas.setPen(Pen{rgbBlack, 2, false});
    canvas.ellipse(left_, top_, right_, bottom_);

    canvas.setBrush(stockBlackBrush);
    drawHub(canvas);

    drawBands(canvas);

    // The units text stands on silver, centred below the hub.
    canvas.setBackgroundColour(paletteColor(PaletteColour::silver));
    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::top);
    canvas.setTextColour(inkColour);
    canvas.text(centreX_, saturatingTruncate<int>(centreY_ + 0.36 * diameter()), units_);
    canvas.setPen(stockBlackPen);

    drawLabels(canvas, decimalLabels);
    drawTicks(canvas);
    drawTitles(canvas);

    canvas.setPen(stockWhitePen);
}

void DialGauge::drawHub(Canvas& canvas) const
{
    // The hub's half-width is 5% of the diameter. For example, a diameter of 100 gives a 10-pixel
    // disc.
    const int f = saturatingTruncate<int>(diameter() * 0.05);
    canvas.ellipse(centreX_ - f, centreY_ - f, centreX_ + f, centreY_ + f);
}

void DialGauge::drawBands(Canvas& canvas) const
{
    // The bands lie on a circle at 94% of the radius, inside the ticks' outer ends.
    const int s = saturatingTruncate<int>(diameter() * 0.47);
    for (std::size_t k = 1; k <= 3; ++k) {
        const double from = bandEdge_[k - 1];
        const double to = bandEdge_[k];
        // An end edge of 0 marks a band never set.
        if (!(from < to) || to == 0)
            continue;
        const std::optional<PixelPoint> start = bandEdgePoint(to, s);
        const std::optional<PixelPoint> end = bandEdgePoint(from, s);
        if (!start || !end)
            continue;
        canvas.setPen(stockWhitePen);
        canvas.setPen(Pen{bandColour_[k - 1], 5, false});
        // Counter-clockwise on screen from the band's end back to its start.
        canvas.arc(centreX_ - s, centreY_ - s, centreX_ + s, centreY_ + s, start->x, start->y, end->x, end->y);
    }
}

void DialGauge::drawLabels(Canvas& canvas, ScaleNumbers style) const
{
    // Labels stand at 80% of the radius, inside the major ticks, which begin at 82%.
    const double distance = 0.8 * radius();
    for (int k = 0; k < labelCount; ++k) {
        const std::optional<PixelPoint> at = scalePoint(30.0 * k, distance);
        if (!at)
            continue;
        const LabelPlacement placement = labelPlacement(k);
        canvas.setTextAlign(placement.horizontal, placement.vertical);
        canvas.text(at->x, at->y + placement.yShift, labelText(k, style));
    }
}

void DialGauge::drawTicks(Canvas& canvas) const
{
    const int r = radius();
    // Every fifth tick, starting with the first, is a major one: one each 15 degrees of scale.
    int counter = 5;
    for (int i = 0; i < tickCount; ++i) {
        const bool major = counter == 5;
        if (major)
            counter = 0;
        const double angle = 3.0 * i;
        // Major ticks start at 82% and minor ones at 89% of the radius. Both end at 95%.
        const std::optional<PixelPoint> inner = scalePoint(angle, (major ? 0.82 : 0.89) * r);
        const std::optional<PixelPoint> outer = scalePoint(angle, 0.95 * r);
        canvas.setPen(tickPen);
        if (inner && outer) {
            canvas.moveTo(inner->x, inner->y);
            canvas.lineTo(outer->x, outer->y);
        }
        ++counter;
    }
}

void DialGauge::drawTitles(Canvas& canvas) const
{
    if (showTitles_) {
        canvas.setBackgroundColour(paletteColor(PaletteColour::silver));
        canvas.setTextColour(paletteColor(titleColour_));
        canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::top);
        const int y = saturatingTruncate<int>(centreY_ - 0.25 * diameter());
        canvas.text(centreX_, y, titleLine1_);
        canvas.text(centreX_, y + 16, titleLine2_);
        return;
    }
    // A black box just above the dial holds line 1 alone.
    canvas.setBrush(stockBlackBrush);
    canvas.setPen(tickPen);
    canvas.rectangle(left_, top_ - 20, right_, top_ - 2);
    canvas.setBackgroundColour(paletteColor(PaletteColour::black));
    canvas.setTextColour(paletteColor(titleColour_));
    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::bottom);
    canvas.text(centreX_, top_ - 5, titleLine1_);
}

void DialGauge::drawNeedle(double value, Canvas& canvas, std::int16_t precision) const
{
    canvas.setBackgroundColour(paletteColor(PaletteColour::silver));
    canvas.setTextColour(paletteColor(PaletteColour::blue));
    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::top);
    // Between the hub and the units.
    canvas.text(centreX_, saturatingTruncate<int>(centreY_ + 0.1 * diameter()), formatByPrecision(value, precision));
    canvas.setPen(Pen{paletteColor(PaletteColour::black), 2, false});
    // A 2-pixel black line from the centre. drawRay draws nothing when needleEnd found no
    // direction.
    drawRay(canvas, needleEnd(value));
    canvas.setPen(stockWhitePen);
}

void DialGauge::drawPointer(double value, Canvas& canvas, PaletteColour colour) const
{
    canvas.setPen(Pen{paletteColor(colour), 2, false});
    drawRay(canvas, needleEnd(value));
    // The hub again, over the roots of needle and pointer.
    canvas.setBrush(stockBlackBrush);
    // Black brush and pen fill the hub and outline it, covering the joins of the rays at the
    // centre.
    canvas.setPen(stockBlackPen);
    drawHub(canvas);
}

void DialGauge::drawRay(Canvas& canvas, const std::optional<PixelPoint>& end) const
{
    if (!end)
        return;
    canvas.moveTo(centreX_, centreY_);
    canvas.lineTo(end->x, end->y);
}
