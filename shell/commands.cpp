// The menu commands: what the main window does before and after each dialog, the settings
// password and the comm-port selection.

#include "shell/shell.h"

#include "comm/firmware_gates.h"
#include "comm/port_names.h"
#include "comm/register_map.h"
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

#include <cstdio>

namespace {

constexpr const char* notConnectedText = "Corvane is not connected to KST2.";
constexpr const char* failedReadText = "Failed to read valve settings.";

struct Block {
    int reference;
    int count;
};

constexpr Block registerEditorBlocks[] = {{112, 20}, {132, 22}, {154, 24}, {177, 11}, {188, 22},
                                          {210, 5},  {101, 11}, {215, 23}, {154, 2}};

} // namespace

void Shell::onCommand(int id)
{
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
        pressureSettingsCommand();
        break;
    case cmdO2SensorSettings:
        o2SensorSettingsCommand();
        break;
    case cmdGovernorSettings:
        governorSettingsCommand();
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
        dynamicScheduleCommand();
        break;
    default:
        break;
    }
}

void Shell::stopPoll() { platform_.killTimer(mainWindow_, timerPoll); }

// A fresh connection picks up whatever a dialog changed.
void Shell::reconnect()
{
    platform_.postCommand(mainWindow_, cmdDisconnect);
    platform_.postCommand(mainWindow_, cmdConnect);
}

void Shell::notice(const char* text)
{
    (void)platform_.messageBox(mainWindow_, text, "Notice", MessageIcon::warning, MessageButtons::ok);
}

// The dialog shows what was read; a failed read keeps the registers' earlier values.
ModbusResult Shell::readSettingsBlock(int reference, int count)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(count));
    const ModbusResult result =
        master_.readHoldingRegisters(static_cast<int>(state_.deviceId), reference, values.data(), count);
    if (result == MB_SUCCESS)
        settingsRead_.store(reference, values.data(), count);
    return result;
}

// Does the controller answer at all? The block every settings dialog starts from.
bool Shell::linkCheck() { return readSettingsBlock(112, 20) == MB_SUCCESS; }

void Shell::askPassword()
{
    if (PasswordDialog(platform_, state_).run(mainWindow_) == -1)
        (void)platform_.messageBox(mainWindow_, "Error creating password dialog", "", MessageIcon::none,
                                   MessageButtons::ok);
}

SettingsSession Shell::settingsSession()
{
    return {platform_,
            master_,
            mainWindow_,
            state_.deviceId,
            state_.firmwareVersion,
            AfrScale{state_.stoichFactor, state_.afrDivisor},
            [this] { platform_.setTimer(mainWindow_, timerPoll, pollPeriodMs); }};
}

// A settings dialog shows only what was read whole. A failed read leaves polling stopped until
// the technician connects again.
template <typename Dialog, typename... Extra>
void Shell::openSettingsDialog(bool readWhole, Extra&&... extra)
{
    if (!readWhole) {
        notice(failedReadText);
        return;
    }
    SettingsSession session = settingsSession();
    Dialog dialog(session, settingsRead_, std::forward<Extra>(extra)...);
    if (dialog.run(mainWindow_) == settingsDialogClosed)
        reconnect();
}

void Shell::pressureSettingsCommand()
{
    stopPoll();
    bool read = readSettingsBlock(112, 22) == MB_SUCCESS;
    if (state_.firmwareVersion >= firmware::altStartPressure)
        read = readSettingsBlock(188, 2) == MB_SUCCESS && read;
    if (state_.firmwareVersion >= firmware::dither)
        read = readSettingsBlock(108, 4) == MB_SUCCESS && read;
    openSettingsDialog<PressureSettingsDialog>(read, PressureLimits{state_.pressureMin, state_.pressureMax});
}

void Shell::o2SensorSettingsCommand()
{
    stopPoll();
    bool read = readSettingsBlock(firmwareVersionRef, 2) == MB_SUCCESS;
    if (read)
        state_.firmwareVersion = settingsRead_.value(firmwareVersionRef);
    read = readSettingsBlock(112, 22) == MB_SUCCESS && read;
    read = readSettingsBlock(145, state_.firmwareVersion >= firmware::statusBlocks ? 27 : 10) == MB_SUCCESS && read;
    if (state_.firmwareVersion >= firmware::calibrationTimer)
        read = readSettingsBlock(184, 2) == MB_SUCCESS && read;
    if (state_.firmwareVersion >= firmware::dither)
        read = readSettingsBlock(105, 4) == MB_SUCCESS && read;
    openSettingsDialog<O2SettingsDialog>(read);
}

