// Restore points as a technician meets them, on the headless platform against a register slave
// (register r holds r x 10 unless a test sets it): the controller's settings are read and kept
// before the first write of a connection, once, and nothing is written when they cannot be kept
// unless the technician says to go on.

#include "resources/command_ids.h"
#include "resources/corvane_resources.h"
#include "resources/settings_dialog_ids.h"
#include "settings/restore_point.h"
#include "tests/shell/shell_fixture.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// The settings image of a 7.20 controller, read as a restore point.
const std::vector<std::string> restorePointReads{"read 112..131", "read 132..153", "read 154..177", "read 177..187",
                                                 "read 188..189", "read 188..189", "read 188..189", "read 190..205",
                                                 "read 205..214", "read 101..111", "read 215..237"};

class RestorePoints : public ShellOnSlave {
protected:
    // Opens Pressure Settings on a polling 7.20 controller; `inside` plays the technician.
    void inPressureSettings(const std::function<void(DialogDriver&)>& inside)
    {
        if (!polling()) {
            startPolling(720);
            platform_.runFor(400);
        }
        platform_.onNextDialog(pressureDialogId, [&](DialogDriver& dialog) {
            mark_ = slave_.trafficCount();
            inside(dialog);
        });
        platform_.chooseMenuItem(window(), cmdPressureSettings);
        platform_.runFor(1000); // the reconnect after Close
    }
    [[nodiscard]] std::vector<std::string> trafficSinceMark() const
    {
        const std::vector<std::string> traffic = slave_.traffic();
        return {traffic.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, traffic.size())), traffic.end()};
    }
    [[nodiscard]] std::vector<RestorePoint> kept() const
    {
        return listRestorePoints((environment_.dataHome / "NRD_KST" / "restore").string(), 21457);
    }

    std::size_t mark_ = 0;
};

TEST_F(RestorePoints, TheFirstWriteOfAConnectionComesAfterTheSettingsAreKeptOnce)
{
    slave_.set(134, 21457); // serial_number
    std::vector<std::string> firstChange;
    std::vector<std::string> secondChange;
    inPressureSettings([&](DialogDriver& dialog) {
        dialog.pressEnter();
        firstChange = trafficSinceMark();
        mark_ = slave_.trafficCount();
        dialog.typeText(pressureDefaultId, "5.000");
        dialog.pressEnter();
        secondChange = trafficSinceMark();
        dialog.pressEscape();
    });
    const std::vector<std::string> pressureWrites{"write 126..126", "write 127..127", "write 133..133",
                                                  "write 132..132", "write 123..123", "write 188..188",
                                                  "write 108..111"};
    std::vector<std::string> expected = restorePointReads;
    expected.insert(expected.end(), pressureWrites.begin(), pressureWrites.end());
    EXPECT_EQ(firstChange, expected);
    EXPECT_EQ(secondChange, pressureWrites) << "one restore point a connection, not one a click";

    std::vector<RestorePoint> points = kept();
    ASSERT_EQ(points.size(), 1U);
    EXPECT_EQ(points[0].origin.trigger, "Pressure Settings");
    EXPECT_EQ(points[0].origin.firmwareVersion, 720);
    std::ifstream file(points[0].path);
    std::string first;
    file >> first;
    EXPECT_EQ(first, "1120") << "stroke_gain as the controller held it";

    // Close reconnected: the next write is of a new connection and keeps the settings again.
    inPressureSettings([](DialogDriver& dialog) {
        dialog.pressEnter();
        dialog.pressEscape();
    });
    EXPECT_EQ(kept().size(), 2U);
    EXPECT_EQ(platform_.messageBoxes().size(), 0U) << "nothing to ask when all went well";
}

TEST_F(RestorePoints, SettingsThatCannotBeKeptStopTheWriteUnlessTheTechnicianGoesOn)
{
    slave_.set(134, 21457);
    slave_.refuseReadsAt(215); // the extended block of the image
    platform_.scriptAnswer(Answer::no);
    std::string status;
    inPressureSettings([&](DialogDriver& dialog) {
        dialog.pressEnter();
        status = dialog.text(settingsStatusId);
        dialog.pressEnter(); // Change again: the command stands refused, nothing goes out
        dialog.pressEscape();
    });
    ASSERT_EQ(platform_.messageBoxes().size(), 1U) << "asked once";
    EXPECT_EQ(platform_.messageBoxes()[0].caption, "Restore Point");
    EXPECT_EQ(platform_.messageBoxes()[0].text,
              "The valve's settings could not be saved before this change.\nThe valve did not answer the read of "
              "registers 215 to 237.\nWrite to the valve all the same?");
    EXPECT_EQ(status, "Failed to update the settings.");
    const std::vector<std::string> traffic = trafficSinceMark();
    EXPECT_TRUE(std::none_of(traffic.begin(), traffic.end(), [](const std::string& e) {
        return e.starts_with("write");
    })) << "nothing written";
    EXPECT_EQ(slave_.get(144), 1440) << "no save command either";

    platform_.scriptAnswer(Answer::yes);
    inPressureSettings([&](DialogDriver& dialog) {
        dialog.typeText(pressureDefaultId, "5.000");
        dialog.pressEnter();
        status = dialog.text(settingsStatusId);
        dialog.pressEscape();
    });
    EXPECT_EQ(status, "Valve settings are successfully updated!");
    EXPECT_EQ(slave_.get(123), 5000) << "written once the technician chose to go on";
    EXPECT_TRUE(kept().empty());
}

