/*
 * Configures and draws the main window's instruments. The constructor sets up three dial gauges,
 * six bars and the chart's series from table rows whose order matches the index constants. layout
 * rescales the gauges and lays everything out on a resize, and paint draws one frame. Each paint
 * places the chart for the zoomed or normal view, draws gauges and bars only when not zoomed, then
 * the chart and the side text panel. The chart takes one new sample per live paint, so paints set
 * its pace; in playback it only redraws what was loaded into it.
 */
#include "shell/main_view.h"

#include <algorithm>
#include <cstdio>

namespace {

// Gauges.
constexpr std::size_t gaugeO2 = 0;
// These, with gaugeO2, index gauges_ and follow the rows of gaugeSetups.
constexpr std::size_t gaugePressure = 1;
constexpr std::size_t gaugeSpeed = 2;

// Bars, in the order they are made.
constexpr std::size_t barO2SetPoint = 0;
// Each bar index is also the barSetups row that configures it, e.g. barGovernorOutput 3 is the
// GOVERNOR OUTPUT bar at 59 percent down; the rows are not in order of height.
constexpr std::size_t barO2Feedback = 1;
constexpr std::size_t barPressureFeedback = 2;
constexpr std::size_t barGovernorOutput = 3;
constexpr std::size_t barPressureSetPoint = 4;
constexpr std::size_t barManifoldPressure = 5;

// Chart series.
constexpr int traceO2SetPoint = 0;
// Series indices follow the rows of seriesSetups; traceSpare is fed 0.0 at every live sample and
// gets no legend anchor.
constexpr int traceO2Feedback = 1;
constexpr int tracePressureFeedback = 2;
constexpr int traceEngineSpeed = 3;
constexpr int traceMode = 4;
constexpr int tracePressureSetPoint = 5;
constexpr int traceActuatorOutput = 6;
constexpr int traceSpare = 7;
constexpr int warmUpCaptionSlot = 2;
constexpr int legendDecimals = 1;
constexpr int overlayMode = 2;

// Chart size and origin in percent of the client area; placeChart sets only seven legend anchors,
// so series 7 has none.
struct ChartPlacement {
    int width, height, x, y;
    // Legend anchors of series 0..6 (percent), and the warm-up caption's.
    std::array<std::pair<int, int>, 7> legends;
    std::pair<int, int> caption;
};

// Normal view: the chart sits below the bars, 51 by 31 percent from (25, 64), with the legends in
// a left and a right column.
constexpr ChartPlacement normalPlacement{
    51, 31, 25, 64, {{{7, 69}, {7, 77}, {7, 93}, {80, 69}, {80, 93}, {7, 85}, {80, 77}}}, {80, 85}};
// Zoomed view: 75 by 80 percent from (22, 10), the legends in one column at x 5, stepping down by
// 10.
constexpr ChartPlacement zoomedPlacement{
    75, 80, 22, 10, {{{5, 15}, {5, 25}, {5, 45}, {5, 55}, {5, 65}, {5, 35}, {5, 75}}}, {5, 85}};

// snprintf truncates at 63 characters; an int through "%d" needs at most 11.
std::string formatted(const char* pattern, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

MainView::MainView()
{
    struct GaugeSetup {
        std::int16_t x, y;
        const char* line1;
        const char* line2;
        double min, max;
        const char* units;
    };
    // The loop reads one row per gauge in gauges_, so the row count and the array size must match.
    constexpr GaugeSetup gaugeSetups[] = {
        {18, 18, "O2 SENSOR", "FDBK", 13.0, 28.0, "AFR"},
        {48, 18, "PRESSURE", "FDBK", -8.0, 24.0, "in. W.C."},
        {78, 18, "ENGINE", "SPEED", 0.0, 3000.0, "RPM"},
    };
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
        const GaugeSetup& setup = gaugeSetups[i];
        DialGauge& gauge = gauges_[i];
        gauge.setCentrePercent(setup.x, setup.y);
        gauge.setTitles(setup.line1, setup.line2, TitlePlacement::insideDial, PaletteColour::blue);
        gauge.setRange(setup.min, setup.max);
        // The green band spans the whole range.
        gauge.setBand(1, setup.min, setup.max, PaletteColour::green);
        gauge.setUnits(setup.units);
        // gaugeScalePercent replaces this at the first layout.
        gauge.setScalePercent(22);
    }

    struct BarSetup {
        std::int16_t y;
        const char* title;
        bool showScale;
        const char* units;
        double min, max;
    };
    // The blanks that end some titles are part of them.
    constexpr BarSetup barSetups[] = {
        {38, "O2 SENSOR SET-POINT", true, "", 13.0, 28.0},
        {41, "O2 SENSOR FEEDBACK ", false, "", 13.0, 28.0},
        {49, "PRESSURE FEEDBACK ", false, "in. W.C.", -8.0, 24.0},
        {59, "GOVERNOR OUTPUT", true, "%%", 0.0, 100.0},
        {46, "PRESSURE SET-POINT ", true, "in. W.C.", -8.0, 24.0},
        {54, "MANIFOLD PRESSURE ", true, "in. Hg", -20.0, 30.0},
    };
    // Every bar is 50 by 2 percent at x 25; only height, title, scale, units and range differ.
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const BarSetup& setup = barSetups[i];
        BarIndicator& bar = bars_[i];
        bar.setSizePercent(50, 2);
        bar.setOriginPercent(25, setup.y);
        bar.setTitle(setup.title);
        bar.setShowScale(setup.showScale);
        bar.setUnits(setup.units);
        bar.setRange(setup.min, setup.max);
        bar.setReadoutColour(PaletteColour::black);
        bar.setTextColour(PaletteColour::black);
    }
    // A black marker at 0.0 on the pressure set-point bar.
    bars_[barPressureSetPoint].setMarker(0.0, 0, PaletteColour::black);

