#include "tools/kst2ctl/log2csv.h"

#include <cstdio>
#include <string>

bool convertLogsToCsv(const std::vector<std::string_view>& paths, int outFd, const Log2csvOptions& options)
{
    return writeLogsAsCsv(paths, outFd, options, [](std::string_view problem) {
        // One write a line, so that the lines of two runs on one terminal do not mix.
        std::string line = "kst2ctl: log2csv: ";
        line += problem;
        line += '\n';
        (void)std::fwrite(line.data(), 1, line.size(), stderr);
    }).complete();
}
