// Start-up, the connecting dialog, Connect and Disconnect, and the poll cycle, on the headless
// platform against a register slave on a pseudo-terminal whose every register tells its
// reference (register r holds r x 10 unless a test sets it).

#include "resources/command_ids.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <fcntl.h>
#include <sys/file.h>

namespace {

// The firmware version is read from registers 28..29, and start-up repeats this read while the
// connecting dialog stands.
const std::string firmwareRead = "28..29";

// Both helpers read the slave's traffic log, whose entries are "KST" for a wake-up, "OUT" for the
// farewell and "read a..b" for each register range asked for.
class Connection : public ShellOnSlave {
protected:
    // The reads of the traffic after `from` entries.
    std::vector<std::string> readsSince(std::size_t from) const
    {
        std::vector<std::string> reads;
        // The log is copied once, so the loop works on one snapshot; a `from` past its end yields
        // an empty list.
        const std::vector<std::string> traffic = slave_.traffic();
        for (std::size_t i = from; i < traffic.size(); ++i)
            if (traffic[i].starts_with("read "))
                reads.push_back(traffic[i].substr(5));
        return reads;
    }
    std::size_t countOf(const std::string& entry) const
    {
        // Counts only whole entries: "KST" counts wake-ups, and a part of an entry such as "read
        // 28" matches nothing.
        const std::vector<std::string> traffic = slave_.traffic();
        return static_cast<std::size_t>(std::count(traffic.begin(), traffic.end(), entry));
    }
};

TEST_F(Connection, StartUpWakesTheLineReadsTheFirmwareNineTimesThenPolls)
{
    // Firmware 720 selects the fullest poll, the same blocks as firmware 600 and up in
    // PollByFirmware.
    startPolling(720);
    std::vector<std::string> expected{"KST"};
    // Attempts run 200 ms apart, and the ninth closes the dialog at 9 x 200 = 1800 ms, the close
    // time checked below.
    for (int i = 0; i < 9; ++i)
        expected.push_back("read " + firmwareRead);
    // These ranges supply the start-up values below: 132, 133 and 134 read 1320, 1330 and 1340,
    // shown as 1.32, 1.33 and serial 1340; 185 reads 1850, which leaves the factor at 172.
    expected.insert(expected.end(), {"read 132..135", "read 184..185"});
    EXPECT_EQ(slave_.traffic(), expected);

    ASSERT_EQ(platform_.dialogHistory().size(), 1U);
    const DialogRecord& connecting = platform_.dialogHistory()[0];
    EXPECT_EQ(connecting.templateId, connectingDialogId);
    // A result of 0 tells a dialog closed by the shell from one closed with Enter (commandOk) or
    // Escape (commandCancel), as the dialog tests below check.
    EXPECT_EQ(connecting.result, 0) << "closed by the connection, neither Enter nor Cancel";
    EXPECT_EQ(connecting.closedAtMs, 9 * 200);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerConnect).has_value());
    EXPECT_EQ(platform_.timerPeriod(window(), timerPoll), 200);
    // startPolling(720) makes register 28 read 720, which the title shows as "7.20".
    EXPECT_EQ(platform_.windowTitle(window()), "KST2 Corvane v.5.5  ___  Firmware v. 7.20");
    EXPECT_TRUE(state().connected);
    EXPECT_DOUBLE_EQ(state().pressureMax, 1.32);
    EXPECT_DOUBLE_EQ(state().pressureMin, 1.33);
    EXPECT_EQ(state().serialNumber, 1340);
    EXPECT_EQ(state().stoichFactor, 172);
    EXPECT_TRUE(messageTexts().empty());

    const std::size_t before = slave_.trafficCount();
    platform_.runFor(200);
    // One 200 ms cycle reads ten blocks in a fixed order, so any change to the order fails here.
    EXPECT_EQ(readsSince(before), (std::vector<std::string>{"12..21", "28..29", "43..54", "39..42", "114..123",
                                                            "171..172", "62..63", "70..71", "68..71", "73..74"}));
    // Five more cycles without a failure keep both the status and the failure counter at 0.
    platform_.runFor(1000);
    EXPECT_EQ(state().commStatus, 0);
    EXPECT_EQ(state().pollFailures, 0);
    EXPECT_EQ(platform_.statusText(window(), 3), "Communication Status: Receiving data");
    EXPECT_EQ(platform_.statusText(window(), 0), "KST2 Serial Nr: 1340");
    // Register 62 holds 620, and the status bar quotes it as the message number.
    EXPECT_EQ(platform_.statusText(window(), 2), "O2 Sensor Status: Msg - 620");
    EXPECT_EQ(platform_.statusText(window(), 1), "");
}

