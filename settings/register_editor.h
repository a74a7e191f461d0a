#pragma once

#include "comm/register_catalogue.h"
#include "platform/modal_dialog.h"
#include "resources/settings_dialog_ids.h"
#include "settings/settings_session.h"

#include <cstdint>
#include <map>
#include <string_view>

// How the editor ends: closed (or saved), or the save command failed.
inline constexpr int editorClosed = 1;
inline constexpr int editorSaveFailed = 2;

// The editor lists every named register: these blocks are read whole before it opens, on every
// version. A block the controller lacks keeps its earlier contents; the editor shows what it has.
inline constexpr RegisterBlock registerEditorReads[] = {
    tuningBlock,
    limitsBlock,
    registerSpan("02_sp_used", "f_heater"),
    registerSpan("f_heater", "delay_timer"),
    registerSpan("alt_start_pressure", "o2_sp5"),
    registerSpan("o2_sp6", "man_schedule_en"),
    ditherBlock,
    extendedBlock,
    registerSpan("02_sp_used", "speed_p_min"),
};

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
