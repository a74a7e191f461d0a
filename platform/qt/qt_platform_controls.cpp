// The calls on a dialog's controls, by the dialog's handle: each goes to the dialog's widget.

#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_platform.h"

#include <type_traits>
#include <utility>

namespace {

// A call on a dialog that is gone (or never was) does nothing ...
template <typename... Params, typename... Args>
void apply(DialogWidget* dialog, void (DialogWidget::*call)(Params...), Args&&... args)
{
    // Params and Args are deduced separately, so the arguments need only convert to the member's
    // parameters rather than match them exactly.
    if (dialog != nullptr)
        (dialog->*call)(std::forward<Args>(args)...);
}

// ... and reads as `absent`.
template <typename Result, typename... Params, typename... Args>
Result read(const DialogWidget* dialog, std::type_identity_t<Result> absent,
            Result (DialogWidget::*call)(Params...) const, Args&&... args)
{
    // std::type_identity_t keeps `absent` out of deduction: Result comes from the member pointer
    // alone, so a literal such as false or -1 converts to it rather than clashing with it.
    return dialog != nullptr ? (dialog->*call)(std::forward<Args>(args)...) : absent;
}

} // namespace

void QtPlatform::setItemText(WindowHandle dialogHandle, int id, const std::string& text)
{
    apply(dialog(dialogHandle), &DialogWidget::setItemText, id, text);
}

std::string QtPlatform::itemText(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as an empty string, which a caller cannot tell apart from an item
    // whose text is empty.
    return read(dialog(dialogHandle), std::string(), &DialogWidget::itemText, id);
}

void QtPlatform::setItemTextLimit(WindowHandle dialogHandle, int id, int maxCharacters)
{
    // The limit goes through unchanged; how zero or a negative count is treated is left to
    // DialogWidget.
    apply(dialog(dialogHandle), &DialogWidget::setItemTextLimit, id, maxCharacters);
}

void QtPlatform::enableItem(WindowHandle dialogHandle, int id, bool enabled)
{
    apply(dialog(dialogHandle), &DialogWidget::enableItem, id, enabled);
}

bool QtPlatform::isItemEnabled(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as disabled.
    return read(dialog(dialogHandle), false, &DialogWidget::isItemEnabled, id);
}

void QtPlatform::showItem(WindowHandle dialogHandle, int id, bool shown)
{
    apply(dialog(dialogHandle), &DialogWidget::showItem, id, shown);
}

bool QtPlatform::isItemVisible(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as hidden.
    return read(dialog(dialogHandle), false, &DialogWidget::isItemVisible, id);
}

void QtPlatform::focusItem(WindowHandle dialogHandle, int id)
{
    apply(dialog(dialogHandle), &DialogWidget::focusItem, id);
}

int QtPlatform::focusedItem(WindowHandle dialogHandle) const
{
    // -1 stands for no dialog, the same value ControlTemplate uses for controls that have no id.
    return read(dialog(dialogHandle), -1, &DialogWidget::focusedItem);
}

void QtPlatform::selectAllItemText(WindowHandle dialogHandle, int id)
{
    apply(dialog(dialogHandle), &DialogWidget::selectAllItemText, id);
}

bool QtPlatform::itemModified(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as unmodified.
    return read(dialog(dialogHandle), false, &DialogWidget::itemModified, id);
}

void QtPlatform::setItemModified(WindowHandle dialogHandle, int id, bool modified)
{
    apply(dialog(dialogHandle), &DialogWidget::setItemModified, id, modified);
}

void QtPlatform::setProgressRange(WindowHandle dialogHandle, int id, int low, int high)
{
    // low and high go through in the caller's order; nothing here swaps them.
    apply(dialog(dialogHandle), &DialogWidget::setProgressRange, id, low, high);
}

void QtPlatform::setProgressStep(WindowHandle dialogHandle, int id, int step)
{
    apply(dialog(dialogHandle), &DialogWidget::setProgressStep, id, step);
}

void QtPlatform::stepProgress(WindowHandle dialogHandle, int id)
{
    // No step is passed, so the step used is the one the widget holds from setProgressStep.
    apply(dialog(dialogHandle), &DialogWidget::stepProgress, id);
}

