// The simulated controller at chosen moments: the engine's phases, the free-air calibration,
// the dynamic O2 schedule and the settings kept by the save command.

#include "comm/register_catalogue.h"
#include "tools/kst2-sim/sim_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every controller here is built at t0, the clock's zero, so at(s) means s seconds after that
// controller started.
const SimTime t0{};

// Converts fractional seconds into the simulation clock's own ticks; duration_cast truncates, so
// any part finer than one tick is dropped toward t0.
SimTime at(double seconds)
{
    return t0 + std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(seconds));
}

// Reads a single reference through a one-word span and returns it as signed: a raw word of 0xFB2E
// comes back as -1234, and 65535 comes back as -1.
int readOne(SimController& controller, int reference, SimTime when)
{
    std::uint16_t value = 0;
    controller.readRegisters(reference, std::span(&value, 1), when);
    return static_cast<std::int16_t>(value);
}

// The int is narrowed to a 16-bit word, so a negative value is sent as its two's complement (-1234
// becomes 0xFB2E) and readOne turns it back. The controller's exception is returned so each test
// can assert that it is none.
ModbusException writeOne(SimController& controller, int reference, int value, SimTime when)
{
    const auto word = static_cast<std::uint16_t>(value);
    return controller.writeRegisters(reference, std::span(&word, 1), when);
}

// A default configuration with only the engine program and the firmware chosen; 464 lies below the
// 465 boundary at which the O2 set-point changes scale.
ControllerConfig withEngine(EngineProgram engine, int firmware = 720)
{
    ControllerConfig config;
    config.engine = engine;
    config.firmware = firmware;
    return config;
}

// --- engine ---------------------------------------------------------------------------------

TEST(SimEngine, CycleGoesThroughItsPhases)
{
    // One sample of the cycle: the time, the mode read at reference 43, and the band that the
    // speed at reference 53 must fall in, since the speed wanders within a phase.
    struct Moment {
        double seconds;
        int mode;
        int minSpeed;
        int maxSpeed;
    };
    // The last two moments expect what 1 s and 4 s expect, 120 s later, so the cycle must start
    // over rather than stay stopped. At 116 s the speed must be above zero and below 1800:
    // slowing, not yet stopped.
    const std::vector<Moment> moments = {
        {1.0, 0, 0, 0},        // stopped
        {4.0, 1, 150, 250},    // cranking
        {7.5, 1, 251, 1799},   // run-up
        {11.0, 1, 1780, 1820}, // up to speed, sensor still warming
        {30.0, 2, 1780, 1820}, // A/F control
        {116.0, 0, 1, 1799},   // stopping: coasting down
        {121.0, 0, 0, 0},      // stopped again: the cycle repeats
        {124.0, 1, 150, 250},
    };
    // Mode and speed are both read at the moment's time; SCOPED_TRACE puts that time on any
    // failure inside the loop.
    SimController controller(withEngine(EngineProgram::cycle), t0);
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.seconds);
        EXPECT_EQ(readOne(controller, 43, at(m.seconds)), m.mode);
        const int speed = readOne(controller, 53, at(m.seconds));
        EXPECT_GE(speed, m.minSpeed);
        EXPECT_LE(speed, m.maxSpeed);
    }
}

TEST(SimEngine, WarmUpCountsDownFromItsSettingOnceCranking)
{
    SimController controller(withEngine(EngineProgram::cycle), t0);
    // Reference 145 takes the warm-up time, 8 s here, and reference 39 shows what is left of it,
    // which stays full while the engine is stopped.
    ASSERT_EQ(writeOne(controller, 145, 8, t0), ModbusException::none);
    EXPECT_EQ(readOne(controller, 39, at(1.0)), 8);  // stopped: full
    // Cranking began at 3 s, so at 4.5 s there remain 6.5 of the 8 s, and the register shows 7.
    EXPECT_EQ(readOne(controller, 39, at(4.5)), 7);  // 1.5 s after cranking began
    EXPECT_EQ(readOne(controller, 62, at(4.5)), 81); // "Warming up"
    EXPECT_EQ(readOne(controller, 39, at(20.0)), 0);
    EXPECT_EQ(readOne(controller, 62, at(20.0)), 0);
    // Warm-up ends at 3 + 8 = 11 s. This read comes after the 20 s ones, so the controller must
    // answer for the time it is given, not for the order of the reads.
    EXPECT_EQ(readOne(controller, 43, at(11.5)), 2); // warm at 11 s: A/F control
}

