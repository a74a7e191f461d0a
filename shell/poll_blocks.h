#pragma once

#include <array>
#include <cstdint>

// The register blocks one poll reads, in the order they go on the line. A block is read when
// the controller's version is in [sinceFirmware, beforeFirmware); a failed read of a block that
// decides fails the poll, the others only keep their last values.
struct PollBlock {
    const char* name;
    int first;
    int count;
    int sinceFirmware = 0;
    int beforeFirmware = 0; // 0: no upper bound
    bool decides = true;

    [[nodiscard]] bool isReadOn(int firmwareVersion) const
    {
        return firmwareVersion >= sinceFirmware && (beforeFirmware == 0 || firmwareVersion < beforeFirmware);
    }
};

inline constexpr std::size_t pollBlockCount = 11;
inline constexpr std::size_t firmwareBlock = 1; // 28..29, also read by the start-up attempts
extern const std::array<PollBlock, pollBlockCount> pollBlocks;

// The live registers the poll decodes. References below 101 have no names in the register
// table: these are theirs.
namespace liveRegister {
inline constexpr int o2Feedback = 12;
inline constexpr int pressureFeedback = 19;
inline constexpr int pressureSetPoint = 20; // from 4.62, and in A/F control before
inline constexpr int actuatorOutput = 21;
inline constexpr int firmwareVersion = 28;
inline constexpr int warmUpTimer = 39;
inline constexpr int mode = 43;
inline constexpr int o2SpTrim = 44;
inline constexpr int o2SetPointFrom605 = 45;
inline constexpr int o2SetPointOf466 = 47;
inline constexpr int governorOutput = 52;
inline constexpr int engineSpeed = 53;
inline constexpr int register54 = 54;
inline constexpr int o2ModuleStatus = 62;
inline constexpr int icSpeed = 68;
inline constexpr int adcSpeed = 69;
inline constexpr int pickupStatus = 70;
inline constexpr int speedSource = 71;
inline constexpr int manifoldPressure = 73;
inline constexpr int o2SetPoint = 114;      // o2_sp, before 6.05
inline constexpr int defaultPressure = 123; // default_pressure: the set point outside A/F control before 4.62
inline constexpr int governorFullScale = 171;
} // namespace liveRegister

// The last values read of the registers the poll reads, by reference. A failed read leaves its
// block as it was.
class PollRegisters {
public:
    void store(int first, const std::int16_t* values, int count)
    {
        for (int i = 0; i < count; ++i)
            values_[static_cast<std::size_t>(first + i)] = values[i];
    }
    void set(int reference, std::int16_t value) { values_[static_cast<std::size_t>(reference)] = value; }
    [[nodiscard]] std::int16_t operator[](int reference) const { return values_[static_cast<std::size_t>(reference)]; }

private:
    std::array<std::int16_t, 175> values_{}; // through 174: the last register a poll reads is 172
};
