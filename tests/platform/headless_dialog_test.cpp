// Modal dialogs on the headless platform: nested loops, ending from outside, the scripted
// user at the controls, message boxes and file dialogs.

#include "tests/platform/headless_fixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Drives modal dialogs on the headless platform with a scripted user, and checks the results
// against a journal of delivered messages and the platform's own records. Each test registers a
// driver handler for a template, then calls runModalDialog. That call runs a nested loop on the
// virtual clock until a procedure or outside code calls endDialog with the result. The class adds
// two helpers over the shared journal: a procedure that ends the dialog on Save or Close, and a
// wrapper that opens a template, runs checks inside it and closes it with Esc. Problems the
// platform records fail the test at tear-down unless a test takes them first.
class HeadlessDialog : public HeadlessTest {
protected:
    // A settings-style dialog procedure: journals, and ends with the button's id for
    // Save (3) and Close or Esc (2).
    Procedure endingOnClose(std::function<void(WindowHandle, const Message&)> then = {})
    {
        // The optional `then` runs first, so it sees every message, including the closing command,
        // while the dialog is still open. The result is the command's own id. Other commands, such
        // as Change, leave the dialog running.
        return journaled([this, then](WindowHandle dialog, const Message& message) {
            if (then)
                then(dialog, message);
            if (message.kind == MessageKind::command && (message.id == commandCancel || message.id == buttonSave))
                platform_.endDialog(dialog, message.id);
        });
    }

    // Opens the template, lets `act` drive it, then closes it with Esc.
    void withDialog(int templateId, const std::function<void(DialogDriver&)>& act,
                    std::function<void(WindowHandle, const Message&)> then = {})
    {
        // `act` runs inside the dialog's handler once the dialog has started. Esc then sends the
        // Close command, which endingOnClose turns into the dialog's result.
        platform_.onNextDialog(templateId, [act](DialogDriver& dialog) {
            act(dialog);
            dialog.pressEscape();
        });
        // Any result other than the Close id means the dialog did not end through the Esc pressed
        // above.
        EXPECT_EQ(platform_.runModalDialog(templateId, noWindow, endingOnClose(std::move(then)), 0), commandCancel);
    }
};

TEST_F(HeadlessDialog, ControlsStartAsTheTemplateSaysAndHandlersRunAfterInit)
{
    std::intptr_t initParam = 0;
    int handlerRuns = 0;
    // Moves the virtual clock to 1500 ms first. The history record below then shows that a dialog
    // nothing waits in opens and closes at the same virtual instant.
    platform_.runFor(1500);
    platform_.onDialog(templateSettings, [&](DialogDriver& dialog) {
        ++handlerRuns;
        // The handler runs only after the procedure has seen the init message, and before any
        // other message reaches it.
        ASSERT_EQ(journal_.size(), 1U);
        EXPECT_EQ(journal_[0].kind, MessageKind::initDialog);
        EXPECT_EQ(dialog.title(), "Pressure Settings");
        EXPECT_EQ(dialog.text(fieldReadOnly), "fixed");
        EXPECT_FALSE(dialog.isEnabled(fieldDisabled));
        EXPECT_TRUE(dialog.isVisible(fieldDisabled));
        EXPECT_FALSE(dialog.isVisible(fieldHidden));
        EXPECT_EQ(dialog.focusedId(), fieldDigits) << "the first control that takes the focus";
        // While the dialog runs, openDialog finds the same window by its template; after the
        // dialog closes it finds none.
        EXPECT_EQ(platform_.openDialog(templateSettings).handle(), dialog.handle());
        dialog.pressEscape();
    });
    // The last argument, 42, reaches the procedure as the init message's param.
    const int result =
        platform_.runModalDialog(templateSettings, noWindow, endingOnClose([&](WindowHandle, const Message& message) {
                                     if (message.kind == MessageKind::initDialog)
                                         initParam = message.param;
                                 }),
                                 42);

    EXPECT_EQ(result, commandCancel);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(initParam, 42);
    // Closing destroys the dialog window, so the procedure's last message is destroy.
    EXPECT_EQ(journal_.back().kind, MessageKind::destroy);
    EXPECT_FALSE(platform_.openDialog(templateSettings).isOpen());
    ASSERT_THAT(platform_.dialogHistory(), SizeIs(1));
    const DialogRecord& record = platform_.dialogHistory()[0];
    EXPECT_EQ(record.openedAtMs, 1500);
    EXPECT_EQ(record.closedAtMs, 1500);
    EXPECT_EQ(record.result, commandCancel);

    // The checks run inside the open tools dialog, before any program call has changed its
    // controls.
    withDialog(templateTools, [](DialogDriver& dialog) {
        const ControlState track = dialog.control(trackPosition);
        EXPECT_EQ(track.track.low, 0);
        EXPECT_EQ(track.track.high, 100);
        EXPECT_EQ(dialog.control(listRegisters).list.focusedRow, -1);
        EXPECT_EQ(dialog.text(pickerDay), "2024-03-07") << "the virtual clock's day";
    });
    withDialog(templateConnecting, [](DialogDriver& dialog) {
        const ProgressState progress = dialog.control(progressConnect).progress;
        EXPECT_EQ(progress.low, 0);
        EXPECT_EQ(progress.high, 100);
        EXPECT_EQ(progress.position, 0);
        EXPECT_EQ(progress.step, 10);
    });
}