    struct SeriesSetup {
        const char* label;
        const char* units;
        double min, max;
        PaletteColour colour;
    };
    // The O2 series start on 0..2; drawChart sets them to 13..28 at every paint.
    constexpr SeriesSetup seriesSetups[] = {
        {"O2 SENSOR SP", "", 0.0, 2.0, PaletteColour::green},
        {"O2 SENSOR FDBK", "", 0.0, 2.0, PaletteColour::blue},
        {"PRESSURE FDBK", "in. W.C.", -8.0, 24.0, PaletteColour::maroon},
        {"ENGINE SPEED", "RPM", 0.0, 3000.0, PaletteColour::red},
        {"MODE", "", 0.0, 3.0, PaletteColour::brightGreen},
        {"PRESSURE SP", "in. W.C.", -8.0, 24.0, PaletteColour::violet},
        {"ACTUATOR OUTPUT", "", 0.0, 4000.0, PaletteColour::cyan},
        {"", "", -500.0, 500.0, PaletteColour::black},
    };
    // One row is read per series index below trend::seriesCount.
    for (int series = 0; series < trend::seriesCount; ++series) {
        const SeriesSetup& setup = seriesSetups[series];
        chart_.setSeriesName(setup.label, setup.units, series);
        chart_.setSeriesRange(setup.min, setup.max, series, setup.colour);
    }
    // drawChart replaces this caption's text and colour at every paint with the timer's value in
    // blue.
    chart_.setCaption("Warm-up Timer:", PaletteColour::red, warmUpCaptionSlot);
}

std::int16_t MainView::gaugeScalePercent(int width, int height)
{
    const int larger = std::max(width, height);
    // A zero or negative size returns 0 before the division by larger.
    if (larger <= 0)
        return 0;
    // The int product is divided as a double and truncated by the cast: 900 by 600 gives 60000 /
    // 1.5 / 900 = 44.4, so 44; a square client gives 66.
    return static_cast<std::int16_t>(std::min(width, height) * 100 / 1.5 / larger);
}

void MainView::layout(int width, int height)
{
    const Size size{width, height};
    const std::int16_t scale = gaugeScalePercent(width, height);
    for (DialGauge& gauge : gauges_) {
        // The scale is set before each gauge's layout so the layout works at the new size.
        gauge.setScalePercent(scale);
        gauge.layout(size);
    }
    for (BarIndicator& bar : bars_)
        bar.layout(size);
    chart_.layout(size);
}

