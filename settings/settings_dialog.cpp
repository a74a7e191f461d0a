/*
 * Fills each field of the table from the register snapshot read before the dialog opened, and
 * remembers the text each one showed. Change sends the table's writes block by block: a field
 * whose text is unchanged, or whose register is absent, gives back the snapshot value, and only
 * edited fields are parsed. Close ends the dialog and resumes polling. Save && Close sends the
 * save command first and stays open if that fails. startCommand clears lineLost_ at the start of
 * each command, and sent() sets it, so that after one unanswered request the later writes of that
 * command return false without going on the line.
 */
#include "settings/settings_dialog.h"

#include "comm/register_catalogue.h"

#include <algorithm>

SettingsDialog::SettingsDialog(SettingsSession& session, const SettingsTable& table, const RegisterSnapshot& read)
    : ModalDialog(session.platform, table.dialogId), session_(session), read_(read), table_(table)
{}

std::int16_t SettingsDialog::initialValue(const SettingsField& field) const { return read_.value(field.reference); }

void SettingsDialog::onInit(WindowHandle dialog)
{
    // shownTexts_ must stay index-aligned with table_.fields, because onOk compares shownTexts_[i]
    // against field i; clearing it first keeps a repeated onInit from appending a second set.
    shownTexts_.clear();
    int firstEnabled = -1;
    for (const SettingsField& field : table_.fields) {
        const std::string text = showRegister(field.format, initialValue(field), session_.afrScale);
        shownTexts_.push_back(text);
        platform_.setItemText(dialog, field.controlId, text);
        const bool present = isFieldPresent(field);
        platform_.enableItem(dialog, field.controlId, present);
        // The focus goes to the first enabled field in table order; when every field is disabled,
        // no field takes the focus.
        if (present && firstEnabled < 0)
            firstEnabled = field.controlId;
    }
    setStatus(dialog, "");
    if (firstEnabled >= 0)
        focusField(dialog, firstEnabled);
}

void SettingsDialog::onOk(WindowHandle dialog)
{
    startCommand();
    std::vector<std::int16_t> entries;
    for (std::size_t i = 0; i < table_.fields.size(); ++i) {
        const SettingsField& field = table_.fields[i];
        const std::string text = platform_.itemText(dialog, field.controlId);
        // An absent field or untouched text gives back the snapshot value itself rather than the
        // shown text parsed again, so the register keeps exactly what was read whatever
        // showRegister did to it; entries stays one per field either way.
        if (!isFieldPresent(field) || text == shownTexts_[i]) {
            entries.push_back(initialValue(field));
            continue;
        }
        const std::optional<std::int16_t> entry = parseEntry(field.format, text, session_.afrScale);
        if (!entry) {
            // Nothing is written while one field cannot be: the technician mends it first.
            setStatus(dialog, std::string(field.label) + ": " + entryRule(field.format, session_.afrScale));
            focusField(dialog, field.controlId);
            return;
        }
        entries.push_back(*entry);
    }
    // The status line and afterChange follow every Change that got past parsing, whether or not
    // the writes succeeded.
    const bool written = writeChanges(entries);
    setStatus(dialog, written ? settingsUpdatedText : settingsUpdateFailedText);
    afterChange(entries);
}

void SettingsDialog::onCancel(WindowHandle dialog) { close(dialog); }

void SettingsDialog::onCommand(WindowHandle dialog, int id, int code)
{
    // Any control that takes the focus has its whole text selected, whatever its id.
    if (code == notifySetFocus) {
        platform_.selectAllItemText(dialog, id);
        return;
    }
    if (id == settingsSaveCloseId && code == notifyClicked) {
        if (!sendSaveCommand()) {
            setStatus(dialog, settingsSaveFailedText);
            return;
        }
        close(dialog);
    }
}

bool SettingsDialog::sent(ModbusResult result)
{
    // These results mean the controller did not answer; a refusal (any other failure) leaves
    // lineLost_ alone, so the next write is still tried.
    if (result == MB_REPLY_TIMEOUT || result == MB_SEND_TIMEOUT || result == MB_IO_ERROR ||
        result == MB_ILLEGAL_STATE || result == MB_CANCELLED)
        lineLost_ = true;
    return result == MB_SUCCESS;
}

bool SettingsDialog::writeRegister(int reference, std::int16_t value)
{
    if (lineLost_)
        return false;
    return sent(session_.master.writeSingleRegister(static_cast<int>(session_.deviceId), reference, value));
}

bool SettingsDialog::writeChanges(const std::vector<std::int16_t>& entries)
{
    bool written = true;
    for (const SettingsWrite& write : table_.writes) {
        std::vector<std::int16_t> values;
        bool carriesAbsentField = false;
        // The block spans references first..last(); a register with no field takes its snapshot
        // value, so a multi-register write leaves it as read.
        for (int reference = write.block.first; reference <= write.block.last(); ++reference) {
            const auto field = std::find_if(table_.fields.begin(), table_.fields.end(),
                                            [reference](const SettingsField& f) { return f.reference == reference; });
            if (field == table_.fields.end()) {
                values.push_back(read_.value(reference));
                continue;
            }
            carriesAbsentField = carriesAbsentField || !isFieldPresent(*field);
            values.push_back(entries[static_cast<std::size_t>(field - table_.fields.begin())]);
        }
        // A block holding any field the controller lacks is skipped whole, not written in part,
        // and does not count as a failure.
        if (carriesAbsentField)
            continue;
        // The write call sits left of &&, so each remaining block is still tried after an earlier
        // failure; written only collects the result.
        written = (values.size() == 1 ? writeRegister(write.block.first, values.front())
                                      : writeRegisters(write.block.first, values)) &&
                  written;
    }
    return written;
}

bool SettingsDialog::writeRegisters(int firstReference, const std::vector<std::int16_t>& values)
{
    if (lineLost_)
        return false;
    return sent(session_.master.writeMultipleRegisters(static_cast<int>(session_.deviceId), firstReference,
                                                       values.data(), static_cast<int>(values.size())));
}

bool SettingsDialog::sendSaveCommand()
{
    startCommand();
    return writeRegister(saveDataCommandRef, saveDataCommitValue);
}

void SettingsDialog::setStatus(WindowHandle dialog, const std::string& text)
{
    platform_.setItemText(dialog, table_.statusId, text);
}

void SettingsDialog::close(WindowHandle dialog)
{
    end(dialog, settingsDialogClosed);
    // resumePolling is called only when it is set.
    if (session_.resumePolling)
        session_.resumePolling();
}
