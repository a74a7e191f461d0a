#pragma once

#include "settings/settings_dialog.h"

#include <optional>

// The engine speed governor: gains, the speed set point, timers, limits and speed gains, all
// plain integers. Change writes the block 145..171 whole (the registers it does not show with
// the values read), 178..179, and ic_speed_gain (from 4.40). Reads before it opens: 145..171
// and 178..179; ic_speed_gain is read as it opens.
class GovernorSettingsDialog : public SettingsDialog {
public:
    GovernorSettingsDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    void onInit(WindowHandle dialog) override;
    bool writeChanges(const std::vector<std::int16_t>& entries) override;
    [[nodiscard]] std::int16_t initialValue(const SettingsField& field) const override;
    [[nodiscard]] bool isFieldPresent(const SettingsField& field) const override;

    std::optional<std::int16_t> icSpeedGain_; // read as the dialog opens; empty when it failed
};
