/*
 * Locates Corvane's data directory and maps a stored port name to a device path. dataHomeDirectory
 * feeds corvaneDataDirectory, which roots both the port file read by readStoredPortName and
 * readStoredReconnect and the ports folder that resolvePortName checks first. comPortNumber
 * decides whether a name is a COMn name at all.
 */
#include "comm/port_names.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string dataHomeDirectory()
{
    // Only an absolute XDG_DATA_HOME is used; a relative or empty value falls through to HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        // With HOME unset or empty, the password entry's home directory is used, and /tmp when
        // that lookup fails.
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : "/tmp";
    }
    return std::string(home) + "/.local/share";
}

std::string corvaneDataDirectory() { return dataHomeDirectory() + "/NRD_KST"; }

std::string portFilePath() { return corvaneDataDirectory() + "/comm_config.dat"; }

std::optional<int> comPortNumber(std::string_view name)
{
    // Four to eight characters means "COM" plus one to five digits, so the number stays at most
    // 99999 and cannot overflow int.
    if (name.size() < 4 || name.size() > 8)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 maps 'c' to 'C', so "com3" and "Com3" match.
        if ((name[i] & ~0x20) != "COM"[i])
            return std::nullopt;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    // COM0 and COM00 parse to zero and are refused.
    return number >= 1 ? std::optional<int>(number) : std::nullopt;
}

namespace {

bool pathExists(const std::string& path, bool followLinks)
{
    struct stat info {};
    return (followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0;
}

} // namespace

std::string resolvePortName(std::string_view name)
{
    const std::optional<int> number = comPortNumber(name);
    if (!number)
        return std::string(name);
    const std::string link = corvaneDataDirectory() + "/ports/COM" + std::to_string(*number);
    if (pathExists(link, false))
        return link;
    // The node is zero-based: COM3 tries /dev/ttyUSB2, and otherwise becomes /dev/ttyS2 without
    // checking that it exists.
    const std::string usb = "/dev/ttyUSB" + std::to_string(*number - 1);
    if (pathExists(usb, true))
        return usb;
    return "/dev/ttyS" + std::to_string(*number - 1);
}

std::string readStoredPortName()
{
    std::ifstream file(portFilePath(), std::ios::binary);
    std::string word;
    if (file) {
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        char c = 0;
        while (file.get(c) && isSpace(c)) {
        }
        // A device path is kept whole: cut, it would name another device.
        const std::size_t longest = c == '/' ? maxPortPathLength : maxPortNameLength;
        // Reading stops at whitespace, a NUL, end of file or the length limit; a word cut at the
        // limit leaves its remainder unread.
        while (file && !isSpace(c) && c != '\0' && word.size() < longest) {
            word.push_back(c);
            file.get(c);
        }
    }
    return word.empty() ? "COM1" : word;
}

std::string portFileText(const std::string& portName, bool reconnect)
{
    return reconnect ? portName + " " + reconnectWord + "\n" : portName;
}

bool readStoredReconnect()
{
    std::ifstream file(portFilePath(), std::ios::binary);
    std::string name;
    std::string second;
    // Both words must be read, so a missing file or one holding only the name gives false.
    return static_cast<bool>(file >> name >> second) && second == reconnectWord;
}