// A value written by the register editor is not saved in the valve until the save command: the
// technician's Exit asks, the reconnect after the editor's Close does not.
TEST_F(RestorePoints, WritesNotSavedInTheValveAreAskedAboutOnExit)
{
    startPolling(720);
    platform_.runFor(400);
    platform_.onNextDialog(passwordDialogId, [](DialogDriver& dialog) {
        dialog.typeText(passwordEditId, "7046");
        dialog.press(commandOk);
    });
    platform_.onNextDialog(registerEditorDialogId, [](DialogDriver& dialog) {
        dialog.clickListRow(editorListId, 11); // default_pressure
        dialog.typeText(editorValueId, "4500");
        dialog.pressEnter();
        dialog.pressEscape(); // Close: the editor's commit not asked for
    });
    platform_.chooseMenuItem(window(), cmdCalibrateValve);
    platform_.runFor(1000);
    ASSERT_EQ(slave_.get(123), 4500);
    for (const MessageBoxRecord& box : platform_.messageBoxes())
        EXPECT_NE(box.caption, "Unsaved Settings") << "the reconnect after the editor asks nothing";
    EXPECT_TRUE(polling());

    const std::string question = "Settings written to the valve since its last save: 1.\nThe valve loses them "
                                 "when it is switched off.\n\nSave them in the valve now?";
    const std::size_t boxes = platform_.messageBoxes().size();
    platform_.scriptAnswer(Answer::cancel);
    platform_.chooseMenuItem(window(), cmdExit);
    platform_.runFor(100);
    ASSERT_EQ(platform_.messageBoxes().size(), boxes + 1);
    EXPECT_EQ(platform_.messageBoxes().back().caption, "Unsaved Settings");
    EXPECT_EQ(platform_.messageBoxes().back().text, question);
    EXPECT_FALSE(platform_.pendingQuit().has_value()) << "Cancel goes back";
    EXPECT_EQ(slave_.get(144), 1440);

    platform_.scriptAnswer(Answer::yes);
    platform_.chooseMenuItem(window(), cmdExit);
    platform_.runFor(100);
    EXPECT_EQ(slave_.get(144), 4660) << "saved in the valve";
    EXPECT_TRUE(platform_.pendingQuit().has_value());
}

// Tools -> Restore Points: the point kept before a change, what differs now, and Restore through
// Download Settings puts the valve back.
TEST_F(RestorePoints, ARestorePointIsComparedAndRestored)
{
    slave_.set(134, 21457);
    inPressureSettings([](DialogDriver& dialog) {
        dialog.typeText(pressureDefaultId, "5.000");
        dialog.pressEnter();
        dialog.pressEscape();
    });
    ASSERT_EQ(slave_.get(123), 5000);

    std::vector<std::string> row;
    std::string done;
    platform_.onNextDialog(restorePointsDialogId, [&](DialogDriver& dialog) {
        ASSERT_EQ(dialog.control(restoreListId).list.rows.size(), 1U);
        row = dialog.control(restoreListId).list.rows[0];
        dialog.clickListRow(restoreListId, 0);
        dialog.press(restoreCompareId);
        EXPECT_EQ(platform_.messageBoxes().back().text,
                  "Setting (register): the valve now -> the restore point\n\ndefault_pressure (123): 5000 -> 1230");
        platform_.scriptAnswer(Answer::yes);
        dialog.press(restoreRestoreId);
    });
    platform_.onNextDialog(downloadDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(downloadStatusId), "137 values read.");
        dialog.press(downloadStartId);
        dialog.after(3000, [&, dialog] {
            done = dialog.text(downloadStatusId);
            dialog.pressEscape();
        });
    });
    platform_.chooseMenuItem(window(), cmdRestorePoints);
    platform_.runFor(4000);
    ASSERT_EQ(row.size(), 3U);
    EXPECT_EQ(row[1], "Pressure Settings");
    EXPECT_EQ(row[2], "1");
    EXPECT_EQ(done, "Download verified: 1 setting changed.");
    EXPECT_EQ(slave_.get(123), 1230) << "put back";
    EXPECT_EQ(kept().size(), 2U) << "the restore kept the settings it replaced, too";
}

} // namespace
