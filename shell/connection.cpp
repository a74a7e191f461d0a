// The start-up connection, Connect and Disconnect, and the poll cycle.

#include "shell.h"

#include "command_ids.h"
#include "corvane_resources.h"
#include "program_serial_channel.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* connectionFailedText =
    "Connection failed. \nPlease check the cable, communication port and device ID settings.";
constexpr int connectingTimerId = 1;
constexpr int connectingTimerMs = 10;
constexpr int connectingDialogTicks = 300;
constexpr int maxConnectAttempts = 20;
constexpr int requiredFirmwareReads = 9;
// The result of the connecting dialog when the connection closes it.
constexpr int connectingClosedByConnection = 0;

} // namespace

// Reads a block into its image; the image changes only when the read succeeds.
template <std::size_t count>
static ModbusResult readBlock(MbusRtuMasterProtocol& master, unsigned slave, int reference,
                              std::array<std::int16_t, count>& image)
{
    std::array<std::int16_t, count> values{};
    const ModbusResult result =
        master.readHoldingRegisters(static_cast<int>(slave), reference, values.data(), static_cast<int>(count));
    if (result == MB_SUCCESS)
        image = values;
    return result;
}

std::intptr_t Shell::connectingDialogProcedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        connecting_.dialog = dialog;
        platform_.setProgressRange(dialog, connectingProgressId, 0, 100);
        platform_.setProgressStep(dialog, connectingProgressId, 1);
        platform_.setTimer(dialog, connectingTimerId, connectingTimerMs);
        return 1;
    case MessageKind::timer:
        if (message.id != connectingTimerId)
            return 0;
        platform_.stepProgress(dialog, connectingProgressId);
        if (connecting_.dialogSteps++ == connectingDialogTicks - 1) {
            connecting_.dialogSteps = 0;
            platform_.post(dialog, Message::command(commandCancel));
            (void)platform_.messageBox(noWindow, connectionFailedText, "Communication Timeout", MessageIcon::none,
                                       MessageButtons::ok);
        }
        return 0;
    case MessageKind::command:
        if (message.id == commandCancel) {
            platform_.killTimer(dialog, connectingTimerId);
            platform_.endDialog(dialog, commandCancel);
            state_.connected = false;
        } else if (message.id == commandOk) {
            // Enter closes only the dialog: the attempts go on and start polling when they succeed.
            platform_.killTimer(dialog, connectingTimerId);
            platform_.endDialog(dialog, commandOk);
        }
        return 0;
    case MessageKind::destroy:
        connecting_.dialog = noWindow;
        return 0;
    default:
        return 0;
    }
}

void Shell::closeConnectingDialog()
{
    if (connecting_.dialog == noWindow)
        return;
    platform_.killTimer(connecting_.dialog, connectingTimerId);
    platform_.endDialog(connecting_.dialog, connectingClosedByConnection);
    connecting_.dialog = noWindow;
}

void Shell::onConnectTick()
{
    if (!state_.connected)
        return;
    const ModbusResult result = readBlock(master_, state_.deviceId, 28, images_.firmware);
    state_.firmwareVersion = images_.firmware[0];
    if (result == MB_SUCCESS) {
        char title[96];
        std::snprintf(title, sizeof title, "KST2 Corvane v.%.1f  ___  Firmware v. %.2f", softwareVersion,
                      state_.firmwareVersion / 100.0);
        platform_.setWindowTitle(mainWindow_, title);
        ++connecting_.successes;
    }
    ++connecting_.attempts;
    if (connecting_.attempts == maxConnectAttempts && result != MB_SUCCESS) {
        closeConnectingDialog();
        platform_.killTimer(mainWindow_, timerConnect);
        (void)platform_.messageBox(noWindow, connectionFailedText, "Communication Timeout", MessageIcon::none,
                                   MessageButtons::ok);
        return;
    }
    if (connecting_.successes < requiredFirmwareReads)
        return;

    // The scale limits and serial number are taken whatever the read says (zeros on failure).
    std::int16_t limits[4];
    (void)master_.readHoldingRegisters(static_cast<int>(state_.deviceId), 132, limits, 4);
    state_.pressureMax = limits[0] / 1000.0;
    state_.pressureMin = limits[1] / 1000.0;
    state_.serialNumber = limits[2];
    std::int16_t calibration[2];
    if (master_.readHoldingRegisters(static_cast<int>(state_.deviceId), 184, calibration, 2) == MB_SUCCESS &&
        calibration[1] == 155)
        state_.stoichFactor = 155;
    platform_.killTimer(mainWindow_, timerConnect);
    platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs);
    closeConnectingDialog();
}

void Shell::connect()
{
    state_.pollFailures = 1;
    if (master_.isOpen())
        master_.close();
    sendModeCommand(19200, static_cast<int>(ModeText::wake));
    const ModbusResult opened = master_.open(state_.portName, 9600, 8, 1, 2);
    (void)master_.setRetryCount(3);
    std::int16_t linkTest[4];
    const ModbusResult tested = master_.readHoldingRegisters(static_cast<int>(state_.deviceId), 132, linkTest, 4);
    if (opened != MB_SUCCESS) {
        state_.connected = false;
        (void)platform_.messageBox(noWindow, "Error opening communication port!\n", "Notice(B_9600)",
                                   MessageIcon::none, MessageButtons::ok);
    } else if (tested != MB_SUCCESS) {
        state_.connected = false;
        state_.commStatus += 1;
        (void)platform_.messageBox(noWindow, "Communication Time-out!\n", "Notice(B_9600)", MessageIcon::none,
                                   MessageButtons::ok);
    } else {
        state_.connected = true;
        state_.playback = false;
        platform_.post(mainWindow_, Message::user(messageStartLogFile));
        platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs);
        platform_.setTimer(mainWindow_, timerAverage, averagePeriodAfterConnectMs);
    }
}

