// The settings dialogs as a technician drives them through the menu, on the headless platform
// against a register slave on a pseudo-terminal (register r holds r x 10 unless a test sets
// it): what each shows, what Change and the save command write and in which order, what is
// refused, and what a failing controller looks like.

#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <set>

namespace {

// The save command writes this value to register 144. That register holds 1440 (144 x 10) until a
// save reaches the slave.
constexpr int saveCommandValue = 4660;

// mark_ records the slave's traffic count at the moment the dialog opens. The helpers then slice
// the traffic from that point, so reads made while filling the dialog are left out.
class SettingsDialogs : public ShellOnSlave {
protected:
    // Polls the slave, then runs the menu command; `inside` plays the technician in the dialog
    // of `templateId` and must close it.
    void drive(int firmware, int command, int templateId, const std::function<void(DialogDriver&)>& inside)
    {
        // startPolling followed by 400 ms of simulated time lets the connection settle before the
        // menu command runs.
        startPolling(firmware);
        platform_.runFor(400);
        // Calibrate Valve asks for a password first. Its handler is queued before the command so
        // that it answers that dialog before the register editor opens.
        if (command == cmdCalibrateValve)
            platform_.onNextDialog(passwordDialogId, [](DialogDriver& dialog) {
                dialog.typeText(passwordEditId, "7046");
                dialog.press(commandOk);
            });
        // The flag is reset here so that an earlier drive call's dialog cannot satisfy the check
        // below.
        opened_ = false;
        // The handler captures `inside` and the fixture by reference. It must therefore run before
        // drive returns, which happens during chooseMenuItem and runFor.
        platform_.onNextDialog(templateId, [&](DialogDriver& dialog) {
            opened_ = true;
            // The mark is taken after the dialog's opening reads. In the governor test, the entry
            // at mark_ - 1 is the read of 186..187.
            mark_ = slave_.trafficCount();
            inside(dialog);
        });
        platform_.chooseMenuItem(window(), command);
        // Only 100 ms run after the command, so `inside` must close the dialog itself.
        platform_.runFor(100);
        // A fatal assertion inside a helper returns only from the helper, so the calling test goes
        // on and checks traffic from whatever ran.
        ASSERT_TRUE(opened_) << "the dialog did not open";
    }
    // The requests since the dialog opened.
    [[nodiscard]] std::vector<std::string> trafficInDialog() const
    {
        const std::vector<std::string> traffic = slave_.traffic();
        // std::min clamps the start to the traffic size. A mark past the end gives an empty slice
        // instead of an iterator out of range: with mark_ 10 and 8 entries, the slice starts and
        // ends at 8.
        return {traffic.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, traffic.size())), traffic.end()};
    }
    // Only the writes since the dialog opened.
    [[nodiscard]] std::vector<std::string> writesInDialog() const
    {
        std::vector<std::string> writes;
        // The six characters of "write " are stripped, leaving only the range, such as "126..126".
        for (const std::string& entry : trafficInDialog())
            if (entry.starts_with("write "))
                writes.push_back(entry.substr(6));
        return writes;
    }
    // This reads the most recent dialog in the history, so at least one dialog must have run. The
    // tests compare its result with 1 or 2.
    [[nodiscard]] std::optional<int> lastDialogResult() const { return platform_.dialogHistory().back().result; }

    bool opened_ = false;
    std::size_t mark_ = 0;
};

using Writes = std::vector<std::string>;

