/*
 * Dispatches menu command ids to handlers that talk to the controller, each built the same way:
 * stop the poll timer, read the registers its dialog shows into the shared snapshot
 * `settingsRead_`, then run the dialog with a `SettingsSession`. Afterwards a handler either posts
 * Connect, calls `reconnect()` (a quiet Disconnect followed by Connect), or leaves polling
 * stopped. Writes go through `guard_`. `run()` first gives `guard_` the command's name from
 * `triggerOf()`, so a restore point taken on a connection's first write records which command
 * caused it; `takeRestorePoint()` is the guard's callback. `quietDisconnects_` pairs each
 * `postQuietDisconnect()` with a later `takeQuietDisconnect()`, so the handler of that Disconnect
 * knows not to ask again.
 */
#include "shell/menu_commands.h"

#include "comm/firmware_gates.h"
#include "comm/port_names.h"
#include "comm/program_serial_channel.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"
#include "settings/download_dialog.h"
#include "settings/force_inputs.h"
#include "settings/free_air_cal.h"
#include "settings/governor_settings.h"
#include "settings/o2_schedule.h"
#include "settings/o2_settings.h"
#include "settings/pressure_settings.h"
#include "settings/register_editor.h"
#include "settings/restore_point.h"
#include "settings/restore_points_dialog.h"
#include "settings/settings_transfer.h"
#include "settings/traveler_report.h"
#include "shell/comm_port_dialog.h"
#include "shell/password_dialog.h"

namespace {

constexpr const char* notConnectedText = "Corvane is not connected to KST2.";
constexpr const char* failedReadText = "Failed to read valve settings.";

} // namespace

MenuCommands::MenuCommands(Platform& platform, MbusRtuMasterProtocol& master, ShellState& state, const Poller& poller,
                           const WindowHandle& mainWindow)
    : platform_(platform), master_(master), state_(state), poller_(poller), mainWindow_(mainWindow)
{}

// What a restore point says made Corvane keep it: the command, as the menu names it.
std::string MenuCommands::triggerOf(int id)
{
    // Ids without a case here, such as Upload Settings, Comm Port or Restore Points, all fall to
    // the generic "Settings".
    switch (id) {
    case cmdPressureSettings:
        return "Pressure Settings";
    case cmdO2SensorSettings:
        return "O2 Sensor Settings";
    case cmdGovernorSettings:
        return "Governor Settings";
    case cmdDynamicSchedule:
        return "Dynamic Schedule";
    case cmdCalibrateValve:
        return "Calibrate Valve";
    case cmdDownloadSettings:
        return "Download Settings";
    case cmdDigitalInputs:
        return "Digital Inputs";
    case cmdO2SensorCal:
        return "O2 Sensor Cal";
    default:
        return "Settings";
    }
}

bool MenuCommands::run(int id)
{
    // The guard hears the trigger before the switch, so the first write of whatever the command
    // opens carries this name. It happens for every id, even one that then returns false.
    guard_.startCommand(triggerOf(id));
    switch (id) {
    case cmdPrintReport:
        printReportCommand();
        return true;
    case cmdPressureSettings:
        // The pressure dialog also gets the range kept in the shell state, passed through
        // `openSettingsDialog` to the dialog's constructor.
        openSettingsDialog<PressureSettingsDialog>(pressureTable,
                                                   PressureLimits{state_.pressureMin, state_.pressureMax});
        return true;
    case cmdO2SensorSettings:
        openSettingsDialog<O2SettingsDialog>(o2SettingsTable);
        return true;
    case cmdGovernorSettings:
        openSettingsDialog<GovernorSettingsDialog>(governorTable);
        return true;
    case cmdDynamicSchedule:
        openSettingsDialog<O2ScheduleDialog>(scheduleTable);
        return true;
    case cmdCalibrateValve:
        calibrateValveCommand();
        return true;
    case cmdUploadSettings:
        uploadSettingsCommand();
        return true;
    case cmdDownloadSettings:
        downloadSettingsCommand();
        return true;
    case cmdCommPort:
        commPortCommand();
        return true;
    // Needs no controller read and does not stop polling.
    case cmdCommPortProperties:
        (void)PortConfigDialog(platform_, portConfig_, state_.portName).run(mainWindow_);
        return true;
    case cmdDigitalInputs:
        digitalInputsCommand();
        return true;
    case cmdO2SensorCal:
        o2SensorCalCommand();
        return true;
    case cmdRestorePoints:
        restorePointsCommand();
        return true;
    default:
        return false;
    }
}

