// The shell against a controller on a Modbus stack we did not write: pymodbus's RTU server
// (Debian's python3-pymodbus) on a pseudo-terminal relayed to the one Corvane opens.
//
// pymodbus 3.0 cuts frames by length alone and never by a pause of the line: the mode text
// "KST" stays in its buffer as the start of a frame, and the next request is dropped with it
// however long the line was silent in between. Start-up gets past this (only nine of its
// twenty firmware reads must succeed); a Connect's link test goes out a second time when the
// first got no answer.

#include "tests/shell/shell_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/relayed_line.h"

#include <filesystem>
#include <memory>

namespace {

const std::string python = "/usr/bin/python3";

class PymodbusController : public ShellFixture {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(python))
            GTEST_SKIP() << python << " is not installed";
        server_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{python, PYMODBUS_CONTROLLER_SCRIPT, "--port", line_.farPath()});
        const std::string first = server_->readLine(20000);
        if (first.starts_with("missing"))
            GTEST_SKIP() << first;
        ASSERT_EQ(first, "serving " + line_.farPath());
        environment_.linkPort(line_.nearPath());
    }

    [[nodiscard]] bool polling() const { return platform_.timerPeriod(window(), timerPoll).has_value(); }

    RelayedLine line_;
    std::unique_ptr<BackgroundProcess> server_;
};

TEST_F(PymodbusController, StartUpConnectsAndPolls)
{
    ASSERT_TRUE(shell_.startUp());
    ASSERT_TRUE(polling()) << "start-up did not reach polling";
    EXPECT_EQ(platform_.windowTitle(window()), "KST2 Corvane v.5.5  ___  Firmware v. 7.20");
    EXPECT_DOUBLE_EQ(state().pressureMax, 1.32);
    EXPECT_EQ(state().serialNumber, 1340);

    platform_.runFor(600);
    EXPECT_EQ(state().pollFailures, 0);
    EXPECT_EQ(state().commStatus, 0);
    EXPECT_EQ(shell_.liveValues().o2FeedbackRaw, 120);
    EXPECT_EQ(shell_.liveValues().engineSpeed, 530);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{});
}

} // namespace

TEST_F(PymodbusController, EachReconnectFindsTheControllerAgain)
{
    ASSERT_TRUE(shell_.startUp());
    ASSERT_TRUE(polling());
    for (int reconnect = 1; reconnect <= 3; ++reconnect) {
        SCOPED_TRACE(reconnect);
        platform_.pressKey(window(), keyF1 + 11); // F12: Disconnect, then Connect
        platform_.runFor(600);
        EXPECT_TRUE(polling());
        EXPECT_EQ(state().pollFailures, 0);
        EXPECT_TRUE(state().connected);
    }
    EXPECT_EQ(messageTexts(), std::vector<std::string>{}) << "no time-out reported";
}