TEST(SimEngine, LiveValuesStayInRangeAndMove)
{
    // Both firmware scales are run: from 465 up the set-point at 45 is 10000, below it 1000, and
    // the O2 bounds below are taken as fractions of that value.
    for (const int firmware : {720, 464}) {
        SCOPED_TRACE(firmware);
        SimController controller(withEngine(EngineProgram::running, firmware), t0);
        const int setPoint = readOne(controller, 45, t0);
        EXPECT_EQ(setPoint, firmware >= 465 ? 10000 : 1000); // AFR 17.2 in the firmware's scale
        std::vector<int> feedback;
        // Sampled every 0.2 s for a minute. O2 feedback at 12 must stay within 3% of the set-point
        // (300 at 10000, 30 at 1000), and the pressure set-point at 20 must lie between the values
        // held at 133 and 132.
        for (double s = 0.0; s < 60.0; s += 0.2) {
            const SimTime when = at(s);
            EXPECT_EQ(readOne(controller, 43, when), 2);
            const int o2 = readOne(controller, 12, when);
            EXPECT_NEAR(o2, setPoint, setPoint * 3 / 100);
            feedback.push_back(o2);
            EXPECT_NEAR(readOne(controller, 19, when), readOne(controller, 20, when), 100);
            const int pressureSetPoint = readOne(controller, 20, when);
            EXPECT_GE(pressureSetPoint, readOne(controller, 133, when));
            EXPECT_LE(pressureSetPoint, readOne(controller, 132, when));
            const int actuator = readOne(controller, 21, when);
            EXPECT_GE(actuator, 0);
            EXPECT_LE(actuator, 4000);
            const int governor = readOne(controller, 52, when);
            EXPECT_GE(governor, 0);
            // The governor output may not exceed the value held at reference 171.
            EXPECT_LE(governor, readOne(controller, 171, when));
            const int manifold = readOne(controller, 73, when);
            EXPECT_GE(manifold, 15000);
            EXPECT_LE(manifold, 30000);
            EXPECT_EQ(readOne(controller, 47, when), setPoint);
            EXPECT_EQ(readOne(controller, 71, when), 1);
        }
        // The feedback must wander by more than 1% of the set-point (over 100 at 10000) and must
        // cross it, lying below it at some sample and above it at another.
        const auto [low, high] = std::minmax_element(feedback.begin(), feedback.end());
        EXPECT_GT(*high - *low, setPoint / 100); // the trace wanders, it is not a flat line
        EXPECT_LT(*low, setPoint);
        EXPECT_GT(*high, setPoint);
    }
}

TEST(SimEngine, StoppedProgramNeverStarts)
{
    // At 4 s and 30 s the cycle program would be cranking and under A/F control; here mode and
    // speed stay 0 at every time tried, even 500 s.
    SimController controller(withEngine(EngineProgram::stopped), t0);
    for (const double s : {0.0, 4.0, 30.0, 500.0}) {
        EXPECT_EQ(readOne(controller, 43, at(s)), 0);
        EXPECT_EQ(readOne(controller, 53, at(s)), 0);
    }
}

// --- dynamic O2 schedule --------------------------------------------------------------------

TEST(SimSchedule, PointsAreJoinedByStraightLines)
{
    // Ten pressure points 2000 apart, with O2 values 200 apart. 11000 lies halfway from 10000 to
    // 12000 and gets 9100. 27999 gets 10600 + 200 × 1999 / 2000 = 10799.9, which shows as 10799,
    // so the fraction is dropped. Pressures below the first point, 0 and -5000 included, give the
    // first value, and those above the last give the last.
    const std::array<int, 10> pressures = {10000, 12000, 14000, 16000, 18000, 20000, 22000, 24000, 26000, 28000};
    const std::array<int, 10> o2 = {9000, 9200, 9400, 9600, 9800, 10000, 10200, 10400, 10600, 10800};
    struct Case {
        int pressure;
        int expected;
    };
    for (const Case c : {Case{0, 9000}, Case{10000, 9000}, Case{11000, 9100}, Case{12000, 9200}, Case{27999, 10799},
                         Case{28000, 10800}, Case{32767, 10800}, Case{-5000, 9000}}) {
        SCOPED_TRACE(c.pressure);
        EXPECT_EQ(scheduledO2SetPoint(pressures, o2, c.pressure), c.expected);
    }
}

