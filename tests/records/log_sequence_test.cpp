// Logs played as one run: pages across file boundaries are the pages of the files laid end to
// end, times are found across them, the day's logs are found by name, marks are dated by their log.

#include "records/log_names.h"
#include "records/log_sequence.h"

#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t nineOClock = 1709542800; // 2024-03-04 09:00:00 UTC

LogRecord recordAt(std::uint32_t time, int tag)
{
    LogRecord record;
    record.time = time;
    record.values.fill(tag);
    return record;
}

class LogRun : public ::testing::Test {
protected:
    void SetUp() override { setenv("TZ", "UTC", 1); }

    // A log of the records, then stray bytes of one more cut short.
    std::string write(const std::string& name, const std::vector<LogRecord>& records, std::size_t stray = 0)
    {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (const LogRecord& record : records) {
            const auto bytes = encodeLogRecord(record);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const auto fragment = encodeLogRecord(recordAt(0, -1));
        out.write(reinterpret_cast<const char*>(fragment.data()), static_cast<std::streamsize>(stray));
        return path.string();
    }
    // Records of one second apart from `time`, tagged from `tag` on.
    static std::vector<LogRecord> run(std::uint32_t time, int tag, int count)
    {
        std::vector<LogRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(recordAt(time + static_cast<std::uint32_t>(i), tag + i));
        return records;
    }

    ScratchDirectory dir_{"corvane-log-run"};
};

// Three hours given out of order, the first ending in a cut-off record, the second empty but
// for its own cut-off record: every page of the run, at several page sizes, is the page of one
// file holding the whole records end to end.
TEST_F(LogRun, PagesAcrossFilesAreThePagesOfTheFilesEndToEnd)
{
    const std::vector<LogRecord> nine = run(nineOClock, 0, 23);
    const std::vector<LogRecord> eleven = run(nineOClock + 2 * 3600, 23, 17);
    const std::string path9 = write("log_2024_3_4_9.log", nine, 30);
    const std::string path10 = write("log_2024_3_4_10.log", {}, 7);
    const std::string path11 = write("log_2024_3_4_11.log", eleven);
    std::vector<LogRecord> all = nine;
    all.insert(all.end(), eleven.begin(), eleven.end());
    const std::string joined = write("joined", all);

    const LogSequence sequence({path11, path9, path10});
    EXPECT_EQ(sequence.paths(), (std::vector<std::string>{path9, path10, path11}));
    EXPECT_EQ(sequence.describe(), "2024_3_4, hours 9 to 11 (3 files)");
    for (const int n : {1, 5, 22, 23, 39, 40, 100}) {
        for (std::int32_t position = 0; position < 42; position += 3) {
            LogPage expected;
            LogPage got;
            const std::int32_t expectedLast = loadLogPage(joined, position, n, expected);
            EXPECT_EQ(sequence.loadPage(position, n, got), expectedLast) << "n " << n << " position " << position;
            EXPECT_EQ(got.firstLoaded, expected.firstLoaded) << "n " << n << " position " << position;
            EXPECT_EQ(got.lastLoaded, expected.lastLoaded) << "n " << n << " position " << position;
            EXPECT_EQ(got.records, expected.records) << "n " << n << " position " << position;
        }
    }
}

TEST_F(LogRun, OneFileIsPlayedAsBeforeAndNoneThatOpensLeavesThePage)
{
    const std::string path = write("log_2024_3_4_9.log", run(nineOClock, 0, 12), 5);
    const LogSequence one({path});
    EXPECT_EQ(one.describe(), path);
    for (const std::int32_t position : {0, 5, 10, 11, 40}) {
        LogPage expected;
        LogPage got;
        EXPECT_EQ(one.loadPage(position, 5, got), loadLogPage(path, position, 5, expected));
        EXPECT_EQ(got.records, expected.records);
    }

    ASSERT_EQ(::mkfifo((dir_ / "log_2024_3_4_10.log").c_str(), 0600), 0);
    const LogSequence unreadable({(dir_ / "missing.log").string(), (dir_ / "log_2024_3_4_10.log").string()});
    LogPage page;
    ASSERT_EQ(one.loadPage(0, 5, page), 11);
    EXPECT_EQ(unreadable.loadPage(0, 5, page), 0);
    EXPECT_EQ(page.records.size(), 6U) << "the page loaded before stays";
}

// The first record at or after a time, across files and a gap between them.
TEST_F(LogRun, TimesAreFoundAcrossFiles)
{
    const std::string path9 = write("log_2024_3_4_9.log", run(nineOClock + 3000, 0, 10));
    const std::string path10 = write("log_2024_3_4_10.log", run(nineOClock + 3600 + 600, 10, 10));
    const LogSequence sequence({path9, path10});
    const auto at = [](int hour, int minute, int second) {
        return (daysFromCivil(2024, 3, 4) * 86400 + (hour * 60 + minute) * 60 + second) * std::int64_t{1000};
    };
    const struct {
        std::int64_t localMs;
        std::optional<std::int32_t> found;
    } cases[] = {
        {at(8, 0, 0), 0},       // before the run: its first record
        {at(9, 50, 0), 0},      // the first record's own second
        {at(9, 50, 4), 4},      //
        {at(9, 50, 10), 10},    // in the gap: the next file's first record
        {at(10, 10, 9), 19},    // the last record
        {at(10, 10, 10), {}},   // after the run
        {at(9, 50, 4) + 1, 5},  // a millisecond after a record's second
    };
    for (const auto& c : cases)
        EXPECT_EQ(sequence.firstRecordAtOrAfter(c.localMs), c.found) << c.localMs;
}

// The day's logs by hour, 9 before 10; other days, other names and what is no regular file left out.
TEST_F(LogRun, TheLogsOfADayAreFoundByName)
{
    for (const char* name : {"log_2024_3_4_10.log", "log_2024_3_4_9.log", "log_2024_3_5_9.log", "log_2024_3_4_9.marks",
                             "notes.txt", "log_2024_3_4_x.log"})
        write(name, run(nineOClock, 0, 1));
    ASSERT_EQ(::mkfifo((dir_ / "log_2024_3_4_11.log").c_str(), 0600), 0);
    fs::create_directory(dir_ / "log_2024_3_4_12.log");
    const std::string folder = dir_.path().string();
    EXPECT_EQ(logsOfDay(folder, 2024, 3, 4),
              (std::vector<std::string>{folder + "/log_2024_3_4_9.log", folder + "/log_2024_3_4_10.log"}));
    EXPECT_TRUE(logsOfDay(folder, 2024, 3, 6).empty());
    EXPECT_TRUE(logsOfDay(folder + "/missing", 2024, 3, 4).empty());
}

// Each log's marks on its own day, nearest its hour: a mark made as midnight turned, kept in the
// old hour's sidecar, is dated by it; the run's marks come in time order.
TEST_F(LogRun, MarksAreDatedByTheirLog)
{
    const std::uint32_t lateEvening = nineOClock + 14 * 3600 + 59 * 60; // 23:59 on the 4th
    const std::string path23 = write("log_2024_3_4_23.log", run(lateEvening, 0, 5));
    const std::string path0 = write("log_2024_3_5_0.log", run(lateEvening + 120, 5, 5));
    std::ofstream(dir_ / "log_2024_3_4_23.marks") << "23:59:02.000 before midnight\n00:00:00.250 as it turned\n";
    std::ofstream(dir_ / "log_2024_3_5_0.marks") << "00:01:00.000 after\n";
    EXPECT_EQ(LogSequence({path0, path23}).describe(), "log_2024_3_4_23.log to log_2024_3_5_0.log (2 files)");
    const std::int64_t day4 = daysFromCivil(2024, 3, 4) * 86400000;
    const std::int64_t day5 = day4 + 86400000;
    EXPECT_EQ(LogSequence({path0, path23}).marks(), (std::vector<DatedMark>{{day4 + 86342000, "before midnight"},
                                                                           {day5 + 250, "as it turned"},
                                                                           {day5 + 60000, "after"}}));
}

} // namespace
