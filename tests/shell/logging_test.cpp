// The hourly log files written while the shell polls a register slave, on a virtual clock
// that starts just before the turn of an hour.

#include "records/log_marks.h"
#include "records/log_record.h"
#include "resources/command_ids.h"
#include "shell/poll_blocks.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// 2024-03-04 10:59:55.900 UTC: the log-hour ticks, every 200 ms from the window's creation,
// fall on 10:59:59.900 and 11:00:00.100.
constexpr LocalTime beforeEleven{2024, 3, 1, 4, 10, 59, 55, 900};
constexpr std::int64_t eleven = 1709550000; // 2024-03-04 11:00:00 UTC

class Logging : public ::testing::Test {
protected:
    void startPolling()
    {
        slave_.set(28, 720);
        environment_.linkPort(slave_.path());
        ASSERT_TRUE(shell_.startUp());
        ASSERT_TRUE(platform_.timerPeriod(shell_.mainWindow(), timerPoll).has_value());
    }
    [[nodiscard]] fs::path logPath(int hour) const
    {
        return environment_.dataHome / "NRD_KST" / logFileName(2024, 3, 4, hour);
    }
    [[nodiscard]] static std::vector<std::uint8_t> bytesOf(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] static std::vector<LogRecord> recordsOf(const fs::path& path)
    {
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        EXPECT_EQ(bytes.size() % logRecordSize, 0U) << path;
        std::vector<LogRecord> records;
        for (std::size_t at = 0; at + logRecordSize <= bytes.size(); at += logRecordSize)
            records.push_back(decodeLogRecord(bytes.data() + at));
        return records;
    }
    [[nodiscard]] std::vector<std::string> logFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(environment_.dataHome / "NRD_KST"))
            if (entry.path().extension() == ".log")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ShellEnvironment environment_;
    HeadlessPlatform platform_{corvaneResources(), beforeEleven};
    MbusRtuMasterProtocol master_;
    Shell shell_{platform_, master_};
    RegisterSlave slave_;
};

TEST_F(Logging, TheTurnOfTheHourStartsTheNextHoursFile)
{
    startPolling();
    platform_.runFor(6000); // to 11:00:01.900
    EXPECT_EQ(logFiles(), (std::vector<std::string>{"log_2024_3_4_10.log", "log_2024_3_4_11.log"}));

    const std::vector<LogRecord> tenOClock = recordsOf(logPath(10));
    const std::vector<LogRecord> elevenOClock = recordsOf(logPath(11));
    ASSERT_GE(tenOClock.size(), 5U) << "polling began at 10:59:57.7";
    ASSERT_GE(elevenOClock.size(), 5U);
    for (const LogRecord& record : tenOClock)
        EXPECT_LT(record.time, eleven);
    for (const LogRecord& record : elevenOClock)
        EXPECT_GE(record.time, eleven);
    // The record carries the poll's values and the averaged speed.
    EXPECT_EQ(elevenOClock.back().values[0], shell_.liveValues().o2SetPointRaw);
    EXPECT_EQ(elevenOClock.back().values[7], static_cast<std::int32_t>(shell_.averages().speedAverage()));
}

// A controller at a steady 17.2 AFR and 1500 RPM, on the fine AFR scale of firmware 7.20: the
// records hold just that from the first poll of a session, with no ramp while the averaging
// rings fill, and again after a reconnect.
TEST_F(Logging, RecordsHoldTheSteadyFeedbackAndSpeedFromTheFirstPoll)
{
    slave_.set(liveRegister::o2Feedback, 10000);
    slave_.set(liveRegister::engineSpeed, 1500);
    startPolling();
    platform_.runFor(1000);
    platform_.pressKey(shell_.mainWindow(), keyF1 + 11); // F12: Disconnect, Connect
    platform_.runFor(1000);

    const std::vector<LogRecord> records = recordsOf(logPath(10));
    ASSERT_GE(records.size(), 8U);
    bool averaged = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].values[1], 17200) << "record " << i;
        // Before the first average of all there is no averaged speed yet.
        averaged = averaged || records[i].values[7] != 0;
        EXPECT_EQ(records[i].values[7], averaged ? 1500 : 0) << "record " << i;
    }
    EXPECT_TRUE(averaged);
}

