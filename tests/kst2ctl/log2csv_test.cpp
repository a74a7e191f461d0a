// kst2ctl log2csv as a technician runs it on log files: the rows, files cut short, files that
// cannot be read. The logs are written here byte by byte, not with the code under test.

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Fields = std::array<std::int32_t, 10>;

// The extremes of a signed field, used to take every raw column to its limits in the rows test.
constexpr std::int32_t int32Min = INT32_MIN;
constexpr std::int32_t int32Max = INT32_MAX;
constexpr std::int32_t march3At14 = 1141394400; // 2006-03-03 14:00:00 UTC

// The first line of every conversion: a local time and then 17 columns. With --marks, a nineteenth
// column named mark follows, as MarksGoOnTheLastRowAtOrBeforeTheirTime and markedRows expect.
constexpr const char* header =
    "Local time,O2 set-point raw,O2 feedback (AFR x 1000),Pressure feedback raw,Actuator output,O2 module status,"
    "Mode,Pressure set-point raw,Engine speed raw,Register 54,Governor output raw,"
    "O2 set-point (AFR),O2 feedback (AFR),Pressure feedback (in. W.C.),Pressure set-point (in. W.C.),"
    "Engine speed (RPM),Governor output (%),Mode text\n";

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01. The cast to unsigned
// keeps the shifts defined for negative values, and -1 gives four 0xFF bytes.
void appendLittleEndian(std::string& bytes, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((bits >> shift) & 0xFF);
}

// One log record is 44 bytes: the time, then ten fields, each a little-endian int32. A braced list
// shorter than ten zero-fills the rest, so record(t, {1000}) sets only the first field and {0, 0,
// 0, i} sets the actuator output.
std::string record(std::int32_t time, const Fields& fields)
{
    std::string bytes;
    appendLittleEndian(bytes, time);
    for (const std::int32_t field : fields)
        appendLittleEndian(bytes, field);
    return bytes;
}

class Log2csv : public ::testing::Test {
protected:
    // The temporary stream is closed, and its bytes flushed, at the end of the statement. So the
    // file is complete before any child process reads it. Binary mode keeps every byte as written.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }

    // Only forms the path, for files the test leaves missing or makes as a directory or FIFO.
    std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    // The local time of the rows depends on the zone: each run names its own.
    static ProcessOutput log2csv(std::vector<std::string> files, const std::string& zone = "UTC")
    {
        // env sets TZ for the child alone, so the zone of the test process is untouched. The files
        // follow the subcommand in the order given.
        std::vector<std::string> argv = {"/usr/bin/env", "TZ=" + zone, KST2CTL_PATH, "log2csv"};
        argv.insert(argv.end(), files.begin(), files.end());
        return runProcess(argv);
    }

private:
    // Each test gets its own directory, so file names such as log_2006_3_3_9.log can repeat across
    // tests.
    ScratchDirectory dir_{"kst2ctl-log2csv"};
};