void Shell::governorSettingsCommand()
{
    stopPoll();
    const bool blockRead = readSettingsBlock(145, 27) == MB_SUCCESS;
    // Only the governor's own pair tells whether the controller has one.
    if (readSettingsBlock(178, 2) != MB_SUCCESS) {
        notice("This feature is not supported.");
        return;
    }
    // Change writes the block back whole: never from values that were not read.
    openSettingsDialog<GovernorSettingsDialog>(blockRead);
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
    stopPoll();
    // The editor lists every named register: its blocks are read whole before it opens. A block
    // the controller lacks keeps its earlier contents; the editor shows what it has.
    for (const Block& block : registerEditorBlocks)
        (void)readSettingsBlock(block.reference, block.count);
    SettingsSession session = settingsSession();
    const int result = RegisterEditorDialog(session, settingsRead_).run(mainWindow_);
    if (result == editorSaveFailed)
        (void)platform_.messageBox(mainWindow_, "Failed to save valve settings!", "Notice", MessageIcon::none,
                                   MessageButtons::ok);
    else if (result == -1)
        (void)platform_.messageBox(mainWindow_, "Error creating config dialog", "", MessageIcon::none,
                                   MessageButtons::ok);
    reconnect();
}

void Shell::uploadSettingsCommand()
{
    if (!state_.connected) {
        notice(notConnectedText);
    } else {
        stopPoll();
        const int v = state_.firmwareVersion;
        // 188..189 goes out up to three times, each read with its own purpose: the 4.62 block, the
        // speed threshold of 4.63, and the alternative start pressure just before its image
        // position. The controller answers each; the traffic is kept as it is.
        std::vector<Block> blocks{{112, 20}, {132, 22}};
        if (v >= firmware::statusBlocks) {
            blocks.push_back({154, 24});
            if (v >= firmware::pickupSensor)
                blocks.push_back({177, 11});
            if (v >= firmware::altStartPressure)
                blocks.push_back({188, 2});
            if (v >= firmware::speedThreshold)
                blocks.push_back({188, 2});
        } else {
            blocks.push_back({154, 2});
        }
        // Read while the settings image is filled, just before the positions they serve.
        if (v >= firmware::altStartPressure)
            blocks.push_back({188, 2});
        if (v >= firmware::dynamicSchedule)
            blocks.push_back({190, 16});
        if (v >= firmware::dither) {
            blocks.push_back({205, 10});
            blocks.push_back({101, 11});
        }
        if (v >= firmware::extendedSettings)
            blocks.push_back({215, 23});
        bool read = true;
        for (const Block& block : blocks)
            read = readSettingsBlock(block.reference, block.count) == MB_SUCCESS && read;
        if (!read) {
            notice("Unable to read data.");
        } else {
            SettingsSession session = settingsSession();
            UploadDialog dialog(session, settingsImageFromRegisters(
                                             v, [this](int reference) { return settingsRead_.value(reference); }));
            if (dialog.run(mainWindow_) == -1)
                (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                           MessageButtons::ok);
        }
    }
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
    state_.zoomed = false;
}

void Shell::digitalInputsCommand()
{
    stopPoll();
    const bool linked = linkCheck();
    // Forcing inputs on a running engine is the technician's risk: a warning, not a refusal.
    if (live_.mode != 0)
        (void)platform_.messageBox(mainWindow_, "Please shut down the engine to proceed!", "Notice",
                                   MessageIcon::warning, MessageButtons::ok);
    if (!linked) {
        (void)platform_.messageBox(mainWindow_, "Communication time-out", "Notice", MessageIcon::warning,
                                   MessageButtons::ok);
    } else {
        askPassword();
        SettingsSession session = settingsSession();
        if (!state_.accessDenied)
            (void)ForceInputsDialog(session).run(mainWindow_);
    }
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
        if (!state_.accessDenied && FreeAirCalDialog(session, live_.mode, calibrationSeconds_).run(mainWindow_) == -1)
            (void)platform_.messageBox(mainWindow_, "Error creating export dialog", "", MessageIcon::none,
                                       MessageButtons::ok);
    }
    platform_.postCommand(mainWindow_, cmdConnect);
}

void Shell::dynamicScheduleCommand()
{
    stopPoll();
    const bool versionRead = readSettingsBlock(firmwareVersionRef, 2) == MB_SUCCESS;
    if (versionRead)
        state_.firmwareVersion = settingsRead_.value(firmwareVersionRef);
    if (state_.firmwareVersion < firmware::dynamicSchedule) {
        (void)platform_.messageBox(mainWindow_, "Feature not supported.", "Notice", MessageIcon::warning,
                                   MessageButtons::ok);
        return;
    }
    openSettingsDialog<O2ScheduleDialog>(readSettingsBlock(194, 22) == MB_SUCCESS && versionRead);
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
    platform_.checkMenuItem(mainWindow_, cmdLogDisable, commandId == cmdLogDisable);
}

void Shell::commPortCommand()
{
    stopPoll();
    const int result = CommPortDialog(platform_, state_).run(mainWindow_);
    if (result == -1) {
        (void)platform_.messageBox(mainWindow_, "Dialog failed!", "Notice", MessageIcon::information,
                                   MessageButtons::ok);
        return;
    }
    if (result != commandOk)
        return; // Cancel: polling stays stopped

    if (master_.isOpen())
        master_.close();
    const ModbusResult opened = master_.open(state_.portName, controllerLine);
    // The next start opens the chosen port. Only the name is stored; the device id is not.
    if (std::FILE* portFile = std::fopen(portFilePath().c_str(), "w")) {
        std::fputs(state_.portName.c_str(), portFile);
        std::fclose(portFile);
    }
    (void)PortConfigDialog(platform_, portConfig_, state_.portName).run(mainWindow_);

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
