#pragma once

#include "comm/port_finder.h"
#include "platform/modal_dialog.h"
#include "shell/shell_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The port numbers a technician can choose: "COMn" must stay a name the port resolver knows
// (at most 8 characters), so n runs from 1 to 99999.
inline constexpr int minComPortNumber = 1;
inline constexpr int maxComPortNumber = 99999;

// Asks the controller at deviceId on the port for its version and serial number; the line for
// the dialog ("Firmware 7.20, serial number 21457" or why not).
using PortTest = std::function<std::string(const std::string& port, unsigned deviceId)>;

// "Select Communication Port" (template 108): the port number and the device id, and beside them
// the serial ports found with whether each can be opened now. A row chosen is the port: a COMn
// link fills the number; another row (a /dev/serial/by-id link, which survives replugging, or a
// device) is kept by its path. Test asks the controller at the device id on the chosen port.
// OK sets ShellState::portName ("COMn" or the path) and ShellState::deviceId; Cancel changes
// nothing. run() gives 1 after OK, 2 after Cancel, -1 when the dialog cannot be created.
class CommPortDialog : public ModalDialog {
public:
    CommPortDialog(Platform& platform, ShellState& state, PortFinderRoots roots, PortTest test);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    void refuse(WindowHandle dialog, int field, const char* text);
    // The device id typed, or nullopt once refused.
    [[nodiscard]] std::optional<unsigned> deviceIdEntered(WindowHandle dialog);
    void listPorts(WindowHandle dialog);
    void choose(WindowHandle dialog, int row);
    void test(WindowHandle dialog);
    // The port as chosen now: the row's path, else "COMn" from the field; empty when neither.
    [[nodiscard]] std::string chosenPort(WindowHandle dialog) const;

    ShellState& state_;
    PortFinderRoots roots_;
    PortTest test_;
    std::vector<FoundPort> ports_;
    std::string chosenPath_; // a row other than a COMn link; empty when the number decides
    bool filling_ = false;   // the dialog sets the number itself: not the technician's typing
};
