/*
 * Runs the O2 sensor free-air calibration as a timed sequence driven by a one-second timer. onOk
 * settles the calibration time, refuses a running engine, writes the start code and starts the
 * timer. onTick counts down and keeps the line busy, and after the settle period it reads the
 * result registers. finish posts the outcome to the dialog itself, and onDone stops the timer and
 * shows the final text. ticks_ is the counter onTick advances and onOk resets at each start.
 */
#include "settings/free_air_cal.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"

#include <algorithm>
#include <string>

namespace {

constexpr int calibrationTimerId = 275;
constexpr int tickMs = 1000;
constexpr int defaultCalibrationSeconds = 60;
// The controller's status is read this long after the countdown has ended.
constexpr int settleSeconds = 15;
constexpr int initialProgressHigh = 70;

constexpr int calTimerStartRef = registerRef("cal_timer_start");
constexpr int keepAliveRef = registerRef("live_first");       // read each second only to keep the line busy
constexpr int calResultRef = registerRef("o2_module_status"); // with the next: both zero is success

} // namespace

FreeAirCalDialog::FreeAirCalDialog(SettingsSession& session, int engineMode, int& calibrationSeconds)
    : ModalDialog(session.platform, freeAirCalDialogId), session_(session), engineMode_(engineMode),
      calibrationSeconds_(calibrationSeconds)
{}

void FreeAirCalDialog::onInit(WindowHandle dialog)
{
    platform_.setProgressRange(dialog, calProgressId, 0, initialProgressHigh);
    platform_.setProgressStep(dialog, calProgressId, 1);
    platform_.setItemText(dialog, calHeadingId, "Attention!");
    setStatus(dialog, "Make sure the engine is shut down before proceeding.");
    platform_.focusItem(dialog, commandOk);
}

bool FreeAirCalDialog::read(int reference, std::int16_t* values, int count)
{
    return session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId), reference, values, count) ==
           MB_SUCCESS;
}

void FreeAirCalDialog::setStatus(WindowHandle dialog, const std::string& text)
{
    platform_.setItemText(dialog, calStatusId, text);
}

void FreeAirCalDialog::onOk(WindowHandle dialog)
{
    // The calibration time: the controller's own from 4.00 on, else a minute. A failed version
    // read keeps the time of the last start.
    std::int16_t pair[2] = {};
    if (read(firmwareVersionRef, pair, 2)) {
        const int version = pair[0];
        // Reset to the minute before the gated read, so a failed timer read on newer firmware
        // gives the default rather than the previous time.
        calibrationSeconds_ = defaultCalibrationSeconds;
        if (version >= firmware::calibrationTimer && read(calTimerStartRef, pair, 2))
            calibrationSeconds_ = std::max<int>(pair[0], 0); // a negative time would never end the count
    }
    // The time is settled before the engine check, so even a refused start keeps the controller's
    // latest time.
    if (engineMode_ != 0) {
        setStatus(dialog, "Please shut down the engine!");
        return;
    }
    platform_.setItemText(dialog, calHeadingId, "");
    const ModbusResult started =
        session_.master.writeSingleRegister(static_cast<int>(session_.deviceId), doSensorCalRef, sensorCalStartValue);
    ticks_ = 0;
    platform_.showItem(dialog, calProgressId, true);
    platform_.setProgressRange(dialog, calProgressId, 0, calibrationSeconds_);
    setStatus(dialog, "O2 Sensor free air calibration is in process. Please wait...");
    // The timer starts before the start write's result is judged, so the noAnswer path also ends
    // in onDone, which kills it.
    platform_.setTimer(dialog, calibrationTimerId, tickMs);
    if (started != MB_SUCCESS)
        finish(dialog, Outcome::noAnswer);
}

std::intptr_t FreeAirCalDialog::onMessage(WindowHandle dialog, const Message& message)
{
    if (message.kind == MessageKind::timer && message.id == calibrationTimerId)
        onTick(dialog);
    else if (message.kind == MessageKind::user && message.id == messageOperationDone)
        onDone(dialog, static_cast<Outcome>(message.param));
    return 0;
}

void FreeAirCalDialog::onTick(WindowHandle dialog)
{
    // With 60 seconds, ticks 0 to 59 show 60 down to 1, ticks 60 to 74 are silent, and the tick
    // that raises ticks_ to 75 reads the result, 75 s after the start. A time of 0 shows no
    // countdown and reads the result after 15 ticks.
    const int remaining = calibrationSeconds_ - ticks_;
    if (remaining > 0) {
        platform_.stepProgress(dialog, calProgressId);
        std::int16_t scratch[2];
        (void)read(keepAliveRef, scratch, 2);
        setStatus(dialog, "O2 Sensor free air calibration is in process: " + std::to_string(remaining));
    }
    // ticks_ rises by one from zero and the target is at least 15, so the equality is always
    // reached.
    if (++ticks_ != calibrationSeconds_ + settleSeconds)
        return;
    ticks_ = 0;
    std::int16_t result[2] = {};
    const bool answered = read(calResultRef, result, 2);
    // The bar is filled to its end before any outcome; onDone then hides it and, on failure,
    // rewinds it.
    platform_.setProgressPosition(dialog, calProgressId, calibrationSeconds_);
    if (!answered) {
        setStatus(dialog, "Unable to confirm O2 sensor status!");
        finish(dialog, Outcome::noAnswer);
    } else if (result[0] != 0 || result[1] != 0) {
        setStatus(dialog, "Free air calibration failed!");
        finish(dialog, Outcome::failed);
    } else {
        // This text is replaced once onDone handles the posted outcome.
        setStatus(dialog, "Free air calibration is succefully completed!");
        platform_.showItem(dialog, calProgressId, false);
        finish(dialog, Outcome::succeeded);
    }
}

// The final text follows once the posted message arrives.
void FreeAirCalDialog::finish(WindowHandle dialog, Outcome outcome)
{
    // The outcome travels in the message parameter and is cast back in onMessage.
    platform_.post(dialog, Message::user(messageOperationDone, static_cast<std::intptr_t>(outcome)));
}

void FreeAirCalDialog::onDone(WindowHandle dialog, Outcome outcome)
{
    platform_.killTimer(dialog, calibrationTimerId);
    platform_.showItem(dialog, calProgressId, false);
    switch (outcome) {
    case Outcome::succeeded:
        setStatus(dialog, "Free air calibration is successfully completed.");
        break;
    case Outcome::noAnswer:
        setStatus(dialog, "Communication Time-Out. Please try again.");
        // Failures rewind the bar to zero; after success it is only hidden, left at its full
        // position.
        platform_.setProgressPosition(dialog, calProgressId, 0);
        break;
    case Outcome::failed:
        setStatus(dialog, "Free air calibration failed!");
        platform_.setProgressPosition(dialog, calProgressId, 0);
        break;
    }
}
