#include "settings/o2_settings.h"

#include "comm/firmware_gates.h"

#include <array>

namespace {

enum O2Field : std::size_t {
    setPoint,
    integralGain,
    warmUpTimer,
    calibrationTimer,
    ditherAmplitude,
    ditherPeriod,
    ditherEnabled,
};

// The calibration timer is written on every version, though read only from 4.00 on.
constexpr std::array<SettingsField, 7> o2Fields{{
    {o2SetPointId, "O2 Sensor Set Point", 114, FieldFormat::afrRounded},
    {o2IntegralGainId, "O2 Integral Gain", 130, FieldFormat::unsignedInteger},
    {o2WarmUpTimerId, "O2 Sensor Warm-up Timer", 145, FieldFormat::unsignedInteger},
    {o2CalibrationTimerId, "Calibration Warm-up Timer", 184, FieldFormat::unsignedInteger},
    {o2DitherAmplitudeId, "Diher Amplitude", 106, FieldFormat::unsignedInteger, firmware::dither},
    {o2DitherPeriodId, "Dither Period", 105, FieldFormat::unsignedInteger, firmware::dither},
    {o2DitherEnabledId, "Dither Enabled", 107, FieldFormat::signedInteger, firmware::dither},
}};

// Shown for the calibration timer where the controller has no register to read it from.
constexpr std::int16_t defaultCalibrationSeconds = 60;
// press_dither_period shares the dither block's write and keeps the value read.
constexpr int pressDitherPeriodRef = 108;

} // namespace

O2SettingsDialog::O2SettingsDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, o2SettingsDialogId, o2Fields, read)
{}

std::int16_t O2SettingsDialog::initialValue(const SettingsField& field) const
{
    if (field.controlId == o2CalibrationTimerId && !hasFirmware(firmware::calibrationTimer))
        return defaultCalibrationSeconds;
    return SettingsDialog::initialValue(field);
}

bool O2SettingsDialog::writeChanges(const std::vector<std::int16_t>& entries)
{
    bool written = true;
    for (const O2Field field : {setPoint, integralGain, warmUpTimer, calibrationTimer})
        written = writeField(entries, field) && written;
    if (hasFirmware(firmware::dither))
        written = writeRegisters(o2Fields[ditherPeriod].reference,
                                 {entries[ditherPeriod], entries[ditherAmplitude], entries[ditherEnabled],
                                  read_.value(pressDitherPeriodRef)}) &&
                  written;
    return written;
}