TEST_F(Log2csv, RowsHoldTheFieldsAndTheQuantitiesAsPlaybackShowsThem)
{
    // name labels a failing row, time and fields go into the record, and text is the CSV line
    // expected back.
    struct Row {
        const char* name;
        std::int32_t time;
        Fields fields;
        const char* text;
    };
    // Row two writes time -1: read as unsigned that is 4294967295 seconds, which is
    // 2106-02-07T06:28:15 UTC.
    const Row rows[] = {
        {"a running engine",
         march3At14,
         {1000, 17345, 2500, 1234, 0, 2, -1500, 1799, -7, 1600},
         "2006-03-03T14:00:00,1000,17345,2500,1234,0,2,-1500,1799,-7,1600,17.2,17.345,2.5,-1.5,1799,50,MODE: A/F "
         "CONTROL"},
        {"time field past 2038 read unsigned, pressure held at 24",
         -1,
         {10000, -5, 30000, 0, 2989, -1, 0, 0, 0, 1},
         "2106-02-07T06:28:15,10000,-5,30000,0,2989,-1,0,0,0,1,17.2,-0.005,24,0,0,0.03125,MODE:ERROR 05"},
        {"set-point 1800 is of current firmware, pressure held at -8",
         march3At14 + 1,
         {1800, 0, -9000, 4000, 81, 1, 24000, -3, 0, -3200},
         "2006-03-03T14:00:01,1800,0,-9000,4000,81,1,24000,-3,0,-3200,3.096,0,-8,24,-3,-100,MODE: DEFAULT"},
        {"set-point 1799 is of older firmware, extreme fields",
         0,
         {1799, int32Min, -8000, 0, -1, 7, int32Min, int32Max, int32Max, int32Max},
         "1970-01-01T00:00:00,1799,-2147483648,-8000,0,-1,7,-2147483648,2147483647,2147483647,2147483647,"
         "30.9428,-2147483.648,-8,-2147483.648,2147483647,67108863.96875,MODE: STOPPED"},
        {"lowest set-point",
         march3At14 + 2,
         {int32Min, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "2006-03-03T14:00:02,-2147483648,0,0,0,0,0,0,0,0,0,-36936718.7456,0,0,0,0,0,MODE: STOPPED"},
    };
    // All records go into one file and all expected lines into one text, so row order is checked
    // as well as content.
    std::string bytes;
    std::string expected = header;
    for (const Row& row : rows) {
        bytes += record(row.time, row.fields);
        expected += std::string(row.text) + "\n";
    }
    const ProcessOutput output = log2csv({write("log_2006_3_3_14.log", bytes)});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.err, "");
    const std::vector<std::string> got = linesOf(output.out);
    // Asserted before the loop indexes got[i + 1]. The +1 is the header line.
    ASSERT_EQ(got.size(), std::size(rows) + 1) << output.out;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i + 1], rows[i].text) << rows[i].name;
    // Compares the whole output byte for byte, the header and final newline included.
    EXPECT_EQ(output.out, expected);
}

TEST_F(Log2csv, TimeIsLocalToTheZone)
{
    // An empty list gives a record whose ten fields are all zero.
    const std::string path = write("one.log", record(march3At14, {}));
    // POSIX TZ strings: EST5 is five hours behind UTC and NZST-12 twelve ahead, neither with
    // summer time. So 14:00 UTC shows as 09:00, and as 02:00 on the next day.
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "2006-03-03T14:00:00,"},
        {"EST5", "2006-03-03T09:00:00,"},
        {"NZST-12", "2006-03-04T02:00:00,"},
    };
    for (const auto& [zone, start] : zones) {
        const std::vector<std::string> lines = linesOf(log2csv({path}, zone).out);
        ASSERT_EQ(lines.size(), 2U) << zone;
        // rfind(start, 0) returns 0 only when the line begins with start, so this is a prefix
        // test.
        EXPECT_EQ(lines[1].rfind(start, 0), 0U) << zone << ": " << lines[1];
    }
}

TEST_F(Log2csv, RecordCutShortIsReportedAndTheWholeOnesConverted)
{
    const std::string whole = record(march3At14, {1000}) + record(march3At14 + 1, {1001});
    // 88 whole bytes plus the first 17 of a third record. 17 bytes is not a record, so they are
    // reported as stray while the exit stays 0.
    const std::string path = write("cut.log", whole + record(march3At14 + 2, {1002}).substr(0, 17));
    const ProcessOutput output = log2csv({path});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), 3U) << output.out;
    EXPECT_EQ(lines[1].rfind("2006-03-03T14:00:00,1000,", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2].rfind("2006-03-03T14:00:01,1001,", 0), 0U) << lines[2];
    EXPECT_NE(output.err.find(path), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("17 stray bytes"), std::string::npos) << output.err;
}

// Read errors on some files set exit 1. They do not stop the later files from converting, and the
// header is still printed once.
TEST_F(Log2csv, FilesThatCannotBeReadExitOneAndTheOthersStillConvert)
{
    const std::string first = write("first.log", record(march3At14, {1}));
    const std::string empty = write("empty.log", "");
    // march3At14 + 3600 is 15:00:00, so these rows are told apart from the first file's row.
    const std::string last = write("last.log", record(march3At14 + 3600, {2}) + record(march3At14 + 3601, {3}));
    const std::string missing = pathOf("missing.log");
    const std::string directory = pathOf("directory.log");
    fs::create_directory(directory);

    const ProcessOutput output = log2csv({first, missing, empty, directory, last});
    EXPECT_EQ(output.exitCode, 1);
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), 4U) << output.out;
    EXPECT_EQ(lines[0] + "\n", header);
    EXPECT_EQ(lines[1].rfind("2006-03-03T14:00:00,1,", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2].rfind("2006-03-03T15:00:00,2,", 0), 0U) << lines[2];
    EXPECT_EQ(lines[3].rfind("2006-03-03T15:00:01,3,", 0), 0U) << lines[3];
    EXPECT_NE(output.err.find(missing + ": No such file or directory"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find(directory + ": Is a directory"), std::string::npos) << output.err;
    // An empty file is no error: it gives no rows and no message.
    EXPECT_EQ(output.err.find(empty), std::string::npos) << output.err;
}

