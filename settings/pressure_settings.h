#pragma once

#include "settings/settings_dialog.h"

// The pressure gauge's scale, in in. W.C.: Change sets it to the limits entered.
struct PressureLimits {
    double& minimum;
    double& maximum;
};

// "Pressure Settings" (pressureTable): beyond its table, Change moves the pressure gauge's scale.
class PressureSettingsDialog : public SettingsDialog {
public:
    PressureSettingsDialog(SettingsSession& session, const RegisterSnapshot& read, PressureLimits limits);

private:
    void afterChange(const std::vector<std::int16_t>& entries) override;

    PressureLimits limits_;
};
