#pragma once

#include "settings/settings_dialog.h"

#include <optional>

// The engine speed governor (governorTable). Beyond its table: ic_speed_gain is read as the
// dialog opens, and its field is there only when that read succeeded; the ADC speed gain has an
// up-down control.
class GovernorSettingsDialog : public SettingsDialog {
public:
    GovernorSettingsDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    void onInit(WindowHandle dialog) override;
    [[nodiscard]] std::int16_t initialValue(const SettingsField& field) const override;
    [[nodiscard]] bool isFieldPresent(const SettingsField& field) const override;

    std::optional<std::int16_t> icSpeedGain_; // read as the dialog opens; empty when it failed
};
