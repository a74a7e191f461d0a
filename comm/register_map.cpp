/*
 * Maps rows of the fixed name table to 1-based references using offsets over three contiguous
 * ranges, not stored references: rows 0..102 become 112..214, rows 103..113 become 101..111, and
 * rows 114..136 become 215..237. Lookup by name scans the table and reuses the row mapping; lookup
 * by reference applies the inverse offsets and then indexes the table. The table text and the
 * offsets must change together: inserting one name shifts every later row and every reference
 * these functions give.
 */
#include "comm/register_map.h"

// Five names a line, as the rows count.
// clang-format off
const std::array<std::string_view, registerNameRows + 1> registerNameTable = {
    // rows 0..102: references 112..214
    "stroke_gain", "stroke_offset", "o2_sp", "demand_gain", "demand_offset",
    "milliamp_gain", "milliamp_offset", "o2_gain", "o2_offset", "manifold_gain",
    "manifold_offset", "default_pressure", "dither_slave", "afr_slave", "pressure_prop",
    "pressure_intgral", "load_gain_p", "load_gain_i", "o2_intgral", "act_offset",
    "max_pressure", "min_pressure", "serial_number", "modbus_address", "dac1_gain",
    "dac1_offset", "calibrated", "diag", "valve_type", "f_ign_confirm",
    "f_act_pwr", "sensor_ignore", "save_data_command", "warmup_timer_start", "o2_fail_timer_start",
    "act_limit", "ma_min", "ma_max", "sp_min", "sp_max",
    "sp_enable", "zeroing", "02_sp_used", "speed_p_min", "speed_p_max",
    "speed_i_min", "speed_i_max", "transient_reset", "requested_speed", "idle_delay",
    "speed_offset", "speed_gain", "overspeed", "gov_offset", "min_speed",
    "max_speed", "crank_speed", "ramp_rate", "idle_speed", "max_gov_limit",
    "overshoot", "undershoot", "overshoot_gain", "undershoot_gain", "force_o2",
    "f_heater", "speed_deriv_g_min", "speed_deriv_g_max", "f_gov", "do_sensor_cal",
    "f_act", "governor_mode", "cal_timer_start", "afr_factor", "ic_speed_gain",
    "delay_timer", "alt_start_pressure", "speed_threshold", "air_gain", "air_offset",
    "response_gain", "response_offset", "manpress0", "manpress1", "manpress2",
    "manpress3", "manpress4", "manpress5", "manpress6", "manpress7",
    "manpress8", "manpress9", "o2_sp0", "o2_sp1", "o2_sp2",
    "o2_sp3", "o2_sp4", "o2_sp5", "o2_sp6", "o2_sp7",
    "o2_sp8", "o2_sp9", "man_schedule_en",
    // rows 103..113: references 101..111
    "min_manifold", "max_manifold", "min_o2_sp_trim", "max_o2_sp_trim", "dither_period",
    "dither_amplatude", "dither_enabled", "press_dither_period", "press_dither_amplatude",
    "press_dither_enabled", "can_enable",
    // rows 114..136: references 215..237
    "pwm_timeout", "o2_heater_sp", "o2_htr_p", "o2_htr_i", "o2_htr_ramp_rate",
    "o2_htr_limit", "nox_tx_rate", "nox_offset", "nox_filter_rate", "nox_sp",
    "o2_trim_step", "nox_integral", "nox_warmup_tmr", "nox_alg_en", "lean_multiplier",
    "rich_multiplier", "table_p0", "table_p1", "table_p2", "table_p3",
    "table_p4", "table_p5", "table_p6",
    // end of table
    "",
};
// clang-format on

std::optional<int> registerReferenceForRow(int row)
{
    // First range: row 0 gives 112 and row 102 gives 214.
    if (row >= 0 && row <= 102)
        return row + 112;
    // The dither rows sit below the first group's references: row 103 gives 101 and row 113 gives
    // 111.
    if (row >= 103 && row <= 113)
        return row - 2;
    // Row 114 gives 215 and row 136 gives 237.
    if (row >= 114 && row <= 136)
        return row + 101;
    // This includes row 137, the empty entry that ends the table.
    return std::nullopt;
}

std::optional<int> registerReferenceByName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    // The scan stops before the closing empty entry and returns the first row whose name matches.
    for (int row = 0; row < registerNameRows; ++row) {
        if (registerNameTable[static_cast<std::size_t>(row)] == name)
            return registerReferenceForRow(row);
    }
    return std::nullopt;
}

std::string_view registerNameForReference(int reference)
{
    int row = -1;
    // These are the inverses of the row offsets: reference 144 gives row 32, "save_data_command",
    // and reference 101 gives row 103, "min_manifold".
    if (reference >= 112 && reference <= 214)
        row = reference - 112;
    else if (reference >= 101 && reference <= 111)
        row = reference + 2;
    else if (reference >= 215 && reference <= 237)
        row = reference - 101;
    // A reference outside all three ranges leaves row at -1, so a live reference such as 28 gives
    // the empty name.
    return row < 0 ? std::string_view{} : registerNameTable[static_cast<std::size_t>(row)];
}
