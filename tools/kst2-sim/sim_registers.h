#pragma once

#include "comm/register_catalogue.h"

#include <array>
#include <cstdint>
#include <span>

// The simulated controller's holding registers: the live block (status, measurements,
// firmware version) and the settings block (every name of the register name table). Anything
// else is a reference the controller does not hold and is answered with exception 2.

// The live block answers past the last live register the catalogue names, so that a master may
// read across the gaps and beyond.
inline constexpr RegisterBlock liveBlock{registerRef("live_first"), 80};
inline constexpr RegisterBlock settingsBlock = registerSpan("min_manifold", "table_p6");
static_assert(settingsBlock.count == registerNameRows, "the settings block holds every named register, no other");

// The dynamic schedule's points: a manifold pressure and the O2 set-point there.
inline constexpr RegisterBlock manifoldPointsBlock = registerSpan("manpress0", "manpress9");
inline constexpr RegisterBlock o2PointsBlock = registerSpan("o2_sp0", "o2_sp9");
static_assert(manifoldPointsBlock.count == o2PointsBlock.count);

[[nodiscard]] constexpr bool isHeldReference(int reference)
{
    return liveBlock.holds(reference) || settingsBlock.holds(reference);
}

// True when every reference of first .. first + count - 1 is held.
[[nodiscard]] constexpr bool isHeldRange(int first, int count)
{
    if (count < 1)
        return false;
    const int last = first + count - 1;
    return (liveBlock.holds(first) && liveBlock.holds(last)) ||
           (settingsBlock.holds(first) && settingsBlock.holds(last));
}

// Settings the save command does not store: they are commands, not configuration.
[[nodiscard]] constexpr bool isCommandReference(int reference)
{
    return reference == saveDataCommandRef || reference == doSensorCalRef;
}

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

    static constexpr int slotCount = liveBlock.count + settingsBlock.count;
    std::array<std::uint16_t, slotCount> words_{};
};

struct SettingValue {
    int reference;
    int value;
};

inline constexpr int settingsCount = settingsBlock.count;
using StoredSettings = std::array<SettingValue, settingsCount>;

// Factory settings of a controller with this firmware answering at slaveAddress, one entry per
// reference of the settings block in order. O2 set-points follow the firmware's AFR scale: 17.2
// is 10000 from firmware::fineAfrScale on, 1000 before.
[[nodiscard]] StoredSettings defaultSettings(int firmwareVersion, int slaveAddress);

void applySettings(RegisterBank& bank, std::span<const SettingValue> settings);
