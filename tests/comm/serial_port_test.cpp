// The serial driver on real pseudo-terminals, and how port names find their devices.

#include "comm/hmserio.h"
#include "comm/port_names.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SerialPortOpen, MissingDeviceHeldDeviceAndGoodDevice)
{
    PseudoTerminal line;
    SerialPort port;
    EXPECT_EQ(port.open("/dev/no-such-serial-port"), SER_NO_SUCH_PORT);
    EXPECT_FALSE(port.isOpen());

    // Another descriptor takes an exclusive flock, which the port reports as access denied; the
    // failed open leaves it closed.
    const int holder = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port.open(line.slavePath()), SER_ACCESS_DENIED);
    EXPECT_FALSE(port.isOpen());
    ::close(holder);

    // Not in the group that owns the device: a cause of its own, not "busy".
    EXPECT_EQ(
        withOpenDenied(line.slavePath(), [&] { return port.open(line.slavePath()) == SER_PERMISSION_DENIED ? 0 : 1; }),
        0);

    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    EXPECT_TRUE(port.isPseudoTerminal());
    SerialPort second;
    // The second object fails on the same device, so an open port keeps its own exclusive hold on
    // it.
    EXPECT_EQ(second.open(line.slavePath()), SER_ACCESS_DENIED) << "a port we hold is held for everyone else";
}

TEST(SerialPortOpen, NotATerminalIsRefusedAndNotHeld)
{
    SerialPort port;
    // /dev/null opens but is not a terminal, so the open is refused as an I/O error and nothing is
    // left open.
    EXPECT_EQ(port.open("/dev/null"), SER_IO_ERROR);
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPortConfigure, ControllerLineSettingsWorkOnAPseudoTerminal)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    // controllerLine, 19200 8N1 and 9600 8O2 are all accepted by a pseudo-terminal, and baud
    // reports the last one set.
    EXPECT_EQ(port.configure(controllerLine, Handshake::none), SER_OK);
    EXPECT_EQ(port.configure({19200, 8, Parity::none, StopBits::one}, Handshake::none), SER_OK);
    EXPECT_EQ(port.configure({9600, 8, Parity::odd, StopBits::two}, Handshake::none), SER_OK);
    EXPECT_EQ(port.baud(), 9600);
}

TEST(SerialPortConfigure, OutOfRangeParametersChangeNothing)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    ASSERT_EQ(port.configure({19200, 8, Parity::even, StopBits::one}, Handshake::none), SER_OK);
    // The line's settings are read through keeperFd, outside the port object, before and after the
    // refused calls.
    termios before{};
    tcgetattr(line.keeperFd(), &before);

    struct Bad {
        const char* name;
        LineSettings line;
        Handshake handshake;
    };
    // Each case has exactly one bad parameter: 6 data bits, 1.5 stop bits, mark parity, a
    // handshake of 2, or a baud rate of 12345 or 0.
    const Bad bad[] = {
        {"6 data bits", {9600, 6, Parity::none, StopBits::one}, Handshake::none},
        {"1.5 stop bits", {9600, 8, Parity::none, StopBits::onePointFive}, Handshake::none},
        {"mark parity", {9600, 8, Parity::mark, StopBits::one}, Handshake::none},
        {"an unknown handshake", {9600, 8, Parity::none, StopBits::one}, static_cast<Handshake>(2)},
        {"12345 baud", {12345, 8, Parity::none, StopBits::one}, Handshake::none},
        {"0 baud", {0, 8, Parity::none, StopBits::one}, Handshake::none},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(port.configure(b.line, b.handshake), SER_CONFIG_ERROR) << b.name;

    // Every refusal left the line as configured: 19200 baud, the same control flags, and baud
    // still 19200.
    termios after{};
    tcgetattr(line.keeperFd(), &after);
    EXPECT_EQ(cfgetospeed(&after), B19200);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(port.baud(), 19200);
}

TEST(SerialPortConfigure, HandshakeRefusesManualRtsAndFlush)
{
    PseudoTerminal line;
    SerialPort port;
    EXPECT_EQ(port.flush(), SER_NOT_OPEN);
    EXPECT_EQ(port.raiseRts(), SER_NOT_OPEN);
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    // Once hardware handshake is set, flush and both RTS calls are refused with their own result
    // while the port stays open.
    ASSERT_EQ(port.configure({9600, 8, Parity::none, StopBits::one}, Handshake::hardware), SER_OK);
    EXPECT_EQ(port.flush(), SER_HANDSHAKE_ACTIVE);
    EXPECT_EQ(port.raiseRts(), SER_HANDSHAKE_ACTIVE);
    EXPECT_EQ(port.dropRts(), SER_HANDSHAKE_ACTIVE);
}

