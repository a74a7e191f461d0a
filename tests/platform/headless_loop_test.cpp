// The headless event loop: virtual time, timers, posted messages, quitting, the safety stops,
// painting, the clock and the main window's user.

#include "tests/platform/headless_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One journal entry reduced to the virtual time it was handled and its timer or user number.
// Equality and printing let gtest compare whole sequences and show them on failure.
struct Tick {
    std::int64_t atMs;
    int id;
    friend bool operator==(const Tick&, const Tick&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Tick& tick)
    {
        return out << "{" << tick.atMs << " ms, " << tick.id << "}";
    }
};

class HeadlessLoop : public HeadlessTest {
protected:
    // Keeps only timer and user entries from the fixture's journal, in journal order, so create,
    // paint and other messages do not disturb the expected sequences.
    [[nodiscard]] std::vector<Tick> ticks() const
    {
        std::vector<Tick> found;
        for (const Seen& entry : journal_)
            if (entry.kind == MessageKind::timer || entry.kind == MessageKind::user)
                found.push_back({entry.atMs, entry.id});
        return found;
    }
    // A test action leaves a user message with this number in the journal.
    void mark(int number) { journal_.push_back({platform_.nowMs(), noWindow, MessageKind::user, number}); }
};

// nextTickDue returns the first time on the grid dueMs + k·periodMs, with k of at least one, that
// lies after nowMs. In the 1650 case the grid runs 1200, 1400, 1600, 1800, so 1800 is the first
// point after now. When now lands exactly on 1200, that tick counts as the late one being handled,
// and the next one is 1400.
TEST(TimerSchedule, NextTickKeepsThePeriodFromWhenTheLastWasDue)
{
    struct Case {
        const char* name;
        std::int64_t dueMs;
        int periodMs;
        std::int64_t nowMs;
        std::int64_t next;
    };
    // The zero-period case shows a period of 0 is treated as 1 ms, so a timer can never come due
    // at the same instant it fired.
    const Case cases[] = {
        {"on time", 1000, 200, 1000, 1200},
        {"a little late: the schedule, not now + period", 1000, 200, 1055, 1200},
        {"overran the next: due at once, as the one late tick", 1000, 200, 1200, 1400},
        {"missed several: the next time on the grid", 1000, 200, 1650, 1800},
        {"a zero period counts as one", 1000, 0, 1000, 1001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextTickDue(c.dueMs, c.periodMs, c.nowMs), c.next) << c.name;
}

// Timers 2 and 3 share a due time and fire in the order they were set. Timer 1 re-arms at 30 for
// 60, before 2 and 3 re-arm at 40 for 60. So at 60, timer 1 goes first.
TEST_F(HeadlessLoop, DueTimersAndActionsRunInTimeOrderTiesGoingToTheEarlierScheduled)
{
    const WindowHandle window = createMainWindow();
    platform_.setTimer(window, 1, 30);
    platform_.setTimer(window, 2, 20);
    platform_.setTimer(window, 3, 20);
    // Scheduled now, so before timers 2 and 3 re-arm for 40 at their first tick.
    platform_.at(40, [&] { mark(99); });

    platform_.runFor(60);

    // Each tick re-arms its timer one period after it was due, so 2 and 3 land on 20, 40, 60 and 1
    // lands on 30, 60.
    const std::vector<Tick> expected{{20, 2}, {20, 3}, {30, 1}, {40, 99}, {40, 2}, {40, 3}, {60, 1}, {60, 2}, {60, 3}};
    EXPECT_EQ(ticks(), expected);
    EXPECT_EQ(platform_.nowMs(), 60);
    platform_.runFor(5); // nothing due: the clock still moves to the end of the run
    EXPECT_EQ(platform_.nowMs(), 65);
}

// Timer 2 ticks at 10, 20 and 30, and its own procedure kills it on the third tick. Re-setting
// timer 1 at 50 drops its pending tick at 100 and starts a 30-ms schedule from 50, giving 80, 110
// and 140.
TEST_F(HeadlessLoop, SettingATimerAgainRestartsItAndKillsHoldEvenInsideTheTick)
{
    int selfKillingTicks = 0;
    const WindowHandle window = createMainWindow([&](WindowHandle self, const Message& message) {
        // Counts only timer 2's ticks, so the kill happens inside the tick at 30 and no fourth
        // tick is ever journaled.
        if (message.kind == MessageKind::timer && message.id == 2 && ++selfKillingTicks == 3)
            platform_.killTimer(self, 2);
    });
    platform_.setTimer(window, 1, 100);
    platform_.setTimer(window, 2, 10);
    platform_.runFor(50);
    platform_.setTimer(window, 1, 30); // replaces the 100-ms timer, counted from now
    platform_.killTimer(window, 77);   // unknown: harmless
    platform_.runFor(100);

    EXPECT_EQ(ticks(), (std::vector<Tick>{{10, 2}, {20, 2}, {30, 2}, {80, 1}, {110, 1}, {140, 1}}));
    EXPECT_EQ(platform_.timerPeriod(window, 1), 30);
    EXPECT_EQ(platform_.timerPeriod(window, 2), std::nullopt);

    // Destroying the window takes its timers with it: a further 100 ms journals nothing and no
    // timer ids remain.
    platform_.destroyWindow(window);
    journal_.clear();
    platform_.runFor(100);
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(platform_.timerIds(window).empty());
}

TEST_F(HeadlessLoop, ASlowTickIsFollowedAtOnceThenTheScheduleHolds)
{
    // Each message box consumes 250 ms of virtual time before it returns.
    platform_.setMessageBoxDuration(250);
    bool boxShown = false;
    const WindowHandle window = createMainWindow([&](WindowHandle self, const Message& message) {
        // Only the first tick opens the box, so later ticks return at once and show the schedule
        // resuming on its old grid.
        if (message.kind == MessageKind::timer && !boxShown) {
            boxShown = true;
            (void)platform_.messageBox(self, "Communication time-out", "Notice", MessageIcon::warning,
                                       MessageButtons::ok);
        }
    });
    platform_.setTimer(window, 1, 100);

    platform_.runFor(560);

    // The box holds the first tick from 100 to 350: the missed ticks at 200 and 300 come as
    // one late tick at once, then the schedule goes on from where it was, not from 350.
    EXPECT_EQ(ticks(), (std::vector<Tick>{{100, 1}, {350, 1}, {400, 1}, {500, 1}}));
}

// Both posts made before the run are delivered at time 0. Each tick then posts 0x8100, which is
// delivered right after that tick and before the tick at the next millisecond.
TEST_F(HeadlessLoop, PostedMessagesArriveInOrderBeforeTheNextTimer)
{
    const WindowHandle window = createMainWindow([&](WindowHandle self, const Message& message) {
        if (message.kind == MessageKind::timer)
            platform_.post(self, Message::user(0x8100));
    });
    platform_.post(window, Message::user(0x8001));
    platform_.post(window, Message::user(0x8002));
    platform_.setTimer(window, 1, 1);

    platform_.runFor(2);

    EXPECT_EQ(ticks(), (std::vector<Tick>{{0, 0x8001}, {0, 0x8002}, {1, 1}, {1, 0x8100}, {2, 1}, {2, 0x8100}}));
}

// Checks that post can be called from another thread while the loop drains the queue with
// zero-length runs, and that all 20000 parameters arrive once each in posting order.
TEST_F(HeadlessLoop, MessagesPostedFromAnotherThreadAllArriveInTheirOrder)
{
    constexpr int count = 20000;
    std::vector<std::intptr_t> received;
    const WindowHandle window = createMainWindow([&](WindowHandle, const Message& message) {
        if (message.kind == MessageKind::user)
            received.push_back(message.param);
    });
    // The flag is atomic because the main thread polls it while the notifier thread writes it.
    std::atomic<bool> finished{false};
    std::thread notifier([&] {
        for (int i = 0; i < count; ++i)
            platform_.post(window, Message::user(0x8001, i));
        finished = true;
    });
    // The loop runs while the other thread posts.
    while (!finished)
        platform_.runFor(0);
    notifier.join();
    // One last drain after join picks up whatever was posted between the final poll and the
    // thread's end.
    platform_.runFor(0);

    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}

// The timer calls quit(3) at 300 while a modal dialog is running. The dialog unwinds with -1 and
// destroys itself. The still-pending quit then makes runMessageLoop return 3 at once, with no
// further time passing, and the quit is consumed.
TEST_F(HeadlessLoop, QuitUnwindsAnOpenDialogAndEndsTheMessageLoopWithItsCode)
{
    const WindowHandle window = createMainWindow([&](WindowHandle, const Message& message) {
        if (message.kind == MessageKind::timer)
            platform_.quit(3);
    });
    platform_.setTimer(window, 5004, 300);

    // The dialog reports -1 rather than the quit code; the code is kept for the message loop.
    EXPECT_EQ(platform_.runModalDialog(templateConnecting, window, journaled(), 0), -1);
    EXPECT_EQ(platform_.nowMs(), 300);
    EXPECT_EQ(platform_.runMessageLoop(), 3);
    EXPECT_EQ(platform_.nowMs(), 300);
    EXPECT_EQ(platform_.pendingQuit(), std::nullopt);
    EXPECT_EQ(seen(MessageKind::destroy).size(), 1U); // the dialog's
}

// Each case builds its own platform with a 5000-ms deadline and a 10000-step limit. An idle dialog
// and an empty message loop both run virtual time up to the deadline. An endless chain of posts
// hits the step limit with the clock still at 0. In all three cases deadlineReached reports true.
TEST_F(HeadlessLoop, SafetyStopsUnwindEveryLoopInsteadOfHanging)
{
    struct Case {
        const char* name;
        // Makes the run that must stop; returns what the outermost loop returned.
        std::function<int(HeadlessPlatform&, WindowHandle)> run;
        StopReason reason;
        std::int64_t stoppedAtMs;
    };
    const Case cases[] = {
        {"a dialog nobody ends",
         [](HeadlessPlatform& platform, WindowHandle window) {
             platform.setTimer(window, 1, 1000);
             // The dialog procedure handles nothing and never ends the dialog, so only the
             // deadline can stop it.
             const Procedure idle = [](WindowHandle, const Message&) { return std::intptr_t{0}; };
             return platform.runModalDialog(templateConnecting, window, idle, 0);
         },
         StopReason::deadline, 5000},
        {"a message loop nothing ever happens in",
         [](HeadlessPlatform& platform, WindowHandle) { return platform.runMessageLoop(); }, StopReason::deadline,
         5000},
        {"a procedure that posts itself forever",
         [](HeadlessPlatform& platform, WindowHandle window) {
             platform.post(window, Message::user(0x8001));
             return platform.runMessageLoop();
         },
         StopReason::stepLimit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessPlatform platform(testResources());
        platform.setDeadline(5000);
        platform.setStepLimit(10000);
        // Every user message is posted straight back, which keeps the queue non-empty forever
        // without time advancing.
        const Procedure reposting = [&platform](WindowHandle self, const Message& message) {
            if (message.kind == MessageKind::user)
                platform.post(self, message);
            return std::intptr_t{0};
        };
        const WindowHandle window = platform.createMainWindow({}, reposting);

        EXPECT_EQ(c.run(platform, window), -1);
        EXPECT_EQ(platform.stopReason(), c.reason);
        EXPECT_TRUE(platform.deadlineReached());
        EXPECT_EQ(platform.nowMs(), c.stoppedAtMs);
        // Once stopped, nothing opens or waits any more.
        const std::size_t opened = platform.dialogHistory().size();
        EXPECT_EQ(platform.runModalDialog(templateSettings, window, {}, 0), -1);
        EXPECT_EQ(platform.dialogHistory().size(), opened);
        EXPECT_EQ(platform.runMessageLoop(), -1);
    }
}

// A paint requested while the window is hidden is not delivered. Once the window is shown,
// repeated invalidations merge into one paint that comes after posted messages. updateWindow
// paints at once only if a paint is pending. A paint requested from inside a paint is still
// delivered.
TEST_F(HeadlessLoop, PaintsAreCoalescedComeAfterPostedMessagesAndOnlyForAShownWindow)
{
    int paintsToRequest = 0;
    const WindowHandle window = createMainWindow([&](WindowHandle self, const Message& message) {
        if (message.kind != MessageKind::paint)
            return;
        // paintCount already includes the paint being handled, so the fourth paint writes "frame
        // 4".
        message.canvas->text(0, 0, "frame " + std::to_string(platform_.paintCount(self)));
        if (paintsToRequest > 0) {
            --paintsToRequest;
            platform_.invalidate(self, Erase::no); // asked during the paint: not lost
        }
    });
    // Erase::yes and Erase::no requests coalesce alike; the one made here while hidden joins the
    // later paint rather than painting on its own.
    platform_.invalidate(window, Erase::yes);
    platform_.runFor(0);
    EXPECT_EQ(platform_.paintCount(window), 0) << "a hidden window paints nothing";

    platform_.showMaximized(window);
    platform_.post(window, Message::user(0x8000));
    platform_.invalidate(window, Erase::no);
    platform_.invalidate(window, Erase::yes);
    platform_.runFor(0);
    ASSERT_EQ(seen(MessageKind::paint).size(), 1U);
    EXPECT_EQ(journal_.back().kind, MessageKind::paint) << "after the posted message";
    // lastPaint holds the canvas of the most recent paint, sized to the 1280×720 client area.
    ASSERT_NE(platform_.lastPaint(window), nullptr);
    EXPECT_EQ(platform_.lastPaint(window)->width(), 1280);
    EXPECT_EQ(platform_.lastPaint(window)->height(), 720);

    platform_.invalidate(window, Erase::no);
    platform_.updateWindow(window); // at once, without running the loop
    EXPECT_EQ(platform_.paintCount(window), 2);
    platform_.updateWindow(window); // nothing pending: no paint
    EXPECT_EQ(platform_.paintCount(window), 2);

    paintsToRequest = 1;
    platform_.invalidate(window, Erase::no);
    platform_.runFor(0);
    // Count 2 becomes 3 for the requested paint, then 4 for the one it asked for during itself.
    EXPECT_EQ(platform_.paintCount(window), 4);
    EXPECT_THAT(platform_.lastPaint(window)->recording().texts(), ElementsAre("frame 4"));
}

// Scripted PNG bytes are queued and handed out one per call, but only for an area that reaches
// into the window. Each call first flushes a pending paint. Every area asked for on a known window
// is recorded, whether or not a picture was given.
TEST_F(HeadlessLoop, WindowPicturesComeFromTheScriptOneEachAfterThePendingPaint)
{
    const WindowHandle window = createMainWindow();
    platform_.showMaximized(window);
    platform_.runFor(0);
    const std::vector<std::uint8_t> first{0x89, 'P', 'N', 'G', 1};
    const std::vector<std::uint8_t> second{0x89, 'P', 'N', 'G', 2};
    platform_.scriptWindowPicture(first);
    platform_.scriptWindowPicture(second);

    platform_.invalidate(window, Erase::no);
    EXPECT_EQ(platform_.windowPicturePng(window, {10, 20, 300, 200}), first);
    EXPECT_EQ(platform_.paintCount(window), 2) << "the pending paint comes first";
    // This area starts at x 1280, just past the 1280-pixel width, so it takes nothing from the
    // queue.
    EXPECT_EQ(platform_.windowPicturePng(window, {1280, 0, 1400, 50}), std::nullopt) << "outside: no script used";
    // Reaches into the window only partly but still counts as inside, so it takes the second
    // picture.
    EXPECT_EQ(platform_.windowPicturePng(window, {-5, -5, 5, 5}), second);
    EXPECT_EQ(platform_.windowPicturePng(window, {0, 0, 5, 5}), std::nullopt) << "the script is used up";
    EXPECT_THAT(platform_.windowPictureAreas(), ElementsAre(PixelRect{10, 20, 300, 200}, PixelRect{1280, 0, 1400, 50},
                                                            PixelRect{-5, -5, 5, 5}, PixelRect{0, 0, 5, 5}));

    // An unknown handle records a problem naming the call and adds no area.
    EXPECT_EQ(platform_.windowPicturePng(window + 100, {0, 0, 5, 5}), std::nullopt);
    EXPECT_THAT(platform_.takeProblems(), ElementsAre(HasSubstr("windowPicturePng")));
    EXPECT_EQ(platform_.windowPictureAreas().size(), 4U) << "an unknown window asks for nothing";
}

// Covers creation, the default title and size, the status bar, and resizing. User input is posted,
// not sent. A message posted before destroyWindow is dropped.
TEST_F(HeadlessLoop, TheMainWindowGetsItsMessagesAndForgetsPostsAfterItIsDestroyed)
{
    const WindowHandle window = createMainWindow();
    ASSERT_EQ(journal_.size(), 1U);
    EXPECT_EQ(journal_[0].kind, MessageKind::create) << "sent before createMainWindow returns";
    // Default client size of a new main window.
    EXPECT_EQ(platform_.clientSize(window), (Size{1280, 720}));
    EXPECT_EQ(platform_.windowTitle(window), "KST2 Corvane");
    platform_.setWindowTitle(window, "KST2 Corvane v.5.5");
    EXPECT_EQ(platform_.windowTitle(window), "KST2 Corvane v.5.5");

    platform_.createStatusBar(window, 103);
    platform_.setStatusParts(window, {150, 600, 1050, -1});
    platform_.setStatusText(window, 3, "Communication Status: Waiting for data");
    // The size message is journaled right away, without running the loop, and the status bar width
    // follows the new client width.
    platform_.setClientSize(window, 1000, 500);
    EXPECT_EQ(journal_.back(), (Seen{0, window, MessageKind::size, 0, 0}));
    EXPECT_EQ(platform_.statusBarWidth(window), 1000);
    EXPECT_EQ(platform_.statusText(window, 3), "Communication Status: Waiting for data");
    EXPECT_EQ(platform_.statusParts(window), (std::vector<int>{150, 600, 1050, -1}));

    // The user's input is posted: nothing arrives before the loop runs, then all of it in order.
    journal_.clear();
    platform_.pressKey(window, keyF1 + 1);
    platform_.typeCharacter(window, characterEscape);
    platform_.chooseMenuItem(window, commandExit);
    platform_.requestClose(window);
    EXPECT_TRUE(journal_.empty());
    platform_.runFor(0);
    // A menu choice arrives as a command carrying notifyClicked; keys and characters carry their
    // codes.
    EXPECT_EQ(journal_, (std::vector<Seen>{{0, window, MessageKind::keyDown, keyF1 + 1, 0},
                                           {0, window, MessageKind::character, characterEscape, 0},
                                           {0, window, MessageKind::command, commandExit, notifyClicked},
                                           {0, window, MessageKind::close, 0, 0}}));

    // Posted first but never delivered: the journal ends with the destroy message.
    platform_.post(window, Message::user(0x8000));
    platform_.destroyWindow(window);
    platform_.runFor(0);
    EXPECT_EQ(journal_.back().kind, MessageKind::destroy);
    EXPECT_FALSE(platform_.windowExists(window));
}

// Initial check marks come from the menu template. menuItems flattens the menu in order, giving
// each entry a depth and its current check. An unknown command posts nothing and leaves a problem
// naming the id.
TEST_F(HeadlessLoop, MenuChecksStartFromTheTemplateAndChoicesPostTheirCommand)
{
    const WindowHandle window = createMainWindow();
    EXPECT_TRUE(platform_.isMenuItemChecked(window, commandLogEnable));
    EXPECT_FALSE(platform_.isMenuItemChecked(window, commandLogDisable));
    platform_.checkMenuItem(window, commandLogEnable, false);
    platform_.checkMenuItem(window, commandLogDisable, true);
    EXPECT_FALSE(platform_.isMenuItemChecked(window, commandLogEnable));
    EXPECT_TRUE(platform_.isMenuItemChecked(window, commandLogDisable));

    const std::vector<MenuEntry> items = platform_.menuItems(window);
    // The Disable entry at index 5 shows the check set just above, which proves menuItems reads
    // live state.
    ASSERT_EQ(items.size(), 7U);
    EXPECT_EQ(items[3].text, "Log File");
    EXPECT_EQ(items[4].depth, 2);
    EXPECT_EQ(items[5].text, "Disable");
    EXPECT_TRUE(items[5].checked);

    platform_.chooseMenuItem(window, 40077); // not in the menu: nothing is posted
    platform_.runFor(0);
    EXPECT_TRUE(seen(MessageKind::command).empty());
    EXPECT_THAT(platform_.takeProblems(), ElementsAre(HasSubstr("no command 40077")));
}

// A signal raised on another thread only queues the handler; it runs on the next turn of the loop.
TEST_F(HeadlessLoop, TheTerminationHandlerRunsOnTheLoop)
{
    int handled = 0;
    platform_.setTerminationHandler([&] { ++handled; });
    std::thread signal([&] { platform_.raiseTerminationSignal(); });
    signal.join();
    EXPECT_EQ(handled, 0);
    platform_.runFor(0);
    EXPECT_EQ(handled, 1);
}

// failNextMainWindow fails only the next creation, with no create message journaled; the creation
// after it succeeds.
TEST_F(HeadlessLoop, AFailedWindowCreationSendsNothing)
{
    platform_.failNextMainWindow();
    EXPECT_EQ(platform_.createMainWindow({"KST2 Corvane", menuMain}, journaled()), noWindow);
    EXPECT_TRUE(journal_.empty());
    EXPECT_NE(platform_.createMainWindow({"KST2 Corvane", menuMain}, journaled()), noWindow);
}

// The virtual clock starts from the given local time and moves by runFor. Each case crosses a
// boundary: midnight at the half-second, into a leap day, and into a new year by 1 ms.
TEST(HeadlessClock, LocalTimeAndEpochSecondsFollowTheVirtualClock)
{
    ::setenv("TZ", "UTC", 1);
    struct Case {
        LocalTime start;
        std::int64_t advanceMs;
        LocalTime expected;
        std::int64_t epochSeconds;
    };
    // The third field is left 0 in each start and filled in for the result. Epoch seconds are
    // whole seconds, so the 200 ms past midnight in the first case are dropped.
    const Case cases[] = {
        {{2024, 3, 0, 7, 23, 59, 59, 500}, 700, {2024, 3, 5, 8, 0, 0, 0, 200}, 1709856000},
        {{2024, 2, 0, 28, 23, 50, 0, 0}, 600'000, {2024, 2, 4, 29, 0, 0, 0, 0}, 1709164800},
        {{2023, 12, 0, 31, 23, 59, 59, 999}, 1, {2024, 1, 1, 1, 0, 0, 0, 0}, 1704067200},
    };
    for (const Case& c : cases) {
        HeadlessPlatform platform(testResources(), c.start);
        platform.runFor(c.advanceMs);
        // Printing the day tells the cases apart in a failure message.
        EXPECT_EQ(platform.localTime(), c.expected) << c.expected.day;
        EXPECT_EQ(platform.epochSeconds(), c.epochSeconds);
        // A normal run records no problems and stays short of the deadline.
        EXPECT_TRUE(platform.problems().empty());
        EXPECT_FALSE(platform.deadlineReached());
    }
}

} // namespace
