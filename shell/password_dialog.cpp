// The settings password dialog (template 112).

#include "shell/password_dialog.h"

#include "resources/corvane_resources.h"

namespace {

// Every entry grants the same access; `isSettingsPassword` scans them all.
constexpr unsigned settingsPasswords[] = {7046, 5218};

constexpr const char* assistanceText = "For assistance regarding valve settings\n"
                                       "please contact\n"
                                       "Engineering Department\n"
                                       "Corvane support\n"
                                       "Telephone: through your service department\n"
                                       "Fax: through your service department";

constexpr const char* refusalText = "The password is incorrect!\n"
                                    "Please contact\n"
                                    "Engineering Department\n"
                                    "Corvane support\n"
                                    "Telephone: through your service department\n"
                                    "Fax: through your service department";

} // namespace

bool isSettingsPassword(unsigned code)
{
    for (const unsigned password : settingsPasswords)
        if (code == password)
            return true;
    return false;
}

PasswordDialog::PasswordDialog(Platform& platform, ShellState& state)
    : ModalDialog(platform, passwordDialogId), state_(state)
{}

void PasswordDialog::onInit(WindowHandle dialog) { focusField(dialog, passwordEditId); }

void PasswordDialog::onCancel(WindowHandle dialog)
{
    // A refusal overrides any earlier grant, so the caller's check of `accessDenied` stops its
    // command.
    state_.accessDenied = true;
    end(dialog, commandCancel);
}

void PasswordDialog::onOk(WindowHandle dialog)
{
    // Compared as a number: "0012" is 12, and text that is not a number is 0.
    const unsigned entered = parseUnsignedField(platform_.itemText(dialog, passwordEditId));
    // On a match the assistance text is shown first; only after that is access granted and the
    // dialog ended with `commandOk`.
    if (isSettingsPassword(entered)) {
        (void)platform_.messageBox(dialog, assistanceText, "Assistance", MessageIcon::information, MessageButtons::ok);
        state_.accessDenied = false;
        end(dialog, commandOk);
        return;
    }
    (void)platform_.messageBox(dialog, refusalText, "Warning", MessageIcon::warning, MessageButtons::ok);
    // A fresh try: nothing of the wrong code stays in the masked field.
    platform_.setItemText(dialog, passwordEditId, "");
    // Returning without `end` keeps the dialog open for another try, with `accessDenied`
    // untouched.
    platform_.focusItem(dialog, passwordEditId);
}
