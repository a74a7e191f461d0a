// Messages, the loop, timers and termination signals.

#include "tests/platform_qt/qt_test_support.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// The one user message id that the cross-thread procedure counts; every other message is ignored.
constexpr int privateMessage = 0x8001;

// Dialog 110 holds one Cancel button with control id 2. The dialog and timer tests open it by that
// id.
ResourceTable oneDialog()
{
    ResourceTable resources;
    resources.dialogs.push_back({110, "Busy", 120, 40, {{2, ControlKind::button, "Cancel", 35, 20, 50, 14}}});
    return resources;
}

// Ends a loop that a broken test would leave running.
class LoopWatchdog {
public:
    // Holds platform by reference, so each test declares the watchdog after its platform, which
    // makes it destruct first. If the loop is still running when the timer fires, the test fails
    // and runMessageLoop returns -99 instead of hanging.
    LoopWatchdog(QtPlatform& platform, int milliseconds)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [&platform] {
            ADD_FAILURE() << "the loop did not end";
            platform.quit(-99);
        });
        timer_.start(milliseconds);
    }

private:
    // Owned by the watchdog, so it stops when the watchdog leaves scope and guards only the test
    // that made it.
    QTimer timer_;
};

} // namespace

TEST(QtMessages, postsFromAnotherThreadArriveInOrderOnTheGuiThread)
{
    auto platform = makePlatform();
    constexpr int count = 2000;
    // Filled only on the GUI thread, inside the procedure. The sender thread never touches it.
    std::vector<std::intptr_t> seen;
    bool allOnGuiThread = true;
    const std::thread::id guiThread = std::this_thread::get_id();
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [&](WindowHandle, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::user && message.id == privateMessage) {
                allOnGuiThread = allOnGuiThread && std::this_thread::get_id() == guiThread;
                seen.push_back(message.param);
                // The sender posts 0 to count - 1 in order, so the arrival of 1999 means
                // everything before it has been handled, provided order holds. The equality check
                // below verifies that order.
                if (message.param == count - 1)
                    platform->quit(7);
            }
            return 0;
        });
    LoopWatchdog watchdog(*platform, 5000);
    std::thread sender([&] {
        for (int number = 0; number < count; ++number)
            platform->post(window, Message::user(privateMessage, number, -number));
    });
    const int exitCode = platform->runMessageLoop();
    // Joined after the loop ends. By then the sender has posted its last message, so the join does
    // not block for long.
    sender.join();

    EXPECT_EQ(exitCode, 7);
    EXPECT_TRUE(allOnGuiThread);
    std::vector<std::intptr_t> expected(count);
    for (int number = 0; number < count; ++number)
        expected[static_cast<std::size_t>(number)] = number;
    EXPECT_EQ(seen, expected);
}

TEST(QtMessages, sendDeliversAtOnceAndPostWaitsForTheLoop)
{
    auto platform = makePlatform();
    std::vector<int> seen;
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [&](WindowHandle, const Message& message) -> std::intptr_t {
            if (message.kind != MessageKind::user)
                return 0;
            seen.push_back(message.id);
            return message.param * 2;
        });
    // The post is queued, while send runs the procedure at once and returns param * 2, so 21 gives
    // 42. Only 0x8002 is seen until the loop runs.
    platform->post(window, Message::user(0x8001));
    EXPECT_EQ(platform->send(window, Message::user(0x8002, 21)), 42);
    EXPECT_EQ(seen, std::vector<int>{0x8002});
    // After draining, exactly two ids are seen, and the extra 10 ms shows that the post to a
    // window that does not exist never arrives.
    platform->post(window + 1, Message::user(0x8003)); // no such window: dropped
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    processEventsFor(10);
    EXPECT_EQ(seen, (std::vector<int>{0x8002, 0x8001}));
}

TEST(QtMessages, quitBeforeTheLoopRunsEndsItAtOnceAndLaterDialogsStillRun)
{
    auto platform = makePlatform(oneDialog());
    // A quit made before the loop is returned as soon as runMessageLoop starts. Once consumed, it
    // no longer affects the dialog opened afterwards, which runs and returns its endDialog result.
    platform->quit(3);
    LoopWatchdog watchdog(*platform, 3000);
    EXPECT_EQ(platform->runMessageLoop(), 3);

    bool acted = false;
    const DialogRun run = runDialog(*platform, 110, [&](WindowHandle dialog) {
        acted = true;
        platform->endDialog(dialog, 8);
    });
    EXPECT_TRUE(acted);
    EXPECT_EQ(run.result, 8);
}

