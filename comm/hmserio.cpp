#include "comm/hmserio.h"

#include "comm/hmtimer.h"
#include "comm/port_names.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A table: one baud rate a line.
// clang-format off
speed_t speedForBaud(long baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}
// clang-format on

// Unix98 pseudo-terminal slaves have majors 136..143.
bool isPseudoTerminalDevice(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

// Waits for `events` on fd until the deadline, or until wakeAt (DeadlineTimer::now() units) when
// that comes first. Returns the revents, 0 on time-out, -1 on error. With no events it is a sleep
// that a hang-up still ends: poll reports POLLHUP and POLLERR whether asked or not.
int waitForEvents(int fd, short events, const DeadlineTimer& deadline,
                  std::int64_t wakeAt = std::numeric_limits<std::int64_t>::max())
{
    for (;;) {
        const std::int64_t left =
            std::min(deadline.remaining(), std::max<std::int64_t>(wakeAt - DeadlineTimer::now(), 0));
        timespec timeout{static_cast<time_t>(left / 10'000'000), static_cast<long>((left % 10'000'000) * 100)};
        pollfd entry{fd, events, 0};
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// One character on the wire: start bit, data bits, parity bit, stop bits; in DeadlineTimer units.
std::int64_t characterTimeOf(const LineSettings& line)
{
    const int bits =
        1 + line.dataBits + (line.parity == Parity::none ? 0 : 1) + (line.stopBits == StopBits::two ? 2 : 1);
    return bits * 10'000'000LL / line.baud;
}

// The line bits a pseudo-terminal ignores (and refuses to change on their own).
constexpr tcflag_t frameBits = CSIZE | PARENB | PARODD;

} // namespace

SerialPort::~SerialPort() { close(); }

SerialResult SerialPort::open(const std::string& name)
{
    if (isOpen())
        close();

    const std::string device = resolvePortName(name);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return SER_NO_SUCH_PORT;
        case EACCES:
        case EPERM:
            return SER_PERMISSION_DENIED;
        case EBUSY: // TIOCEXCL set by another program
            return SER_ACCESS_DENIED;
        default:
            return SER_IO_ERROR;
        }
    }

    // TIOCEXCL does not stop root; an advisory lock held by another program does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? SER_ACCESS_DENIED : SER_IO_ERROR;
    }
    // Settings we cannot read mean this is no serial port: release it rather than hold it.
    if (tcgetattr(fd, &savedSettings_) != 0) {
        ::close(fd);
        return SER_IO_ERROR;
    }
    (void)ioctl(fd, TIOCEXCL);

    fd_ = fd;
    pseudoTerminal_ = isPseudoTerminalDevice(fd);
    (void)purge();
    const SerialResult configured = configure(LineSettings{}, Handshake::none);
    if (configured != SER_OK)
        close(); // a failed open holds nothing
    return configured;
}

SerialResult SerialPort::configure(const LineSettings& line, Handshake handshake)
{
    if (!isOpen())
        return SER_NOT_OPEN;
    termios previous{};
    if (tcgetattr(fd_, &previous) != 0)
        return SER_IO_ERROR;

    const speed_t speed = speedForBaud(line.baud);
    const bool parityKnown = line.parity == Parity::none || line.parity == Parity::odd || line.parity == Parity::even;
    const bool stopBitsKnown = line.stopBits == StopBits::one || line.stopBits == StopBits::two;
    if (speed == B0 || (line.dataBits != 7 && line.dataBits != 8) || !parityKnown || !stopBitsKnown ||
        (handshake != Handshake::none && handshake != Handshake::hardware))
        return SER_CONFIG_ERROR;

    // Turn off every translation and line discipline trick: a raw 8-bit channel.
    termios wanted = previous;
    wanted.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                             IXANY | IGNPAR | INPCK);
    if (line.parity != Parity::none)
        wanted.c_iflag |= INPCK;
    wanted.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    wanted.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    wanted.c_cflag |= CLOCAL | CREAD | (line.dataBits == 7 ? CS7 : CS8);
    if (line.parity != Parity::none)
        wanted.c_cflag |= PARENB | (line.parity == Parity::odd ? PARODD : 0);
    if (line.stopBits == StopBits::two)
        wanted.c_cflag |= CSTOPB;
    if (handshake == Handshake::hardware)
        wanted.c_cflag |= CRTSCTS;
    // VMIN 1: an empty non-blocking read says EAGAIN, while a read of 0 bytes means hang-up.
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;
    cfsetispeed(&wanted, speed);
    cfsetospeed(&wanted, speed);

    if (tcsetattr(fd_, TCSANOW, &wanted) != 0) {
        // A pseudo-terminal ignores parity and data bits and refuses a change of only those.
        if (errno != EINVAL || !pseudoTerminal_)
            return SER_CONFIG_ERROR;
        termios withoutFrameBits = wanted;
        withoutFrameBits.c_cflag = (wanted.c_cflag & ~frameBits) | (previous.c_cflag & frameBits);
        if (tcsetattr(fd_, TCSANOW, &withoutFrameBits) != 0)
            return SER_CONFIG_ERROR;
    }

    // tcsetattr succeeds when any part was applied: check that the line took all of it.
    termios applied{};
    if (tcgetattr(fd_, &applied) != 0)
        return SER_IO_ERROR;
    const tcflag_t checkedBits = CSTOPB | CRTSCTS | (pseudoTerminal_ ? 0 : frameBits);
    if ((applied.c_cflag & checkedBits) != (wanted.c_cflag & checkedBits) || cfgetospeed(&applied) != speed) {
        (void)tcsetattr(fd_, TCSANOW, &previous);
        return SER_CONFIG_ERROR;
    }

    // DTR high as a powered line expects; RTS low unless the handshake drives it.
    const int dtr = TIOCM_DTR;
    (void)ioctl(fd_, TIOCMBIS, &dtr);
    if (handshake == Handshake::none) {
        const int rts = TIOCM_RTS;
        (void)ioctl(fd_, TIOCMBIC, &rts);
    }

    baud_ = line.baud;
    characterTime_ = characterTimeOf(line);
    handshake_ = handshake;
    frameEndAt_ = 0;
    return SER_OK;
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    (void)purge();
    (void)tcsetattr(fd_, TCSANOW, &savedSettings_);
    (void)ioctl(fd_, TIOCNXCL);
    ::close(fd_); // also releases the flock
    fd_ = -1;
    frameEndAt_ = 0;
    pseudoTerminal_ = false;
}

