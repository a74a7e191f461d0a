#pragma once

#include "tools/kst2ctl/command_line.h"
#include "tools/kst2ctl/controller.h"

#include <vector>

// kst2ctl scan and watch. Each returns the exit code, with any failure reported.

// Every device id of every port: the ports given, else each port the finder can open now.
int runScan(const CommandLine& line);

// The registers as rows until the count is reached or a termination signal comes; the row
// under way is finished first.
int runWatch(Controller& controller, const std::vector<int>& references, const CommandValues& values, bool json);
