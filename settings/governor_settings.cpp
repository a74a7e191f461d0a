#include "settings/governor_settings.h"

#include "comm/firmware_gates.h"

#include <array>

namespace {

// Fields 0 to 15 are registers 155 to 170 of the governor block; 4 and 7 are hidden and only
// carry their values back.
constexpr std::array<SettingsField, 19> governorFields{{
    {governorFieldIds[0], "Proportional Gain (Min)", 155, FieldFormat::unsignedInteger},
    {governorFieldIds[1], "Proportional Gain (Max)", 156, FieldFormat::unsignedInteger},
    {governorFieldIds[2], "Integral Gain (Min)", 157, FieldFormat::unsignedInteger},
    {governorFieldIds[3], "Intregral Gain (Max)", 158, FieldFormat::unsignedInteger},
    {governorFieldIds[4], "transient_reset", 159, FieldFormat::signedInteger},
    {governorFieldIds[5], "Speed Set Point", 160, FieldFormat::unsignedInteger},
    {governorFieldIds[6], "Idle Delay Timer", 161, FieldFormat::unsignedInteger},
    {governorFieldIds[7], "speed_offset", 162, FieldFormat::signedInteger},
    {governorFieldIds[8], "Speed Gain (ADC)", 163, FieldFormat::unsignedInteger},
    {governorFieldIds[9], "Overspeed", 164, FieldFormat::unsignedInteger},
    {governorFieldIds[10], "Governor Offset", 165, FieldFormat::signedInteger},
    {governorFieldIds[11], "Speed (Min)", 166, FieldFormat::unsignedInteger},
    {governorFieldIds[12], "Speed (Max)", 167, FieldFormat::unsignedInteger},
    {governorFieldIds[13], "Crank Speed", 168, FieldFormat::unsignedInteger},
    {governorFieldIds[14], "Ramp Rate", 169, FieldFormat::unsignedInteger},
    {governorFieldIds[15], "Idle Speed", 170, FieldFormat::unsignedInteger},
    {governorFieldIds[16], "Derivative Gain (Min)", 178, FieldFormat::unsignedInteger},
    {governorFieldIds[17], "Derivative Gain (Max)", 179, FieldFormat::unsignedInteger},
    {governorIcSpeedGainId, "Speed Gain (IC)", 186, FieldFormat::unsignedInteger, firmware::pickupSensor},
}};

constexpr std::size_t firstBlockField = 0;  // register 155
constexpr std::size_t blockFieldCount = 16; // registers 155..170
constexpr std::size_t derivativeMinField = 16;
constexpr std::size_t derivativeMaxField = 17;
constexpr std::size_t icSpeedGainField = 18;

// The governor block as read and written whole.
constexpr int governorBlockRef = 145;
constexpr int governorBlockCount = 27;

constexpr int speedGainLowest = 100;
constexpr int speedGainHighest = 32000;

} // namespace

GovernorSettingsDialog::GovernorSettingsDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, governorDialogId, governorFields, read, governorStatusId)
{}

void GovernorSettingsDialog::onInit(WindowHandle dialog)
{
    platform_.setUpDownRange(dialog, governorSpeedGainUpDownId, speedGainLowest, speedGainHighest);
    icSpeedGain_.reset();
    if (hasFirmware(firmware::pickupSensor)) {
        std::int16_t pair[2] = {};
        // A failed read leaves the field empty and disabled: nothing unknown is written back.
        if (session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId),
                                                 governorFields[icSpeedGainField].reference, pair, 2) == MB_SUCCESS)
            icSpeedGain_ = pair[0];
    }
    SettingsDialog::onInit(dialog);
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

bool GovernorSettingsDialog::writeChanges(const std::vector<std::int16_t>& entries)
{
    std::vector<std::int16_t> block;
    for (int reference = governorBlockRef; reference < governorBlockRef + governorBlockCount; ++reference)
        block.push_back(read_.value(reference));
    const int firstShown = governorFields[firstBlockField].reference;
    for (std::size_t i = 0; i < blockFieldCount; ++i)
        block[static_cast<std::size_t>(firstShown - governorBlockRef) + i] = entries[firstBlockField + i];
    bool written = writeRegisters(governorBlockRef, block);
    written = writeRegisters(governorFields[derivativeMinField].reference,
                             {entries[derivativeMinField], entries[derivativeMaxField]}) &&
              written;
    if (icSpeedGain_)
        written = writeField(entries, icSpeedGainField) && written;
    return written;
}
