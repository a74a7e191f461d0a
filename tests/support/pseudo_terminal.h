#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A real pseudo-terminal for tests: the code under test opens slavePath() as its serial port,
// the test plays the far end of the line on the master side.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] const std::string& slavePath() const { return slavePath_; }
    [[nodiscard]] int masterFd() const { return masterFd_; }
    // Our own descriptor of the slave side: keeps the line alive while the code under test
    // closes and reopens it, and lets tests inspect the line settings.
    [[nodiscard]] int keeperFd() const { return keeperFd_; }

    void write(const Bytes& bytes) const;
    // Bytes that arrive until the line has been quiet for quietMs (or totalMs passed).
    [[nodiscard]] Bytes readUntilQuiet(int quietMs, int totalMs = 2000) const;
    // Exactly count bytes, or fewer when timeoutMs passes first.
    [[nodiscard]] Bytes readBytes(std::size_t count, int timeoutMs) const;

    // The adapter is pulled: close the master (and our keeper), the slave node vanishes.
    void hangUp();

private:
    int masterFd_ = -1;
    int keeperFd_ = -1;
    std::string slavePath_;
};

// A slave on the master side of a pseudo-terminal that answers each request frame by a
// script. Request frames are cut by their Modbus length (functions 3, 6, 16), so the
// script sees exactly what the master sent. The mode texts "KST" and "OUT" are recorded
// among the requests but not answered.
class ScriptedSlave {
public:
    // Returns the bytes to answer with; empty means stay silent.
    using Responder = std::function<Bytes(const Bytes& request)>;

    explicit ScriptedSlave(PseudoTerminal& line, Responder responder);
    ~ScriptedSlave();
    ScriptedSlave(const ScriptedSlave&) = delete;
    ScriptedSlave& operator=(const ScriptedSlave&) = delete;

    [[nodiscard]] std::vector<Bytes> requests() const;
    [[nodiscard]] std::size_t requestCount() const;

private:
    void serve();

    PseudoTerminal& line_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Appends the Modbus CRC (low byte first).
[[nodiscard]] Bytes withCrc(Bytes frame);

// The normal reply to a function 3 request for these values.
[[nodiscard]] Bytes readReply(int slave, const std::vector<std::uint16_t>& values);
