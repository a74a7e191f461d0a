#pragma once

#include "comm/firmware_gates.h"

#include <array>
#include <optional>
#include <string_view>

// Every register Corvane reads or writes, by name: its reference, how its 16 bits read, and the
// controller version that first has it. Code names a register through registerRef("name"), a
// block through registerSpan("first", "last"): a misspelt name does not compile. References
// are 1-based; reference r travels on the wire as address r - 1.

enum class RegisterKind {
    signedValue,   // -32768..32767: offsets, pressures, switches such as 0 / -1
    unsignedValue, // 0..65535: gains, timers, speeds, the air/fuel set points
};

struct RegisterEntry {
    std::string_view name;
    int reference = 0;
    RegisterKind kind = RegisterKind::signedValue;
    int sinceFirmware = 0;
};

inline constexpr int registerNameRows = 137;

namespace registerCatalogue {
inline constexpr RegisterKind S = RegisterKind::signedValue;
inline constexpr RegisterKind U = RegisterKind::unsignedValue;

// The controller's settings registers in the fixed row order of its name table: the register
// editor's list and the settings file follow it. Spellings such as "pressure_intgral" and
// "02_sp_used" are the controller's own keys.
// clang-format off
inline constexpr std::array<RegisterEntry, registerNameRows> named{{
    // rows 0..102
    {"stroke_gain", 112, U, 0},
    {"stroke_offset", 113, S, 0},
    {"o2_sp", 114, U, 0},
    {"demand_gain", 115, U, 0},
    {"demand_offset", 116, S, 0},
    {"milliamp_gain", 117, U, 0},
    {"milliamp_offset", 118, S, 0},
    {"o2_gain", 119, U, 0},
    {"o2_offset", 120, S, 0},
    {"manifold_gain", 121, U, 0},
    {"manifold_offset", 122, S, 0},
    {"default_pressure", 123, S, 0},
    {"dither_slave", 124, S, 0},
    {"afr_slave", 125, S, 0},
    {"pressure_prop", 126, U, 0},
    {"pressure_intgral", 127, U, 0},
    {"load_gain_p", 128, U, 0},
    {"load_gain_i", 129, U, 0},
    {"o2_intgral", 130, U, 0},
    {"act_offset", 131, S, 0},
    {"max_pressure", 132, S, 0},
    {"min_pressure", 133, S, 0},
    {"serial_number", 134, U, 0},
    {"modbus_address", 135, U, 0},
    {"dac1_gain", 136, U, 0},
    {"dac1_offset", 137, S, 0},
    {"calibrated", 138, S, 0},
    {"diag", 139, S, 0},
    {"valve_type", 140, S, 0},
    {"f_ign_confirm", 141, S, 0},
    {"f_act_pwr", 142, S, 0},
    {"sensor_ignore", 143, S, 0},
    {"save_data_command", 144, U, 0},
    {"warmup_timer_start", 145, U, 0},
    {"o2_fail_timer_start", 146, U, 0},
    {"act_limit", 147, U, 0},
    {"ma_min", 148, S, 0},
    {"ma_max", 149, S, 0},
    {"sp_min", 150, S, 0},
    {"sp_max", 151, S, 0},
    {"sp_enable", 152, S, 0},
    {"zeroing", 153, S, 0},
    {"02_sp_used", 154, U, 0},
    {"speed_p_min", 155, U, firmware::statusBlocks},
    {"speed_p_max", 156, U, firmware::statusBlocks},
    {"speed_i_min", 157, U, firmware::statusBlocks},
    {"speed_i_max", 158, U, firmware::statusBlocks},
    {"transient_reset", 159, S, firmware::statusBlocks},
    {"requested_speed", 160, U, firmware::statusBlocks},
    {"idle_delay", 161, U, firmware::statusBlocks},
    {"speed_offset", 162, S, firmware::statusBlocks},
    {"speed_gain", 163, U, firmware::statusBlocks},
    {"overspeed", 164, U, firmware::statusBlocks},
    {"gov_offset", 165, S, firmware::statusBlocks},
    {"min_speed", 166, U, firmware::statusBlocks},
    {"max_speed", 167, U, firmware::statusBlocks},
    {"crank_speed", 168, U, firmware::statusBlocks},
    {"ramp_rate", 169, U, firmware::statusBlocks},
    {"idle_speed", 170, U, firmware::statusBlocks},
    {"max_gov_limit", 171, U, firmware::statusBlocks},
    {"overshoot", 172, U, firmware::statusBlocks},
    {"undershoot", 173, U, firmware::statusBlocks},
    {"overshoot_gain", 174, U, firmware::statusBlocks},
    {"undershoot_gain", 175, U, firmware::statusBlocks},
    {"force_o2", 176, S, firmware::statusBlocks},
    {"f_heater", 177, S, firmware::pickupSensor},
    {"speed_deriv_g_min", 178, U, firmware::pickupSensor},
    {"speed_deriv_g_max", 179, U, firmware::pickupSensor},
    {"f_gov", 180, S, firmware::pickupSensor},
    {"do_sensor_cal", 181, U, firmware::pickupSensor},
    {"f_act", 182, S, firmware::pickupSensor},
    {"governor_mode", 183, S, firmware::pickupSensor},
    {"cal_timer_start", 184, U, firmware::calibrationTimer},
    {"afr_factor", 185, U, firmware::pickupSensor},
    {"ic_speed_gain", 186, U, firmware::pickupSensor},
    {"delay_timer", 187, U, firmware::pickupSensor},
    {"alt_start_pressure", 188, S, firmware::altStartPressure},
    {"speed_threshold", 189, U, firmware::speedThreshold},
    {"air_gain", 190, U, firmware::dynamicSchedule},
    {"air_offset", 191, S, firmware::dynamicSchedule},
    {"response_gain", 192, U, firmware::dynamicSchedule},
    {"response_offset", 193, S, firmware::dynamicSchedule},
    {"manpress0", 194, S, firmware::dynamicSchedule},
    {"manpress1", 195, S, firmware::dynamicSchedule},
    {"manpress2", 196, S, firmware::dynamicSchedule},
    {"manpress3", 197, S, firmware::dynamicSchedule},
    {"manpress4", 198, S, firmware::dynamicSchedule},
    {"manpress5", 199, S, firmware::dynamicSchedule},
    {"manpress6", 200, S, firmware::dynamicSchedule},
    {"manpress7", 201, S, firmware::dynamicSchedule},
    {"manpress8", 202, S, firmware::dynamicSchedule},
    {"manpress9", 203, S, firmware::dynamicSchedule},
    {"o2_sp0", 204, U, firmware::dynamicSchedule},
    {"o2_sp1", 205, U, firmware::dynamicSchedule},
    {"o2_sp2", 206, U, firmware::dynamicSchedule},
    {"o2_sp3", 207, U, firmware::dynamicSchedule},
    {"o2_sp4", 208, U, firmware::dynamicSchedule},
    {"o2_sp5", 209, U, firmware::dynamicSchedule},
    {"o2_sp6", 210, U, firmware::dynamicSchedule},
    {"o2_sp7", 211, U, firmware::dynamicSchedule},
    {"o2_sp8", 212, U, firmware::dynamicSchedule},
    {"o2_sp9", 213, U, firmware::dynamicSchedule},
    {"man_schedule_en", 214, S, firmware::dynamicSchedule},
    // rows 103..113: the dither block, placed after the first group
    {"min_manifold", 101, S, firmware::dither},
    {"max_manifold", 102, S, firmware::dither},
    {"min_o2_sp_trim", 103, S, firmware::dither},
    {"max_o2_sp_trim", 104, S, firmware::dither},
    {"dither_period", 105, U, firmware::dither},
    {"dither_amplatude", 106, U, firmware::dither},
    {"dither_enabled", 107, S, firmware::dither},
    {"press_dither_period", 108, U, firmware::dither},
    {"press_dither_amplatude", 109, U, firmware::dither},
    {"press_dither_enabled", 110, S, firmware::dither},
    {"can_enable", 111, S, firmware::dither},
    // rows 114..136
    {"pwm_timeout", 215, U, firmware::dynamicSchedule},
    {"o2_heater_sp", 216, U, firmware::extendedSettings},
    {"o2_htr_p", 217, U, firmware::extendedSettings},
    {"o2_htr_i", 218, U, firmware::extendedSettings},
    {"o2_htr_ramp_rate", 219, U, firmware::extendedSettings},
    {"o2_htr_limit", 220, U, firmware::extendedSettings},
    {"nox_tx_rate", 221, U, firmware::extendedSettings},
    {"nox_offset", 222, S, firmware::extendedSettings},
    {"nox_filter_rate", 223, U, firmware::extendedSettings},
    {"nox_sp", 224, U, firmware::extendedSettings},
    {"o2_trim_step", 225, U, firmware::extendedSettings},
    {"nox_integral", 226, U, firmware::extendedSettings},
    {"nox_warmup_tmr", 227, U, firmware::extendedSettings},
    {"nox_alg_en", 228, S, firmware::extendedSettings},
    {"lean_multiplier", 229, U, firmware::extendedSettings},
    {"rich_multiplier", 230, U, firmware::extendedSettings},
    {"table_p0", 231, S, firmware::extendedSettings},
    {"table_p1", 232, S, firmware::extendedSettings},
    {"table_p2", 233, S, firmware::extendedSettings},
    {"table_p3", 234, S, firmware::extendedSettings},
    {"table_p4", 235, S, firmware::extendedSettings},
    {"table_p5", 236, S, firmware::extendedSettings},
    {"table_p6", 237, S, firmware::extendedSettings},
}};

// The live registers the poll, the start-up and the calibration read. The controller gives
// them no names: these are ours, and the name table leaves them out.
inline constexpr RegisterEntry live[] = {
    {"live_first", 1, S, 0},           // read only to keep the line busy
    {"engine_phase", 2, S, 0},
    {"o2_feedback", 12, U, 0},
    {"pressure_feedback", 19, S, 0},
    {"pressure_set_point", 20, S, 0},  // from 4.62, and in A/F control before
    {"actuator_output", 21, S, 0},
    {"firmware_version", 28, U, 0},    // the controller's software version x100
    {"warm_up_timer", 39, U, 0},
    {"mode", 43, S, 0},
    {"o2_sp_trim", 44, S, firmware::statusBlocks},
    {"o2_set_point_605", 45, U, firmware::dither},
    {"o2_set_point_466", 47, U, firmware::o2SetPointAt47},
    {"governor_output", 52, S, firmware::statusBlocks},
    {"engine_speed", 53, U, firmware::statusBlocks},
    {"live_54", 54, S, firmware::statusBlocks},
    {"o2_module_status", 62, S, firmware::statusBlocks},  // with 63: also the calibration's result
    {"o2_secondary_status", 63, S, firmware::statusBlocks},
    {"ic_speed", 68, U, firmware::speedSources},
    {"adc_speed", 69, U, firmware::speedSources},
    {"pickup_status", 70, S, firmware::pickupSensor},
    {"speed_source", 71, S, firmware::speedSources},
    {"manifold_pressure", 73, S, firmware::dynamicSchedule},
    {"engine_load", 74, U, firmware::dynamicSchedule},
};
// clang-format on

consteval const RegisterEntry& entry(std::string_view name)
{
    for (const RegisterEntry& e : named)
        if (e.name == name)
            return e;
    for (const RegisterEntry& e : live)
        if (e.name == name)
            return e;
    throw "no register of that name";
}
} // namespace registerCatalogue

