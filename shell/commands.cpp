// The menu commands: what the main window does before and after each dialog, the settings
// password and the comm-port selection.

#include "shell/shell.h"

#include "comm/firmware_gates.h"
#include "comm/port_names.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"
#include "settings/force_inputs.h"
#include "settings/free_air_cal.h"
#include "settings/governor_settings.h"
#include "settings/o2_schedule.h"
#include "settings/o2_settings.h"
#include "settings/pressure_settings.h"
#include "settings/register_editor.h"
#include "settings/settings_transfer.h"
#include "settings/traveler_report.h"
#include "shell/comm_port_dialog.h"
#include "shell/password_dialog.h"

namespace {

// Shown when a link check fails before a dialog that needs the controller, and when upload or
// download is asked for while not connected.
constexpr const char* notConnectedText = "Corvane is not connected to KST2.";
constexpr const char* failedReadText = "Failed to read valve settings.";

} // namespace

void Shell::onCommand(int id)
{
    // Unknown command ids fall through to the default and change nothing.
    switch (id) {
    case cmdConnect:
        connect();
        break;
    case cmdDisconnect:
        disconnect();
        break;
    case cmdPlayback:
        playbackCommand();
        break;
    case cmdLogEnable:
    case cmdLogDisable:
        selectLogMenuItem(id);
        break;
    case cmdPrintReport:
        printReportCommand();
        break;
    case cmdExit:
        exitProgram();
        break;
    case cmdPressureSettings:
        openSettingsDialog<PressureSettingsDialog>(pressureTable,
                                                   PressureLimits{state_.pressureMin, state_.pressureMax});
        break;
    case cmdO2SensorSettings:
        openSettingsDialog<O2SettingsDialog>(o2SettingsTable);
        break;
    case cmdGovernorSettings:
        openSettingsDialog<GovernorSettingsDialog>(governorTable);
        break;
    case cmdCalibrateValve:
        calibrateValveCommand();
        break;
    case cmdUploadSettings:
        uploadSettingsCommand();
        break;
    case cmdDownloadSettings:
        downloadSettingsCommand();
        break;
    case cmdCommPort:
        commPortCommand();
        break;
    case cmdCommPortProperties:
        (void)PortConfigDialog(platform_, portConfig_, state_.portName).run(mainWindow_);
        break;
    case cmdZoomIn:
        state_.zoomed = true; // shows at the next paint
        break;
    case cmdZoomOut:
        state_.zoomed = false;
        break;
    case cmdDigitalInputs:
        digitalInputsCommand();
        break;
    case cmdO2SensorCal:
        o2SensorCalCommand();
        break;
    case cmdDynamicSchedule:
        openSettingsDialog<O2ScheduleDialog>(scheduleTable);
        break;
    default:
        break;
    }
}

void Shell::stopPoll() { platform_.killTimer(mainWindow_, timerPoll); }

// A fresh connection picks up whatever a dialog changed.
void Shell::reconnect()
{
    // Disconnect is posted before Connect, so the port is closed and then reopened once the queued
    // commands run.
    platform_.postCommand(mainWindow_, cmdDisconnect);
    platform_.postCommand(mainWindow_, cmdConnect);
}

void Shell::notice(const char* text)
{
    (void)platform_.messageBox(mainWindow_, text, "Notice", MessageIcon::warning, MessageButtons::ok);
}

// The dialog shows what was read; a failed read keeps the registers' earlier values.
ModbusResult Shell::readSettingsBlock(RegisterBlock block)
{
    // The buffer holds one 16-bit value per register of the block; settingsRead_ takes them only
    // when the whole read succeeded.
    std::vector<std::int16_t> values(static_cast<std::size_t>(block.count));
    const ModbusResult result =
        master_.readHoldingRegisters(static_cast<int>(state_.deviceId), block.first, values.data(), block.count);
    if (result == MB_SUCCESS)
        settingsRead_.store(block.first, values.data(), block.count);
    return result;
}

// Does the controller answer at all? The block every settings dialog starts from.
bool Shell::linkCheck() { return readSettingsBlock(tuningBlock) == MB_SUCCESS; }

void Shell::askPassword()
{
    // Only a dialog that could not be created is reported here. Whether access was granted is left
    // in state_.accessDenied for the caller.
    if (PasswordDialog(platform_, state_).run(mainWindow_) == -1)
        (void)platform_.messageBox(mainWindow_, "Error creating password dialog", "", MessageIcon::none,
                                   MessageButtons::ok);
}

SettingsSession Shell::settingsSession()
{
    // The session gives dialogs the link, device id, firmware version and the poller's AFR scale,
    // with a callback that restarts the poll timer.
    return {platform_,
            master_,
            mainWindow_,
            state_.deviceId,
            state_.firmwareVersion,
            AfrScale{poller_.afrScale().stoichFactor, poller_.afrScale().afrDivisor},
            [this] { platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs); }};
}

// Reads what a settings dialog shows, as its table says, and opens it when the controller has
// it. A dialog shows only what was read whole: a failed read leaves polling stopped until the
// technician connects again.
template <typename Dialog, typename... Extra>
void Shell::openSettingsDialog(const SettingsTable& table, Extra&&... extra)
{
    // Polling stops before any read and stays stopped on every early return below.
    stopPoll();
    bool read = true;
    if (table.readsVersionFirst) {
        // When the version read fails, state_.firmwareVersion keeps its earlier value for the gate
        // below, and read stays false, so the dialog is not opened.
        read = readSettingsBlock(firmwarePair) == MB_SUCCESS;
        if (read)
            state_.firmwareVersion = settingsRead_.value(firmwareVersionRef);
    }
    if (state_.firmwareVersion < table.needsFirmware) {
        notice(std::string(table.unsupportedText).c_str());
        return;
    }
    for (const RegisterBlock& block : readsBeforeOpening(table, state_.firmwareVersion))
        read = readSettingsBlock(block) == MB_SUCCESS && read;
    // A failed read of the support probe is taken as the controller lacking the feature, and it is
    // reported as unsupported before any read failure.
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
    // Only the closed result reconnects; any other result leaves polling stopped.
    if (dialog.run(mainWindow_) == settingsDialogClosed)
        reconnect();
}

