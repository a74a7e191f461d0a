#pragma once

#include "platform/modal_dialog.h"

#include <string>

// Action -> "Add Mark…" (or M): a short text for a moment of the live log, taken when the
// technician asked, kept beside the hour's log. run() gives 1 after OK, 2 after Cancel.
class MarkDialog : public ModalDialog {
public:
    MarkDialog(Platform& platform, std::string timeText);
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override;

    std::string timeText_;
    std::string text_;
};
