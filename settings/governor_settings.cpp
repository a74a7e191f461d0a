/*
 * Adds two things to the governor table dialog: an up-down range for the speed gain, and the
 * optional ic_speed_gain field. onInit reads ic_speed_gain on firmware past the pickup sensor
 * gate, before the base setup runs. initialValue and isFieldPresent answer for that field from the
 * result and pass every other field to the base.
 */
#include "settings/governor_settings.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"

namespace {

// What the up-down control steps through.
constexpr int speedGainLowest = 100;
constexpr int speedGainHighest = 32000;

} // namespace

GovernorSettingsDialog::GovernorSettingsDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, governorTable, read)
{}

void GovernorSettingsDialog::onInit(WindowHandle dialog)
{
    platform_.setUpDownRange(dialog, governorSpeedGainUpDownId, speedGainLowest, speedGainHighest);
    // Cleared at each opening, so older firmware or a failed read never shows a value from before.
    icSpeedGain_.reset();
    if (hasFirmware(firmware::pickupSensor)) {
        std::int16_t pair[2] = {};
        // A failed read leaves the field empty and disabled: nothing unknown is written back.
        if (session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId), registerRef("ic_speed_gain"),
                                                 pair, 2) == MB_SUCCESS)
            icSpeedGain_ = pair[0];
    }
    SettingsDialog::onInit(dialog);
    // Blanked after the base setup, so an absent field shows no text, whatever the base setup put
    // there.
    if (!icSpeedGain_)
        platform_.setItemText(dialog, governorIcSpeedGainId, "");
}

std::int16_t GovernorSettingsDialog::initialValue(const SettingsField& field) const
{
    if (field.controlId == governorIcSpeedGainId)
        return icSpeedGain_.value_or(0);
    return SettingsDialog::initialValue(field);
}

bool GovernorSettingsDialog::isFieldPresent(const SettingsField& field) const
{
    if (field.controlId == governorIcSpeedGainId)
        return icSpeedGain_.has_value();
    return SettingsDialog::isFieldPresent(field);
}
