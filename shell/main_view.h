#pragma once

#include "display/bar_indicator.h"
#include "display/dial_gauge.h"
#include "display/trend_chart.h"
#include "records/live_values.h"
#include "shell/shell_state.h"

#include <array>
#include <cstdint>

// What one paint of the main window shows.
struct PaintInput {
    const ShellState& state;
    const LiveValues& live;
    const SideValues& side;
    const AveragingRings& rings;
    std::int64_t epochSeconds = 0; // the time stamped on the chart's newest sample
};

// The main window's instruments: three dial gauges, six bars and the eight-trace chart, as
// configured when the window is made; their layout on a resize and the frame of one paint.
class MainView {
public:
    MainView();

    // Gauge scale from the client's aspect ratio, then every widget's layout.
    void layout(int width, int height);
    // The whole frame but the status bar, drawn on `frame` (the off-screen image).
    void paint(Canvas& frame, const PaintInput& input);

    // trunc(min(w, h) x 100 / 1.5 / max(w, h)); 0 for an empty client.
    [[nodiscard]] static std::int16_t gaugeScalePercent(int width, int height);

    [[nodiscard]] const std::array<DialGauge, 3>& gauges() const { return gauges_; }
    [[nodiscard]] const std::array<BarIndicator, 6>& bars() const { return bars_; }
    [[nodiscard]] const TrendChart& chart() const { return chart_; }
    // Playback loads its pages into the chart and moves its cursor.
    [[nodiscard]] TrendChart& chart() { return chart_; }
    // The part of the window the chart covers, with its legends (what a picture of it takes).
    [[nodiscard]] PixelRect chartArea() const { return chart_.extent(); }

private:
    void placeChart(bool zoomed);
    void drawInstruments(Canvas& frame, const PaintInput& input, const DisplayedQuantities& shown);
    void drawChart(Canvas& frame, const PaintInput& input, const DisplayedQuantities& shown);
    void drawTextPanel(Canvas& frame, const SideValues& side);

    std::array<DialGauge, 3> gauges_;
    std::array<BarIndicator, 6> bars_;
    TrendChart chart_;
};
