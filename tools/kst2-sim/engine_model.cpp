/*
 * Computes the simulated engine's live register values from the elapsed time, the program and the
 * settings alone. phaseAt turns the time into a phase, plus the time spent in that phase and since
 * cranking began. engineReadings then sets speed, governor, manifold pressure, gas pressure and
 * flow for that phase, and converts each one through toRegister. scheduledO2SetPoint gives the
 * piecewise-linear O2 set-point used when the schedule is enabled. Nothing is kept between calls,
 * so the same arguments always give the same readings.
 */
#include "tools/kst2-sim/engine_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Manifold pressure of an engine at rest: the atmosphere, in thousandths of in. Hg.
constexpr double atmosphericManifold = 29500.0;
// RPM around which cranking speed swings, and the speed from which run-up starts.
constexpr double crankingSpeed = 200.0;
// Upper bound of actuatorOutput.
constexpr int actuatorFullScale = 4000;

// A slow wave of the given period, so that gauges and traces move smoothly between polls.
[[nodiscard]] double wave(double t, double periodSeconds, double phase = 0.0)
{
    // The period is in seconds and the phase in radians; the result lies between -1 and 1.
    return std::sin(2.0 * std::numbers::pi * t / periodSeconds + phase);
}

// Engine load 0..1: drifts over tens of seconds, as a generator set's demand does.
[[nodiscard]] double loadAt(double t) { return 0.5 + 0.3 * wave(t, 40.0) + 0.15 * wave(t, 13.0, 1.0); }

// Clamps to 0..1, then applies 3x² − 2x³: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with zero slope
// at both ends, so run-up speed leaves and reaches its targets gently.
[[nodiscard]] double smoothStep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

[[nodiscard]] int toRegister(double value)
{
    // Clamped to the signed 16-bit range before rounding; lround rounds halves away from zero, so
    // 1800.5 becomes 1801.
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

struct PhaseTime {
    EnginePhase phase;
    double inPhase;    // seconds since the phase began
    double sinceCrank; // seconds since cranking began (warm-up)
};

// For running at t = 0: inPhase is 60 and sinceCrank is 60 + 10 − 3 = 67, so with the default
// 10-second warm-up, A/F control holds from the first moment.
[[nodiscard]] PhaseTime phaseAt(double t, EngineProgram program)
{
    switch (program) {
    case EngineProgram::stopped:
        return {EnginePhase::stopped, t, 0.0};
    case EngineProgram::running:
        // As if the cycle had started a minute ago, and without the stop at its end.
        return {EnginePhase::running, t + 60.0, t + 60.0 + runningStartSeconds - crankStartSeconds};
    case EngineProgram::cycle:
        break;
    }
    // The position within the repeating cycle; for example t = 125 gives c = 5, the start of
    // run-up, with 2 seconds since cranking began.
    const double c = std::fmod(t, cycleSeconds);
    if (c < crankStartSeconds)
        return {EnginePhase::stopped, c, 0.0};
    if (c < runUpStartSeconds)
        return {EnginePhase::cranking, c - crankStartSeconds, c - crankStartSeconds};
    if (c < runningStartSeconds)
        return {EnginePhase::runUp, c - runUpStartSeconds, c - crankStartSeconds};
    if (c < stoppingStartSeconds)
        return {EnginePhase::running, c - runningStartSeconds, c - crankStartSeconds};
    return {EnginePhase::stopping, c - stoppingStartSeconds, 0.0};
}

} // namespace

int scheduledO2SetPoint(const SchedulePoints& manifoldPoints, const SchedulePoints& o2Points, int manifoldPressure)
{
    // Widened to long long so that (to − from) × (p − low) cannot overflow int.
    const long long p = manifoldPressure;
    if (p <= manifoldPoints[0])
        return o2Points[0];
    // The first segment that contains p wins; points that are equal return the later point's value
    // and avoid dividing by zero.
    for (std::size_t i = 0; i + 1 < manifoldPoints.size(); ++i) {
        const long long low = manifoldPoints[i];
        const long long high = manifoldPoints[i + 1];
        if (p < low || p > high)
            continue;
        if (high == low)
            return o2Points[i + 1];
        const long long from = o2Points[i];
        const long long to = o2Points[i + 1];
        // Integer division truncates; for example, points 10000 and 20000 with O2 values 8000 and
        // 12000 at p = 15000 give 8000 + 4000 × 5000 / 10000 = 10000.
        return static_cast<int>(from + (to - from) * (p - low) / (high - low));
    }
    return o2Points.back();
}

