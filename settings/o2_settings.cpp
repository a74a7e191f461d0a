#include "settings/o2_settings.h"

#include "comm/firmware_gates.h"

namespace {

// Shown for the calibration timer where the controller has no register to read it from.
constexpr std::int16_t defaultCalibrationSeconds = 60;

} // namespace

O2SettingsDialog::O2SettingsDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, o2SettingsTable, read)
{}

std::int16_t O2SettingsDialog::initialValue(const SettingsField& field) const
{
    if (field.controlId == o2CalibrationTimerId && !hasFirmware(firmware::calibrationTimer))
        return defaultCalibrationSeconds;
    return SettingsDialog::initialValue(field);
}
