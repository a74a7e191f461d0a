// A full main-window paint into the off-screen frame on the Qt canvas, as corvane paints after
// every poll: frame, fill, gauges, bars, chart, text panel, copy to the window surface.
// Targets: median <= 4 ms at 1920 x 1080 and <= 2.5 ms at 1280 x 720; resident memory flat
// over 10 000 paints.
//
//   bench_main_window_paint [PAINTS [WIDTHxHEIGHT]]   (default 10000 at each size)

#include "corvane_resources.h"
#include "main_view.h"
#include "qt_canvas.h"
#include "qt_platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Result {
    double median = 0;
    double p95 = 0;
    long rssAfterWarmUp = 0;
    long rssAtEnd = 0;
};

Result paintMany(int width, int height, int paints)
{
    ShellState state;
    state.pressureMin = 0.0;
    state.pressureMax = 12.0;
    LiveValues live;
    SideValues side;
    side.governorFullScale = 3200;
    side.speedSource = 1;
    AveragingRings rings;
    MainView view;
    view.layout(width, height);
    QtCanvasCache cache; // the platform keeps one for its windows
    QtCanvas window(cache, width, height);

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(paints));
    Result result;
    for (int i = 0; i < paints; ++i) {
        // Values that move as a running engine's do, so every text and needle changes.
        const double phase = i * 0.05;
        live.o2SetPointRaw = 10000;
        live.o2FeedbackRaw = static_cast<int>(10000 + 300 * std::sin(phase));
        live.pressureFeedback = static_cast<int>(4500 + 800 * std::sin(phase * 0.7));
        live.pressureSetPoint = 4500;
        live.engineSpeed = static_cast<int>(1800 + 40 * std::sin(phase * 1.3));
        live.governorOutput = static_cast<int>(2200 + 300 * std::sin(phase));
        live.actuatorOutput = live.governorOutput;
        live.mode = 2;
        side.warmUpTimer = i % 60;
        side.adcSpeed = live.engineSpeed;
        side.icSpeed = live.engineSpeed + 1;
        side.manifoldPressure = static_cast<int>(21000 + 2000 * std::sin(phase * 0.3));
        rings.push(live);
        rings.average(live, state.stoichFactor, state.afrDivisor);

        const auto start = std::chrono::steady_clock::now();
        {
            const std::unique_ptr<Canvas> frame = window.createCompatible(width, height);
            frame->fillRect(0, 0, width, height, {70, 140, 140});
            view.paint(*frame, {state, live, side, rings, 1'700'000'000 + i / 5});
            window.drawCanvas(0, 0, *frame);
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (i == 200)
            result.rssAfterWarmUp = residentKilobytes();
    }
    result.rssAtEnd = residentKilobytes();
    std::sort(times.begin(), times.end());
    result.median = times[times.size() / 2];
    result.p95 = times[times.size() * 95 / 100];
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
        double targetMs;
    };
    // The third size is a window on the headless offscreen display, for comparison with the
    // polling figure of bench/corvane_polling.sh.
    std::vector<Case> cases = {Case{1920, 1080, 4.0}, Case{1280, 720, 2.5}, Case{796, 755, 2.5}};
    // One size only: for counting instructions under callgrind, which repeats exactly.
    if (int width = 0, height = 0; argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2)
        cases = {Case{width, height, 0.0}};
    for (const Case c : cases) {
        const Result r = paintMany(c.width, c.height, paints);
        std::printf("main window paint %dx%d, %d paints: median %.2f ms, 95th %.2f ms (target <= %.1f ms): %s\n",
                    c.width, c.height, paints, r.median, r.p95, c.targetMs, r.median <= c.targetMs ? "met" : "MISSED");
        std::printf("  resident after 200 paints %.1f MB, after %d %.1f MB: %s\n", r.rssAfterWarmUp / 1024.0, paints,
                    r.rssAtEnd / 1024.0, r.rssAtEnd - r.rssAfterWarmUp <= 1024 ? "flat" : "GROWING");
    }
    return 0;
}
