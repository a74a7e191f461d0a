// The shell against kst2-sim: a controller that drops a request mid-poll, answers garbage, or
// is unplugged and plugged in again.

#include "resources/command_ids.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/child_process.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the shell against the kst2-sim program, which is given the COM1 path of the private ports
// folder after --link; the simulator's own stderr goes to sim.err in the data directory.
class ShellOnSimulator : public ShellFixture {
protected:
    void startSimulator(std::vector<std::string> options)
    {
        link_ = environment_.dataHome / "NRD_KST" / "ports" / "COM1";
        // The program path and the link option go in front of the test's options, so the
        // simulator's path is argv[0] for execv.
        options.insert(options.begin(), {KST2_SIM_PATH, "--link", link_.string()});
        simulator_ = std::make_unique<BackgroundProcess>(options, (environment_.dataHome / "sim.err").string());
        // Waits, up to readLine's default five seconds, for the simulator's first stdout line. An
        // empty line means nothing came in time, and the test stops there. The line is kept so the
        // replug test can check that the device name changed.
        firstPath_ = simulator_->readLine();
        ASSERT_FALSE(firstPath_.empty());
    }
    std::size_t countOf(const std::string& text) const
    {
        // Compares against each box as "caption: text", so text must hold the caption too. A
        // notice shown twice counts 2 and fails the tests that expect 1.
        const std::vector<std::string> texts = messageTexts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    fs::path link_;
    std::string firstPath_;
    std::unique_ptr<BackgroundProcess> simulator_;
};

TEST_F(ShellOnSimulator, RequestDroppedMidPollReconnectsAndPollingResumes)
{
    // Start-up makes 11 requests and a poll 10: the 25th is in the second poll.
    startSimulator({"--drop-every", "25"});
    ASSERT_TRUE(shell_.startUp());
    // Both waits run the platform for up to 2000 ms: first until the dropped request is counted as
    // one poll failure, then until commStatus is back at 0.
    ASSERT_TRUE(platform_.runUntil([&] { return state().pollFailures == 1; }, 2000));
    ASSERT_TRUE(platform_.runUntil([&] { return state().commStatus == 0; }, 2000)) << "polling resumed";
    EXPECT_TRUE(state().connected);
    EXPECT_TRUE(messageTexts().empty());
}

TEST_F(ShellOnSimulator, GarbageRepliesAtStartUpEndInTheConnectingTimeOut)
{
    startSimulator({"--bad-crc-every", "1"});
    ASSERT_TRUE(shell_.startUp());
    EXPECT_FALSE(state().connected);
    EXPECT_EQ(countOf("Communication Timeout: Connection failed. \nPlease check the cable, communication port and "
                      "device ID settings."),
              1U);
}

TEST_F(ShellOnSimulator, UnpluggedControllerIsReportedAndConnectWorksOnceItIsBack)
{
    startSimulator({"--hangup-after", "35", "--replug-after", "200"});
    ASSERT_TRUE(shell_.startUp());
    ASSERT_TRUE(platform_.runUntil([&] { return !state().connected; }, 5000)) << "the hang-up was not noticed";
    EXPECT_EQ(countOf("Notice(B_9600): Error opening communication port!\n"), 1U);
    // Once the hang-up is noticed, no poll timer is left on the main window.
    EXPECT_FALSE(platform_.timerPeriod(window(), timerPoll).has_value());

    // The adapter comes back under another name; the link follows it.
    const std::string replugged = simulator_->readLine(5000);
    ASSERT_FALSE(replugged.empty());
    EXPECT_NE(replugged, firstPath_);
    // Presses the key eleven past keyF1. The test then expects a connection with commStatus 0
    // within 2000 ms and the poll timer set again.
    platform_.pressKey(window(), keyF1 + 11);
    ASSERT_TRUE(platform_.runUntil([&] { return state().connected && state().commStatus == 0; }, 2000));
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value());
}

} // namespace
