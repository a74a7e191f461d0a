/*
 * Plays the far end of a serial line on a pseudo-terminal. The constructor opens the master side
 * and also holds the slave side open in raw mode. write and the two reads use the master.
 * ScriptedSlave runs a thread that reads the master, cuts Modbus request frames from the byte
 * stream and writes back what its responder returns. withCrc and readReply build such replies.
 * hangUp closes both descriptors, and the serve thread ends once masterFd is -1.
 */
#include "tests/support/pseudo_terminal.h"

#include "comm/modbus_crc.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    // Rounded down to whole milliseconds and never below 0, so a deadline that has passed makes
    // poll return at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits up to ms for input on fd; false on time-out or when the line is gone.
bool waitReadable(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, ms);
    // A hang-up or error without POLLIN counts as not readable.
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

} // namespace

PseudoTerminal::PseudoTerminal()
{
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    // ptsname returns a static buffer, so the name is copied into slavePath_ at once.
    slavePath_ = ptsname(masterFd_);
    keeperFd_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeperFd_ < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave side");
    termios settings{};
    // Raw mode turns off echo, line editing and CR/NL translation, so binary frames pass
    // unchanged. Set through the keeper, the settings are already on the line when the code under
    // test opens it.
    tcgetattr(keeperFd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(keeperFd_, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() { hangUp(); }

void PseudoTerminal::hangUp()
{
    if (keeperFd_ >= 0)
        ::close(keeperFd_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
    // Both descriptors go to -1, so a second hangUp, or the destructor after one, closes nothing.
    keeperFd_ = -1;
    masterFd_ = -1;
}

void PseudoTerminal::write(const Bytes& bytes) const
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // After a partial write it continues from where it stopped and retries on EINTR. Any other
        // error, or a zero write, gives up with the rest unsent.
        const ssize_t done = ::write(masterFd_, bytes.data() + sent, bytes.size() - sent);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        sent += static_cast<std::size_t>(done);
    }
}

Bytes PseudoTerminal::readUntilQuiet(int quietMs, int totalMs) const
{
    Bytes received;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    // Each wait lasts the quiet period or what is left of the total, whichever is shorter. E.g.
    // quietMs 50 and totalMs 2000: it returns 50 ms after the last byte, or at 2000 ms.
    while (waitReadable(masterFd_, std::min(quietMs, millisecondsLeft(deadline)))) {
        std::uint8_t chunk[512];
        const ssize_t got = ::read(masterFd_, chunk, sizeof chunk);
        if (got <= 0)
            break;
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

Bytes PseudoTerminal::readBytes(std::size_t count, int timeoutMs) const
{
    Bytes received;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < count && waitReadable(masterFd_, millisecondsLeft(deadline))) {
        std::uint8_t chunk[512];
        // Asks for no more than is still missing, so bytes beyond count stay on the line.
        const ssize_t got = ::read(masterFd_, chunk, std::min(sizeof chunk, count - received.size()));
        if (got <= 0)
            break;
        received.insert(received.end(), chunk, chunk + got);
    }
    return received;
}

// The thread starts in the initializer list. It is declared after every member serve uses, so they
// are all constructed before it runs.
ScriptedSlave::ScriptedSlave(PseudoTerminal& line, Responder responder)
    : line_(line), responder_(std::move(responder)), thread_([this] { serve(); })
{}

ScriptedSlave::~ScriptedSlave()
{
    // serve checks stop_ after each 10 ms wait, so join returns once the current wait and any
    // responder call are done.
    stop_ = true;
    thread_.join();
}

std::vector<Bytes> ScriptedSlave::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedSlave::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void ScriptedSlave::serve()
{
    Bytes pending;
    while (!stop_) {
        if (line_.masterFd() < 0)
            return;
        if (!waitReadable(line_.masterFd(), 10))
            continue;
        std::uint8_t chunk[512];
        const ssize_t got = ::read(line_.masterFd(), chunk, sizeof chunk);
        if (got <= 0)
            continue;
        pending.insert(pending.end(), chunk, chunk + got);
        // Cut complete requests: 8 bytes for functions 3 and 6, 9 + byte count for 16. The mode
        // texts "KST" and "OUT" travel between frames; they are recorded, not answered.
        for (;;) {
            // Checks for a three-byte mode text only at the front of the buffer. It is recorded as
            // its own request, then removed.
            if (pending.size() >= 3 && (Bytes(pending.begin(), pending.begin() + 3) == Bytes{'K', 'S', 'T'} ||
                                        Bytes(pending.begin(), pending.begin() + 3) == Bytes{'O', 'U', 'T'})) {
                std::lock_guard lock(mutex_);
                requests_.emplace_back(pending.begin(), pending.begin() + 3);
                pending.erase(pending.begin(), pending.begin() + 3);
                continue;
            }
            std::size_t length = 8;
            // A function 16 frame's length is 9 + byte 6. Until seven bytes are in, SIZE_MAX keeps
            // the loop waiting. E.g. writing 2 registers has a byte count of 4, so the frame is 13
            // bytes. Every other function is cut at 8 bytes.
            if (pending.size() >= 2 && pending[1] == 16)
                length = pending.size() >= 7 ? 9 + std::size_t{pending[6]} : SIZE_MAX;
            if (pending.size() < length)
                break;
            Bytes request(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
            {
                // The request is recorded before the responder runs, which happens outside the
                // lock. A test that sees the count grow knows the frame arrived, even if its
                // answer is not written yet.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Bytes answer = responder_(request);
            if (!answer.empty())
                line_.write(answer);
        }
    }
}

Bytes withCrc(Bytes frame)
{
    // The CRC goes in low byte first, while register values in readReply go high byte first.
    const std::uint16_t crc = modbusCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

Bytes readReply(int slave, const std::vector<std::uint16_t>& values)
{
    // E.g. slave 1 with values {10, 20} gives 01 03 04 00 0A 00 14, then the two CRC bytes.
    Bytes frame{static_cast<std::uint8_t>(slave), 3, static_cast<std::uint8_t>(2 * values.size())};
    for (const std::uint16_t value : values) {
        frame.push_back(static_cast<std::uint8_t>(value >> 8));
        frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return withCrc(frame);
}