void Shell::disconnect()
{
    platform_.killTimer(mainWindow_, timerPoll);
    closeLogFile();
    if (master_.isOpen())
        master_.close();
}

void Shell::pollCycle()
{
    const std::int64_t pollTime = platform_.epochSeconds();
    const LocalTime pollLocalTime = platform_.localTime();
    const unsigned slave = state_.deviceId;
    readStatus_[0] = static_cast<std::int16_t>(readBlock(master_, slave, 12, images_.a));
    readStatus_[1] = static_cast<std::int16_t>(readBlock(master_, slave, 28, images_.firmware));
    state_.firmwareVersion = images_.firmware[0];
    const int firmware = state_.firmwareVersion;
    state_.afrDivisor = firmware < 465 ? 10000.0 : 100000.0;
    readStatus_[2] = static_cast<std::int16_t>(firmware < 140 ? readBlock(master_, slave, 43, images_.cOld)
                                                              : readBlock(master_, slave, 43, images_.c));
    readStatus_[3] = static_cast<std::int16_t>(readBlock(master_, slave, 39, images_.d));
    readStatus_[4] = static_cast<std::int16_t>(readBlock(master_, slave, 114, images_.e));
    if (firmware >= 140) {
        (void)readBlock(master_, slave, 171, images_.f);
        readStatus_[5] = static_cast<std::int16_t>(readBlock(master_, slave, 62, images_.g));
    }
    if (firmware >= 440) {
        readStatus_[6] = static_cast<std::int16_t>(readBlock(master_, slave, 70, images_.h));
        if (firmware >= 460)
            (void)readBlock(master_, slave, 68, images_.i);
    }
    if (firmware >= 600)
        (void)readBlock(master_, slave, 73, images_.j);

    fillLiveValues();
    rings_.push(live_);

    const bool succeeded = std::all_of(readStatus_.begin(), readStatus_.end(), [](std::int16_t r) { return r == 0; });
    if (succeeded) {
        state_.connected = true;
        platform_.invalidate(mainWindow_, Erase::no);
        writeLogRecord(pollTime, pollLocalTime);
        state_.pollFailures = 0;
        state_.commStatus = 0;
    } else {
        state_.commStatus += 1;
        state_.pollFailures += 1;
    }
    if (state_.pollFailures == 0)
        return;
    // A failed poll is not retried on the next tick: polling stops and Connect reopens the line.
    platform_.killTimer(mainWindow_, timerPoll);
    platform_.invalidate(mainWindow_, Erase::no);
    platform_.postCommand(mainWindow_, cmdConnect);
    if (state_.connected && state_.commStatus > 3) {
        state_.commStatus = 10;
        state_.connected = false;
        platform_.killTimer(mainWindow_, timerPoll);
        // The posted Connect runs under the box and may start polls that fail again: they say
        // nothing new, so the one box standing is enough (a box each would pile up for ever).
        if (!pollFailureShown_) {
            pollFailureShown_ = true;
            (void)platform_.messageBox(mainWindow_, "Communication time-out", "13Information", MessageIcon::warning,
                                       MessageButtons::ok);
            pollFailureShown_ = false;
        }
    }
}

void Shell::fillLiveValues()
{
    const int firmware = state_.firmwareVersion;
    const PollImages& im = images_;
    live_.o2SetPointRaw = firmware == 466 ? im.c[4] : firmware >= 605 ? im.c[2] : im.e[0]; // 47, 45 or 114
    live_.o2FeedbackRaw = im.a[0];                                                        // 12
    live_.pressureFeedback = im.a[7];                                                     // 19
    live_.actuatorOutput = im.a[9];                                                       // 21
    live_.mode = firmware < 140 ? im.cOld[0] : im.c[0];                                   // 43
    // Older firmware shows the default pressure as the set-point outside A/F control.
    live_.pressureSetPoint = firmware >= 462 || live_.mode == 2 ? im.a[8] : im.e[9]; // 20 or 123
    side_.warmUpTimer = im.d[0];                                                     // 39
    if (firmware >= 140) {
        live_.o2ModuleStatus = im.g[0]; // 62
        live_.engineSpeed = im.c[10];   // 53
        live_.register54 = im.c[11];    // 54
        live_.governorOutput = im.c[9]; // 52
        side_.o2SpTrim = im.c[1];       // 44
        side_.governorFullScale = im.f[0]; // 171
    }
    if (firmware >= 440)
        side_.pickupStatus = im.h[0]; // 70
    if (firmware >= 460) {
        side_.icSpeed = im.i[0];     // 68
        side_.adcSpeed = im.i[1];    // 69
        side_.speedSource = im.i[3]; // 71
    }
    if (firmware >= 600)
        side_.manifoldPressure = im.j[0]; // 73
}
