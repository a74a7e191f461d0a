// The free-air calibration and the forced inputs, reached through their menu commands and the
// password, on the headless platform against a register slave (register r holds r x 10 unless
// a test sets it): the countdown and its texts, the result, the writes and the commit.

#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "settings/force_inputs.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <algorithm>
#include <optional>

namespace {

// Fixture for the commands behind the password: it remembers how many requests the slave had
// logged when the guarded dialog opened, so the tests judge only the traffic the dialog itself
// causes and not the polling or the command's reads before it.
class GuardedDialogs : public ShellOnSlave {
protected:
    // Polls, then runs the command past the password; `inside` plays the technician.
    void drive(int firmware, int command, int templateId, const std::function<void(DialogDriver&)>& inside)
    {
        // Polling runs for 400 ms first, so the command meets a connection that is already
        // polling, as it would in use.
        startPolling(firmware);
        platform_.runFor(400);
        // The password answer is queued before the menu item is chosen, because the command shows
        // the password dialog before its own dialog.
        platform_.onNextDialog(passwordDialogId, [](DialogDriver& dialog) {
            dialog.typeText(passwordEditId, "5218");
            dialog.press(commandOk);
        });
        bool opened = false;
        // The flag is captured by reference and set only when the guarded dialog shows, so a wrong
        // password or an early refusal makes the ASSERT below fail.
        platform_.onNextDialog(templateId, [&](DialogDriver& dialog) {
            opened = true;
            // The mark is taken at the moment the dialog opens. Reads the command made before
            // opening it fall before the mark and are left out of trafficInDialog().
            mark_ = slave_.trafficCount();
            inside(dialog);
        });
        platform_.chooseMenuItem(window(), command);
        platform_.runFor(100);
        // A fatal assertion in a helper only returns from drive(); the calling test goes on with
        // its own checks.
        ASSERT_TRUE(opened);
    }
    [[nodiscard]] std::vector<std::string> trafficInDialog() const
    {
        const std::vector<std::string> traffic = slave_.traffic();
        // If the mark lies past the end of the log, the slice is empty instead of starting out of
        // range.
        return {traffic.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, traffic.size())), traffic.end()};
    }
    [[nodiscard]] std::size_t countInDialog(const std::string& entry) const
    {
        const std::vector<std::string> traffic = trafficInDialog();
        // Entries must match exactly, so "write 181..181" counts only single-register writes to
        // 181.
        return static_cast<std::size_t>(std::count(traffic.begin(), traffic.end(), entry));
    }

    // This stays 0 until a guarded dialog opens; until then trafficInDialog() returns the whole
    // log.
    std::size_t mark_ = 0;
};

// One row per calibration run. The countdown length comes from the firmware and calTimer, and the
// closing status text comes from the result or from a read failure.
struct CalibrationCase {
    const char* name;
    int firmware;
    std::int16_t calTimer; // register 184
    std::int16_t result;   // registers 62 and 63
    // When true, the slave refuses reads at register 62 once OK is pressed, so the result cannot
    // be fetched.
    bool resultReadFails;
    int seconds; // the countdown it runs
    const char* finalText;
};

// Gives googletest the case name to print on failure instead of a byte dump of the struct.
void PrintTo(const CalibrationCase& c, std::ostream* out) { *out << c.name; }

class Calibration : public GuardedDialogs, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(Calibration, CountsDownThenReadsTheResultFifteenSecondsLater)
{
    const CalibrationCase& c = GetParam();
    slave_.set(43, 0); // the engine is shut down
    slave_.set(184, c.calTimer);
    slave_.set(62, c.result);
    // Register 63 is zeroed so that c.result alone decides the outcome; left alone, it would hold
    // 630 (63 x 10).
    slave_.set(63, 0);
    std::vector<std::string> countdown;
    bool barShown = false;
    std::string finalText;
    // barAtEnd starts true and barShown starts false, so a callback that never ran makes its
    // expectation fail.
    bool barAtEnd = true;
    drive(c.firmware, cmdO2SensorCal, freeAirCalDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(calHeadingId), "Attention!");
        EXPECT_EQ(dialog.text(calStatusId), "Make sure the engine is shut down before proceeding.");
        EXPECT_FALSE(dialog.isVisible(calProgressId));
        // The refusal is armed only after the dialog opens, so the command's earlier reads still
        // answer. Passing false leaves reads at 62 answered.
        slave_.refuseReadsAt(62, c.resultReadFails);
        dialog.press(commandOk);
        barShown = dialog.isVisible(calProgressId);
        EXPECT_EQ(dialog.text(calStatusId), "O2 Sensor free air calibration is in process. Please wait...");
        // Each sample is taken 1 ms after a whole second so it sees that second's text. With 20
        // seconds: samples at 1001 … 20001 ms, the first reading ": 20" and the last ": 1".
        for (int second = 1; second <= c.seconds; ++second)
            dialog.after(second * 1000 + 1, [&, dialog] { countdown.push_back(dialog.text(calStatusId)); });
        // The result is read 15 s after the countdown ends; one more second gives it time to show.
        // For 20 s that is 36000 ms, for 60 s it is 76000 ms.
        dialog.after((c.seconds + 16) * 1000, [&, dialog] {
            finalText = dialog.text(calStatusId);
            barAtEnd = dialog.isVisible(calProgressId);
            dialog.pressEscape();
        });
    });
    EXPECT_TRUE(barShown);
    // ASSERT stops the test here so front() and back() are never called on a short or empty
    // vector.
    ASSERT_EQ(countdown.size(), static_cast<std::size_t>(c.seconds));
    EXPECT_EQ(countdown.front(), "O2 Sensor free air calibration is in process: " + std::to_string(c.seconds));
    EXPECT_EQ(countdown.back(), "O2 Sensor free air calibration is in process: 1");
    EXPECT_EQ(finalText, c.finalText);
    EXPECT_FALSE(barAtEnd);
    EXPECT_EQ(countInDialog("write 181..181"), 1U);
    // One keep-alive read per countdown second: 60 for firmware 399, 20 for the rows that use
    // calTimer.
    EXPECT_EQ(countInDialog("read 1..2"), static_cast<std::size_t>(c.seconds)) << "one keep-alive read a second";
    // Only firmware 400 and up reads the timer pair. Firmware 399 counts a fixed 60 s whatever
    // register 184 holds.
    EXPECT_EQ(countInDialog("read 184..185"), c.firmware >= 400 ? 1U : 0U);
    // Register 181 ends up holding the same number that was typed as the password.
    EXPECT_EQ(slave_.get(181), 5218);
}

