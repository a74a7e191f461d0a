// The main window procedure: dispatch, layout, paint and keys.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "resources/command_ids.h"

namespace {

// The owner's notice in the last status-bar part until the first paint replaces it.
constexpr const char* ownershipNotice = "Corvane - service tool for the KST2 valve controller";

// Fill of the off-screen frame before the view draws; it shows wherever no widget draws.
constexpr Rgb paintBackground{70, 140, 140};

} // namespace

// Every handled message returns 0; a paint with a null canvas draws nothing.
std::intptr_t Shell::mainWindowProcedure(WindowHandle window, const Message& message)
{
    switch (message.kind) {
    case MessageKind::create:
        onCreate(window);
        return 0;
    case MessageKind::destroy:
        // Destroying the main window ends the program.
        quitRequested_ = true;
        platform_.quit(0);
        return 0;
    case MessageKind::size:
        onSize(message.width, message.height);
        return 0;
    case MessageKind::paint:
        if (message.canvas != nullptr)
            onPaint(*message.canvas);
        return 0;
    case MessageKind::close:
        onClose();
        return 0;
    case MessageKind::commNotify:
        return 0; // the mode-text channel's notifications need no answer
    case MessageKind::timer:
        // Only the connect, log-hour and average timers are started in onCreate.
        switch (message.id) {
        case timerPoll:
            pollCycle();
            break;
        case timerConnect:
            onConnectTick();
            break;
        case timerAverage:
            poller_.average();
            break;
        case timerLogHour:
            onLogHourTick();
            break;
        case timerReconnect:
            onReconnectTick();
            break;
        default:
            break;
        }
        return 0;
    case MessageKind::keyDown:
        onKeyDown(message.id);
        return 0;
    case MessageKind::character:
        // Escape and M are posted as commands so they go through onCommand like menu items; Exit
        // there still asks about uncommitted writes.
        if (message.id == characterEscape)
            platform_.postCommand(mainWindow_, cmdExit);
        else if (message.id == 'm' || message.id == 'M')
            platform_.postCommand(mainWindow_, cmdAddMark);
        return 0;
    case MessageKind::command:
        onCommand(message.id);
        return 0;
    case MessageKind::user:
        // The file is named after the local time when this message is handled, not when it was
        // posted.
        if (message.id == messageStartLogFile)
            logWriter_.start(corvaneDataDirectory(), platform_.localTime());
        return 0;
    default:
        return 0;
    }
}

void Shell::onCreate(WindowHandle window)
{
    // Later handlers post and set status text through mainWindow_.
    mainWindow_ = window;
    // Seeds the hour tick's comparison, so the first tick compares against the creation time.
    state_.lastTick = platform_.localTime();
    platform_.createStatusBar(window, statusBarId);
    platform_.setStatusParts(window, {150, 600, 1050, -1});
    platform_.setStatusText(window, 0, "KST2 Serial No.:");
    platform_.setStatusText(window, 2, "O2 Module Status:");
    platform_.setStatusText(window, 3, ownershipNotice);
    platform_.setTimer(window, timerConnect, connectPeriodMs);
    platform_.setTimer(window, timerLogHour, logHourPeriodMs);
    platform_.setTimer(window, timerAverage, averagePeriodMs);
}

void Shell::onSize(int width, int height)
{
    const int barWidth = platform_.statusBarWidth(mainWindow_);
    // The parts scale with the bar: a 1200-pixel bar gives 120, 500 and 888, the casts truncating.
    platform_.setStatusParts(mainWindow_,
                             {barWidth / 10, static_cast<int>(barWidth / 2.4), static_cast<int>(barWidth / 1.35), -1});
    view_.layout(width, height);
}

