/*
 * Describes the pressure, O2, governor and schedule settings dialogs as constant tables of fields,
 * opening reads and Change writes, and chooses the reads a given firmware version gets. Each field
 * row is built by the header's consteval helpers, so a register name or format that does not fit
 * its register stops the build rather than failing at run time. Each SettingsTable ties a dialog
 * id and title to its three spans, and the templates and the dialog code take everything from it.
 * readsBeforeOpening filters a table's reads by version and keeps their order.
 */
#include "resources/settings_tables.h"

namespace {

using F = FieldFormat;

// "Pressure Settings": default pressure, the limits, the pressure loop's gains, the alternative
// start pressure and the pressure dither.
constexpr SettingsField pressureFields[] = {
    withRange(settingsField(pressureDefaultId, "Default Pressure", "Range :  0 - 24 in. W.C.", "default_pressure",
                            F::thousandths3),
              0, 24),
    withRange(settingsField(pressureMaximumId, "Maximum Pressure Limit", "Range :  Default - 24 in. W.C.",
                            "max_pressure", F::thousandths3),
              -8, 24, "default_pressure"),
    withRange(settingsField(pressureMinimumId, "Minimum Pressure Limit", "Range :  -8  - Default in. W.C.",
                            "min_pressure", F::thousandths3),
              -8, 24, {}, "default_pressure"),
    withRange(settingsField(pressureProportionalId, "Pressure Proportional Gain", "Range :  1 - 65536",
                            "pressure_prop", F::unsignedInteger),
              1, 65536),
    withRange(settingsField(pressureIntegralId, "Pressure Integral Gain", "Range :  1 - 65536", "pressure_intgral",
                            F::unsignedInteger),
              1, 65536),
    withRange(settingsField(pressureAltStartId, "Alternative Start Pressure", "Range :  0 - 24 in. W.C.",
                            "alt_start_pressure", F::thousandths3, firmware::altStartPressure),
              0, 24),
    withRange(settingsField(pressureDitherAmplitudeId, "Diher Amplitude", "Range :  1- 65536 ",
                            "press_dither_amplatude", F::unsignedInteger, firmware::dither),
              1, 65536),
    withRange(settingsField(pressureDitherPeriodId, "Dither Period", "Range :  1 - 65536", "press_dither_period",
                            F::unsignedInteger, firmware::dither),
              1, 65536),
    withRange(settingsField(pressureDitherEnabledId, "Dither Enabled", "Range :  0 - -1", "press_dither_enabled",
                            F::signedInteger, firmware::dither),
              -1, 0),
};
constexpr SettingsRead pressureReads[] = {
    {registerSpan("stroke_gain", "min_pressure")},
    {registerSpan("alt_start_pressure", "speed_threshold"), firmware::altStartPressure},
    {registerSpan("press_dither_period", "can_enable"), firmware::dither},
};
// can_enable shares the dither block's write and keeps the value read.
constexpr SettingsWrite pressureWrites[] = {
    {registerSpan("pressure_prop", "pressure_prop")},       {registerSpan("pressure_intgral", "pressure_intgral")},
    {registerSpan("min_pressure", "min_pressure")},         {registerSpan("max_pressure", "max_pressure")},
    {registerSpan("default_pressure", "default_pressure")}, {registerSpan("alt_start_pressure", "alt_start_pressure")},
    {registerSpan("press_dither_period", "can_enable")},
};

// The O2 sensor settings. The calibration timer is written on every version, though read only
// from 4.00 on.
constexpr SettingsField o2Fields[] = {
    withRange(settingsField(o2SetPointId, "O2 Sensor Set Point", "Range : 16 - 26 ", "o2_sp", F::afrRounded), 16, 26),
    withRange(settingsField(o2IntegralGainId, "O2 Integral Gain", "Range :  1 - 65536", "o2_intgral",
                            F::unsignedInteger),
              1, 65536),
    withRange(settingsField(o2WarmUpTimerId, "O2 Sensor Warm-up Timer", "Range :  0 - 300 sec", "warmup_timer_start",
                            F::unsignedInteger),
              0, 300),
    withRange(settingsField(o2CalibrationTimerId, "Calibration Warm-up Timer", "Range :  0 - 600 sec",
                            "cal_timer_start", F::unsignedInteger),
              0, 600),
    withRange(settingsField(o2DitherAmplitudeId, "Diher Amplitude", "Range :  1- 65536 ", "dither_amplatude",
                            F::unsignedInteger, firmware::dither),
              1, 65536),
    withRange(settingsField(o2DitherPeriodId, "Dither Period", "Range :  1 - 65536", "dither_period",
                            F::unsignedInteger, firmware::dither),
              1, 65536),
    withRange(settingsField(o2DitherEnabledId, "Dither Enabled", "Range :  0 - -1", "dither_enabled",
                            F::signedInteger, firmware::dither),
              -1, 0),
};
// The status-block version makes the second and third rows exclusive. Below firmware::statusBlocks
// the span from warmup_timer_start is read; from that version on, the governor block is read
// instead, never both. Traced for a version at or above statusBlocks, calibrationTimer and dither,
// the reads are: stroke_gain..min_pressure, governorBlock, cal_timer_start..afr_factor,
// dither_period..press_dither_period.
constexpr SettingsRead o2Reads[] = {
    {registerSpan("stroke_gain", "min_pressure")},
    {registerSpan("warmup_timer_start", "02_sp_used"), 0, firmware::statusBlocks},
    {governorBlock, firmware::statusBlocks},
    {registerSpan("cal_timer_start", "afr_factor"), firmware::calibrationTimer},
    {registerSpan("dither_period", "press_dither_period"), firmware::dither},
};
// press_dither_period shares the dither block's write and keeps the value read.
constexpr SettingsWrite o2Writes[] = {
    {registerSpan("o2_sp", "o2_sp")},
    {registerSpan("o2_intgral", "o2_intgral")},
    {registerSpan("warmup_timer_start", "warmup_timer_start")},
    {registerSpan("cal_timer_start", "cal_timer_start")},
    {registerSpan("dither_period", "press_dither_period")},
};

// "Governor Settings": two columns in field order. The hidden fields only carry their registers
// back in the governor block, which Change writes whole.
constexpr SettingsField governorFields[] = {
    settingsField(governorFieldIds[0], "Proportional Gain (Min)", "", "speed_p_min", F::unsignedInteger),
    settingsField(governorFieldIds[1], "Proportional Gain (Max)", "", "speed_p_max", F::unsignedInteger),
    settingsField(governorFieldIds[2], "Integral Gain (Min)", "", "speed_i_min", F::unsignedInteger),
    settingsField(governorFieldIds[3], "Intregral Gain (Max)", "", "speed_i_max", F::unsignedInteger),
    hiddenField(governorFieldIds[4], "transient_reset", "transient_reset", F::signedInteger),
    settingsField(governorFieldIds[5], "Speed Set Point", "", "requested_speed", F::unsignedInteger),
    settingsField(governorFieldIds[6], "Idle Delay Timer", "", "idle_delay", F::unsignedInteger),
    hiddenField(governorFieldIds[7], "speed_offset", "speed_offset", F::signedInteger),
    settingsField(governorFieldIds[8], "Speed Gain (ADC)", "", "speed_gain", F::unsignedInteger),
    settingsField(governorFieldIds[9], "Overspeed", "", "overspeed", F::unsignedInteger),
    settingsField(governorFieldIds[10], "Governor Offset", "", "gov_offset", F::signedInteger),
    settingsField(governorFieldIds[11], "Speed (Min)", "", "min_speed", F::unsignedInteger),
    settingsField(governorFieldIds[12], "Speed (Max)", "", "max_speed", F::unsignedInteger),
    settingsField(governorFieldIds[13], "Crank Speed", "", "crank_speed", F::unsignedInteger),
    settingsField(governorFieldIds[14], "Ramp Rate", "", "ramp_rate", F::unsignedInteger),
    settingsField(governorFieldIds[15], "Idle Speed", "", "idle_speed", F::unsignedInteger),
    settingsField(governorFieldIds[16], "Derivative Gain (Min)", "", "speed_deriv_g_min", F::unsignedInteger),
    settingsField(governorFieldIds[17], "Derivative Gain (Max)", "", "speed_deriv_g_max", F::unsignedInteger),
    settingsField(governorIcSpeedGainId, "Speed Gain (IC)", "", "ic_speed_gain", F::unsignedInteger,
                  firmware::pickupSensor),
};
// A single read with no version bounds, so every controller gets it. Whether the dialog opens at
// all rests on the support probe, which is read after it.
constexpr SettingsRead governorReads[] = {{governorBlock}};
// Change writes in this order: the governor block whole, then the derivative pair, then
// ic_speed_gain. The last carries a field that exists only from firmware::pickupSensor, so on an
// older controller that write is not sent while the first two are.
constexpr SettingsWrite governorWrites[] = {
    {governorBlock},
    {registerSpan("speed_deriv_g_min", "speed_deriv_g_max")},
    {registerSpan("ic_speed_gain", "ic_speed_gain")},
};

// "Dynamic O2 Sensor Set Point Schedule": pressure then O2 of each point, in tab order.
constexpr SettingsField scheduleFields[] = {
    settingsField(schedulePressureId(0), "Pressure Set point 1", "", "manpress0", F::thousandths2),
    settingsField(scheduleO2Id(0), "O2 Sensor Set point 1", "", "o2_sp0", F::afrFloored),
    settingsField(schedulePressureId(1), "Pressure Set point 2", "", "manpress1", F::thousandths2),
    settingsField(scheduleO2Id(1), "O2 Sensor Set point 2", "", "o2_sp1", F::afrFloored),
    settingsField(schedulePressureId(2), "Pressure Set point 3", "", "manpress2", F::thousandths2),
    settingsField(scheduleO2Id(2), "O2 Sensor Set point 3", "", "o2_sp2", F::afrFloored),
    settingsField(schedulePressureId(3), "Pressure Set point 4", "", "manpress3", F::thousandths2),
    settingsField(scheduleO2Id(3), "O2 Sensor Set point 4", "", "o2_sp3", F::afrFloored),
    settingsField(schedulePressureId(4), "Pressure Set point 5", "", "manpress4", F::thousandths2),
    settingsField(scheduleO2Id(4), "O2 Sensor Set point 5", "", "o2_sp4", F::afrFloored),
    settingsField(schedulePressureId(5), "Pressure Set point 6", "", "manpress5", F::thousandths2),
    settingsField(scheduleO2Id(5), "O2 Sensor Set point 6", "", "o2_sp5", F::afrFloored),
    settingsField(schedulePressureId(6), "Pressure Set point 7", "", "manpress6", F::thousandths2),
    settingsField(scheduleO2Id(6), "O2 Sensor Set point 7", "", "o2_sp6", F::afrFloored),
    settingsField(schedulePressureId(7), "Pressure Set point 8", "", "manpress7", F::thousandths2),
    settingsField(scheduleO2Id(7), "O2 Sensor Set point 8", "", "o2_sp7", F::afrFloored),
    settingsField(schedulePressureId(8), "Pressure Set point 9", "", "manpress8", F::thousandths2),
    settingsField(scheduleO2Id(8), "O2 Sensor Set point 9", "", "o2_sp8", F::afrFloored),
    settingsField(schedulePressureId(9), "Pressure Set point 10", "", "manpress9", F::thousandths2),
    settingsField(scheduleO2Id(9), "O2 Sensor Set point 10", "", "o2_sp9", F::afrFloored),
};
// The block Change writes whole: the points, the switch and pwm_timeout as read.
constexpr RegisterBlock scheduleBlock = registerSpan("manpress0", "pwm_timeout");
// Reading exactly the block that Change writes gives each register in it a value to send back,
// including the ones no field shows.
constexpr SettingsRead scheduleReads[] = {{scheduleBlock}};
// One write of the whole span from manpress0 to pwm_timeout, so it goes out as a single function
// 16 block.
constexpr SettingsWrite scheduleWrites[] = {{scheduleBlock}};

} // namespace