TEST(SimSchedule, TablesThatDoNotRiseGiveAnAnswer)
{
    // When every pressure is equal, 15000 gives the first O2 value and 20000 gives the last. When
    // the pressures fall, 20000 gives the first even though it matches the fifth point, and 30000
    // gives the last. Only an answer from the table's ends is required.
    const std::array<int, 10> flat = {15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000};
    const std::array<int, 10> o2 = {9000, 9100, 9200, 9300, 9400, 9500, 9600, 9700, 9800, 9900};
    EXPECT_EQ(scheduledO2SetPoint(flat, o2, 15000), 9000);
    EXPECT_EQ(scheduledO2SetPoint(flat, o2, 20000), 9900);
    const std::array<int, 10> falling = {28000, 26000, 24000, 22000, 20000, 18000, 16000, 14000, 12000, 10000};
    EXPECT_EQ(scheduledO2SetPoint(falling, o2, 20000), 9000);
    EXPECT_EQ(scheduledO2SetPoint(falling, o2, 30000), 9900);
}

TEST(SimSchedule, EnableSwitchesTheSetPointBetweenO2SpAndTheSchedule)
{
    SimController controller(withEngine(EngineProgram::running), t0);
    // o2_sp_i = manpress_i / 2, so the scheduled set-point is half the manifold pressure.
    std::vector<std::uint16_t> table;
    // References 194..203 take the pressure points 10000..32500, 204..213 take the O2 values
    // 5000..16250, and 214 takes the enable flag: 21 words in one write multiple.
    for (int i = 0; i < 10; ++i)
        table.push_back(static_cast<std::uint16_t>(10000 + 2500 * i));
    for (int i = 0; i < 10; ++i)
        table.push_back(static_cast<std::uint16_t>(5000 + 1250 * i));
    table.push_back(1); // man_schedule_en
    ASSERT_EQ(controller.writeRegisters(194, table, t0), ModbusException::none);

    std::vector<int> setPoints;
    // The running program's manifold pressure stays within 15000..30000, inside the table's
    // 10000..32500, so no read is clamped. The four set-points must not all be equal, which shows
    // that the schedule follows a moving pressure.
    for (const double s : {1.0, 6.0, 11.0, 16.0}) {
        const int manifold = readOne(controller, 73, at(s));
        const int setPoint = readOne(controller, 45, at(s));
        EXPECT_EQ(setPoint, manifold / 2);
        setPoints.push_back(setPoint);
    }
    EXPECT_NE(*std::min_element(setPoints.begin(), setPoints.end()),
              *std::max_element(setPoints.begin(), setPoints.end()));

    // With the schedule off, reference 45 shows the set-point written at 114; turning the schedule
    // back on at 22 s brings 45 back to half the manifold pressure.
    ASSERT_EQ(writeOne(controller, manScheduleEnableRef, 0, at(20.0)), ModbusException::none);
    ASSERT_EQ(writeOne(controller, 114, 9876, at(20.0)), ModbusException::none);
    EXPECT_EQ(readOne(controller, 45, at(21.0)), 9876);
    ASSERT_EQ(writeOne(controller, manScheduleEnableRef, 1, at(22.0)), ModbusException::none);
    EXPECT_EQ(readOne(controller, 45, at(23.0)), readOne(controller, 73, at(23.0)) / 2);
}

// --- free-air calibration -------------------------------------------------------------------

