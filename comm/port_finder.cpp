#include "comm/port_finder.h"

#include "comm/port_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/serial.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adapters' serial numbers are letters and digits with at least one digit; a model's last
// word seldom is ("UART", "RS232-HS", "USB2.0-Serial").
bool looksLikeSerialNumber(std::string_view word)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isLetterOrDigit = [isDigit](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    return std::all_of(word.begin(), word.end(), isLetterOrDigit) && std::any_of(word.begin(), word.end(), isDigit);
}

// The entries of a folder, without "." and ".."; empty when it cannot be read (a machine
// without USB adapters has no by-id folder at all).
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

// A character device is the same port by its device number whatever node reaches it; any
// other file by its inode.
bool sameFile(const struct stat& a, const struct stat& b)
{
    if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode))
        return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The first line of a small text file; nullopt when it cannot be read.
std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return line;
}

std::optional<std::string> linkText(const std::string& path)
{
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Where a path leads with every link followed; for a link that dangles, where its own target
// would be, so that a message can name the device that is gone.
std::string deviceOf(const std::string& path, const std::string& target)
{
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string device = resolved;
        std::free(resolved);
        return device;
    }
    if (target.empty())
        return path;
    const std::filesystem::path link(path);
    const std::filesystem::path aim(target);
    return (aim.is_absolute() ? aim : link.parent_path() / aim).lexically_normal().string();
}

// What a port's probe found, and for a ttyS node whether its driver says no UART is behind it.
struct ProbeOutcome {
    PortProbe probe;
    bool noUart = false;
};

ProbeOutcome probe(const std::string& path, const std::string& procRoot, bool askUart)
{
    ProbeOutcome outcome;
    PortProbe& found = outcome.probe;
    // As Corvane opens it: O_NONBLOCK so that a line without carrier does not hold the call.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        found.error = errno;
        found.access = accessForOpenError(found.error);
        // Older kernels refuse the open of a ttyS node without a UART outright.
        outcome.noUart = askUart && found.error == EIO;
    } else {
        if (askUart) {
            serial_struct info{};
            outcome.noUart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
        }
        // TIOCEXCL is only read, never set: set, it would outlast this close while another
        // program keeps the port open. Root's open passes another's TIOCEXCL, so it is asked.
        int exclusive = 0;
        if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
            found.error = EBUSY;
            found.access = PortAccess::busy;
        } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            found.error = errno;
            found.access = found.error == EWOULDBLOCK ? PortAccess::busy : PortAccess::failed;
        } else {
            (void)flock(fd, LOCK_UN);
            found.access = PortAccess::free;
        }
        ::close(fd); // nothing was configured, so nothing is put back
    }
    if (found.access == PortAccess::busy)
        found.holders = findPortHolders(path, procRoot);
    return outcome;
}

// A ttyS node is listed only where a UART may be behind it. The kernel makes ttyS nodes for
// the legacy ports whether or not the machine has them; listed, they would bury the adapter
// the technician plugged in, and a scan would spend its time-outs on ports that never answer.
// sysfs tells without opening the port (so also to a user outside the dialout group); where it
// does not, the open of the probe asks the driver.
std::optional<bool> sysfsSaysNoUart(const std::string& sysRoot, const std::string& name)
{
    const std::optional<std::string> type = firstLine(sysRoot + "/class/tty/" + name + "/type");
    if (!type || !isDigits(*type))
        return std::nullopt;
    return std::atoi(type->c_str()) == PORT_UNKNOWN;
}

// The number after a family's prefix ("ttyUSB12" -> 12); nullopt for any other name.
std::optional<long> nodeNumber(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || !isDigits(name.substr(prefix.size())) || name.size() - prefix.size() > 6)
        return std::nullopt;
    return std::atol(std::string(name.substr(prefix.size())).c_str());
}

// nullopt for a ttyS node whose driver says no UART is behind it (asked only with askUart).
std::optional<FoundPort> foundAt(PortSource source, const std::string& folder, const std::string& name,
                                 const std::string& procRoot, bool askUart = false)
{
    FoundPort port;
    port.source = source;
    port.name = name;
    port.path = folder + "/" + name;
    struct stat info {};
    if (lstat(port.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        port.target = linkText(port.path).value_or(std::string{});
    port.device = deviceOf(port.path, port.target);
    ProbeOutcome outcome = probe(port.path, procRoot, askUart);
    if (outcome.noUart)
        return std::nullopt;
    port.probe = std::move(outcome.probe);
    return port;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Two-word vendors as udev writes them, which the split at '_' would cut after the first word.
constexpr std::string_view knownVendors[] = {
    "Silicon_Labs", "Prolific_Technology_Inc.", "Microchip_Technology_Inc.", "Texas_Instruments", "Digi_International",
};

std::string joinedWords(const std::vector<std::string_view>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i];
    }
    return text;
}

std::string withSpaces(std::string_view text)
{
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return spaced;
}

} // namespace

PortFinderRoots systemPortRoots()
{
    return {"/dev", "/dev/serial/by-id", corvaneDataDirectory() + "/ports", "/proc", "/sys"};
}

std::string_view portAccessName(PortAccess access)
{
    switch (access) {
    case PortAccess::free:
        return "free";
    case PortAccess::busy:
        return "busy";
    case PortAccess::noPermission:
        return "no permission";
    case PortAccess::missing:
        return "missing";
    case PortAccess::failed:
        break;
    }
    return "failed";
}

