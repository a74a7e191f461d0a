// Comm Setup -> Reconnect Automatically on the headless clock: a line that fails is closed at
// once and reopened every 2 s without a box, the status counting the attempts, until the
// controller answers; the technician's own command ends it; off, the line fails as it always did.

#include "comm/port_names.h"
#include "resources/command_ids.h"
#include "tests/shell/shell_fixture.h"

#include <fstream>
#include <sstream>

namespace {

class Reconnect : public ShellOnSlave {
protected:
    void SetUp() override { ASSERT_EQ(master_.setReplyTimeout(100), MB_SUCCESS); }
    [[nodiscard]] std::string commStatus() const { return platform_.statusText(window(), 3); }
    [[nodiscard]] std::string portFile() const
    {
        std::ifstream file(environment_.dataHome / "NRD_KST" / "comm_config.dat", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void turnOn()
    {
        platform_.chooseMenuItem(window(), cmdReconnectAutomatically);
        platform_.runFor(10);
        ASSERT_TRUE(platform_.isMenuItemChecked(window(), cmdReconnectAutomatically));
    }
};

TEST_F(Reconnect, AVanishedPortIsReopenedByNameWithoutABox)
{
    startPolling();
    turnOn();
    EXPECT_EQ(portFile(), "COM1 reconnect\n") << "kept with the port";

    // The adapter is pulled: its link dangles.
    environment_.linkPort("/dev/corvane-no-such-adapter");
    slave_.setSilent(true);
    platform_.runFor(400);
    EXPECT_FALSE(polling());
    EXPECT_FALSE(master_.isOpen()) << "closed at once";
    EXPECT_EQ(commStatus(), "Communication Status: Reconnecting\u2026 (1)");
    platform_.runFor(4000);
    EXPECT_EQ(commStatus(), "Communication Status: Reconnecting\u2026 (3)");

    // It comes back under the same name.
    slave_.setSilent(false);
    environment_.linkPort(slave_.path());
    platform_.runFor(2100);
    EXPECT_TRUE(polling());
    platform_.runFor(400);
    EXPECT_EQ(commStatus(), "Communication Status: Receiving data");
    EXPECT_EQ(platform_.messageBoxes().size(), 0U) << ::testing::PrintToString(messageTexts());
    EXPECT_TRUE(state().connected);
}

TEST_F(Reconnect, AControllerThatStopsAnsweringIsTriedEveryTwoSecondsUntilDisconnect)
{
    startPolling();
    turnOn();
    slave_.setSilent(true);
    platform_.runFor(400);
    ASSERT_EQ(commStatus(), "Communication Status: Reconnecting\u2026 (1)");
    const std::size_t before = slave_.trafficCount();
    platform_.runFor(1900);
    EXPECT_EQ(slave_.trafficCount(), before) << "nothing before the 2 s are up";
    platform_.runFor(200);
    EXPECT_GT(slave_.trafficCount(), before);
    EXPECT_EQ(commStatus(), "Communication Status: Reconnecting\u2026 (2)");

    // Disconnect takes the line over: no attempt follows.
    platform_.chooseMenuItem(window(), cmdDisconnect);
    platform_.runFor(10);
    const std::size_t stopped = slave_.trafficCount();
    platform_.runFor(6000);
    EXPECT_EQ(slave_.trafficCount(), stopped);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerReconnect).has_value());
    EXPECT_EQ(platform_.messageBoxes().size(), 0U) << ::testing::PrintToString(messageTexts());
}

// Off (the default), a failed poll reconnects and says so as it always has.
TEST_F(Reconnect, OffTheLineFailsAsBefore)
{
    startPolling();
    EXPECT_FALSE(platform_.isMenuItemChecked(window(), cmdReconnectAutomatically));
    slave_.setSilent(true);
    platform_.runFor(2000);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerReconnect).has_value());
    EXPECT_FALSE(platform_.messageBoxes().empty());
}

// The stored choice comes back with the port at the next start; turned off, the file is the
// port name alone again.
TEST_F(Reconnect, TheChoiceIsStoredWithThePort)
{
    environment_.writePortFile("COM1 reconnect\n");
    startPolling();
    EXPECT_TRUE(platform_.isMenuItemChecked(window(), cmdReconnectAutomatically));
    platform_.chooseMenuItem(window(), cmdReconnectAutomatically);
    platform_.runFor(10);
    EXPECT_FALSE(platform_.isMenuItemChecked(window(), cmdReconnectAutomatically));
    EXPECT_EQ(portFile(), "COM1");
    EXPECT_EQ(readStoredPortName(), "COM1");
    EXPECT_FALSE(readStoredReconnect());
}

} // namespace
