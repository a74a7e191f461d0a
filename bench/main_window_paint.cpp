// The main-window paint on the Qt canvas, as corvane paints after every poll, two ways side by
// side from the same values: a full paint (frame, fill, gauges, bars, chart, text panel, copy
// to the window) and the paint a window that keeps its frame does (the same paint recorded,
// drawn again only where it changed, and only that copied to the window). Every tenth pair of
// windows, and the last, are compared pixel for pixel.
// Targets: full paint median <= 2.5 ms at 1920 x 1080; the paint after a poll at most a third
// of the full paint at every size; identical pixels; resident memory flat over the last three
// quarters of the run. Then one dial gauge alone, its face put back from the last paint and
// drawn every time, for what the gauges' face cache saves (no target).
//
//   bench_main_window_paint [PAINTS [WIDTHxHEIGHT [full|kept]]]   (default 10000 at each size)
//   bench_main_window_paint gauge [PAINTS]                        (the gauge alone)
//
// With a size, only that size runs; with a way as well, only that way paints (for counting
// instructions under callgrind, which repeats exactly).

#include "bench/measure.h"
#include "tests/support/running_engine.h"
#include "display/dial_gauge.h"
#include "platform/qt/qt_canvas.h"
#include "platform/qt/qt_platform.h"
#include "platform/retained_frame.h"
#include "resources/corvane_resources.h"
#include "shell/main_view.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr Rgb background{70, 140, 140};

// One main window's instruments and the values they show, painted as the shell paints: on a
// frame of its own, copied to the window canvas it is given.
struct Scene : RunningEngine {
    using RunningEngine::RunningEngine;
    void paint(Canvas& window, int i)
    {
        const std::unique_ptr<Canvas> frame = window.createCompatible(window.width(), window.height());
        frame->fillRect(0, 0, window.width(), window.height(), background);
        RunningEngine::paint(*frame, i);
        window.drawCanvas(0, 0, *frame);
    }
};

struct Result {
    Times full;
    Times kept;
    int compared = 0;
    int identical = 0;
    long rssAfterWarmUp = 0;
    long rssAtEnd = 0;
};

enum class Ways { both, fullOnly, keptOnly };

Result paintMany(int width, int height, int paints, Ways ways)
{
    QtCanvasCache cache; // the platform keeps one for its windows
    Scene fullScene(width, height);
    Scene keptScene(width, height);
    QtCanvas fullWindow(cache, width, height);
    QtCanvas keptWindow(cache, width, height);
    RetainedFrame kept([&cache](int w, int h) { return std::make_unique<QtCanvas>(cache, w, h); });
    bool windowShowsKept = false;

    Result result;
    result.full.all.reserve(static_cast<std::size_t>(paints));
    result.kept.all.reserve(static_cast<std::size_t>(paints));
    for (int i = 0; i < paints; ++i) {
        if (ways != Ways::keptOnly) {
            fullScene.poll(i);
            const auto start = std::chrono::steady_clock::now();
            fullScene.paint(fullWindow, i);
            result.full.all.push_back(millisecondsOf(start));
        }
        if (ways != Ways::fullOnly) {
            keptScene.poll(i);
            const auto start = std::chrono::steady_clock::now();
            RetainedWindowCanvas window(keptWindow, kept, windowShowsKept);
            keptScene.paint(window, i);
            result.kept.all.push_back(millisecondsOf(start));
        }
        if (ways == Ways::both && (i % 10 == 0 || i == paints - 1)) {
            ++result.compared;
            if (*fullWindow.image() == *keptWindow.image())
                ++result.identical;
        }
        // The text cache fills over the first thousands of paints (it is cleared when full).
        if (i == paints / 4)
            result.rssAfterWarmUp = statusKilobytes("VmRSS:");
    }
    result.rssAtEnd = statusKilobytes("VmRSS:");
    return result;
}

