#pragma once

#include "tests/support/pseudo_terminal.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A controller stand-in with chosen register values, on a real pseudo-terminal: functions 3,
// 6 and 16 on all 65536 references. Every reference starts at reference x 10 (truncated to 16
// bits), so each value a reader shows tells which register it came from.
class RegisterSlave {
public:
    explicit RegisterSlave(int slaveId = 1);

    [[nodiscard]] const std::string& path() const { return line_.slavePath(); }
    void set(int reference, std::int16_t value);
    [[nodiscard]] std::int16_t get(int reference) const;
    // Reads that start at this reference get exception 2 (illegal data address) while refused.
    void refuseReadsAt(int reference, bool refused = true);
    // Writes that start at this reference get exception 4 (slave device failure) while refused.
    void refuseWritesAt(int reference, bool refused = true);
    // Writes to this reference are acknowledged and not kept (a controller that ignores them).
    void dropWritesAt(int reference, bool dropped = true);
    // Runs on the slave's thread as each write arrives, before it is answered, with the
    // reference it starts at: a test acts between two requests of a running plan.
    void onWrite(std::function<void(int firstReference)> action);
    // While silent, requests are recorded but not answered (the controller stopped talking);
    // onIgnored then runs on the slave's thread for each one, when given.
    void setSilent(bool silent, std::function<void()> onIgnored = {});

    // What arrived, in order: "KST", "OUT", "read A..B", "write A..B".
    [[nodiscard]] std::vector<std::string> traffic() const;
    // Every request as it arrived, its bytes in hex: the line traffic byte for byte.
    [[nodiscard]] std::vector<std::string> requestBytes() const;
    // Only the reads, as "A..B".
    [[nodiscard]] std::vector<std::string> reads() const;
    [[nodiscard]] std::size_t trafficCount() const { return slave_->requestCount(); }
    // Waits (real time, bounded) until the last entry is this one: bytes that no reply
    // follows, such as "OUT", reach the slave's thread a moment after the master sent them.
    [[nodiscard]] bool awaitLast(const std::string& entry, int timeoutMs = 2000) const;

private:
    Bytes answer(const Bytes& request);

    PseudoTerminal line_;
    int slaveId_;
    mutable std::mutex mutex_;
    std::array<std::int16_t, 0x10001> registers_{};
    std::array<bool, 0x10001> refused_{};
    std::array<bool, 0x10001> writeRefused_{};
    std::array<bool, 0x10001> writeDropped_{};
    std::function<void(int)> onWrite_;
    bool silent_ = false;
    std::function<void()> onIgnored_;
    std::unique_ptr<ScriptedSlave> slave_;
};
