#include "shell/mark_dialog.h"

#include "resources/corvane_resources.h"

MarkDialog::MarkDialog(Platform& platform, std::string timeText)
    : ModalDialog(platform, addMarkDialogId), timeText_(std::move(timeText))
{}

void MarkDialog::onInit(WindowHandle dialog)
{
    platform_.setItemText(dialog, addMarkTimeId, "Mark at " + timeText_ + ":");
    // The field takes no more than the mark keeps: nothing typed is cut afterwards.
    platform_.setItemTextLimit(dialog, addMarkTextId, addMarkTextLimit);
    platform_.focusItem(dialog, addMarkTextId);
}

void MarkDialog::onOk(WindowHandle dialog)
{
    text_ = platform_.itemText(dialog, addMarkTextId);
    end(dialog, commandOk);
}