// Rows differ in firmware, result and read failure. A result of 32 gives the failure text and 0
// gives success. The name generator uses c.name, so names must be valid test identifiers.
INSTANTIATE_TEST_SUITE_P(O2SensorCal, Calibration,
                         ::testing::Values(CalibrationCase{"Firmware399TakesAMinute", 399, 20, 0, false, 60,
                                                           "Free air calibration is successfully completed."},
                                           CalibrationCase{"TheControllersOwnTime", 720, 20, 0, false, 20,
                                                           "Free air calibration is successfully completed."},
                                           CalibrationCase{"TheControllerReportsAFailure", 720, 20, 32, false, 20,
                                                           "Free air calibration failed!"},
                                           CalibrationCase{"TheResultCannotBeRead", 720, 20, 0, true, 20,
                                                           "Communication Time-Out. Please try again."}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GuardedDialogs, CalibrationWithTheEngineRunningWritesNothing)
{
    // Any non-zero value here makes OK refuse to start.
    slave_.set(43, 2); // A/F control
    drive(720, cmdO2SensorCal, freeAirCalDialogId, [&](DialogDriver& dialog) {
        dialog.press(commandOk);
        EXPECT_EQ(dialog.text(calStatusId), "Please shut down the engine!");
        EXPECT_FALSE(dialog.isVisible(calProgressId));
        dialog.pressEscape();
    });
    EXPECT_EQ(countInDialog("write 181..181"), 0U);
}

// With a 10 s timer, a start at 0 s would show the result at 10 + 15 = 25 s. A second OK at 5 s
// restarts the countdown, which then ends at 15 s and shows the result at 30 s.
TEST_F(GuardedDialogs, CalibrationStartedAgainCountsFromTheStart)
{
    slave_.set(43, 0);
    slave_.set(184, 10);
    slave_.set(62, 0);
    slave_.set(63, 0);
    std::string at27;
    std::string at31;
    drive(720, cmdO2SensorCal, freeAirCalDialogId, [&](DialogDriver& dialog) {
        dialog.press(commandOk);
        // The second OK arrives mid-countdown and writes 181 again, hence the count of two below.
        dialog.after(5000, [dialog] { dialog.press(commandOk); });
        // Without the restart the result would have been read at 25 s.
        dialog.after(27000, [&, dialog] { at27 = dialog.text(calStatusId); });
        // At 31 s, one second after the restarted run's result is due, the status must show
        // success.
        dialog.after(31000, [&, dialog] {
            at31 = dialog.text(calStatusId);
            dialog.pressEscape();
        });
    });
    EXPECT_EQ(countInDialog("write 181..181"), 2U);
    EXPECT_EQ(at27, "O2 Sensor free air calibration is in process: 1") << "restarted at 5 s: the result comes at 30 s";
    EXPECT_EQ(at31, "Free air calibration is successfully completed.");
}

TEST_F(GuardedDialogs, ForcedInputsShowWhatTheControllerHoldsAndCommitEveryChange)
{
    // Three of these values cover the forces (-1, 0, 1). 177 holds 5 to show that a value outside
    // the forces is displayed as it stands.
    const std::pair<int, std::int16_t> held[] = {{141, -1}, {142, 0}, {143, 1}, {177, 5}, {180, 0}, {182, 0}};
    for (const auto& [reference, value] : held)
        slave_.set(reference, value);
    drive(720, cmdDigitalInputs, forceInputsDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(trafficInDialog(), std::vector<std::string>{}) << "read as it opened";
        std::vector<std::string> status;
        // forceStatusIds follow the same order as the registers above, so row i shows register
        // held[i].
        for (const int id : forceStatusIds)
            status.push_back(dialog.text(id));
        EXPECT_EQ(status, (std::vector<std::string>{"OFF", "NORM", "ON", "5", "NORM", "NORM"}));
        EXPECT_EQ(dialog.text(forceValueIds[3]), "5");
        EXPECT_EQ(dialog.focusedId(), forceValueIds[0]);
        // Per forceValueOf, "abc" parses as 0, so register 141 goes from -1 to 0.
        dialog.typeText(forceValueIds[0], "abc"); // not a number: normal operation
        // Row 5 is register 182, which goes from 0 to 1.
        dialog.typeText(forceValueIds[5], "1");
        dialog.pressEnter(); // Change Status
    });
    // The first write of the connection comes after the restore point's reads of the whole image.
    EXPECT_EQ(trafficInDialog(), (std::vector<std::string>{"read 112..131",
                                                           "read 132..153",
                                                           "read 154..177",
                                                           "read 177..187",
                                                           "read 188..189",
                                                           "read 188..189",
                                                           "read 188..189",
                                                           "read 190..205",
                                                           "read 205..214",
                                                           "read 101..111",
                                                           "read 215..237",
                                                           "write 141..141",
                                                           "write 142..142",
                                                           "write 143..143",
                                                           "write 177..177",
                                                           "write 180..180",
                                                           "write 182..182",
                                                           "write 144..144",
                                                           "KST",
                                                           "read 132..135"}));
    // Every row is written, unchanged ones included, in row order. Then comes the single write to
    // 144, then the reconnect.
    EXPECT_EQ(slave_.get(141), 0);
    EXPECT_EQ(slave_.get(182), 1);
    EXPECT_EQ(slave_.get(144), 4660);
    // Change Status ends the dialog with 1, while Release All ends it with 2.
    EXPECT_EQ(platform_.dialogHistory().back().result, 1);
}