TEST_F(Connection, StartUpWithFactor155SwitchesTheStoichiometricFactor)
{
    // 155 is the only value shown to switch the factor; the default 1850 leaves 172.
    slave_.set(185, 155);
    startPolling();
    EXPECT_EQ(state().stoichFactor, 155);
}

TEST_F(Connection, ConnectNeverChangesTheStoichiometricFactor)
{
    startPolling();
    // Set after start-up, so only a Connect could pick up the new value.
    slave_.set(185, 155);
    platform_.pressKey(window(), keyF1 + 11); // F12: Disconnect, then Connect
    platform_.runFor(400);
    // Two wake-ups prove that the reconnect ran, yet the factor stays 172.
    EXPECT_EQ(countOf("KST"), 2U);
    EXPECT_EQ(state().stoichFactor, 172);
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value());
    EXPECT_EQ(platform_.timerPeriod(window(), timerAverage), 500) << "a Connect slows the averaging";
}

// One row of the firmware table: the version, the exact block order of one poll cycle, and the
// values the shell must take from that cycle.
struct FirmwareCase {
    int firmware;
    std::vector<std::string> pollReads;
    int o2SetPointRaw;
    int pressureSetPoint;
    double afrDivisor;
};

// Lets gtest name a failing case by its firmware number instead of dumping the struct's bytes.
void PrintTo(const FirmwareCase& c, std::ostream* out) { *out << "firmware " << c.firmware; }

class PollByFirmware : public Connection, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(PollByFirmware, ReadsAndSourcesFollowTheFirmware)
{
    const FirmwareCase& c = GetParam();
    startPolling(c.firmware);
    const std::size_t before = slave_.trafficCount();
    platform_.runFor(200);
    EXPECT_EQ(readsSince(before), c.pollReads);
    // The source of the set-points depends on the version: 1140 is register 114 and 1230 is
    // register 123, while 470, 450 and 200 come from registers 47, 45 and 20.
    EXPECT_EQ(shell_.liveValues().o2SetPointRaw, c.o2SetPointRaw);
    EXPECT_EQ(shell_.liveValues().pressureSetPoint, c.pressureSetPoint);
    // These two never depend on the version: register 12 reads 120 and register 43 reads 430.
    EXPECT_EQ(shell_.liveValues().o2FeedbackRaw, 120);
    EXPECT_EQ(shell_.liveValues().mode, 430);
    EXPECT_DOUBLE_EQ(state().afrDivisor, c.afrDivisor);
}

// Seven blocks polled from firmware 140 on; firmware 139 reads a shorter 43..52 and stops after
// 114..123.
const std::vector<std::string> basePoll{"12..21", "28..29", "43..54", "39..42", "114..123", "171..172", "62..63"};

// Takes `reads` by value, so basePoll is never changed; plus(basePoll, {"70..71"}) returns eight
// blocks.
std::vector<std::string> plus(std::vector<std::string> reads, const std::vector<std::string>& more)
{
    reads.insert(reads.end(), more.begin(), more.end());
    return reads;
}