TEST_F(SettingsDialogs, PressureShowsTheRegistersAndAnUntouchedChangeWritesThemBackExactly)
{
    // Register 123 is shown divided by 1000, so -4095 shows as "-4.095". An untouched Change must
    // write -4095 back exactly.
    slave_.set(123, -4095); // shown -4.095: the round trip through binary floating point gave -4094
    // A value of -1 in register 110 is shown signed in Dither Enabled as "-1".
    slave_.set(110, -1);
    drive(720, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.title(), "Pressure Settings");
        EXPECT_EQ(dialog.focusedId(), pressureDefaultId) << "the first field has the focus";
        EXPECT_TRUE(dialog.control(pressureDefaultId).allSelected) << "with its text selected";
        EXPECT_EQ(dialog.text(pressureDefaultId), "-4.095");
        // Register 132 holds its default 1320, which is shown as "1.320". Whole-number fields such
        // as the proportional gain show the raw register, 1260.
        EXPECT_EQ(dialog.text(pressureMaximumId), "1.320");
        EXPECT_EQ(dialog.text(pressureProportionalId), "1260");
        EXPECT_EQ(dialog.text(pressureDitherAmplitudeId), "1090");
        EXPECT_EQ(dialog.text(pressureDitherEnabledId), "-1");

        dialog.pressEnter(); // Change
        EXPECT_EQ(dialog.text(settingsStatusId), "Valve settings are successfully updated!");
        dialog.pressEscape(); // Close
    });
    // An untouched Change writes these seven ranges in this order. The last range, 108..111,
    // covers four registers, so unedited ones such as 111 go back with the value read.
    EXPECT_EQ(writesInDialog(),
              (Writes{"126..126", "127..127", "133..133", "132..132", "123..123", "188..188", "108..111"}));
    EXPECT_EQ(slave_.get(123), -4095);
    EXPECT_EQ(slave_.get(111), 1110) << "can_enable goes back as read";
    EXPECT_EQ(lastDialogResult(), 2);
    // After Close, 400 ms more let the shell disconnect, reconnect and resume polling.
    platform_.runFor(400);
    EXPECT_TRUE(polling()) << "Disconnect, Connect, and polling again";
}

// Scaled entries are multiplied by 1000: 2.5 becomes 2500, -8 becomes -8000 and 24 becomes 24000.
// The alternate start 1.2345 gives 1234.5, and the fraction is cut to 1234 rather than rounded.
TEST_F(SettingsDialogs, PressureChangeWritesTheEntriesThenSaveCommitsAndTheGaugeFollows)
{
    drive(720, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        dialog.typeText(pressureDefaultId, "2.5");
        dialog.typeText(pressureMinimumId, "-8");
        dialog.typeText(pressureMaximumId, "24");
        dialog.typeText(pressureAltStartId, "1.2345");
        dialog.typeText(pressureDitherEnabledId, "-1");
        // commandOk is Change; Save & Close then sends the save command as the last write.
        dialog.press(commandOk);
        dialog.press(settingsSaveCloseId);
    });
    EXPECT_EQ(slave_.get(123), 2500);
    EXPECT_EQ(slave_.get(133), -8000);
    EXPECT_EQ(slave_.get(132), 24000);
    EXPECT_EQ(slave_.get(188), 1234) << "truncated";
    EXPECT_EQ(slave_.get(110), -1);
    EXPECT_EQ(writesInDialog().back(), "144..144");
    EXPECT_EQ(slave_.get(144), saveCommandValue);
    // The gauge range in the shell's state follows the newly written minimum and maximum.
    EXPECT_DOUBLE_EQ(state().pressureMin, -8.0);
    EXPECT_DOUBLE_EQ(state().pressureMax, 24.0);
    EXPECT_EQ(lastDialogResult(), 2);
}

// Each case holds a firmware version, the field ids that must be disabled, and the exact writes an
// untouched Change sends.
struct FirmwareCase {
    int firmware;
    std::vector<int> disabled;
    Writes writes;
};

// PrintTo lets gtest print a failing parameter as "firmware N" instead of raw bytes.
void PrintTo(const FirmwareCase& c, std::ostream* out) { *out << "firmware " << c.firmware; }

class PressureByFirmware : public SettingsDialogs, public ::testing::WithParamInterface<FirmwareCase> {};

// Firmware 461 writes neither 188 nor 108..111; firmware 604 writes 188 but not 108..111.
TEST_P(PressureByFirmware, OlderFirmwareDisablesTheFieldsItLacksAndWritesNothingThere)
{
    const FirmwareCase& c = GetParam();
    drive(c.firmware, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        for (const int id : c.disabled)
            EXPECT_FALSE(dialog.isEnabled(id)) << id;
        dialog.pressEnter();
        dialog.pressEscape();
    });
    EXPECT_EQ(writesInDialog(), c.writes);
}

