#pragma once

#include "platform/platform.h"

#include <cstdint>

// A modal dialog as a class: run() opens the template and routes the dialog's messages to the
// handlers below, so a dialog says only what its init, OK and Cancel do. Enter reaches onOk
// (the default button is id 1 in every template that has one) and Esc or the close box
// onCancel.
class ModalDialog {
public:
    ModalDialog(Platform& platform, int templateId) : platform_(platform), templateId_(templateId) {}
    virtual ~ModalDialog() = default;
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Runs the dialog modally with this owner: the code given to end, or -1 when it cannot be
    // created.
    [[nodiscard]] int run(WindowHandle owner);

protected:
    virtual void onInit(WindowHandle /*dialog*/) {}
    virtual void onOk(WindowHandle dialog) { end(dialog, commandOk); }
    virtual void onCancel(WindowHandle dialog) { end(dialog, commandCancel); }
    // Any other command: a button of the dialog's own, or a notification such as an edit field
    // gaining the focus.
    virtual void onCommand(WindowHandle /*dialog*/, int /*id*/, int /*code*/) {}
    // Every other message (timers, notifications, private messages).
    virtual std::intptr_t onMessage(WindowHandle /*dialog*/, const Message& /*message*/) { return 0; }

    void end(WindowHandle dialog, int result) { platform_.endDialog(dialog, result); }
    // Gives the field the focus with its whole text selected, so that typing replaces it.
    void focusField(WindowHandle dialog, int id);

    Platform& platform_;

private:
    std::intptr_t procedure(WindowHandle dialog, const Message& message);

    int templateId_;
};
