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

// What the settings dialogs share, from the dialog's table: fields filled from the registers read
// before the dialog opened, the whole text selected when a field takes the focus, Change /
// Save && Close / Close, the table's writes, the status line and the save command. A subclass
// adds only what its dialog does beyond its table.
//
// Change writes nothing unless every field holds a value its register can take; a field the
// technician left as shown gives back exactly the value read, so that Change never moves a
// register nobody touched. Once a write finds the line dead (no answer), the rest of that
// Change is not sent: each would only wait out its own time-out. run() gives settingsDialogClosed, or -1 when the dialog cannot be
// created.
class SettingsDialog : public ModalDialog {
public:
    SettingsDialog(SettingsSession& session, const SettingsTable& table, const RegisterSnapshot& read);

protected:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;     // Change
    void onCancel(WindowHandle dialog) override; // Close
    void onCommand(WindowHandle dialog, int id, int code) override;

    // The table's writes in order; entries[i] is the register value of field i. True when every
    // write succeeded.
    virtual bool writeChanges(const std::vector<std::int16_t>& entries);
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
    [[nodiscard]] bool writeRegisters(int firstReference, const std::vector<std::int16_t>& values);
    [[nodiscard]] bool sendSaveCommand();
    void setStatus(WindowHandle dialog, const std::string& text);
    // Ends the dialog and starts the poll timer again.
    void close(WindowHandle dialog);

    SettingsSession& session_;
    const RegisterSnapshot& read_;

private:
    const SettingsTable& table_;
    [[nodiscard]] bool sent(ModbusResult result);

    std::vector<std::string> shownTexts_; // what each field showed at opening
    bool lineLost_ = false;               // a write of this Change got no answer
};