TEST(QtTimers, settingAnIdAgainReplacesItAndKillingStopsIt)
{
    auto platform = makePlatform();
    int ticks = 0;
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [&](WindowHandle self, const Message& message) -> std::intptr_t {
            if (message.kind == MessageKind::timer && message.id == 5001 && ++ticks == 3)
                platform->killTimer(self, 5001); // from inside its own tick
            return 0;
        });
    // Re-setting id 5001 replaces its period, so ticks come every millisecond. Kills and sets
    // aimed at an unknown id or window + 50 change nothing.
    platform->setTimer(window, 5001, 60000);
    platform->setTimer(window, 5001, 1); // replaces the minute-long period
    platform->killTimer(window, 77);     // never set: harmless
    platform->killTimer(window + 50, 5001);
    platform->setTimer(window + 50, 1, 1); // no such window: ignored
    // The third tick kills its own timer. No further tick arrives during the next 30 ms, so the
    // count stays exactly 3.
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 3; }, 2000));
    processEventsFor(30);
    EXPECT_EQ(ticks, 3);
}

TEST(QtTimers, aTickRunningADialogIsNotReenteredWhileOtherTimersKeepTicking)
{
    auto platform = makePlatform(oneDialog());
    int depth = 0;
    int deepest = 0;
    int slowTicks = 0;
    int otherTicksDuringDialog = 0;
    bool inDialog = false;
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [&](WindowHandle self, const Message& message) -> std::intptr_t {
            if (message.kind != MessageKind::timer)
                return 0;
            // Timer 2 only counts its ticks while the dialog is up, which shows that the window's
            // other timers keep running under the modal loop.
            if (message.id == 2) {
                if (inDialog)
                    ++otherTicksDuringDialog;
                return 0;
            }
            // Depth is 1 inside the tick. A reentered tick would raise deepest to 2.
            deepest = std::max(deepest, depth + 1);
            if (++slowTicks > 1) {
                platform->quit(0);
                return 0;
            }
            ++depth;
            inDialog = true;
            // Re-armed from within its own running tick. Even so, timer 1 must not fire again
            // until this tick returns.
            platform->setTimer(self, 1, 1); // set again inside its own tick, as a reconnect does
            // The slow tick: a dialog that closes itself after 30 ticks of its own 1-ms timer.
            int dialogTicks = 0;
            platform->runModalDialog(
                110, self,
                [&](WindowHandle dialog, const Message& inner) -> std::intptr_t {
                    if (inner.kind == MessageKind::initDialog)
                        platform->setTimer(dialog, 1, 1);
                    if (inner.kind == MessageKind::timer && ++dialogTicks == 30)
                        platform->endDialog(dialog, 0);
                    return 0;
                },
                0);
            inDialog = false;
            --depth;
            return 0;
        });
    platform->setTimer(window, 1, 1);
    platform->setTimer(window, 2, 1);
    LoopWatchdog watchdog(*platform, 5000);
    EXPECT_EQ(platform->runMessageLoop(), 0);
    EXPECT_EQ(deepest, 1) << "the timer that runs the dialog does not tick inside it";
    EXPECT_GT(otherTicksDuringDialog, 0) << "the window's other timer keeps ticking under the dialog";
    EXPECT_EQ(slowTicks, 2) << "and the slow one ticks again once its dialog is over";
}

TEST(QtTimers, aSlowTickIsFollowedAtOnceInsteadOfAPeriodLater)
{
    auto platform = makePlatform();
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> tickStarts;
    Clock::time_point slowTickEnd;
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [&](WindowHandle, const Message& message) -> std::intptr_t {
            if (message.kind != MessageKind::timer)
                return 0;
            tickStarts.push_back(Clock::now());
            if (tickStarts.size() == 1) {
                // Work that overruns the next tick's time (a poll on a slow line).
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                slowTickEnd = Clock::now();
            } else {
                platform->quit(0);
            }
            return 0;
        });
    // The period is 300 ms, but the first tick sleeps for 700 ms. The second tick must start
    // within 150 ms of the first one's end, not a full period after it.
    platform->setTimer(window, 1, 300);
    LoopWatchdog watchdog(*platform, 5000);
    EXPECT_EQ(platform->runMessageLoop(), 0);
    ASSERT_EQ(tickStarts.size(), 2U);
    // Before, the next tick came a whole period after the slow one had returned.
    EXPECT_LT(tickStarts[1] - slowTickEnd, std::chrono::milliseconds(150));
}