TEST_F(Log2csv, LongLogKeepsEveryRowInOrder)
{
    // Many more records than one read takes and text than one write holds, and a cut tail.
    constexpr int count = 3 * 24 * 1024 + 7;
    std::string bytes;
    // Reserves exactly the final size: the records plus the 30-byte tail.
    bytes.reserve(count * 44 + 30);
    for (int i = 0; i < count; ++i)
        bytes += record(march3At14 + i / 5, {0, 0, 0, i});
    // 30 bytes are less than one 44-byte record, so they must come out as stray bytes.
    bytes += std::string(30, '\x7F');
    const ProcessOutput output = log2csv({write("long.log", bytes)});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), std::size_t{count} + 1);
    for (int i = 0; i < count; ++i) {
        // The actuator output is the fifth column.
        std::size_t at = 0;
        // Steps past four commas to the start of the fifth column. This holds because none of the
        // columns before it contains a comma.
        for (int comma = 0; comma < 4; ++comma)
            at = lines[i + 1].find(',', at) + 1;
        // ASSERT stops at the first row out of place instead of reporting thousands.
        ASSERT_EQ(lines[i + 1].substr(at, lines[i + 1].find(',', at) - at), std::to_string(i)) << "row " << i;
    }
    EXPECT_NE(output.err.find("30 stray bytes"), std::string::npos) << output.err;
}

// ---------------------------------------------------------------------------------------------
// --from, --to and --marks: the files in time order, a part of the day, the marks on their rows

constexpr std::int32_t march3At10 = march3At14 - 4 * 3600; // 2006-03-03 10:00:00 UTC

// Two records a second from start, as a log of polls has them; the actuator output counts up
// from first so that each row can be told.
std::string records(std::int32_t start, int count, std::int32_t first)
{
    // With i / 2, records(march3At10 - 3, 6, 100) gives 09:59:57 for 100 and 101, 09:59:58 for 102
    // and 103, and 09:59:59 for 104 and 105.
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += record(start + i / 2, {0, 0, 0, first + i});
    return bytes;
}

// The records of CSV text by RFC 4180: a quoted field may hold commas, doubled quotes and line
// ends. A quote that does not fit the rules fails the test.
std::vector<std::vector<std::string>> csvRows(const std::string& text)
{
    // Starts with one row of one empty field. Each plain character is appended to the last field
    // of the last row.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string& field = rows.back().back();
        // A quote opens a quoted field only at the start of a field. Anywhere else it is reported
        // at the branch below.
        if (text[at] == '"' && field.empty()) {
            // Up to the quote that is not doubled.
            for (++at; at < text.size() && (text[at] != '"' || (at + 1 < text.size() && text[at + 1] == '"')); ++at) {
                // A doubled quote adds one quote to the field, and the step below skips its twin.
                // The loop stops on the closing quote, and the outer ++at then moves past it.
                field += text[at];
                if (text[at] == '"')
                    ++at;
            }
            // Reaching the end without a closing quote is a failure. The rows read so far are
            // returned.
            if (at == text.size()) {
                ADD_FAILURE() << "a quoted field is not closed";
                return rows;
            }
            // After a closing quote only a comma, a line end or the end of the text may follow.
            if (at + 1 < text.size() && text[at + 1] != ',' && text[at + 1] != '\n')
                ADD_FAILURE() << "text after a closing quote at " << at;
        } else if (text[at] == '"') {
            ADD_FAILURE() << "a quote inside an unquoted field at " << at;
        } else if (text[at] == ',') {
            rows.back().emplace_back();
        } else if (text[at] == '\n') {
            rows.emplace_back(1);
        } else {
            field += text[at];
        }
    }
    // A final newline leaves one empty row behind, and it is dropped. Empty text therefore gives
    // no rows.
    if (rows.back() == std::vector<std::string>(1))
        rows.pop_back();
    return rows;
}

