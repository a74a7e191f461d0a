#include "settings/register_editor.h"

#include "comm/firmware_gates.h"
#include "comm/mbus_frames.h"
#include "comm/register_catalogue.h"
#include "settings/field_values.h"

#include <string>

namespace {

// The columns start narrow and widen to their longest text, so the list shows both whole.
constexpr int columnWidthPixels = 0;
constexpr std::string_view modbusAddressName = "modbus_address";

std::string_view rowName(int row) { return registerNameTable[static_cast<std::size_t>(row)]; }

} // namespace

int registerEditorRowCount(int firmwareVersion)
{
    // Each version adds the rows up to a register of its own.
    struct Listing {
        int sinceFirmware;
        std::string_view lastName;
    };
    constexpr Listing listings[] = {
        {firmware::extendedSettings, "table_p6"},
        {firmware::dither, "can_enable"},
        {firmware::pickupSensor, "delay_timer"},
        {firmware::statusBlocks, "force_o2"},
        {0, "02_sp_used"},
    };
    for (const Listing& listing : listings) {
        if (firmwareVersion < listing.sinceFirmware)
            continue;
        for (int row = 0; row < registerNameRows; ++row)
            if (rowName(row) == listing.lastName)
                return row + 1;
    }
    return 0;
}

RegisterEditorDialog::RegisterEditorDialog(SettingsSession& session, const RegisterSnapshot& read)
    : ModalDialog(session.platform, registerEditorDialogId), session_(session), read_(read)
{}

void RegisterEditorDialog::onInit(WindowHandle dialog)
{
    values_.clear();
    chosenRow_ = -1;
    platform_.addListColumn(dialog, editorListId, "Register", columnWidthPixels);
    platform_.addListColumn(dialog, editorListId, "Current Value", columnWidthPixels);
    const int rows = registerEditorRowCount(session_.firmwareVersion);
    for (int row = 0; row < rows; ++row) {
        const std::int16_t value = read_.value(*registerReferenceForRow(row));
        values_[rowName(row)] = value;
        const int item = platform_.addListItem(dialog, editorListId, std::string(rowName(row)));
        platform_.setListItemText(dialog, editorListId, item, 1, std::to_string(value));
    }
    platform_.focusItem(dialog, editorListId);
}

std::intptr_t RegisterEditorDialog::onMessage(WindowHandle dialog, const Message& message)
{
    if (message.kind == MessageKind::notify && message.id == editorListId && message.code == notifyListClick) {
        const int row = platform_.listFocusedItem(dialog, editorListId);
        if (row < 0)
            return 0; // a click beside every row
        choose(dialog, row);
        focusField(dialog, editorValueId);
    }
    return 0;
}

void RegisterEditorDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id == editorChangeId && code == notifyClicked) {
        change(dialog);
    } else if (id == editorValueId && code == notifySetFocus) {
        // From the keyboard: the row the list's cursor is on when the technician tabs over.
        const int row = platform_.listFocusedItem(dialog, editorListId);
        if (row >= 0 && row != chosenRow_)
            choose(dialog, row);
        platform_.selectAllItemText(dialog, editorValueId);
    }
}

void RegisterEditorDialog::choose(WindowHandle dialog, int row)
{
    chosenRow_ = row;
    platform_.setItemText(dialog, editorValueId, std::to_string(values_[rowName(row)]));
}

void RegisterEditorDialog::change(WindowHandle dialog)
{
    if (!platform_.itemModified(dialog, editorValueId))
        return; // nothing typed since the last Change
    // The row the technician sees highlighted, even when the arrow keys moved there after the
    // field was filled from another row.
    const int row = platform_.listFocusedItem(dialog, editorListId);
    if (row < 0) {
        refuse(dialog, "Choose a register in the list first.");
        return;
    }
    chosenRow_ = row;
    const std::string_view name = rowName(chosenRow_);
    const std::optional<std::int16_t> value =
        parseEntry(FieldFormat::rawInteger, platform_.itemText(dialog, editorValueId), AfrScale{});
    if (!value) {
        refuse(dialog, std::string(name) + ": " + entryRule(FieldFormat::rawInteger, AfrScale{}));
        return;
    }
    if (name == modbusAddressName && (*value < lowestSlaveAddress || *value > highestSlaveAddress)) {
        refuse(dialog, std::string(name) + ": enter a device address from 1 to 247.");
        return;
    }
    const int reference = *registerReferenceForRow(chosenRow_);
    if (session_.master.writeSingleRegister(static_cast<int>(session_.deviceId), reference, *value) != MB_SUCCESS) {
        // The list shows what the controller holds: a failed write leaves the row as it was.
        refuse(dialog, "Failed to update the settings.");
        return;
    }
    values_[name] = *value;
    platform_.setListItemText(dialog, editorListId, chosenRow_, 1, std::to_string(*value));
    platform_.setItemModified(dialog, editorValueId, false);
    // After a change of the controller's address the following traffic goes to the new one.
    const std::int16_t address = values_[modbusAddressName];
    if (address >= lowestSlaveAddress && address <= highestSlaveAddress)
        session_.deviceId = static_cast<unsigned>(address);
}

void RegisterEditorDialog::refuse(WindowHandle dialog, const std::string& text)
{
    (void)platform_.messageBox(dialog, text, "Notice", MessageIcon::warning, MessageButtons::ok);
    focusField(dialog, editorValueId);
}

void RegisterEditorDialog::onOk(WindowHandle dialog)
{
    const ModbusResult saved = session_.master.writeSingleRegister(static_cast<int>(session_.deviceId),
                                                                   saveDataCommandRef, saveDataCommitValue);
    end(dialog, saved == MB_SUCCESS ? editorClosed : editorSaveFailed);
}

void RegisterEditorDialog::onCancel(WindowHandle dialog)
{
    end(dialog, editorClosed); // changes already written stay, uncommitted
}