void MainView::placeChart(bool zoomed)
{
    // The placement is set at every paint, so a zoom change shows at the next one.
    const ChartPlacement& placement = zoomed ? zoomedPlacement : normalPlacement;
    chart_.setSizePercent(placement.width, placement.height);
    chart_.setOriginPercent(placement.x, placement.y);
    for (int series = 0; series < static_cast<int>(placement.legends.size()); ++series) {
        const auto [x, y] = placement.legends[static_cast<std::size_t>(series)];
        chart_.setLegendPosition(x, y, series, legendDecimals);
    }
    chart_.setTextPosition(placement.caption.first, placement.caption.second, warmUpCaptionSlot);
}

void MainView::paint(Canvas& frame, const PaintInput& input)
{
    const ShellState& state = input.state;
    const DisplayedQuantities shown =
        displayedQuantities(input.live, input.side, input.rings, state.stoichFactor, state.afrDivisor,
                            state.playback ? DisplaySource::playback : DisplaySource::live);

    // Zoomed, the instruments are skipped and the chart is drawn here as well as in drawChart
    // below.
    if (state.zoomed) {
        placeChart(true);
        chart_.drawGrid(frame);
        chart_.drawTraces(frame, TraceRedraw::full);
        chart_.drawOverlay(frame, overlayMode);
    } else {
        placeChart(false);
        drawInstruments(frame, input, shown);
    }
    // drawChart runs in both views; it is where live samples are added.
    drawChart(frame, input, shown);
    drawTextPanel(frame, input.side);
}

void MainView::drawInstruments(Canvas& frame, const PaintInput& input, const DisplayedQuantities& shown)
{
    const ShellState& state = input.state;
    // Ranges are reapplied every paint; the pressure bars follow state's pressureMin and
    // pressureMax, which can change between paints.
    bars_[barO2SetPoint].setRange(13.0, 28.0);
    bars_[barO2Feedback].setRange(13.0, 28.0);
    bars_[barPressureFeedback].setRange(state.pressureMin, state.pressureMax);
    bars_[barPressureSetPoint].setRange(state.pressureMin, state.pressureMax);
    bars_[barManifoldPressure].setRange(-20.0, 30.0);

    bars_[barO2Feedback].draw(shown.o2FeedbackAfr, frame, PaletteColour::blue, 2, ScaleNumbers::decimal);
    bars_[barO2SetPoint].draw(shown.o2SetPointAfr, frame, PaletteColour::green, 2, ScaleNumbers::decimal);
    bars_[barPressureFeedback].draw(shown.pressureFeedback, frame, PaletteColour::maroon, 3, ScaleNumbers::decimal);
    bars_[barPressureSetPoint].draw(shown.pressureSetPoint, frame, PaletteColour::violet, 3, ScaleNumbers::decimal);
    bars_[barManifoldPressure].draw(shown.manifoldPressure, frame, PaletteColour::yellow, 2, ScaleNumbers::decimal);
    bars_[barGovernorOutput].draw(shown.governorOutputPercent, frame, PaletteColour::red, 1,
                                  ScaleNumbers::wholeNumbers);

    // A face is put back from the last paint when nothing that changes between paints lies
    // under it: the frame's fill and the bars' static parts are the same every time.
    const TextMetrics metrics = frame.textMetrics();
    std::vector<PixelRect> changing;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // Only the two pressure bars take their range from state, so only their scales may change;
        // the others' never do.
        const bool followsController = i == barPressureFeedback || i == barPressureSetPoint;
        const std::vector<PixelRect> areas = bars_[i].changingAreas(
            metrics, frame.width(),
            followsController ? BarIndicator::ScaleChanges::maybe : BarIndicator::ScaleChanges::never);
        changing.insert(changing.end(), areas.begin(), areas.end());
    }
    const auto drawFace = [&](DialGauge& gauge, ScaleNumbers labels) {
        const PixelRect extent = gauge.faceExtent(frame, labels);
        // A face is reused only when no bar's changing area meets its extent; a single overlap
        // forces a full redraw.
        const bool clear = std::none_of(changing.begin(), changing.end(),
                                        [&](const PixelRect& area) { return area.intersects(extent); });
        gauge.drawFace(frame, labels, clear ? FaceReuse::whenUnchanged : FaceReuse::never);
    };
    drawFace(gauges_[gaugeO2], ScaleNumbers::decimal);
    drawFace(gauges_[gaugePressure], ScaleNumbers::decimal);
    drawFace(gauges_[gaugeSpeed], ScaleNumbers::wholeNumbers);
    // These ranges move the needles of this paint and the faces of the next.
    gauges_[gaugeO2].setRange(13.0, 28.0);
    gauges_[gaugePressure].setRange(state.pressureMin, state.pressureMax);

    // Needles and pointers go on after the faces so the faces do not cover them.
    gauges_[gaugeO2].drawNeedle(shown.o2FeedbackAfr, frame, 3);
    // The speed gauge keeps the 0..3000 range from the constructor.
    gauges_[gaugeSpeed].drawNeedle(shown.engineSpeed, frame, 0);
    gauges_[gaugeO2].drawPointer(shown.o2SetPointAfr, frame, PaletteColour::red);
    gauges_[gaugePressure].drawNeedle(shown.pressureFeedback, frame, 3);
    gauges_[gaugePressure].drawPointer(shown.pressureSetPoint, frame, PaletteColour::red);
}