// The local time, the actuator output and the mark of each row.
struct MarkedRow {
    std::string time;
    std::string actuator;
    std::string mark;
    // Defaulted equality compares all three members, and operator<< lets gtest print the rows that
    // differ.
    friend bool operator==(const MarkedRow&, const MarkedRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MarkedRow& row)
    {
        return out << row.time << " " << row.actuator << " [" << row.mark << "]";
    }
};

std::vector<MarkedRow> markedRows(const std::string& csv)
{
    const std::vector<std::vector<std::string>> rows = csvRows(csv);
    std::vector<MarkedRow> marked;
    // Starts at 1 to skip the header row.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // 19 columns means the 18 of the header plus the mark. A row of another width is reported
        // and left out so the indexes below stay in range.
        EXPECT_EQ(rows[i].size(), 19U) << "row " << i;
        if (rows[i].size() == 19)
            marked.push_back({rows[i][0].substr(11), rows[i][4], rows[i][18]});
    }
    return marked;
}

// The local time and the actuator output of each row.
std::vector<std::string> timesAndValues(const std::string& csv)
{
    std::vector<std::string> rows;
    // Splits on lines first, so a field holding a line end would break the row. It is used only on
    // output without --marks.
    const std::vector<std::string> lines = linesOf(csv);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Each line is parsed as its own CSV text. Its single row is fields[0].
        const std::vector<std::vector<std::string>> fields = csvRows(lines[i]);
        rows.push_back(fields[0][0].substr(11) + " " + fields[0][4]);
    }
    return rows;
}

// Each case gives the files as other, ten, nine. With a range, the output must still run hour 9,
// hour 10, then the copied file.
TEST_F(Log2csv, RangeRunsAcrossHourlyFilesTakenInTheOrderTheirNamesSay)
{
    // Hour 9 after hour 10 as text: only the hour in the name puts them in order. The file of
    // another name follows the named ones wherever it is given.
    const std::string nine = write("log_2006_3_3_9.log", records(march3At10 - 3, 6, 100));
    const std::string ten = write("log_2006_3_3_10.log", records(march3At10, 6, 200));
    const std::string other = write("copied.log", records(march3At10 + 3600, 2, 300));
    struct Range {
        std::vector<std::string> options;
        std::vector<std::string> rows;
    };
    // --from and --to both count whole seconds and include their ends. A value may follow as the
    // next argument or after an equals sign, and a one-digit hour such as 9:59:58 is accepted. A
    // range with no records prints the header alone.
    const Range ranges[] = {
        {{"--from", "09:59:59", "--to", "10:00:01"},
         {"09:59:59 104", "09:59:59 105", "10:00:00 200", "10:00:00 201", "10:00:01 202", "10:00:01 203"}},
        {{"--from=9:59:58", "--to=9:59:58"}, {"09:59:58 102", "09:59:58 103"}},
        {{"--to", "09:59:57"}, {"09:59:57 100", "09:59:57 101"}},
        {{"--from", "10:00:02"}, {"10:00:02 204", "10:00:02 205", "11:00:00 300", "11:00:00 301"}},
        {{"--from", "00:00:00"},
         {"09:59:57 100", "09:59:57 101", "09:59:58 102", "09:59:58 103", "09:59:59 104", "09:59:59 105",
          "10:00:00 200", "10:00:00 201", "10:00:01 202", "10:00:01 203", "10:00:02 204", "10:00:02 205",
          "11:00:00 300", "11:00:00 301"}},
        {{"--from", "12:00:00", "--to", "23:59:59"}, {}},
    };
    for (const Range& range : ranges) {
        std::vector<std::string> args = range.options;
        // The files come after the options.
        args.insert(args.end(), {other, ten, nine});
        const ProcessOutput output = log2csv(args);
        const std::string name = ::testing::PrintToString(range.options);
        EXPECT_EQ(output.exitCode, 0) << name << output.err;
        EXPECT_EQ(output.err, "") << name;
        // Even an empty range starts with the header.
        EXPECT_EQ(output.out.substr(0, std::string(header).size()), header) << name;
        EXPECT_EQ(timesAndValues(output.out), range.rows) << name;
    }
    // Without the options the files stay in the order given.
    const std::vector<std::string> given = timesAndValues(log2csv({ten, nine}).out);
    ASSERT_EQ(given.size(), 12U);
    EXPECT_EQ(given.front(), "10:00:00 200");
    EXPECT_EQ(given.back(), "09:59:59 105");
}