// Register 43 (mode) reads 430, so the pressure set-point comes from 20 only from firmware 462.
INSTANTIATE_TEST_SUITE_P(
    Firmware, PollByFirmware,
    ::testing::Values(FirmwareCase{139, {"12..21", "28..29", "43..52", "39..42", "114..123"}, 1140, 1230, 10000.0},
                      FirmwareCase{140, basePoll, 1140, 1230, 10000.0},
                      FirmwareCase{440, plus(basePoll, {"70..71"}), 1140, 1230, 10000.0},
                      FirmwareCase{460, plus(basePoll, {"70..71", "68..71"}), 1140, 1230, 10000.0},
                      FirmwareCase{464, plus(basePoll, {"70..71", "68..71"}), 1140, 200, 10000.0},
                      FirmwareCase{465, plus(basePoll, {"70..71", "68..71"}), 1140, 200, 100000.0},
                      FirmwareCase{466, plus(basePoll, {"70..71", "68..71"}), 470, 200, 100000.0},
                      FirmwareCase{600, plus(basePoll, {"70..71", "68..71", "73..74"}), 1140, 200, 100000.0},
                      FirmwareCase{605, plus(basePoll, {"70..71", "68..71", "73..74"}), 450, 200, 100000.0}),
    [](const ::testing::TestParamInfo<FirmwareCase>& param) {
        // Case names come out as "v139", "v440" and so on.
        std::string name = std::to_string(param.param.firmware);
        return name.insert(0, 1, 'v');
    });

TEST_F(Connection, FailedReadsOfTheSideBlocksDoNotFailThePoll)
{
    startPolling();
    // Blocks 171, 68 and 73 are added only by the later firmwares, and refusing them must neither
    // count as a failure nor cause a wake-up.
    for (const int reference : {171, 68, 73})
        slave_.refuseReadsAt(reference);
    platform_.runFor(1000);
    EXPECT_EQ(state().commStatus, 0);
    EXPECT_EQ(countOf("KST"), 1U) << "no reconnect";
}

TEST_F(Connection, FirstFailureAfterStartUpOnlyArmsTheReconnect)
{
    // Refused before start-up: the firmware read still connects, but every poll cycle then fails
    // at block 62..63.
    slave_.refuseReadsAt(62);
    startPolling();
    const std::size_t connects = countOf("KST");
    platform_.runFor(200);
    // The counter starts at -1 after start-up, so the first failed cycle only brings it to 0.
    EXPECT_EQ(state().pollFailures, 0) << "from -1 to 0";
    EXPECT_EQ(countOf("KST"), connects) << "no reconnect yet";
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value());

    // The second failing cycle reconnects, and polling resumes because the link test does not
    // touch the refused block.
    platform_.runFor(200);
    EXPECT_EQ(countOf("KST"), connects + 1) << "the second failure reconnects";
    EXPECT_TRUE(state().connected);
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value()) << "the link test passed: polling again";
}

TEST_F(Connection, FourthFailureInARowTellsTheUser)
{
    startPolling();
    // Three good cycles come first, so the failures below count up from a commStatus of 0.
    platform_.runFor(600);
    ASSERT_EQ(state().commStatus, 0);
    slave_.refuseReadsAt(62);

    // Each failed cycle raises commStatus by one, and the first three show nothing to the user.
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(platform_.runUntil([&] { return state().commStatus == failure; }, 1000)) << failure;
        EXPECT_TRUE(messageTexts().empty()) << failure;
    }
    // The fourth failure opens a warning box owned by the main window, sets commStatus to 10 and
    // clears the connected flag.
    ASSERT_TRUE(platform_.runUntil([&] { return !messageTexts().empty(); }, 1000));
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"13Information: Communication time-out"});
    EXPECT_EQ(platform_.messageBoxes()[0].owner, window());
    EXPECT_EQ(platform_.messageBoxes()[0].icon, MessageIcon::warning);
    EXPECT_EQ(state().commStatus, 10);
    EXPECT_FALSE(state().connected);

    // The Connect posted before the message still runs and polling resumes once the link is good.
    slave_.refuseReadsAt(62, false);
    platform_.runFor(1000);
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(state().commStatus, 0);
}

