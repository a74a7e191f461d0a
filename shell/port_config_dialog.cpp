// The port-configuration dialog of Comm Port Properties.

#include "shell/port_config_dialog.h"

#include "resources/corvane_resources.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// Pairs the rate stored in the record with the text its combo box shows; onOk turns the text back
// into the rate by exact string match.
struct BaudChoice {
    long rate;
    const char* text;
};

constexpr std::array<BaudChoice, 12> baudChoices{{{110, "110"},
                                                  {300, "300"},
                                                  {600, "600"},
                                                  {1200, "1200"},
                                                  {2400, "2400"},
                                                  {4800, "4800"},
                                                  {9600, "9600"},
                                                  {14400, "14400"},
                                                  {19200, "19200"},
                                                  {38400, "38400"},
                                                  {57600, "57600"},
                                                  {115200, "115200"}}};
// An entry's index is what is stored, so the order matters: for data bits, index i means i + 5
// bits, so "7" at index 2 is stored as 7.
constexpr std::array<const char*, 4> dataBitsTexts{"5", "6", "7", "8"};
// Parity, stop bits and flow control are cast straight from these indices, so each table must keep
// its enum's order.
constexpr std::array<const char*, 5> parityTexts{"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 3> stopBitsTexts{"1", "1.5", "2"};
constexpr std::array<const char*, 3> flowControlTexts{"None", "Xon / Xoff", "Hardware"};

// The entry whose text is `text`, or -1: a combo box takes typed text too.
template <std::size_t count>
int indexOf(const std::array<const char*, count>& texts, std::string_view text)
{
    // The comparison is exact and case-sensitive, and the first match wins.
    for (std::size_t i = 0; i < count; ++i)
        if (text == texts[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace

PortConfigDialog::PortConfigDialog(Platform& platform, PortConfiguration& record, std::string portName)
    : ModalDialog(platform, portConfigDialogId), record_(record), portName_(std::move(portName))
{}

void PortConfigDialog::onInit(WindowHandle dialog)
{
    platform_.setItemText(dialog, portConfigPortNameId, portName_);
    // The lists are filled first, so the current values set below appear as entries of their
    // lists.
    for (const BaudChoice& choice : baudChoices)
        platform_.addComboItem(dialog, portConfigBaudId, choice.text);
    for (const char* text : dataBitsTexts)
        platform_.addComboItem(dialog, portConfigDataBitsId, text);
    for (const char* text : parityTexts)
        platform_.addComboItem(dialog, portConfigParityId, text);
    for (const char* text : stopBitsTexts)
        platform_.addComboItem(dialog, portConfigStopBitsId, text);
    for (const char* text : flowControlTexts)
        platform_.addComboItem(dialog, portConfigFlowControlId, text);

    // Parity, stop bits and flow control are shown by indexing the tables with the record's enum
    // values.
    platform_.setItemText(dialog, portConfigBaudId, std::to_string(record_.line.baud));
    platform_.setItemText(dialog, portConfigDataBitsId, std::to_string(record_.line.dataBits));
    platform_.setItemText(dialog, portConfigParityId, parityTexts[static_cast<std::size_t>(record_.line.parity)]);
    platform_.setItemText(dialog, portConfigStopBitsId, stopBitsTexts[static_cast<std::size_t>(record_.line.stopBits)]);
    platform_.setItemText(dialog, portConfigFlowControlId,
                          flowControlTexts[static_cast<std::size_t>(record_.flowControl)]);
    focusField(dialog, portConfigBaudId);
}

void PortConfigDialog::onOk(WindowHandle dialog)
{
    // Baud is matched against the entry texts, not parsed as a number: "09600" leaves baud at 0
    // and is refused like any text not in the list.
    const std::string baudText = platform_.itemText(dialog, portConfigBaudId);
    long baud = 0;
    for (const BaudChoice& choice : baudChoices)
        if (baudText == choice.text)
            baud = choice.rate;
    const int dataBits = indexOf(dataBitsTexts, platform_.itemText(dialog, portConfigDataBitsId));
    const int parity = indexOf(parityTexts, platform_.itemText(dialog, portConfigParityId));
    const int stopBits = indexOf(stopBitsTexts, platform_.itemText(dialog, portConfigStopBitsId));
    const int flowControl = indexOf(flowControlTexts, platform_.itemText(dialog, portConfigFlowControlId));
    // All five are checked before anything is written, so a refused OK leaves the record exactly
    // as it was.
    if (baud == 0 || dataBits < 0 || parity < 0 || stopBits < 0 || flowControl < 0) {
        // A typed value the line cannot have is not stored; the technician picks again.
        (void)platform_.messageBox(dialog, "Please choose each setting from its list.", "Port Properties",
                                   MessageIcon::warning, MessageButtons::ok);
        return;
    }
    // Adding 5 turns the index back into a bit count: "8" is at index 3, so 3 + 5 = 8.
    record_.line = LineSettings{baud, dataBits + 5, static_cast<Parity>(parity), static_cast<StopBits>(stopBits)};
    record_.flowControl = static_cast<FlowControl>(flowControl);
    // The dialog closes only after the whole record is written.
    end(dialog, commandOk);
}