TEST(QtTermination, signalsCallTheHandlerOnTheGuiThread)
{
    // A fresh platform for each signal, so the handler and quit state of one round do not carry
    // into the next.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        auto platform = makePlatform();
        const std::thread::id guiThread = std::this_thread::get_id();
        bool onGuiThread = false;
        platform->setTerminationHandler([&] {
            onGuiThread = std::this_thread::get_id() == guiThread;
            platform->quit(5);
        });
        LoopWatchdog watchdog(*platform, 3000);
        // Raised from a zero-delay single shot, so the signal comes while runMessageLoop is
        // running. The handler runs on the GUI thread, and its quit(5) becomes the loop's result.
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        EXPECT_EQ(platform->runMessageLoop(), 5);
        EXPECT_TRUE(onGuiThread);
    }
}

// A signal while a dialog or a box stands before the main loop has started (the connecting
// dialog, a start-up notice): the quit of its handler ends it, and nothing after it waits.
TEST(QtTermination, aSignalUnderADialogOrABoxBeforeTheLoopEndsThemAndNothingLaterWaits)
{
    auto platform = makePlatform(oneDialog());
    platform->setTerminationHandler([&] { platform->quit(4); });
    const WindowHandle window =
        platform->createMainWindow({"Main"}, [](WindowHandle, const Message&) -> std::intptr_t { return 0; });
    // SIGTERM comes 50 ms into the first modal dialog. The handler's quit ends that dialog, which
    // returns -1.
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    QElapsedTimer clock;
    clock.start();
    const int result = platform->runModalDialog(
        110, window, [](WindowHandle, const Message&) -> std::intptr_t { return 0; }, 0);
    EXPECT_EQ(result, -1);

    bool entered = false;
    // The quit is still pending, so a new dialog returns -1 without its procedure ever running.
    EXPECT_EQ(platform->runModalDialog(
                  110, window,
                  [&](WindowHandle, const Message&) -> std::intptr_t {
                      entered = true;
                      return 0;
                  },
                  0),
              -1);
    EXPECT_FALSE(entered) << "a dialog after the quit does not open";
    // While the quit is pending, a yes/no box answers no. The loop then returns 4, and the elapsed
    // time shows that nothing waited for input.
    EXPECT_EQ(platform->messageBox(window, "Save the settings?", "Notice", MessageIcon::warning, MessageButtons::yesNo),
              Answer::no)
        << "a shutdown says yes to nothing";
    EXPECT_EQ(platform->runMessageLoop(), 4);
    EXPECT_LT(clock.elapsed(), 2000);

    // The same for a message box that stands when the signal comes.
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    // Here the box is already open when the signal comes. It ends with ok, its only button, and
    // the quit is again returned by the following loop.
    EXPECT_EQ(platform->messageBox(window, "Error opening communication port!", "Notice", MessageIcon::none,
                                   MessageButtons::ok),
              Answer::ok);
    EXPECT_EQ(platform->runMessageLoop(), 4);
    // Once the loop has returned, no modal widget is left standing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtClock, localTimeIsTheLocalCalendarTime)
{
    auto platform = makePlatform();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // If epochSeconds is the same before and after, localTime was read within that same
        // second, so its fields must equal localtime_r of that second.
        const std::int64_t before = platform->epochSeconds();
        const LocalTime now = platform->localTime();
        const std::int64_t after = platform->epochSeconds();
        if (before != after)
            continue; // a second boundary passed in between: look again
        const std::time_t seconds = static_cast<std::time_t>(before);
        std::tm local{};
        localtime_r(&seconds, &local);
        // struct tm counts years from 1900 and months from 0, hence the offsets. tm_wday counts
        // days since Sunday.
        EXPECT_EQ(now.year, local.tm_year + 1900);
        EXPECT_EQ(now.month, local.tm_mon + 1);
        EXPECT_EQ(now.day, local.tm_mday);
        EXPECT_EQ(now.dayOfWeek, local.tm_wday);
        EXPECT_EQ(now.hour, local.tm_hour);
        EXPECT_EQ(now.minute, local.tm_min);
        EXPECT_EQ(now.second, local.tm_sec);
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LE(now.millisecond, 999);
        // epochSeconds must be on the same scale as std::time, within two seconds.
        EXPECT_NEAR(static_cast<double>(before), static_cast<double>(std::time(nullptr)), 2.0);
        return;
    }
    FAIL() << "the clock never held still for a second";
}