// One dial gauge as the main window draws it at 1920 x 1080 (the engine-speed gauge, 354 pixels
// across), alone in a window of its own, its needle and read-out moving with every paint: the
// face's share of the paints above. Three ways: a full paint with the gauge kept from the last
// paint (fill, face, needle, copy to the window), the paint after a poll in a window that keeps
// its frame, and a first paint after a resize (the size changes with every paint).
Result paintGauge(int paints, FaceReuse reuse)
{
    constexpr int side = 420;
    QtCanvasCache cache;
    // A gauge for each way, so that each keeps the face of its own last paint.
    std::array<DialGauge, 3> gauges;
    for (DialGauge& gauge : gauges) {
        gauge.setCentrePercent(50, 50);
        gauge.setTitles("ENGINE", "SPEED", TitlePlacement::insideDial, PaletteColour::blue);
        gauge.setRange(0.0, 3000.0);
        gauge.setBand(1, 0.0, 3000.0, PaletteColour::green);
        gauge.setUnits("RPM");
        gauge.setScalePercent(169); // 177 pixels from the centre, as at 1920 x 1080
    }
    QtCanvas fullWindow(cache, side, side);
    QtCanvas keptWindow(cache, side, side);
    QtCanvas resizedWindows[] = {{cache, side, side}, {cache, side + 1, side}};
    RetainedFrame kept([&cache](int w, int h) { return std::make_unique<QtCanvas>(cache, w, h); });
    bool windowShowsKept = false;
    const auto paint = [&](DialGauge& gauge, Canvas& window, int i) {
        gauge.layout(Size{window.width(), window.height()});
        const std::unique_ptr<Canvas> frame = window.createCompatible(window.width(), window.height());
        frame->fillRect(0, 0, window.width(), window.height(), background);
        gauge.drawFace(*frame, ScaleNumbers::wholeNumbers, reuse);
        gauge.drawNeedle(1800 + 400 * std::sin(i * 0.065), *frame, 0);
        window.drawCanvas(0, 0, *frame);
    };
    Result result;
    Times resized;
    for (int i = 0; i < paints; ++i) {
        auto start = std::chrono::steady_clock::now();
        paint(gauges[0], fullWindow, i);
        result.full.all.push_back(millisecondsOf(start));
        start = std::chrono::steady_clock::now();
        {
            RetainedWindowCanvas window(keptWindow, kept, windowShowsKept);
            paint(gauges[1], window, i);
        }
        result.kept.all.push_back(millisecondsOf(start));
        start = std::chrono::steady_clock::now();
        paint(gauges[2], resizedWindows[i % 2], i);
        resized.all.push_back(millisecondsOf(start));
        if (i % 10 == 0 || i == paints - 1) {
            ++result.compared;
            if (*fullWindow.image() == *keptWindow.image())
                ++result.identical;
        }
    }
    std::printf("one dial gauge, face %s, %d paints each way:\n", reuse == FaceReuse::never ? "drawn" : "kept", paints);
    std::printf("  full paint: median %.3f ms; after a poll, frame kept: median %.3f ms; first paint after a "
                "resize: median %.3f ms\n",
                result.full.at(0.5), result.kept.at(0.5), resized.at(0.5));
    std::printf("  windows compared pixel for pixel: %d of %d identical: %s\n", result.identical, result.compared,
                result.identical == result.compared ? "met" : "DIFFERENT");
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const int paints = argc > 1 ? std::max(300, std::atoi(argv[1])) : 10000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QtPlatform platform(qtArgc, argv, corvaneResources());
    struct Case {
        int width, height;
        double fullTargetMs; // 0: no target for the full paint at this size
    };
    // The third size is a window on the headless offscreen display, for comparison with the
    // polling figure of bench/corvane_polling.sh.
    std::vector<Case> cases = {Case{1920, 1080, 2.5}, Case{1280, 720, 0}, Case{796, 755, 0}};
    const auto gaugeFaces = [](int gaugePaints) {
        const Result kept = paintGauge(gaugePaints, FaceReuse::whenUnchanged);
        const Result drawn = paintGauge(gaugePaints, FaceReuse::never);
        return kept.identical == kept.compared && drawn.identical == drawn.compared;
    };
    if (argc > 1 && std::strcmp(argv[1], "gauge") == 0)
        return gaugeFaces(argc > 2 ? std::max(300, std::atoi(argv[2])) : 10000) ? 0 : 1;
    Ways ways = Ways::both;
    if (int width = 0, height = 0; argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2) {
        cases = {Case{width, height, 0}};
        if (argc > 3)
            ways = std::strcmp(argv[3], "full") == 0 ? Ways::fullOnly : Ways::keptOnly;
    }
    bool allMet = true;
    for (const Case c : cases) {
        Result r = paintMany(c.width, c.height, paints, ways);
        const double full = r.full.at(0.5);
        const double kept = r.kept.at(0.5);
        std::printf("main window paint %dx%d, %d paints each way:\n", c.width, c.height, paints);
        if (ways != Ways::keptOnly) {
            const bool met = c.fullTargetMs == 0 || full <= c.fullTargetMs;
            allMet = allMet && met;
            std::printf("  full paint: median %.2f ms, 95th %.2f ms", full, r.full.at(0.95));
            if (c.fullTargetMs != 0)
                std::printf(" (target <= %.1f ms): %s", c.fullTargetMs, met ? "met" : "MISSED");
            std::printf("\n");
        }
        if (ways != Ways::fullOnly)
            std::printf("  paint after a poll, frame kept: median %.2f ms, 95th %.2f ms\n", kept, r.kept.at(0.95));
        if (ways == Ways::both) {
            const double share = 100.0 * kept / full;
            const bool cheap = share <= 100.0 / 3;
            const bool same = r.identical == r.compared;
            allMet = allMet && cheap && same;
            std::printf("  after a poll / full: %.0f %% (target <= 33 %%): %s\n", share, cheap ? "met" : "MISSED");
            std::printf("  windows compared pixel for pixel: %d of %d identical: %s\n", r.identical, r.compared,
                        same ? "met" : "DIFFERENT");
        }
        const bool flat = r.rssAtEnd - r.rssAfterWarmUp <= 1024;
        std::printf("  resident after %d paints %.1f MB, after %d %.1f MB: %s\n", paints / 4, r.rssAfterWarmUp / 1024.0,
                    paints, r.rssAtEnd / 1024.0, flat ? "flat" : "GROWING");
    }
    if (argc <= 2)
        allMet = gaugeFaces(paints) && allMet;
    return allMet ? 0 : 1;
}
