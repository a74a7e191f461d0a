// Corvane's own dialogs in the GUI font show their texts whole: the status lines of the settings
// dialogs hold the longest texts their dialogs put there, and the register editor's list every
// name and value.

#include "comm/mbus_rtu_master_protocol.h"
#include "comm/register_catalogue.h"
#include "resources/corvane_resources.h"
#include "resources/settings_dialog_ids.h"
#include "settings/field_values.h"
#include "settings/register_editor.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace {

// One row per text to try: the dialog's name (only for the trace), the template to run, the status
// control that takes the text, and the text itself.
struct StatusText {
    const char* dialog;
    int templateId;
    int statusId;
    std::string text;
};

// The longest of each dialog's texts: the longest field label with the widest range (the AFR
// range of the coarse scale with factor 172), a refused file quoting 20 characters of it, an
// error of the file system.
std::vector<StatusText> longestStatusTexts()
{
    // Every entry rule below is built with this one scale, so each field label is paired with the
    // range text that the comment above calls the widest.
    constexpr AfrScale coarse{172, 10000.0};
    // The quoted excerpt of a refused file as it appears in the download message. It is joined in
    // as it stands, so the test measures the text exactly as the dialog would show it.
    const std::string quoted = "\"\\x1B\\x1B\\x1B\\x1B\\x1B...\"";
    // Several rows share a dialog. Each row is tried on its own, so every row must fit alone, not
    // the rows' total.
    return {
        {"pressure", pressureDialogId, settingsStatusId,
         "Pressure Proportional Gain: " + entryRule(FieldFormat::unsignedInteger, coarse)},
        {"pressure", pressureDialogId, settingsStatusId,
         "Alternative Start Pressure: " + entryRule(FieldFormat::thousandths3, coarse)},
        {"O2 sensor", o2SettingsDialogId, settingsStatusId,
         "O2 Sensor Set Point: " + entryRule(FieldFormat::afrRounded, coarse)},
        {"O2 sensor", o2SettingsDialogId, settingsStatusId,
         "Calibration Warm-up Timer: " + entryRule(FieldFormat::unsignedInteger, coarse)},
        {"governor", governorDialogId, governorStatusId,
         "Proportional Gain (Max): " + entryRule(FieldFormat::signedInteger, coarse)},
        {"schedule", scheduleDialogId, settingsStatusId,
         "O2 Sensor Set point 10: " + entryRule(FieldFormat::afrFloored, coarse)},
        {"schedule", scheduleDialogId, settingsStatusId,
         "Pressure Set point 10: " + entryRule(FieldFormat::thousandths2, coarse)},
        {"download", downloadDialogId, downloadStatusId,
         "The file holds a value that is not a number from -32768 to 32767: " + quoted + " (value 137)."},
        {"download", downloadDialogId, downloadStatusId,
         "Download verified: 137 settings changed. This valve kept its own serial number and Modbus address."},
        {"download", downloadDialogId, downloadStatusId,
         "Download stopped: 115 of 115 writes done, 137 settings changed; nothing saved."},
        {"download", downloadDialogId, downloadStatusId,
         "Download saved, but the valve did not answer the reads that verify it."},
        {"download", downloadDialogId, downloadStatusId,
         "The file holds 1489 values; firmware 720 takes 137: the last 1352 are left out."},
        {"download", downloadDialogId, downloadStatusId,
         "The file ends after 108 values, inside the block of registers 101 to 111 (values 104 to 114)."},
        {"upload", uploadDialogId, uploadStatusId,
         "The file could not be written: The file cannot be created in that folder (Inappropriate ioctl for "
         "device)."},
        {"upload", uploadDialogId, uploadStatusId,
         "This file cannot be replaced: The file is a link to a file that does not exist."},
        {"upload", uploadDialogId, uploadStatusId,
         "Valve settings have been successfully uploaded; where they come from could not be written beside "
         "them: The file cannot be created in that folder (Inappropriate ioctl for device)."},
        {"download", downloadDialogId, downloadStatusId,
         "Nothing to change: the valve holds every setting of this file."},
        {"restore points", restorePointsDialogId, restoreStatusId,
         "No restore point of this valve yet: Corvane keeps one before the first change of each connection."},
    };
}

} // namespace

// Each text gets a fresh run of its dialog, so the label's size is the one from the dialog
// template and not one left over from an earlier text.
TEST(SettingsStatusLines, HoldTheLongestTextsTheirDialogsShow)
{
    auto platform = makePlatform(corvaneResources());
    for (const StatusText& status : longestStatusTexts()) {
        // With many rows in one test, the trace names the dialog and text of any failing
        // assertion.
        SCOPED_TRACE(std::string(status.dialog) + ": " + status.text);
        (void)runDialog(*platform, status.templateId, [&](WindowHandle dialog) {
            // The text is set before measuring. heightForWidth depends on the label's current
            // text.
            platform->setItemText(dialog, status.statusId, status.text);
            const auto* label = controlOf<QLabel>(*platform, dialog, status.statusId);
            // An ASSERT inside the lambda returns only from the lambda, so a missing or
            // non-wrapping label skips the height check for that row and the loop goes on.
            ASSERT_NE(label, nullptr);
            ASSERT_TRUE(label->wordWrap());
            // The label is tall enough when the height its wrapped text needs at its own width is
            // no more than its height. For example, if the label is 300 wide and 40 high and the
            // text needs three lines at 300, the result is above 40 and the check fails.
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << label->width() << " pixels wide, " << label->height() << " high";
        });
    }
}

// The dialog is run modally. The checks run inside it through WhenModalShows and then close it.
TEST(RegisterEditorList, ShowsEveryNameAndTheWidestValueWhole)
{
    auto platform = makePlatform(corvaneResources());
    MbusRtuMasterProtocol master; // never opened: the editor reads nothing as it opens
    unsigned deviceId = 1;
    // The session is built with the unopened master, the device id variable and empty trailing
    // members.
    SettingsSession session{*platform, master, noWindow, deviceId, 720, AfrScale{}, {}, {}};
    RegisterSnapshot read;
    // Every row gets -32768. No other 16-bit signed value has a longer decimal text, so this fills
    // the value column as wide as it can get.
    for (int row = 0; row < registerNameRows; ++row)
        read.set(*registerReferenceForRow(row), -32768);
    RegisterEditorDialog editor(session, read);
    WhenModalShows<QDialog> check([](QDialog* dialog) {
        const auto* list = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        // One top-level item per register row, so every name appears.
        ASSERT_EQ(list->topLevelItemCount(), registerNameRows);
        for (int column = 0; column < list->columnCount(); ++column) {
            // Each column must be at least as wide as both its title and the widest of its texts.
            EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column)) << "title of " << column;
            // sizeHintForColumn is reached through the QAbstractItemView base, where it is public.
            // The virtual call still runs the tree's own version.
            EXPECT_GE(list->columnWidth(column), static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column))
                << "texts of " << column;
        }
        // The total width of the header sections must fit in the viewport, so both columns show
        // without scrolling sideways.
        EXPECT_LE(list->header()->length(), list->viewport()->width()) << "both columns in view";
        // Rejecting ends the modal run, so run returns below.
        dialog->reject();
    });
    EXPECT_EQ(editor.run(noWindow), editorClosed);
    // This guards against the callback never running, which would let the test pass with no checks
    // at all.
    EXPECT_TRUE(check.acted());
}
