// Modal dialogs: the procedure's view of a dialog built from a template, with the program and
// the user played from the dialog's own timers.

#include "resources/corvane_resources.h"
#include "resources/settings_dialog_ids.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

// The template ids, control ids and the Apply button's id; commandOk and commandCancel, the ids 1
// and 2 seen in the commands below, come from the shared test support.
constexpr int formId = 100;
constexpr int withDefaultId = 200;
constexpr int withoutDefaultId = 201;
constexpr int valueField = 1001;
constexpr int nameField = 1003;
constexpr int hiddenField = 1004;
constexpr int statusLine = 1034;
constexpr int applyButton = 7;
constexpr int dayField = 1010;
constexpr int choiceField = 1011;

// Three templates: a form with a digits-only field, a hidden field, a label and an OK button that
// is both default and disabled; one whose default button is Apply, with a date picker and a combo
// box; and one with no default button.
ResourceTable dialogResources()
{
    ResourceTable resources;
    resources.dialogs.push_back(
        {formId,
         "Form",
         200,
         100,
         {
             {valueField, ControlKind::edit, "start", 10, 10, 80, 12, styleDigitsOnly},
             {nameField, ControlKind::edit, "", 10, 26, 80, 12},
             {hiddenField, ControlKind::edit, "", 10, 42, 80, 12, styleHidden},
             {statusLine, ControlKind::label, "ready", 100, 10, 80, 8},
             {commandOk, ControlKind::button, "OK", 10, 70, 50, 14, styleDefault | styleDisabled},
             {commandCancel, ControlKind::button, "Cancel", 70, 70, 50, 14},
         }});
    resources.dialogs.push_back({withDefaultId,
                                 "With default",
                                 160,
                                 60,
                                 {
                                     {valueField, ControlKind::edit, "", 10, 10, 80, 12},
                                     {5, ControlKind::button, "Other", 10, 40, 40, 14},
                                     {applyButton, ControlKind::button, "Apply", 60, 40, 40, 14, styleDefault},
                                     {dayField, ControlKind::datePicker, "", 100, 10, 50, 12},
                                     {choiceField, ControlKind::comboBox, "", 100, 26, 50, 40},
                                 }});
    resources.dialogs.push_back({withoutDefaultId,
                                 "Without default",
                                 160,
                                 60,
                                 {
                                     {valueField, ControlKind::edit, "", 10, 10, 80, 12},
                                     {5, ControlKind::button, "Other", 10, 40, 40, 14},
                                 }});
    return resources;
}

} // namespace

