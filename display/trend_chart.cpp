#include "display/trend_chart.h"

#include "display/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// The height of a line of the gaps' and marks' labels on the plot.
constexpr int labelLineStep = 14;

// Double to integer, truncated toward zero and held at the type's ends; NaN gives 0. A plain
// cast of an out-of-range double is undefined, and sizes, fractions and ranges reach here
// unchecked.
template <typename Int>
[[nodiscard]] Int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

[[nodiscard]] bool isSeriesNumber(int series) { return series >= 0 && series < trend::seriesCount; }

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
[[nodiscard]] std::string cut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
        --end;
    return std::string(text.substr(0, end));
}

// The stores are fixed-size texts with a terminator: 20, 15 and 35 bytes.
constexpr std::size_t nameLength = 19;
constexpr std::size_t unitsLength = 14;
constexpr std::size_t captionLength = 34;

constexpr Rgb plotBackground{230, 242, 242};

} // namespace

namespace trend {

Geometry plotGeometry(Size size, const Placement& placement)
{
    const double w = size.width;
    const double h = size.height;
    Geometry geometry;
    geometry.plotLeft = saturate<std::int16_t>(w * placement.leftFraction);
    const int right = saturate<std::int16_t>(w * placement.widthFraction + geometry.plotLeft);
    geometry.plotTop = saturate<std::int16_t>(h * placement.topFraction);
    const int bottom = saturate<std::int16_t>(h * placement.heightFraction + geometry.plotTop);

    // Both ends were held in the 16-bit range, so the cut right edge is too.
    const int groups = std::clamp((right - geometry.plotLeft) / 20, 0, maxPlotGroups);
    geometry.plotRight = static_cast<std::int16_t>(geometry.plotLeft + 20 * groups);
    geometry.plotBottom = static_cast<std::int16_t>(std::max(bottom, static_cast<int>(geometry.plotTop)));
    int n = 20 * groups;
    if (n > 549)
        n /= 2;
    geometry.samplesPerScreen = static_cast<std::int16_t>(n);
    geometry.pixelsPerUnit = (geometry.plotBottom - geometry.plotTop) / static_cast<double>(fullScale);
    return geometry;
}

Anchor anchorAt(Size size, double xFraction, double yFraction)
{
    const double w = size.width;
    const double h = size.height;
    return {saturate<std::int16_t>(w * xFraction), saturate<std::int16_t>(h * yFraction)};
}

int sampleSpacing(const Geometry& geometry) { return geometry.plotRight - geometry.plotLeft < 550 ? 1 : 2; }

int sampleX(const Geometry& geometry, int index) { return geometry.plotLeft + sampleSpacing(geometry) * index; }

int sampleY(const Geometry& geometry, std::int16_t sample)
{
    return saturate<int>(sample * geometry.pixelsPerUnit + geometry.plotTop);
}

int timeLabelIndex(const Geometry& geometry, int label)
{
    return label * ((geometry.plotRight - geometry.plotLeft) / 4) / sampleSpacing(geometry);
}

int indexAfterAdvance(int count, int samplesPerScreen)
{
    const int next = count + 1;
    return next > samplesPerScreen + 1 ? 0 : next;
}

ScaledSample scaleSample(double value, double seriesMin, double seriesMax)
{
    const double scaled = linearMap(seriesMin, seriesMax, fullScale, 0.0, value);
    if (std::isnan(scaled))
        return {fullScale, SampleStatus::noData};
    // Out-of-range samples are never drawn nor shown by value: keep them at the plot's edge.
    if (scaled > fullScale)
        return {fullScale, SampleStatus::underRange};
    if (scaled < 0.0)
        return {0, SampleStatus::overRange};
    return {static_cast<std::int16_t>(scaled), SampleStatus::valid};
}

} // namespace trend

using trend::SampleStatus;

