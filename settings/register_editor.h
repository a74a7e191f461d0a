#pragma once

#include "platform/modal_dialog.h"
#include "resources/settings_dialog_ids.h"
#include "settings/settings_session.h"

#include <cstdint>
#include <map>
#include <string_view>

// How the editor ends: closed (or saved), or the save command failed.
inline constexpr int editorClosed = 1;
inline constexpr int editorSaveFailed = 2;

// Rows of the register name table the controller of this version has.
[[nodiscard]] int registerEditorRowCount(int firmwareVersion);

// The raw register editor: every named register the controller has, with its value; Change
// writes the chosen row's register at once, Save && Close commits. Values are raw signed
// 16-bit numbers. Reads before it opens: the blocks of every named register.
class RegisterEditorDialog : public ModalDialog {
public:
    RegisterEditorDialog(SettingsSession& session, const RegisterSnapshot& read);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;     // Save && Close
    void onCancel(WindowHandle dialog) override; // Close
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;

    void choose(WindowHandle dialog, int row);
    void change(WindowHandle dialog);
    void refuse(WindowHandle dialog, const std::string& text);

    SettingsSession& session_;
    const RegisterSnapshot& read_;
    std::map<std::string_view, std::int16_t> values_; // register name -> last value read or written
    int chosenRow_ = -1;
};
