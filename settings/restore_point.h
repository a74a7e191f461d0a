#pragma once

#include "settings/settings_file.h"

#include <optional>
#include <string>
#include <vector>

// Restore points: the controller's whole settings image, kept before Corvane first writes to it
// in a connection, as a settings file (the .dat format: Download takes it as it is) beside a
// sidecar that says where it comes from. They live in <data directory>/restore, named
// <serial>_<YYYY-MM-DD>_<HHMMSS>.dat, so that names sort by controller and time; at most
// restorePointsKept per serial number are kept.

inline constexpr int restorePointsKept = 200;

struct Timestamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// What a settings file's sidecar (<name>.info) says of it; empty and zero where it says nothing.
struct SettingsOrigin {
    int firmwareVersion = 0;
    int serialNumber = 0;
    std::string time;    // "YYYY-MM-DD HH:MM:SS", local
    std::string trigger; // what made Corvane keep it (a restore point), e.g. "Pressure Settings"
    std::string note;    // the technician's words (an upload), one line
    friend bool operator==(const SettingsOrigin&, const SettingsOrigin&) = default;
};

[[nodiscard]] std::string formatTimestamp(const Timestamp& time); // "YYYY-MM-DD HH:MM:SS"
// The local time now, for the programs without a platform clock (kst2ctl).
[[nodiscard]] Timestamp localTimestampNow();

// The sidecar's text: "key: value" lines. A line break in the note or trigger becomes a blank,
// so that every value stays on its line.
[[nodiscard]] std::string formatSettingsOrigin(const SettingsOrigin& origin);
// Reads a sidecar's text; unknown keys and malformed lines are passed over.
[[nodiscard]] SettingsOrigin parseSettingsOrigin(std::string_view text);
// The sidecar of a settings file: the path with its extension replaced by .info.
[[nodiscard]] std::string sidecarPath(const std::string& settingsPath);
// The sidecar beside a settings file, when there is one that can be read.
[[nodiscard]] std::optional<SettingsOrigin> readSidecar(const std::string& settingsPath);

// <data directory>/restore
[[nodiscard]] std::string restorePointFolder();

struct SavedRestorePoint {
    std::string path;  // the .dat written; empty when nothing was written
    std::string error; // why not, for a message
    int removed = 0;   // older restore points of this serial number removed to keep the newest
};

// Writes the image and its sidecar into `folder` (made when missing), then removes the oldest
// restore points of the serial number beyond restorePointsKept. A name already taken in the
// same second gets a suffix: nothing is overwritten.
[[nodiscard]] SavedRestorePoint saveRestorePoint(const std::string& folder, const SettingsValues& image,
                                                 const SettingsOrigin& origin, const Timestamp& time);

struct RestorePoint {
    std::string path;
    SettingsOrigin origin;
};

// The restore points of a serial number in `folder`, newest first.
[[nodiscard]] std::vector<RestorePoint> listRestorePoints(const std::string& folder, int serialNumber);

// The serial number an image holds; 0 for an image too short to hold one.
[[nodiscard]] int imageSerialNumber(const SettingsValues& image);
