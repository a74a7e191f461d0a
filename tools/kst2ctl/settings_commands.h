#pragma once

#include "settings/field_values.h"
#include "settings/settings_file.h"
#include "tools/kst2ctl/command_line.h"
#include "tools/kst2ctl/controller.h"

#include <string_view>

// The commands on the controller's settings as a whole. Each returns the exit code, with any
// failure or refusal reported.

// The scale the settings dialogs show the controller's O2 set points with, as the poll finds it.
[[nodiscard]] AfrScale afrScaleOf(const FileForController& taken);

int runUpload(Controller& controller, std::string_view path);
int runDownload(Controller& controller, std::string_view path, const FileText& file, const CommandFlags& flags);
int runDiff(Controller& controller, std::string_view path, const FileText& file, bool units);
int runRestorePoints(Controller& controller);
