#pragma once

#include "comm/register_catalogue.h"

#include <array>
#include <cstdint>

// A plausible engine behind the simulated controller, computed from the time since the
// simulator started alone (no state, no tick), so that a test knows which phase it sees:
//
//   0 s ..   3 s  stopped       mode 0, speed 0, gas off
//   3 s ..   5 s  cranking      mode 1, about 160..240 RPM
//   5 s ..  10 s  run-up        mode 1, speed rises to requested_speed
//  10 s .. 115 s  running       mode 1 until the warm-up timer has run out, then mode 2 (A/F
//                               control) with the O2 feedback wandering around the set-point
// 115 s .. 120 s  stopping      mode 0, the engine coasts down; then the cycle repeats
//
// The warm-up timer counts down from warmup_timer_start once cranking begins.

enum class EngineProgram {
    cycle,   // the cycle above, repeated
    stopped, // never starts (a free-air calibration wants the engine shut down)
    running, // already warm and in A/F control from the first moment, never stops
};

enum class EnginePhase : std::int16_t { stopped = 0, cranking = 1, runUp = 2, running = 3, stopping = 4 };

inline constexpr double cycleSeconds = 120.0;
inline constexpr double crankStartSeconds = 3.0;
inline constexpr double runUpStartSeconds = 5.0;
inline constexpr double runningStartSeconds = 10.0;
inline constexpr double stoppingStartSeconds = 115.0;

// The dynamic schedule's points: one per manpress register, each with its o2_sp partner.
inline constexpr std::size_t schedulePoints = registerSpan("manpress0", "manpress9").count;
using SchedulePoints = std::array<int, schedulePoints>;

// The settings the engine follows; values as the registers hold them.
struct EngineSettings {
    int o2SetPoint = 10000;          // o2_sp
    int defaultPressure = 4000;      // default_pressure
    int maxPressure = 12000;         // max_pressure
    int minPressure = 0;             // min_pressure
    int warmupSeconds = 10;          // warmup_timer_start
    int requestedSpeed = 1800;       // requested_speed
    int governorFullScale = 3200;    // max_gov_limit
    bool scheduleEnabled = false;    // man_schedule_en non-zero
    SchedulePoints manifoldPoints{}; // thousandths of in. Hg
    SchedulePoints o2Points{};
};

// The live registers the engine drives.
struct EngineReadings {
    EnginePhase phase = EnginePhase::stopped;
    int o2Feedback = 0;
    int pressureFeedback = 0; // thousandths of in. W.C.
    int pressureSetPoint = 0;
    int actuatorOutput = 0; // 0..4000
    int warmUpTimer = 0;    // seconds left
    int mode = 0;           // 0 stopped, 1 default, 2 A/F control
    int o2SetPointTrim = 0;
    int o2SetPoint = 0;
    int governorOutput = 0; // 0..max_gov_limit
    int engineSpeed = 0;    // RPM
    int speedSetPoint = 0;  // RPM the governor aims at
    int o2ModuleStatus = 0; // 81 while the sensor warms up
    int icSpeed = 0;
    int adcSpeed = 0;
    int pickupStatus = 0;
    int speedSource = 1;      // 1 ADC
    int manifoldPressure = 0; // thousandths of in. Hg
    int engineLoad = 0;       // per mille
};

[[nodiscard]] EngineReadings engineReadings(double secondsSinceStart, EngineProgram program,
                                            const EngineSettings& settings);

// O2 set-point of the dynamic schedule at this manifold pressure: straight lines between the
// ten points, held flat before the first and after the last. A table that stops rising holds
// the last point's value wherever no rising segment covers the pressure.
[[nodiscard]] int scheduledO2SetPoint(const SchedulePoints& manifoldPoints, const SchedulePoints& o2Points,
                                      int manifoldPressure);
