// The comm-port selection dialog (template 108).

#include "shell/comm_port_dialog.h"

#include "comm/mbus_frames.h"
#include "resources/corvane_resources.h"

#include <cstdlib>
#include <string>

namespace {

// The port field is read into a buffer of 8 characters.
constexpr std::size_t portFieldLength = 8;

// Read as the C library reads a number (a non-number is 0); eight digits cannot overflow.
int portFieldNumber(const std::string& text) { return std::atoi(text.substr(0, portFieldLength).c_str()); }

} // namespace

CommPortDialog::CommPortDialog(Platform& platform, ShellState& state)
    : ModalDialog(platform, commPortDialogId), state_(state)
{}

void CommPortDialog::onInit(WindowHandle dialog)
{
    // Nothing is preset: the technician types both numbers afresh.
    platform_.setItemText(dialog, commPortNumberId, "");
    platform_.setItemText(dialog, commPortDeviceIdId, "");
    platform_.setItemTextLimit(dialog, commPortNumberId, static_cast<int>(portFieldLength));
    focusField(dialog, commPortNumberId);
}

void CommPortDialog::onOk(WindowHandle dialog)
{
    const int port = portFieldNumber(platform_.itemText(dialog, commPortNumberId));
    // "COM0", "COM-3" or a name too long for the resolver would be stored and opened as a file path.
    if (port < minComPortNumber || port > maxComPortNumber) {
        refuse(dialog, commPortNumberId, "Please enter a port number from 1 to 99999.");
        return;
    }
    bool isNumber = false;
    const unsigned deviceId = parseUnsignedField(platform_.itemText(dialog, commPortDeviceIdId), &isNumber);
    // Only an address a controller answers at: 0 (the broadcast, also an empty field) or a
    // reserved one would leave every request without a reply.
    if (!isNumber || deviceId < static_cast<unsigned>(lowestSlaveAddress) ||
        deviceId > static_cast<unsigned>(highestSlaveAddress)) {
        refuse(dialog, commPortDeviceIdId, "Please enter a device ID from 1 to 247.");
        return;
    }
    state_.portName = "COM" + std::to_string(port);
    state_.deviceId = deviceId;
    end(dialog, commandOk);
}

void CommPortDialog::refuse(WindowHandle dialog, int field, const char* text)
{
    (void)platform_.messageBox(dialog, text, "Notice", MessageIcon::warning, MessageButtons::ok);
    focusField(dialog, field);
}