TEST(SerialPortClose, RestoresTheSettingsFoundAtOpen)
{
    PseudoTerminal line;
    termios original{};
    tcgetattr(line.keeperFd(), &original);
    // Two stop bits and 1200 baud make the starting settings differ from controllerLine, so a
    // restore can be told apart from leaving the driver's settings.
    original.c_cflag |= CSTOPB;
    cfsetospeed(&original, B1200);
    cfsetispeed(&original, B1200);
    ASSERT_EQ(tcsetattr(line.keeperFd(), TCSANOW, &original), 0);
    // Read back so the comparison uses the flags the terminal actually kept, not the ones asked
    // for.
    tcgetattr(line.keeperFd(), &original);

    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    ASSERT_EQ(port.configure(controllerLine, Handshake::none), SER_OK);
    termios during{};
    tcgetattr(line.keeperFd(), &during);
    // controllerLine runs at 9600 baud, showing configure changed the line before close.
    EXPECT_EQ(cfgetospeed(&during), B9600);
    port.close();

    termios restored{};
    tcgetattr(line.keeperFd(), &restored);
    // Close puts back the speed, control flags and local flags found at open.
    EXPECT_EQ(cfgetospeed(&restored), B1200);
    EXPECT_EQ(restored.c_cflag, original.c_cflag);
    EXPECT_EQ(restored.c_lflag, original.c_lflag);
}

TEST(SerialPortTransfer, ShortReadTimesOutAndKeepsWhatArrived)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    line.write({1, 2, 3});
    std::uint8_t buffer[5] = {};
    const auto start = std::chrono::steady_clock::now();
    // Only 3 of 5 bytes arrive, so the read runs its full 100 ms and reports a time-out, yet the 3
    // bytes are already in the buffer.
    EXPECT_EQ(port.read(buffer, 5, 100), SER_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));

    const std::uint8_t out[] = {0x4F, 0x55, 0x54};
    EXPECT_EQ(port.write(out, 3, 100), SER_OK);
    EXPECT_EQ(line.readBytes(3, 1000), (Bytes{0x4F, 0x55, 0x54}));
}

TEST(SerialPortTransfer, PurgeDropsOnlyReceivedBytesOnAPseudoTerminal)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    line.write({9, 9, 9});
    // The pseudo-terminal does not echo, so what readBytes sees later is only the port's own
    // output.
    EXPECT_EQ(line.readUntilQuiet(20), Bytes{}) << "nothing is echoed back";
    const std::uint8_t out[] = {'K', 'S', 'T'};
    ASSERT_EQ(port.write(out, 3, 100), SER_OK);
    ASSERT_EQ(port.purge(), SER_OK);
    std::uint8_t in = 0;
    EXPECT_EQ(port.read(&in, 1, 20), SER_TIMEOUT) << "received bytes are purged";
    EXPECT_EQ(line.readBytes(3, 1000), (Bytes{'K', 'S', 'T'})) << "bytes on their way out survive";
}

