#include "settings/pressure_settings.h"

#include "comm/firmware_gates.h"

#include <array>

namespace {

// Field order: the order of the entries Change hands to writeChanges.
enum PressureField : std::size_t {
    defaultPressure,
    maximumPressure,
    minimumPressure,
    proportionalGain,
    integralGain,
    altStartPressure,
    ditherAmplitude,
    ditherPeriod,
    ditherEnabled,
};

constexpr std::array<SettingsField, 9> pressureFields{{
    {pressureDefaultId, "Default Pressure", 123, FieldFormat::thousandths3},
    {pressureMaximumId, "Maximum Pressure Limit", 132, FieldFormat::thousandths3},
    {pressureMinimumId, "Minimum Pressure Limit", 133, FieldFormat::thousandths3},
    {pressureProportionalId, "Pressure Proportional Gain", 126, FieldFormat::unsignedInteger},
    {pressureIntegralId, "Pressure Integral Gain", 127, FieldFormat::unsignedInteger},
    {pressureAltStartId, "Alternative Start Pressure", 188, FieldFormat::thousandths3, firmware::altStartPressure},
    {pressureDitherAmplitudeId, "Diher Amplitude", 109, FieldFormat::unsignedInteger, firmware::dither},
    {pressureDitherPeriodId, "Dither Period", 108, FieldFormat::unsignedInteger, firmware::dither},
    {pressureDitherEnabledId, "Dither Enabled", 110, FieldFormat::signedInteger, firmware::dither},
}};

// can_enable shares the dither block's write and keeps the value read.
constexpr int canEnableRef = 111;

} // namespace

PressureSettingsDialog::PressureSettingsDialog(SettingsSession& session, const RegisterSnapshot& read,
                                               PressureLimits limits)
    : SettingsDialog(session, pressureDialogId, pressureFields, read), limits_(limits)
{}

bool PressureSettingsDialog::writeChanges(const std::vector<std::int16_t>& entries)
{
    bool written = true;
    for (const PressureField field :
         {proportionalGain, integralGain, minimumPressure, maximumPressure, defaultPressure})
        written = writeField(entries, field) && written;
    if (hasFirmware(firmware::altStartPressure))
        written = writeField(entries, altStartPressure) && written;
    if (hasFirmware(firmware::dither))
        written = writeRegisters(pressureFields[ditherPeriod].reference,
                                 {entries[ditherPeriod], entries[ditherAmplitude], entries[ditherEnabled],
                                  read_.value(canEnableRef)}) &&
                  written;
    return written;
}

void PressureSettingsDialog::afterChange(const std::vector<std::int16_t>& entries)
{
    // The gauge follows what was entered, whether the controller took it or not.
    limits_.minimum = entries[minimumPressure] / 1000.0;
    limits_.maximum = entries[maximumPressure] / 1000.0;
}