TrendChart::TrendChart()
{
    for (auto& series : samples)
        series.fill(-31072);
    for (auto& series : sampleStatus)
        series.fill(SampleStatus::noData);
    for (auto& series : givenValues)
        series.fill(std::numeric_limits<double>::quiet_NaN());
    for (auto& anchor : legendPos)
        anchor.x = -1;
    legendFraction.fill({50.0, 50.0});
    textFraction.fill({50.0, 50.0});
    seriesColour.fill(PaletteColour::blue);
}

void TrendChart::setSizePercent(int widthPercent, int heightPercent)
{
    placement.widthFraction = widthPercent / 100.0;
    placement.heightFraction = heightPercent / 100.0;
    relayout();
}

void TrendChart::setOriginPercent(int xPercent, int yPercent)
{
    placement.leftFraction = xPercent / 100.0;
    placement.topFraction = yPercent / 100.0;
    relayout();
}

void TrendChart::setLegendPosition(int xPercent, int yPercent, int series, std::int16_t decimals)
{
    if (!isSeriesNumber(series))
        return;
    const auto index = static_cast<std::size_t>(series);
    legendFraction[index] = {xPercent / 100.0, yPercent / 100.0};
    seriesDecimals[index] = decimals;
    legendPlaced[index] = true;
    relayout();
}

void TrendChart::setTextPosition(int xPercent, int yPercent, int slot)
{
    if (!isSeriesNumber(slot))
        return;
    const auto index = static_cast<std::size_t>(slot);
    textFraction[index] = {xPercent / 100.0, yPercent / 100.0};
    textPlaced[index] = true;
    relayout();
}

void TrendChart::setSeriesRange(double min, double max, int series, PaletteColour colour)
{
    if (!isSeriesNumber(series))
        return;
    const auto index = static_cast<std::size_t>(series);
    seriesMin[index] = min;
    seriesMax[index] = max;
    seriesColour[index] = colour;
}

void TrendChart::setSeriesName(std::string_view name, std::string_view units, int series)
{
    if (!isSeriesNumber(series))
        return;
    const auto index = static_cast<std::size_t>(series);
    seriesName[index] = cut(name, nameLength);
    seriesUnits[index] = cut(units, unitsLength);
}

void TrendChart::setCaption(std::string_view text, PaletteColour colour, int slot)
{
    if (!isSeriesNumber(slot))
        return;
    const auto index = static_cast<std::size_t>(slot);
    captionText[index] = cut(text, captionLength);
    captionColour[index] = colour;
}

void TrendChart::layout(Size size)
{
    lastSize = size;
    relayout();
}

void TrendChart::relayout()
{
    geometry = trend::plotGeometry(lastSize, placement);
    for (std::size_t i = 0; i < legendPos.size(); ++i) {
        legendPos[i] = trend::anchorAt(lastSize, legendFraction[i][0], legendFraction[i][1]);
        textPos[i] = trend::anchorAt(lastSize, textFraction[i][0], textFraction[i][1]);
    }
}

void TrendChart::clear()
{
    for (auto& series : samples)
        series.fill(trend::fullScale);
    for (auto& series : sampleStatus)
        series.fill(SampleStatus::noData);
    for (auto& series : givenValues)
        series.fill(std::numeric_limits<double>::quiet_NaN());
    // Stamps of an earlier page would label a page that has none of its samples.
    times.fill(0);
    marks_.clear();
    gaps_.fill(0);
    cursor = 0;
    count = 0;
}

void TrendChart::advance()
{
    // n never exceeds 998, so the page's last index n + 1 stays inside the stores.
    const int next = trend::indexAfterAdvance(count, geometry.samplesPerScreen);
    if (next == 0)
        clear();
    count = static_cast<std::int16_t>(next);
    cursor = count;
}

void TrendChart::setGapBefore(int index, std::int64_t seconds)
{
    if (index >= 0 && index < trend::sampleCapacity)
        gaps_[static_cast<std::size_t>(index)] = std::max<std::int64_t>(seconds, 0);
}

