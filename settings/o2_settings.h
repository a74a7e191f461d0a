#pragma once

#include "settings/settings_dialog.h"

// The O2 sensor loop (o2SettingsTable): the set point as an air/fuel ratio, on the scale of the
// live value. Beyond its table: the calibration timer shows a default where the controller has
// no register to read it from.
class O2SettingsDialog : public SettingsDialog {
public:
    O2SettingsDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    [[nodiscard]] std::int16_t initialValue(const SettingsField& field) const override;
};
