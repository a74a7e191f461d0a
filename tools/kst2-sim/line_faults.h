#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A misbehaving controller on purpose, for the master's tests: requests lost on the line,
// replies damaged, shortened or from the wrong address. (Forced exceptions are the slave's;
// delays and hang-ups the line's.)
struct ReplyFaults {
    bool silent = false;       // nothing is ever answered (requests are still carried out)
    int dropEvery = 0;         // every Nth request to this slave is ignored; 0 never
    int badCrcEvery = 0;       // every Nth reply carries a wrong CRC; 0 never
    bool wrongAddress = false; // replies come from the slave address + 1
    bool truncate = false;     // the last 3 bytes of every reply are never sent
};

inline constexpr std::size_t truncatedBytes = 3;

class FaultInjector {
public:
    explicit FaultInjector(const ReplyFaults& faults) : faults_(faults) {}

    [[nodiscard]] bool isSilent() const { return faults_.silent; }

    // Counts a request to this slave; true when this one is to be lost.
    [[nodiscard]] bool dropsRequest();

    // The reply as it goes on the line. note gains what was done to it.
    [[nodiscard]] std::vector<std::uint8_t> shapeReply(std::vector<std::uint8_t> reply, std::string& note);

private:
    ReplyFaults faults_;
    long long requests_ = 0;
    long long replies_ = 0;
};
