#include "tools/kst2-sim/sim_registers.h"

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
    if (reference >= liveFirstRef && reference <= liveLastRef)
        return reference - liveFirstRef;
    if (reference >= settingsFirstRef && reference <= settingsLastRef)
        return (liveLastRef - liveFirstRef + 1) + (reference - settingsFirstRef);
    return -1;
}

SettingsTable defaultSettings(int firmware, int slaveAddress)
{
    // O2 values are stored in the firmware's own AFR scale.
    const int afrScale = firmware >= fineAfrScaleFirmware ? 1 : 10;
    auto o2 = [afrScale](int fineRaw) { return fineRaw / afrScale; };

    SettingsTable table{};
    for (int i = 0; i < settingsCount; ++i)
        table[static_cast<std::size_t>(i)] = {settingsFirstRef + i, 0};
    auto put = [&table](int reference, int value) {
        table[static_cast<std::size_t>(reference - settingsFirstRef)].value = value;
    };

    put(101, 5000);         // min_manifold, thousandths of in. Hg
    put(102, 32000);        // max_manifold
    put(103, o2(-500));     // min_o2_sp_trim
    put(104, o2(500));      // max_o2_sp_trim
    put(105, 100);          // dither_period
    put(106, 50);           // dither_amplatude
    put(108, 100);          // press_dither_period
    put(109, 50);           // press_dither_amplatude
    put(112, 1000);         // stroke_gain
    put(114, o2(10000));    // o2_sp: AFR 17.2
    put(115, 1000);         // demand_gain
    put(117, 1000);         // milliamp_gain
    put(119, 1000);         // o2_gain
    put(121, 1000);         // manifold_gain
    put(123, 4000);         // default_pressure, thousandths of in. W.C.
    put(126, 250);          // pressure_prop
    put(127, 40);           // pressure_intgral
    put(128, 100);          // load_gain_p
    put(129, 10);           // load_gain_i
    put(130, 20);           // o2_intgral
    put(132, 12000);        // max_pressure
    put(133, 0);            // min_pressure
    put(134, 21457);        // serial_number
    put(135, slaveAddress); // modbus_address
    put(136, 1000);         // dac1_gain
    put(138, 1);            // calibrated
    put(140, 2);            // valve_type
    put(145, 10);           // warmup_timer_start, seconds: short, so that A/F control comes soon
    put(146, 120);          // o2_fail_timer_start
    put(147, 4000);         // act_limit
    put(148, 4000);         // ma_min, microamperes
    put(149, 20000);        // ma_max
    put(151, 1000);         // sp_max
    put(155, 100);          // speed_p_min
    put(156, 400);          // speed_p_max
    put(157, 10);           // speed_i_min
    put(158, 40);           // speed_i_max
    put(160, 1800);         // requested_speed, RPM
    put(161, 10);           // idle_delay
    put(163, 1000);         // speed_gain
    put(164, 2100);         // overspeed
    put(166, 600);          // min_speed
    put(167, 2000);         // max_speed
    put(168, 150);          // crank_speed
    put(169, 300);          // ramp_rate, RPM per second
    put(170, 900);          // idle_speed
    put(171, 3200);         // max_gov_limit: governor full scale
    put(172, 50);           // overshoot
    put(173, 50);           // undershoot
    put(174, 100);          // overshoot_gain
    put(175, 100);          // undershoot_gain
    put(178, 10);           // speed_deriv_g_min
    put(179, 40);           // speed_deriv_g_max
    put(183, 1);            // governor_mode
    put(184, 60);           // cal_timer_start, seconds
    put(185, 172);          // afr_factor
    put(186, 1000);         // ic_speed_gain
    put(187, 5);            // delay_timer
    put(188, 3000);         // alt_start_pressure
    put(189, 300);          // speed_threshold
    put(190, 1000);         // air_gain
    put(192, 1000);         // response_gain
    // Dynamic schedule: leaner with more manifold pressure, across the engine's load range.
    for (int point = 0; point < settingRef::schedulePoints; ++point) {
        put(settingRef::manpress0 + point, 10000 + 2500 * point);
        put(settingRef::o2Sp0 + point, o2(9700 + 60 * point));
    }
    put(214, 0);    // man_schedule_en
    put(215, 100);  // pwm_timeout
    put(216, 780);  // o2_heater_sp
    put(217, 50);   // o2_htr_p
    put(218, 5);    // o2_htr_i
    put(219, 10);   // o2_htr_ramp_rate
    put(220, 1000); // o2_htr_limit
    put(221, 100);  // nox_tx_rate
    put(223, 10);   // nox_filter_rate
    put(224, 500);  // nox_sp
    put(225, 5);    // o2_trim_step
    put(226, 10);   // nox_integral
    put(227, 300);  // nox_warmup_tmr
    put(229, 100);  // lean_multiplier
    put(230, 100);  // rich_multiplier
    constexpr std::array<int, 7> valveTable = {0, 600, 1300, 2100, 2900, 3500, 4000};
    for (std::size_t i = 0; i < valveTable.size(); ++i)
        put(231 + static_cast<int>(i), valveTable[i]); // table_p0..6
    return table;
}

void applySettings(RegisterBank& bank, std::span<const SettingValue> settings)
{
    for (const SettingValue& setting : settings)
        bank.set(setting.reference, setting.value);
}