// The procedure sees the init message, its own timer, the command notifications and the destroy
// message, and ends the dialog with the code that runModalDialog returns.
TEST(QtDialog, procedureDrivesItsControlsAndTheResultIsTheEndCode)
{
    auto platform = makePlatform(dialogResources());
    std::vector<std::string> events;
    // initParam is filled from the init message's param, which must be the 42 passed as
    // runModalDialog's last argument.
    std::intptr_t initParam = 0;
    const int result = platform->runModalDialog(
        formId, noWindow,
        [&](WindowHandle dialog, const Message& message) -> std::intptr_t {
            switch (message.kind) {
            case MessageKind::initDialog:
                initParam = message.param;
                events.push_back("init: " + platform->itemText(dialog, valueField));
                // A 1 ms timer, so that the scripted steps run once the dialog is running its
                // loop.
                platform->setTimer(dialog, 1, 1);
                return 1;
            case MessageKind::timer: {
                // The timer is killed first, so the scripted steps run only once.
                platform->killTimer(dialog, 1);
                // Text set by the program neither marks the field modified nor sends a changed
                // notification: "set: 12 changed" has no " modified" and no command comes before
                // it.
                platform->setItemText(dialog, valueField, "12");
                platform->setItemText(dialog, statusLine, "changed");
                events.push_back("set: " + platform->itemText(dialog, valueField) + " " +
                                 platform->itemText(dialog, statusLine) +
                                 (platform->itemModified(dialog, valueField) ? " modified" : ""));
                // The user types into the digits-only field; the letter is refused.
                QTest::keyClicks(controlOf<QLineEdit>(*platform, dialog, valueField), "3x4");
                // Typing "3x4" after "12" gives "1234": each digit accepted sends a changed
                // notification, and the field now reads as modified.
                events.push_back("typed: " + platform->itemText(dialog, valueField) +
                                 (platform->itemModified(dialog, valueField) ? " modified" : ""));
                // The Cancel click arrives as command 2 with the clicked code, and the procedure
                // answers by ending the dialog with 77.
                controlOf<QPushButton>(*platform, dialog, commandCancel)->click();
                return 0;
            }
            case MessageKind::command:
                // Set-focus notifications are left out of the events, since their number and order
                // depend on when the dialog is activated.
                if (message.code == notifySetFocus)
                    return 0; // depends on when the window system activates the dialog
                events.push_back("command " + std::to_string(message.id) + "/" + std::to_string(message.code));
                if (message.id == commandCancel)
                    platform->endDialog(dialog, 77);
                return 0;
            case MessageKind::destroy:
                events.push_back("destroy");
                return 0;
            default:
                return 0;
            }
        },
        42);

    EXPECT_EQ(result, 77);
    EXPECT_EQ(initParam, 42);
    // The events in order: init, the program's change, a notification for each digit typed, the
    // Cancel click, and destroy last of all.
    const std::vector<std::string> expected = {
        "init: start",
        "set: 12 changed",
        "command 1001/" + std::to_string(notifyChanged), // "3"
        "command 1001/" + std::to_string(notifyChanged), // "4"; the "x" changed nothing
        "typed: 1234 modified",
        "command 2/" + std::to_string(notifyClicked),
        "destroy",
    };
    EXPECT_EQ(events, expected);
}

// Template 999 is unknown, so the run fails with -1 and the procedure is never called.
TEST(QtDialog, unknownTemplateGivesMinusOne)
{
    auto platform = makePlatform(dialogResources());
    bool called = false;
    EXPECT_EQ(platform->runModalDialog(
                  999, noWindow,
                  [&](WindowHandle, const Message&) -> std::intptr_t {
                      called = true;
                      return 0;
                  },
                  0),
              -1);
    EXPECT_FALSE(called);
}

TEST(QtDialog, dialogEndedWhileBeingSetUpIsNeverShown)
{
    auto platform = makePlatform(dialogResources());
    bool shown = false;
    const int result = platform->runModalDialog(
        formId, noWindow,
        [&](WindowHandle dialog, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::initDialog) {
                // Ending the dialog from the init message ends the run with this code; the second
                // call is ignored.
                platform->endDialog(dialog, 5);
                platform->endDialog(dialog, 6); // the first code stands
            }
            if (message.kind == MessageKind::timer)
                shown = true;
            return 0;
        },
        0);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(shown);
}

// The main window's timer, id 5003 every 2 ms, keeps running while the modal dialog is up, and
// after five ticks, once the dialog has ticked, it ends the dialog by its handle.
TEST(QtDialog, mainWindowTimerKeepsTickingUnderTheDialogAndEndsItByHandle)
{
    auto platform = makePlatform(dialogResources());
    WindowHandle dialogHandle = noWindow;
    int mainTicks = 0;
    int dialogTicks = 0;
    const WindowHandle main =
        platform->createMainWindow({"Main"}, [&](WindowHandle window, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::timer && message.id == 5003 && dialogHandle != noWindow) {
                // Only once the dialog has ticked: it is surely running.
                if (++mainTicks >= 5 && dialogTicks > 0) {
                    platform->endDialog(dialogHandle, 1234);
                    platform->killTimer(window, 5003);
                }
            }
            return 0;
        });
    platform->setTimer(main, 5003, 2);

    // If the main window never ends the dialog, the watchdog ends it after five seconds with -99,
    // so the run returns instead of hanging and the check for 1234 fails.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] { platform->endDialog(dialogHandle, -99); });
    watchdog.start(5000);
    bool destroyed = false;
    const int result = platform->runModalDialog(
        formId, main,
        [&](WindowHandle dialog, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::initDialog) {
                dialogHandle = dialog;
                platform->setTimer(dialog, 1, 1);
            } else if (message.kind == MessageKind::timer) {
                ++dialogTicks;
            } else if (message.kind == MessageKind::destroy) {
                destroyed = true;
            }
            return 0;
        },
        0);

    EXPECT_EQ(result, 1234);
    EXPECT_GE(mainTicks, 5);
    EXPECT_GT(dialogTicks, 0);
    EXPECT_TRUE(destroyed);
    // Once the run has returned, the dialog's handle maps to no widget; ending it again or reading
    // its fields does nothing and gives empty text.
    EXPECT_EQ(platform->windowWidget(dialogHandle), nullptr);
    platform->endDialog(dialogHandle, 1); // gone: harmless
    EXPECT_EQ(platform->itemText(dialogHandle, valueField), "");
}