// Uses its own platform and resources instead of the fixture, so that a read-only box without a
// tab stop can come first in the template. The first focus skips it and lands on the value field.
TEST(HeadlessDialogFocus, TheFirstFocusPassesControlsThatAreNoTabStops)
{
    // A status box that only shows comes first, as in Force Digital Inputs.
    constexpr int templateStatus = 300;
    constexpr int fieldStatus = 1056;
    constexpr int fieldValue = 1059;
    ResourceTable resources;
    resources.dialogs.push_back({templateStatus,
                                 "Status",
                                 150,
                                 40,
                                 {{fieldStatus, ControlKind::edit, "", 10, 10, 40, 12, styleReadOnly | styleNoTabStop},
                                  {fieldValue, ControlKind::edit, "", 60, 10, 40, 12}}});
    HeadlessPlatform platform(resources);
    int focused = -1;
    platform.onNextDialog(templateStatus, [&](DialogDriver& dialog) {
        focused = dialog.focusedId();
        dialog.pressEscape();
    });
    (void)platform.runModalDialog(
        templateStatus, noWindow,
        [&](WindowHandle dialog, const Message& message) -> std::intptr_t {
            // Esc only sends the Close command; this procedure ends the dialog on it.
            if (message.kind == MessageKind::command && message.id == commandCancel)
                platform.endDialog(dialog, commandCancel);
            return 0;
        },
        0);
    EXPECT_EQ(focused, fieldValue);
}

// An unknown template runs no handler and delivers no message, yet it still leaves one history
// record, with noWindow as its handle.
TEST_F(HeadlessDialog, AnUnknownTemplateGivesMinusOneAndOpensNothing)
{
    bool handled = false;
    platform_.onDialog(templateMissing, [&](DialogDriver&) { handled = true; });
    // -1 is the failure result. journaled() would log any delivered message, so the empty journal
    // shows nothing reached the procedure.
    EXPECT_EQ(platform_.runModalDialog(templateMissing, noWindow, journaled(), 0), -1);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(journal_.empty());
    ASSERT_THAT(platform_.dialogHistory(), SizeIs(1));
    EXPECT_EQ(platform_.dialogHistory()[0].handle, noWindow);
}