TEST(SimCalibration, EndsAfterCalTimerWithItsOutcome)
{
    // Reference 184 is set to 2, and the run started at 1 s ends at 3 s. Status 62 reads 1 through
    // 2.9 s, with the start value still at the command reference. It then reads 0 on success or 32
    // on failure, with 63 at 0 and the command reference cleared.
    struct Case {
        CalibrationOutcome outcome;
        int finalStatus;
    };
    for (const Case c : {Case{CalibrationOutcome::succeeds, 0}, Case{CalibrationOutcome::fails, 32}}) {
        SCOPED_TRACE(c.finalStatus);
        ControllerConfig config = withEngine(EngineProgram::stopped);
        config.calibration = c.outcome;
        SimController controller(config, t0);
        ASSERT_EQ(writeOne(controller, 184, 2, at(0.5)), ModbusException::none);
        EXPECT_EQ(readOne(controller, 62, at(0.9)), 0);

        ASSERT_EQ(writeOne(controller, doSensorCalRef, sensorCalStartValue, at(1.0)), ModbusException::none);
        EXPECT_EQ(readOne(controller, 62, at(1.1)), 1); // "Initialization"
        EXPECT_EQ(readOne(controller, 62, at(2.9)), 1);
        EXPECT_EQ(readOne(controller, doSensorCalRef, at(2.9)), sensorCalStartValue);

        EXPECT_EQ(readOne(controller, 62, at(3.0)), c.finalStatus);
        EXPECT_EQ(readOne(controller, 63, at(3.0)), 0);
        EXPECT_EQ(readOne(controller, doSensorCalRef, at(3.0)), 0);
        EXPECT_EQ(readOne(controller, 62, at(60.0)), c.finalStatus); // a failure stays reported

        // Starting again runs a new calibration.
        ASSERT_EQ(writeOne(controller, doSensorCalRef, sensorCalStartValue, at(61.0)), ModbusException::none);
        // In both cases a second start at 61 s shows 1 again half a second later, even with a
        // failure left standing.
        EXPECT_EQ(readOne(controller, 62, at(61.5)), 1);
    }
}

TEST(SimCalibration, OtherValuesDoNotStartIt)
{
    // One above the start value is accepted without an exception but starts nothing: the status
    // stays 0.
    SimController controller(withEngine(EngineProgram::stopped), t0);
    ASSERT_EQ(writeOne(controller, doSensorCalRef, sensorCalStartValue + 1, at(1.0)), ModbusException::none);
    EXPECT_EQ(readOne(controller, 62, at(1.5)), 0);
}

// --- settings kept by the save command ------------------------------------------------------

