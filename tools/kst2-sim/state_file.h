#pragma once

#include "tools/kst2-sim/sim_registers.h"

#include <optional>
#include <string>
#include <vector>

// The simulator's non-volatile memory: the settings committed by the save command, kept as
// text, one "reference value" pair a line ('#' starts a comment). Only the settings block is
// stored, without its command registers.

enum class SettingsLoadStatus {
    loaded,  // settings holds the file's values
    missing, // no file yet: a first start
    corrupt, // message says why; settings is empty
};

struct SettingsLoadResult {
    SettingsLoadStatus status = SettingsLoadStatus::missing;
    std::vector<SettingValue> settings;
    std::string message;
};

[[nodiscard]] SettingsLoadResult loadSettingsFile(const std::string& path);

struct SettingsSaveError {
    std::string message;
};

// Replaces the file whole (files/atomic_file.h), so that an interrupted commit leaves either the
// old settings or the new ones, never a torn file. A state file that may not be replaced (a
// folder, a read-only file) fails the commit, as a full disk does; the message names the path.
[[nodiscard]] std::optional<SettingsSaveError> saveSettingsFile(const std::string& path, const RegisterBank& bank);