void QtPlatform::setProgressPosition(WindowHandle dialogHandle, int id, int position)
{
    apply(dialog(dialogHandle), &DialogWidget::setProgressPosition, id, position);
}

int QtPlatform::progressPosition(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as position 0, as does the trackbar below.
    return read(dialog(dialogHandle), 0, &DialogWidget::progressPosition, id);
}

void QtPlatform::setTrackRange(WindowHandle dialogHandle, int id, int low, int high)
{
    apply(dialog(dialogHandle), &DialogWidget::setTrackRange, id, low, high);
}

void QtPlatform::setTrackTickFrequency(WindowHandle dialogHandle, int id, int frequency)
{
    apply(dialog(dialogHandle), &DialogWidget::setTrackTickFrequency, id, frequency);
}

void QtPlatform::setTrackSelection(WindowHandle dialogHandle, int id, int start, int end)
{
    apply(dialog(dialogHandle), &DialogWidget::setTrackSelection, id, start, end);
}

void QtPlatform::setTrackPosition(WindowHandle dialogHandle, int id, int position)
{
    apply(dialog(dialogHandle), &DialogWidget::setTrackPosition, id, position);
}

int QtPlatform::trackPosition(WindowHandle dialogHandle, int id) const
{
    return read(dialog(dialogHandle), 0, &DialogWidget::trackPosition, id);
}

void QtPlatform::addListColumn(WindowHandle dialogHandle, int id, const std::string& title, int widthPixels)
{
    apply(dialog(dialogHandle), &DialogWidget::addListColumn, id, title, widthPixels);
}

int QtPlatform::addListItem(WindowHandle dialogHandle, int id, const std::string& text)
{
    // Written out by hand because addListItem returns a row and is not const, and apply takes only
    // void members while read takes only const ones; -1 means no row was added.
    DialogWidget* widget = dialog(dialogHandle);
    return widget != nullptr ? widget->addListItem(id, text) : -1;
}

void QtPlatform::setListItemText(WindowHandle dialogHandle, int id, int row, int column, const std::string& text)
{
    apply(dialog(dialogHandle), &DialogWidget::setListItemText, id, row, column, text);
}

std::string QtPlatform::listItemText(WindowHandle dialogHandle, int id, int row, int column) const
{
    // A missing dialog reads as an empty cell.
    return read(dialog(dialogHandle), std::string(), &DialogWidget::listItemText, id, row, column);
}

int QtPlatform::listItemCount(WindowHandle dialogHandle, int id) const
{
    // A missing dialog reads as a list with no rows.
    return read(dialog(dialogHandle), 0, &DialogWidget::listItemCount, id);
}

int QtPlatform::listFocusedItem(WindowHandle dialogHandle, int id) const
{
    // -1 means no focused row, which is also what a missing dialog gives.
    return read(dialog(dialogHandle), -1, &DialogWidget::listFocusedItem, id);
}

void QtPlatform::addComboItem(WindowHandle dialogHandle, int id, const std::string& text)
{
    apply(dialog(dialogHandle), &DialogWidget::addComboItem, id, text);
}

void QtPlatform::setDateFormat(WindowHandle dialogHandle, int id, const std::string& format)
{
    apply(dialog(dialogHandle), &DialogWidget::setDateFormat, id, format);
}

void QtPlatform::setDate(WindowHandle dialogHandle, int id, int year, int month, int day)
{
    // The date parts go through as given, with no range check here.
    apply(dialog(dialogHandle), &DialogWidget::setDate, id, year, month, day);
}

void QtPlatform::setUpDownRange(WindowHandle dialogHandle, int id, int low, int high)
{
    apply(dialog(dialogHandle), &DialogWidget::setUpDownRange, id, low, high);
}

void QtPlatform::deleteListItem(WindowHandle dialogHandle, int id, int row)
{
    // The same as apply: nothing happens when the handle gives no dialog.
    if (DialogWidget* widget = dialog(dialogHandle))
        widget->deleteListItem(id, row);
}

void QtPlatform::showListItem(WindowHandle dialogHandle, int id, int row)
{
    if (DialogWidget* widget = dialog(dialogHandle))
        widget->showListItem(id, row);
}
