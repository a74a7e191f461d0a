// The comm-port selection dialog (template 108), with the serial ports found.

#include "shell/comm_port_dialog.h"

#include "comm/mbus_frames.h"
#include "comm/port_names.h"
#include "resources/corvane_resources.h"

#include <cstdlib>
#include <string>

namespace {

// The port field is read into a buffer of 8 characters.
constexpr std::size_t portFieldLength = 8;

// Read as the C library reads a number (a non-number is 0); eight digits cannot overflow.
int portFieldNumber(const std::string& text) { return std::atoi(text.substr(0, portFieldLength).c_str()); }

// A name from the file system, for a control: control bytes escaped.
std::string shown(const std::string& text)
{
    // Each byte below 0x20, and the byte 0x7F, becomes a four-character escape, so a tab (0x09)
    // shows as \x09. Bytes from 0x80 up pass unchanged, so multibyte names still read whole.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// A busy port lists each holder as its name and process id. Two holders give "busy (name 12, other
// 34)"; no holders give plain "busy".
std::string stateText(const PortProbe& probe)
{
    switch (probe.access) {
    case PortAccess::busy: {
        std::string text = "busy";
        for (std::size_t i = 0; i < probe.holders.size(); ++i)
            text += (i == 0 ? " (" : ", ") + shown(probe.holders[i].name) + " " + std::to_string(probe.holders[i].pid);
        return probe.holders.empty() ? text : text + ")";
    }
    case PortAccess::noPermission:
        return "no permission: join dialout";
    default:
        return std::string(portAccessName(probe.access));
    }
}

// Each part is joined with a separator only when text precedes it. Vendor, model and serial give
// "vendor model, serial S"; a lone serial gives "serial S" with no leading separator. The escaping
// runs once over the joined text.
std::string adapterText(const AdapterIdentity& adapter)
{
    std::string text = adapter.vendor;
    if (!adapter.model.empty())
        text += (text.empty() ? "" : " ") + adapter.model;
    if (!adapter.serial.empty())
        text += (text.empty() ? "" : ", ") + std::string("serial ") + adapter.serial;
    return shown(text);
}

} // namespace

CommPortDialog::CommPortDialog(Platform& platform, ShellState& state, PortFinderRoots roots, PortTest test)
    : ModalDialog(platform, commPortDialogId), state_(state), roots_(std::move(roots)), test_(std::move(test))
{}

void CommPortDialog::onInit(WindowHandle dialog)
{
    // Nothing is preset: the technician types both numbers afresh.
    platform_.setItemText(dialog, commPortNumberId, "");
    platform_.setItemText(dialog, commPortDeviceIdId, "");
    // The limit matches portFieldLength, so the field cannot hold more than portFieldNumber reads.
    platform_.setItemTextLimit(dialog, commPortNumberId, static_cast<int>(portFieldLength));
    platform_.addListColumn(dialog, commPortListId, "Port", 150);
    platform_.addListColumn(dialog, commPortListId, "Device", 90);
    platform_.addListColumn(dialog, commPortListId, "State", 90);
    platform_.addListColumn(dialog, commPortListId, "Adapter", 150);
    listPorts(dialog);
    focusField(dialog, commPortNumberId);
}

void CommPortDialog::listPorts(WindowHandle dialog)
{
    // Rows are deleted from the last one down, so each deletion leaves the indices still to be
    // deleted unchanged.
    for (int row = platform_.listItemCount(dialog, commPortListId) - 1; row >= 0; --row)
        platform_.deleteListItem(dialog, commPortListId, row);
    // ports_ is replaced whole and rows are added in its order, so a list row number indexes
    // ports_ directly in choose.
    ports_ = findSerialPorts(roots_);
    for (const FoundPort& port : ports_) {
        const int row = platform_.addListItem(dialog, commPortListId, shown(port.name));
        platform_.setListItemText(dialog, commPortListId, row, 1, shown(port.device));
        platform_.setListItemText(dialog, commPortListId, row, 2, stateText(port.probe));
        platform_.setListItemText(dialog, commPortListId, row, 3, adapterText(port.adapter));
    }
    if (ports_.empty())
        platform_.setItemText(dialog, commPortChosenId, "No serial port found.");
}

void CommPortDialog::choose(WindowHandle dialog, int row)
{
    // A row outside ports_ is ignored, such as -1 when no item has focus.
    if (row < 0 || row >= static_cast<int>(ports_.size()))
        return;
    const FoundPort& port = ports_[static_cast<std::size_t>(row)];
    // While filling_ is set, a change notice for the number field is not taken as typing. This
    // keeps the number set here from clearing the path chosen with it.
    filling_ = true;
    // Only a row from the ports folder whose name yields a COM number fills the number field. Any
    // other row, including a folder name without a number, is kept by its path and empties the
    // field.
    if (const std::optional<int> number = port.source == PortSource::portsFolder ? comPortNumber(port.name)
                                                                                  : std::nullopt) {
        chosenPath_.clear();
        platform_.setItemText(dialog, commPortNumberId, std::to_string(*number));
        platform_.setItemText(dialog, commPortChosenId, "Port: " + shown(port.name));
    } else {
        chosenPath_ = port.path;
        platform_.setItemText(dialog, commPortNumberId, "");
        platform_.setItemText(dialog, commPortChosenId, "Port: " + shown(port.path));
    }
    filling_ = false;
    platform_.setItemText(dialog, commPortTestResultId, "");
}

std::string CommPortDialog::chosenPort(WindowHandle dialog) const
{
    if (!chosenPath_.empty())
        return chosenPath_;
    // With no row path, the field decides: "7" gives "COM7", while an empty field or "0" reads as
    // 0 and gives an empty name.
    const int port = portFieldNumber(platform_.itemText(dialog, commPortNumberId));
    return port >= minComPortNumber && port <= maxComPortNumber ? "COM" + std::to_string(port) : std::string();
}

void CommPortDialog::onCommand(WindowHandle dialog, int id, int code)
{
    // Only typing after a row with a path was chosen drops that path. A number typed after a COMn
    // row needs nothing, since that row left the path empty.
    if (id == commPortNumberId && code == notifyChanged && !filling_ && !chosenPath_.empty()) {
        // A number typed is the port now, not the row.
        chosenPath_.clear();
        platform_.setItemText(dialog, commPortChosenId, "");
    } else if (id == commPortTestId && code == notifyClicked) {
        test(dialog);
    } else if (id == commPortRefreshId && code == notifyClicked) {
        listPorts(dialog);
    }
}

std::intptr_t CommPortDialog::onMessage(WindowHandle dialog, const Message& message)
{
    // A click in the port list chooses the row that holds focus; every message is answered 0.
    if (message.kind == MessageKind::notify && message.id == commPortListId && message.code == notifyListClick)
        choose(dialog, platform_.listFocusedItem(dialog, commPortListId));
    return 0;
}

void CommPortDialog::test(WindowHandle dialog)
{
    const std::string port = chosenPort(dialog);
    if (port.empty()) {
        refuse(dialog, commPortNumberId, "Please choose a port from the list or enter its number.");
        return;
    }
    const std::optional<unsigned> deviceId = deviceIdEntered(dialog);
    // An empty test function leaves the result line blank; a refused device id leaves the line as
    // it was.
    if (deviceId)
        platform_.setItemText(dialog, commPortTestResultId, test_ ? test_(port, *deviceId) : std::string());
}

void CommPortDialog::onOk(WindowHandle dialog)
{
    // Only the first eight characters are read, so "123456789" is taken as 12345678, which is
    // above the maximum and refused.
    const int port = portFieldNumber(platform_.itemText(dialog, commPortNumberId));
    // "COM0", "COM-3" or a name too long for the resolver would be stored and opened as a file path.
    if (chosenPath_.empty() && (port < minComPortNumber || port > maxComPortNumber)) {
        refuse(dialog, commPortNumberId, "Please enter a port number from 1 to 99999.");
        return;
    }
    const std::optional<unsigned> deviceId = deviceIdEntered(dialog);
    if (!deviceId)
        return;
    // ShellState changes only here, after both the port and the device id have passed, so a
    // refusal leaves it as it was.
    state_.portName = chosenPath_.empty() ? "COM" + std::to_string(port) : chosenPath_;
    state_.deviceId = *deviceId;
    end(dialog, commandOk);
}

std::optional<unsigned> CommPortDialog::deviceIdEntered(WindowHandle dialog)
{
    bool isNumber = false;
    const unsigned deviceId = parseUnsignedField(platform_.itemText(dialog, commPortDeviceIdId), &isNumber);
    // Only an address a controller answers at: 0 (the broadcast, also an empty field) or a
    // reserved one would leave every request without a reply.
    if (!isNumber || deviceId < static_cast<unsigned>(lowestSlaveAddress) ||
        deviceId > static_cast<unsigned>(highestSlaveAddress)) {
        refuse(dialog, commPortDeviceIdId, "Please enter a device ID from 1 to 247.");
        return std::nullopt;
    }
    return deviceId;
}

void CommPortDialog::refuse(WindowHandle dialog, int field, const char* text)
{
    (void)platform_.messageBox(dialog, text, "Notice", MessageIcon::warning, MessageButtons::ok);
    // Focus returns to the refused field after the box, so the entry can be corrected at once.
    focusField(dialog, field);
}