TEST_F(Connection, ConnectingDialogCancel)
{
    attach();
    // Escape at 500 ms falls after the attempts at 200 and 400 ms, so exactly two firmware reads
    // are logged.
    platform_.onDialog(connectingDialogId,
                       [](DialogDriver& dialog) { dialog.after(500, [dialog] { dialog.pressEscape(); }); });
    ASSERT_TRUE(shell_.startUp());
    EXPECT_EQ(platform_.dialogHistory().at(0).result, commandCancel);
    EXPECT_FALSE(state().connected);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerConnect).has_value());
    EXPECT_FALSE(platform_.timerPeriod(window(), timerPoll).has_value());
    EXPECT_EQ(countOf("read 28..29"), 2U);
}

TEST_F(Connection, ConnectingDialogTimesOutWhenTheFirmwareNeverReads)
{
    attach();
    // With every firmware read refused, the dialog closes itself at 3000 ms with the cancel
    // result, and the failure box follows.
    slave_.refuseReadsAt(28);
    ASSERT_TRUE(shell_.startUp());
    EXPECT_EQ(platform_.dialogHistory().at(0).result, commandCancel);
    EXPECT_EQ(platform_.dialogHistory().at(0).closedAtMs, 3000);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Communication Timeout: Connection failed. \nPlease check the "
                                                       "cable, communication port and device ID settings."});
    EXPECT_FALSE(state().connected);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerConnect).has_value());
}

TEST_F(Connection, EnterLeavesTheAttemptsRunningUntilTheTwentieth)
{
    attach();
    slave_.refuseReadsAt(28);
    // Enter only closes the dialog; the connect timer keeps retrying behind it.
    platform_.onDialog(connectingDialogId, [](DialogDriver& dialog) { dialog.pressEnter(); });
    ASSERT_TRUE(shell_.startUp());
    EXPECT_EQ(platform_.dialogHistory().at(0).result, commandOk);
    EXPECT_TRUE(platform_.timerPeriod(window(), timerConnect).has_value());

    platform_.runFor(5000);
    // Attempts stop at the twentieth, at 20 x 200 = 4000 ms, when the single failure box opens and
    // both timers stop.
    EXPECT_EQ(countOf("read 28..29"), 20U);
    EXPECT_EQ(messageTexts().size(), 1U);
    EXPECT_EQ(platform_.messageBoxes().at(0).openedAtMs, 20 * 200);
    EXPECT_TRUE(state().connected) << "the twentieth failure leaves the flag";
    EXPECT_FALSE(platform_.timerPeriod(window(), timerConnect).has_value());
    EXPECT_FALSE(platform_.timerPeriod(window(), timerPoll).has_value());
}

TEST_F(Connection, EnterThenSuccessStartsPollingWithoutTheDialog)
{
    attach();
    platform_.onDialog(connectingDialogId, [](DialogDriver& dialog) { dialog.pressEnter(); });
    ASSERT_TRUE(shell_.startUp());
    platform_.runFor(2000);
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value());
    EXPECT_EQ(state().commStatus, 0);
}

TEST_F(Connection, DisconnectStopsPollingAndClosesThePort)
{
    startPolling();
    platform_.chooseMenuItem(window(), cmdDisconnect);
    platform_.runFor(1000);
    EXPECT_FALSE(platform_.timerPeriod(window(), timerPoll).has_value());
    EXPECT_FALSE(master_.isOpen());
    // Disconnect stops the timer and closes the port but does not clear the connected flag.
    EXPECT_TRUE(state().connected) << "Disconnect leaves the flag";
    const std::size_t traffic = slave_.trafficCount();
    // A further second with no new traffic shows that no timer or pending request survives
    // Disconnect.
    platform_.runFor(1000);
    EXPECT_EQ(slave_.trafficCount(), traffic);
}