// The reference of a register by its name; an unknown name is a compile error.
consteval int registerRef(std::string_view name) { return registerCatalogue::entry(name).reference; }

// A block of consecutive registers: one read, or the extent of a write.
struct RegisterBlock {
    int first = 0;
    int count = 0;
    [[nodiscard]] constexpr int last() const { return first + count - 1; }
    [[nodiscard]] constexpr bool holds(int reference) const { return reference >= first && reference <= last(); }
    friend bool operator==(const RegisterBlock&, const RegisterBlock&) = default;
};

// The registers from `first` to `last`, both named.
consteval RegisterBlock registerSpan(std::string_view first, std::string_view last)
{
    const int from = registerRef(first);
    const int to = registerRef(last);
    if (to < from)
        throw "a block ends before it starts";
    return {from, to - from + 1};
}

// The catalogue's entry of a reference, named or live; nullptr for one it does not know.
[[nodiscard]] const RegisterEntry* findRegister(int reference);

// The names in their fixed row order, followed by the empty name that ends the table.
extern const std::array<std::string_view, registerNameRows + 1> registerNameTable;

// Reference of a row of the name table; nullopt for a row outside 0..136.
[[nodiscard]] std::optional<int> registerReferenceForRow(int row);

// Reference of a register name; nullopt for an unknown (or the empty) name.
[[nodiscard]] std::optional<int> registerReferenceByName(std::string_view name);