// The name generator prefixes the version with 'v' by inserting one character at position 0,
// giving the names v461 and v604.
INSTANTIATE_TEST_SUITE_P(
    Pressure, PressureByFirmware,
    ::testing::Values(FirmwareCase{461,
                                   {pressureAltStartId, pressureDitherAmplitudeId, pressureDitherPeriodId,
                                    pressureDitherEnabledId},
                                   {"126..126", "127..127", "133..133", "132..132", "123..123"}},
                      FirmwareCase{604,
                                   {pressureDitherAmplitudeId, pressureDitherPeriodId, pressureDitherEnabledId},
                                   {"126..126", "127..127", "133..133", "132..132", "123..123", "188..188"}}),
    [](const auto& test) {
        std::string name = std::to_string(test.param.firmware);
        return name.insert(0, 1, 'v');
    });

TEST_F(SettingsDialogs, AnEntryTheRegisterCannotHoldWritesNothingAndNamesTheField)
{
    struct Case {
        int field;
        const char* typed;
        const char* status;
    };
    // Scaled fields hold a signed 16-bit value divided by 1000, so -40 is refused: -40000 is below
    // -32768. The proportional gain is unsigned, so both 70000 and -1 fall outside 0 to 65535. An
    // empty entry is refused too.
    const Case cases[] = {
        {pressureDefaultId, "abc", "Default Pressure: enter a number from -32.768 to 32.767."},
        {pressureMinimumId, "-40", "Minimum Pressure Limit: enter a number from -32.768 to 32.767."},
        {pressureProportionalId, "70000", "Pressure Proportional Gain: enter a whole number from 0 to 65535."},
        {pressureProportionalId, "-1", "Pressure Proportional Gain: enter a whole number from 0 to 65535."},
        {pressureDitherPeriodId, "", "Dither Period: enter a whole number from 0 to 65535."},
        {pressureDitherEnabledId, "65535", "Dither Enabled: enter a whole number from -32768 to 32767."},
    };
    drive(720, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        for (const Case& c : cases) {
            dialog.typeText(c.field, c.typed);
            // Focus is moved to the first field before Enter, so the checks below show that a
            // refusal moves focus back to the refused field.
            dialog.focus(pressureDefaultId);
            dialog.pressEnter();
            EXPECT_EQ(dialog.text(settingsStatusId), c.status);
            EXPECT_EQ(dialog.focusedId(), c.field) << c.status;
            EXPECT_TRUE(dialog.control(c.field).allSelected) << c.status;
            // "1" is valid in every field tested, so the next case's refusal comes from its own
            // field alone.
            dialog.typeText(c.field, "1");
        }
        dialog.pressEscape();
    });
    // Six Change presses, each with one refused field, send no write at all.
    EXPECT_EQ(writesInDialog(), Writes{}) << "nothing is written while one field is refused";
}

TEST_F(SettingsDialogs, FailedWritesAndAFailedSaveAreSaidAndTheDialogStaysOpen)
{
    slave_.refuseWritesAt(127);
    slave_.refuseWritesAt(144);
    bool openAfterSave = false;
    drive(720, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        dialog.pressEnter();
        EXPECT_EQ(dialog.text(settingsStatusId), "Failed to update the settings.");
        dialog.press(settingsSaveCloseId);
        EXPECT_EQ(dialog.text(settingsStatusId), "Failed to save new settings.");
        openAfterSave = dialog.isOpen();
        dialog.pressEscape();
    });
    EXPECT_TRUE(openAfterSave);
    // Eight entries matches the seven ranges of Change plus the save write to 144. Refusals at 127
    // and 144 do not stop the writes after them.
    EXPECT_EQ(writesInDialog().size(), 8U) << "the other writes still go out";
    EXPECT_EQ(lastDialogResult(), 2);
}