TEST_F(Connection, ExitClosesTheModbusPortBeforeSayingOut)
{
    startPolling();
    platform_.runFor(400);
    // Escape typed in the main window takes the Exit path: the loop returns 0, the master port is
    // closed and "OUT" reaches the controller.
    platform_.typeCharacter(window(), characterEscape);
    EXPECT_EQ(platform_.runMessageLoop(), 0);
    EXPECT_FALSE(master_.isOpen());
    EXPECT_TRUE(slave_.awaitLast("OUT"));
    EXPECT_TRUE(messageTexts().empty());
}

TEST_F(Connection, ClosingAsksFirstAndNoKeepsPolling)
{
    startPolling();
    // A scripted "no" to the close confirmation leaves the window and its polling as they were,
    // and no "OUT" is sent.
    platform_.scriptAnswer(Answer::no);
    platform_.requestClose(window());
    platform_.runFor(1000);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Confirm Window Close: Are you sure you want to close window?"});
    EXPECT_TRUE(platform_.timerPeriod(window(), timerPoll).has_value());
    EXPECT_EQ(countOf("OUT"), 0U);

    platform_.scriptAnswer(Answer::yes);
    platform_.requestClose(window());
    EXPECT_EQ(platform_.runMessageLoop(), 0);
    EXPECT_FALSE(platform_.windowExists(window()));
    EXPECT_FALSE(master_.isOpen());
    EXPECT_TRUE(slave_.awaitLast("OUT"));
}

TEST_F(Connection, TerminationSignalEndsLikeExit)
{
    startPolling();
    platform_.raiseTerminationSignal();
    EXPECT_EQ(platform_.runMessageLoop(), 0);
    EXPECT_TRUE(slave_.awaitLast("OUT"));
    // Unlike closing the window, the signal path asks for no confirmation.
    EXPECT_TRUE(messageTexts().empty()) << "no confirmation";
}

TEST_F(Connection, TerminationSignalWithTheControllerGoneAsksNothing)
{
    startPolling();
    // Even then the message loop must return 0 with no box left waiting.
    environment_.linkPort("/dev/pts/no-such-terminal"); // the port cannot be opened for "OUT"
    platform_.raiseTerminationSignal();
    EXPECT_EQ(platform_.runMessageLoop(), 0);
    EXPECT_TRUE(messageTexts().empty()) << "a shutdown nobody watches must not wait for a message box";
}

// A signal at any moment ends the program as Exit does, at once, without waiting for a user:
// the box or dialog standing at that moment closes, and no later one waits.
enum class SignalMoment { missingPortBox, connectingDialog, connectionFailedBox, pollFailureBox };

// One moment for the signal: the setup to build, the signal time in platform milliseconds, and the
// box texts that must have been shown by then.
struct TerminationCase {
    const char* name;
    SignalMoment moment;
    std::int64_t signalAtMs;
    std::vector<std::string> boxes; // every box shown, all closed by the signal
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.name; }

class TerminationAtAnyMoment : public Connection, public ::testing::WithParamInterface<TerminationCase> {
protected:
    // A missing port needs no slave, a poll failure needs block 62 refused, and both dialog
    // moments need the firmware reads at 28 refused.
    void arrange(SignalMoment moment)
    {
        if (moment == SignalMoment::missingPortBox) {
            // Returns before attach(), so no slave is linked and no "OUT" is expected later.
            environment_.linkPort("/dev/pts/no-such-terminal");
            return;
        }
        attach();
        if (moment == SignalMoment::pollFailureBox) {
            slave_.refuseReadsAt(62);
            return;
        }
        slave_.refuseReadsAt(28);
        // Enter closes the connecting dialog, so attempts run to the twentieth at 4000 ms, and the
        // failure box is standing when the signal comes at 6000 ms.
        if (moment == SignalMoment::connectionFailedBox)
            platform_.onDialog(connectingDialogId, [](DialogDriver& dialog) { dialog.pressEnter(); });
    }
};

