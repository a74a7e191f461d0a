/*
 * Lets the technician force six controller registers to off, normal or on, and commits the choice.
 * onInit reads the registers in three blocks, keeping each row's value and the text its box
 * showed. onOk turns each box into a value, writing back the read value for a box left as shown,
 * and refusing the whole set if one box holds an unknown number; Release All writes zero to every
 * row. apply writes each row and then the save command, and ends the dialog only when every write
 * succeeded.
 */
#include "settings/force_inputs.h"

#include "comm/register_catalogue.h"
#include "resources/settings_dialog_ids.h"

#include <algorithm>
#include <string>

namespace {

// The rows in order.
constexpr const std::array<int, forceRows>& forceRefs = forcedInputRefs;
// Read as three blocks; each row takes its register from them.
constexpr RegisterBlock forceBlocks[] = {registerSpan("f_ign_confirm", "o2_fail_timer_start"),
                                         registerSpan("f_heater", "speed_deriv_g_max"), registerSpan("f_gov", "f_act")};
// The three values a force register takes; parsing and the status text both go by these.
constexpr int forcedOff = -1;
constexpr int normal = 0;
constexpr int forcedOn = 1;

// What a refusal asks of the row's box.
constexpr const char* forceValueRule = ": enter -1 (off), 0 (normal) or 1 (on).";

} // namespace

// Blanks and tabs are trimmed, the sign is set aside and leading zeros are dropped, so the
// magnitude is compared as text and no entry is too long to judge. Example: " -01 " trims to
// "-01", digits "01", magnitude "1", and the leading minus gives -1; "+1" gives 1, "-0" and "000"
// give 0, and "-" alone or "1.0" counts as no number, so 0.
std::optional<std::int16_t> forceValueOf(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    // A box that holds no number asks for normal operation, the safe side.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<std::int16_t>(normal);
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    const std::string_view magnitude = firstNonZero == std::string_view::npos ? "0" : digits.substr(firstNonZero);
    if (magnitude == "0")
        return static_cast<std::int16_t>(normal);
    if (magnitude == "1")
        return static_cast<std::int16_t>(text.front() == '-' ? forcedOff : forcedOn);
    return std::nullopt; // 5, 70000, -2: no force the controller knows
}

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
    for (const RegisterBlock& block : forceBlocks) {
        // Each block lands here and is stored under its first register; a block whose read fails
        // stores nothing.
        std::int16_t values[6] = {};
        if (session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId), block.first, values,
                                                 block.count) == MB_SUCCESS)
            read.store(block.first, values, block.count);
    }
    for (std::size_t row = 0; row < forceRefs.size(); ++row) {
        const std::int16_t value = read.value(forceRefs[row]);
        read_[row] = value;
        // The exact text is kept so onOk can tell an untouched box from an edited one, even when
        // the read value is not -1, 0 or 1.
        shown_[row] = std::to_string(value);
        platform_.setItemText(dialog, forceStatusIds[row], forceStatusText(value));
        platform_.setItemText(dialog, forceValueIds[row], shown_[row]);
    }
    focusField(dialog, forceValueIds[0]);
}

void ForceInputsDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (code == notifySetFocus) {
        platform_.selectAllItemText(dialog, id);
    } else if (id == forceReleaseAllId && code == notifyClicked) {
        // Zero-initialised, so every row is written as normal; the boxes are set to match, and the
        // dialog ends with the Cancel result.
        std::array<std::int16_t, forceRows> released{};
        for (const int valueId : forceValueIds)
            platform_.setItemText(dialog, valueId, std::to_string(normal));
        apply(dialog, released, commandCancel);
    }
}

void ForceInputsDialog::onOk(WindowHandle dialog)
{
    std::array<std::int16_t, forceRows> values{};
    for (std::size_t row = 0; row < values.size(); ++row) {
        const std::string text = platform_.itemText(dialog, forceValueIds[row]);
        // A row nobody touched keeps what the controller holds, whatever that is.
        const std::optional<std::int16_t> value = text == shown_[row] ? read_[row] : forceValueOf(text);
        if (!value) {
            // Nothing is written while one row asks for a force the controller does not know.
            (void)platform_.messageBox(dialog, std::string(forceRowLabels[row]) + forceValueRule, "Notice",
                                       MessageIcon::warning, MessageButtons::ok);
            focusField(dialog, forceValueIds[row]);
            return;
        }
        values[row] = *value;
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
    // On any failure the dialog stays open, so Change Status or Release All can be pressed again.
    if (!written) {
        (void)platform_.messageBox(noWindow, "Failed to change status. Please retry.", "Error", MessageIcon::error,
                                   MessageButtons::ok);
        return;
    }
    end(dialog, result);
}
