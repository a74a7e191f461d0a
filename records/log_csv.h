#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Log files as CSV for a spreadsheet, for kst2ctl log2csv and for playback's export. One row per
// record: the local time, the ten fields as stored, then the quantities as playback shows them in
// their units.

struct LogCsvOptions {
    // A last column with the marks of each log's sidecar: every mark on the last row at or before
    // its time (the row whose time it falls on or after, before the next row's).
    bool marks = false;
    // Only the rows of that part of the local day, in seconds since midnight, both ends included.
    std::optional<int> fromSecond;
    std::optional<int> toSecond;
    // Only the rows whose index lies within these, both included: 0 is the first whole record of
    // the first file taken, and the count runs on across the files (a file's cut-off last record
    // is not counted), as playback numbers the records of a day. With the time too, a row is
    // printed when it is within both. Reading stops at the record after the range (it bounds the
    // last row's marks): what comes after, and the problems of files not opened, are not looked at.
    std::optional<std::int64_t> firstRow;
    std::optional<std::int64_t> lastRow;
};

// Writes the records of the log files to outFd as CSV: one header line, then the rows of each
// file in order. With any option the files are taken in the time order their names say
// (log_<year>_<month>_<day>_<hour>.log), and files with other names after them in the order
// given, so that a range and the marks run on across the files. Problems with a file, a marks
// line that cannot be read and a mark that goes on no row printed are each given to report as
// one line of text (a path and what is wrong, without a line end), and the next file is
// converted. With a row range a mark is said to be left out only when the row it goes on is
// within the range. Where outFd is a terminal the marks' control characters are escaped.
struct LogCsvResult {
    bool logsRead = true;      // false when a file or a sidecar could not be read
    bool outputWritten = true; // false when the output could not be written: the CSV is not whole
    [[nodiscard]] bool complete() const { return logsRead && outputWritten; }
};
[[nodiscard]] LogCsvResult writeLogsAsCsv(const std::vector<std::string_view>& paths, int outFd, const LogCsvOptions& options,
                                          const std::function<void(std::string_view)>& report);
