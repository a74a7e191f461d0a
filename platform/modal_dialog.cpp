/*
 * Bridges the platform's dialog runner to ModalDialog's virtual handlers: run passes a lambda that
 * forwards each message to procedure, which routes init, OK, Cancel and other commands to their
 * handlers and everything else to onMessage.
 */
#include "platform/modal_dialog.h"

int ModalDialog::run(WindowHandle owner)
{
    return platform_.runModalDialog(
        templateId_, owner, [this](WindowHandle dialog, const Message& message) { return procedure(dialog, message); },
        0);
}

void ModalDialog::focusField(WindowHandle dialog, int id)
{
    platform_.focusItem(dialog, id);
    platform_.selectAllItemText(dialog, id);
}

std::intptr_t ModalDialog::procedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        onInit(dialog);
        return 0;
    case MessageKind::command:
        // OK and Cancel are taken only as clicks; the same ids with any other code fall through to
        // onCommand.
        if (message.id == commandOk && message.code == notifyClicked)
            onOk(dialog);
        else if (message.id == commandCancel && message.code == notifyClicked)
            onCancel(dialog);
        else
            onCommand(dialog, message.id, message.code);
        return 0;
    default:
        return onMessage(dialog, message);
    }
}
