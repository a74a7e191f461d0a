#pragma once

#include <optional>
#include <string_view>
#include <vector>

struct Log2csvOptions {
    // A last column with the marks of each log's sidecar: every mark on the last row at or before
    // its time (the row whose time it falls on or after, before the next row's).
    bool marks = false;
    // Only the rows of that part of the local day, in seconds since midnight, both ends included.
    std::optional<int> fromSecond;
    std::optional<int> toSecond;
};

// Writes the records of the log files to outFd as CSV: one header line, then the rows of each
// file in order. With any option the files are taken in the time order their names say
// (log_<year>_<month>_<day>_<hour>.log), and files with other names after them in the order
// given, so that a range and the marks run on across the files. Problems with a file, a marks
// line that cannot be read and a mark that goes on no row printed are reported on stderr, and the
// next file is converted. Where outFd is a terminal the marks' control characters are escaped.
// Returns false when a file or a sidecar could not be read or the output could not be written.
[[nodiscard]] bool convertLogsToCsv(const std::vector<std::string_view>& paths, int outFd,
                                    const Log2csvOptions& options = {});
