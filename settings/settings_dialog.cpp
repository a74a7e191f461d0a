#include "settings/settings_dialog.h"

#include "comm/register_map.h"

SettingsDialog::SettingsDialog(SettingsSession& session, int templateId, std::span<const SettingsField> fields,
                               const RegisterSnapshot& read, int statusId)
    : ModalDialog(session.platform, templateId), session_(session), read_(read), fields_(fields), statusId_(statusId)
{}

std::int16_t SettingsDialog::initialValue(const SettingsField& field) const { return read_.value(field.reference); }

void SettingsDialog::onInit(WindowHandle dialog)
{
    shownTexts_.clear();
    int firstEnabled = -1;
    for (const SettingsField& field : fields_) {
        const std::string text = showRegister(field.format, initialValue(field), session_.afrScale);
        shownTexts_.push_back(text);
        platform_.setItemText(dialog, field.controlId, text);
        const bool present = isFieldPresent(field);
        platform_.enableItem(dialog, field.controlId, present);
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
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const SettingsField& field = fields_[i];
        const std::string text = platform_.itemText(dialog, field.controlId);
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
    const bool written = writeChanges(entries);
    setStatus(dialog, written ? settingsUpdatedText : settingsUpdateFailedText);
    afterChange(entries);
}

void SettingsDialog::onCancel(WindowHandle dialog) { close(dialog); }

void SettingsDialog::onCommand(WindowHandle dialog, int id, int code)
{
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

bool SettingsDialog::writeField(const std::vector<std::int16_t>& entries, std::size_t index)
{
    return writeRegister(fields_[index].reference, entries[index]);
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
    platform_.setItemText(dialog, statusId_, text);
}

void SettingsDialog::close(WindowHandle dialog)
{
    end(dialog, settingsDialogClosed);
    if (session_.resumePolling)
        session_.resumePolling();
}