std::int64_t TrendChart::gapBefore(int index) const
{
    return index >= 0 && index < trend::sampleCapacity ? gaps_[static_cast<std::size_t>(index)] : 0;
}

void TrendChart::stampNow(std::int64_t epochSeconds) { times[static_cast<std::size_t>(count)] = epochSeconds; }

void TrendChart::pushTime(std::int64_t stamp)
{
    // As a live step: the stamp goes with the samples added after it.
    advance();
    stampNow(stamp);
}

void TrendChart::addSample(double value, int series)
{
    if (!isSeriesNumber(series))
        return;
    const auto index = static_cast<std::size_t>(series);
    const trend::ScaledSample scaled = trend::scaleSample(value, seriesMin[index], seriesMax[index]);
    samples[index][static_cast<std::size_t>(count)] = scaled.value;
    sampleStatus[index][static_cast<std::size_t>(count)] = scaled.status;
    givenValues[index][static_cast<std::size_t>(count)] = std::numeric_limits<double>::quiet_NaN();
}

void TrendChart::addLoggedSample(double value, int series)
{
    addSample(value, series);
    if (isSeriesNumber(series))
        givenValues[static_cast<std::size_t>(series)][static_cast<std::size_t>(count)] = value;
}

void TrendChart::setCursor(int index)
{
    cursor = static_cast<std::int16_t>(std::clamp(index, 0, trend::sampleCapacity - 1));
}

trend::ScaledSample TrendChart::sampleAt(int series, int index) const
{
    if (!isSeriesNumber(series) || index < 0 || index >= trend::sampleCapacity)
        return {};
    const auto s = static_cast<std::size_t>(series);
    const auto i = static_cast<std::size_t>(index);
    return {samples[s][i], sampleStatus[s][i]};
}

std::int64_t TrendChart::timeAt(int index) const
{
    return index >= 0 && index < trend::sampleCapacity ? times[static_cast<std::size_t>(index)] : 0;
}

trend::Anchor TrendChart::legendAnchor(int series) const
{
    return isSeriesNumber(series) ? legendPos[static_cast<std::size_t>(series)] : trend::Anchor{-1, 0};
}

bool TrendChart::isSeriesShown(int series) const
{
    // An anchor never set comes from the far-off default fraction; where it lands depends on the
    // window width, so only a placed series counts.
    return isSeriesNumber(series) && legendPlaced[static_cast<std::size_t>(series)] &&
           legendPos[static_cast<std::size_t>(series)].x > 0;
}

std::string_view TrendChart::format(const char* pattern, double value)
{
    // Huge values would need more than the buffer: the text is cut, never overrun.
    const int length = std::snprintf(textBuffer.data(), textBuffer.size(), pattern, value);
    if (length < 0)
        return {};
    return {textBuffer.data(), std::min(static_cast<std::size_t>(length), textBuffer.size() - 1)};
}

std::string_view TrendChart::formatTime(std::int64_t stamp, const char* pattern)
{
    if (stamp < std::numeric_limits<std::time_t>::min() || stamp > std::numeric_limits<std::time_t>::max())
        return {};
    const auto time = static_cast<std::time_t>(stamp);
    std::tm parts{};
    // Stamps too far out for a calendar year give no text.
    if (localtime_r(&time, &parts) == nullptr)
        return {};
    const std::size_t length = std::strftime(textBuffer.data(), textBuffer.size(), pattern, &parts);
    return {textBuffer.data(), length};
}