TEST_P(TerminationAtAnyMoment, EndsLikeExitAtOnce)
{
    const TerminationCase& c = GetParam();
    // Boxes stay open for ten minutes unless something closes them, so a box closed at signalAtMs
    // was closed by the signal.
    platform_.setMessageBoxDuration(600000); // nobody at the screen
    arrange(c.moment);
    // Schedules the signal at an absolute platform time; shell_.run() then plays start-up and the
    // message loop until the program ends.
    platform_.at(c.signalAtMs, [this] { platform_.raiseTerminationSignal(); });

    EXPECT_EQ(shell_.run(), 0);
    // A clock stopped at the signal time shows that nothing waited after it.
    EXPECT_EQ(platform_.nowMs(), c.signalAtMs) << "ended when the signal came";
    EXPECT_EQ(messageTexts(), c.boxes);
    for (const MessageBoxRecord& box : platform_.messageBoxes())
        EXPECT_EQ(box.closedAtMs, c.signalAtMs);
    EXPECT_FALSE(master_.isOpen());
    if (c.moment != SignalMoment::missingPortBox) {
        EXPECT_TRUE(slave_.awaitLast("OUT"));
    }
    const std::size_t traffic = slave_.trafficCount();
    // Five more seconds of platform time would catch any timer left armed after the end.
    platform_.runFor(5000);
    EXPECT_EQ(slave_.trafficCount(), traffic) << "no attempt or poll runs on after the end";
}

INSTANTIATE_TEST_SUITE_P(
    Signal, TerminationAtAnyMoment,
    ::testing::Values(
        TerminationCase{"MissingPortBox",
                        SignalMoment::missingPortBox,
                        1000,
                        {"Notice(B_19200): The selected communication port was not found.\nPlug in the adapter, or "
                         "choose another port (Comm Setup > Comm Port)."}},
        TerminationCase{"ConnectingDialog", SignalMoment::connectingDialog, 1000, {}},
        TerminationCase{"ConnectionFailedBox",
                        SignalMoment::connectionFailedBox,
                        6000,
                        {"Communication Timeout: Connection failed. \nPlease check the cable, communication port and "
                         "device ID settings."}},
        TerminationCase{
            "PollFailureBox", SignalMoment::pollFailureBox, 8000, {"13Information: Communication time-out"}}),
    [](const ::testing::TestParamInfo<TerminationCase>& param) { return std::string(param.param.name); });

// The line falls silent mid-poll: the reads still to come in the cycle would each wait out
// their time-out and retries (seconds); once the end is asked for, none starts.
TEST_F(Connection, TerminationSignalOnASilentLineStopsTheCycle)
{
    startPolling();
    const std::size_t before = slave_.trafficCount();
    // The callback raises the signal once the line is silent, inside the cycle's first read.
    slave_.setSilent(true, [this] { platform_.raiseTerminationSignal(); });
    platform_.runFor(200);
    EXPECT_EQ(platform_.runMessageLoop(), 0);
    slave_.setSilent(false);
    EXPECT_TRUE(slave_.awaitLast("OUT"));
    const std::vector<std::string> traffic = slave_.traffic();
    // After the mark come only the 12..21 read that was under way and the farewell; the cycle's
    // nine later blocks never start.
    EXPECT_EQ(std::vector<std::string>(traffic.begin() + static_cast<std::ptrdiff_t>(before), traffic.end()),
              (std::vector<std::string>{"read 12..21", "OUT"}))
        << "only the attempt under way when the signal came";
}

