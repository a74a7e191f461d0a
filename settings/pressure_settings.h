#pragma once

#include "settings/settings_dialog.h"

// The pressure gauge's scale, in in. W.C.: Change sets it to the limits entered.
struct PressureLimits {
    double& minimum;
    double& maximum;
};

// "Pressure Settings": default pressure, the limits, the pressure loop's gains, the alternative
// start pressure (from 4.62) and the pressure dither (from 6.05). Reads before it opens:
// 112..133, 188..189 (from 4.62), 108..111 (from 6.05).
class PressureSettingsDialog : public SettingsDialog {
public:
    PressureSettingsDialog(SettingsSession& session, const RegisterSnapshot& read, PressureLimits limits);

private:
    bool writeChanges(const std::vector<std::int16_t>& entries) override;
    void afterChange(const std::vector<std::int16_t>& entries) override;

    PressureLimits limits_;
};
