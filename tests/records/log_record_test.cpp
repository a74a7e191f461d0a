// The log file: the 44-byte record as bytes, what a record holds when written, the hourly file
// name, and pages read back from files of every shape.

#include "records/log_record.h"

#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t march3At14 = 1141394400; // 2006-03-03 14:00:00 UTC

// ---------------------------------------------------------------------------------------------
// Record layout

TEST(LogRecordLayout, FieldsAreLittleEndianAtTheirOffsets)
{
    LogRecord record;
    record.time = 0x44083A60; // 2006-03-03 12:45:20 UTC
    record.values = {1, -1, int32Max, int32Min, 0x12345678, -2, 1000, -123456, 0x00010000, 0x7F};
    // Written out by hand, four bytes per field, low byte first.
    const std::array<std::uint8_t, logRecordSize> expected = {
        0x60, 0x3A, 0x08, 0x44, // time
        0x01, 0x00, 0x00, 0x00, // o2SetPointRaw
        0xFF, 0xFF, 0xFF, 0xFF, // O2 feedback
        0xFF, 0xFF, 0xFF, 0x7F, // pressureFeedback
        0x00, 0x00, 0x00, 0x80, // actuatorOutput
        0x78, 0x56, 0x34, 0x12, // o2ModuleStatus
        0xFE, 0xFF, 0xFF, 0xFF, // mode
        0xE8, 0x03, 0x00, 0x00, // pressureSetPoint
        0xC0, 0x1D, 0xFE, 0xFF, // engine speed
        0x00, 0x00, 0x01, 0x00, // register54
        0x7F, 0x00, 0x00, 0x00, // governorOutput
    };
    EXPECT_EQ(encodeLogRecord(record), expected);
    EXPECT_EQ(decodeLogRecord(expected.data()), record);
}

TEST(LogRecordLayout, TheTenValuesAreTheLiveValuesInOrder)
{
    LiveValues live;
    live.o2SetPointRaw = 101;
    live.o2FeedbackRaw = 102;
    live.pressureFeedback = 103;
    live.actuatorOutput = 104;
    live.o2ModuleStatus = 105;
    live.mode = 106;
    live.pressureSetPoint = 107;
    live.engineSpeed = 108;
    live.register54 = 109;
    live.governorOutput = 110;
    // Fields 1 and 7 carry the averages, not the polled feedback and speed.
    const LogRecord record = makeLogRecord(march3At14, live, 17.5, 1800.0, 172, 100000.0);
    const std::array<std::int32_t, 10> expected = {101, 17500, 103, 104, 105, 106, 107, 1800, 109, 110};
    EXPECT_EQ(record.values, expected);

    const LiveValues back = liveValuesOf(record);
    EXPECT_EQ(back.o2SetPointRaw, 101);
    EXPECT_EQ(back.o2FeedbackRaw, 17500);
    EXPECT_EQ(back.pressureFeedback, 103);
    EXPECT_EQ(back.actuatorOutput, 104);
    EXPECT_EQ(back.o2ModuleStatus, 105);
    EXPECT_EQ(back.mode, 106);
    EXPECT_EQ(back.pressureSetPoint, 107);
    EXPECT_EQ(back.engineSpeed, 1800);
    EXPECT_EQ(back.register54, 109);
    EXPECT_EQ(back.governorOutput, 110);
}

// ---------------------------------------------------------------------------------------------
// What a record holds when written

