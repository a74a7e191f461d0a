#include "tools/kst2-sim/pty_port.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[nodiscard]] std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

std::optional<PseudoTerminal> PseudoTerminal::open(std::string& error)
{
    PseudoTerminal pty;
    pty.masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.masterFd_ < 0) {
        error = failure("posix_openpt");
        return std::nullopt;
    }
    std::array<char, 128> name{};
    if (::grantpt(pty.masterFd_) != 0 || ::unlockpt(pty.masterFd_) != 0 ||
        ::ptsname_r(pty.masterFd_, name.data(), name.size()) != 0) {
        error = failure("preparing the pseudo-terminal");
        return std::nullopt;
    }
    pty.slavePath_ = name.data();
    pty.slaveFd_ = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slaveFd_ < 0) {
        error = failure(name.data());
        return std::nullopt;
    }

    // Turn off all line processing: every byte of a frame must cross unchanged, and no echo
    // may send a request back to the master. A pty ignores the baud rate, so 9600 is cosmetic.
    termios settings{};
    if (::tcgetattr(pty.slaveFd_, &settings) != 0) {
        error = failure("tcgetattr");
        return std::nullopt;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetspeed(&settings, B9600);
    if (::tcsetattr(pty.slaveFd_, TCSANOW, &settings) != 0) {
        error = failure("tcsetattr");
        return std::nullopt;
    }

    const int flags = ::fcntl(pty.masterFd_, F_GETFL);
    if (flags < 0 || ::fcntl(pty.masterFd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = failure("fcntl");
        return std::nullopt;
    }
    return pty;
}

std::optional<PseudoTerminal> PseudoTerminal::openNotNamed(const std::string& avoidPath, std::string& error)
{
    // Holding the reused terminal open makes the next one take another number.
    std::vector<PseudoTerminal> reused;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::optional<PseudoTerminal> pty = open(error);
        if (!pty || pty->slavePath() != avoidPath)
            return pty;
        reused.push_back(std::move(*pty));
    }
    error = "no pseudo-terminal other than " + avoidPath;
    return std::nullopt;
}

int PseudoTerminal::unreadByFarSide() const
{
    int count = 0;
    if (slaveFd_ < 0 || ::ioctl(slaveFd_, FIONREAD, &count) != 0)
        return 0;
    return count;
}

void PseudoTerminal::discardUnread()
{
    // The far side's input queue, never the master's output (that would cut our own reply).
    if (slaveFd_ >= 0)
        ::tcflush(slaveFd_, TCIFLUSH);
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : masterFd_(std::exchange(other.masterFd_, -1)), slaveFd_(std::exchange(other.slaveFd_, -1)),
      slavePath_(std::move(other.slavePath_))
{}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept
{
    if (this != &other) {
        hangUp();
        masterFd_ = std::exchange(other.masterFd_, -1);
        slaveFd_ = std::exchange(other.slaveFd_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

PseudoTerminal::~PseudoTerminal() { hangUp(); }

void PseudoTerminal::hangUp()
{
    if (slaveFd_ >= 0)
        ::close(std::exchange(slaveFd_, -1));
    if (masterFd_ >= 0)
        ::close(std::exchange(masterFd_, -1));
}

std::optional<std::string> pointLinkAt(const std::string& linkPath, const std::string& target)
{
    // A port link lives in a directory the service tool may not have created yet.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(linkPath).parent_path(), ignored);

    // A fresh link renamed over the old one: a reader never finds the path missing.
    const std::string temporary = linkPath + ".kst2-sim." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return "cannot create the link " + temporary + ": " + std::strerror(errno);
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        std::string message = "cannot replace " + linkPath + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return message;
    }
    return std::nullopt;
}

void removeLinkTo(const std::string& linkPath, const std::string& target)
{
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(linkPath.c_str(), buffer.data(), buffer.size() - 1);
    if (length > 0 && std::string(buffer.data(), static_cast<std::size_t>(length)) == target)
        ::unlink(linkPath.c_str());
}
