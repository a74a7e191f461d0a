#pragma once

#include "tools/kst2-sim/sim_controller.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Answers the request frames the link delivers, as the controller's Modbus slave: functions 3
// (read holding registers), 6 (write single register) and 16 (write multiple registers).

// Exception forced on requests (all of them, or those touching firstRef..lastRef).
struct ForcedException {
    std::uint8_t code = 4;
    int firstRef = 1;
    int lastRef = 65536;
};

enum class Addressing {
    toThisSlave,
    broadcast,  // address 0: writes are carried out, nothing is answered
    otherSlave, // not for us: ignored
};

struct SlaveAnswer {
    Addressing addressing = Addressing::otherSlave;
    std::vector<std::uint8_t> reply; // with its CRC; empty when nothing is sent
    std::string summary;             // what the request asked, for the trace
};

inline constexpr int maxReadCount = 125;
inline constexpr int maxWriteCount = 123;

class ModbusSlave {
public:
    ModbusSlave(SimController& controller, std::optional<ForcedException> forcedException);

    [[nodiscard]] Addressing addressingOf(std::span<const std::uint8_t> frame) const;

    // frame: a whole request with a good CRC, as SlaveLink delivers it.
    [[nodiscard]] SlaveAnswer answer(std::span<const std::uint8_t> frame, SimTime now);

private:
    [[nodiscard]] std::vector<std::uint8_t> readHolding(std::uint8_t address, int first, int count, SimTime now);

    SimController& controller_;
    std::optional<ForcedException> forcedException_;
};

// Appends the CRC, low-order byte first.
void appendCrc(std::vector<std::uint8_t>& frame);
