/*
 * Simulates a controller's register map on a pseudo-terminal. A ScriptedSlave thread calls answer
 * for each request frame, and answer reads or writes registers_ under mutex_ and builds the reply.
 * The test thread changes values and fault settings through the setters under the same lock.
 * References are the wire address plus one, and each register starts at ten times its reference.
 * traffic, requestBytes, awaitLast and reads turn the recorded requests into text.
 */
#include "tests/support/register_slave.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

// Reads a big-endian word at byte offset at, e.g. bytes 00 1B give 27.
int word(const Bytes& frame, std::size_t at) { return (frame[at] << 8) | frame[at + 1]; }

// E.g. range(112, 20) gives "112..131".
std::string range(int first, int count) { return std::to_string(first) + ".." + std::to_string(first + count - 1); }

} // namespace

RegisterSlave::RegisterSlave(int slaveId) : slaveId_(slaveId)
{
    for (std::size_t reference = 0; reference < registers_.size(); ++reference)
        registers_[reference] = static_cast<std::int16_t>(reference * 10);
    // slave_ is created only after the registers are filled, so the first answer already sees the
    // starting values.
    slave_ = std::make_unique<ScriptedSlave>(line_, [this](const Bytes& request) { return answer(request); });
}

void RegisterSlave::set(int reference, std::int16_t value)
{
    std::lock_guard lock(mutex_);
    registers_[static_cast<std::size_t>(reference)] = value;
}

std::int16_t RegisterSlave::get(int reference) const
{
    std::lock_guard lock(mutex_);
    return registers_[static_cast<std::size_t>(reference)];
}

Bytes RegisterSlave::answer(const Bytes& request)
{
    // Frames shorter than 8 bytes, such as the mode texts, and frames for another slave id get no
    // answer.
    if (request.size() < 8 || request[0] != slaveId_)
        return {};
    const int reference = word(request, 2) + 1;
    std::unique_lock lock(mutex_);
    // The callback is copied and called after unlocking, so it may call the setters without
    // deadlocking on mutex_.
    if (silent_) {
        const std::function<void()> onIgnored = onIgnored_;
        lock.unlock();
        if (onIgnored)
            onIgnored();
        return {};
    }
    // For function 6 or 16, onWrite gets the first reference before the write is applied, and is
    // called without the lock.
    if ((request[1] == 6 || request[1] == 16) && onWrite_) {
        const std::function<void(int)> onWrite = onWrite_;
        lock.unlock();
        onWrite(reference);
        lock.lock();
    }
    // A dropped register keeps what it held through any write.
    const auto keep = [this](int at, std::int16_t value) {
        // A dropped register still gets a normal acknowledgement; only its value stays unchanged.
        if (!writeDropped_[static_cast<std::size_t>(at)])
            registers_[static_cast<std::size_t>(at)] = value;
    };
    switch (request[1]) {
    case 3: {
        // Only the first reference is checked. A refused read answers exception code 2.
        if (refused_[static_cast<std::size_t>(reference)])
            return withCrc({request[0], 0x83, 2});
        const int count = word(request, 4);
        Bytes reply{request[0], 3, static_cast<std::uint8_t>(2 * count)};
        // Values go high byte first. Reading stops at reference 0x10000, the highest a 16-bit
        // address plus one reaches.
        for (int i = 0; i < count && reference + i <= 0x10000; ++i) {
            const auto value = static_cast<std::uint16_t>(registers_[static_cast<std::size_t>(reference + i)]);
            reply.push_back(static_cast<std::uint8_t>(value >> 8));
            reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        return withCrc(reply);
    }
    case 6:
        if (writeRefused_[static_cast<std::size_t>(reference)])
            return withCrc({request[0], 0x86, 4});
        keep(reference, static_cast<std::int16_t>(word(request, 4)));
        // Replies to 6 and 16 echo the first six request bytes with a new CRC.
        return withCrc(Bytes(request.begin(), request.begin() + 6));
    case 16: {
        if (writeRefused_[static_cast<std::size_t>(reference)])
            return withCrc({request[0], 0x90, 4});
        const int count = word(request, 4);
        for (int i = 0; i < count; ++i)
            keep(reference + i, static_cast<std::int16_t>(word(request, 7 + 2 * static_cast<std::size_t>(i))));
        return withCrc(Bytes(request.begin(), request.begin() + 6));
    }
    default:
        // Any other function gets exception code 1 with the function's high bit set, e.g. 4
        // becomes 0x84.
        return withCrc({request[0], static_cast<std::uint8_t>(request[1] | 0x80), 1});
    }
}

void RegisterSlave::dropWritesAt(int reference, bool dropped)
{
    std::lock_guard lock(mutex_);
    writeDropped_[static_cast<std::size_t>(reference)] = dropped;
}

void RegisterSlave::onWrite(std::function<void(int)> action)
{
    std::lock_guard lock(mutex_);
    onWrite_ = std::move(action);
}

void RegisterSlave::setSilent(bool silent, std::function<void()> onIgnored)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
    onIgnored_ = std::move(onIgnored);
}

void RegisterSlave::refuseReadsAt(int reference, bool refused)
{
    std::lock_guard lock(mutex_);
    refused_[static_cast<std::size_t>(reference)] = refused;
}

void RegisterSlave::refuseWritesAt(int reference, bool refused)
{
    std::lock_guard lock(mutex_);
    writeRefused_[static_cast<std::size_t>(reference)] = refused;
}

std::vector<std::string> RegisterSlave::traffic() const
{
    std::vector<std::string> lines;
    for (const Bytes& request : slave_->requests()) {
        // Three-byte entries are the mode texts and are shown as they are.
        if (request.size() == 3) {
            lines.emplace_back(request.begin(), request.end());
            continue;
        }
        const int reference = word(request, 2) + 1;
        // E.g. a function 3 frame at address 111 for 20 registers reads "read 112..131".
        if (request[1] == 3)
            lines.push_back("read " + range(reference, word(request, 4)));
        else if (request[1] == 6)
            lines.push_back("write " + range(reference, 1));
        else if (request[1] == 16)
            lines.push_back("write " + range(reference, word(request, 4)));
    }
    return lines;
}

std::vector<std::string> RegisterSlave::requestBytes() const
{
    // Lower-case hex, two digits per byte, no separators.
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<std::string> lines;
    for (const Bytes& request : slave_->requests()) {
        std::string line;
        for (const std::uint8_t byte : request) {
            line += digits[byte >> 4];
            line += digits[byte & 0xF];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool RegisterSlave::awaitLast(const std::string& entry, int timeoutMs) const
{
    // Only the last entry counts. It polls every 1 ms and rebuilds the whole traffic list each
    // round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::vector<std::string> lines = traffic();
        if (!lines.empty() && lines.back() == entry)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::string> RegisterSlave::reads() const
{
    std::vector<std::string> lines;
    // "read 28..29" becomes "28..29"; writes and mode texts are left out.
    for (const std::string& line : traffic())
        if (line.starts_with("read "))
            lines.push_back(line.substr(5));
    return lines;
}
