#pragma once

#include "comm/line_settings.h"
#include "platform/modal_dialog.h"

#include <string>

enum class FlowControl { none, xonXoff, hardware };

// The port configuration the technician chose under Comm Port Properties. The shell keeps it
// for the session; nothing applies it to the port: the Modbus line always runs at 9600 8E1.
// It starts as that line's settings.
struct PortConfiguration {
    LineSettings line = controllerLine;
    FlowControl flowControl = FlowControl::none;
    friend bool operator==(const PortConfiguration&, const PortConfiguration&) = default;
};

// "Port Properties" (template portConfigDialogId): one combo box per setting. OK stores the
// choice in the record; Cancel keeps the old one. Text typed into a combo box that is not one
// of its entries is refused with a message and the dialog stays open.
// run() gives 1 after OK, 2 after Cancel, -1 when the dialog cannot be created.
class PortConfigDialog : public ModalDialog {
public:
    PortConfigDialog(Platform& platform, PortConfiguration& record, std::string portName);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;

    PortConfiguration& record_;
    std::string portName_;
};