TEST_F(Log2csv, RangeIsOfTheLocalTimeOfDay)
{
    // 14:00 UTC is 09:00 in EST5.
    const std::string path = write("log_2006_3_3_9.log", records(march3At14, 4, 0));
    const std::vector<std::string> rows = timesAndValues(log2csv({"--from", "09:00:01", path}, "EST5").out);
    EXPECT_EQ(rows, (std::vector<std::string>{"09:00:01 2", "09:00:01 3"}));
    // 14:00:00 matches no row in EST5, so the range is not read in UTC.
    EXPECT_TRUE(timesAndValues(log2csv({"--from", "14:00:00", path}, "EST5").out).empty());
}

TEST_F(Log2csv, MarksGoOnTheLastRowAtOrBeforeTheirTime)
{
    const std::string nine = write("log_2006_3_3_9.log", records(march3At10 - 2, 4, 100));
    // A gap from 10:00:01 to 10:00:04: the marks between are the 10:00:01 row's.
    const std::string ten = write("log_2006_3_3_10.log", records(march3At10, 4, 200) + records(march3At10 + 4, 2, 204));
    // A sidecar has the log's name with .marks. Each line is hh:mm:ss.mmm, a space, then the text.
    write("log_2006_3_3_9.marks", "09:59:50.000 before the first record\n"
                                  "09:59:58.000 on the second\n"
                                  "09:59:58.999 the end of it\n"
                                  "broken line\n");
    // A mark can land on a row of another file: 09:59:59.750 in hour 10's sidecar goes on row 103
    // of hour 9. The source text \n is a backslash and an n, which comes out as a real line end.
    write("log_2006_3_3_10.marks", "09:59:59.750 made as the hour turned\n"
                                   "10:00:00.000 quote \"x\", and comma\n"
                                   "10:00:01.250 two\\nlines\n"
                                   "10:00:03.500 Zündung über 1000 °C\n"
                                   "10:00:03.500 same time | kept\n"
                                   "10:30:00.000 after the last record\n");
    // --marks comes before the files, and they are again given out of hour order.
    const ProcessOutput output = log2csv({"--marks", ten, nine});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    // Parsed as CSV, not by lines, because a mark may hold quotes, commas and line ends.
    const std::vector<std::vector<std::string>> rows = csvRows(output.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].back(), "mark");
    // A mark goes on the later row of its second, so the earlier row is left blank. Several marks
    // on one row are joined by " | ". A mark after the last record goes on the last row, and one
    // before the first is left out and reported.
    const std::vector<MarkedRow> expected = {
        {"09:59:58", "100", ""}, {"09:59:58", "101", "on the second | the end of it"},
        {"09:59:59", "102", ""}, {"09:59:59", "103", "made as the hour turned"},
        {"10:00:00", "200", ""}, {"10:00:00", "201", "quote \"x\", and comma"},
        {"10:00:01", "202", ""}, {"10:00:01", "203", "two\nlines | Zündung über 1000 °C | same time | kept"},
        {"10:00:04", "204", ""}, {"10:00:04", "205", "after the last record"},
    };
    EXPECT_EQ(markedRows(output.out), expected);
    const std::string nineMarks = pathOf("log_2006_3_3_9.marks");
    // The messages name the sidecar. The bad line is reported by its number, 4.
    EXPECT_EQ(output.err, "kst2ctl: log2csv: " + nineMarks + ": line 4 skipped: the time is not hh:mm:ss.mmm\n" +
                              "kst2ctl: log2csv: " + nineMarks +
                              ": the mark at 09:59:50.000 is left out: it goes on no row printed\n");

    // In a range, a mark goes with its row: the rows outside take theirs along unsaid, a mark
    // within the range on a row outside it is said.
    const ProcessOutput ranged = log2csv({"--marks", "--from", "10:00:02", "--to", "10:00:04", ten, nine});
    EXPECT_EQ(ranged.exitCode, 0) << ranged.err;
    EXPECT_EQ(markedRows(ranged.out),
              (std::vector<MarkedRow>{{"10:00:04", "204", ""}, {"10:00:04", "205", "after the last record"}}));
    // The sidecar of hour 9 is still read, so its bad line is still reported, and first, as hour 9
    // comes first.
    EXPECT_EQ(ranged.err, "kst2ctl: log2csv: " + nineMarks + ": line 4 skipped: the time is not hh:mm:ss.mmm\n" +
                              "kst2ctl: log2csv: " + pathOf("log_2006_3_3_10.marks") +
                              ": the mark at 10:00:03.500 is left out: it goes on no row printed\n" +
                              "kst2ctl: log2csv: " + pathOf("log_2006_3_3_10.marks") +
                              ": the mark at 10:00:03.500 is left out: it goes on no row printed\n");
}

