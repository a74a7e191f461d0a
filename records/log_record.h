#pragma once

#include "records/live_values.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The log file: a plain sequence of 44-byte records, little-endian, no header, no trailer.
// A record is the poll's time (seconds since 1970, UTC) and the ten live values in their order,
// except that field 1 holds the averaged O2 feedback in thousandths of AFR and field 7 the
// averaged engine speed.

inline constexpr std::size_t logRecordSize = 44;

struct LogRecord {
    // Unsigned, for every reader alike: the same bytes as a signed field up to 2038, and right
    // on until 2106.
    std::uint32_t time = 0;
    std::array<std::int32_t, 10> values{}; // LiveValues order
    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// The record written after a successful poll. Before the first average (0.0) the polled
// feedback and speed stand in; the factor and divisor are the controller's AFR scale, for the
// feedback.
[[nodiscard]] LogRecord makeLogRecord(std::int64_t pollTime, const LiveValues& live, double afrAverage,
                                      double speedAverage, std::int16_t stoichFactor, double afrDivisor);

[[nodiscard]] std::array<std::uint8_t, logRecordSize> encodeLogRecord(const LogRecord& record);
[[nodiscard]] LogRecord decodeLogRecord(const std::uint8_t* bytes); // logRecordSize bytes

// The ten values of a record as live values (what playback shows).
[[nodiscard]] LiveValues liveValuesOf(const LogRecord& record);

// One page of a log file: up to n + 1 records from a page start that is a multiple of n.
struct LogPage {
    std::int32_t firstLoaded = 0;
    std::int32_t lastLoaded = -1;
    std::vector<LogRecord> records; // records[0] is record firstLoaded
};

// Indices are 32-bit: records past index 2^31 - 1 (a 94 GB file) cannot be addressed.
inline constexpr std::int64_t maxLogRecordCount = std::int64_t{2147483647} + 1;

// Opens a log file for reading: its descriptor (the caller closes it), or -1 when it cannot be
// opened or is not a regular file (a pipe or device is not waited on). recordCount gets its
// whole records; a trailing partial record is not counted.
[[nodiscard]] int openLogFile(const std::string& path, std::int64_t& recordCount);

// Reads whole records [first, first + count) of an open log into out, decoded; returns how
// many were read (fewer at the end of the file or on a read error).
std::size_t readLogRecords(int fd, std::int64_t first, std::size_t count, LogRecord* out);

// Loads the page of n records that holds `position` (n is the chart's samples per screen):
// first = (position / n) x n, then up to n + 1 whole records. Returns the index of the file's
// last whole record (count - 1, so -1 for an empty file), or 0 when the file cannot be opened,
// in which case the page is left as it was. A trailing partial record is not counted.
[[nodiscard]] std::int32_t loadLogPage(const std::string& path, std::int32_t position, int n, LogPage& page);

// The hourly log file's name: log_<year>_<month>_<day>_<hour>.log (no leading zeros).
[[nodiscard]] std::string logFileName(int year, int month, int day, int hour);
