// The logs as CSV for playback's export: a run of rows picked by their numbers across the hourly
// files, the marks on them, and the problems handed back as text. The logs are written here byte
// by byte, not with the code under test.

#include "records/log_csv.h"

#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t march3At10 = 1141380000; // 2006-03-03 10:00:00 UTC

// A record with its time and the actuator output (the fifth column) to tell the rows apart.
std::string record(std::int32_t time, std::int32_t actuator)
{
    std::string bytes;
    for (const std::int32_t field : std::array<std::int32_t, 11>{time, 0, 0, 0, actuator, 0, 0, 0, 0, 0, 0})
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((static_cast<std::uint32_t>(field) >> shift) & 0xFF);
    return bytes;
}

struct Csv {
    bool ok = false;
    std::vector<std::string> rows; // "hh:mm:ss actuator" of each row, then " [mark]" with the marks
    std::vector<std::string> problems;
};

// Two hourly logs given out of order and a missing file, which goes last. Rows 0-2 are the 9h
// log's, which ends in a record cut short; rows 3-5 the 10h log's, with a gap before row 5.
class LogCsv : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        write("log_2006_3_3_9.log", record(march3At10 - 3, 100) + record(march3At10 - 2, 101) +
                                        record(march3At10 - 1, 102) + record(march3At10, 103).substr(0, 20));
        write("log_2006_3_3_10.log",
              record(march3At10, 200) + record(march3At10 + 1, 201) + record(march3At10 + 4, 202));
    }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    [[nodiscard]] std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    [[nodiscard]] Csv convert(const LogCsvOptions& options) const
    {
        const std::string gone = pathOf("gone.log");
        const std::string ten = pathOf("log_2006_3_3_10.log");
        const std::string nine = pathOf("log_2006_3_3_9.log");
        const std::string out = pathOf("out.csv");
        Csv csv;
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        csv.ok = writeLogsAsCsv({gone, ten, nine}, fd, options,
                                [&csv](std::string_view problem) { csv.problems.emplace_back(problem); })
                     .complete();
        ::close(fd);

        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.rfind("Local time,O2 set-point raw,", 0), 0U) << line;
        EXPECT_EQ(line.ends_with(",Mode text,mark"), options.marks) << line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, ',');)
                fields.push_back(field);
            if (fields.size() < 18) {
                ADD_FAILURE() << "a short row: " << line;
                continue;
            }
            std::string row = fields[0].substr(11) + " " + fields[4];
            if (options.marks) {
                row += " [";
                row += fields.size() > 18 ? fields[18] : std::string{};
                row += "]";
            }
            csv.rows.push_back(row);
        }
        return csv;
    }

    // The problems the fixture's files give, as report has them.
    [[nodiscard]] std::string cutShort() const
    {
        return pathOf("log_2006_3_3_9.log") + ": the last record is cut short: 20 stray bytes skipped";
    }
    [[nodiscard]] std::string missing() const { return pathOf("gone.log") + ": No such file or directory"; }

    struct Case {
        const char* name;
        std::optional<std::int64_t> firstRow;
        std::optional<std::int64_t> lastRow;
        std::optional<int> fromSecond;
        std::vector<std::string> rows;
        std::vector<std::string> problems; // in order; the files after the range are not opened
    };

    // The rows and the problems of a case; a cut record is said, but only a file that cannot be
    // read fails the conversion.
    void check(const Case& c, bool marks) const
    {
        SCOPED_TRACE(c.name);
        LogCsvOptions options;
        options.marks = marks;
        options.firstRow = c.firstRow;
        options.lastRow = c.lastRow;
        options.fromSecond = c.fromSecond;
        const Csv csv = convert(options);
        EXPECT_EQ(csv.rows, c.rows);
        EXPECT_EQ(csv.problems, c.problems);
        EXPECT_EQ(csv.ok, std::ranges::find(c.problems, missing()) == c.problems.end());
    }

private:
    ScratchDirectory dir_{"corvane-log-csv"};
};

TEST_F(LogCsv, RowsPickedByNumberRunOnAcrossTheFilesInTimeOrder)
{
    const Case cases[] = {
        {"across the files", 1, 4, {}, {"09:59:58 101", "09:59:59 102", "10:00:00 200", "10:00:01 201"}, {cutShort()}},
        {"the cut record is not a row", 3, 3, {}, {"10:00:00 200"}, {cutShort()}},
        {"from a row to the end", 4, {}, {}, {"10:00:01 201", "10:00:04 202"}, {cutShort(), missing()}},
        {"up to a row, within the first file", {}, 1, {}, {"09:59:57 100", "09:59:58 101"}, {}},
        {"past the last row", 6, 9, {}, {}, {cutShort(), missing()}},
        {"an empty range", 2, 1, {}, {}, {}},
        {"with a part of the day too",
         1,
         4,
         9 * 3600 + 59 * 60 + 59,
         {"09:59:59 102", "10:00:00 200", "10:00:01 201"},
         {cutShort()}},
    };
    for (const Case& c : cases)
        check(c, false);
}

TEST_F(LogCsv, MarksGoWithTheirRowsAndOnlyThoseOfRowsInTheRangeAreSaidLeftOut)
{
    write("log_2006_3_3_9.marks", "09:59:57.500 on row 0\n"
                                  "09:59:59.200 on row 2\n");
    write("log_2006_3_3_10.marks", "09:59:59.900 made as the hour turned\n"
                                   "10:00:01.000 on row 4\n"
                                   "10:00:03.000 in the gap\n"
                                   "10:00:04.500 on row 5\n");
    const std::string gapLeftOut =
        pathOf("log_2006_3_3_10.marks") + ": the mark at 10:00:03.000 is left out: it goes on no row printed";
    const int from10h00m02s = 10 * 3600 + 2;
    const Case cases[] = {
        // The last row of a file takes the next file's marks of its time; the last row of the
        // range takes its marks though the rows after it are not read.
        {"a page across the files",
         2,
         4,
         {},
         {"09:59:59 102 [on row 2 | made as the hour turned]", "10:00:00 200 []",
          "10:00:01 201 [on row 4 | in the gap]"},
         {cutShort()}},
        // Row 4 is in the row range but not in the part of the day, its mark in the gap is.
        {"a row of the range outside the part of the day",
         3,
         5,
         from10h00m02s,
         {"10:00:04 202 [on row 5]"},
         {cutShort(), gapLeftOut, missing()}},
        {"the same row outside the row range",
         5,
         5,
         from10h00m02s,
         {"10:00:04 202 [on row 5]"},
         {cutShort(), missing()}},
    };
    for (const Case& c : cases)
        check(c, true);
}

} // namespace
