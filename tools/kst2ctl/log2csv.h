#pragma once

#include "records/log_csv.h"

#include <string_view>
#include <vector>

using Log2csvOptions = LogCsvOptions;

// kst2ctl log2csv: writeLogsAsCsv with its problems on stderr, one line each, after
// "kst2ctl: log2csv: ". Returns as writeLogsAsCsv does.
[[nodiscard]] bool convertLogsToCsv(const std::vector<std::string_view>& paths, int outFd,
                                    const Log2csvOptions& options = {});