TEST(MakeLogRecord, FeedbackAndSpeedFieldsTruncateAndSaturate)
{
    struct Case {
        const char* name;
        double afrAverage;
        std::int32_t o2FeedbackRaw;
        std::int16_t stoichFactor;
        double afrDivisor;
        double speedAverage;
        std::int32_t feedbackField;
        std::int32_t speedField;
    };
    constexpr double coarse = 10000.0;    // firmware before 4.65
    constexpr std::int32_t polled = 4321; // the polled speed, logged only before the first average
    constexpr double fine = 100000.0;
    const Case cases[] = {
        {"average in thousandths, truncated", 12.3456, 9999, 172, fine, 1799.9, 12345, 1799},
        {"negative average truncates toward zero", -12.3456, 9999, 172, fine, -1799.9, -12345, -1799},
        {"no average yet: the raw feedback as AFR, coarse scale", 0.0, 1000, 172, coarse, 0.0, 17200, polled},
        {"no average yet: the raw feedback as AFR, fine scale", 0.0, 10000, 172, fine, 0.0, 17200, polled},
        {"coarse scale truncated", 0.0, 1001, 155, coarse, 0.4, 15515, 0},
        {"fine scale truncated", 0.0, 10001, 155, fine, 0.4, 15501, 0},
        {"negative raw truncated toward zero", 0.0, -10001, 155, fine, -0.4, -15501, 0},
        {"largest 16-bit feedback, fine scale", 0.0, 32767, 172, fine, 0.0, 56359, polled},
        {"raw x factor x 1000 beyond 32 bits, in range after the divisor", 0.0, 1000000, 2000, fine, 0.0, 20000000,
         polled},
        {"raw x factor beyond 32 bits saturates", 0.0, int32Max, 32767, coarse, 0.0, int32Max, polled},
        {"negative raw x factor beyond 32 bits", 0.0, int32Min, 32767, fine, 0.0, int32Min, polled},
        {"NaN averages hold 0", nan, 9999, 172, fine, nan, 0, 0},
        {"huge averages hold the ends", 1e12, 0, 172, fine, -1e300, int32Max, int32Min},
        {"infinite averages hold the ends", -inf, 0, 172, fine, inf, int32Min, int32Max},
        {"just below 2^31 truncates into range", 2147483.6475, 0, 172, fine, 2147483647.9, int32Max, int32Max},
        {"2^31 saturates", 2147483.6485, 0, 172, fine, 2147483648.0, int32Max, int32Max},
        {"just below -2^31 saturates", -2147483.6495, 0, 172, fine, -2147483649.5, int32Min, int32Min},
    };
    for (const Case& c : cases) {
        LiveValues live;
        live.o2FeedbackRaw = c.o2FeedbackRaw;
        live.engineSpeed = polled;
        const LogRecord record =
            makeLogRecord(march3At14, live, c.afrAverage, c.speedAverage, c.stoichFactor, c.afrDivisor);
        EXPECT_EQ(record.values[1], c.feedbackField) << c.name;
        EXPECT_EQ(record.values[7], c.speedField) << c.name;
    }
}

TEST(MakeLogRecord, TimeIsUnsignedSecondsHeldAtTheEnds)
{
    struct Case {
        const char* name;
        std::int64_t pollTime;
        std::uint32_t stored; // the field's bits
    };
    const Case cases[] = {
        {"a 2006 poll", march3At14, 1141394400U},
        {"the epoch", 0, 0U},
        {"before 1970 holds at 0", -5, 0U},
        {"far before 1970", std::numeric_limits<std::int64_t>::min(), 0U},
        {"past 2038 keeps counting unsigned", std::int64_t{1} << 31, 0x80000000U},
        {"the last second of 2106", 0xFFFFFFFF, 0xFFFFFFFFU},
        {"after 2106 holds at the last second", std::int64_t{1} << 32, 0xFFFFFFFFU},
        {"far after 2106", std::numeric_limits<std::int64_t>::max(), 0xFFFFFFFFU},
    };
    for (const Case& c : cases) {
        const LogRecord record = makeLogRecord(c.pollTime, LiveValues{}, 1.0, 0.0, 172, 100000.0);
        EXPECT_EQ(record.time, c.stored) << c.name;
    }
}

TEST(LogFileName, DateAndHourWithoutLeadingZeros)
{
    EXPECT_EQ(logFileName(2006, 3, 3, 14), "log_2006_3_3_14.log");
    EXPECT_EQ(logFileName(2024, 12, 31, 0), "log_2024_12_31_0.log");
    EXPECT_EQ(logFileName(2030, 1, 9, 23), "log_2030_1_9_23.log");
}

// ---------------------------------------------------------------------------------------------
// Pages read back

// Record i of a fixture log: every field different from every other record's.
LogRecord numbered(std::int32_t i)
{
    LogRecord record;
    record.time = static_cast<std::uint32_t>(march3At14 + i);
    for (std::size_t field = 0; field < record.values.size(); ++field)
        record.values[field] = -(i * 100 + static_cast<std::int32_t>(field)) - 1;
    return record;
}