// A block that keeps failing while the link test passes: the reconnect under the box passes
// and polls again, and fails again. No box opens inside the standing one; a new one only
// once it is answered.
TEST_F(Connection, PollFailureBoxesNeverNest)
{
    // Each box stands for 20 s, so a 60 s run would show any box opened while another stood.
    platform_.setMessageBoxDuration(20000);
    // Block 62 stays refused while the link test still passes, so each reconnect succeeds and the
    // next cycle fails again.
    slave_.refuseReadsAt(62);
    startPolling();
    platform_.runFor(60000);
    const std::vector<MessageBoxRecord>& boxes = platform_.messageBoxes();
    ASSERT_GE(boxes.size(), 2U);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, "Communication time-out");
        if (i > 0) {
            EXPECT_GE(boxes[i].openedAtMs, boxes[i - 1].closedAtMs.value_or(0)) << "box " << i << " opened inside";
        }
    }
    // More than three wake-ups in 60 s show a reconnect after each answered box.
    EXPECT_GT(countOf("KST"), 3U) << "each answered box is followed by a reconnect";
}

TEST_F(Connection, StatusBarPartsFollowTheWidth)
{
    startPolling();
    platform_.setClientSize(window(), 1200, 700);
    // Changing the client size alone must produce these four part values for a width of 1200, the
    // last given as -1.
    EXPECT_EQ(platform_.statusParts(window()), (std::vector<int>{120, 500, 888, -1}));
}

// Derives from ShellFixture rather than ShellOnSlave, so no slave is attached and each test links
// the port itself.
class StartUpWithoutController : public ShellFixture {};

TEST_F(StartUpWithoutController, MissingPortShowsBothMessagesThenTheConnectingTimeOut)
{
    // With the link pointing nowhere, both opening attempts fail and the connecting dialog times
    // out at 3000 ms.
    environment_.linkPort("/dev/pts/no-such-terminal");
    ASSERT_TRUE(shell_.startUp());
    EXPECT_EQ(
        messageTexts(),
        (std::vector<std::string>{
            "Notice(B_19200): The selected communication port was not found.\nPlug in the adapter, or choose "
            "another port (Comm Setup > Comm Port).",
            "Notice(B_9600): Error opening communication port!\n",
            "Communication Timeout: Connection failed. \nPlease check the cable, communication port and device ID "
            "settings."}));
    EXPECT_FALSE(state().connected);
    EXPECT_EQ(platform_.dialogHistory().at(0).closedAtMs, 3000);
}

TEST_F(StartUpWithoutController, PortHeldByAnotherProgram)
{
    RegisterSlave slave;
    environment_.linkPort(slave.path());
    // A second descriptor takes an exclusive, non-blocking flock on the terminal first, so the
    // shell's own open of that port must fail.
    const int holder = ::open(slave.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(shell_.startUp());
    ::close(holder);
    ASSERT_GE(messageTexts().size(), 2U);
    EXPECT_EQ(messageTexts()[0].substr(0, 16), "Notice(B_19200):");
    EXPECT_EQ(messageTexts()[1], "Notice(B_9600): Error opening communication port!\n");
    // No traffic at all shows the shell never wrote to the locked port.
    EXPECT_EQ(slave.trafficCount(), 0U);
}

TEST_F(StartUpWithoutController, PortFileChoosesThePort)
{
    RegisterSlave slave;
    // Register 28 reads 720, so the firmware read succeeds on this port.
    slave.set(28, 720);
    environment_.linkPort(slave.path(), 7);
    // The trailing "\r\n" is dropped, giving a portName of exactly "COM7", which linkPort(..., 7)
    // maps to the slave.
    environment_.writePortFile("COM7\r\n");
    ASSERT_TRUE(shell_.startUp());
    EXPECT_EQ(state().portName, "COM7");
    EXPECT_TRUE(state().connected);
}

TEST_F(StartUpWithoutController, GarbagePortFileIsJustAPortThatCannotOpen)
{
    // The explicit length of 30 writes the literal's 29 characters and its terminating NUL to the
    // file.
    environment_.writePortFile(std::string("\x01\xfe\xff/../../etc/passwd-and-more", 30));
    ASSERT_TRUE(shell_.startUp());
    // The name is cut to 11 characters, and the three messages match the missing-port start-up.
    EXPECT_EQ(state().portName.size(), 11U);
    EXPECT_FALSE(state().connected);
    EXPECT_EQ(messageTexts().size(), 3U);
}

} // namespace
