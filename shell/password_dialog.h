#pragma once

#include "platform.h"
#include "shell_state.h"

#include <cstdint>

// The settings password that guards the engineering commands (Calibrate Valve, Digital Inputs,
// O2 Sensor Cal). Its only outcome is ShellState::accessDenied: a correct code clears it,
// Cancel sets it; a wrong code keeps the dialog open and changes nothing.
class PasswordDialog {
public:
    PasswordDialog(Platform& platform, ShellState& state) : platform_(platform), state_(state) {}

    // Runs the dialog modally: 1 after a correct code, 2 after Cancel, -1 when it cannot be
    // created (accessDenied is then left as it was).
    [[nodiscard]] int run(WindowHandle owner);

private:
    std::intptr_t procedure(WindowHandle dialog, const Message& message);
    void onOk(WindowHandle dialog);

    Platform& platform_;
    ShellState& state_;
};

// Either code grants the same access.
[[nodiscard]] bool isSettingsPassword(unsigned code);