PixelRect TrendChart::extent() const
{
    // The time labels stand below the plot and the cursor's date above it, a text line each.
    const int line = std::max(boxHeight, 1);
    constexpr int margin = 3;
    PixelRect area{geometry.plotLeft - 2 * line, geometry.plotTop - line - margin, geometry.plotRight + 2 * line,
                   geometry.plotBottom + 2 * line};
    const auto box = [&](trend::Anchor anchor) {
        area.unite({anchor.x - 10 - margin, anchor.y - boxHeight - 10 - margin, anchor.x + boxWidth + 1 + margin,
                    anchor.y + boxHeight - 9 + margin});
    };
    for (int series = 0; series < trend::seriesCount; ++series)
        if (isSeriesShown(series))
            box(legendPos[static_cast<std::size_t>(series)]);
    for (std::size_t slot = 0; slot < textPos.size(); ++slot)
        if (textPlaced[slot])
            box(textPos[slot]);
    return {std::max(area.left, 0), std::max(area.top, 0), area.right, area.bottom};
}

void TrendChart::drawGrid(Canvas& canvas)
{
    const int left = geometry.plotLeft;
    const int right = geometry.plotRight;
    const int top = geometry.plotTop;
    const int bottom = geometry.plotBottom;
    const int width = right - left;
    const int height = bottom - top;

    canvas.setPen(stockBlackPen);
    canvas.setBrush({plotBackground, false});
    canvas.rectangle(left, top, right + 1, bottom + 1);
    const TextMetrics metrics = canvas.textMetrics();
    // Held well inside the pixel range so that anchor arithmetic cannot overflow.
    boxHeight = std::clamp(saturate<std::int32_t>(metrics.height * 1.3), 0, 0x7FFF);
    boxWidth = std::clamp(saturate<std::int32_t>(20.0 * metrics.averageCharWidth), 0, 0x7FFF);

    auto box = [&](trend::Anchor anchor) {
        canvas.rectangle(anchor.x - 10, anchor.y - boxHeight - 10, anchor.x + boxWidth, anchor.y + boxHeight - 10);
    };
    for (int series = 0; series < trend::seriesCount; ++series) {
        if (isSeriesShown(series))
            box(legendPos[static_cast<std::size_t>(series)]);
    }
    for (std::size_t slot = 0; slot < textPos.size(); ++slot) {
        if (textPlaced[slot])
            box(textPos[slot]);
    }

    const Pen majorVertical{paletteColor(PaletteColour::darkGrey), 1, false};
    const Pen minorVertical{paletteColor(PaletteColour::grey), 1, false};
    for (int r = 0; r <= 20; ++r) {
        if (r < 19) {
            const int y = saturate<int>(height * (r + 1) * 0.05) + top;
            const bool quarter = r == 4 || r == 9 || r == 14;
            canvas.setPen(quarter ? stockBlackPen : stockWhitePen);
            canvas.moveTo(left, y);
            canvas.lineTo(right, y);
        }
        if (r > 0 && r < 20) {
            const int x = saturate<int>(width * r * 0.05) + left;
            const bool quarter = r == 5 || r == 10 || r == 15;
            canvas.setPen(quarter ? majorVertical : minorVertical);
            canvas.moveTo(x, top);
            canvas.lineTo(x, bottom);
        }
    }

    canvas.setBackgroundMode(BackgroundMode::transparent);
    canvas.setTextColour(paletteColor(axisTextColour));
    const int scaleX = right + 5;
    canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
    canvas.text(scaleX, bottom, format("%.0f", 0.0));
    canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::top);
    canvas.text(scaleX, saturate<int>((top + bottom) * 0.5 - 10), format("%.0f", 50.0));
    canvas.text(scaleX, saturate<int>(0.25 * height - 10 + top), format("%.0f", 75.0));
    canvas.text(scaleX, saturate<int>(0.75 * height - 10 + top), format("%.0f", 25.0));
    canvas.text(scaleX, top, format("%.0f", 100.0));

    backgroundImage = canvas.copyOut(left, top, width, height);
}