TEST_F(SettingsDialogs, AControllerThatStopsAnsweringFailsTheChangeOnceAndCloseStillWorks)
{
    drive(720, cmdPressureSettings, pressureDialogId, [&](DialogDriver& dialog) {
        // The slave goes silent only after the dialog has opened and been filled, so it is only
        // the Change that meets a dead line.
        slave_.setSilent(true);
        dialog.pressEnter();
        EXPECT_EQ(dialog.text(settingsStatusId), "Failed to update the settings.");
        dialog.pressEscape();
    });
    const std::vector<std::string> writes = writesInDialog();
    // The set removes repeated entries, so any number of attempts at 126..126 passes, but any
    // other range fails.
    EXPECT_EQ(std::set<std::string>(writes.begin(), writes.end()), std::set<std::string>{"126..126"})
        << "the first write's attempts, and none of the writes after it";
    EXPECT_EQ(lastDialogResult(), 2);
}

TEST_F(SettingsDialogs, ASettingsCommandWithoutAnOpenLineSaysTheReadFailed)
{
    // The port is linked to a terminal that does not exist, yet startUp still succeeds. The
    // connecting dialog stays the last dialog in the history.
    environment_.linkPort("/dev/pts/no-such-terminal");
    ASSERT_TRUE(shell_.startUp());
    platform_.chooseMenuItem(window(), cmdPressureSettings);
    platform_.runFor(100);
    EXPECT_EQ(messageTexts().back(), "Notice: Failed to read valve settings.");
    EXPECT_EQ(platform_.dialogHistory().back().templateId, connectingDialogId) << "no settings dialog opened";
}

// Register 114 at 10000 shows as 17.20, which is 0.00172 per unit. Typing 17.21 gives 17.21 /
// 0.00172 = 10005.8, rounded to the nearest value 10006.
TEST_F(SettingsDialogs, O2SetPointIsAnAirFuelRatioRoundedToTheNearestRegisterValue)
{
    slave_.set(114, 10000);
    drive(720, cmdO2SensorSettings, o2SettingsDialogId, [&](DialogDriver& dialog) {
        // The title is compared verbatim as two spaces.
        EXPECT_EQ(dialog.title(), "  ");
        EXPECT_EQ(dialog.focusedId(), o2SetPointId);
        EXPECT_EQ(dialog.text(o2SetPointId), "17.20");
        dialog.typeText(o2SetPointId, "17.21");
        dialog.pressEnter();
        dialog.pressEscape();
    });
    // Range 105..108 includes 108, which goes back as read (1080).
    EXPECT_EQ(writesInDialog(), (Writes{"114..114", "130..130", "145..145", "184..184", "105..108"}));
    EXPECT_EQ(slave_.get(114), 10006);
    EXPECT_EQ(slave_.get(108), 1080) << "press_dither_period goes back as read";
}

TEST_F(SettingsDialogs, AnO2SetPointItsRegisterCannotHoldIsRefusedWithTheRange)
{
    drive(720, cmdO2SensorSettings, o2SettingsDialogId, [&](DialogDriver& dialog) {
        dialog.typeText(o2SetPointId, "-5");
        dialog.pressEnter();
        // The upper limit is 65535 x 0.00172 = 112.72. An entry of -5 would give -2907, which as
        // 16 bits is 62629.
        EXPECT_EQ(dialog.text(settingsStatusId), "O2 Sensor Set Point: enter an air/fuel ratio from 0.00 to 112.72.");
        dialog.pressEscape();
    });
    EXPECT_EQ(writesInDialog(), Writes{}) << "-5 would have gone out as 62629";
}

TEST_F(SettingsDialogs, O2CalibrationTimerShowsSixtyWhereTheControllerCannotBeRead)
{
    // With firmware 399 the calibration timer shows 60 and Change writes 60 to register 184. The
    // dither period is disabled and 105..108 is not written.
    drive(399, cmdO2SensorSettings, o2SettingsDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(o2CalibrationTimerId), "60");
        EXPECT_FALSE(dialog.isEnabled(o2DitherPeriodId));
        dialog.pressEnter();
        dialog.pressEscape();
    });
    EXPECT_EQ(writesInDialog(), (Writes{"114..114", "130..130", "145..145", "184..184"}));
    EXPECT_EQ(slave_.get(184), 60);
}

