// Dialog controls on the headless platform, as the procedures use them.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

void HeadlessPlatform::setItemText(WindowHandle dialog, int id, const std::string& text)
{
    // A null result means the dialog or control could not be found; each of these methods then
    // does nothing and returns a default value.
    ControlState* control = findControl(dialog, id, "setItemText");
    if (control == nullptr)
        return;
    // A picker's text is derived from its date in itemText, so text set here would never be read
    // back.
    if (control->source.kind == ControlKind::datePicker) {
        problem("setItemText: a date picker's text follows its date (control " + std::to_string(id) + ")");
        return;
    }
    // Text set by program clears the modify flag and the select-all state, while typeText sets the
    // modify flag.
    control->text = text;
    control->modified = false;
    control->allSelected = false;
}

std::string HeadlessPlatform::itemText(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "itemText");
    if (control == nullptr)
        return {};
    // For example, with the format "dd MMM yyyy" and the date 2024-3-5, a picker reads as "05 Mar
    // 2024".
    if (control->source.kind == ControlKind::datePicker)
        return formatPickerDate(control->dateFormat, control->date);
    return control->text;
}

void HeadlessPlatform::setItemTextLimit(WindowHandle dialog, int id, int maxCharacters)
{
    ControlState* control = findControl(dialog, id, "setItemTextLimit");
    if (control == nullptr)
        return;
    // Only edit fields and combo boxes take a limit; typeText cuts typed text at this limit.
    if (control->source.kind != ControlKind::edit && control->source.kind != ControlKind::comboBox) {
        problem("setItemTextLimit: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a field");
        return;
    }
    // A negative limit is stored as 0.
    control->textLimit = std::max(maxCharacters, 0);
}

void HeadlessPlatform::enableItem(WindowHandle dialog, int id, bool enabled)
{
    if (ControlState* control = findControl(dialog, id, "enableItem"))
        control->enabled = enabled;
}

bool HeadlessPlatform::isItemEnabled(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "isItemEnabled");
    return control != nullptr && control->enabled;
}

void HeadlessPlatform::showItem(WindowHandle dialog, int id, bool shown)
{
    if (ControlState* control = findControl(dialog, id, "showItem"))
        control->visible = shown;
}

bool HeadlessPlatform::isItemVisible(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "isItemVisible");
    return control != nullptr && control->visible;
}

// The focus moves only when findControl finds the control.
void HeadlessPlatform::focusItem(WindowHandle dialog, int id)
{
    // Moving the focus by program sends nothing: the procedure knows what it did.
    if (findControl(dialog, id, "focusItem") != nullptr)
        windows_.at(dialog)->focusedId = id;
}

// Returns -1 both for a missing dialog and for a dialog in which no control has the focus.
int HeadlessPlatform::focusedItem(WindowHandle dialog) const
{
    const Window* window = findDialog(dialog, "focusedItem");
    return window == nullptr ? -1 : window->focusedId;
}

void HeadlessPlatform::selectAllItemText(WindowHandle dialog, int id)
{
    ControlState* control = findControl(dialog, id, "selectAllItemText");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::edit && control->source.kind != ControlKind::comboBox) {
        problem("selectAllItemText: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a field");
        return;
    }
    // Only the flag is set; the text is unchanged, and the next setItemText clears the flag again.
    control->allSelected = true;
}

bool HeadlessPlatform::itemModified(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "itemModified");
    return control != nullptr && control->modified;
}

void HeadlessPlatform::setItemModified(WindowHandle dialog, int id, bool modified)
{
    if (ControlState* control = findControl(dialog, id, "setItemModified"))
        control->modified = modified;
}

void HeadlessPlatform::setProgressRange(WindowHandle dialog, int id, int low, int high)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressRange"))
        control->progress.setRange(low, high);
}

void HeadlessPlatform::setProgressStep(WindowHandle dialog, int id, int step)
{
    // The step is stored as given, whether zero or negative; stepProgress adds it and wraps the
    // result.
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressStep"))
        control->progress.step = step;
}

void HeadlessPlatform::stepProgress(WindowHandle dialog, int id)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "stepProgress");
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    // A range of a single value, or an inverted range, pins the position to low.
    if (progress.high <= progress.low) {
        progress.position = progress.low;
        return;
    }
    // The range low..high counted as a circle: one step past the top lands on the bottom.
    const std::int64_t span = static_cast<std::int64_t>(progress.high) - progress.low + 1;
    // The arithmetic is done in 64 bits because high - low + 1 can overflow int. For example, with
    // low 0, high 100 and step 10, position 95 becomes (95 + 10) % 101 = 4.
    std::int64_t offset = (static_cast<std::int64_t>(progress.position) - progress.low + progress.step) % span;
    // % keeps the sign of the value divided, so a negative step wraps upwards. For example,
    // position 2 with step -5 gives -3, and adding 101 gives 98.
    if (offset < 0)
        offset += span;
    progress.position = static_cast<int>(progress.low + offset);
}

void HeadlessPlatform::setProgressPosition(WindowHandle dialog, int id, int position)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressPosition"))
        control->progress.setPosition(position);
}

int HeadlessPlatform::progressPosition(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "progressPosition");
    return control == nullptr ? 0 : control->progress.position;
}