// The start-up pattern: the owner's connect timer runs under the connecting dialog and
// closes it by handle.
TEST_F(HeadlessDialog, TheOwnersTimersAndPostsRunUnderTheDialogWhichEndsFromOutsideByHandle)
{
    // Filled from the dialog's init message, because the owner's timer ends the dialog from
    // outside through this handle.
    WindowHandle connecting = noWindow;
    int connectTicks = 0;
    // Owner timer 5003 fires every 255 ms. At the first tick (255) it posts a user message to
    // itself; at the third (765) it kills the timer and ends the dialog with 5, which becomes
    // runModalDialog's result.
    const WindowHandle window = createMainWindow([&](WindowHandle self, const Message& message) {
        if (message.kind != MessageKind::timer)
            return;
        if (++connectTicks == 1)
            platform_.post(self, Message::user(0x8000));
        if (connectTicks == 3) {
            platform_.killTimer(self, 5003);
            platform_.endDialog(connecting, 5);
        }
    });
    platform_.setTimer(window, 5003, 255);
    int progressAtHalfTime = -1;
    platform_.onDialog(templateConnecting, [&](DialogDriver& dialog) {
        // The driver is captured by copy, since the action runs at 505 ms, long after the handler
        // has returned.
        dialog.after(505, [&, dialog] { progressAtHalfTime = dialog.control(progressConnect).progress.position; });
    });

    // The dialog steps its progress by 1 on its own 10 ms timer. By 505 ms that is 50 ticks (10 to
    // 500 ms), so position 50; by the close at 765 ms there are 76 ticks (10 to 760 ms).
    const int result = platform_.runModalDialog(templateConnecting, noWindow,
                                                journaled([&](WindowHandle dialog, const Message& message) {
                                                    if (message.kind == MessageKind::initDialog) {
                                                        connecting = dialog;
                                                        platform_.setProgressRange(dialog, progressConnect, 0, 100);
                                                        platform_.setProgressStep(dialog, progressConnect, 1);
                                                        platform_.setTimer(dialog, 1, 10);
                                                    } else if (message.kind == MessageKind::timer) {
                                                        platform_.stepProgress(dialog, progressConnect);
                                                    }
                                                }),
                                                0);

    EXPECT_EQ(result, 5);
    // The clock stops at the owner's third tick: 3 × 255 = 765 ms.
    EXPECT_EQ(platform_.nowMs(), 765);
    EXPECT_NE(connecting, window);
    EXPECT_EQ(progressAtHalfTime, 50);
    std::vector<Seen> dialogTicks;
    for (const Seen& entry : seen(MessageKind::timer))
        if (entry.window == connecting)
            dialogTicks.push_back(entry);
    EXPECT_EQ(dialogTicks.size(), 76U);
    // The posted message is delivered to the owner window at 255 ms, while the dialog's loop is
    // running.
    EXPECT_THAT(seen(MessageKind::user), ElementsAre(Seen{255, window, MessageKind::user, 0x8000, 0}));
    EXPECT_TRUE(platform_.timerIds(connecting).empty()) << "a closed dialog's timers die with it";
}

TEST_F(HeadlessDialog, NestedDialogsEndInnermostFirstWhileMessageBoxesKeepTheLoopRunning)
{
    // Each message box keeps the loop running for 100 virtual ms before it answers.
    platform_.setMessageBoxDuration(100);
    const WindowHandle window = createMainWindow();
    // The owner's 40 ms timer keeps firing under both dialogs and under the message box.
    platform_.setTimer(window, 5004, 40);
    WindowHandle outer = noWindow;
    WindowHandle inner = noWindow;
    int innerResult = 0;
    // At 100 ms the settings dialog's Change button is pressed. Its procedure then opens the tools
    // dialog as the inner one, nested inside that command.
    platform_.onDialog(templateSettings,
                       [](DialogDriver& dialog) { dialog.after(100, [dialog] { dialog.press(buttonChange); }); });
    // The outer dialog is ended while the inner one runs: it returns only after the inner.
    platform_.at(250, [&] { platform_.endDialog(outer, 11); });
    // The inner dialog ends at 300 ms with 22. Only then can the outer loop return the 11 it was
    // given at 250 ms, so the clock reads 300.
    platform_.at(300, [&] { platform_.endDialog(inner, 22); });

    // The inner dialog posts a user message to itself at init. Handling that message opens a
    // message box from 100 to 200 ms.
    const Procedure innerProcedure = journaled([&](WindowHandle dialog, const Message& message) {
        if (message.kind == MessageKind::initDialog) {
            inner = dialog;
            platform_.post(dialog, Message::user(0x8002));
        } else if (message.kind == MessageKind::user) {
            (void)platform_.messageBox(dialog, "Settings saved.", "Notice", MessageIcon::information,
                                       MessageButtons::ok);
        }
    });
    const int outerResult =
        platform_.runModalDialog(templateSettings, window, journaled([&](WindowHandle dialog, const Message& message) {
                                     if (message.kind == MessageKind::initDialog)
                                         outer = dialog;
                                     if (message.kind == MessageKind::command && message.id == buttonChange)
                                         innerResult =
                                             platform_.runModalDialog(templateTools, dialog, innerProcedure, 0);
                                 }),
                                 0);

    EXPECT_EQ(outerResult, 11);
    EXPECT_EQ(innerResult, 22);
    EXPECT_EQ(platform_.nowMs(), 300);
    const auto& history = platform_.dialogHistory();
    ASSERT_THAT(history, SizeIs(2));
    EXPECT_EQ(history[1].owner, outer);
    EXPECT_EQ(history[1].closedAtMs, 300);
    const std::vector<Seen> destroys = seen(MessageKind::destroy);
    ASSERT_THAT(destroys, SizeIs(2));
    // Innermost first: the inner dialog is destroyed before the outer one, even though the outer
    // was ended earlier.
    EXPECT_EQ(destroys[0].window, inner);
    EXPECT_EQ(destroys[1].window, outer);
    ASSERT_THAT(platform_.messageBoxes(), SizeIs(1));
    EXPECT_EQ(platform_.messageBoxes()[0].owner, inner);
    EXPECT_EQ(platform_.messageBoxes()[0].openedAtMs, 100);
    EXPECT_EQ(platform_.messageBoxes()[0].closedAtMs, 200);
    // The ticks fall at 40, 80 … 280 ms: 280 / 40 = 7 ticks before the 300 ms end.
    int ownerTicks = 0;
    for (const Seen& entry : seen(MessageKind::timer))
        ownerTicks += entry.window == window ? 1 : 0;
    EXPECT_EQ(ownerTicks, 7) << "40 to 280 ms, through both dialogs and the box";
}

