#pragma once

#include <array>
#include <optional>
#include <string_view>

// The controller's vocabulary of holding registers. References are 1-based; reference r
// travels on the wire as address r - 1.

inline constexpr int registerNameRows = 137;

// The names in their fixed row order, followed by the empty name that ends the table.
// Spellings such as "pressure_intgral" and "02_sp_used" are the controller's own keys.
extern const std::array<std::string_view, registerNameRows + 1> registerNameTable;

// Reference of a row of the name table; nullopt for a row outside 0..136.
[[nodiscard]] std::optional<int> registerReferenceForRow(int row);

// Reference of a register name; nullopt for an unknown (or the empty) name.
[[nodiscard]] std::optional<int> registerReferenceByName(std::string_view name);

// Name of a reference; empty for a reference the table does not name (the live block below 101).
[[nodiscard]] std::string_view registerNameForReference(int reference);

// The valve's own identity: its serial number and the address it answers at.
inline constexpr int serialNumberRef = 134;  // serial_number
inline constexpr int modbusAddressRef = 135; // modbus_address

// Command registers and the values that trigger them.
inline constexpr int saveDataCommandRef = 144;     // save_data_command
inline constexpr int saveDataCommitValue = 0x1234; // 4660: commits changed settings
inline constexpr int doSensorCalRef = 181;         // do_sensor_cal
inline constexpr int sensorCalStartValue = 5218;   // starts the free-air calibration
inline constexpr int manScheduleEnableRef = 214;   // man_schedule_en: 0 off, 1 on
inline constexpr int firmwareVersionRef = 28;      // controller software version