SerialResult SerialPort::read(std::uint8_t* buffer, std::size_t count, int timeoutMs)
{
    if (!isOpen())
        return SER_NOT_OPEN;
    DeadlineTimer deadline;
    deadline.setMs(timeoutMs);
    // The rest of a frame whose start the last read took a moment ago is under way: sleep its
    // line time rather than wake for each byte as it comes.
    bool sleepNext = frameEndAt_ != 0 && DeadlineTimer::now() - frameEndAt_ <= characterTime_;
    frameEndAt_ = 0;
    bool slept = false;
    std::size_t received = 0;
    while (received < count) {
        const ssize_t got = ::read(fd_, buffer + received, count - received);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
            // Bytes that came on a wake-up start a frame's bytes: the missing ones get their line
            // time in one sleep. Those still missing after it are late, not far off: ppoll for them.
            sleepNext = !slept;
            continue;
        }
        if (got == 0)
            return SER_IO_ERROR; // hung up
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return SER_IO_ERROR; // EIO: the device has gone
        ++waitCount_;
        if (sleepNext) {
            // Whatever ends the sleep, the next read() tells what came: bytes, EIO or a hang-up.
            const std::int64_t lineTime = static_cast<std::int64_t>(count - received) * characterTime_;
            (void)waitForEvents(fd_, 0, deadline, DeadlineTimer::now() + lineTime);
            sleepNext = false;
            slept = true;
            continue;
        }
        slept = false;
        const int events = waitForEvents(fd_, POLLIN, deadline);
        if (events == 0)
            return SER_TIMEOUT;
        if (events < 0 || (events & (POLLERR | POLLNVAL)) != 0 || (events & (POLLIN | POLLHUP)) == POLLHUP)
            return SER_IO_ERROR;
    }
    if (count > 0)
        frameEndAt_ = DeadlineTimer::now();
    return SER_OK;
}

SerialResult SerialPort::write(const std::uint8_t* buffer, std::size_t count, int timeoutMs)
{
    if (!isOpen())
        return SER_NOT_OPEN;
    frameEndAt_ = 0; // a reply to this starts whenever the far end answers
    DeadlineTimer deadline;
    deadline.setMs(timeoutMs);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t done = ::write(fd_, buffer + sent, count - sent);
        if (done > 0) {
            sent += static_cast<std::size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno != EAGAIN)
            return SER_IO_ERROR;
        ++waitCount_;
        const int events = waitForEvents(fd_, POLLOUT, deadline);
        if (events == 0)
            return SER_TIMEOUT;
        if (events < 0 || (events & (POLLERR | POLLNVAL | POLLHUP)) != 0)
            return SER_IO_ERROR;
    }
    return SER_OK;
}

SerialResult SerialPort::purge()
{
    if (!isOpen())
        return SER_NOT_OPEN;
    frameEndAt_ = 0;
    // On a pseudo-terminal an output purge drops bytes the far side has not read yet,
    // and tcdrain does not wait for the reader: purge only what we received.
    return tcflush(fd_, pseudoTerminal_ ? TCIFLUSH : TCIOFLUSH) == 0 ? SER_OK : SER_IO_ERROR;
}

SerialResult SerialPort::flush()
{
    if (!isOpen())
        return SER_NOT_OPEN;
    if (handshake_ == Handshake::hardware)
        return SER_HANDSHAKE_ACTIVE;
    return tcdrain(fd_) == 0 ? SER_OK : SER_IO_ERROR;
}

SerialResult SerialPort::raiseRts() { return setRts(true); }

SerialResult SerialPort::dropRts() { return setRts(false); }

SerialResult SerialPort::setRts(bool raised)
{
    if (!isOpen())
        return SER_NOT_OPEN;
    if (handshake_ == Handshake::hardware)
        return SER_HANDSHAKE_ACTIVE;
    const int rts = TIOCM_RTS;
    return ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &rts) == 0 ? SER_OK : SER_IO_ERROR;
}
