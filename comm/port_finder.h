#pragma once

#include <string>
#include <string_view>
#include <vector>

// The serial ports this machine has, and whether Corvane could open each one now: the list a
// technician picks a port from, and the ports kst2ctl scan tries. Plain POSIX; every root is a
// parameter so that tests can point the finder at a scratch tree of files and links.

// Where the finder looks. systemPortRoots() gives the real places.
struct PortFinderRoots {
    std::string dev;         // the device nodes: ttyUSB*, ttyACM*, ttyS*
    std::string byId;        // udev's stable names of USB adapters
    std::string portsFolder; // Corvane's COMn links (see comm/port_names.h)
    std::string proc;        // who holds a busy port
    std::string sys;         // whether a ttyS port has a UART behind it
};

// /dev, /dev/serial/by-id, <data directory>/ports, /proc, /sys.
[[nodiscard]] PortFinderRoots systemPortRoots();

enum class PortAccess {
    free,         // Corvane's exclusive open would succeed now
    busy,         // another program holds it (its exclusive mode or its lock)
    noPermission, // it exists but this user may not open it (not in the dialout group)
    missing,      // a link that dangles, or a node without a device behind it
    failed,       // the system refused the open for another reason (see error)
};

// "free", "busy", "no permission", "missing", "failed".
[[nodiscard]] std::string_view portAccessName(PortAccess access);

// What an errno of open() says of the port.
[[nodiscard]] PortAccess accessForOpenError(int error);

// A process that has the port open: its pid and its name from <proc>/<pid>/comm (empty when
// that cannot be read). The name is the process's own text: escape it before showing it.
struct PortHolder {
    int pid = 0;
    std::string name;
    friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

struct PortProbe {
    PortAccess access = PortAccess::missing;
    int error = 0;                   // errno of the step that failed; 0 when free
    std::vector<PortHolder> holders; // busy: whom <proc> shows holding it, by pid (empty when it does not tell)
};

// Opens the port as Corvane does (non-blocking, no controlling terminal) and tries Corvane's
// exclusive lock, then lets go: the port is never held after the call and its settings are
// never changed. Busy names the holders where <procRoot>/<pid>/fd tells.
[[nodiscard]] PortProbe probePort(const std::string& path, const std::string& procRoot);

// The processes whose open descriptors (<procRoot>/<pid>/fd/*) lead to the same file or
// device as path, by pid. Processes of other users, whose descriptors only root may see, are
// not among them.
[[nodiscard]] std::vector<PortHolder> findPortHolders(const std::string& path, const std::string& procRoot);

// What udev's by-id name of a USB serial adapter tells of it:
// "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" is vendor FTDI, model "FT232R USB UART", serial
// A1B2C3. Best effort: udev joins the words with '_', so a vendor of two words (but for a few
// known ones) reads as a one-word vendor and a longer model, and the last word is taken for
// the serial number only where it is letters and digits with a digit among them.
struct AdapterIdentity {
    std::string vendor;
    std::string model;
    std::string serial;
    friend bool operator==(const AdapterIdentity&, const AdapterIdentity&) = default;
};
[[nodiscard]] AdapterIdentity parseByIdName(std::string_view linkName);

enum class PortSource {
    portsFolder, // a COMn link of Corvane's ports folder
    byId,        // a link of udev's by-id folder
    device,      // a device node such as ttyUSB0
};

struct FoundPort {
    PortSource source = PortSource::device;
    std::string path;        // what to open: the link or the node under its root
    std::string name;        // COMn, the by-id link's name, or the node's name
    std::string target;      // a link's target as written in it (often relative); empty for a node
    std::string device;      // where the path leads, absolute and without links; for a dangling
                             // link where it would lead
    AdapterIdentity adapter; // by-id links only
    PortProbe probe;
};

// Every port the roots show, each probed: the COMn links by number, the by-id links by name,
// then the ttyUSB, ttyACM and ttyS nodes by number. A ttyS node without a UART is left out.
[[nodiscard]] std::vector<FoundPort> findSerialPorts(const PortFinderRoots& roots);

// The first entry of each device (a COMn link, a by-id link and a node may all lead to one
// adapter), so that a port is tried once; links that dangle are kept, each on its own.
[[nodiscard]] std::vector<FoundPort> oneEntryPerDevice(const std::vector<FoundPort>& ports);