TEST_F(Logging, EveryRecordIsOnDiskAsSoonAsItIsWrittenAndConnectAppends)
{
    startPolling();
    platform_.runFor(1000);
    // The file is still open: what a killed program would leave.
    const std::vector<std::uint8_t> first = bytesOf(logPath(10));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.size() % logRecordSize, 0U);

    platform_.pressKey(shell_.mainWindow(), keyF1 + 11); // F12: Disconnect, Connect
    platform_.runFor(1000);
    const std::vector<std::uint8_t> second = bytesOf(logPath(10));
    ASSERT_GT(second.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin())) << "appended, not rewritten";
    EXPECT_EQ(logFiles().size(), 1U);

    platform_.chooseMenuItem(shell_.mainWindow(), cmdDisconnect);
    platform_.runFor(100);
    EXPECT_FALSE(shell_.logWriter().isOpen());
    const std::size_t afterDisconnect = bytesOf(logPath(10)).size();
    platform_.runFor(2000);
    EXPECT_EQ(bytesOf(logPath(10)).size(), afterDisconnect) << "no records after Disconnect";
    // The hour check opens the next hour's file all the same; it stays empty.
    EXPECT_TRUE(shell_.logWriter().isOpen());
    EXPECT_TRUE(recordsOf(logPath(11)).empty());
}

TEST_F(Logging, ARecordCutShortEarlierIsDroppedBeforeAppending)
{
    LogRecord whole;
    whole.time = 1709549000;
    whole.values[0] = 4242;
    const auto bytes = encodeLogRecord(whole);
    {
        std::ofstream file(logPath(10), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        file.write("\x01\x02\x03\x04\x05", 5); // a write a full disk cut off
    }
    startPolling();
    platform_.runFor(1000);
    const std::vector<LogRecord> records = recordsOf(logPath(10));
    ASSERT_GE(records.size(), 2U);
    EXPECT_EQ(records[0], whole);
    EXPECT_EQ(records[1].values[0], shell_.liveValues().o2SetPointRaw) << "the next record starts on a record boundary";
}

TEST_F(Logging, AFileThatCannotBeOpenedLeavesLoggingOffUntilTheNextHour)
{
    fs::create_directories(logPath(10)); // the name is taken by a directory
    startPolling();
    platform_.runFor(2000);
    EXPECT_FALSE(shell_.logWriter().isOpen());
    EXPECT_EQ(shell_.state().commStatus, 0) << "polling goes on";
    platform_.runFor(2000); // past 11:00
    EXPECT_TRUE(shell_.logWriter().isOpen());
    EXPECT_FALSE(recordsOf(logPath(11)).empty());
    EXPECT_EQ(platform_.problems(), std::vector<std::string>{});
}

} // namespace

namespace {

// M while logging live: the moment of the key, the text as typed, beside that hour's log — even
// when the hour turns while the technician types. Without a live log there is nothing to mark.
TEST_F(Logging, AMarkIsKeptBesideTheHoursLogAtTheMomentAskedFor)
{
    startPolling();
    platform_.runFor(1000); // 10:59:58 or so: still the hour of 10
    const std::string typed = "valve opened, \"2nd\" try \xC3\xA9";
    std::string asked;
    platform_.onNextDialog(addMarkDialogId, [&](DialogDriver& dialog) {
        asked = dialog.text(addMarkTimeId);
        dialog.after(3000, [&, dialog] { // typed slowly: the hour turns meanwhile
            dialog.typeText(addMarkTextId, typed);
            dialog.press(commandOk);
        });
    });
    platform_.typeCharacter(shell_.mainWindow(), 'm');
    platform_.runFor(4000);
    EXPECT_EQ(asked.substr(0, 15), "Mark at 10:59:5") << asked;
    std::ifstream sidecar(environment_.dataHome / "NRD_KST" / "log_2024_3_4_10.marks");
    std::stringstream text;
    text << sidecar.rdbuf();
    const MarksText read = parseMarks(text.str());
    ASSERT_EQ(read.marks.size(), 1U) << text.str();
    EXPECT_EQ(read.marks[0].text, typed);
    EXPECT_EQ("Mark at " + markTimeText(read.marks[0].timeOfDayMs) + ":", asked);
    EXPECT_FALSE(fs::exists(environment_.dataHome / "NRD_KST" / "log_2024_3_4_11.marks"));

    platform_.chooseMenuItem(shell_.mainWindow(), cmdDisconnect);
    platform_.runFor(10);
    platform_.chooseMenuItem(shell_.mainWindow(), cmdAddMark);
    platform_.runFor(10);
    EXPECT_EQ(platform_.messageBoxes().back().text,
              "Marks are kept beside the hour's log, and Corvane is not logging now.");
}

} // namespace
