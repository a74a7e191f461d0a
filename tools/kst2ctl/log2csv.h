#pragma once

#include <string_view>
#include <vector>

// Writes the records of the log files to outFd as CSV: one header line, then the rows of each
// file in order. Problems with a file are reported on stderr and the next file is converted.
// Returns false when a file could not be read or the output could not be written.
[[nodiscard]] bool convertLogsToCsv(const std::vector<std::string_view>& paths, int outFd);