// Positional initialisation fills dialogId, title, fields, reads and writes in declaration order,
// and every later member keeps its default. The status goes to settingsStatusId, the version is
// not read again, and there is no version floor and no support probe.
const SettingsTable pressureTable{pressureDialogId, "Pressure Settings", pressureFields, pressureReads, pressureWrites};

// Re-reading the version matters here because o2Reads chooses between the warm-up span and the
// governor block by version. A controller changed since the connection therefore still gets the
// block that fits it.
const SettingsTable o2SettingsTable{
    .dialogId = o2SettingsDialogId,
    .title = "  ", // the title is two blanks
    .fields = o2Fields,
    .reads = o2Reads,
    .writes = o2Writes,
    .readsVersionFirst = true,
};

// settingsStatusId is 1034, the same id as governorFieldIds[3] (Integral Gain (Max)), so this
// dialog uses governorStatusId for its status line instead. There is no needsFirmware: support is
// judged by reading the derivative pair, not by version number.
const SettingsTable governorTable{
    .dialogId = governorDialogId,
    .title = "Governor Settings",
    .fields = governorFields,
    .reads = governorReads,
    .writes = governorWrites,
    .statusId = governorStatusId,
    // Only the governor's own pair tells whether the controller has one.
    .supportProbe = registerSpan("speed_deriv_g_min", "speed_deriv_g_max"),
    .unsupportedText = "This feature is not supported.",
};

