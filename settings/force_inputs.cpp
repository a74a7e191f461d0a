#include "force_inputs.h"

#include "register_map.h"
#include "settings_dialog_ids.h"

#include <cstdlib>
#include <string>

namespace {

// f_ign_confirm, f_act_pwr, sensor_ignore, f_heater, f_gov, f_act: the rows in order.
constexpr std::array<int, forceRows> forceRefs = {141, 142, 143, 177, 180, 182};
// Read as three blocks; each row takes its register from them.
struct ForceBlock {
    int first;
    int count;
};
constexpr ForceBlock forceBlocks[] = {{141, 6}, {177, 3}, {180, 3}};
// A value box is read as at most this many characters.
constexpr std::size_t valueTextLength = 9;

constexpr int forcedOff = -1;
constexpr int normal = 0;
constexpr int forcedOn = 1;

} // namespace

std::string forceStatusText(std::int16_t value)
{
    switch (value) {
    case forcedOff:
        return "OFF";
    case normal:
        return "NORM";
    case forcedOn:
        return "ON";
    default:
        return std::to_string(value);
    }
}

ForceInputsDialog::ForceInputsDialog(SettingsSession& session)
    : ModalDialog(session.platform, forceInputsDialogId), session_(session)
{}

void ForceInputsDialog::onInit(WindowHandle dialog)
{
    // A block that cannot be read shows its rows as normal; the reads are not reported.
    RegisterSnapshot read;
    for (const ForceBlock& block : forceBlocks) {
        std::int16_t values[6] = {};
        if (session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId), block.first, values,
                                                 block.count) == MB_SUCCESS)
            read.store(block.first, values, block.count);
    }
    for (std::size_t row = 0; row < forceRefs.size(); ++row) {
        const std::int16_t value = read.value(forceRefs[row]);
        platform_.setItemText(dialog, forceStatusIds[row], forceStatusText(value));
        platform_.setItemText(dialog, forceValueIds[row], std::to_string(value));
    }
    focusField(dialog, forceValueIds[0]);
}

void ForceInputsDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (code == notifySetFocus) {
        platform_.selectAllItemText(dialog, id);
    } else if (id == forceReleaseAllId && code == notifyClicked) {
        std::array<std::int16_t, forceRows> released{};
        for (const int valueId : forceValueIds)
            platform_.setItemText(dialog, valueId, std::to_string(normal));
        apply(dialog, released, commandCancel);
    }
}

void ForceInputsDialog::onOk(WindowHandle dialog)
{
    // A box that is not a number sends 0: normal operation, the safe side.
    std::array<std::int16_t, forceRows> values{};
    for (std::size_t row = 0; row < values.size(); ++row) {
        const std::string text = platform_.itemText(dialog, forceValueIds[row]).substr(0, valueTextLength);
        values[row] = static_cast<std::int16_t>(std::atoi(text.c_str()));
    }
    apply(dialog, values, commandOk);
}

void ForceInputsDialog::apply(WindowHandle dialog, const std::array<std::int16_t, forceRows>& values, int result)
{
    const auto slave = static_cast<int>(session_.deviceId);
    bool written = true;
    for (std::size_t row = 0; row < values.size(); ++row)
        written = session_.master.writeSingleRegister(slave, forceRefs[row], values[row]) == MB_SUCCESS && written;
    written =
        session_.master.writeSingleRegister(slave, saveDataCommandRef, saveDataCommitValue) == MB_SUCCESS && written;
    if (!written) {
        (void)platform_.messageBox(noWindow, "Failed to change status. Please retry.", "Error", MessageIcon::error,
                                   MessageButtons::ok);
        return;
    }
    end(dialog, result);
}