TEST_F(SettingsDialogs, GovernorWritesItsBlockWholeWithTheUneditedRegistersAsRead)
{
    // The governor block 145..171 is written whole, then 178..179, then 186.
    drive(720, cmdGovernorSettings, governorDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.focusedId(), governorFieldIds[0]);
        // transient_reset is not visible but still lies inside the block that is written.
        EXPECT_FALSE(dialog.isVisible(governorFieldIds[4])) << "transient_reset is hidden";
        EXPECT_EQ(dialog.text(governorIcSpeedGainId), "1860");
        dialog.typeText(governorFieldIds[5], "1800"); // Speed Set Point
        // Two spin steps move register 163 from its default 1630 to 1632.
        dialog.spin(governorSpeedGainUpDownId, 2);    // Speed Gain (ADC), 1630 -> 1632
        dialog.pressEnter();
        EXPECT_EQ(dialog.text(governorStatusId), "Valve settings are successfully updated!");
        dialog.pressEscape();
    });
    EXPECT_EQ(slave_.traffic().at(mark_ - 1), "read 186..187") << "the IC speed gain is read as the dialog opens";
    EXPECT_EQ(writesInDialog(), (Writes{"145..171", "178..179", "186..186"}));
    EXPECT_EQ(slave_.get(160), 1800);
    EXPECT_EQ(slave_.get(163), 1632);
    // The unedited registers of the block keep r x 10, so the block is written back with the
    // values read.
    for (const int reference : {145, 159, 162, 171})
        EXPECT_EQ(slave_.get(reference), reference * 10) << reference;
}

// The parameter chooses how the IC speed gain is missing. When false, firmware 439 is used; when
// true, firmware 720 is used with reads at 186 refused.
class GovernorWithoutIcSpeedGain : public SettingsDialogs, public ::testing::WithParamInterface<bool> {};

TEST_P(GovernorWithoutIcSpeedGain, NeverWritesIt)
{
    const bool readFails = GetParam();
    slave_.refuseReadsAt(186, readFails);
    drive(readFails ? 720 : 439, cmdGovernorSettings, governorDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(governorIcSpeedGainId), "");
        EXPECT_FALSE(dialog.isEnabled(governorIcSpeedGainId));
        dialog.pressEnter();
        dialog.pressEscape();
    });
    // In both cases Change stops at 178..179 and never writes 186.
    EXPECT_EQ(writesInDialog(), (Writes{"145..171", "178..179"}));
}

INSTANTIATE_TEST_SUITE_P(Governor, GovernorWithoutIcSpeedGain, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "ReadOf186Fails" : "Firmware439"; });

// Register 214 set to 1 makes the dialog report the schedule as on. Enable then writes 0,
// switching from the state read at opening.
TEST_F(SettingsDialogs, ScheduleRoundsItsO2ColumnDownAndSwitchesTheStateReadAtOpening)
{
    slave_.set(214, 1);
    drive(720, cmdDynamicSchedule, scheduleDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.focusedId(), schedulePressureId(0));
        EXPECT_EQ(dialog.text(settingsStatusId), "Dynamic schedule is on.");
        dialog.typeText(schedulePressureId(0), "1.999");
        // The schedule rounds O2 down: 17.21 / 0.00172 = 10005.8 becomes 10005.
        dialog.typeText(scheduleO2Id(0), "17.21");
        dialog.pressEnter();
        EXPECT_EQ(dialog.text(settingsStatusId), "Valve settings are successfully updated!");
        // Enable closes the dialog by itself; no Escape follows it.
        dialog.press(scheduleEnableId);
    });
    // 194..215 includes 215, which goes back as read (2150). No 144 write follows.
    EXPECT_EQ(writesInDialog(), (Writes{"194..215", "214..214"})) << "Enable/Disable saves nothing";
    EXPECT_EQ(slave_.get(194), 1999);
    EXPECT_EQ(slave_.get(204), 10005) << "the O2 dialog would write 10006";
    EXPECT_EQ(slave_.get(214), 0);
    EXPECT_EQ(slave_.get(215), 2150) << "pwm_timeout goes back as read";
    EXPECT_EQ(lastDialogResult(), 2);
}