TEST_F(Log2csv, MarksAcrossMidnightStayByTheirLog)
{
    // The log of 23h holds a mark made just after midnight, the log of 0h one made just before:
    // each is dated by its log's hour, not by its own day.
    const std::int32_t march4At0 = march3At10 + 14 * 3600;
    const std::string late = write("log_2006_3_3_23.log", records(march4At0 - 1, 2, 1));
    const std::string early = write("log_2006_3_4_0.log", records(march4At0, 2, 3));
    write("log_2006_3_3_23.marks", "00:00:00.200 after midnight, in the old hour's sidecar\n");
    write("log_2006_3_4_0.marks", "23:59:59.900 before midnight, in the new hour's sidecar\n");
    // The traced result: 00:00:00.200 from the 23h sidecar goes on row 4 of March 4, not before
    // all rows. 23:59:59.900 from the 0h sidecar goes on row 2 of March 3. No mark is left out, so
    // nothing is printed to the error stream.
    const ProcessOutput output = log2csv({"--marks", early, late});
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(markedRows(output.out),
              (std::vector<MarkedRow>{{"23:59:59", "1", ""},
                                      {"23:59:59", "2", "before midnight, in the new hour's sidecar"},
                                      {"00:00:00", "3", ""},
                                      {"00:00:00", "4", "after midnight, in the old hour's sidecar"}}));
}