EngineReadings engineReadings(double t, EngineProgram program, const EngineSettings& settings)
{
    const PhaseTime at = phaseAt(t, program);
    const double load = loadAt(t);
    // Negative settings are treated as 0.
    const double fullScale = std::max(settings.governorFullScale, 0);
    const double requested = std::max(settings.requestedSpeed, 0);

    EngineReadings r;
    r.phase = at.phase;
    r.speedSource = 1;

    double speed = 0.0;
    double governor = 0.0;
    double manifold = atmosphericManifold;
    double pressureSetPoint = 0.0;
    double gasFlow = 0.0; // 0 gas off .. 1 pressure settled at its set-point
    const bool turning =
        at.phase == EnginePhase::cranking || at.phase == EnginePhase::runUp || at.phase == EnginePhase::running;
    // Counted from crank start. With the default 10 seconds in the cycle, cranking at 3 s ends the
    // warm-up at 13 s, three seconds into running; outside the turning phases it is 0.
    const double warmUpLeft = turning ? std::max(0.0, settings.warmupSeconds - at.sinceCrank) : 0.0;
    const bool afControl = at.phase == EnginePhase::running && warmUpLeft <= 0.0;
    // Load stays between 0.05 and 0.95, so this lies between 15750 and 29250.
    const double runningManifold = 15000.0 + 15000.0 * load;

    switch (at.phase) {
    case EnginePhase::stopped:
        break;
    case EnginePhase::cranking:
        speed = crankingSpeed + 40.0 * wave(t, 0.45);
        governor = 0.6 * fullScale;
        manifold = 27000.0;
        pressureSetPoint = settings.defaultPressure;
        // Gas pressure ramps up over the first 1.5 s of cranking.
        gasFlow = std::min(1.0, at.inPhase / 1.5);
        break;
    case EnginePhase::runUp: {
        // Runs from 0 to 1 across the 5-second run-up.
        const double progress = at.inPhase / (runningStartSeconds - runUpStartSeconds);
        speed = crankingSpeed + (requested - crankingSpeed) * smoothStep(progress);
        governor = fullScale * (0.8 - 0.3 * progress);
        manifold = 27000.0 + (runningManifold - 27000.0) * progress;
        pressureSetPoint = settings.defaultPressure;
        gasFlow = 1.0;
        break;
    }
    case EnginePhase::running:
        speed = requested + 6.0 * wave(t, 3.1) + 3.0 * wave(t, 0.9);
        governor = fullScale * (0.35 + 0.4 * load) + 40.0 * wave(t, 2.3);
        manifold = runningManifold;
        pressureSetPoint = settings.defaultPressure;
        if (afControl) {
            // The pressure loop moves the gas pressure to hold the mixture as the load changes.
            pressureSetPoint = settings.defaultPressure * (0.9 + 0.4 * load) + 150.0 * wave(t, 9.0);
            // std::clamp needs its lower bound no greater than the upper, so a reversed range
            // leaves the set-point as computed.
            if (settings.maxPressure >= settings.minPressure)
                pressureSetPoint =
                    std::clamp(pressureSetPoint, double(settings.minPressure), double(settings.maxPressure));
        }
        gasFlow = 1.0;
        break;
    case EnginePhase::stopping: {
        // Falls from 1 to 0 over 2.5 s and then stays at 0; speed reaches 0 and manifold pressure
        // returns to atmospheric.
        const double coast = std::max(0.0, 1.0 - at.inPhase / 2.5);
        speed = requested * coast;
        manifold = atmosphericManifold - (atmosphericManifold - runningManifold) * coast;
        break;
    }
    }

    // The schedule is looked up with the manifold pressure already rounded as its register shows
    // it.
    const int baseSetPoint = settings.scheduleEnabled
                                 ? scheduledO2SetPoint(settings.manifoldPoints, settings.o2Points, toRegister(manifold))
                                 : settings.o2SetPoint;

    r.engineSpeed = toRegister(speed);
    r.icSpeed = r.engineSpeed;
    // Zero whenever the engine has no positive speed.
    r.adcSpeed = speed > 0.0 ? toRegister(speed + 2.0 * wave(t, 1.3)) : 0;
    r.speedSetPoint = at.phase == EnginePhase::runUp || at.phase == EnginePhase::running ? toRegister(requested) : 0;
    r.governorOutput = toRegister(std::clamp(governor, 0.0, fullScale));
    r.manifoldPressure = toRegister(manifold);
    r.engineLoad = at.phase == EnginePhase::running ? toRegister(1000.0 * load) : 0;

    r.pressureSetPoint = toRegister(pressureSetPoint);
    // During cranking, gasFlow scales both the pressure and its ripple up from 0.
    r.pressureFeedback =
        gasFlow > 0.0 ? toRegister(gasFlow * pressureSetPoint + gasFlow * (40.0 * wave(t, 1.7) + 25.0 * wave(t, 0.7)))
                      : 0;
    r.actuatorOutput = gasFlow > 0.0
                           ? toRegister(std::clamp(gasFlow * (400.0 + 0.45 * pressureSetPoint) + 30.0 * wave(t, 2.9),
                                                   0.0, double(actuatorFullScale)))
                           : 0;

    r.mode = afControl ? 2 : (turning ? 1 : 0);
    // Outside the turning phases the timer shows its full start value.
    r.warmUpTimer = turning ? static_cast<int>(std::ceil(warmUpLeft)) : settings.warmupSeconds;
    r.o2ModuleStatus = turning && warmUpLeft > 0.0 ? 81 : 0; // 81: warming up
    r.o2SetPoint = baseSetPoint;
    r.o2SetPointTrim = 0;

    // The sensor reads once it is warm: held around the set-point in A/F control, a little
    // rich and uncontrolled before.
    if (turning && warmUpLeft <= 0.0) {
        const double deviation =
            afControl ? 0.012 * wave(t, 6.5) + 0.006 * wave(t, 2.2, 0.5) : -0.05 + 0.01 * wave(t, 4.0);
        r.o2Feedback = toRegister(baseSetPoint * (1.0 + deviation));
    }
    return r;
}
