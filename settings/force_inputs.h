#pragma once

#include "platform/modal_dialog.h"
#include "resources/settings_dialog_ids.h"
#include "settings/settings_session.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Forces six of the controller's inputs and outputs: -1 off, 0 normal, 1 on. Change Status
// writes the six values and commits them at once; Release All puts every one back to normal.
// A box holding another number is refused by its row and nothing is written; a box that holds
// no number means normal; a box left as shown writes back the value read. run() gives 1 after
// Change Status, 2 after Release All or Close, -1 when the dialog cannot be created.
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
    std::array<std::int16_t, forceRows> read_{}; // each row's register as the dialog opened
    std::array<std::string, forceRows> shown_{}; // what each value box showed then
};

// The force value a value box asks for: -1, 0 or 1; text that is not a whole number means 0
// (normal); nullopt for any other number.
[[nodiscard]] std::optional<std::int16_t> forceValueOf(std::string_view text);

// What a force register's status box shows: "OFF", "NORM", "ON", or the number itself.
[[nodiscard]] std::string forceStatusText(std::int16_t value);
