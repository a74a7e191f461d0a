#pragma once

#include <optional>
#include <string>

// The simulator's end of the serial line: a pseudo-terminal whose slave side the master
// program opens as its port.
class PseudoTerminal {
public:
    // A new terminal in raw mode; nullopt with error set when the system has none to give.
    [[nodiscard]] static std::optional<PseudoTerminal> open(std::string& error);

    // Like open, but never under the name avoidPath: the system hands out the lowest free
    // number, which after a hang-up is usually the one just given up, whereas a re-plugged
    // adapter comes back under a new name.
    [[nodiscard]] static std::optional<PseudoTerminal> openNotNamed(const std::string& avoidPath, std::string& error);

    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Non-blocking; what the master program writes is read here.
    [[nodiscard]] int masterFd() const { return masterFd_; }
    [[nodiscard]] const std::string& slavePath() const { return slavePath_; }

    // Bytes written to the master end that the master program has not read yet.
    [[nodiscard]] int unreadByFarSide() const;

    // Throws away what the master program has left unread, as its own purge would.
    void discardUnread();

    // Closes both ends held here: a master program with the port open sees the hang-up of a
    // pulled adapter, and the path disappears.
    void hangUp();

private:
    PseudoTerminal() = default;

    int masterFd_ = -1;
    // Held open so that a master program closing its port between connects never leaves the
    // terminal without a slave (the master end would report a hang-up at every poll). It
    // takes no lock: the master program locks the port for its own exclusive use.
    int slaveFd_ = -1;
    std::string slavePath_;
};

// Makes linkPath a symbolic link to target, replacing whatever link was there in one step.
[[nodiscard]] std::optional<std::string> pointLinkAt(const std::string& linkPath, const std::string& target);

// Removes linkPath if it still points to target (another simulator may have taken it over).
void removeLinkTo(const std::string& linkPath, const std::string& target);