// Polling is restarted here only by `setTimer`: after a port opens in `commPortCommand`, or
// through the settings session's callback.
void MenuCommands::stopPoll() { platform_.killTimer(mainWindow_, timerPoll); }

// A fresh connection picks up whatever a dialog changed.
void MenuCommands::postQuietDisconnect()
{
    // A count, not a flag: `reconnect()` called twice before the first Disconnect is handled
    // leaves 2, and each `takeQuietDisconnect()` consumes one.
    ++quietDisconnects_;
    platform_.postCommand(mainWindow_, cmdDisconnect);
}

bool MenuCommands::takeQuietDisconnect()
{
    // Any Disconnect not posted through `postQuietDisconnect` finds the count at zero and returns
    // false.
    if (quietDisconnects_ == 0)
        return false;
    --quietDisconnects_;
    return true;
}

bool MenuCommands::confirmUncommittedWrites()
{
    const int writes = guard_.uncommittedWrites();
    // Without the line nothing could be saved, and the valve keeps them until it is switched off.
    if (writes == 0 || !master_.isOpen())
        return true;
    // Cancel returns false, so the caller stops. No forgets the writes and goes on. Yes sends the
    // save command below.
    const Answer answer =
        platform_.messageBox(mainWindow_,
                             "Settings written to the valve since its last save: " + std::to_string(writes) +
                                 ".\nThe valve loses them when it is switched off.\n\nSave them in the valve now?",
                             "Unsaved Settings", MessageIcon::warning, MessageButtons::yesNoCancel);
    if (answer == Answer::cancel)
        return false;
    if (answer == Answer::no) {
        guard_.forgetUncommittedWrites();
        return true;
    }
    // The save goes through the guard as one register write. Only `MB_SUCCESS` lets the caller go
    // on; any other result warns and returns false, as Cancel does.
    if (guard_.writeSingleRegister(static_cast<int>(state_.deviceId), saveDataCommandRef, saveDataCommitValue) ==
        MB_SUCCESS)
        return true;
    (void)platform_.messageBox(mainWindow_, "The valve did not take the save command: its settings are not saved.",
                               "Unsaved Settings", MessageIcon::warning, MessageButtons::ok);
    return false;
}

void MenuCommands::reconnect()
{
    // The quiet Disconnect is posted before the Connect, so the Disconnect reaches the window
    // first and asks nothing.
    postQuietDisconnect();
    platform_.postCommand(mainWindow_, cmdConnect);
}

void MenuCommands::notice(const char* text)
{
    (void)platform_.messageBox(mainWindow_, text, "Notice", MessageIcon::warning, MessageButtons::ok);
}

// The dialog shows what was read; a failed read keeps the registers' earlier values.
ModbusResult MenuCommands::readSettingsBlock(RegisterBlock block)
{
    // Reads into a buffer sized to the block. The snapshot is changed only when the whole block
    // arrived.
    std::vector<std::int16_t> values(static_cast<std::size_t>(block.count));
    const ModbusResult result =
        master_.readHoldingRegisters(static_cast<int>(state_.deviceId), block.first, values.data(), block.count);
    if (result == MB_SUCCESS)
        settingsRead_.store(block.first, values.data(), block.count);
    return result;
}

// Does the controller answer at all? The block every settings dialog starts from.
bool MenuCommands::linkCheck() { return readSettingsBlock(tuningBlock) == MB_SUCCESS; }

void MenuCommands::askPassword()
{
    if (PasswordDialog(platform_, state_).run(mainWindow_) == -1)
        (void)platform_.messageBox(mainWindow_, "Error creating password dialog", "", MessageIcon::none,
                                   MessageButtons::ok);
}