void TrendChart::drawTraces(Canvas& canvas, TraceRedraw redraw)
{
    const int d = spacing();
    // After a page restart the last stopping point lies beyond the page: draw it from the start.
    const int first = redraw == TraceRedraw::full || tracedTo > count ? 0 : tracedTo;

    if (backgroundImage != nullptr) {
        // The span starts one pixel right of the frame's left edge; the kept image is read at the
        // same place so that the grid goes back where it was, and never past the image's end.
        const int sourceX = d * first + 1;
        const int width = std::min(d * (count - first) + 5, backgroundImage->width() - sourceX);
        const int height = std::min(geometry.plotBottom - geometry.plotTop, backgroundImage->height());
        if (width > 0 && height > 0)
            canvas.copyIn(*backgroundImage, geometry.plotLeft + sourceX, geometry.plotTop, width, height, sourceX, 0);
    }

    for (int series = 0; series < trend::seriesCount; ++series) {
        if (!isSeriesShown(series))
            continue;
        const auto& values = samples[static_cast<std::size_t>(series)];
        const auto& statuses = sampleStatus[static_cast<std::size_t>(series)];
        canvas.setPen({paletteColor(seriesColour[static_cast<std::size_t>(series)]), 1, false});
        for (int j = std::max(first, 1); j < count; ++j) {
            const auto previous = static_cast<std::size_t>(j - 1);
            const auto current = static_cast<std::size_t>(j);
            // A step that starts at an invalid sample is not drawn; one that ends at one stays flat;
            // none joins across a gap in the log.
            if (statuses[previous] != SampleStatus::valid || gaps_[current] != 0)
                continue;
            const int from = trend::sampleY(geometry, values[previous]);
            const int to = statuses[current] == SampleStatus::valid ? trend::sampleY(geometry, values[current]) : from;
            const int x = trend::sampleX(geometry, j);
            canvas.moveTo(x, from);
            canvas.lineTo(x + d, from);
            canvas.lineTo(x + d, to);
        }
    }
    tracedTo = count;
}

void TrendChart::drawGaps(Canvas& canvas)
{
    canvas.setTextColour(paletteColor(PaletteColour::darkGrey));
    canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
    // A label that would run into the one before goes a line higher, so that each stays readable.
    int previousRight = std::numeric_limits<int>::min();
    int rise = 0;
    for (int index = 1; index <= count; ++index) {
        const std::int64_t seconds = gaps_[static_cast<std::size_t>(index)];
        if (seconds == 0)
            continue;
        char length[48];
        std::snprintf(length, sizeof length, "gap %lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
        const int x = trend::sampleX(geometry, index) + 2;
        rise = x <= previousRight ? rise + labelLineStep : 0;
        canvas.text(x, geometry.plotBottom - 2 - rise, length);
        previousRight = std::max(previousRight, x + canvas.textWidth(length) + 4);
    }
}

void TrendChart::drawMarks(Canvas& canvas)
{
    // Long enough to read, short enough to leave the traces visible; the whole text is in the
    // marks file and its CSV column.
    constexpr std::size_t shownCharacters = 40;
    // As the gaps' labels: one that would run into the one before goes a line lower.
    int previousRight = std::numeric_limits<int>::min();
    int drop = 0;
    for (const ChartMark& mark : marks_) {
        if (mark.index < 1 || mark.index > count)
            continue;
        const int x = trend::sampleX(geometry, mark.index);
        canvas.setPen({paletteColor(PaletteColour::violet), 1, false});
        canvas.moveTo(x, geometry.plotTop);
        canvas.lineTo(x, geometry.plotBottom);
        std::string shown = mark.text;
        if (shown.size() > shownCharacters) {
            std::size_t cut = shownCharacters;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                --cut; // not inside a character
            shown = shown.substr(0, cut) + "\u2026";
        }
        canvas.setTextColour(paletteColor(PaletteColour::violet));
        canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::top);
        drop = x + 3 <= previousRight ? drop + labelLineStep : 0;
        canvas.text(x + 3, geometry.plotTop + 3 + drop, shown);
        previousRight = std::max(previousRight, x + 3 + canvas.textWidth(shown) + 4);
    }
}