void MainView::drawChart(Canvas& frame, const PaintInput& input, const DisplayedQuantities& shown)
{
    const ShellState& state = input.state;
    // The MODE legend is renamed to the current mode's text at every paint.
    chart_.setSeriesName(modeText(input.live.mode), "", traceMode);
    chart_.setCaption(warmUpTimerText(input.side.warmUpTimer), PaletteColour::blue, warmUpCaptionSlot);
    chart_.drawGrid(frame);
    // The traces restore the plot background up to the page's end, which takes in the cursor:
    // the overlay goes on top so the cursor line and the legends stay visible.
    chart_.drawTraces(frame, TraceRedraw::full);
    chart_.drawOverlay(frame, overlayMode);
    // In playback the chart neither advances nor takes samples, so the pages and cursor stay as
    // playback set them.
    if (!state.playback) {
        chart_.advance();
        chart_.stampNow(input.epochSeconds);
    }
    // Both O2 traces are held at 13..28 AFR, the range of their bars and gauge.
    chart_.setSeriesRange(13.0, 28.0, traceO2Feedback, PaletteColour::blue);
    chart_.setSeriesRange(13.0, 28.0, traceO2SetPoint, PaletteColour::green);
    if (state.playback)
        return;
    chart_.addSample(shown.o2SetPointAfr, traceO2SetPoint);
    // The O2 feedback and engine speed traces take the rings' averages, not the shown values the
    // other traces use.
    chart_.addSample(input.rings.afrAverage(), traceO2Feedback);
    chart_.addSample(shown.pressureFeedback, tracePressureFeedback);
    chart_.addSample(input.rings.speedAverage(), traceEngineSpeed);
    chart_.addSample(input.live.mode, traceMode);
    chart_.addSample(shown.pressureSetPoint, tracePressureSetPoint);
    chart_.addSample(input.live.actuatorOutput, traceActuatorOutput);
    // The spare trace is kept in step with zeros.
    chart_.addSample(0.0, traceSpare);
}

void MainView::drawTextPanel(Canvas& frame, const SideValues& side)
{
    // The panel draws with whatever colours the chart left; the alignment is its own.
    const int width = frame.width();
    const int height = frame.height();
    // Example: a 1200 by 800 frame gives x 1000 and baseline(0) 320, so the speed source sits at
    // 315 and the rows at 335, 355 and 385.
    const int x = width - width / 6;
    const auto baseline = [height](int offset) { return static_cast<int>(height / 2.5 + offset); };
    frame.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
    frame.text(x, baseline(-5), speedSourceText(side.speedSource));
    const std::pair<const char*, int> rows[] = {
        {"ADC Speed: ", side.adcSpeed},
        {"IC Speed: ", side.icSpeed},
        {"O2 Sp trim: ", side.o2SpTrim},
    };
    const int offsets[] = {15, 35, 65};
    // Alignment is reset each row because the value before it left it right-aligned; labels start
    // at x, values end at x + 125.
    for (std::size_t i = 0; i < 3; ++i) {
        frame.setTextAlign(HorizontalAlign::left, VerticalAlign::bottom);
        frame.text(x, baseline(offsets[i]), rows[i].first);
        frame.setTextAlign(HorizontalAlign::right, VerticalAlign::bottom);
        frame.text(x + 125, baseline(offsets[i]), formatted("%d", rows[i].second));
    }
}
