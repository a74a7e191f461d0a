// Start-up, the message loop and shutdown.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "comm/program_serial_channel.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"

#include <cstdio>
#include <filesystem>

namespace {

// The mode text could not go out: the message names the cause (a missing adapter is not a busy
// one).
const char* modeTextFailureText(SerialResult failure)
{
    switch (failure) {
    case SER_ACCESS_DENIED:
        return "Another program is using the selected communication port.\nFree the port and try again.";
    case SER_PERMISSION_DENIED:
        return portPermissionText;
    case SER_NO_SUCH_PORT:
        return "The selected communication port was not found.\nPlug in the adapter, or choose another port "
               "(Comm Setup > Comm Port).";
    default:
        return "The selected communication port could not be opened.\nChoose another port (Comm Setup > Comm Port).";
    }
}

} // namespace

Shell::Shell(Platform& platform, MbusRtuMasterProtocol& master) : platform_(platform), master_(master)
{
    // Once the program is asked to end, reads still to come on a silent line would each wait
    // for their time-out: none is started any more.
    master_.setAbortCheck([this] { return platform_.terminationRequested(); });
}

bool Shell::startUp()
{
    char title[64];
    std::snprintf(title, sizeof title, "KST2 Corvane v.%.1f", softwareVersion);
    const MainWindowSpec spec{title, mainMenuId, mainIconId, Rgb{64, 128, 128}};
    mainWindow_ = platform_.createMainWindow(
        spec, [this](WindowHandle window, const Message& message) { return mainWindowProcedure(window, message); });
    if (mainWindow_ == noWindow) {
        (void)platform_.messageBox(noWindow, "Window Creation Failed!", "Error!", MessageIcon::warning,
                                   MessageButtons::ok);
        return false;
    }
    platform_.setTerminationHandler([this] {
        // Nobody is at the screen to answer a message box: the shutdown must not wait for one.
        unattendedShutdown_ = true;
        // At once, as Exit: a reconnect queued before the signal must not run first.
        exitProgram();
    });

    // An existing directory, or one that cannot be made, is no reason to stop.
    std::error_code ignored;
    std::filesystem::create_directories(corvaneDataDirectory(), ignored);

    platform_.showMaximized(mainWindow_);
    platform_.updateWindow(mainWindow_);

    state_.portName = readStoredPortName();
    state_.autoReconnect = readStoredReconnect();
    platform_.checkMenuItem(mainWindow_, cmdReconnectAutomatically, state_.autoReconnect);
    sendModeCommand(19200, ModeText::wake);
    // A termination signal answered inside a box has already ended the program: nothing more
    // may open the port.
    if (quitRequested_)
        return true;
    const ModbusResult opened = master_.open(state_.portName, controllerLine);
    // Options change only while the port is closed: the 3 takes effect only after a failed open.
    (void)master_.setRetryCount(3);
    state_.connected = opened == MB_SUCCESS;
    if (!state_.connected)
        (void)platform_.messageBox(noWindow, "Error opening communication port!\n", "Notice(B_9600)", MessageIcon::none,
                                   MessageButtons::ok);
    if (quitRequested_)
        return true;

    const int result = platform_.runModalDialog(
        connectingDialogId, noWindow,
        [this](WindowHandle dialog, const Message& message) { return connectingDialogProcedure(dialog, message); }, 0);
    if (result == commandCancel)
        platform_.killTimer(mainWindow_, timerConnect);
    return true;
}

int Shell::run()
{
    if (!startUp())
        return 0;
    // Exit may already have been chosen while the connecting dialog ran.
    if (quitRequested_)
        return 0;
    return platform_.runMessageLoop();
}

void Shell::sendModeCommand(long baud, ModeText kind)
{
    CommNotifyRequest request;
    request.notify = [&platform = platform_, window = mainWindow_](std::uint32_t eventMask, int error) {
        Message notification{MessageKind::commNotify};
        notification.param = eventMask;
        notification.param2 = error;
        platform.post(window, notification);
    };
    const SerialResult sent = sendModeText(state_.portName, baud, kind, request);
    if (lineTraced() && sent == SER_OK)
        lineTrace_.recordModeText(modeTextCharacters(kind), lineClockMs());
    // A line that reconnects by itself says how in the status bar, not in a box.
    if (sent != SER_OK && !unattendedShutdown_ && !state_.autoReconnect)
        (void)platform_.messageBox(noWindow, modeTextFailureText(sent), "Notice(B_19200)", MessageIcon::warning,
                                   MessageButtons::ok);
}

void Shell::onClose()
{
    const Answer answer = platform_.messageBox(noWindow, "Are you sure you want to close window?",
                                               "Confirm Window Close", MessageIcon::question, MessageButtons::yesNo);
    if (answer != Answer::yes || !commands_.confirmUncommittedWrites())
        return;
    platform_.killTimer(mainWindow_, timerPoll);
    platform_.killTimer(mainWindow_, timerAverage);
    platform_.killTimer(mainWindow_, timerLogHour);
    master_.close();
    sendModeCommand(9600, ModeText::release);
    logWriter_.close();
    platform_.destroyWindow(mainWindow_);
}

void Shell::exitProgram()
{
    if (master_.isOpen())
        master_.close();
    logWriter_.close();
    // The start-up attempts end too: they would go on reading a closed port.
    platform_.killTimer(mainWindow_, timerConnect);
    platform_.killTimer(mainWindow_, timerPoll);
    platform_.killTimer(mainWindow_, timerAverage);
    platform_.killTimer(mainWindow_, timerLogHour);
    sendModeCommand(9600, ModeText::release);
    quitRequested_ = true;
    platform_.quit(0);
}

std::string Shell::traceLineTo(const std::string& path)
{
    std::string error = lineTrace_.writeTo(path);
    if (error.empty()) {
        traceFile_ = true;
        updateLineTracing();
    }
    return error;
}

void Shell::updateLineTracing()
{
    if (lineTraced())
        master_.setExchangeObserver([this](const LineExchange& exchange) { lineTrace_.record(exchange); });
    else
        master_.setExchangeObserver({});
}