TEST_F(HeadlessDialog, EnterPressesTheDefaultButtonElseOkAndEscCancels)
{
    struct Case {
        int templateId;
        bool enter;
        int command;
    };
    // Settings marks Change as its default button, so Enter presses it. Tools has no default
    // button, so Enter sends OK. Esc sends the Close command.
    const Case cases[] = {
        {templateSettings, true, buttonChange},
        {templateTools, true, commandOk},
        {templateSettings, false, commandCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        journal_.clear();
        platform_.onNextDialog(c.templateId, [this, c](DialogDriver& dialog) {
            if (c.enter)
                dialog.pressEnter();
            else
                dialog.pressEscape();
            // journaled() never ends a dialog, so the handler ends it with 0, and every case
            // returns 0.
            platform_.endDialog(dialog.handle(), 0);
        });
        EXPECT_EQ(platform_.runModalDialog(c.templateId, noWindow, journaled(), 0), 0);
        // Exactly one command reaches the dialog, carrying the clicked code. journal_[0] is the
        // dialog's init entry, which supplies its handle.
        EXPECT_THAT(seen(MessageKind::command),
                    ElementsAre(Seen{0, journal_[0].window, MessageKind::command, c.command, notifyClicked}));
    }
}

TEST_F(HeadlessDialog, TypingFollowsTheFieldsRulesAndNotifiesLikeAUser)
{
    struct Case {
        int field;
        int limit;
        const char* typed;
        const char* shown;
    };
    // The digits-only field drops the letter, so 12a3 shows 123. A limit of 2 keeps the first two
    // typed characters, 45. The path field takes any text, spaces included.
    const Case cases[] = {
        {fieldDigits, 0, "12a3", "123"},
        {fieldDigits, 2, "4567", "45"},
        {fieldPath, 0, "/tmp/KST2 log.log", "/tmp/KST2 log.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The path field lives on the tools dialog, the digits field on settings.
        const int dialogTemplate = c.field == fieldPath ? templateTools : templateSettings;
        journal_.clear();
        withDialog(dialogTemplate, [&](DialogDriver& dialog) {
            if (c.limit > 0)
                platform_.setItemTextLimit(dialog.handle(), c.field, c.limit);
            // Typing gives the field the focus and marks it modified.
            dialog.typeText(c.field, c.typed);
            EXPECT_EQ(dialog.text(c.field), c.shown);
            EXPECT_TRUE(dialog.isModified(c.field));
            EXPECT_EQ(dialog.focusedId(), c.field);
            platform_.setItemText(dialog.handle(), c.field, "0");
            EXPECT_FALSE(dialog.isModified(c.field)) << "a text set by program is no edit";
        });
        // Only the typed field's notification codes are kept; other commands, such as the closing
        // one, are left out.
        std::vector<int> notifications;
        for (const Seen& command : seen(MessageKind::command))
            if (command.id == c.field)
                notifications.push_back(command.code);
        // The first digits field has the focus from the start: no focus notification.
        const std::vector<int> expected =
            c.field == fieldDigits ? std::vector<int>{notifyChanged} : std::vector<int>{notifySetFocus, notifyChanged};
        EXPECT_EQ(notifications, expected);
    }
}

TEST_F(HeadlessDialog, TheUserCannotReachDisabledHiddenOrReadOnlyControls)
{
    // Each blocked action sends no command and records a problem instead. Change becomes the
    // second disabled control once enableItem turns it off, and 4711 is no control on the
    // template.
    withDialog(templateSettings, [this](DialogDriver& dialog) {
        dialog.typeText(fieldDisabled, "1");
        dialog.typeText(fieldHidden, "1");
        dialog.typeText(fieldReadOnly, "1");
        platform_.enableItem(dialog.handle(), buttonChange, false);
        dialog.press(buttonChange);
        dialog.press(4711);
        EXPECT_TRUE(seen(MessageKind::command).empty());
        EXPECT_EQ(dialog.text(fieldReadOnly), "fixed");
    });
    // The problems arrive in the order of the actions. They are taken here because TearDown fails
    // the test for any problem still held.
    EXPECT_THAT(platform_.takeProblems(),
                ElementsAre(HasSubstr("disabled"), HasSubstr("hidden"), HasSubstr("read-only"), HasSubstr("disabled"),
                            HasSubstr("no control 4711")));
}

TEST_F(HeadlessDialog, ListClicksFocusTheRowAndNotify)
{
    withDialog(templateTools, [this](DialogDriver& dialog) {
        const WindowHandle handle = dialog.handle();
        // The program adds the columns and rows. The rows get indexes 0, 1 and 2 in order, each
        // with text 0 in column 1.
        platform_.addListColumn(handle, listRegisters, "Register", 133);
        platform_.addListColumn(handle, listRegisters, "Current Value", 133);
        for (const char* name : {"default_pressure", "modbus_address", "can_enable"}) {
            const int row = platform_.addListItem(handle, listRegisters, name);
            platform_.setListItemText(handle, listRegisters, row, 1, "0");
        }
        EXPECT_EQ(platform_.listItemCount(handle, listRegisters), 3);

        // Clicking row 1 focuses it and sends a list-click notify.
        dialog.clickListRow(listRegisters, 1);
        EXPECT_EQ(platform_.listFocusedItem(handle, listRegisters), 1);
        EXPECT_EQ(platform_.listItemText(handle, listRegisters, 1, 0), "modbus_address");
        dialog.clickListRow(listRegisters, 7); // below the rows: the focus stays
        EXPECT_EQ(platform_.listFocusedItem(handle, listRegisters), 1);
        // Both clicks notify, even the one below the rows that left the focus unchanged.
        EXPECT_THAT(seen(MessageKind::notify),
                    ElementsAre(Seen{0, handle, MessageKind::notify, listRegisters, notifyListClick},
                                Seen{0, handle, MessageKind::notify, listRegisters, notifyListClick}));
    });
}

TEST_F(HeadlessDialog, TrackbarAndProgressPositionsStayInTheirRanges)
{
    struct TrackCase {
        int low, high, moveTo, position;
    };
    // Moves clamp to the range: 150 gives 100 and -5 gives 0. A range whose high end is below its
    // low end leaves the position at 0.
    const TrackCase trackCases[] = {
        {0, 100, 150, 100}, {0, 100, -5, 0}, {10, 20, 15, 15}, {0, -1, 3, 0}, // an empty log's range
    };
    struct ProgressCase {
        int low, high, step, from, position;
    };
    // A step that passes high starts again at low (100 + 1 gives 0), and a step below low starts
    // at high (0 - 1 gives 100). A one-value range stays where it is.
    const ProgressCase progressCases[] = {
        {0, 100, 1, 99, 100},
        {0, 100, 1, 100, 0},
        {0, 100, -1, 0, 100},
        {5, 5, 1, 5, 5},
    };
    withDialog(templateTools, [&](DialogDriver& dialog) {
        const WindowHandle handle = dialog.handle();
        for (const TrackCase& c : trackCases) {
            SCOPED_TRACE(c.moveTo);
            platform_.setTrackRange(handle, trackPosition, c.low, c.high);
            dialog.moveTrack(trackPosition, c.moveTo);
            EXPECT_EQ(platform_.trackPosition(handle, trackPosition), c.position);
            // Each move sends a thumb-position scroll message, which is the dialog's last journal
            // entry.
            EXPECT_EQ(journal_.back(), (Seen{0, handle, MessageKind::scroll, trackPosition, scrollThumbPosition}));
        }
    });
    withDialog(templateConnecting, [&](DialogDriver& dialog) {
        const WindowHandle handle = dialog.handle();
        for (const ProgressCase& c : progressCases) {
            SCOPED_TRACE(c.from);
            platform_.setProgressRange(handle, progressConnect, c.low, c.high);
            platform_.setProgressStep(handle, progressConnect, c.step);
            platform_.setProgressPosition(handle, progressConnect, c.from);
            platform_.stepProgress(handle, progressConnect);
            EXPECT_EQ(platform_.progressPosition(handle, progressConnect), c.position);
        }
        // The last case left the range at 5 to 5, so 500 is clamped to 5.
        platform_.setProgressPosition(handle, progressConnect, 500);
        EXPECT_EQ(platform_.progressPosition(handle, progressConnect), 5);
    });
}

TEST_F(HeadlessDialog, TheDatePickerShowsItsDayInTheDisplayFormat)
{
    struct Case {
        const char* format;
        const char* shown;
    };
    // Every case shows the same virtual day in a different display format. Quoted text is copied
    // as it stands, and a doubled quote gives one quote.
    const Case cases[] = {
        {"yyyy'_'M'_'d", "2024_3_7"}, {"dd/MM/yy", "07/03/24"}, {"dddd d MMMM yyyy", "Thursday 7 March 2024"},
        {"ddd MMM", "Thu Mar"},       {"'It''s' d", "It's 7"},
    };
    withDialog(templateTools, [&](DialogDriver& dialog) {
        for (const Case& c : cases) {
            platform_.setDateFormat(dialog.handle(), pickerDay, c.format);
            EXPECT_EQ(dialog.text(pickerDay), c.shown) << c.format;
        }
        platform_.setDateFormat(dialog.handle(), pickerDay, "yyyy'_'M'_'d");
        // The user's pick replaces the day, and the text follows the format set just before.
        dialog.pickDate(pickerDay, 2023, 12, 31);
        EXPECT_EQ(dialog.text(pickerDay), "2023_12_31");
        platform_.setDate(dialog.handle(), pickerDay, 2023, 2, 29); // no such day: kept as it was
        EXPECT_EQ(dialog.text(pickerDay), "2023_12_31");
    });
    // The rejected day is recorded as a problem and taken here, so TearDown does not fail the
    // test.
    EXPECT_THAT(platform_.takeProblems(), ElementsAre(HasSubstr("no such day 2023-2-29")));
}

TEST_F(HeadlessDialog, ComboChoicesAndUpDownArrowsChangeTheFieldText)
{
    withDialog(templateTools, [this](DialogDriver& dialog) {
        const WindowHandle handle = dialog.handle();
        platform_.addComboItem(handle, comboReport, "KST2");
        platform_.addComboItem(handle, comboReport, "KST4");
        // Choosing index 1 shows the second item's text and notifies a change command from the
        // combo.
        dialog.chooseComboItem(comboReport, 1);
        EXPECT_EQ(dialog.text(comboReport), "KST4");
        EXPECT_EQ(journal_.back(), (Seen{0, handle, MessageKind::command, comboReport, notifyChanged}));

        // The up-down steps the count field's text within its range: 31999 + 5 is clamped to
        // 32000, and -40000 is clamped to 100. The change is notified from the field, not from the
        // up-down.
        platform_.setUpDownRange(handle, upDownCount, 100, 32000);
        platform_.setItemText(handle, fieldCount, "31999");
        dialog.spin(upDownCount, 5);
        EXPECT_EQ(dialog.text(fieldCount), "32000");
        EXPECT_EQ(journal_.back(), (Seen{0, handle, MessageKind::command, fieldCount, notifyChanged}));
        dialog.spin(upDownCount, -40000);
        EXPECT_EQ(dialog.text(fieldCount), "100");
    });
}

TEST_F(HeadlessDialog, ActionsOfAClosedDialogAreDropped)
{
    bool ran = false;
    platform_.onDialog(templateSettings, [&](DialogDriver& dialog) {
        dialog.after(500, [&ran, dialog] {
            ran = true;
            dialog.press(buttonChange);
        });
        // Esc at 100 ms closes the dialog. The 500 ms action is still queued but never runs, even
        // while the clock moves on another 1000 ms.
        dialog.after(100, [dialog] { dialog.pressEscape(); });
    });
    EXPECT_EQ(platform_.runModalDialog(templateSettings, noWindow, endingOnClose(), 0), commandCancel);
    platform_.runFor(1000);
    EXPECT_FALSE(ran);
}

TEST_F(HeadlessDialog, MessageBoxesAnswerFromTheScriptElseWithTheirFirstButtonAndAreRecorded)
{
    struct Case {
        MessageButtons buttons;
        std::optional<Answer> scripted;
        Answer answer;
    };
    // A scripted answer is used when the box has that button. An unscripted box answers with its
    // first button. A scripted Yes on an OK box gives OK and records a problem.
    const Case cases[] = {
        {MessageButtons::yesNo, Answer::no, Answer::no}, {MessageButtons::yesNo, std::nullopt, Answer::yes},
        {MessageButtons::ok, std::nullopt, Answer::ok},  {MessageButtons::okCancel, Answer::cancel, Answer::cancel},
        {MessageButtons::ok, Answer::yes, Answer::ok}, // no Yes button: the first button, and a problem
    };
    const WindowHandle window = createMainWindow();
    // No message box duration is set here, so each box answers at the same virtual instant it
    // opens.
    platform_.runFor(250);
    for (const Case& c : cases) {
        if (c.scripted)
            platform_.scriptAnswer(*c.scripted);
        EXPECT_EQ(platform_.messageBox(window, "Are you sure you want to close window?", "Confirm Window Close",
                                       MessageIcon::question, c.buttons),
                  c.answer);
    }
    // Every box is recorded, including the one that answered with a problem.
    ASSERT_THAT(platform_.messageBoxes(), SizeIs(std::size(cases)));
    const MessageBoxRecord& first = platform_.messageBoxes()[0];
    EXPECT_EQ(first.owner, window);
    EXPECT_EQ(first.text, "Are you sure you want to close window?");
    EXPECT_EQ(first.caption, "Confirm Window Close");
    EXPECT_EQ(first.icon, MessageIcon::question);
    EXPECT_EQ(first.buttons, MessageButtons::yesNo);
    EXPECT_EQ(first.openedAtMs, 250);
    EXPECT_EQ(first.closedAtMs, 250);
    EXPECT_EQ(first.answer, Answer::no);
    EXPECT_THAT(platform_.takeProblems(), ElementsAre(HasSubstr("has no button")));
}

TEST_F(HeadlessDialog, FileDialogsAnswerFromTheScriptElseCancel)
{
    FileDialogSpec spec{"Open", {{"Log Files", "*2024_3_7*.log"}, {"All Files", "*.*"}}, "/data", "2024_3_7", "log"};
    // The scripted choice is used up by the open dialog. The save dialog after it has no script,
    // so it cancels and gives nullopt.
    platform_.scriptFileChoice("/data/2024_3_7_10.log");
    EXPECT_EQ(platform_.openFileDialog(noWindow, spec), "/data/2024_3_7_10.log");
    EXPECT_EQ(platform_.saveFileDialog(noWindow, spec), std::nullopt);
    // Both dialogs are recorded with their spec and kind.
    ASSERT_THAT(platform_.fileDialogs(), SizeIs(2));
    EXPECT_EQ(platform_.fileDialogs()[0].spec.filters[0].patterns, "*2024_3_7*.log");
    EXPECT_EQ(platform_.fileDialogs()[1].kind, FileDialogKind::save);
}

} // namespace
