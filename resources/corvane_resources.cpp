/*
 * Builds the program's resource table: the main menu, the dialog layouts and the icon, all
 * described as data. Three small helpers fill MenuItemTemplate values, and mainMenu nests them
 * into popups. dialogs lists the built-in dialog layouts. corvaneResources joins these with the
 * settings dialogs from settings_templates.h into one table, built on first use.
 */
#include "resources/corvane_resources.h"

#include "platform/platform.h"
#include "resources/command_ids.h"
#include "resources/corvane_icon.xpm.h"
#include "resources/settings_templates.h"

namespace {

using Item = MenuItemTemplate;

// Fields follow MenuItemTemplate's order: kind, text, id, checked, child items. A command has no
// children. checked defaults to false, and only Log File's Enable passes true.
Item command(const char* text, int id, bool checked = false) { return {Item::Kind::command, text, id, checked, {}}; }

// A divider line with no text, id 0 and no children.
Item separator() { return {Item::Kind::separator, {}, 0, false, {}}; }

// A popup has no command id of its own (0). Its items are moved in as children, so popups can
// nest, as Log File does under Action.
Item popup(const char* text, std::vector<Item> items) { return {Item::Kind::popup, text, 0, false, std::move(items)}; }

// Five top-level popups in this order: Action, Valve Settings, Comm Setup, Zoom, Tools, with Log
// File nested inside Action. Key names such as F12 or F2 are only part of the label text; nothing
// here binds the keys.
MenuTemplate mainMenu()
{
    // The blank runs before the key names line the keys up in the menu.
    return {mainMenuId,
            {
                popup("Action",
                      {command("Connect        F12", cmdConnect), command("Disconnect", cmdDisconnect), separator(),
                       command("Playback", cmdPlayback),
                       popup("Log File", {command("Enable", cmdLogEnable, true), command("Disable", cmdLogDisable)}),
                       command("Add Mark\u2026", cmdAddMark), separator(), command("Print Report", cmdPrintReport),
                       command("Exit", cmdExit)}),
                popup("Valve Settings", {command("&Pressure Settings      F2", cmdPressureSettings),
                                         command("&O2 Sensor Settings   F3", cmdO2SensorSettings),
                                         command("&Governor Settings     F4", cmdGovernorSettings),
                                         command("&Calibrate Valve          F5", cmdCalibrateValve),
                                         command("&Upload Settings        F6", cmdUploadSettings),
                                         command("&Download Settings    F7", cmdDownloadSettings)}),
                popup("Comm Setup",
                      {command("Comm Port", cmdCommPort), command("Comm Port Properties", cmdCommPortProperties),
                       command("Reconnect Automatically", cmdReconnectAutomatically),
                       command("Line Monitor", cmdLineMonitor)}),
                popup("Zoom", {command("&Zoom In      ", cmdZoomIn), command("&Zoom Out    ", cmdZoomOut)}),
                popup("Tools", {command("Digital Inputs", cmdDigitalInputs), command("O2 Sensor Cal", cmdO2SensorCal),
                                command("Dynamic Schedule", cmdDynamicSchedule),
                                command("Restore Points\u2026", cmdRestorePoints)}),
            }};
}

// Each dialog is given as id, title, width, height and its controls. Each control is given as id,
// kind, text, position and size, with an optional style. Controls with id -1 are labels and group
// boxes that carry no id of their own.
std::vector<DialogTemplate> dialogs()
{
    // commandOk and commandCancel are shared across dialogs; the playback and line monitor dialogs
    // label their commandCancel button "Close". Style flags combine with |, as in the password
    // field's styleDigitsOnly | stylePassword. Only one button per dialog carries styleDefault.
    return {
        {connectingDialogId,
         "Establishing communication",
         290,
         86,
         {
             {-1, ControlKind::label, "Corvane is connecting to the valve. Please wait...", 31, 17, 222, 13},
             {connectingProgressId, ControlKind::progressBar, "", 30, 35, 218, 11},
             {commandCancel, ControlKind::button, "Cancel", 117, 56, 50, 14},
         }},
        {passwordDialogId,
         "Required Information",
         182,
         60,
         {
             {-1, ControlKind::label, "Enter Password:", 13, 17, 73, 13},
             {passwordEditId, ControlKind::edit, "", 13, 31, 80, 13, styleDigitsOnly | stylePassword},
             {commandOk, ControlKind::button, "OK", 119, 12, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 119, 30, 50, 14},
         }},
        // Beside the port number and the device id, the serial ports found: a row chosen is the
        // port, by its own name (a COMn link fills the number).
        {commPortDialogId,
         "Select Communication Port",
         460,
         150,
         {
             {-1, ControlKind::groupBox, "Comm Port", 10, 7, 138, 99},
             {-1, ControlKind::label, "COM", 43, 28, 18, 10},
             {commPortNumberId, ControlKind::edit, "", 64, 26, 34, 12, styleDigitsOnly},
             {-1, ControlKind::label, "Device ID", 30, 52, 32, 11},
             {commPortDeviceIdId, ControlKind::edit, "", 64, 49, 36, 13, styleDigitsOnly},
             {-1, ControlKind::label, "1 - 247", 104, 52, 38, 11},
             {commandOk, ControlKind::button, "OK", 16, 84, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 90, 84, 50, 14},
             {-1, ControlKind::label, "Serial ports found:", 158, 7, 120, 10},
             {commPortListId, ControlKind::listView, "", 158, 19, 294, 80},
             {commPortChosenId, ControlKind::label, "", 158, 103, 294, 10},
             {commPortTestId, ControlKind::button, "Test", 158, 116, 50, 14},
             {commPortRefreshId, ControlKind::button, "Refresh", 402, 116, 50, 14},
             {commPortTestResultId, ControlKind::label, "", 212, 118, 186, 24},
         }},
        // Playback: a day, a log file of that day (or the whole day), the transport under the
        // trackbar, and the export of a part of it.
        {playbackDialogId,
         "Playback Dialog",
         262,
         164,
         {
             {-1, ControlKind::label, "Select date", 10, 8, 70, 10},
             {playbackDateId, ControlKind::datePicker, "", 10, 20, 70, 14},
             {-1, ControlKind::label, "Select file", 90, 8, 70, 10},
             {playbackPathId, ControlKind::edit, "", 90, 20, 162, 14, styleReadOnly},
             {playbackOpenDayId, ControlKind::button, "Open Day", 148, 38, 50, 14},
             {playbackOpenFileId, ControlKind::button, "Open File", 202, 38, 50, 14},
             {-1, ControlKind::label, "Navigate", 10, 58, 70, 10},
             {playbackTrackbarId, ControlKind::trackbar, "", 10, 70, 242, 22},
             {playbackBackwardId, ControlKind::button, "<<", 10, 100, 30, 14},
             {playbackPauseId, ControlKind::button, "||", 44, 100, 30, 14},
             {playbackPlayId, ControlKind::button, "Play", 78, 100, 40, 14},
             {playbackStopId, ControlKind::button, "Stop", 122, 100, 40, 14},
             {playbackForwardId, ControlKind::button, ">>", 166, 100, 30, 14},
             {commandCancel, ControlKind::button, "Close", 212, 100, 40, 14},
             {-1, ControlKind::label, "Go to time (hh:mm:ss)", 10, 124, 80, 10},
             {playbackGoToTimeId, ControlKind::edit, "", 92, 122, 50, 14},
             {playbackGoToId, ControlKind::button, "Go", 146, 122, 30, 14},
             {playbackSpeedId, ControlKind::comboBox, "", 182, 122, 70, 60},
             {-1, ControlKind::label, "Export", 10, 144, 24, 10},
             {playbackExportFromId, ControlKind::edit, "", 36, 142, 40, 14},
             {-1, ControlKind::label, "to", 80, 144, 10, 10},
             {playbackExportToId, ControlKind::edit, "", 92, 142, 40, 14},
             {playbackExportCsvId, ControlKind::button, "CSV...", 146, 142, 50, 14},
             {playbackExportPngId, ControlKind::button, "Chart PNG...", 202, 142, 50, 14},
         }},
        // Comm Port Properties: what the line should use; the choice is kept, not applied.
        // A combo box's height is that of its dropped-down list.
        {portConfigDialogId,
         "Port Properties",
         170,
         146,
         {
             {-1, ControlKind::label, "Port:", 10, 10, 60, 10},
             {portConfigPortNameId, ControlKind::label, "", 75, 10, 85, 10},
             {-1, ControlKind::label, "Bits per second:", 10, 30, 60, 10},
             {portConfigBaudId, ControlKind::comboBox, "", 75, 28, 85, 90},
             {-1, ControlKind::label, "Data bits:", 10, 48, 60, 10},
             {portConfigDataBitsId, ControlKind::comboBox, "", 75, 46, 85, 60},
             {-1, ControlKind::label, "Parity:", 10, 66, 60, 10},
             {portConfigParityId, ControlKind::comboBox, "", 75, 64, 85, 70},
             {-1, ControlKind::label, "Stop bits:", 10, 84, 60, 10},
             {portConfigStopBitsId, ControlKind::comboBox, "", 75, 82, 85, 50},
             {-1, ControlKind::label, "Flow control:", 10, 102, 60, 10},
             {portConfigFlowControlId, ControlKind::comboBox, "", 75, 100, 85, 50},
             {commandOk, ControlKind::button, "OK", 25, 124, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 95, 124, 50, 14},
         }},
        // Add Mark: a moment of the live log, with a short text kept beside the hour's log.
        {addMarkDialogId,
         "Add Mark",
         220,
         66,
         {
             {addMarkTimeId, ControlKind::label, "", 7, 7, 206, 10},
             {addMarkTextId, ControlKind::edit, "", 7, 21, 206, 12},
             {commandOk, ControlKind::button, "OK", 56, 44, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 114, 44, 50, 14},
         }},
        // Line Monitor: every frame on the line as it goes, beside the main window.
        {lineMonitorDialogId,
         "Line Monitor",
         480,
         300,
         {
             {lineMonitorListId, ControlKind::listView, "", 7, 7, 466, 246},
             {lineMonitorCountersId, ControlKind::label, "", 7, 258, 466, 10},
             {lineMonitorPauseId, ControlKind::button, "Pause", 7, 278, 50, 14},
             {lineMonitorClearId, ControlKind::button, "Clear", 62, 278, 50, 14},
             {lineMonitorSaveId, ControlKind::button, "Save as Text...", 117, 278, 60, 14},
             {commandCancel, ControlKind::button, "Close", 423, 278, 50, 14},
         }},
    };
}

} // namespace

// Returns one table shared by every caller. It is built on the first call, and the reference stays
// valid until the program ends.
const ResourceTable& corvaneResources()
{
    // A function-local static initialised by an immediately invoked lambda: the language runs the
    // lambda once, even if the first calls come from several threads at the same time.
    static const ResourceTable table = [] {
        std::vector<DialogTemplate> all = dialogs();
        // The settings dialogs are appended after the built-in ones, each moved out of the vector
        // that settingsDialogTemplates returned.
        for (DialogTemplate& settings : settingsDialogTemplates())
            all.push_back(std::move(settings));
        // The table holds one menu, all the dialogs, and one icon pairing mainIconId with the XPM
        // image data.
        return ResourceTable{{mainMenu()}, std::move(all), {{mainIconId, corvaneIconXpm}}};
    }();
    return table;
}