TEST(QtDialog, enterEscAndTheCloseBoxOnlyAskTheProcedure)
{
    struct KeyCase {
        const char* name;
        int templateId;
        std::function<void(QWidget* dialog, QWidget* field)> act;
        int expectedCommand;
        // Most cases act on the value field; the date picker and combo box cases name their own
        // control.
        int fieldId = valueField;
    };
    // Focuses the control and then sends Return to whatever holds the focus then, as a date picker
    // or combo box may hand it to an inner editor; sends to the control itself if nothing has the
    // focus.
    const auto enter = [](QWidget*, QWidget* field) {
        field->setFocus();
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : field, Qt::Key_Return);
    };
    const std::vector<KeyCase> cases = {
        {"Enter presses the default button", withDefaultId,
         [](QWidget*, QWidget* field) { QTest::keyClick(field, Qt::Key_Return); }, applyButton},
        {"Enter in a date picker presses the default button", withDefaultId, enter, applyButton, dayField},
        {"Enter in a combo box presses the default button", withDefaultId, enter, applyButton, choiceField},
        {"Enter without a default button is command 1", withoutDefaultId,
         [](QWidget*, QWidget* field) { QTest::keyClick(field, Qt::Key_Enter); }, commandOk},
        {"Esc is command 2", withDefaultId, [](QWidget*, QWidget* field) { QTest::keyClick(field, Qt::Key_Escape); },
         commandCancel},
        {"the close box is command 2", withDefaultId, [](QWidget* dialog, QWidget*) { dialog->close(); },
         commandCancel},
    };
    // A fresh platform for each case, so no dialog state carries from one case to the next.
    for (const KeyCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto platform = makePlatform(dialogResources());
        bool stayedOpen = false;
        const DialogRun run = runDialog(*platform, testCase.templateId, [&](WindowHandle dialog) {
            QWidget* widget = platform->windowWidget(dialog);
            testCase.act(widget, platform->controlWidget(dialog, testCase.fieldId));
            // Read while the dialog runs: the key or the close box only sends the command, and the
            // dialog stays visible because this procedure never ends it.
            stayedOpen = widget->isVisible();
        });
        EXPECT_TRUE(stayedOpen);
        std::vector<int> commands;
        for (const Message& message : run.messages)
            if (message.kind == MessageKind::command && message.code == notifyClicked)
                commands.push_back(message.id);
        // Exactly one clicked command per case, with the id of the default button, 1 or 2 as the
        // case expects.
        EXPECT_EQ(commands, std::vector<int>{testCase.expectedCommand});
    }
}

