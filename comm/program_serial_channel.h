#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "comm/hmserio.h"

// The program's own serial channel: a short mode text sent to the controller on the Modbus
// port, outside any Modbus connection ("KST" wakes its serial interface before each Modbus
// open, "OUT" releases it at exit). Nothing is read. While the channel is open a notifier
// thread waits for port events and reports them through a callback.

enum class ModeText { wake = 1, release = 2 }; // "KST", "OUT"

// Port events reported by the notifier.
inline constexpr std::uint32_t commEventCharacter = 2; // input arrived (the event character may be in it)

// Where the notifier's reports go: (event mask, 0) for an event, (0, errno) for a failure.
// Called on the notifier thread, so it must only hand the report over (post a message).
using CommNotifyCallback = std::function<void(std::uint32_t eventMask, int error)>;

struct CommNotifyRequest {
    CommNotifyCallback notify;
    std::uint32_t eventMask = commEventCharacter;
    char eventCharacter = '\n';
};

// The notifier thread: one wait for a port event per request, and a prompt stop even while
// it waits (a wake-up descriptor is waited on beside the port).
class CommNotifier {
public:
    CommNotifier() = default;
    ~CommNotifier();
    CommNotifier(const CommNotifier&) = delete;
    CommNotifier& operator=(const CommNotifier&) = delete;

    // Starts the thread on the port descriptor; false when it cannot be started.
    [[nodiscard]] bool start(int portFd, CommNotifyRequest request);
    // Wakes and joins the thread. Harmless when not running.
    void stop();
    [[nodiscard]] bool isRunning() const { return thread_.joinable(); }

private:
    void run(int portFd, const CommNotifyRequest& request);

    std::thread thread_;
    int wakeFd_ = -1;
};

// The text's three characters for a kind, or nullptr for a kind that sends nothing.
[[nodiscard]] const char* modeTextCharacters(ModeText kind);

// Opens the port exclusively at baud, 8 data bits, no parity, 1 stop bit; starts the
// notifier; writes the text of kind one character at a time (any other kind writes nothing);
// waits until the characters have left; stops the notifier and closes the port.
// Returns why the port could not be opened or configured (then nothing was sent), else SER_OK:
// write failures are not reported.
[[nodiscard]] SerialResult sendModeText(const std::string& portName, long baud, ModeText kind,
                                        const CommNotifyRequest& request);