// Two guards apply. The version is read again before the reads, and a controller below
// firmware::dynamicSchedule gets unsupportedText instead of the dialog. No probe is set, so the
// empty RegisterBlock default stays.
const SettingsTable scheduleTable{
    .dialogId = scheduleDialogId,
    .title = "Dynamic O2 Sensor Set Point Schedule",
    .fields = scheduleFields,
    .reads = scheduleReads,
    .writes = scheduleWrites,
    .readsVersionFirst = true,
    .needsFirmware = firmware::dynamicSchedule,
    .unsupportedText = "Feature not supported.",
};

// Keeps each read whose half-open range [sinceFirmware, beforeFirmware) holds the version, with a
// beforeFirmware of 0 meaning no upper bound. A version equal to beforeFirmware is left out, so at
// exactly firmware::statusBlocks the O2 dialog reads the governor block and not the warm-up span.
// The result keeps table order. A version below every sinceFirmware, or an empty reads span, gives
// an empty vector.
std::vector<RegisterBlock> readsBeforeOpening(const SettingsTable& table, int firmwareVersion)
{
    std::vector<RegisterBlock> blocks;
    for (const SettingsRead& read : table.reads)
        if (firmwareVersion >= read.sinceFirmware &&
            (read.beforeFirmware == 0 || firmwareVersion < read.beforeFirmware))
            blocks.push_back(read.block);
    return blocks;
}
