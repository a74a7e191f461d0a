#pragma once

// The main window's instruments with the values of an engine running as a real one does, so that
// every read-out, needle and the chart's newest step move with each poll: what the paint bench
// and the window tests paint. Header only: the tests and the bench link the shell themselves.

#include "shell/main_view.h"

#include <cmath>

struct RunningEngine {
    RunningEngine(int width, int height)
    {
        state.pressureMin = 0.0;
        state.pressureMax = 12.0;
        side.governorFullScale = 3200;
        side.speedSource = 1;
        view.layout(width, height);
    }

    // The values of poll i, fed to the averages.
    void poll(int i)
    {
        setValues(i);
        rings.push(live);
        rings.average(live, state.stoichFactor, state.afrDivisor);
    }

    // The values of poll i without feeding the averages (for a caller that changes some first).
    void setValues(int i)
    {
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
    }

    // The view's paint of poll i on the frame (the window's background already there).
    void paint(Canvas& frame, int i) { view.paint(frame, {state, live, side, rings, 1'700'000'000 + i / 5}); }

    ShellState state;
    LiveValues live;
    SideValues side;
    AveragingRings rings;
    MainView view;
};