// Each command sends its own writes: a Change that found the line dead does not silence the
// Enable/Disable that follows once the line is back.
TEST_F(SettingsDialogs, ScheduleSwitchAfterAFailedChangeSendsItsOwnWrite)
{
    std::string afterChange;
    drive(720, cmdDynamicSchedule, scheduleDialogId, [&](DialogDriver& dialog) {
        // The line is dead only for the Change. It comes back before Enable, so Enable's write
        // must still go out.
        slave_.setSilent(true);
        dialog.pressEnter();
        afterChange = dialog.text(settingsStatusId);
        slave_.setSilent(false);
        dialog.press(scheduleEnableId);
    });
    EXPECT_EQ(afterChange, "Failed to update the settings.");
    EXPECT_EQ(writesInDialog().back(), "214..214");
    EXPECT_EQ(slave_.get(214), 0) << "switched from the state read at opening";
    EXPECT_EQ(lastDialogResult(), 2) << "closed as after any switch";
}

TEST_F(SettingsDialogs, ScheduleRefusalNamesThePointAndTheRange)
{
    std::string status;
    drive(720, cmdDynamicSchedule, scheduleDialogId, [&](DialogDriver& dialog) {
        // Index 9 is named point 10 in the message, because points are counted from 1.
        dialog.typeText(scheduleO2Id(9), "-5");
        dialog.pressEnter();
        status = dialog.text(settingsStatusId);
        dialog.pressEscape();
    });
    EXPECT_EQ(status, "O2 Sensor Set point 10: enter an air/fuel ratio from 0.00 to 112.72.");
    // The refused Change sends nothing; the only write is the save that Close sends.
    EXPECT_EQ(writesInDialog(), Writes{"144..144"}) << "only the save of Close";
}

TEST_F(SettingsDialogs, ScheduleWatchesTheLinkAndAFailedSaveOnCloseIsSaidOnce)
{
    slave_.refuseWritesAt(144);
    bool openAfterFirstClose = false;
    drive(720, cmdDynamicSchedule, scheduleDialogId, [&](DialogDriver& dialog) {
        // Reads at 110 are refused after the dialog opens. The dialog's first request is a read of
        // 110..111, so its periodic check meets the failure.
        slave_.refuseReadsAt(110);
        // After 600 ms the status shows the time-out. The first Escape tries the save, which
        // fails, and the dialog stays open; the second Escape closes it.
        dialog.after(600, [&, dialog] {
            EXPECT_EQ(dialog.text(settingsStatusId), "Communication Time-out.");
            dialog.pressEscape();
            EXPECT_EQ(dialog.text(settingsStatusId), "Failed to save new settings.");
            openAfterFirstClose = dialog.isOpen();
            dialog.pressEscape(); // a lost line must not keep the technician in the dialog
        });
    });
    EXPECT_TRUE(openAfterFirstClose);
    EXPECT_EQ(trafficInDialog().front(), "read 110..111");
    EXPECT_EQ(lastDialogResult(), 2);
}

