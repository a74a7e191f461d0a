#pragma once

#include "comm/line_trace.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "comm/program_serial_channel.h"
#include "platform/platform.h"
#include "records/live_values.h"
#include "shell/line_monitor.h"
#include "shell/log_writer.h"
#include "shell/main_view.h"
#include "shell/menu_commands.h"
#include "shell/playback_dialog.h"
#include "shell/playback_display.h"
#include "shell/poller.h"
#include "shell/shell_state.h"

#include <array>
#include <cstdint>
#include <vector>

// Counters of the start-up connection.
struct ConnectingProgress {
    std::int16_t attempts = 0;      // ticks of the connect timer made while connected; never reset
    std::int32_t successes = 0;     // good firmware reads during start-up; never reset
    std::int32_t dialogSteps = 0;   // ticks of the connecting dialog's own timer
    WindowHandle dialog = noWindow; // the connecting dialog while it is open
};

// The application shell: start-up and shutdown, the main window procedure, the connection
// and the poll cycle. One per process (and one per test).
class Shell {
public:
    Shell(Platform& platform, MbusRtuMasterProtocol& master);

    // Start-up up to the message loop: main window, data directory, stored port, "KST",
    // Modbus open, the modal connecting dialog. Returns false when the window cannot be made.
    [[nodiscard]] bool startUp();
    // The whole program: start-up, then the message loop; the process exit code.
    [[nodiscard]] int run();

    std::intptr_t mainWindowProcedure(WindowHandle window, const Message& message);

    [[nodiscard]] ShellState& state() { return state_; }
    [[nodiscard]] const LiveValues& liveValues() const { return poller_.liveValues(); }
    [[nodiscard]] const SideValues& sideValues() const { return poller_.sideValues(); }
    [[nodiscard]] const AveragingRings& averages() const { return poller_.averages(); }
    [[nodiscard]] const LogWriter& logWriter() const { return logWriter_; }
    [[nodiscard]] const ConnectingProgress& connecting() const { return connecting_; }
    [[nodiscard]] WindowHandle mainWindow() const { return mainWindow_; }
    [[nodiscard]] const MainView& view() const { return view_; }
    [[nodiscard]] const PlaybackState& playback() const { return playback_; }
    [[nodiscard]] const PortConfiguration& portConfiguration() const { return commands_.portConfiguration(); }

    // Every frame on the line, decoded, also goes to this file ("-": standard error) from now
    // on. Empty when it could be opened, else why not.
    [[nodiscard]] std::string traceLineTo(const std::string& path);
    [[nodiscard]] const LineTrace& lineTrace() const { return lineTrace_; }
    [[nodiscard]] const LineMonitor& lineMonitor() const { return lineMonitor_; }

private:
    // Main window.
    void onCreate(WindowHandle window);
    void onSize(int width, int height);
    void onPaint(Canvas& canvas);
    void onClose();
    void onKeyDown(int key);
    void exitProgram();

    // Logging.
    void onLogHourTick();
    // Action -> Add Mark (M): a text for this moment, beside the hour's log.
    void addMark();
    void writeLogRecord(std::int64_t pollTime, const LocalTime& pollLocalTime);

    // Menu commands.
    void onCommand(int id);
    void selectLogMenuItem(int commandId);

    // Playback.
    void playbackCommand();
    [[nodiscard]] PlaybackDisplay playbackDisplay();
    void showPlaybackPosition();

    // Connection and polling.
    std::intptr_t connectingDialogProcedure(WindowHandle dialog, const Message& message);
    void onConnectTick();
    void closeConnectingDialog();
    void connect();
    void disconnect();
    // The poller reads; the window shows the outcome, logs a good poll and reconnects after a bad one.
    void pollCycle();

    // Automatic reconnect: the line closed at once, then reopened by name every 2 s, no box.
    void toggleAutomaticReconnect();
    void startReconnecting();
    void onReconnectTick();
    void stopReconnecting();

    // The mode text before each Modbus open and after the last close.
    void sendModeCommand(long baud, ModeText kind);
    // The master shows the trace its exchanges only while someone reads it: unread, tracing
    // costs the poll nothing.
    void updateLineTracing();
    [[nodiscard]] bool lineTraced() const { return traceFile_ || lineMonitor_.isOpen(); }
    // The platform's clock in ms, which the polls keep: the real poll rate is counted by it.
    [[nodiscard]] std::int64_t pollClockMs() const
    {
        return platform_.epochSeconds() * 1000 + platform_.localTime().millisecond;
    }

    Platform& platform_;
    MbusRtuMasterProtocol& master_;
    ShellState state_;
    Poller poller_{master_, state_}; // after state_: it writes the scale there
    LogWriter logWriter_;
    MainView view_;
    ConnectingProgress connecting_;
    PlaybackState playback_;
    WindowHandle mainWindow_ = noWindow;
    MenuCommands commands_{platform_, master_, state_, poller_, mainWindow_};
    bool quitRequested_ = false;      // Exit or the window's end: no loop is to run any more
    bool unattendedShutdown_ = false; // a termination signal asked for the end
    bool pollFailureShown_ = false;   // the "Communication time-out" box of the poll is open
    LineTrace lineTrace_;
    bool traceFile_ = false; // --trace: the trace goes to a file
    LineMonitor lineMonitor_{platform_, lineTrace_, [this] { return pollClockMs(); }, [this](bool) { updateLineTracing(); }};
};
