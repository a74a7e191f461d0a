// The menu and the templates as the shell's windows get them.

#include "platform/headless/headless_platform.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"
#include "resources/settings_dialog_ids.h"

#include <gtest/gtest.h>

namespace {

// Each command entry becomes its numeric id, a space, then its text exactly as the template holds
// it. The result is compared with the expected list in menu order, so the check covers the ids,
// the texts and their order together.
TEST(Resources, MainMenuItemsTextsAndIds)
{
    HeadlessPlatform platform(corvaneResources());
    // The window procedure returns 0 for every message. The test only reads the menu and the icon,
    // so no message needs handling.
    const WindowHandle window =
        platform.createMainWindow({"t", mainMenuId, mainIconId, {}}, [](WindowHandle, const Message&) { return 0; });
    std::vector<std::string> commands;
    // Only entries of the command kind are kept; every other kind is dropped. The expected list
    // therefore holds leaf commands alone.
    for (const MenuEntry& entry : platform.menuItems(window))
        if (entry.kind == MenuItemTemplate::Kind::command)
            commands.push_back(std::to_string(entry.id) + " " + entry.text);
    // The padding spaces and accelerator texts are part of each entry's text and are compared byte
    // for byte, trailing spaces included.
    const std::vector<std::string> expected = {
        "40001 Connect        F12",
        "40002 Disconnect",
        "40015 Playback",
        "40013 Enable",
        "40014 Disable",
        "40041 Add Mark\xE2\x80\xA6",
        "40026 Print Report",
        "40009 Exit",
        "40031 &Pressure Settings      F2",
        "40032 &O2 Sensor Settings   F3",
        "40021 &Governor Settings     F4",
        "40033 &Calibrate Valve          F5",
        "40034 &Upload Settings        F6",
        "40035 &Download Settings    F7",
        "40006 Comm Port",
        "40007 Comm Port Properties", "40039 Reconnect Automatically", "40040 Line Monitor",
        "40019 &Zoom In      ",
        "40020 &Zoom Out    ",
        "40029 Digital Inputs",
        "40036 O2 Sensor Cal",
        "40037 Dynamic Schedule",
        "40038 Restore Points\u2026",
    };
    EXPECT_EQ(commands, expected);
    // No command has run yet, so these checked states come from the menu template itself: Enable
    // starts checked and Disable unchecked.
    EXPECT_TRUE(platform.isMenuItemChecked(window, cmdLogEnable));
    EXPECT_FALSE(platform.isMenuItemChecked(window, cmdLogDisable));
    // The icon is looked up in the resource set directly, so this fails if the template names an
    // icon the resources do not hold.
    EXPECT_NE(corvaneResources().findIcon(mainIconId), nullptr);
}

TEST(Resources, ConnectingDialogGeometry)
{
    // The template is read straight from the resource set, with no platform and no window.
    const DialogTemplate* connecting = corvaneResources().findDialog(connectingDialogId);
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->title, "Establishing communication");
    EXPECT_EQ(connecting->width, 290);
    EXPECT_EQ(connecting->height, 86);
    // This is an ASSERT so that a shorter list stops the test before controls[1] and controls[2]
    // are indexed.
    ASSERT_EQ(connecting->controls.size(), 3U);
    // Controls are taken by position, so the template must keep the order message text, progress
    // bar, Cancel button.
    const ControlTemplate& progress = connecting->controls[1];
    EXPECT_EQ(progress.id, connectingProgressId);
    // Tying the four fields and comparing them with one tuple checks the whole rectangle in one
    // step, and a failure prints all four values.
    EXPECT_EQ(std::tie(progress.x, progress.y, progress.width, progress.height), std::make_tuple(30, 35, 218, 11));
    EXPECT_EQ(connecting->controls[2].text, "Cancel");
    EXPECT_EQ(connecting->controls[0].text, "Corvane is connecting to the valve. Please wait...");
}