void Shell::calibrateValveCommand()
{
    stopPoll();
    if (!linkCheck()) {
        notice(notConnectedText);
        return;
    }
    askPassword();
    if (state_.accessDenied)
        return;
    // Polling is stopped again after the password dialog, before the editor's reads.
    stopPoll();
    // Failed reads are not checked: the editor opens with the earlier values for any block that
    // failed.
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
    // This is reached whatever the editor returned, so after a granted password the line is always
    // reopened. A denied password returns above with polling stopped.
    reconnect();
}

void Shell::uploadSettingsCommand()
{
    if (!state_.connected) {
        notice(notConnectedText);
    } else {
        stopPoll();
        // The firmware version held now decides both which blocks are read and how the image is
        // built from them.
        const int v = state_.firmwareVersion;
        bool read = true;
        // Every read goes out, as the controller has always been read; one failure is enough.
        for (const RegisterBlock& block : settingsUploadReads(v))
            read = readSettingsBlock(block) == MB_SUCCESS && read;
        if (!read) {
            notice("Unable to read data.");
        } else {
            SettingsSession session = settingsSession();
            // The image is built from settingsRead_, which now holds every block just read.
            UploadDialog dialog(session, settingsImageFromRegisters(
                                             v, [this](int reference) { return settingsRead_.value(reference); }));
            if (dialog.run(mainWindow_) == -1)
                (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                           MessageButtons::ok);
        }
    }
    // Connect is posted whether or not the upload ran, so polling resumes through a fresh
    // connection.
    platform_.postCommand(mainWindow_, cmdConnect);
}

void Shell::downloadSettingsCommand()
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
    // Zoom is reset after the download command, whether or not the dialog ran.
    state_.zoomed = false;
}

void Shell::digitalInputsCommand()
{
    stopPoll();
    // The engine mode tested next comes from the last poll, not from this check.
    const bool linked = linkCheck();
    // Forcing inputs on a running engine is the technician's risk: a warning, not a refusal.
    if (poller_.liveValues().mode != 0)
        (void)platform_.messageBox(mainWindow_, "Please shut down the engine to proceed!", "Notice",
                                   MessageIcon::warning, MessageButtons::ok);
    if (!linked) {
        (void)platform_.messageBox(mainWindow_, "Communication time-out", "Notice", MessageIcon::warning,
                                   MessageButtons::ok);
    } else {
        askPassword();
        // The session is built even when access is denied; only the dialog is skipped.
        SettingsSession session = settingsSession();
        if (!state_.accessDenied)
            (void)ForceInputsDialog(session).run(mainWindow_);
    }
    // Connect is posted on every path, including a time-out or a denied password.
    platform_.postCommand(mainWindow_, cmdConnect);
}

void Shell::o2SensorCalCommand()
{
    stopPoll();
    if (!linkCheck()) {
        (void)platform_.messageBox(noWindow, notConnectedText, "", MessageIcon::none, MessageButtons::ok);
    } else {
        askPassword();
        SettingsSession session = settingsSession();
        // The free-air calibration dialog gets the engine mode from the last poll. A failure to
        // create it is reported with the text used for the export dialog.
        if (!state_.accessDenied &&
            FreeAirCalDialog(session, poller_.liveValues().mode, calibrationSeconds_).run(mainWindow_) == -1)
            (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                       MessageButtons::ok);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

// Polling stays stopped after the report, until the technician connects again.
void Shell::printReportCommand()
{
    stopPoll();
    SettingsSession session = settingsSession();
    (void)TravelerDialog(session).run(mainWindow_);
}

void Shell::selectLogMenuItem(int commandId)
{
    // Only the check mark moves: logging itself does not depend on it.
    platform_.checkMenuItem(mainWindow_, cmdLogEnable, commandId == cmdLogEnable);
    // For either log command, exactly one of the two items ends up checked.
    platform_.checkMenuItem(mainWindow_, cmdLogDisable, commandId == cmdLogDisable);
}

void Shell::commPortCommand()
{
    stopPoll();
    // A dialog that could not be created also returns with polling stopped.
    const int result = CommPortDialog(platform_, state_).run(mainWindow_);
    if (result == -1) {
        (void)platform_.messageBox(mainWindow_, "Dialog failed!", "Notice", MessageIcon::information,
                                   MessageButtons::ok);
        return;
    }
    if (result != commandOk)
        return; // Cancel: polling stays stopped

    // The open port is closed before the new name is opened; the open result is kept for the
    // messages below.
    if (master_.isOpen())
        master_.close();
    const ModbusResult opened = master_.open(state_.portName, controllerLine);
    // The next start opens the chosen port. Only the name is stored; the device id is not. A name
    // that cannot be stored goes unreported: the port chosen is in use until the program ends.
    (void)writeFileAtomically(portFilePath(), state_.portName);
    (void)PortConfigDialog(platform_, portConfig_, state_.portName).run(mainWindow_);

    // Polling restarts only on an open port. Otherwise each failure gets its own message: a lack
    // of permission, a port that is busy or failed to open, and any other failure.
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
