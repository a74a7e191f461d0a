/*
 * Reads and writes the simulator's committed settings as text, one "reference value" pair a line.
 * loadSettingsFile takes a file whole or not at all: an unreadable, oversized or empty file, or
 * any bad or repeated line, gives a corrupt result with no settings, while an absent file gives
 * the default missing result. saveSettingsFile writes each stored reference of the settings block
 * in ascending order, after a '#' header that the loader skips, so a saved file loads back as
 * written.
 */
#include "tools/kst2-sim/state_file.h"

#include "files/atomic_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

// Far more than 135 short lines; anything bigger is not a settings file.
constexpr off_t maxFileBytes = 64 * 1024;

// Loading and saving both use this test, so they agree on which references a file holds.
[[nodiscard]] bool isStoredReference(int reference)
{
    return settingsBlock.holds(reference) && !isCommandReference(reference);
}

// Accepts the whole text or nothing: "12" gives 12, while "12x", "", "+12" and numbers past int's
// range give nullopt.
[[nodiscard]] std::optional<int> parseInteger(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

[[nodiscard]] SettingsLoadResult corrupt(const std::string& path, int lineNumber, const std::string& why)
{
    SettingsLoadResult result;
    result.status = SettingsLoadStatus::corrupt;
    result.message = path;
    if (lineNumber > 0)
        result.message.append(":").append(std::to_string(lineNumber));
    result.message.append(": ").append(why);
    return result;
}

} // namespace

SettingsLoadResult loadSettingsFile(const std::string& path)
{
    struct stat status {};
    // An absent file is no fault: the default result has status missing and no settings.
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return corrupt(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode))
        return corrupt(path, 0, "is not a regular file");
    if (status.st_size > maxFileBytes)
        return corrupt(path, 0, "too large for a settings file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return corrupt(path, 0, std::string("cannot be read: ") + std::strerror(errno));

    SettingsLoadResult result;
    std::array<bool, settingsCount> seen{};
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Everything from '#' on goes, so a line may end in a comment, and a comment-only line
        // reads as blank.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string referenceText;
        std::string valueText;
        std::string extra;
        if (!(fields >> referenceText))
            continue; // blank or comment
        // Exactly two words: a third one, even a number, makes the line corrupt.
        if (!(fields >> valueText) || (fields >> extra))
            return corrupt(path, lineNumber, "expected \"reference value\"");
        const auto reference = parseInteger(referenceText);
        const auto value = parseInteger(valueText);
        if (!reference || !isStoredReference(*reference))
            return corrupt(path, lineNumber, "\"" + referenceText + "\" is not a stored setting (101..237)");
        if (!value || *value < -32768 || *value > 65535)
            return corrupt(path, lineNumber, "\"" + valueText + "\" is not a 16-bit value");
        // The index is computed only after isStoredReference placed the reference inside the
        // block.
        auto& already = seen[static_cast<std::size_t>(*reference - settingsBlock.first)];
        if (already)
            return corrupt(path, lineNumber, "reference " + referenceText + " appears twice");
        already = true;
        result.settings.push_back({*reference, *value});
    }
    // getline also stops at end of file; only badbit marks a real read failure.
    if (in.bad())
        return corrupt(path, lineNumber, "read error");
    // A file of only comments and blank lines counts as corrupt, not missing.
    if (result.settings.empty())
        return corrupt(path, 0, "holds no settings");
    result.status = SettingsLoadStatus::loaded;
    return result;
}

std::optional<SettingsSaveError> saveSettingsFile(const std::string& path, const RegisterBank& bank)
{
    std::string text = "# kst2-sim committed settings: reference value\n";
    for (int reference = settingsBlock.first; reference <= settingsBlock.last(); ++reference) {
        if (isStoredReference(reference))
            text += std::to_string(reference) + ' ' + std::to_string(bank.value(reference)) + '\n';
    }

    if (std::string error = writeFileAtomically(path, text); !error.empty())
        return SettingsSaveError{path + ": " + error};
    return std::nullopt;
}
