#pragma once

#include "platform.h"
#include "shell_state.h"


// The port numbers a technician can choose: "COMn" must stay a name the port resolver knows
// (at most 8 characters), so n runs from 1 to 99999.
inline constexpr int minComPortNumber = 1;
inline constexpr int maxComPortNumber = 99999;
// A Modbus slave address is one byte; 0 (an empty field) is kept as the technician's choice.
inline constexpr unsigned maxDeviceId = 255;

// "Select Communication Port" (template 108): the port number and the device id. OK sets
// ShellState::portName to "COMn" and ShellState::deviceId; Cancel changes nothing.
class CommPortDialog {
public:
    CommPortDialog(Platform& platform, ShellState& state) : platform_(platform), state_(state) {}

    // Runs the dialog modally: 1 after OK, 2 after Cancel, -1 when it cannot be created.
    [[nodiscard]] int run(WindowHandle owner);

private:
    std::intptr_t procedure(WindowHandle dialog, const Message& message);
    void onOk(WindowHandle dialog);
    void refuse(WindowHandle dialog, int field, const char* text);

    Platform& platform_;
    ShellState& state_;
};