TEST_F(Log2csv, MarkTextReachesATerminalEscaped)
{
    const std::string log = write("log_2006_3_3_14.log", records(march3At14, 1, 0));
    // The sidecar holds the escapes as text. Once decoded, the mark contains ESC, BEL, a line end
    // and a backslash.
    write("log_2006_3_3_14.marks", "14:00:00.000 \\x1B]0;title\\x07 two\\nlines \\\\ back\n");
    int terminal = -1;
    // The child's standard streams become the slave side of a new pseudo-terminal, and the parent
    // reads the master side through terminal.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TZ", "UTC", 1);
        ::execl(KST2CTL_PATH, KST2CTL_PATH, "log2csv", "--marks", log.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char part[4096];
    // Read until end of file or an error other than EINTR. On Linux, reading the master after the
    // child's side is closed fails with EIO, which ends the loop.
    for (ssize_t got = 0; (got = ::read(terminal, part, sizeof part)) > 0 || (got < 0 && errno == EINTR);)
        if (got > 0)
            shown.append(part, static_cast<std::size_t>(got));
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // On the terminal the control characters come back as the same escapes and the backslash
    // doubled. The terminal turns the line end into \r\n.
    EXPECT_NE(shown.find(",MODE: STOPPED,\\x1B]0;title\\x07 two\\nlines \\\\ back\r\n"), std::string::npos) << shown;
    // No raw ESC or BEL may reach the terminal.
    EXPECT_EQ(shown.find('\x1B'), std::string::npos);
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
}

TEST_F(Log2csv, SidecarsThatCannotBeReadExitOneAndTheRowsStillConvert)
{
    const std::string nine = write("log_2006_3_3_9.log", records(march3At10 - 1, 2, 1));
    // A directory and a FIFO stand where the sidecars would be. A FIFO with no writer would hold a
    // reading open, so it must be reported rather than read.
    fs::create_directory(pathOf("log_2006_3_3_9.marks"));
    const std::string ten = write("log_2006_3_3_10.log", records(march3At10, 2, 3));
    ASSERT_EQ(::mkfifo(pathOf("log_2006_3_3_10.marks").c_str(), 0600), 0);
    // A log with no sidecar gets blank marks and no message.
    const std::string eleven = write("log_2006_3_3_11.log", records(march3At10 + 3600, 2, 5)); // no sidecar

    const ProcessOutput output = log2csv({"--marks", eleven, ten, nine});
    // An unreadable sidecar sets exit 1, yet all six rows still print with empty marks.
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(markedRows(output.out), (std::vector<MarkedRow>{{"09:59:59", "1", ""},
                                                              {"09:59:59", "2", ""},
                                                              {"10:00:00", "3", ""},
                                                              {"10:00:00", "4", ""},
                                                              {"11:00:00", "5", ""},
                                                              {"11:00:00", "6", ""}}));
    EXPECT_EQ(output.err, "kst2ctl: log2csv: " + pathOf("log_2006_3_3_9.marks") +
                              ": not a regular file: its marks are left out\n" + "kst2ctl: log2csv: " +
                              pathOf("log_2006_3_3_10.marks") + ": not a regular file: its marks are left out\n");
}

TEST(Log2csvUsage, BadRangesAndMisplacedOptionsAreUsageErrors)
{
    // Each case must exit 2, print the message and a hint line on the error stream, and print
    // nothing on standard output.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"log2csv", "--from", "24:00:00", "a.log"}, "bad value for --from: 24:00:00 (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--to", "10:60:00", "a.log"}, "bad value for --to: 10:60:00 (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--to=10:00", "a.log"}, "bad value for --to: 10:00 (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--from", "1O:00:00", "a.log"}, "bad value for --from: 1O:00:00 (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--from", "10:00:00.5", "a.log"},
         "bad value for --from: 10:00:00.5 (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--from", "\x1B[2J", "a.log"}, "bad value for --from: \\x1B[2J (hh:mm:ss, 00:00:00..23:59:59)"},
        {{"log2csv", "--from", "10:00:01", "--to", "10:00:00", "a.log"},
         "--from 10:00:01 is after --to 10:00:00 (a range does not run past midnight)"},
        {{"log2csv", "a.log", "--from"}, "--from needs a value"},
        {{"log2csv", "--to", "--marks", "a.log"}, "--to needs a value"},
        {{"log2csv", "--marks=yes", "a.log"}, "--marks takes no value"},
        {{"log2csv", "--marks", "--from", "10:00:00"}, "log2csv needs at least one log file"},
        {{"read", "5", "--marks"}, "--marks goes with log2csv only"},
        {{"watch", "5", "--from", "10:00:00"}, "--from goes with log2csv only"},
    };
    // Hours run to 23, minutes to 59, and seconds are required with no fraction. A bad value is
    // shown with control characters escaped. An option followed by another option has no value. In
    // the --marks case, 10:00:00 is taken as the value of --from, which leaves no log file. read
    // and watch refuse the log2csv options.
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv = {KST2CTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessOutput output = runProcess(argv);
        EXPECT_EQ(output.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(output.err, "kst2ctl: " + message + "\nTry 'kst2ctl --help'.\n");
        EXPECT_EQ(output.out, "");
    }
    // The same second at both ends is a range.
    EXPECT_EQ(runProcess({KST2CTL_PATH, "log2csv", "--from", "10:00:00", "--to", "10:00:00", "/dev/null"}).exitCode, 0);
}

TEST(Log2csvUsage, NoLogFileIsAUsageError)
{
    // --port given before the subcommand does not count as a log file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{KST2CTL_PATH, "log2csv"},
          std::vector<std::string>{KST2CTL_PATH, "--port", "/dev/null", "log2csv"}}) {
        const ProcessOutput output = runProcess(args);
        EXPECT_EQ(output.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(output.err, "kst2ctl: log2csv needs at least one log file\nTry 'kst2ctl --help'.\n");
        EXPECT_EQ(output.out, "");
    }
}

} // namespace
