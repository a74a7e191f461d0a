/*
 * Keeps restore points on disk: saveRestorePoint writes a settings image through
 * formatSettingsFile as <serial>_<stamp>.dat and its origin as a .info sidecar, each through
 * writeFileAtomically, then prunes the oldest. listRestorePoints finds a serial number's .dat
 * files by their name prefix, reads each sidecar and sorts them newest first, and the pruning
 * depends on that order. The sidecar is "key: value" lines, written by formatSettingsOrigin and
 * read by parseSettingsOrigin, so the two must use the same key names.
 */
#include "settings/restore_point.h"

#include "comm/port_names.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Both CR and LF become a blank, so "a\r\nb" turns into "a  b" and keeps its length; a value can
// then never start a second line.
std::string oneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// The from_chars result is ignored: text that does not start with a number gives 0, "12x" gives
// 12, and an out-of-range number leaves value untouched, so 0.
int toInt(std::string_view text)
{
    int value = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The underscore keeps serial 12's prefix "12_" from matching the files of serial 123.
std::string namePrefix(int serialNumber) { return std::to_string(serialNumber) + "_"; }

} // namespace

// Zero-padded fields, so these strings sort in time order.
std::string formatTimestamp(const Timestamp& time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
Timestamp localTimestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Firmware, serial and time are always written, even as 0 or empty; trigger and note only when
// set, so parsing leaves them empty otherwise.
std::string formatSettingsOrigin(const SettingsOrigin& origin)
{
    std::string text;
    text += "firmware: " + std::to_string(origin.firmwareVersion) + "\n";
    text += "serial: " + std::to_string(origin.serialNumber) + "\n";
    text += "time: " + oneLine(origin.time) + "\n";
    if (!origin.trigger.empty())
        text += "trigger: " + oneLine(origin.trigger) + "\n";
    if (!origin.note.empty())
        text += "note: " + oneLine(origin.note) + "\n";
    return text;
}

SettingsOrigin parseSettingsOrigin(std::string_view text)
{
    SettingsOrigin origin;
    while (!text.empty()) {
        // With no newline left, find gives npos and min makes the line run to the end of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // end + 1 skips the newline; on the last line min stops at the text's size.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only the first ": " splits, so a value may itself contain ": ". A repeated key keeps its
        // last value.
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        if (key == "firmware")
            origin.firmwareVersion = toInt(value);
        else if (key == "serial")
            origin.serialNumber = toInt(value);
        else if (key == "time")
            origin.time = value;
        else if (key == "trigger")
            origin.trigger = value;
        else if (key == "note")
            origin.note = value;
    }
    return origin;
}

// "a/b.dat" becomes "a/b.info"; a path with no extension gets .info added.
std::string sidecarPath(const std::string& settingsPath)
{
    return fs::path(settingsPath).replace_extension(".info").string();
}

// Any read error, a missing sidecar included, gives nullopt; parsing itself cannot fail.
std::optional<SettingsOrigin> readSidecar(const std::string& settingsPath)
{
    const FileText file = readSettingsFileText(sidecarPath(settingsPath));
    if (!file.error.empty())
        return std::nullopt;
    return parseSettingsOrigin(file.text);
}

std::string restorePointFolder() { return corvaneDataDirectory() + "/restore"; }

// Going through uint16 turns a serial stored as a negative int16 back into a positive one, e.g. -1
// into 65535.
int imageSerialNumber(const SettingsValues& image)
{
    for (std::size_t position = 0; position < image.size(); ++position)
        if (settingsPositionReference(static_cast<int>(position)) == serialNumberRef)
            return static_cast<std::uint16_t>(image[position]);
    return 0;
}

SavedRestorePoint saveRestorePoint(const std::string& folder, const SettingsValues& image, const SettingsOrigin& origin,
                                   const Timestamp& time)
{
    SavedRestorePoint saved;
    std::error_code error;
    // An existing folder is no error.
    fs::create_directories(folder, error);
    if (error) {
        saved.error = "The folder " + folder + " cannot be made (" + error.message() + ").";
        return saved;
    }
    char stamp[32];
    // The file-name stamp uses '_' and no colons, unlike formatTimestamp.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    const std::string stem = folder + "/" + namePrefix(origin.serialNumber) + stamp;
    std::string path = stem + ".dat";
    // symlink_status counts even a dangling link as taken; the first clash tries "_2", then "_3".
    for (int suffix = 2; fs::exists(fs::symlink_status(path, error)); ++suffix)
        path = stem + "_" + std::to_string(suffix) + ".dat";
    if (std::string why = writeFileAtomically(path, formatSettingsFile(image)); !why.empty()) {
        saved.error = why;
        return saved;
    }
    // Taken from the final path, so "..._2.dat" gets "..._2.info".
    if (std::string why = writeFileAtomically(sidecarPath(path), formatSettingsOrigin(origin)); !why.empty()) {
        fs::remove(path, error); // a restore point without its origin would be restored blind
        saved.error = why;
        return saved;
    }
    saved.path = path;
    // Listed after writing, so the new file counts. Newest first, so positions from
    // restorePointsKept on are the oldest: 203 files means 3 removed. Removal errors are ignored,
    // yet each still counts in removed.
    const std::vector<RestorePoint> kept = listRestorePoints(folder, origin.serialNumber);
    for (std::size_t i = restorePointsKept; i < kept.size(); ++i) {
        fs::remove(kept[i].path, error);
        fs::remove(sidecarPath(kept[i].path), error);
        ++saved.removed;
    }
    return saved;
}

std::vector<RestorePoint> listRestorePoints(const std::string& folder, int serialNumber)
{
    std::vector<RestorePoint> points;
    std::error_code error;
    const std::string prefix = namePrefix(serialNumber);
    // With the error code a missing folder gives no entries, so the list is empty rather than an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.path().extension() != ".dat" || !entry.is_regular_file(error))
            continue;
        // A point whose sidecar is missing or unreadable is still listed, with an empty origin.
        points.push_back({entry.path().string(), readSidecar(entry.path().string()).value_or(SettingsOrigin{})});
    }
    // The names hold the time: newest first is the names in reverse.
    std::sort(points.begin(), points.end(),
              [](const RestorePoint& a, const RestorePoint& b) { return a.path > b.path; });
    return points;
}