PortAccess accessForOpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
        return PortAccess::missing;
    case EACCES:
    case EPERM:
        return PortAccess::noPermission;
    case EBUSY: // another program's TIOCEXCL
        return PortAccess::busy;
    default:
        return PortAccess::failed;
    }
}

std::vector<PortHolder> findPortHolders(const std::string& path, const std::string& procRoot)
{
    std::vector<PortHolder> holders;
    struct stat port {};
    if (stat(path.c_str(), &port) != 0)
        return holders;
    for (const std::string& entry : folderEntries(procRoot)) {
        if (!isDigits(entry) || entry.size() > 9)
            continue;
        const std::string process = procRoot + "/" + entry;
        const std::string fdFolder = process + "/fd";
        // Each descriptor is a link to what it has open; stat follows it to the file itself.
        const std::vector<std::string> descriptors = folderEntries(fdFolder);
        const bool holds = std::any_of(descriptors.begin(), descriptors.end(), [&](const std::string& fd) {
            struct stat opened {};
            return stat((fdFolder + "/" + fd).c_str(), &opened) == 0 && sameFile(opened, port);
        });
        if (holds)
            holders.push_back({std::atoi(entry.c_str()), firstLine(process + "/comm").value_or(std::string{})});
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortProbe probePort(const std::string& path, const std::string& procRoot) { return probe(path, procRoot, false).probe; }

AdapterIdentity parseByIdName(std::string_view linkName)
{
    std::string_view rest = linkName;
    // The bus comes first ("usb-"); the interface and the port of a multi-port adapter last.
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos)
        rest.remove_prefix(dash + 1);
    const auto dropSuffix = [&rest](std::string_view prefix, bool hexadecimal) {
        const std::size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos)
            return;
        const std::string_view suffix = rest.substr(dash + 1);
        const std::string_view number = suffix.substr(std::min(prefix.size(), suffix.size()));
        const bool numeric = !number.empty() && std::all_of(number.begin(), number.end(), [hexadecimal](char c) {
            return (c >= '0' && c <= '9') || (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        });
        if (suffix.starts_with(prefix) && numeric)
            rest = rest.substr(0, dash);
    };
    dropSuffix("port", false);
    dropSuffix("if", true);

    AdapterIdentity identity;
    for (const std::string_view vendor : knownVendors) {
        if (rest.size() > vendor.size() && rest.starts_with(vendor) && rest[vendor.size()] == '_') {
            identity.vendor = withSpaces(vendor);
            rest.remove_prefix(vendor.size() + 1);
            break;
        }
    }
    // udev turns each space into '_': a run of them leaves empty words, which carry nothing.
    std::vector<std::string_view> words;
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('_', start), rest.size());
        if (end > start)
            words.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::size_t first = 0;
    if (identity.vendor.empty() && !words.empty())
        identity.vendor = words[first++];
    std::size_t last = words.size();
    // The serial number is optional: udev leaves it out where the adapter has none.
    if (last - first >= 2 && looksLikeSerialNumber(words[last - 1]))
        identity.serial = words[--last];
    identity.model = joinedWords(words, first, last);
    return identity;
}

std::vector<FoundPort> findSerialPorts(const PortFinderRoots& roots)
{
    std::vector<FoundPort> ports;

    // Only COMn exactly as resolvePortName builds it: Corvane never opens "COM03" or "com3".
    std::vector<std::pair<int, std::string>> comLinks;
    for (const std::string& name : folderEntries(roots.portsFolder))
        if (const std::optional<int> number = comPortNumber(name); number && name == "COM" + std::to_string(*number))
            comLinks.emplace_back(*number, name);
    std::sort(comLinks.begin(), comLinks.end());
    for (const auto& [number, name] : comLinks)
        ports.push_back(*foundAt(PortSource::portsFolder, roots.portsFolder, name, roots.proc));

    std::vector<std::string> byId = folderEntries(roots.byId);
    std::sort(byId.begin(), byId.end());
    for (const std::string& name : byId) {
        FoundPort port = *foundAt(PortSource::byId, roots.byId, name, roots.proc);
        port.adapter = parseByIdName(name);
        ports.push_back(std::move(port));
    }

    constexpr std::string_view families[] = {"ttyUSB", "ttyACM", "ttyS"};
    const std::vector<std::string> devEntries = folderEntries(roots.dev);
    for (const std::string_view family : families) {
        std::vector<std::pair<long, std::string>> nodes;
        for (const std::string& name : devEntries)
            if (const std::optional<long> number = nodeNumber(name, family);
                number && !isFolder(roots.dev + "/" + name))
                nodes.emplace_back(*number, name);
        std::sort(nodes.begin(), nodes.end());
        const bool legacy = family == "ttyS";
        for (const auto& [number, name] : nodes) {
            const std::optional<bool> sysfsNoUart = legacy ? sysfsSaysNoUart(roots.sys, name) : std::nullopt;
            if (sysfsNoUart.value_or(false))
                continue;
            if (std::optional<FoundPort> port =
                    foundAt(PortSource::device, roots.dev, name, roots.proc, legacy && !sysfsNoUart))
                ports.push_back(std::move(*port));
        }
    }
    return ports;
}

std::vector<FoundPort> oneEntryPerDevice(const std::vector<FoundPort>& ports)
{
    std::vector<FoundPort> distinct;
    for (const FoundPort& port : ports) {
        const bool seen = port.probe.access != PortAccess::missing &&
                          std::any_of(distinct.begin(), distinct.end(), [&port](const FoundPort& kept) {
                              return kept.probe.access != PortAccess::missing && kept.device == port.device;
                          });
        if (!seen)
            distinct.push_back(port);
    }
    return distinct;
}
