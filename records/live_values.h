#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>

// The ten values of one poll that are displayed, logged and played back, in log-record order.
struct LiveValues {
    std::int32_t o2SetPointRaw = 0;    // AFR = value x stoichFactor / afrDivisor
    std::int32_t o2FeedbackRaw = 0;    // same scale; shown through the average
    std::int32_t pressureFeedback = 0; // thousandths of an inch W.C.
    std::int32_t actuatorOutput = 0;   // counts, 0..4000
    std::int32_t o2ModuleStatus = -1;  // -1 until first read
    std::int32_t mode = 0;             // operating mode code
    std::int32_t pressureSetPoint = 0; // thousandths of an inch W.C.
    std::int32_t engineSpeed = 0;      // RPM
    std::int32_t register54 = 0;       // logged, not displayed
    std::int32_t governorOutput = 0;   // counts of governorFullScale
};

// Values shown on screen but not logged.
struct SideValues {
    int warmUpTimer = 0;
    int o2SpTrim = 0;
    int icSpeed = 0;
    int adcSpeed = 0;
    int speedSource = 0;
    int pickupStatus = 0;
    int governorFullScale = 0;
    int manifoldPressure = 0; // thousandths of an inch Hg
};

// Moving averages of the O2 feedback (10 polls) and the engine speed (6 polls).
class AveragingRings {
public:
    // Called on every poll, successful or not.
    void push(const LiveValues& live);
    // The averaging timer's step.
    void average(const LiveValues& live, std::int16_t stoichFactor, double afrDivisor);

    // Playback shows a page's averages as the records carry them.
    void setAverages(double afrAverage, double speedAverage)
    {
        afrAverage_ = afrAverage;
        speedAverage_ = speedAverage;
    }

    [[nodiscard]] double afrAverage() const { return afrAverage_; }
    [[nodiscard]] double speedAverage() const { return speedAverage_; }

private:
    // Until a ring has gone round once, only the samples taken count: the slots not yet written
    // would pull the average towards zero. The rings are never emptied.
    template <std::size_t size>
    struct Ring {
        std::array<double, size> samples{};
        std::size_t next = 0;
        std::size_t taken = 0;
        void push(double sample)
        {
            samples[next] = sample;
            next = (next + 1) % size;
            taken = std::min(taken + 1, size);
        }
        [[nodiscard]] double mean() const
        {
            return taken == 0 ? 0.0 : std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(taken);
        }
    };

    Ring<10> o2Ring_;
    Ring<6> speedRing_;
    double afrAverage_ = 0.0;
    double speedAverage_ = 0.0;
};

// The quantities the display shows, in their units.
struct DisplayedQuantities {
    double o2SetPointAfr = 0.0;
    double o2FeedbackAfr = 0.0;
    double pressureFeedback = 0.0; // in. W.C., limited to [-8, 24]
    double pressureSetPoint = 0.0; // in. W.C.
    double engineSpeed = 0.0;      // RPM
    double governorOutputPercent = 0.0;
    double manifoldPressure = 0.0; // in. Hg
};

enum class DisplaySource { live, playback };

// The set-point scale of a played-back record: older firmware wrote the set-point on the coarse
// scale, where every plausible AFR is below 1800; on the fine scale every plausible AFR is above.
// Decided per record, so one record of either kind does not mis-scale the rest of a file.
[[nodiscard]] inline double playbackAfrDivisor(std::int32_t o2SetPointRaw)
{
    return o2SetPointRaw < 1800 ? 10000.0 : 100000.0;
}

// A played-back record's set-point as an air/fuel ratio, on that record's scale. In double: a
// record may hold any 32-bit value.
[[nodiscard]] inline double playbackO2SetPointAfr(std::int32_t o2SetPointRaw, std::int16_t stoichFactor)
{
    return static_cast<double>(o2SetPointRaw) * stoichFactor / playbackAfrDivisor(o2SetPointRaw);
}

// afrDivisor is the controller's scale, for live values; a played-back record is shown on its own.
[[nodiscard]] DisplayedQuantities displayedQuantities(const LiveValues& live, const SideValues& side,
                                                      const AveragingRings& rings, std::int16_t stoichFactor,
                                                      double afrDivisor, DisplaySource source);

// The texts derived from the values.
[[nodiscard]] std::string modeText(int mode);
[[nodiscard]] std::string speedSourceText(int speedSource);
[[nodiscard]] std::string warmUpTimerText(int warmUpTimer);
[[nodiscard]] std::string pickupWarningText(int pickupStatus);
[[nodiscard]] std::string serialNumberText(int serialNumber);
[[nodiscard]] std::string o2ModuleStatusText(int status);
[[nodiscard]] std::string commStatusText(int commStatus);
// The status while the line is reopened by itself: "Communication Status: Reconnecting… (3)".
[[nodiscard]] std::string reconnectingText(int attempt);
