#include "corvane_resources.h"

#include "command_ids.h"
#include "corvane_icon.xpm.h"
#include "platform.h"

namespace {

using Item = MenuItemTemplate;

Item command(const char* text, int id, bool checked = false)
{
    return {Item::Kind::command, text, id, checked, {}};
}

Item separator()
{
    return {Item::Kind::separator, {}, 0, false, {}};
}

Item popup(const char* text, std::vector<Item> items)
{
    return {Item::Kind::popup, text, 0, false, std::move(items)};
}

MenuTemplate mainMenu()
{
    // The blank runs before the key names line the keys up in the menu.
    return {mainMenuId,
            {
                popup("Action", {command("Connect        F12", cmdConnect), command("Disconnect", cmdDisconnect),
                                 separator(), command("Playback", cmdPlayback),
                                 popup("Log File", {command("Enable", cmdLogEnable, true), command("Disable", cmdLogDisable)}),
                                 separator(), command("Print Report", cmdPrintReport), command("Exit", cmdExit)}),
                popup("Valve Settings",
                      {command("&Pressure Settings      F2", cmdPressureSettings),
                       command("&O2 Sensor Settings   F3", cmdO2SensorSettings),
                       command("&Governor Settings     F4", cmdGovernorSettings),
                       command("&Calibrate Valve          F5", cmdCalibrateValve),
                       command("&Upload Settings        F6", cmdUploadSettings),
                       command("&Download Settings    F7", cmdDownloadSettings)}),
                popup("Comm Setup", {command("Comm Port", cmdCommPort), command("Comm Port Properties", cmdCommPortProperties)}),
                popup("Zoom", {command("&Zoom In      ", cmdZoomIn), command("&Zoom Out    ", cmdZoomOut)}),
                popup("Tools", {command("Digital Inputs", cmdDigitalInputs), command("O2 Sensor Cal", cmdO2SensorCal),
                                command("Dynamic Schedule", cmdDynamicSchedule)}),
            }};
}

std::vector<DialogTemplate> dialogs()
{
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
             {1022, ControlKind::edit, "", 13, 31, 80, 13, styleDigitsOnly | stylePassword},
             {commandOk, ControlKind::button, "OK", 119, 12, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 119, 30, 50, 14},
         }},
        {commPortDialogId,
         "Select Communication Port",
         160,
         116,
         {
             {-1, ControlKind::groupBox, "Comm Port", 10, 7, 138, 99},
             {-1, ControlKind::label, "COM", 43, 28, 18, 10},
             {1005, ControlKind::edit, "", 64, 26, 34, 12, styleDigitsOnly},
             {-1, ControlKind::label, "Device ID", 30, 52, 32, 11},
             {1016, ControlKind::edit, "", 64, 49, 36, 13, styleDigitsOnly},
             {commandOk, ControlKind::button, "OK", 16, 84, 50, 14, styleDefault},
             {commandCancel, ControlKind::button, "Cancel", 90, 84, 50, 14},
         }},
    };
}

} // namespace

const ResourceTable& corvaneResources()
{
    static const ResourceTable table{{mainMenu()}, dialogs(), {{mainIconId, corvaneIconXpm}}};
    return table;
}