// Name of a reference; empty for a reference the table does not name (the live block below 101).
[[nodiscard]] std::string_view registerNameForReference(int reference);

// The valve's own identity: its serial number and the address it answers at.
inline constexpr int serialNumberRef = registerRef("serial_number");
inline constexpr int modbusAddressRef = registerRef("modbus_address");

// Command registers and the values that trigger them.
inline constexpr int saveDataCommandRef = registerRef("save_data_command");
inline constexpr int saveDataCommitValue = 0x1234; // commits changed settings
inline constexpr int doSensorCalRef = registerRef("do_sensor_cal");
inline constexpr int sensorCalStartValue = 5218;                            // starts the free-air calibration
inline constexpr int manScheduleEnableRef = registerRef("man_schedule_en"); // 0 off, 1 on
inline constexpr int firmwareVersionRef = registerRef("firmware_version");

// The inputs the controller can be told to take as given whatever its sensors say, in the order
// the forced-inputs dialog lists them. A settings file saved while one was forced for a test
// would leave the valve blind to that input.
inline constexpr std::array<int, 6> forcedInputRefs = {registerRef("f_ign_confirm"), registerRef("f_act_pwr"),
                                                       registerRef("sensor_ignore"), registerRef("f_heater"),
                                                       registerRef("f_gov"),         registerRef("f_act")};

// The blocks several readers and writers share.
inline constexpr RegisterBlock firmwarePair{firmwareVersionRef, 2};
inline constexpr RegisterBlock tuningBlock = registerSpan("stroke_gain", "act_offset");
inline constexpr RegisterBlock limitsBlock = registerSpan("max_pressure", "zeroing");
inline constexpr RegisterBlock ditherBlock = registerSpan("min_manifold", "can_enable");
inline constexpr RegisterBlock extendedBlock = registerSpan("pwm_timeout", "table_p6");
inline constexpr RegisterBlock governorBlock = registerSpan("warmup_timer_start", "max_gov_limit");
