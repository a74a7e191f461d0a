// The mode-text channel on a pseudo-terminal: the bytes it puts on the line, a busy port,
// and the notifier thread's single report and prompt stop.

#include "comm/program_serial_channel.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST(ModeText, PutsExactlyTheThreeCharactersOnTheLine)
{
    // A ModeText value outside the defined ones still returns SER_OK but writes nothing.
    const std::tuple<ModeText, long, Bytes> cases[] = {
        {ModeText::wake, 19200, {'K', 'S', 'T'}},
        {ModeText::release, 9600, {0x4F, 0x55, 0x54}},
        {static_cast<ModeText>(3), 9600, {}}, // no such text: nothing goes out
    };
    for (const auto& [kind, baud, expected] : cases) {
        // Each case gets a fresh terminal, so readUntilQuiet sees only the bytes of that one send.
        PseudoTerminal line;
        ASSERT_EQ(sendModeText(line.slavePath(), baud, kind, {}), SER_OK);
        EXPECT_EQ(line.readUntilQuiet(50), expected) << static_cast<int>(kind);
    }
}

TEST(ModeText, APortThatCannotOpenSendsNothingAndSaysWhy)
{
    PseudoTerminal line;
    // A flock held on another descriptor makes the channel fail with SER_ACCESS_DENIED. A refused
    // open gives SER_PERMISSION_DENIED, and a path that does not exist gives SER_NO_SUCH_PORT.
    const int holder = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(sendModeText(line.slavePath(), 19200, ModeText::wake, {}), SER_ACCESS_DENIED);
    ::close(holder);
    EXPECT_EQ(
        withOpenDenied(
            line.slavePath(),
            [&] { return sendModeText(line.slavePath(), 19200, ModeText::wake, {}) == SER_PERMISSION_DENIED ? 0 : 1; }),
        0);
    // Neither failed attempt may have put a byte on the line.
    EXPECT_EQ(line.readUntilQuiet(30), Bytes{});
    EXPECT_EQ(sendModeText("/dev/no-such-port", 19200, ModeText::wake, {}), SER_NO_SUCH_PORT);
}

TEST(CommNotifierThread, ReportsOneEventAndStopsWhileWaiting)
{
    PseudoTerminal line;
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::pair<std::uint32_t, int>> reports;
    CommNotifyRequest request;
    // The callback runs on the notifier's thread. The mutex guards reports, and the condition
    // variable wakes the test's wait.
    request.notify = [&](std::uint32_t mask, int error) {
        std::lock_guard lock(mutex);
        reports.emplace_back(mask, error);
        reported.notify_all();
    };

    CommNotifier idle;
    ASSERT_TRUE(idle.start(line.keeperFd(), request));
    // With no input pending, stop must still end the notifier, so it has to wake the wait rather
    // than depend on data arriving.
    idle.stop(); // nothing arrived: the stop must wake the wait
    EXPECT_FALSE(idle.isRunning());

    CommNotifier notifier;
    ASSERT_TRUE(notifier.start(line.keeperFd(), request));
    // Two bytes arrive, yet exactly one report is expected, with commEventCharacter and error 0.
    line.write({'\n', '\n'});
    {
        std::unique_lock lock(mutex);
        // The wait is capped at 5 s so a missing report fails the test instead of hanging it.
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(5), [&] { return !reports.empty(); }));
    }
    notifier.stop();
    ASSERT_EQ(reports.size(), 1U) << "one report per request, however much input waits";
    EXPECT_EQ(reports[0], std::make_pair(commEventCharacter, 0));
}

} // namespace
