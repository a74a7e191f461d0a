#include "tests/support/relayed_line.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Moves what can be read from one master to the other; false once the source has gone.
bool forward(const PseudoTerminal& from, const PseudoTerminal& to)
{
    std::uint8_t chunk[512];
    const ssize_t got = ::read(from.masterFd(), chunk, sizeof chunk);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    to.write(Bytes(chunk, chunk + got));
    return true;
}

} // namespace

RelayedLine::RelayedLine() : thread_([this] { relay(); }) {}

RelayedLine::~RelayedLine()
{
    stop_ = true;
    thread_.join();
}

void RelayedLine::relay()
{
    while (!stop_) {
        pollfd ends[2] = {{near_.masterFd(), POLLIN, 0}, {far_.masterFd(), POLLIN, 0}};
        // The time-out only bounds how long a stop waits.
        if (::poll(ends, 2, 10) <= 0)
            continue;
        if ((ends[0].revents & POLLIN) != 0 && !forward(near_, far_))
            return;
        if ((ends[1].revents & POLLIN) != 0 && !forward(far_, near_))
            return;
    }
}