class SimStateFile : public ::testing::Test {
protected:
    // One directory per process and test under the system temp directory, so that tests and
    // concurrent runs never share a state file; anything left there by an earlier run with the
    // same name is removed first.
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("kst2sim-state-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stopped engine whose save command writes, and whose restore reads, state.txt in this
    // test's directory.
    [[nodiscard]] ControllerConfig config() const
    {
        ControllerConfig c = withEngine(EngineProgram::stopped);
        c.stateFile = (dir_ / "state.txt").string();
        return c;
    }

    // Binary mode keeps the bytes exactly as given, including the NUL and high bytes of the binary
    // case. The temporary stream closes at the end of the statement, so the file is complete
    // before a controller reads it.
    void writeStateFile(const std::string& text) const { std::ofstream(dir_ / "state.txt", std::ios::binary) << text; }

    fs::path dir_;
};

// The first controller lives in its own block, so it is gone before the second reads the file. The
// commit keeps 132..133, 123 and 214. Reference 160, written after the commit, comes back at its
// factory 1800, and the command reference reads 0 rather than the commit value.
TEST_F(SimStateFile, CommittedSettingsSurviveARestartUncommittedOnesDoNot)
{
    {
        SimController first(config(), t0);
        ASSERT_EQ(first.restoreCommittedSettings().status, SettingsLoadStatus::missing);
        const std::vector<std::uint16_t> pressures = {13000, 500}; // 132..133
        ASSERT_EQ(first.writeRegisters(132, pressures, t0), ModbusException::none);
        ASSERT_EQ(writeOne(first, 123, -1234, t0), ModbusException::none);
        ASSERT_EQ(writeOne(first, 214, 1, t0), ModbusException::none);
        ASSERT_EQ(writeOne(first, saveDataCommandRef, saveDataCommitValue, t0), ModbusException::none);
        ASSERT_EQ(writeOne(first, 160, 1500, t0), ModbusException::none); // after the commit
    }
    // Only the committed file is left: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);

    SimController second(config(), t0);
    ASSERT_EQ(second.restoreCommittedSettings().status, SettingsLoadStatus::loaded);
    EXPECT_EQ(readOne(second, 132, t0), 13000);
    EXPECT_EQ(readOne(second, 133, t0), 500);
    EXPECT_EQ(readOne(second, 123, t0), -1234);
    EXPECT_EQ(readOne(second, 214, t0), 1);
    EXPECT_EQ(readOne(second, 160, t0), 1800);
    EXPECT_EQ(readOne(second, saveDataCommandRef, t0), 0);
}

TEST_F(SimStateFile, CommittedAddressIsAnsweredAfterARestart)
{
    {
        // A committed value at 135 becomes the address that the restarted controller answers to.
        SimController first(config(), t0);
        ASSERT_EQ(writeOne(first, 135, 7, t0), ModbusException::none);
        ASSERT_EQ(writeOne(first, saveDataCommandRef, saveDataCommitValue, t0), ModbusException::none);
    }
    SimController second(config(), t0);
    ASSERT_EQ(second.restoreCommittedSettings().status, SettingsLoadStatus::loaded);
    EXPECT_EQ(second.slaveAddress(), 7);
}

TEST_F(SimStateFile, CorruptFileLeavesTheFactorySettingsAndSaysWhy)
{
    struct Case {
        const char* name;
        std::string text;
        const char* mentions;
    };
    // Every text must be refused whole. The message names the file and either the line (":1:",
    // ":2:") or the offending reference, value or reason, and 123 keeps its factory 4000. The
    // refused texts include a live reference (43), a command reference (144), 238 past the
    // settings, 65536, three fields, a reference given twice, and a file without settings.
    const std::vector<Case> cases = {
        {"one number", "123\n", ":1:"},
        {"a word", "123 4500\nabc 1\n", ":2:"},
        {"a live register", "43 2\n", "43"},
        {"a command register", "144 4660\n", "144"},
        {"beyond the settings", "238 1\n", "238"},
        {"value beyond 16 bits", "123 65536\n", "65536"},
        {"three fields", "123 4500 1\n", ":1:"},
        {"twice the same", "123 4500\n123 4600\n", "twice"},
        {"nothing in it", "# only a comment\n", "no settings"},
        {"binary", std::string("\x00\x01\xFF\xFE", 4), ":1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same file and builds a fresh controller, so no case sees another
        // case's settings.
        writeStateFile(c.text);
        SimController controller(config(), t0);
        const SettingsLoadResult result = controller.restoreCommittedSettings();
        EXPECT_EQ(result.status, SettingsLoadStatus::corrupt);
        EXPECT_NE(result.message.find("state.txt"), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(c.mentions), std::string::npos) << result.message;
        EXPECT_EQ(readOne(controller, 123, t0), 4000);
    }
}

TEST_F(SimStateFile, CommentsBlankLinesAndSignedValuesAreAccepted)
{
    // A # starts a comment even after a value, and blank lines and extra spaces are skipped. A
    // value may be signed or, up to 65535, unsigned, and 65535 reads back as -1. References not
    // listed keep their factory values.
    writeStateFile("# saved by hand\n\n  123   4500   # default pressure\n103 -500\n104 65535\n");
    SimController controller(config(), t0);
    ASSERT_EQ(controller.restoreCommittedSettings().status, SettingsLoadStatus::loaded);
    EXPECT_EQ(readOne(controller, 123, t0), 4500);
    EXPECT_EQ(readOne(controller, 103, t0), -500);
    EXPECT_EQ(readOne(controller, 104, t0), -1);
    EXPECT_EQ(readOne(controller, 114, t0), 10000); // not in the file: factory value
}

TEST_F(SimStateFile, CommitThatCannotBeWrittenIsASlaveFailure)
{
    ControllerConfig c = config();
    // The state file sits in a directory that does not exist, so the commit cannot be written: the
    // write answers slave device failure and leaves an error as the newest notice.
    c.stateFile = (dir_ / "missing-directory" / "state.txt").string();
    SimController controller(c, t0);
    EXPECT_EQ(writeOne(controller, saveDataCommandRef, saveDataCommitValue, t0), ModbusException::slaveDeviceFailure);
    const auto notices = controller.takeNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, NoticeKind::error);
}

} // namespace