// An image handed over by the guard is used as it is. Otherwise the whole settings image is read.
// Returns true when the point was saved; when it was not, returns true only if the technician
// answers Yes. Either way the guard's write goes ahead only on true.
bool MenuCommands::takeRestorePoint(const std::string& trigger, const std::vector<std::int16_t>* settingsImage)
{
    SettingsUpload upload;
    if (settingsImage != nullptr)
        upload.image = *settingsImage;
    else
        upload = uploadSettings(master_, static_cast<int>(state_.deviceId), state_.firmwareVersion);
    std::string why;
    if (upload.succeeded()) {
        const LocalTime now = platform_.localTime();
        const Timestamp time{now.year, now.month, now.day, now.hour, now.minute, now.second};
        const SettingsOrigin origin{
            state_.firmwareVersion, imageSerialNumber(upload.image), formatTimestamp(time), trigger, {}};
        const SavedRestorePoint saved = saveRestorePoint(restorePointFolder(), upload.image, origin, time);
        // An empty path means the save failed, and `saved.error` says why.
        if (!saved.path.empty()) {
            // `removed` is non-zero only when older points were pruned to keep the limit, and only
            // then is the technician told.
            if (saved.removed > 0)
                (void)platform_.messageBox(mainWindow_,
                                           "A restore point of this valve's settings was kept. The " +
                                               std::to_string(saved.removed) + " oldest were removed: the newest " +
                                               std::to_string(restorePointsKept) + " are kept.",
                                           "Restore Point", MessageIcon::information, MessageButtons::ok);
            return true;
        }
        why = saved.error;
    } else {
        // Names the range of the block that failed, so the technician sees which part of the image
        // is missing.
        why = "The valve did not answer the read of registers " + std::to_string(upload.failedRead.first) + " to " +
              std::to_string(upload.failedRead.last()) + ".";
    }
    return platform_.messageBox(mainWindow_,
                                "The valve's settings could not be saved before this change.\n" + why +
                                    "\nWrite to the valve all the same?",
                                "Restore Point", MessageIcon::warning, MessageButtons::yesNo) == Answer::yes;
}

SettingsSession MenuCommands::settingsSession()
{
    // The dialog decides when to use the two callbacks: one restarts the poll timer, the other
    // hands a settings image to the guard.
    return {platform_,
            guard_,
            mainWindow_,
            state_.deviceId,
            state_.firmwareVersion,
            AfrScale{poller_.afrScale().stoichFactor, poller_.afrScale().afrDivisor},
            [this] { platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs); },
            [this](const SettingsValues& image) { guard_.offerSettingsImage(image); }};
}

// Reads what a settings dialog shows, as its table says, and opens it when the controller has
// it. A dialog shows only what was read whole: a failed read leaves polling stopped until the
// technician connects again.
template <typename Dialog, typename... Extra>
void MenuCommands::openSettingsDialog(const SettingsTable& table, Extra&&... extra)
{
    // Polling stops before any read. On every early return below it stays stopped.
    stopPoll();
    bool read = true;
    // For such tables the stored firmware version is refreshed first, so the gate and block list
    // below follow it. If this read fails, the old value of `state_.firmwareVersion` is used for
    // both.
    if (table.readsVersionFirst) {
        read = readSettingsBlock(firmwarePair) == MB_SUCCESS;
        if (read)
            state_.firmwareVersion = settingsRead_.value(firmwareVersionRef);
    }
    // Too-old firmware shows the table's unsupported text before any settings block is read.
    if (state_.firmwareVersion < table.needsFirmware) {
        notice(std::string(table.unsupportedText).c_str());
        return;
    }
    for (const RegisterBlock& block : readsBeforeOpening(table, state_.firmwareVersion))
        read = readSettingsBlock(block) == MB_SUCCESS && read;
    // A failed probe is taken as "not supported", not as a failed read. It is checked first, so
    // its notice wins over `failedReadText`.
    if (table.supportProbe.count > 0 && readSettingsBlock(table.supportProbe) != MB_SUCCESS) {
        notice(std::string(table.unsupportedText).c_str());
        return;
    }
    if (!read) {
        notice(failedReadText);
        return;
    }
    SettingsSession session = settingsSession();
    Dialog dialog(session, settingsRead_, std::forward<Extra>(extra)...);
    // Only `settingsDialogClosed` reconnects. Any other result leaves polling to whatever the
    // session's callback did.
    if (dialog.run(mainWindow_) == settingsDialogClosed)
        reconnect();
}

void MenuCommands::calibrateValveCommand()
{
    stopPoll();
    if (!linkCheck()) {
        notice(notConnectedText);
        return;
    }
    // A password dialog that cannot be created leaves `accessDenied` as it was, so an earlier
    // grant or refusal decides.
    askPassword();
    if (state_.accessDenied)
        return;
    stopPoll();
    // Failures are ignored here: the editor then shows those registers' earlier snapshot values.
    for (const RegisterBlock& block : registerEditorReads)
        (void)readSettingsBlock(block);
    SettingsSession session = settingsSession();
    const int result = RegisterEditorDialog(session, settingsRead_).run(mainWindow_);
    if (result == editorSaveFailed)
        (void)platform_.messageBox(mainWindow_, "Failed to save valve settings!", "Notice", MessageIcon::none,
                                   MessageButtons::ok);
    else if (result == -1)
        (void)platform_.messageBox(mainWindow_, "Error creating config dialog", "", MessageIcon::none,
                                   MessageButtons::ok);
    // Every outcome, including errors, ends in a reconnect, so a fresh connection picks up what
    // the editor changed.
    reconnect();
}