TEST(SerialPortTransfer, FarEndHangingUpMidReadEndsTheReadAtOnce)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    // The far end writes three bytes, waits 50 ms and hangs up while the read still wants two
    // more; the result must be an I/O error, not the 5000 ms time-out.
    std::thread farEnd([&line] {
        line.write({1, 2, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line.hangUp();
    });
    std::uint8_t buffer[5] = {};
    EXPECT_EQ(port.read(buffer, 5, 5000), SER_IO_ERROR) << "an I/O error at once, not a time-out";
    farEnd.join();
    // After the hang-up writing fails too, and close still works.
    EXPECT_EQ(port.write(buffer, 1, 100), SER_IO_ERROR);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// The far end of a slow line: bytes one at a time, `pace` apart from 10 ms on, as a cable at a
// low baud rate delivers them; then silence, or a hang-up.
class Trickle {
public:
    enum class End { silence, hangUp };

    // thread_ is declared after lastByteAt_, so that member exists when the thread starts in this
    // initializer; the lambda captures this, which is why copying is deleted.
    Trickle(PseudoTerminal& line, Bytes bytes, std::chrono::microseconds pace, End end = End::silence)
        : thread_([this, &line, bytes = std::move(bytes), pace, end] {
              // Starting 10 ms on gives the test time to enter its read before the first byte.
              const auto start = Clock::now() + std::chrono::milliseconds(10);
              for (std::size_t i = 0; i < bytes.size(); ++i) {
                  // Each byte is due at the absolute time start + pace x i, so a late wake-up does
                  // not delay the bytes after it; at 1000 us the 25th byte is due 24 ms after the
                  // first.
                  std::this_thread::sleep_until(start + pace * static_cast<long>(i));
                  line.write({bytes[i]});
              }
              // Written by the thread and read by finish only after join, so the join orders the
              // two accesses.
              lastByteAt_ = Clock::now();
              if (end == End::hangUp)
                  line.hangUp();
          })
    {}
    // Joining here means a test that returns early through a failed ASSERT never destroys a
    // joinable std::thread, which would terminate the program.
    ~Trickle() { finish(); }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

    // Waits for the far end to be done; when it wrote its last byte.
    std::chrono::steady_clock::time_point finish()
    {
        // joinable makes finish safe to call twice, once by the test and again from the
        // destructor.
        if (thread_.joinable())
            thread_.join();
        return lastByteAt_;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastByteAt_;
    std::thread thread_;
};

// Bytes 1, 8, 15 and on in steps of 7, wrapping past 255, so a lost or misplaced byte changes the
// content.
Bytes numbered(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(7 * i + 1);
    return bytes;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// At 9600 8N1 a character takes 1.04 ms; the far end sends one every millisecond. A wake-up per
// byte would be 25 waits; the rest's line time in one sleep makes it two or three.
TEST(SerialPortTrickle, ReplyComingByteByByteIsReadWholeAsSoonAsItIsInWithFewWaits)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> parts; // read one after the other, as the master reads a frame
    };
    const Case cases[] = {
        {"in one read", {25}},
        {"the header, then the rest", {5, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        SerialPort port;
        ASSERT_EQ(port.open(line.slavePath()), SER_OK);
        const Bytes reply = numbered(25);
        // waitCount is a running total on the port, so only its growth during this case is
        // counted.
        const std::uint64_t waitsBefore = port.waitCount();
        Trickle farEnd(line, reply, std::chrono::microseconds(1000));

        Bytes received(reply.size());
        std::size_t at = 0;
        for (const std::size_t part : c.parts) {
            // Each read has 2000 ms, far more than the 25 ms the bytes take.
            EXPECT_EQ(port.read(received.data() + at, part, 2000), SER_OK);
            at += part;
        }
        const auto readAt = std::chrono::steady_clock::now();
        EXPECT_EQ(received, reply);
        // finish joins the far end and gives the time of its last write; the read must have ended
        // less than 100 ms later.
        const std::chrono::duration<double, std::milli> afterLastByte = readAt - farEnd.finish();
        EXPECT_LT(afterLastByte.count(), 100.0) << "the read ends soon after the last byte is in";
        // Eight waits is the ceiling, against the 25 that one wake-up per byte would cost.
        EXPECT_LE(port.waitCount() - waitsBefore, 8U) << "not a wake-up for each byte";
    }
}

// The time-out ends the read at its deadline, also when the missing bytes' line time reaches
// far past it (300 baud: 33 ms a character).
TEST(SerialPortTrickle, ReplyStoppingHalfwayTimesOutAtTheDeadlineWithWhatCame)
{
    struct Case {
        const char* name;
        long baud;
        std::size_t sent;
        std::size_t wanted;
    };
    // At 9600 the 10 missing bytes take about 10 ms, within 150 ms; at 300 baud the 57 missing
    // take about 1.9 s, far past it; the header case stops after 2 of 5 bytes.
    const Case cases[] = {
        {"missing bytes' line time within the time-out", 9600, 10, 20},
        {"missing bytes' line time far past the time-out", 300, 3, 60},
        {"a header cut short", 9600, 2, 5},
    };
    constexpr int timeoutMs = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        SerialPort port;
        ASSERT_EQ(port.open(line.slavePath()), SER_OK);
        ASSERT_EQ(port.configure({c.baud, 8, Parity::none, StopBits::one}, Handshake::none), SER_OK);
        const Bytes sent = numbered(c.sent);
        Trickle farEnd(line, sent, std::chrono::microseconds(1000));

        Bytes received(c.wanted);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.read(received.data(), c.wanted, timeoutMs), SER_TIMEOUT);
        const double elapsed = millisecondsSince(start);
        EXPECT_GE(elapsed, timeoutMs);
        // The 250 ms ceiling catches a read that sleeps through the whole missing line time at 300
        // baud instead of stopping at its deadline.
        EXPECT_LT(elapsed, timeoutMs + 100) << "no sleep past the deadline";
        // The bytes that came are in place even though the read failed.
        EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(c.sent)), sent);
    }
}

