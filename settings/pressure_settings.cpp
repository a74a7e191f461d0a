#include "settings/pressure_settings.h"

#include <algorithm>

namespace {

// Field `controlId`'s entry of a Change.
std::int16_t entryOf(const std::vector<std::int16_t>& entries, int controlId)
{
    const auto field = std::find_if(pressureTable.fields.begin(), pressureTable.fields.end(),
                                    [controlId](const SettingsField& f) { return f.controlId == controlId; });
    return entries[static_cast<std::size_t>(field - pressureTable.fields.begin())];
}

} // namespace

PressureSettingsDialog::PressureSettingsDialog(SettingsSession& session, const RegisterSnapshot& read,
                                               PressureLimits limits)
    : SettingsDialog(session, pressureTable, read), limits_(limits)
{}

void PressureSettingsDialog::afterChange(const std::vector<std::int16_t>& entries)
{
    // The gauge follows what was entered, whether the controller took it or not.
    limits_.minimum = entryOf(entries, pressureMinimumId) / 1000.0;
    limits_.maximum = entryOf(entries, pressureMaximumId) / 1000.0;
}
