/*
 * Turns one poll's values into what the screen shows. AveragingRings takes a sample on each poll
 * through push, and average, run on a timer, turns the rings into the AFR and speed that
 * displayedQuantities reads for live values. Played-back records skip the rings and are scaled
 * from the record alone. The text functions map codes to fixed labels, with the number shown for
 * codes that are not listed.
 */
#include "records/live_values.h"

#include <algorithm>
#include <cstdio>

namespace {

// snprintf writes into a 96-byte stack buffer and cuts a longer result short rather than
// overrunning it.
std::string format(const char* pattern, int value)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

void AveragingRings::push(const LiveValues& live)
{
    // The values are read as 16-bit signed before they are averaged.
    o2Ring_.push(static_cast<double>(static_cast<std::int16_t>(live.o2FeedbackRaw)));
    speedRing_.push(static_cast<double>(static_cast<std::int16_t>(live.engineSpeed)));
}

void AveragingRings::average(const LiveValues& live, std::int16_t stoichFactor, double afrDivisor)
{
    double afr = 0.0;
    // Out-of-range feedback bypasses the average and shows its whole thousands.
    if (live.o2FeedbackRaw < 1 || live.o2FeedbackRaw >= 30000)
        afr = static_cast<double>(live.o2FeedbackRaw / 1000);
    else
        afr = stoichFactor * o2Ring_.mean() / afrDivisor;
    // A zero result, whether from that truncation or from a ring mean of zero, falls back to the
    // current raw value on the controller's scale.
    if (afr == 0.0)
        afr = stoichFactor * static_cast<double>(live.o2FeedbackRaw) / afrDivisor;
    afrAverage_ = afr > 30.0 ? 30.0 : afr;

    // A speed of zero or below is shown at once instead of being averaged down over six polls.
    speedAverage_ = live.engineSpeed < 1 ? static_cast<double>(live.engineSpeed) : speedRing_.mean();
}

DisplayedQuantities displayedQuantities(const LiveValues& live, const SideValues& side, const AveragingRings& rings,
                                        std::int16_t stoichFactor, double afrDivisor, DisplaySource source)
{
    const bool playback = source == DisplaySource::playback;
    DisplayedQuantities shown;
    shown.o2SetPointAfr = playback ? playbackO2SetPointAfr(live.o2SetPointRaw, stoichFactor)
                                   : static_cast<double>(live.o2SetPointRaw) * stoichFactor / afrDivisor;
    // Playback reads the feedback straight from the record, so the rings matter only for live
    // values.
    shown.o2FeedbackAfr = playback ? live.o2FeedbackRaw / 1000.0 : rings.afrAverage();
    shown.pressureFeedback = std::clamp(live.pressureFeedback / 1000.0, -8.0, 24.0);
    shown.pressureSetPoint = live.pressureSetPoint / 1000.0;
    shown.engineSpeed = playback ? static_cast<double>(live.engineSpeed) : rings.speedAverage();
    if (playback) {
        // Playback assumes a full scale of 3200 and does not clamp. Live values are divided by the
        // side value, so 1600 of 3200 gives 50, then clamped to 0..100. When the full scale is 0,
        // the percentage stays 0.
        shown.governorOutputPercent = live.governorOutput / 3200.0 * 100.0;
    } else if (side.governorFullScale != 0) {
        const double percent = static_cast<double>(live.governorOutput) / side.governorFullScale * 100.0;
        shown.governorOutputPercent = percent >= 100.0 ? 100.0 : percent <= 0.0 ? 0.0 : percent;
    }
    shown.manifoldPressure = side.manifoldPressure / 1000.0;
    return shown;
}

std::string modeText(int mode)
{
    switch (mode) {
    case -1:
        return "MODE:ERROR 05";
    case 1:
        return "MODE: DEFAULT";
    case 2:
        return "MODE: A/F CONTROL";
    default:
        return "MODE: STOPPED";
    }
}

std::string speedSourceText(int speedSource)
{
    switch (speedSource) {
    case 1:
        return "Speed Source: ADC";
    case 2:
        return "Speed Source: IC";
    default:
        return format("Speed Source: %d", speedSource);
    }
}

std::string warmUpTimerText(int warmUpTimer) { return format("Warm-up Timer: %d", warmUpTimer); }

std::string pickupWarningText(int pickupStatus)
{
    return pickupStatus >= 1 && pickupStatus <= 3 ? "Warning: Poor magnetic pickup signal!" : "";
}

std::string serialNumberText(int serialNumber) { return format("KST2 Serial Nr: %d", serialNumber); }

std::string o2ModuleStatusText(int status)
{
    const char* text = nullptr;
    switch (status) {
    case -1:
        text = "Off";
        break;
    case 0:
        text = "Normal Operation";
        break;
    case 1:
        text = "Initialization";
        break;
    case 4:
        text = "Free air calibration timeout";
        break;
    case 20:
        text = "Sensor heater open";
        break;
    case 21:
        text = "Sensor heater shorted";
        break;
    case 32:
        text = "Free air calibration failed";
        break;
    case 49:
        text = "Low voltage warning (Vbat < 10.6 V)";
        break;
    case 50:
        text = "High voltage warning (Vbat > 30 V)";
        break;
    case 51:
    case 65:
    case 81:
        text = "Warming up";
        break;
    case 82:
        text = "Not enough energy to heat sensor";
        break;
    case 2989:
        text = "O2 Sensor inoperable";
        break;
    default:
        // A code that is not listed keeps its number, under a prefix of its own.
        return format("O2 Sensor Status: Msg - %i", status);
    }
    return std::string("O2 Sensor Status: ") + text;
}

std::string commStatusText(int commStatus)
{
    switch (commStatus) {
    case -1:
        return "Communication Status: Waiting for data";
    case 0:
        return "Communication Status: Receiving data";
    case 100:
        return "Communication Status: Playback Mode";
    default:
        // Every code other than -1, 0 and 100 shows as a time-out.
        return "Communication Status: Time-out";
    }
}

std::string reconnectingText(int attempt)
{
    return "Communication Status: Reconnecting\u2026 (" + std::to_string(attempt) + ")";
}
