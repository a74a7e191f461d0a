#pragma once

#include "platform/modal_dialog.h"
#include "shell/shell_state.h"

// The settings password that guards the engineering commands (Calibrate Valve, Digital Inputs,
// O2 Sensor Cal). Its only outcome is ShellState::accessDenied: a correct code clears it,
// Cancel sets it; a wrong code keeps the dialog open and changes nothing.
// run() gives 1 after a correct code, 2 after Cancel, -1 when the dialog cannot be created
// (accessDenied is then left as it was).
class PasswordDialog : public ModalDialog {
public:
    PasswordDialog(Platform& platform, ShellState& state);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;
    void onCancel(WindowHandle dialog) override;

    ShellState& state_;
};

// Either code grants the same access.
[[nodiscard]] bool isSettingsPassword(unsigned code);
