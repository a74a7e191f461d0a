// kst2ctl log2csv as a technician runs it on log files: the rows, files cut short, files that
// cannot be read. The logs are written here byte by byte, not with the code under test.

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Fields = std::array<std::int32_t, 10>;

constexpr std::int32_t int32Min = INT32_MIN;
constexpr std::int32_t int32Max = INT32_MAX;
constexpr std::int32_t march3At14 = 1141394400; // 2006-03-03 14:00:00 UTC

constexpr const char* header =
    "Local time,O2 set-point raw,O2 feedback (AFR x 1000),Pressure feedback raw,Actuator output,O2 module status,"
    "Mode,Pressure set-point raw,Engine speed raw,Register 54,Governor output raw,"
    "O2 set-point (AFR),O2 feedback (AFR),Pressure feedback (in. W.C.),Pressure set-point (in. W.C.),"
    "Engine speed (RPM),Governor output (%),Mode text\n";

void appendLittleEndian(std::string& bytes, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((bits >> shift) & 0xFF);
}

std::string record(std::int32_t time, const Fields& fields)
{
    std::string bytes;
    appendLittleEndian(bytes, time);
    for (const std::int32_t field : fields)
        appendLittleEndian(bytes, field);
    return bytes;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Log2csv : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }

    std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    // The local time of the rows depends on the zone: each run names its own.
    static ProcessOutput log2csv(std::vector<std::string> files, const std::string& zone = "UTC")
    {
        std::vector<std::string> argv = {"/usr/bin/env", "TZ=" + zone, KST2CTL_PATH, "log2csv"};
        argv.insert(argv.end(), files.begin(), files.end());
        return runProcess(argv);
    }

private:
    ScratchDirectory dir_{"kst2ctl-log2csv"};
};

TEST_F(Log2csv, RowsHoldTheFieldsAndTheQuantitiesAsPlaybackShowsThem)
{
    struct Row {
        const char* name;
        std::int32_t time;
        Fields fields;
        const char* text;
    };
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
    ASSERT_EQ(got.size(), std::size(rows) + 1) << output.out;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i + 1], rows[i].text) << rows[i].name;
    EXPECT_EQ(output.out, expected);
}

TEST_F(Log2csv, TimeIsLocalToTheZone)
{
    const std::string path = write("one.log", record(march3At14, {}));
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "2006-03-03T14:00:00,"},
        {"EST5", "2006-03-03T09:00:00,"},
        {"NZST-12", "2006-03-04T02:00:00,"},
    };
    for (const auto& [zone, start] : zones) {
        const std::vector<std::string> lines = linesOf(log2csv({path}, zone).out);
        ASSERT_EQ(lines.size(), 2U) << zone;
        EXPECT_EQ(lines[1].rfind(start, 0), 0U) << zone << ": " << lines[1];
    }
}

TEST_F(Log2csv, RecordCutShortIsReportedAndTheWholeOnesConverted)
{
    const std::string whole = record(march3At14, {1000}) + record(march3At14 + 1, {1001});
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

TEST_F(Log2csv, FilesThatCannotBeReadExitOneAndTheOthersStillConvert)
{
    const std::string first = write("first.log", record(march3At14, {1}));
    const std::string empty = write("empty.log", "");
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
    EXPECT_EQ(output.err.find(empty), std::string::npos) << output.err;
}

TEST_F(Log2csv, LongLogKeepsEveryRowInOrder)
{
    // Many more records than one read takes and text than one write holds, and a cut tail.
    constexpr int count = 3 * 24 * 1024 + 7;
    std::string bytes;
    bytes.reserve(count * 44 + 30);
    for (int i = 0; i < count; ++i)
        bytes += record(march3At14 + i / 5, {0, 0, 0, i});
    bytes += std::string(30, '\x7F');
    const ProcessOutput output = log2csv({write("long.log", bytes)});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), std::size_t{count} + 1);
    for (int i = 0; i < count; ++i) {
        // The actuator output is the fifth column.
        std::size_t at = 0;
        for (int comma = 0; comma < 4; ++comma)
            at = lines[i + 1].find(',', at) + 1;
        ASSERT_EQ(lines[i + 1].substr(at, lines[i + 1].find(',', at) - at), std::to_string(i)) << "row " << i;
    }
    EXPECT_NE(output.err.find("30 stray bytes"), std::string::npos) << output.err;
}

TEST(Log2csvUsage, NoLogFileIsAUsageError)
{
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