// Only -1, 0 and 1 are forces the controller knows: any other number is refused by its row and
// nothing goes out, where it used to be cut to 16 bits (70000 wrote 4464) and committed.
TEST_F(GuardedDialogs, ForcedInputsRefuseANumberThatIsNoForce)
{
    // Parser table: only -1, 0 and 1 are accepted, with an optional sign, leading zeros or
    // surrounding spaces. Anything that doesn't parse as a number at all, including "1x" and a
    // bare "-", counts as 0. Numbers outside the range, and ones too long to fit, are refused with
    // nullopt.
    struct Case {
        const char* typed;
        std::optional<std::int16_t> force; // nullopt: refused
    };
    const Case cases[] = {
        {"5", std::nullopt},
        {"70000", std::nullopt},
        {"-2", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", -1},
        {"+1", 1},
        {" 01 ", 1},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"1x", 0},
        {"-", 0},
    };
    // The parser is checked directly first, then once through the dialog.
    for (const Case& c : cases)
        EXPECT_EQ(forceValueOf(c.typed), c.force) << '"' << c.typed << '"';

    bool openAfterRefusal = false;
    int focusAfterRefusal = 0;
    drive(720, cmdDigitalInputs, forceInputsDialogId, [&](DialogDriver& dialog) {
        // Row 4 is register 180, the row the notice calls Force O2 Sensor.
        dialog.typeText(forceValueIds[4], "70000");
        dialog.pressEnter();
        openAfterRefusal = dialog.isOpen();
        // After the refusal the dialog stays open and focus goes back to the refused row, so it
        // can be corrected.
        focusAfterRefusal = dialog.focusedId();
        dialog.pressEscape();
    });
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(focusAfterRefusal, forceValueIds[4]);
    EXPECT_EQ(messageTexts().back(), "Notice: Force O2 Sensor: enter -1 (off), 0 (normal) or 1 (on).");
    // Neither the refused row nor the register 144 write goes out.
    EXPECT_EQ(countInDialog("write 180..180") + countInDialog("write 144..144"), 0U) << "nothing written";
}

TEST_F(GuardedDialogs, ReleaseAllPutsEveryInputBackAndAFailedWriteKeepsTheDialog)
{
    // Every input starts forced on, so Release All has each one to put back.
    for (const int reference : {141, 142, 143, 177, 180, 182})
        slave_.set(reference, 1);
    // The first Release All fails at register 180. The dialog must stay open with an error, then
    // succeed once the refusal is lifted.
    slave_.refuseWritesAt(180);
    bool openAfterFailure = false;
    drive(720, cmdDigitalInputs, forceInputsDialogId, [&](DialogDriver& dialog) {
        dialog.press(forceReleaseAllId);
        openAfterFailure = dialog.isOpen();
        EXPECT_EQ(messageTexts().back(), "Error: Failed to change status. Please retry.");
        slave_.refuseWritesAt(180, false);
        dialog.press(forceReleaseAllId);
    });
    EXPECT_TRUE(openAfterFailure);
    for (const int reference : {141, 142, 143, 177, 180, 182})
        EXPECT_EQ(slave_.get(reference), 0) << reference;
    EXPECT_EQ(platform_.dialogHistory().back().result, 2);
}

} // namespace