TEST_F(SettingsDialogs, RegisterEditorListsTheRowsOfTheFirmwareAndWritesTheSignedValue)
{
    constexpr int canEnableRow = 113;
    std::vector<std::string> shown;
    drive(605, cmdCalibrateValve, registerEditorDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.title(), "Calibration Settings");
        const ListState& list = dialog.control(editorListId).list;
        // Firmware 605 lists 114 rows, and the last is can_enable with its raw value 1110.
        ASSERT_EQ(list.rows.size(), 114U);
        EXPECT_EQ(list.rows.back(), (std::vector<std::string>{"can_enable", "1110"}));

        // Change with no typed value sends nothing, not even a read.
        dialog.press(editorChangeId);
        EXPECT_EQ(trafficInDialog(), std::vector<std::string>{}) << "Change without a typed value writes nothing";
        dialog.clickListRow(editorListId, canEnableRow);
        EXPECT_EQ(dialog.text(editorValueId), "1110");
        EXPECT_EQ(dialog.focusedId(), editorValueId);
        dialog.typeText(editorValueId, "-5");
        dialog.pressEnter(); // Change
        shown = dialog.control(editorListId).list.rows[canEnableRow];
        dialog.pressEscape(); // Close: commits nothing
    });
    // -5 is stored as the signed 16-bit value, whose bits are 0xFFFB.
    EXPECT_EQ(slave_.get(111), -5) << "0xFFFB";
    EXPECT_EQ(shown, (std::vector<std::string>{"can_enable", "-5"}));
    EXPECT_EQ(writesInDialog(), Writes{"111..111"});
    // The editor closed with Escape returns 1, where the settings dialogs above return 2.
    EXPECT_EQ(lastDialogResult(), 1);
}

// A value typed for one row, a refusal, then the arrow keys move the highlight: Change writes to
// the row the technician sees selected, never to the row the field was last filled from.
TEST_F(SettingsDialogs, RegisterEditorWritesTheHighlightedRow)
{
    constexpr int o2SetPointRow = 2;
    constexpr int defaultPressureRow = 11;
    drive(720, cmdCalibrateValve, registerEditorDialogId, [&](DialogDriver& dialog) {
        dialog.clickListRow(editorListId, o2SetPointRow);
        dialog.typeText(editorValueId, "abc");
        dialog.pressEnter();
        // The range -32768 to 65535 admits both the signed and the unsigned reading of a register.
        EXPECT_EQ(platform_.messageBoxes().back().text, "o2_sp: enter a whole number from -32768 to 65535.");
        dialog.typeText(editorValueId, "4500");
        // Moving the cursor changes the highlight without refilling the field. "4500" stays and
        // goes to row 11 (register 123), while register 114 keeps 1140.
        dialog.moveListCursor(editorListId, defaultPressureRow);
        dialog.press(editorChangeId);
        dialog.pressEscape();
    });
    EXPECT_EQ(writesInDialog(), Writes{"123..123"});
    EXPECT_EQ(slave_.get(123), 4500);
    EXPECT_EQ(slave_.get(114), 1140);
}

TEST_F(SettingsDialogs, RegisterEditorMovesTheDeviceAddressOnlyToAnAddressThatAnswers)
{
    // Row 23 is register 135. The value 0 is refused because a device address must lie from 1 to
    // 247.
    constexpr int modbusAddressRow = 23;
    drive(720, cmdCalibrateValve, registerEditorDialogId, [&](DialogDriver& dialog) {
        dialog.clickListRow(editorListId, modbusAddressRow);
        dialog.typeText(editorValueId, "0");
        dialog.pressEnter();
        EXPECT_EQ(platform_.messageBoxes().back().text, "modbus_address: enter a device address from 1 to 247.");
        EXPECT_EQ(writesInDialog(), Writes{});
        dialog.typeText(editorValueId, "2");
        dialog.pressEnter();
        dialog.pressEscape();
    });
    // The write reaches the slave at the old address, and the shell then uses 2 for later traffic.
    EXPECT_EQ(writesInDialog(), Writes{"135..135"}) << "written at the old address";
    EXPECT_EQ(state().deviceId, 2U) << "later traffic goes to the new address";
}

TEST_F(SettingsDialogs, RegisterEditorWhoseSaveFailsSaysSoAndReconnects)
{
    slave_.refuseWritesAt(144);
    // commandOk in the editor sends the save. The refusal at 144 is reported in the main window,
    // the dialog closes with 2, and the shell reconnects anyway.
    drive(720, cmdCalibrateValve, registerEditorDialogId, [&](DialogDriver& dialog) { dialog.press(commandOk); });
    EXPECT_EQ(lastDialogResult(), 2);
    EXPECT_EQ(messageTexts().back(), "Notice: Failed to save valve settings!");
    platform_.runFor(400);
    EXPECT_TRUE(polling()) << "reconnected all the same";
}

} // namespace
