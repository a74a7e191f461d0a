#pragma once

#include "platform/modal_dialog.h"
#include "shell/shell_state.h"

// The port numbers a technician can choose: "COMn" must stay a name the port resolver knows
// (at most 8 characters), so n runs from 1 to 99999.
inline constexpr int minComPortNumber = 1;
inline constexpr int maxComPortNumber = 99999;

// "Select Communication Port" (template 108): the port number and the device id. OK sets
// ShellState::portName to "COMn" and ShellState::deviceId; Cancel changes nothing.
// run() gives 1 after OK, 2 after Cancel, -1 when the dialog cannot be created.
class CommPortDialog : public ModalDialog {
public:
    CommPortDialog(Platform& platform, ShellState& state);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;
    void refuse(WindowHandle dialog, int field, const char* text);

    ShellState& state_;
};