// Initial visibility and enabled states come from the template's styles, and focus is given and
// read back by control id.
TEST(QtDialog, initialStatesFocusAndVisibility)
{
    auto platform = makePlatform(dialogResources());
    const DialogRun run = runDialog(*platform, formId, [&](WindowHandle dialog) {
        EXPECT_FALSE(platform->isItemVisible(dialog, hiddenField));
        EXPECT_TRUE(platform->isItemVisible(dialog, nameField));
        EXPECT_FALSE(platform->isItemEnabled(dialog, commandOk));
        EXPECT_TRUE(platform->isItemEnabled(dialog, commandCancel));
        platform->showItem(dialog, hiddenField, true);
        platform->enableItem(dialog, commandOk, true);
        platform->enableItem(dialog, commandCancel, false);
        EXPECT_TRUE(platform->isItemVisible(dialog, hiddenField));
        EXPECT_TRUE(platform->isItemEnabled(dialog, commandOk));
        EXPECT_FALSE(platform->isItemEnabled(dialog, commandCancel));

        // The dialog must be active before the focus is moved, or focusing the field would not
        // take effect.
        ASSERT_TRUE(QTest::qWaitForWindowActive(platform->windowWidget(dialog), 2000));
        platform->setItemText(dialog, nameField, "name");
        platform->focusItem(dialog, nameField);
        EXPECT_EQ(platform->focusedItem(dialog), nameField);
        platform->selectAllItemText(dialog, nameField);
        EXPECT_EQ(controlOf<QLineEdit>(*platform, dialog, nameField)->selectedText(), "name");
        // An unknown dialog handle has no focused control, and reads -1.
        EXPECT_EQ(platform->focusedItem(dialog + 1000), -1);
    });
    // Only one set-focus notification for the name field, from focusItem; its text and the
    // selection send none.
    EXPECT_EQ(run.count(MessageKind::command, nameField, notifySetFocus), 1);
}

TEST(QtDialog, dialogUnitsScaleWithTheDialogFont)
{
    const QFont original = QApplication::font();
    ResourceTable resources;
    // 8 x 16 dialog units is two average letters across and two lines down.
    resources.dialogs.push_back({300, "Units", 160, 80, {{statusLine, ControlKind::label, "label", 8, 16, 40, 24}}});

    QRect small;
    QRect large;
    // The same template is laid out at 9 and 18 points, with a new platform each time so that the
    // dialog takes the application font just set.
    for (const int pointSize : {9, 18}) {
        QFont font = original;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        auto platform = makePlatform(resources);
        QRect geometry;
        QSize dialogSize;
        (void)runDialog(*platform, 300, [&](WindowHandle dialog) {
            geometry = platform->controlWidget(dialog, statusLine)->geometry();
            dialogSize = platform->windowWidget(dialog)->size();
        });
        // A dialog unit across is a quarter of the average width of the Latin letters.
        const QFontMetrics metrics(font);
        const double letterWidth =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
        SCOPED_TRACE(pointSize);
        // The x of 8 dialog units is two average letter widths, within a pixel for the rounding.
        EXPECT_NEAR(geometry.x(), 2 * letterWidth, 1.0);
        // Vertically a dialog unit is an eighth of a line: a y of 16 gives 2 lines, a height of 24
        // gives 3 and the dialog's 80 gives 10.
        EXPECT_EQ(geometry.y(), 2 * metrics.height());
        EXPECT_EQ(geometry.height(), 3 * metrics.height());
        EXPECT_EQ(dialogSize.height(), 10 * metrics.height());
        (pointSize == 9 ? small : large) = geometry;
    }
    // The application font is put back before the ratios are checked, so later tests see the
    // original font.
    QApplication::setFont(original);
    // Doubling the point size roughly doubles the label's width and height, within 0.3 of a factor
    // of 2.
    EXPECT_NEAR(static_cast<double>(large.width()) / small.width(), 2.0, 0.3);
    EXPECT_NEAR(static_cast<double>(large.height()) / small.height(), 2.0, 0.3);
}

TEST(QtDialog, oneLineLabelsKeepTheirTextOnOneLine)
{
    ResourceTable resources;
    // A box a little narrow for its text in this font, and one two lines high.
    resources.dialogs.push_back(
        {300,
         "Labels",
         160,
         80,
         {{statusLine, ControlKind::label, "Device ID", 30, 10, 24, 11},
          {valueField, ControlKind::label, "a text that wraps onto a second line", 30, 30, 40, 24}}});
    // The first label is 11 units high, less than the 16 of two lines, and the second is 24 units,
    // room for two lines.
    auto platform = makePlatform(resources);
    (void)runDialog(*platform, 300, [&](WindowHandle dialog) {
        const auto* oneLine = controlOf<QLabel>(*platform, dialog, statusLine);
        EXPECT_FALSE(oneLine->wordWrap());
        // Instead of wrapping, the one-line label is at least as wide as its text.
        EXPECT_GE(oneLine->width(), oneLine->fontMetrics().horizontalAdvance("Device ID"));
        EXPECT_TRUE(controlOf<QLabel>(*platform, dialog, valueField)->wordWrap()) << "room for two lines: wraps";
    });
}

