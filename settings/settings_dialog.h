#pragma once

#include "platform/modal_dialog.h"
#include "resources/settings_dialog_ids.h"
#include "settings/field_values.h"
#include "settings/settings_session.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a settings dialog ends, whichever way it is closed: the shell then reconnects.
inline constexpr int settingsDialogClosed = 2;

inline constexpr const char* settingsUpdatedText = "Valve settings are successfully updated!";
inline constexpr const char* settingsUpdateFailedText = "Failed to update the settings.";
inline constexpr const char* settingsSaveFailedText = "Failed to save new settings.";

// One edit field: its control, its label (which names it in a refusal), the register it shows
// and writes, and the version from which the controller has that register.
struct SettingsField {
    int controlId = 0;
    std::string_view label;
    int reference = 0;
    FieldFormat format = FieldFormat::signedInteger;
    int sinceFirmware = 0;
};

// What the settings dialogs share: fields filled from the registers read before the dialog
// opened, the whole text selected when a field takes the focus, Change / Save && Close / Close,
// the status line and the save command. A subclass gives its fields and its writes.
//
// Change writes nothing unless every field holds a value its register can take; a field the
// technician left as shown gives back exactly the value read, so that Change never moves a
// register nobody touched. Once a write finds the line dead (no answer), the rest of that
// Change is not sent: each would only wait out its own time-out. run() gives settingsDialogClosed, or -1 when the dialog cannot be
// created.
class SettingsDialog : public ModalDialog {
public:
    SettingsDialog(SettingsSession& session, int templateId, std::span<const SettingsField> fields,
                   const RegisterSnapshot& read, int statusId = settingsStatusId);

protected:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;     // Change
    void onCancel(WindowHandle dialog) override; // Close
    void onCommand(WindowHandle dialog, int id, int code) override;

    // The writes of Change in the dialog's order; entries[i] is the register value of field i.
    // True when every write succeeded.
    virtual bool writeChanges(const std::vector<std::int16_t>& entries) = 0;
    // After the status line is set: what else Change moves in the shell.
    virtual void afterChange(const std::vector<std::int16_t>& /*entries*/) {}
    // The register value field i shows at opening.
    [[nodiscard]] virtual std::int16_t initialValue(const SettingsField& field) const;
    // Whether the controller has the field's register: otherwise the field is disabled and its
    // register is not written.
    [[nodiscard]] virtual bool isFieldPresent(const SettingsField& field) const
    {
        return hasFirmware(field.sinceFirmware);
    }

    [[nodiscard]] bool hasFirmware(int gate) const { return session_.firmwareVersion >= gate; }
    // Each command sends its own writes: a line lost during an earlier one does not stop them.
    void startCommand() { lineLost_ = false; }
    [[nodiscard]] bool writeRegister(int reference, std::int16_t value);
    // Writes field `index`'s entry to the field's own register.
    [[nodiscard]] bool writeField(const std::vector<std::int16_t>& entries, std::size_t index);
    [[nodiscard]] bool writeRegisters(int firstReference, const std::vector<std::int16_t>& values);
    [[nodiscard]] bool sendSaveCommand();
    void setStatus(WindowHandle dialog, const std::string& text);
    // Ends the dialog and starts the poll timer again.
    void close(WindowHandle dialog);

    SettingsSession& session_;
    const RegisterSnapshot& read_;

private:
    std::span<const SettingsField> fields_;
    int statusId_;
    [[nodiscard]] bool sent(ModbusResult result);

    std::vector<std::string> shownTexts_; // what each field showed at opening
    bool lineLost_ = false;               // a write of this Change got no answer
};
