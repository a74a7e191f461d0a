// Start-up, the message loop and shutdown.

#include "shell.h"

#include "command_ids.h"
#include "corvane_resources.h"
#include "port_names.h"
#include "program_serial_channel.h"

#include <cstdio>
#include <filesystem>

Shell::Shell(Platform& platform, MbusRtuMasterProtocol& master) : platform_(platform), master_(master)
{
    // O2 module status reads -1 ("Off") until register 62 has been read once.
    images_.g[0] = -1;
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
        platform_.postCommand(mainWindow_, cmdExit);
    });

    // An existing directory, or one that cannot be made, is no reason to stop.
    std::error_code ignored;
    std::filesystem::create_directories(corvaneDataDirectory(), ignored);

    platform_.showMaximized(mainWindow_);
    platform_.updateWindow(mainWindow_);

    state_.portName = readStoredPortName();
    sendModeCommand(19200, static_cast<int>(ModeText::wake));
    const ModbusResult opened = master_.open(state_.portName, 9600, 8, 1, 2);
    // Options change only while the port is closed: the 3 takes effect only after a failed open.
    (void)master_.setRetryCount(3);
    state_.connected = opened == MB_SUCCESS;
    if (!state_.connected)
        (void)platform_.messageBox(noWindow, "Error opening communication port!\n", "Notice(B_9600)",
                                   MessageIcon::none, MessageButtons::ok);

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

void Shell::sendModeCommand(long baud, int kind)
{
    CommNotifyRequest request;
    request.notify = [&platform = platform_, window = mainWindow_](std::uint32_t eventMask, int error) {
        Message notification{MessageKind::commNotify};
        notification.param = eventMask;
        notification.param2 = error;
        platform.post(window, notification);
    };
    if (!sendModeText(state_.portName, baud, kind, request) && !unattendedShutdown_)
        (void)platform_.messageBox(noWindow,
                                   "Another program is using the selected communication port.\nFree the port and try again.",
                                   "Notice(B_19200)", MessageIcon::warning, MessageButtons::ok);
}

void Shell::onClose()
{
    const Answer answer = platform_.messageBox(noWindow, "Are you sure you want to close window?", "Confirm Window Close",
                                               MessageIcon::question, MessageButtons::yesNo);
    if (answer != Answer::yes)
        return;
    platform_.killTimer(mainWindow_, timerPoll);
    platform_.killTimer(mainWindow_, timerAverage);
    platform_.killTimer(mainWindow_, timerLogHour);
    master_.close();
    sendModeCommand(9600, static_cast<int>(ModeText::release));
    closeLogFile();
    platform_.destroyWindow(mainWindow_);
}

void Shell::exitProgram()
{
    if (master_.isOpen())
        master_.close();
    closeLogFile();
    platform_.killTimer(mainWindow_, timerPoll);
    platform_.killTimer(mainWindow_, timerAverage);
    platform_.killTimer(mainWindow_, timerLogHour);
    sendModeCommand(9600, static_cast<int>(ModeText::release));
    quitRequested_ = true;
    platform_.quit(0);
}

void Shell::closeLogFile()
{
    if (state_.logFile != nullptr)
        std::fclose(state_.logFile);
    state_.logFile = nullptr;
}