namespace {

enum class Direction { forward, back };

// Tab, or Shift+Tab as the keyboard sends it, to whatever has the focus; gives the control
// that has it then.
int pressTab(const QtPlatform& platform, WindowHandle dialog, Direction direction = Direction::forward)
{
    // Keys go to the widget with the focus, as the keyboard sends them, so that the dialog's own
    // Tab handling is what moves the focus.
    if (direction == Direction::forward)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    return platform.focusedItem(dialog);
}

} // namespace

TEST(QtDialog, tabLeavesAMultiLineBoxAndShiftTabComesBack)
{
    // The traveler report's comment box, between the technician's field and Print.
    auto platform = makePlatform(corvaneResources());
    (void)runDialog(*platform, travelerDialogId, [&](WindowHandle dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(platform->windowWidget(dialog), 2000));
        // In the multi-line comments box, Return types a newline instead of pressing a button.
        platform->focusItem(dialog, travelerCommentsId);
        QTest::keyClicks(QApplication::focusWidget(), "Bench test passed");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Tab leaves the box for OK and types no tab character, as the text read next shows.
        EXPECT_EQ(pressTab(*platform, dialog), commandOk);
        EXPECT_EQ(platform->itemText(dialog, travelerCommentsId), "Bench test passed\n") << "Tab typed nothing";
        EXPECT_EQ(pressTab(*platform, dialog, Direction::back), travelerCommentsId);
        // Shift+Tab goes back into the comments box and then on to the technician's field, and the
        // text typed stays as it was.
        EXPECT_EQ(pressTab(*platform, dialog, Direction::back), travelerTechnicianId);
        EXPECT_EQ(platform->itemText(dialog, travelerCommentsId), "Bench test passed\n");
    });
}

TEST(QtDialog, tabPassesTheBoxesThatAreNoTabStops)
{
    // Force Digital Inputs: the read-only status boxes only show; Tab goes from value to value
    // and on to the buttons, Shift+Tab the other way, and the dialog starts in the first value.
    auto platform = makePlatform(corvaneResources());
    (void)runDialog(*platform, forceInputsDialogId, [&](WindowHandle dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(platform->windowWidget(dialog), 2000));
        // The dialog opens with the focus in the first value field.
        EXPECT_EQ(platform->focusedItem(dialog), forceValueIds[0]);
        // The ten entries wrap from Cancel back to the first value, so the forward pass ends where
        // it started.
        const std::vector<int> cycle = {forceValueIds[0], forceValueIds[1], forceValueIds[2], forceValueIds[3],
                                        forceValueIds[4], forceValueIds[5], commandOk,        forceReleaseAllId,
                                        commandCancel,    forceValueIds[0]};
        std::vector<int> forward = {platform->focusedItem(dialog)};
        while (forward.size() < cycle.size())
            forward.push_back(pressTab(*platform, dialog));
        EXPECT_EQ(forward, cycle);
        std::vector<int> back = {platform->focusedItem(dialog)};
        while (back.size() < cycle.size())
            back.push_back(pressTab(*platform, dialog, Direction::back));
        // Shift+Tab must visit the same controls in exactly the reverse order.
        EXPECT_EQ(back, std::vector<int>(cycle.rbegin(), cycle.rend()));

        QWidget* status = platform->controlWidget(dialog, forceStatusIds[2]);
        // Although Tab skips the status boxes, a mouse click still gives one the focus.
        QTest::mouseClick(status, Qt::LeftButton);
        EXPECT_EQ(platform->focusedItem(dialog), forceStatusIds[2]) << "a click still reaches a status box";
    });
}