void MenuCommands::uploadSettingsCommand()
{
    // Both branches end by posting Connect, even the not-connected one.
    if (!state_.connected) {
        notice(notConnectedText);
    } else {
        stopPoll();
        // The version is taken once, so the blocks read and the image built from them follow the
        // same layout.
        const int v = state_.firmwareVersion;
        bool read = true;
        // Every read goes out, as the controller has always been read; one failure is enough.
        for (const RegisterBlock& block : settingsUploadReads(v))
            read = readSettingsBlock(block) == MB_SUCCESS && read;
        if (!read) {
            notice("Unable to read data.");
        } else {
            SettingsSession session = settingsSession();
            // The image is assembled from the snapshot, looking each register up by reference
            // through the lambda.
            UploadDialog dialog(session, settingsImageFromRegisters(
                                             v, [this](int reference) { return settingsRead_.value(reference); }));
            if (dialog.run(mainWindow_) == -1)
                (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                           MessageButtons::ok);
        }
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

void MenuCommands::downloadSettingsCommand()
{
    if (!state_.connected) {
        notice(notConnectedText);
    } else {
        stopPoll();
        SettingsSession session = settingsSession();
        if (DownloadDialog(session).run(mainWindow_) == -1)
            (void)platform_.messageBox(mainWindow_, "Error creating autocalibrate dialog", "", MessageIcon::none,
                                       MessageButtons::ok);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
    // Cleared after every download attempt, whether or not it ran.
    state_.zoomed = false;
}

// The valve's restore points against its settings now; a restore point chosen is downloaded
// through Download Settings, whose Download button writes it.
void MenuCommands::restorePointsCommand()
{
    if (!state_.connected) {
        notice(notConnectedText);
        return;
    }
    stopPoll();
    // The valve's current settings are read whole, to be compared with the stored points.
    const SettingsUpload valve = uploadSettings(master_, static_cast<int>(state_.deviceId), state_.firmwareVersion);
    if (!valve.succeeded()) {
        notice(failedReadText);
        return; // polling stays stopped until the technician connects again
    }
    std::string chosen;
    SettingsSession session = settingsSession();
    // Only points stored under the serial number in the valve's own image are listed. `chosen` is
    // filled by the dialog.
    const int result =
        RestorePointsDialog(session, valve.image,
                            listRestorePoints(restorePointFolder(), imageSerialNumber(valve.image)), chosen)
            .run(mainWindow_);
    if (result == restorePointChosen) {
        // `run()` named this command "Settings", since `triggerOf` has no case for Restore Points.
        // The name is set again so the download's restore point says "Restore Points".
        guard_.startCommand("Restore Points");
        (void)DownloadDialog(session, chosen).run(mainWindow_);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

void MenuCommands::digitalInputsCommand()
{
    stopPoll();
    // The link is checked before the engine warning, and the warning shows whether or not the link
    // answered.
    const bool linked = linkCheck();
    // Forcing inputs on a running engine is the technician's risk: a warning, not a refusal.
    if (poller_.liveValues().mode != 0)
        (void)platform_.messageBox(mainWindow_, "Please shut down the engine to proceed!", "Notice",
                                   MessageIcon::warning, MessageButtons::ok);
    if (!linked) {
        (void)platform_.messageBox(mainWindow_, "Communication time-out", "Notice", MessageIcon::warning,
                                   MessageButtons::ok);
    } else {
        // The session is made either way, but the dialog opens only when access was granted.
        askPassword();
        SettingsSession session = settingsSession();
        if (!state_.accessDenied)
            (void)ForceInputsDialog(session).run(mainWindow_);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

void MenuCommands::o2SensorCalCommand()
{
    stopPoll();
    if (!linkCheck()) {
        (void)platform_.messageBox(noWindow, notConnectedText, "", MessageIcon::none, MessageButtons::ok);
    } else {
        askPassword();
        SettingsSession session = settingsSession();
        // `calibrationSeconds_` goes to the dialog on each opening and is kept in this object
        // between openings.
        if (!state_.accessDenied &&
            FreeAirCalDialog(session, poller_.liveValues().mode, calibrationSeconds_).run(mainWindow_) == -1)
            (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                       MessageButtons::ok);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

// Polling stays stopped after the report, until the technician connects again.
void MenuCommands::printReportCommand()
{
    // Unlike the other commands, no Connect is posted here.
    stopPoll();
    SettingsSession session = settingsSession();
    (void)TravelerDialog(session).run(mainWindow_);
}

void MenuCommands::commPortCommand()
{
    // Asked before the dialog: once it is answered the device id may be another valve's.
    if (!confirmUncommittedWrites())
        return;
    stopPoll();
    // Corvane lets go of its port while the technician chooses: the list shows it as it is to
    // anyone, and Test can reach it. OK or Connect opens the port chosen.
    master_.close();
    // Test gets `testPort`, which uses its own master, so `master_` stays closed while the dialog
    // runs.
    const int result =
        CommPortDialog(platform_, state_, systemPortRoots(), [this](const std::string& port, unsigned deviceId) {
            return testPort(port, deviceId);
        }).run(mainWindow_);
    if (result == -1) {
        (void)platform_.messageBox(mainWindow_, "Dialog failed!", "Notice", MessageIcon::information,
                                   MessageButtons::ok);
        return;
    }
    if (result != commandOk)
        return; // Cancel: polling stays stopped

    // `open()` is called only on a closed master.
    if (master_.isOpen())
        master_.close();
    // `opened` is consulted only when the port did not end up open.
    const ModbusResult opened = master_.open(state_.portName, controllerLine);
    // The next start opens the chosen port. Only the name is stored; the device id is not. A name
    // that cannot be stored goes unreported: the port chosen is in use until the program ends.
    (void)writeFileAtomically(portFilePath(), portFileText(state_.portName, state_.autoReconnect));
    (void)PortConfigDialog(platform_, portConfig_, state_.portName).run(mainWindow_);

    // Polling restarts only on an open port. Permission, unavailable or busy, and any other
    // failure each get their own message.
    if (master_.isOpen())
        platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs);
    else if (opened == MB_PORT_NO_PERMISSION)
        notice(portPermissionText); // no program to free it from: the user needs the right
    else if (opened == MB_OPEN_ERROR || opened == MB_PORT_BUSY)
        notice("The selected communication port is not available.\nFree the port and try again.");
    else
        (void)platform_.messageBox(mainWindow_, "Connection failed.", "ComPort Communication Timeout",
                                   MessageIcon::none, MessageButtons::ok);
}

std::string MenuCommands::testPort(const std::string& port, unsigned deviceId)
{
    // Notifications from the wake text are swallowed, so Test reports only through its returned
    // string.
    CommNotifyRequest quiet;
    quiet.notify = [](std::uint32_t, int) {};
    (void)sendModeText(port, 19200, ModeText::wake, quiet);
    // A separate master with a short reply timeout keeps Test off `master_` and gives a quick
    // answer on a silent line.
    MbusRtuMasterProtocol probe;
    constexpr int testTimeoutMs = 300;
    (void)probe.setReplyTimeout(testTimeoutMs);
    const ModbusResult opened = probe.open(port, controllerLine);
    if (opened != MB_SUCCESS)
        return "The port cannot be opened: " + modbusResultName(opened) + ".";
    std::int16_t version[firmwarePair.count] = {};
    std::int16_t serial = 0;
    const auto slave = static_cast<int>(deviceId);
    // The serial number is read only after the version read succeeded, and `result` then holds the
    // second read's outcome.
    ModbusResult result = probe.readHoldingRegisters(slave, firmwarePair.first, version, firmwarePair.count);
    if (result == MB_SUCCESS)
        result = probe.readHoldingRegisters(slave, serialNumberRef, &serial, 1);
    // The probe is closed before any result is reported, so the port is free again for OK or
    // Connect.
    probe.close();
    if (result != MB_SUCCESS)
        return "Device " + std::to_string(deviceId) + " did not answer: " + modbusResultName(result) + ".";
    char text[96];
    // Both values are shown unsigned: a version word of 215 shows "Firmware 2.15", and a serial
    // word of -1 shows 65535.
    std::snprintf(text, sizeof text, "Firmware %.2f, serial number %d", static_cast<std::uint16_t>(version[0]) / 100.0,
                  static_cast<std::uint16_t>(serial));
    return text;
}