// From the keyboard: Tab walks the edit fields in field order, then the buttons; Enter presses
// the default button (Change). Every control lies inside its dialog, and none covers another.
TEST(Resources, SettingsDialogsTabThroughTheirFieldsInOrderAndNothingOverlaps)
{
    // fields is the expected Tab order of the tab-stopping edit controls. defaultButton is the one
    // button id that must carry styleDefault.
    struct Case {
        int templateId;
        std::vector<int> fields;
        int defaultButton;
    };
    // The schedule interleaves its columns point by point: point 0 pressure, point 0 O2, point 1
    // pressure, and so on. That gives 2 x schedulePoints ids.
    std::vector<int> scheduleFields;
    for (int point = 0; point < schedulePoints; ++point)
        scheduleFields.insert(scheduleFields.end(), {schedulePressureId(point), scheduleO2Id(point)});
    // The governor's tab order is its field array in array order, followed by the IC speed gain.
    std::vector<int> governorFields(std::begin(governorFieldIds), std::end(governorFieldIds));
    // The force rows' status boxes only show: Tab passes them.
    const std::vector<int> forceFields(std::begin(forceValueIds), std::end(forceValueIds));
    governorFields.push_back(governorIcSpeedGainId);
    // The free-air calibration dialog expects no tab-stopping edit at all. The register editor's
    // default button is its Change button, and every other dialog's default is commandOk.
    const Case cases[] = {
        {pressureDialogId,
         {pressureDefaultId, pressureMaximumId, pressureMinimumId, pressureProportionalId, pressureIntegralId,
          pressureAltStartId, pressureDitherAmplitudeId, pressureDitherPeriodId, pressureDitherEnabledId},
         commandOk},
        {o2SettingsDialogId,
         {o2SetPointId, o2IntegralGainId, o2WarmUpTimerId, o2CalibrationTimerId, o2DitherAmplitudeId, o2DitherPeriodId,
          o2DitherEnabledId},
         commandOk},
        {governorDialogId, governorFields, commandOk},
        {scheduleDialogId, scheduleFields, commandOk},
        {registerEditorDialogId, {editorValueId}, editorChangeId},
        {freeAirCalDialogId, {}, commandOk},
        {forceInputsDialogId, forceFields, commandOk},
        {travelerDialogId,
         {travelerValveSerialId, travelerBoardSerialId, travelerBoardVersionId, travelerHardwareVersionId,
          travelerPartNumberId, travelerEngineTypeId, travelerCustomerId, travelerTechnicianId, travelerCommentsId},
         commandOk},
        {uploadDialogId, {uploadPathId, uploadNoteId}, commandOk},
        {downloadDialogId, {downloadPathId}, commandOk},
    };
    for (const Case& c : cases) {
        // Each failure is tagged with the template id, so a failing case can be told apart inside
        // the single loop.
        SCOPED_TRACE(c.templateId);
        const DialogTemplate* dialog = corvaneResources().findDialog(c.templateId);
        // A missing template ends the whole test here, and the cases after it are not checked.
        ASSERT_NE(dialog, nullptr);
        std::vector<int> edits;
        bool buttonSeen = false;
        for (const ControlTemplate& control : dialog->controls) {
            // Edits styled styleNoTabStop are skipped, because Tab passes them.
            if (control.kind == ControlKind::edit && (control.style & styleNoTabStop) == 0) {
                edits.push_back(control.id);
                // buttonSeen becomes true only after the first button, so any tab-stopping edit
                // listed after a button fails. This follows from Tab order being template order.
                EXPECT_FALSE(buttonSeen) << "field " << control.id << " comes after a button";
            }
            buttonSeen = buttonSeen || control.kind == ControlKind::button;
            if (control.kind == ControlKind::button) {
                // A button must have styleDefault exactly when it is the case's default button.
                // For the pressure dialog, commandOk must carry it and every other button must
                // not.
                EXPECT_EQ((control.style & styleDefault) != 0, control.id == c.defaultButton) << control.text;
            }
            // The bounds are inclusive: a control whose right edge equals the dialog width still
            // lies inside.
            EXPECT_TRUE(control.x >= 0 && control.y >= 0 && control.x + control.width <= dialog->width &&
                        control.y + control.height <= dialog->height)
                << "control " << control.id << " \"" << control.text << "\" leaves the dialog";
        }
        // The vectors are compared element by element, so the same edits in another order also
        // fail.
        EXPECT_EQ(edits, c.fields);
        // Each unordered pair is checked once, because j always starts after i.
        for (std::size_t i = 0; i < dialog->controls.size(); ++i)
            for (std::size_t j = i + 1; j < dialog->controls.size(); ++j) {
                // A combo box's height is that of its dropped-down list; closed it is one field high.
                const auto closed = [](ControlTemplate control) {
                    // The lambda takes its control by value, so only the copy's height changes and
                    // the template is untouched.
                    if (control.kind == ControlKind::comboBox)
                        control.height = 14;
                    return control;
                };
                const ControlTemplate a = closed(dialog->controls[i]);
                const ControlTemplate b = closed(dialog->controls[j]);
                // A pair is skipped when either control is hidden.
                if ((a.style | b.style) & styleHidden)
                    continue;
                // Two rectangles are apart when one lies wholly left, right, above or below the
                // other. Shared edges count as apart: a.x + a.width == b.x passes.
                const bool apart =
                    a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << "\"" << a.text << "\" (" << a.id << ") and \"" << b.text << "\" (" << b.id
                                   << ") overlap";
            }
    }
}

} // namespace
