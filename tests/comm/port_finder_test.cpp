// The port finder on a scratch tree made like /dev, udev's by-id folder, Corvane's ports
// folder, /proc and /sys, and on a real pseudo-terminal held by Corvane's own serial driver.

#include "comm/hmserio.h"
#include "comm/port_finder.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A machine in a folder: two USB adapters (one unplugged, its by-id link left dangling), an
// ACM device, legacy ttyS nodes with and without a UART, and COMn links in the ports folder.
class FakeMachine : public ::testing::Test {
protected:
    FakeMachine()
    {
        for (const char* folder : {"dev/serial/by-id", "ports", "proc", "sys/class/tty/ttyS0", "sys/class/tty/ttyS1"})
            fs::create_directories(root_ / folder);
        for (const char* node :
             {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty5", "ttyUSBx", "ttyS"})
            std::ofstream(dev() / node) << "";
        fs::create_directories(dev() / "ttyS3"); // a folder is no port
        std::ofstream(root_ / "sys/class/tty/ttyS0/type") << "4\n";
        std::ofstream(root_ / "sys/class/tty/ttyS1/type") << "0\n"; // no UART behind it
        // As udev makes them: relative to the by-id folder.
        fs::create_symlink("../../ttyUSB0", byId() / ftdi);
        fs::create_symlink("../../ttyUSB9", byId() / unplugged);
        fs::create_symlink(byId() / ftdi, ports() / "COM1");
        fs::create_symlink(dev() / "ttyUSB2", ports() / "COM2");
        fs::create_symlink(dev() / "ttyUSB9", ports() / "COM12");
        // Names Corvane never resolves, and a file of the user's.
        fs::create_symlink(dev() / "ttyUSB2", ports() / "COM03");
        fs::create_symlink(dev() / "ttyUSB2", ports() / "com4");
        std::ofstream(ports() / "notes.txt") << "";
    }

    [[nodiscard]] fs::path dev() const { return root_ / "dev"; }
    [[nodiscard]] fs::path byId() const { return root_ / "dev/serial/by-id"; }
    [[nodiscard]] fs::path ports() const { return root_ / "ports"; }
    [[nodiscard]] fs::path proc() const { return root_ / "proc"; }
    [[nodiscard]] PortFinderRoots roots() const { return {dev(), byId(), ports(), proc(), root_ / "sys"}; }
    // Where the finder says a path leads: absolute, every link followed.
    [[nodiscard]] std::string device(const std::string& node) const
    {
        return fs::canonical(dev()).string() + "/" + node;
    }

    // A process of the fake /proc with descriptors leading to the given paths.
    void process(int pid, const char* name, const std::vector<fs::path>& open) const
    {
        const fs::path folder = proc() / std::to_string(pid);
        fs::create_directories(folder / "fd");
        if (name != nullptr)
            std::ofstream(folder / "comm") << name << "\n";
        int fd = 0;
        for (const fs::path& path : open)
            fs::create_symlink(path, folder / "fd" / std::to_string(fd++));
    }

    static constexpr const char* ftdi = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    static constexpr const char* unplugged = "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

    ScratchDirectory root_{"port-finder"};
};

} // namespace

// Failures show the three texts, not the bytes.
void PrintTo(const AdapterIdentity& identity, std::ostream* out)
{
    *out << "{\"" << identity.vendor << "\", \"" << identity.model << "\", \"" << identity.serial << "\"}";
}

namespace {

using Row = std::tuple<PortSource, std::string, PortAccess, std::string>;

std::vector<Row> rowsOf(const std::vector<FoundPort>& ports)
{
    std::vector<Row> rows;
    for (const FoundPort& port : ports)
        rows.emplace_back(port.source, port.name, port.probe.access, port.device);
    return rows;
}

TEST_F(FakeMachine, ListsEachLinkAndNodeWithWhereItLeadsInOrder)
{
    const std::vector<FoundPort> found = findSerialPorts(roots());
    const std::string gone = fs::canonical(dev()).string() + "/ttyUSB9";
    const std::vector<Row> expected = {
        {PortSource::portsFolder, "COM1", PortAccess::free, device("ttyUSB0")},
        {PortSource::portsFolder, "COM2", PortAccess::free, device("ttyUSB2")},
        {PortSource::portsFolder, "COM12", PortAccess::missing, dev().string() + "/ttyUSB9"},
        {PortSource::byId, ftdi, PortAccess::free, device("ttyUSB0")},
        {PortSource::byId, unplugged, PortAccess::missing, dev().string() + "/ttyUSB9"},
        {PortSource::device, "ttyUSB0", PortAccess::free, device("ttyUSB0")},
        {PortSource::device, "ttyUSB2", PortAccess::free, device("ttyUSB2")},
        {PortSource::device, "ttyUSB10", PortAccess::free, device("ttyUSB10")},
        {PortSource::device, "ttyACM0", PortAccess::free, device("ttyACM0")},
        {PortSource::device, "ttyS0", PortAccess::free, device("ttyS0")},
        // ttyS1 has no UART by sysfs; ttyS2 has no sysfs entry and its driver does not say.
        {PortSource::device, "ttyS2", PortAccess::free, device("ttyS2")},
    };
    EXPECT_EQ(rowsOf(found), expected);
    ASSERT_EQ(found.size(), expected.size());

    // The link as udev wrote it, what its name tells, and the path to open it by.
    const FoundPort& adapter = found[3];
    EXPECT_EQ(adapter.path, (byId() / ftdi).string());
    EXPECT_EQ(adapter.target, "../../ttyUSB0");
    EXPECT_EQ(adapter.adapter, (AdapterIdentity{"FTDI", "FT232R USB UART", "A1B2C3"}));
    EXPECT_EQ(found[4].target, "../../ttyUSB9");
    EXPECT_EQ(found[4].probe.error, ENOENT);
    EXPECT_EQ(found[0].target, (byId() / ftdi).string());
    EXPECT_EQ(found[5].target, "");
    EXPECT_EQ(found[5].adapter, AdapterIdentity{});

    // Nothing is left held: each port takes an exclusive lock at once.
    for (const FoundPort& port : found) {
        if (port.probe.access != PortAccess::free)
            continue;
        const int fd = ::open(port.path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << port.path;
        ::close(fd);
    }
}

// A COMn link, a by-id link and a node of one adapter are tried once, by the first name.
TEST_F(FakeMachine, OneEntryPerDeviceKeepsTheFirstNameOfEachAndEveryDanglingLink)
{
    std::vector<std::string> names;
    for (const FoundPort& port : oneEntryPerDevice(findSerialPorts(roots())))
        names.push_back(port.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"COM1", "COM2", "COM12", unplugged, "ttyUSB10", "ttyACM0", "ttyS0", "ttyS2"}));
}

TEST_F(FakeMachine, EmptyOrMissingFoldersListNothing)
{
    fs::remove_all(byId());
    fs::remove_all(ports());
    const PortFinderRoots nowhere{(root_ / "none").string(), (root_ / "none").string(), (root_ / "none").string(),
                                  proc().string(), (root_ / "none").string()};
    EXPECT_EQ(findSerialPorts(nowhere).size(), 0u);
    std::vector<std::string> names;
    for (const FoundPort& port : findSerialPorts(roots()))
        names.push_back(port.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS2"}));
}

// A lock held elsewhere makes a port busy under each of its names, and /proc names whoever
// has it open, by any name; a process that only has it open does not make it busy.
TEST_F(FakeMachine, ABusyPortNamesItsHoldersFromProc)
{
    process(4242, "minicom", {dev() / "ttyUSB0", dev() / "ttyACM0"});
    process(77, nullptr, {"/dev/null", byId() / ftdi}); // its comm unreadable
    process(900, "other", {dev() / "ttyUSB2"});
    process(901, "stale", {dev() / "ttyUSB9"}); // a descriptor of a node that is gone
    fs::create_directories(proc() / "sys");
    fs::create_symlink(proc() / "4242", proc() / "self");

    const int holder = ::open((dev() / "ttyUSB0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::vector<PortHolder> holders = {{77, ""}, {4242, "minicom"}};
    for (const std::string& path :
         {(dev() / "ttyUSB0").string(), (byId() / ftdi).string(), (ports() / "COM1").string()}) {
        const PortProbe probe = probePort(path, proc());
        EXPECT_EQ(probe.access, PortAccess::busy) << path;
        EXPECT_EQ(probe.error, EWOULDBLOCK) << path;
        EXPECT_EQ(probe.holders, holders) << path;
    }
    const PortProbe openElsewhere = probePort(dev() / "ttyACM0", proc());
    EXPECT_EQ(openElsewhere.access, PortAccess::free);
    EXPECT_EQ(openElsewhere.holders, std::vector<PortHolder>{});
    EXPECT_EQ(findPortHolders(dev() / "ttyACM0", proc()), (std::vector<PortHolder>{{4242, "minicom"}}));

    ::close(holder);
    EXPECT_EQ(probePort(dev() / "ttyUSB0", proc()).access, PortAccess::free);
}

TEST_F(FakeMachine, AUserOutsideTheDeviceGroupHasNoPermission)
{
    const std::string node = dev() / "ttyUSB2";
    const int outcome = withOpenDenied(node, [&] {
        const PortProbe probe = probePort(node, proc());
        return probe.access == PortAccess::noPermission && probe.error == EACCES ? 0 : 1;
    });
    if (outcome < 0)
        GTEST_SKIP() << "the right to open any file could not be given up here";
    EXPECT_EQ(outcome, 0);
}

TEST(PortAccessForOpenError, EachErrnoOfOpenSaysWhatItMeansForTheTechnician)
{
    const std::pair<int, PortAccess> cases[] = {
        {ENOENT, PortAccess::missing},     {ENOTDIR, PortAccess::missing}, {ENXIO, PortAccess::missing},
        {ENODEV, PortAccess::missing},     {ELOOP, PortAccess::missing},   {EACCES, PortAccess::noPermission},
        {EPERM, PortAccess::noPermission}, {EBUSY, PortAccess::busy},      {EIO, PortAccess::failed},
        {EISDIR, PortAccess::failed},
    };
    for (const auto& [error, access] : cases)
        EXPECT_EQ(accessForOpenError(error), access) << error;
}

// Corvane's own open makes a real terminal busy, with this process as the holder /proc shows;
// a probe of a free one changes none of its settings and leaves no exclusive mode behind.
TEST(PortFinderOnATerminal, ProbesWithoutChangingTheLineAndSeesCorvanesOwnHold)
{
    PseudoTerminal line;
    termios before{};
    ASSERT_EQ(tcgetattr(line.keeperFd(), &before), 0);
    const PortProbe free = probePort(line.slavePath(), "/proc");
    EXPECT_EQ(free.access, PortAccess::free);
    termios after{};
    ASSERT_EQ(tcgetattr(line.keeperFd(), &after), 0);
    EXPECT_EQ(std::tie(after.c_iflag, after.c_oflag, after.c_cflag, after.c_lflag),
              std::tie(before.c_iflag, before.c_oflag, before.c_cflag, before.c_lflag));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    int exclusive = -1;
    ASSERT_EQ(ioctl(line.keeperFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);

    std::ifstream self("/proc/self/comm");
    std::string name;
    std::getline(self, name);
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    const PortProbe busy = probePort(line.slavePath(), "/proc");
    EXPECT_EQ(busy.access, PortAccess::busy);
    EXPECT_EQ(busy.holders, (std::vector<PortHolder>{{getpid(), name}}));
    port.close();
    EXPECT_EQ(probePort(line.slavePath(), "/proc").access, PortAccess::free);
}

TEST(ParseByIdName, ReadsVendorModelAndSerialAsUdevJoinsThem)
{
    const std::pair<const char*, AdapterIdentity> cases[] = {
        {"usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", {"FTDI", "FT232R USB UART", "A1B2C3"}},
        {"usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0",
         {"Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001"}},
        // Without a serial number: the model's last word stays the model's.
        {"usb-1a86_USB2.0-Serial-if00-port0", {"1a86", "USB2.0-Serial", ""}},
        {"usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
         {"Prolific Technology Inc.", "USB-Serial Controller", ""}},
        {"usb-FTDI_Dual_RS232-HS-if01-port0", {"FTDI", "Dual RS232-HS", ""}},
        // An ACM device has no port suffix; a run of spaces leaves empty words.
        {"usb-Arduino__www.arduino.cc__0043_85734323430351F0E1E1-if00",
         {"Arduino", "www.arduino.cc 0043", "85734323430351F0E1E1"}},
        {"usb-Acme_Box_X1-if0a", {"Acme", "Box", "X1"}},
        {"usb-Acme", {"Acme", "", ""}},
        {"", {"", "", ""}},
    };
    for (const auto& [name, identity] : cases)
        EXPECT_EQ(parseByIdName(name), identity) << name;
}

} // namespace
