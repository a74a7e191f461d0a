#pragma once

#include <array>
#include <cstdint>
#include <span>

// The simulated controller's holding registers: the live block 1..80 (status, measurements,
// firmware version) and the settings block 101..237 (every name of the register name table).
// Anything else is a reference the controller does not hold and is answered with exception 2.

inline constexpr int liveFirstRef = 1;
inline constexpr int liveLastRef = 80;
inline constexpr int settingsFirstRef = 101;
inline constexpr int settingsLastRef = 237;

// Firmware from which an AFR of 17.2 is the raw value 10000 (below it, 1000).
inline constexpr int fineAfrScaleFirmware = 465;

// Live registers the simulator gives a meaning to.
namespace liveRef {
inline constexpr int uptimeSeconds = 1;
inline constexpr int enginePhase = 2;
inline constexpr int o2Feedback = 12;
inline constexpr int pressureFeedback = 19;
inline constexpr int pressureSetPoint = 20;
inline constexpr int actuatorOutput = 21;
inline constexpr int firmwareVersion = 28;
inline constexpr int firmwareRevision = 29;
inline constexpr int warmUpTimer = 39;
inline constexpr int mode = 43;
inline constexpr int o2SetPointTrim = 44;
inline constexpr int o2SetPoint = 45;
inline constexpr int o2SetPointMirror = 47; // firmware 466 shows its set-point here
inline constexpr int governorOutput = 52;
inline constexpr int engineSpeed = 53;
inline constexpr int speedSetPoint = 54;
inline constexpr int o2ModuleStatus = 62;
inline constexpr int o2SecondaryStatus = 63;
inline constexpr int icSpeed = 68;
inline constexpr int adcSpeed = 69;
inline constexpr int pickupStatus = 70;
inline constexpr int speedSource = 71;
inline constexpr int manifoldPressure = 73;
inline constexpr int engineLoad = 74;
} // namespace liveRef

// Settings the engine model and the commands look at (names as in the register name table).
namespace settingRef {
inline constexpr int o2Sp = 114;
inline constexpr int defaultPressure = 123;
inline constexpr int maxPressure = 132;
inline constexpr int minPressure = 133;
inline constexpr int serialNumber = 134;
inline constexpr int modbusAddress = 135;
inline constexpr int warmupTimerStart = 145;
inline constexpr int requestedSpeed = 160;
inline constexpr int maxGovLimit = 171;
inline constexpr int calTimerStart = 184;
inline constexpr int afrFactor = 185;
inline constexpr int manpress0 = 194;
inline constexpr int o2Sp0 = 204;
inline constexpr int schedulePoints = 10;
} // namespace settingRef

[[nodiscard]] constexpr bool isHeldReference(int reference)
{
    return (reference >= liveFirstRef && reference <= liveLastRef) ||
           (reference >= settingsFirstRef && reference <= settingsLastRef);
}

// True when every reference of first .. first + count - 1 is held.
[[nodiscard]] constexpr bool isHeldRange(int first, int count)
{
    if (count < 1)
        return false;
    const int last = first + count - 1;
    return (first >= liveFirstRef && last <= liveLastRef) || (first >= settingsFirstRef && last <= settingsLastRef);
}

// Settings the save command does not store: they are commands, not configuration.
[[nodiscard]] constexpr bool isCommandReference(int reference) { return reference == 144 || reference == 181; }

class RegisterBank {
public:
    RegisterBank() = default;

    // Raw 16-bit image of a held reference; 0 for any other.
    [[nodiscard]] std::uint16_t raw(int reference) const;
    // The value as the controller's signed 16-bit register.
    [[nodiscard]] std::int16_t value(int reference) const { return static_cast<std::int16_t>(raw(reference)); }
    // Stores the low 16 bits; a reference that is not held is ignored.
    void set(int reference, int value);

private:
    [[nodiscard]] static int slotOf(int reference);

    static constexpr int slotCount = (liveLastRef - liveFirstRef + 1) + (settingsLastRef - settingsFirstRef + 1);
    std::array<std::uint16_t, slotCount> words_{};
};

struct SettingValue {
    int reference;
    int value;
};

inline constexpr int settingsCount = settingsLastRef - settingsFirstRef + 1;
using SettingsTable = std::array<SettingValue, settingsCount>;

// Factory settings of a controller with this firmware answering at slaveAddress, one entry per
// reference 101..237 in order. O2 set-points follow the firmware's AFR scale: 17.2 is 10000 on
// 465 and later, 1000 before.
[[nodiscard]] SettingsTable defaultSettings(int firmware, int slaveAddress);

void applySettings(RegisterBank& bank, std::span<const SettingValue> settings);
