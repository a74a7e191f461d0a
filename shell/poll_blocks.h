#pragma once

#include "comm/register_catalogue.h"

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

// The registers the poll decodes, by their catalogue names.
namespace liveRegister {
inline constexpr int o2Feedback = registerRef("o2_feedback");
inline constexpr int pressureFeedback = registerRef("pressure_feedback");
inline constexpr int pressureSetPoint = registerRef("pressure_set_point");
inline constexpr int actuatorOutput = registerRef("actuator_output");
inline constexpr int firmwareVersion = registerRef("firmware_version");
inline constexpr int warmUpTimer = registerRef("warm_up_timer");
inline constexpr int mode = registerRef("mode");
inline constexpr int o2SpTrim = registerRef("o2_sp_trim");
inline constexpr int o2SetPointFrom605 = registerRef("o2_set_point_605");
inline constexpr int o2SetPointOf466 = registerRef("o2_set_point_466");
inline constexpr int governorOutput = registerRef("governor_output");
inline constexpr int engineSpeed = registerRef("engine_speed");
inline constexpr int register54 = registerRef("live_54");
inline constexpr int o2ModuleStatus = registerRef("o2_module_status");
inline constexpr int icSpeed = registerRef("ic_speed");
inline constexpr int adcSpeed = registerRef("adc_speed");
inline constexpr int pickupStatus = registerRef("pickup_status");
inline constexpr int speedSource = registerRef("speed_source");
inline constexpr int manifoldPressure = registerRef("manifold_pressure");
inline constexpr int o2SetPoint = registerRef("o2_sp");                 // before 6.05
inline constexpr int defaultPressure = registerRef("default_pressure"); // the set point outside A/F control before 4.62
inline constexpr int governorFullScale = registerRef("max_gov_limit");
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
    std::array<std::int16_t, 175> values_{}; // room past the last register a poll reads
};