void HeadlessPlatform::setTrackRange(WindowHandle dialog, int id, int low, int high)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackRange");
    if (control == nullptr)
        return;
    control->track.low = low;
    control->track.high = high;
    // A new range clamps the current position into it. For example, position 15 becomes 10 in the
    // range 0..10, and becomes 5 when the range is inverted as 5..2.
    clampTrack(control->track);
}

void HeadlessPlatform::setTrackTickFrequency(WindowHandle dialog, int id, int frequency)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackTickFrequency"))
        control->track.tickFrequency = frequency;
}

void HeadlessPlatform::setTrackSelection(WindowHandle dialog, int id, int start, int end)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackSelection");
    if (control == nullptr)
        return;
    // The selection is stored as given: it is neither ordered nor clamped to the range.
    control->track.selectionStart = start;
    control->track.selectionEnd = end;
}

void HeadlessPlatform::setTrackPosition(WindowHandle dialog, int id, int position)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackPosition");
    if (control == nullptr)
        return;
    control->track.position = position;
    // For example, setting position 15 in the range 0..10 leaves the position at 10.
    clampTrack(control->track);
}

int HeadlessPlatform::trackPosition(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "trackPosition");
    return control == nullptr ? 0 : control->track.position;
}

void HeadlessPlatform::addListColumn(WindowHandle dialog, int id, const std::string& title, int widthPixels)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "addListColumn"))
        control->list.columns.push_back({title, widthPixels});
}

int HeadlessPlatform::addListItem(WindowHandle dialog, int id, const std::string& text)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "addListItem");
    if (control == nullptr)
        return -1;
    // A new row holds only its first cell. The returned index is the row's position, or -1 when
    // there is no list.
    control->list.rows.push_back({text});
    return static_cast<int>(control->list.rows.size()) - 1;
}

void HeadlessPlatform::setListItemText(WindowHandle dialog, int id, int row, int column, const std::string& text)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "setListItemText");
    if (control == nullptr)
        return;
    auto& rows = control->list.rows;
    // The row must exist, but the column may lie past the row's cells.
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
        problem("setListItemText: list " + std::to_string(id) + " has no cell (" + std::to_string(row) + ", " +
                std::to_string(column) + ")");
        return;
    }
    auto& cells = rows[static_cast<std::size_t>(row)];
    // For example, writing column 3 of a row with one cell grows the row to four cells, and cells
    // 1 and 2 are left empty.
    if (column >= static_cast<int>(cells.size()))
        cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = text;
}

std::string HeadlessPlatform::listItemText(WindowHandle dialog, int id, int row, int column) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listItemText");
    if (control == nullptr)
        return {};
    const auto& rows = control->list.rows;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
        problem("listItemText: list " + std::to_string(id) + " has no row " + std::to_string(row));
        return {};
    }
    const auto& cells = rows[static_cast<std::size_t>(row)];
    // A column past the row's cells is no problem: it reads as an empty string.
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : std::string();
}

int HeadlessPlatform::listItemCount(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listItemCount");
    return control == nullptr ? 0 : static_cast<int>(control->list.rows.size());
}

int HeadlessPlatform::listFocusedItem(WindowHandle dialog, int id) const
{
    const ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "listFocusedItem");
    // Returns -1 when there is no list, as well as when the list has no focused row.
    return control == nullptr ? -1 : control->list.focusedRow;
}

void HeadlessPlatform::addComboItem(WindowHandle dialog, int id, const std::string& text)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::comboBox, "addComboItem"))
        control->comboItems.push_back(text);
}

void HeadlessPlatform::setDateFormat(WindowHandle dialog, int id, const std::string& format)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::datePicker, "setDateFormat"))
        control->dateFormat = format;
}

void HeadlessPlatform::setDate(WindowHandle dialog, int id, int year, int month, int day)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::datePicker, "setDate");
    if (control == nullptr)
        return;
    // A day that does not exist is reported and the previous date is kept. For example, 2023-2-29
    // is refused, while 2024-2-29 is accepted.
    if (!isValidDate(year, month, day)) {
        problem("setDate: no such day " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day));
        return;
    }
    control->date = {year, month, day};
}

void HeadlessPlatform::setUpDownRange(WindowHandle dialog, int id, int low, int high)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::upDown, "setUpDownRange"))
        control->upDown.setRange(low, high);
}

void HeadlessPlatform::deleteListItem(WindowHandle dialog, int id, int row)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "deleteListItem");
    if (control == nullptr)
        return;
    auto& rows = control->list.rows;
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        problem("deleteListItem: list " + std::to_string(id) + " has no row " + std::to_string(row));
        return;
    }
    rows.erase(rows.begin() + row);
    // The focused index moves only when it falls off the end. For example, with three rows and row
    // 2 focused, deleting any row leaves row 1 focused; deleting the only row leaves -1. Otherwise
    // the index stays as it is, while the rows after a deleted one shift down by one.
    if (control->list.focusedRow >= static_cast<int>(rows.size()))
        control->list.focusedRow = static_cast<int>(rows.size()) - 1;
}

void HeadlessPlatform::showListItem(WindowHandle dialog, int id, int row)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "showListItem");
    if (control == nullptr)
        return;
    // The headless list has no scroll state, so only the row number is checked.
    if (row < 0 || row >= static_cast<int>(control->list.rows.size()))
        problem("showListItem: list " + std::to_string(id) + " has no row " + std::to_string(row));
}
