// The start-up connection, Connect and Disconnect, and what the window makes of each poll.

#include "shell/shell.h"

#include "comm/program_serial_channel.h"
#include "comm/register_catalogue.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"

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

// The pressure scale's limits and the valve's identity: the link test, and the scale and serial
// number the start-up shows.
constexpr RegisterBlock limitsAndIdentity = registerSpan("max_pressure", "modbus_address");

} // namespace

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
    const auto [result, firmwareVersion] = poller_.readFirmwareVersion(state_.deviceId);
    state_.firmwareVersion = firmwareVersion;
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
    std::int16_t limits[limitsAndIdentity.count];
    (void)master_.readHoldingRegisters(static_cast<int>(state_.deviceId), limitsAndIdentity.first, limits,
                                       limitsAndIdentity.count);
    state_.pressureMax = limits[0] / 1000.0;
    state_.pressureMin = limits[1] / 1000.0;
    state_.serialNumber = limits[2];
    poller_.readStoichFactor(state_.deviceId);
    platform_.killTimer(mainWindow_, timerConnect);
    platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs);
    closeConnectingDialog();
}

void Shell::connect()
{
    commands_.newConnection();
    state_.pollFailures = 1;
    if (master_.isOpen())
        master_.close();
    sendModeCommand(19200, ModeText::wake);
    const ModbusResult opened = master_.open(state_.portName, controllerLine);
    (void)master_.setRetryCount(3);
    std::int16_t linkTest[limitsAndIdentity.count];
    const auto readLinkTest = [&] {
        return master_.readHoldingRegisters(static_cast<int>(state_.deviceId), limitsAndIdentity.first, linkTest,
                                            limitsAndIdentity.count);
    };
    ModbusResult tested = readLinkTest();
    // A slave that cuts frames by their length alone, whatever the silence between them, takes
    // the mode text and this first request as one broken frame and answers nothing: the request
    // sent again finds it in step. A controller that answers costs nothing more.
    if (opened == MB_SUCCESS && tested == MB_REPLY_TIMEOUT)
        tested = readLinkTest();
    if ((opened != MB_SUCCESS || tested != MB_SUCCESS) && state_.autoReconnect) {
        startReconnecting();
    } else if (opened != MB_SUCCESS) {
        state_.connected = false;
        (void)platform_.messageBox(noWindow, "Error opening communication port!\n", "Notice(B_9600)", MessageIcon::none,
                                   MessageButtons::ok);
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
    logWriter_.close();
    if (master_.isOpen())
        master_.close();
}

void Shell::pollCycle()
{
    const std::int64_t pollTime = platform_.epochSeconds();
    const LocalTime pollLocalTime = platform_.localTime();
    const PollResult polled = poller_.poll(state_.deviceId, state_.firmwareVersion);
    state_.firmwareVersion = polled.firmwareVersion;
    if (lineTraced())
        lineTrace_.pollCompleted(pollClockMs());

    if (polled.complete) {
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
    if (state_.autoReconnect) {
        startReconnecting();
        return;
    }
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
