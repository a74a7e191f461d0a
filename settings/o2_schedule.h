#pragma once

#include "settings/settings_dialog.h"

#include <array>

// The dialog's own timer: the link check every 500 ms.
inline constexpr int scheduleTimerId = 275;
inline constexpr int scheduleTimerPeriodMs = 500;

inline constexpr const char* scheduleOnText = "Dynamic schedule is on.";
inline constexpr const char* scheduleOffText = "Dynamic schedule is off.";

// A ten-point table that makes the O2 set point follow the manifold pressure, and its switch
// (scheduleTable). There is no Save && Close: Close sends the save command, Enable/Disable
// writes the switch and closes without one. A 500 ms read keeps an eye on the link.
class O2ScheduleDialog : public SettingsDialog {
public:
    O2ScheduleDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    void onInit(WindowHandle dialog) override;
    void onCancel(WindowHandle dialog) override;
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    bool writeChanges(const std::vector<std::int16_t>& entries) override;

    bool saveFailed_ = false; // the last Close could not save: the next one closes anyway
    bool linkLost_ = false;   // the link check failed: checks wait for a write that gets through
};
