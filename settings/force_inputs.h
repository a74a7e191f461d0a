#pragma once

#include "modal_dialog.h"
#include "settings_dialog_ids.h"
#include "settings_session.h"

#include <array>
#include <cstdint>
#include <string>

// Forces six of the controller's inputs and outputs: -1 off, 0 normal, 1 on. Change Status
// writes the six values and commits them at once; Release All puts every one back to normal.
// run() gives 1 after Change Status, 2 after Release All or Close, -1 when the dialog cannot
// be created.
class ForceInputsDialog : public ModalDialog {
public:
    explicit ForceInputsDialog(SettingsSession& session);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Change Status
    void onCommand(WindowHandle dialog, int id, int code) override;

    // Writes the six values and the save command; ends with `result` when all went through.
    void apply(WindowHandle dialog, const std::array<std::int16_t, forceRows>& values, int result);

    SettingsSession& session_;
};

// What a force register's status box shows: "OFF", "NORM", "ON", or the number itself.
[[nodiscard]] std::string forceStatusText(std::int16_t value);