// While the driver sleeps through the missing bytes' line time (300 baud: 60 characters take
// 2 s) the adapter is pulled: the read ends on the hang-up, not when the sleep would.
TEST(SerialPortTrickle, HangUpWhileTheRestIsDueIsAnIoErrorAtOnce)
{
    PseudoTerminal line;
    SerialPort port;
    ASSERT_EQ(port.open(line.slavePath()), SER_OK);
    ASSERT_EQ(port.configure({300, 8, Parity::none, StopBits::one}, Handshake::none), SER_OK);
    // Three bytes, then a hang-up; the other 57 would take about 1.9 s at 300 baud, so ending
    // under 1000 ms shows the hang-up cut the wait short.
    Trickle farEnd(line, numbered(3), std::chrono::microseconds(1000), Trickle::End::hangUp);

    Bytes received(60);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(received.data(), received.size(), 5000), SER_IO_ERROR);
    EXPECT_LT(millisecondsSince(start), 1000.0);
}

class PortNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent runs in separate directories; removing first clears
        // leftovers of an earlier run with the same id.
        dataHome_ = fs::temp_directory_path() / ("corvane-names-" + std::to_string(getpid()));
        fs::remove_all(dataHome_);
        fs::create_directories(dataHome_ / "NRD_KST" / "ports");
        // Pointing XDG_DATA_HOME at the temporary directory makes the name lookups read the links
        // and port file made here.
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    }
    void TearDown() override
    {
        // Unset and removed after each test so no link or port file carries into the next.
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(dataHome_);
    }
    void writePortFile(const std::string& content) const
    {
        // Binary mode writes the content byte for byte, embedded NUL and high bytes included.
        std::ofstream(dataHome_ / "NRD_KST" / "comm_config.dat", std::ios::binary) << content;
    }
    fs::path dataHome_;
};

TEST_F(PortNames, ComNamesResolveThroughTheLinkThenTheDeviceNodes)
{
    // The link is dangling, yet the name resolves to the link's own path, so resolution does not
    // require the target to exist.
    const fs::path link = dataHome_ / "NRD_KST" / "ports" / "COM3";
    fs::create_symlink("/dev/pts/999", link); // dangling: the chosen device is unplugged
    EXPECT_EQ(resolvePortName("COM3"), link.string());
    // COM names match regardless of case.
    EXPECT_EQ(resolvePortName("com3"), link.string());
    // With no /dev/ttyUSB3 present, COM4 falls back to /dev/ttyS3, the number minus one.
    if (!fs::exists("/dev/ttyUSB3")) {
        EXPECT_EQ(resolvePortName("COM4"), "/dev/ttyS3");
    }
    // A path passes through unchanged, and COM0 or a non-numeric suffix is returned as given.
    EXPECT_EQ(resolvePortName("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(resolvePortName("COM0"), "COM0");
    EXPECT_EQ(resolvePortName("COMX"), "COMX");
}

TEST_F(PortNames, LinkedComPortOpensThePseudoTerminal)
{
    PseudoTerminal line;
    fs::create_symlink(line.slavePath(), dataHome_ / "NRD_KST" / "ports" / "COM1");
    SerialPort port;
    // Opening the name follows the link to the pseudo-terminal; a link to a missing device reports
    // the port as missing.
    EXPECT_EQ(port.open("COM1"), SER_OK);
    SerialPort unplugged;
    fs::create_symlink("/dev/pts/999", dataHome_ / "NRD_KST" / "ports" / "COM2");
    EXPECT_EQ(unplugged.open("COM2"), SER_NO_SUCH_PORT);
}

TEST_F(PortNames, StoredPortNameIsTheFirstWordCutToElevenCharactersButAPathIsWhole)
{
    // Without a port file the name defaults to COM1, as it does for an empty or all-whitespace
    // file.
    EXPECT_EQ(readStoredPortName(), "COM1") << "no port file";
    const std::pair<std::string, std::string> cases[] = {
        {"COM7\r\n", "COM7"},
        {"", "COM1"},
        {" \n\t ", "COM1"},
        {"  COM12 COM13", "COM12"},
        {"COM123456789012", "COM12345678"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 reconnect",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {std::string("CO\0M5", 5), "CO"},
        {std::string("\xff\xfe\x01garbage\x80", 12), "\xff\xfe\x01garbage\x80"},
    };
    // Leading whitespace is skipped and the first word taken: "COM123456789012" is cut to its
    // first 11 characters, a path is kept whole, and an embedded NUL ends the word after "CO".
    for (const auto& [content, expected] : cases) {
        writePortFile(content);
        EXPECT_EQ(readStoredPortName(), expected);
    }
}

} // namespace
