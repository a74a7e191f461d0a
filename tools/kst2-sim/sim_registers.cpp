/*
 * Maps register references onto one flat array, with the live block first and the settings block
 * after it, and builds the factory settings table. Reads of references the bank does not hold give
 * 0, and writes to them are dropped, so callers never index out of range. defaultSettings yields
 * one entry per settings reference in order, scaling the O2 values to the firmware's AFR scale.
 * applySettings then copies such a table into a bank.
 */
#include "tools/kst2-sim/sim_registers.h"

#include "comm/firmware_gates.h"

std::uint16_t RegisterBank::raw(int reference) const
{
    const int slot = slotOf(reference);
    return slot < 0 ? 0 : words_[static_cast<std::size_t>(slot)];
}

void RegisterBank::set(int reference, int value)
{
    const int slot = slotOf(reference);
    if (slot >= 0)
        words_[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(value & 0xFFFF);
}

int RegisterBank::slotOf(int reference)
{
    // For example, the reference settingsBlock.first + 3 maps to slot 83, because the 80 live
    // slots come first.
    if (liveBlock.holds(reference))
        return reference - liveBlock.first;
    if (settingsBlock.holds(reference))
        return liveBlock.count + (reference - settingsBlock.first);
    return -1;
}

StoredSettings defaultSettings(int firmwareVersion, int slaveAddress)
{
    // O2 values are stored in the firmware's own AFR scale.
    const int afrScale = firmwareVersion >= firmware::fineAfrScale ? 1 : 10;
    // Integer division truncates toward zero: with afrScale 10, o2(10000) is 1000, o2(-500) is -50
    // and o2(9760) is 976.
    auto o2 = [afrScale](int fineRaw) { return fineRaw / afrScale; };

    StoredSettings table{};
    // Each entry starts at its own reference with the value 0. Settings never given a value below
    // stay 0, and the table stays in reference order.
    for (int i = 0; i < settingsCount; ++i)
        table[static_cast<std::size_t>(i)] = {settingsBlock.first + i, 0};
    auto put = [&table](int reference, int value) {
        // The index is the offset from settingsBlock.first, so the reference must lie inside the
        // settings block.
        table[static_cast<std::size_t>(reference - settingsBlock.first)].value = value;
    };

    put(registerRef("min_manifold"), 5000); // thousandths of in. Hg
    put(registerRef("max_manifold"), 32000);
    put(registerRef("min_o2_sp_trim"), o2(-500));
    put(registerRef("max_o2_sp_trim"), o2(500));
    put(registerRef("dither_period"), 100);
    put(registerRef("dither_amplatude"), 50);
    put(registerRef("press_dither_period"), 100);
    put(registerRef("press_dither_amplatude"), 50);
    put(registerRef("stroke_gain"), 1000);
    put(registerRef("o2_sp"), o2(10000)); // AFR 17.2
    put(registerRef("demand_gain"), 1000);
    put(registerRef("milliamp_gain"), 1000);
    put(registerRef("o2_gain"), 1000);
    put(registerRef("manifold_gain"), 1000);
    put(registerRef("default_pressure"), 4000); // thousandths of in. W.C.
    put(registerRef("pressure_prop"), 250);
    put(registerRef("pressure_intgral"), 40);
    put(registerRef("load_gain_p"), 100);
    put(registerRef("load_gain_i"), 10);
    put(registerRef("o2_intgral"), 20);
    put(registerRef("max_pressure"), 12000);
    put(registerRef("min_pressure"), 0);
    put(registerRef("serial_number"), 21457);
    put(registerRef("modbus_address"), slaveAddress);
    put(registerRef("dac1_gain"), 1000);
    put(registerRef("calibrated"), 1);
    put(registerRef("valve_type"), 2);
    put(registerRef("warmup_timer_start"), 10); // seconds: short, so that A/F control comes soon
    put(registerRef("o2_fail_timer_start"), 120);
    put(registerRef("act_limit"), 4000);
    put(registerRef("ma_min"), 4000); // microamperes
    put(registerRef("ma_max"), 20000);
    put(registerRef("sp_max"), 1000);
    put(registerRef("speed_p_min"), 100);
    put(registerRef("speed_p_max"), 400);
    put(registerRef("speed_i_min"), 10);
    put(registerRef("speed_i_max"), 40);
    put(registerRef("requested_speed"), 1800); // RPM
    put(registerRef("idle_delay"), 10);
    put(registerRef("speed_gain"), 1000);
    put(registerRef("overspeed"), 2100);
    put(registerRef("min_speed"), 600);
    put(registerRef("max_speed"), 2000);
    put(registerRef("crank_speed"), 150);
    put(registerRef("ramp_rate"), 300); // RPM per second
    put(registerRef("idle_speed"), 900);
    put(registerRef("max_gov_limit"), 3200); // governor full scale
    put(registerRef("overshoot"), 50);
    put(registerRef("undershoot"), 50);
    put(registerRef("overshoot_gain"), 100);
    put(registerRef("undershoot_gain"), 100);
    put(registerRef("speed_deriv_g_min"), 10);
    put(registerRef("speed_deriv_g_max"), 40);
    put(registerRef("governor_mode"), 1);
    put(registerRef("cal_timer_start"), 60); // seconds
    put(registerRef("afr_factor"), 172);
    put(registerRef("ic_speed_gain"), 1000);
    put(registerRef("delay_timer"), 5);
    put(registerRef("alt_start_pressure"), 3000);
    put(registerRef("speed_threshold"), 300);
    put(registerRef("air_gain"), 1000);
    put(registerRef("response_gain"), 1000);
    // Dynamic schedule: leaner with more manifold pressure, across the engine's load range.
    for (int point = 0; point < manifoldPointsBlock.count; ++point) {
        // For example, point 3 gets a manifold pressure of 17500 and an O2 set-point of 9880 on
        // the fine scale, or 988 before it.
        put(manifoldPointsBlock.first + point, 10000 + 2500 * point);
        put(o2PointsBlock.first + point, o2(9700 + 60 * point));
    }
    put(registerRef("man_schedule_en"), 0);
    put(registerRef("pwm_timeout"), 100);
    put(registerRef("o2_heater_sp"), 780);
    put(registerRef("o2_htr_p"), 50);
    put(registerRef("o2_htr_i"), 5);
    put(registerRef("o2_htr_ramp_rate"), 10);
    put(registerRef("o2_htr_limit"), 1000);
    put(registerRef("nox_tx_rate"), 100);
    put(registerRef("nox_filter_rate"), 10);
    put(registerRef("nox_sp"), 500);
    put(registerRef("o2_trim_step"), 5);
    put(registerRef("nox_integral"), 10);
    put(registerRef("nox_warmup_tmr"), 300);
    put(registerRef("lean_multiplier"), 100);
    put(registerRef("rich_multiplier"), 100);
    constexpr RegisterBlock valveTableBlock = registerSpan("table_p0", "table_p6");
    // The array takes its size from the block. A block shorter than the seven values fails to
    // compile, and a longer one gets zeros for the extra points.
    constexpr std::array<int, valveTableBlock.count> valveTable = {0, 600, 1300, 2100, 2900, 3500, 4000};
    for (std::size_t i = 0; i < valveTable.size(); ++i)
        put(valveTableBlock.first + static_cast<int>(i), valveTable[i]);
    return table;
}

void applySettings(RegisterBank& bank, std::span<const SettingValue> settings)
{
    // Entries are applied in order, so a later entry for the same reference wins. References the
    // bank does not hold are ignored by set.
    for (const SettingValue& setting : settings)
        bank.set(setting.reference, setting.value);
}
