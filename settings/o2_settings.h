#pragma once

#include "settings/settings_dialog.h"

// The O2 sensor loop: the set point (as an air/fuel ratio, on the scale of the live value), the
// integral gain, the sensor and calibration warm-up timers and the O2 dither (from 6.05). Reads
// before it opens: 28..29, 112..133, 145..171 (145..154 before 1.40), 184..185 (from 4.00),
// 105..108 (from 6.05).
class O2SettingsDialog : public SettingsDialog {
public:
    O2SettingsDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    bool writeChanges(const std::vector<std::int16_t>& entries) override;
    [[nodiscard]] std::int16_t initialValue(const SettingsField& field) const override;
};
