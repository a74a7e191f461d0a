#pragma once

#include "comm/mbus_rtu_master_protocol.h"
#include "comm/register_catalogue.h"
#include "platform/platform.h"
#include "resources/settings_tables.h"
#include "settings/restore_point_guard.h"
#include "settings/settings_session.h"
#include "shell/poller.h"
#include "shell/port_config_dialog.h"
#include "shell/shell_state.h"

// The menu commands that run a dialog against the controller: the Valve Settings, Comm Setup
// and Tools menus and Print Report. Each stops the poll, reads what its dialog shows, runs it,
// and starts the poll again (or leaves that to a fresh Connect) as the technician expects.
class MenuCommands {
public:
    // `mainWindow` is the shell's, read when a command runs: it exists from the window's creation.
    MenuCommands(Platform& platform, MbusRtuMasterProtocol& master, ShellState& state, const Poller& poller,
                 const WindowHandle& mainWindow);

    // Runs one of these commands; false for a command that is not one of them.
    bool run(int id);
    // What a restore point taken by the command says triggered it.
    [[nodiscard]] static std::string triggerOf(int id);

    [[nodiscard]] const PortConfiguration& portConfiguration() const { return portConfig_; }
    // A new connection: its first settings write takes a restore point.
    void newConnection() { guard_.newConnection(); }

    // Before the technician's own Disconnect, Exit, port change or Playback: with settings
    // written since the valve's last save, asks whether to save them (the save command), leave
    // them or go back. True when the technician goes on.
    [[nodiscard]] bool confirmUncommittedWrites();
    [[nodiscard]] int uncommittedWrites() const { return guard_.uncommittedWrites(); }
    // Posts a Disconnect that asks nothing: the reconnect after a dialog (which offered its own
    // Save) and the start of a playback that asked already.
    void postQuietDisconnect();
    // Whether this Disconnect is one of those.
    [[nodiscard]] bool takeQuietDisconnect();

private:
    // Reads the controller's settings image and keeps it as a restore point; when that fails,
    // asks whether to write all the same.
    // The comm-port dialog's Test: the controller's version and serial number on that port.
    [[nodiscard]] std::string testPort(const std::string& port, unsigned deviceId);
    [[nodiscard]] bool takeRestorePoint(const std::string& trigger, const std::vector<std::int16_t>* settingsImage);
    void stopPoll();
    void reconnect();
    void notice(const char* text);
    [[nodiscard]] ModbusResult readSettingsBlock(RegisterBlock block);
    [[nodiscard]] bool linkCheck();
    void askPassword();
    [[nodiscard]] SettingsSession settingsSession();
    // Reads what the table's dialog shows and runs it when that was read whole; a fresh
    // connection then picks up what it changed. `Dialog` is made only then.
    template <typename Dialog, typename... Extra>
    void openSettingsDialog(const SettingsTable& table, Extra&&... extra);
    void calibrateValveCommand();
    void uploadSettingsCommand();
    void downloadSettingsCommand();
    void commPortCommand();
    void digitalInputsCommand();
    void o2SensorCalCommand();
    void restorePointsCommand();
    void printReportCommand();

    Platform& platform_;
    MbusRtuMasterProtocol& master_;
    ShellState& state_;
    const Poller& poller_;
    const WindowHandle& mainWindow_;
    PortConfiguration portConfig_;
    int calibrationSeconds_ = 0;    // the free-air calibration's time, kept between openings
    RegisterSnapshot settingsRead_; // read by the commands for their dialogs
    int quietDisconnects_ = 0;      // posted Disconnects that ask nothing, not yet handled
    // The line the dialogs write through: a restore point before a connection's first write.
    RestorePointGuard guard_{master_, [this](const std::string& trigger, const std::vector<std::int16_t>* image) {
                                  return takeRestorePoint(trigger, image);
                              }};
};