void Shell::onPaint(Canvas& canvas)
{
    // The frame is drawn off-screen and copied in once, so the display never flickers.
    const int width = canvas.width();
    const int height = canvas.height();
    const std::unique_ptr<Canvas> frame = canvas.createCompatible(width, height);
    frame->fillRect(0, 0, width, height, paintBackground);
    if (state_.playback)
        showPlaybackPosition();
    const LiveSnapshot shown = poller_.snapshot();
    view_.paint(*frame, {state_, shown.live, shown.side, shown.rings, platform_.epochSeconds()});
    canvas.drawCanvas(0, 0, *frame);

    // The status texts are rewritten on every paint; part 3 loses the ownership notice to the
    // reconnect count while attempts run, else to the comm status.
    platform_.setStatusText(mainWindow_, 1, pickupWarningText(shown.side.pickupStatus));
    platform_.setStatusText(mainWindow_, 2, o2ModuleStatusText(shown.live.o2ModuleStatus));
    platform_.setStatusText(mainWindow_, 0, serialNumberText(state_.serialNumber));
    platform_.setStatusText(mainWindow_, 3,
                            state_.reconnectAttempt > 0 ? reconnectingText(state_.reconnectAttempt)
                                                        : commStatusText(state_.commStatus));
}

void Shell::onKeyDown(int key)
{
    // F2..F7 open the valve settings; F12 reconnects. F8..F11 do nothing.
    constexpr int settingsCommands[] = {cmdPressureSettings, cmdO2SensorSettings, cmdGovernorSettings,
                                        cmdCalibrateValve,   cmdUploadSettings,   cmdDownloadSettings};
    // F1 maps to 1, so F2..F7 index settingsCommands 0..5, e.g. F5 posts cmdCalibrateValve.
    const int functionKey = key - keyF1 + 1;
    if (functionKey >= 2 && functionKey <= 7) {
        platform_.postCommand(mainWindow_, settingsCommands[functionKey - 2]);
    } else if (functionKey == 12) {
        // Posted in this order, so Disconnect, with its confirmation of uncommitted writes, comes
        // before Connect.
        platform_.postCommand(mainWindow_, cmdDisconnect);
        platform_.postCommand(mainWindow_, cmdConnect);
    }
}

void Shell::onCommand(int id)
{
    // The technician's own command (a dialog, Disconnect, Exit) takes the line over.
    if (state_.reconnectAttempt > 0 && id != cmdReconnectAutomatically && id != cmdLineMonitor && id != cmdZoomIn &&
        id != cmdZoomOut && id != cmdAddMark)
        stopReconnecting();
    // Zoom, Line Monitor, Add Mark and the reconnect toggle leave a running reconnect alone.
    switch (id) {
    case cmdAddMark:
        addMark();
        break;
    case cmdLineMonitor:
        lineMonitor_.open(mainWindow_);
        break;
    case cmdReconnectAutomatically:
        toggleAutomaticReconnect();
        break;
    case cmdConnect:
        connect();
        break;
    // A quiet disconnect skips the question about uncommitted writes; otherwise a refused
    // confirmation keeps the connection.
    case cmdDisconnect:
        if (commands_.takeQuietDisconnect() || commands_.confirmUncommittedWrites())
            disconnect();
        break;
    case cmdPlayback:
        playbackCommand();
        break;
    case cmdLogEnable:
    case cmdLogDisable:
        selectLogMenuItem(id);
        break;
    case cmdExit:
        if (commands_.confirmUncommittedWrites())
            exitProgram();
        break;
    case cmdZoomIn:
        state_.zoomed = true; // shows at the next paint
        break;
    case cmdZoomOut:
        state_.zoomed = false;
        break;
    // Every other id goes to commands_, whose result is not used here.
    default:
        (void)commands_.run(id);
        break;
    }
}

void Shell::selectLogMenuItem(int commandId)
{
    // Only the check mark moves: logging itself does not depend on it.
    platform_.checkMenuItem(mainWindow_, cmdLogEnable, commandId == cmdLogEnable);
    platform_.checkMenuItem(mainWindow_, cmdLogDisable, commandId == cmdLogDisable);
}