class LogFiles : public ::testing::Test {
protected:
    // A log of `records` numbered records, then `strayBytes` of a record cut short.
    std::string writeLog(const std::string& name, int records, std::size_t strayBytes = 0) const
    {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < records; ++i) {
            const auto bytes = encodeLogRecord(numbered(i));
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const auto fragment = encodeLogRecord(numbered(records));
        out.write(reinterpret_cast<const char*>(fragment.data()), static_cast<std::streamsize>(strayBytes));
        return path.string();
    }

    std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    // The page holds exactly the records first..last of a numbered log.
    static void expectNumberedPage(const LogPage& page, std::int32_t first, std::int32_t last, const std::string& what)
    {
        EXPECT_EQ(page.firstLoaded, first) << what;
        EXPECT_EQ(page.lastLoaded, last) << what;
        ASSERT_EQ(static_cast<std::int64_t>(page.records.size()), std::int64_t{last} - first + 1) << what;
        for (std::size_t k = 0; k < page.records.size(); ++k)
            EXPECT_EQ(page.records[k], numbered(first + static_cast<std::int32_t>(k))) << what << ", record " << k;
    }

private:
    ScratchDirectory dir_{"corvane-log-pages"};
};

TEST_F(LogFiles, PagesOfNPlusOneFromMultiplesOfN)
{
    const std::string path = writeLog("log_2006_3_3_14.log", 25);
    struct Case {
        std::int32_t position;
        int n;
        std::int32_t first;
        std::int32_t last;
    };
    // One page object throughout, as playback keeps it: a short or empty page must not keep
    // records of the page before. Each page ends with the first record of the next one.
    const Case cases[] = {
        {0, 10, 0, 10},
        {9, 10, 0, 10},
        {10, 10, 10, 20},
        {13, 10, 10, 20},
        {20, 10, 20, 24},
        {24, 10, 20, 24},
        {25, 10, 20, 24}, // past the last record, but its page still has records
        {30, 10, 30, 29}, // past the end: nothing loaded
        {-1, 10, 0, 10},  // a step back before record 0 loads the first page
        {1000, 10, 1000, 999},
        {int32Min, 10, 0, 10},
        {int32Max, 10, 2147483640, 2147483639},
        {7, 990, 0, 24}, // the widest chart's page takes the whole file
        {24, int32Max, 0, 24},
        {7, 1, 7, 8},
        {7, 0, 7, 8}, // no page size: pages of one record, never a division by zero
        {7, -5, 7, 8},
        {24, 0, 24, 24},
    };
    LogPage page;
    for (const Case& c : cases) {
        const std::string what = "position " + std::to_string(c.position) + ", n " + std::to_string(c.n);
        EXPECT_EQ(loadLogPage(path, c.position, c.n, page), 24) << what;
        expectNumberedPage(page, c.first, c.last, what);
    }
}

TEST_F(LogFiles, EmptyFileHasNoRecords)
{
    const std::string path = writeLog("empty.log", 0);
    LogPage page;
    page.records.resize(3);
    EXPECT_EQ(loadLogPage(path, 0, 10, page), -1);
    expectNumberedPage(page, 0, -1, "empty file");
}

TEST_F(LogFiles, RecordCutShortIsIgnored)
{
    struct Case {
        int records;
        std::size_t strayBytes;
    };
    const Case cases[] = {{3, 20}, {3, 1}, {3, 43}, {0, 43}, {11, 40}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.records) + " records + " + std::to_string(c.strayBytes) + " bytes";
        const std::string path = writeLog("cut.log", c.records, c.strayBytes);
        LogPage page;
        EXPECT_EQ(loadLogPage(path, 0, 10, page), c.records - 1) << what;
        expectNumberedPage(page, 0, std::min(c.records, 11) - 1, what);
    }
}

TEST_F(LogFiles, WhatCannotBeOpenedLeavesThePageAsItWas)
{
    const std::string directory = pathOf("a-directory.log");
    fs::create_directory(directory);
    const std::string fifo = pathOf("a-fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string paths[] = {pathOf("missing.log"), directory, fifo, ""};
    for (const std::string& path : paths) {
        LogPage page;
        page.firstLoaded = 40;
        page.lastLoaded = 41;
        page.records = {numbered(40), numbered(41)};
        // A FIFO with no writer must neither block nor count as an empty log.
        EXPECT_EQ(loadLogPage(path, 0, 10, page), 0) << path;
        expectNumberedPage(page, 40, 41, path);
    }
}

} // namespace