void TrendChart::drawOverlay(Canvas& canvas, int mode)
{
    const int top = geometry.plotTop;
    const int bottom = geometry.plotBottom;
    // The texts lie on the window's own background, whatever pass ran before.
    canvas.setBackgroundMode(BackgroundMode::transparent);
    drawGaps(canvas);
    drawMarks(canvas);

    const int cursorX = trend::sampleX(geometry, cursor);
    canvas.setPen({paletteColor(PaletteColour::red), 1, false});
    canvas.moveTo(cursorX, top);
    canvas.lineTo(cursorX, bottom);
    canvas.setTextColour(paletteColor(axisTextColour));
    // The date of the samples under the cursor; none where none were stamped.
    if (timeAt(cursor) != 0) {
        const std::string_view when = formatTime(timeAt(cursor), "%m-%d-%Y %H:%M:%S");
        if (!when.empty()) {
            canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::bottom);
            canvas.text(cursorX, top, when);
        }
    }

    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::top);
    const int width = geometry.plotRight - geometry.plotLeft;
    for (int label = 0; label <= 4; ++label) {
        const std::int64_t stamp = timeAt(trend::timeLabelIndex(geometry, label));
        if (stamp == 0)
            continue;
        const std::string_view when = formatTime(stamp, "%H:%M:%S");
        if (!when.empty())
            canvas.text(saturate<int>(width * label * 0.25) + geometry.plotLeft, bottom + 2, when);
    }

    // Empty names, units and captions draw nothing.
    auto legendText = [&canvas](int x, int y, std::string_view text) {
        if (!text.empty())
            canvas.text(x, y, text);
    };
    canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
    for (int series = 0; series < trend::seriesCount; ++series) {
        if (!isSeriesShown(series))
            continue;
        const auto s = static_cast<std::size_t>(series);
        const int x = legendPos[s].x;
        const int y = legendPos[s].y;
        canvas.setPen({paletteColor(seriesColour[s]), 4, false});
        canvas.moveTo(x, y);
        canvas.lineTo(x + 35, y);
        canvas.setTextColour(rgbBlack);
        legendText(x, y - 10, seriesName[s]);
        if (textPlaced[s]) {
            canvas.setTextColour(paletteColor(captionColour[s]));
            legendText(textPos[s].x, textPos[s].y - 5, captionText[s]);
        }

        const auto at = static_cast<std::size_t>(cursor);
        SampleStatus status = sampleStatus[s][at];
        // A logged value as given, as its CSV row has it; else the value the plot shows.
        const double given = givenValues[s][at];
        const double value = std::isfinite(given)
                                 ? given
                                 : linearMap(0.0, trend::fullScale, seriesMax[s], seriesMin[s], samples[s][at]);
        // A range of infinities gives no number to show.
        if (status == SampleStatus::valid && !std::isfinite(value))
            status = SampleStatus::noData;
        if (status != SampleStatus::valid) {
            canvas.setTextColour(paletteColor(PaletteColour::red));
            canvas.text(x + 39, y + 5, statusText[static_cast<std::size_t>(status) - 1]);
            continue;
        }
        const char* pattern = "%.1f";
        if (seriesDecimals[s] != 0) {
            switch (mode) {
            case 1:
                pattern = "%.1f";
                break;
            case 2:
                pattern = "%.2f";
                break;
            case 3:
                pattern = "%.3f";
                break;
            default:
                pattern = "%.0f";
                break;
            }
        }
        canvas.setTextColour(paletteColor(valueTextColour));
        canvas.text(x + 41, y + 5, format(pattern, value));
        canvas.setTextColour(rgbBlack);
        legendText(x + 35 + saturate<int>(boxWidth * 0.3) + 11, y + 5, seriesUnits[s]);
    }
}
