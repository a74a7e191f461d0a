// Dialog controls on the headless platform: as the procedures use them and as the user drives
// them.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- Controls, as the procedures use them ----

void HeadlessPlatform::setItemText(WindowHandle dialog, int id, const std::string& text)
{
    ControlState* control = findControl(dialog, id, "setItemText");
    if (control == nullptr)
        return;
    if (control->source.kind == ControlKind::datePicker) {
        problem("setItemText: a date picker's text follows its date (control " + std::to_string(id) + ")");
        return;
    }
    control->text = text;
    control->modified = false;
    control->allSelected = false;
}

std::string HeadlessPlatform::itemText(WindowHandle dialog, int id) const
{
    const ControlState* control = findControl(dialog, id, "itemText");
    if (control == nullptr)
        return {};
    if (control->source.kind == ControlKind::datePicker)
        return formatPickerDate(control->dateFormat, control->date);
    return control->text;
}

void HeadlessPlatform::setItemTextLimit(WindowHandle dialog, int id, int maxCharacters)
{
    ControlState* control = findControl(dialog, id, "setItemTextLimit");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::edit && control->source.kind != ControlKind::comboBox) {
        problem("setItemTextLimit: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a field");
        return;
    }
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

void HeadlessPlatform::focusItem(WindowHandle dialog, int id)
{
    // Moving the focus by program sends nothing: the procedure knows what it did.
    if (findControl(dialog, id, "focusItem") != nullptr)
        windows_.at(dialog)->focusedId = id;
}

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
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressRange");
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    progress.low = low;
    progress.high = high;
    progress.position = high >= low ? std::clamp(progress.position, low, high) : low;
}

void HeadlessPlatform::setProgressStep(WindowHandle dialog, int id, int step)
{
    if (ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressStep"))
        control->progress.step = step;
}

void HeadlessPlatform::stepProgress(WindowHandle dialog, int id)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "stepProgress");
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    if (progress.high <= progress.low) {
        progress.position = progress.low;
        return;
    }
    // The range low..high counted as a circle: one step past the top lands on the bottom.
    const std::int64_t span = static_cast<std::int64_t>(progress.high) - progress.low + 1;
    std::int64_t offset = (static_cast<std::int64_t>(progress.position) - progress.low + progress.step) % span;
    if (offset < 0)
        offset += span;
    progress.position = static_cast<int>(progress.low + offset);
}

void HeadlessPlatform::setProgressPosition(WindowHandle dialog, int id, int position)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::progressBar, "setProgressPosition");
    if (control == nullptr)
        return;
    const ProgressState& progress = control->progress;
    control->progress.position =
        progress.high >= progress.low ? std::clamp(position, progress.low, progress.high) : progress.low;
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
    control->track.selectionStart = start;
    control->track.selectionEnd = end;
}

void HeadlessPlatform::setTrackPosition(WindowHandle dialog, int id, int position)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::trackbar, "setTrackPosition");
    if (control == nullptr)
        return;
    control->track.position = position;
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
    control->list.rows.push_back({text});
    return static_cast<int>(control->list.rows.size()) - 1;
}

void HeadlessPlatform::setListItemText(WindowHandle dialog, int id, int row, int column, const std::string& text)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::listView, "setListItemText");
    if (control == nullptr)
        return;
    auto& rows = control->list.rows;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
        problem("setListItemText: list " + std::to_string(id) + " has no cell (" + std::to_string(row) + ", " +
                std::to_string(column) + ")");
        return;
    }
    auto& cells = rows[static_cast<std::size_t>(row)];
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
    if (!isValidDate(year, month, day)) {
        problem("setDate: no such day " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day));
        return;
    }
    control->date = {year, month, day};
}

void HeadlessPlatform::setUpDownRange(WindowHandle dialog, int id, int low, int high)
{
    ControlState* control = findControlOfKind(dialog, id, ControlKind::upDown, "setUpDownRange");
    if (control == nullptr)
        return;
    control->upDownLow = low;
    control->upDownHigh = high;
}

// ---- Controls, as the user drives them ----

HeadlessPlatform::Window* HeadlessPlatform::findOpenDialog(WindowHandle dialog, const char* action) const
{
    const auto found = windows_.find(dialog);
    if (found == windows_.end() || found->second->kind != Window::Kind::dialog || found->second->ended) {
        problem(std::string(action) + ": dialog " + handleText(dialog) + " is not open");
        return nullptr;
    }
    return found->second.get();
}

ControlState* HeadlessPlatform::findUserControl(WindowHandle dialog, int id, const char* action) const
{
    if (findOpenDialog(dialog, action) == nullptr)
        return nullptr;
    ControlState* control = findControl(dialog, id, action);
    if (control != nullptr && (!control->enabled || !control->visible)) {
        problem(std::string(action) + ": control " + std::to_string(id) + " is " +
                (control->enabled ? "hidden" : "disabled"));
        return nullptr;
    }
    return control;
}

void HeadlessPlatform::userFocus(WindowHandle dialog, int id)
{
    ControlState* control = findUserControl(dialog, id, "focus");
    if (control == nullptr)
        return;
    windows_.at(dialog)->focusedId = id;
    if (control->source.kind == ControlKind::edit)
        dispatch(dialog, Message::command(id, notifySetFocus));
}

void HeadlessPlatform::userType(WindowHandle dialog, int id, std::string_view text)
{
    ControlState* control = findUserControl(dialog, id, "typeText");
    if (control == nullptr)
        return;
    const ControlKind kind = control->source.kind;
    if (kind != ControlKind::edit && kind != ControlKind::comboBox) {
        problem("typeText: control " + std::to_string(id) + " is a " + kindName(kind) + ", not a field");
        return;
    }
    if ((control->source.style & styleReadOnly) != 0) {
        problem("typeText: field " + std::to_string(id) + " is read-only");
        return;
    }
    if (windows_.at(dialog)->focusedId != id) {
        userFocus(dialog, id);
        // The focus notification may have changed anything: look again.
        control = findUserControl(dialog, id, "typeText");
        if (control == nullptr)
            return;
    }
    std::string typed;
    for (const char character : text)
        if ((control->source.style & styleDigitsOnly) == 0 || std::isdigit(static_cast<unsigned char>(character)))
            typed += character;
    if (control->textLimit > 0 && static_cast<int>(typed.size()) > control->textLimit)
        typed.resize(static_cast<std::size_t>(control->textLimit));
    control->text = typed;
    control->modified = true;
    control->allSelected = false;
    dispatch(dialog, Message::command(id, notifyChanged));
}

void HeadlessPlatform::userPress(WindowHandle dialog, int id)
{
    ControlState* control = findUserControl(dialog, id, "press");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::button) {
        problem("press: control " + std::to_string(id) + " is a " + kindName(control->source.kind) + ", not a button");
        return;
    }
    windows_.at(dialog)->focusedId = id;
    dispatch(dialog, Message::command(id, notifyClicked));
}

void HeadlessPlatform::userPressEnter(WindowHandle dialog)
{
    const Window* window = findOpenDialog(dialog, "pressEnter");
    if (window == nullptr)
        return;
    int id = commandOk;
    for (const ControlState& control : window->controls) {
        if (control.source.kind == ControlKind::button && (control.source.style & styleDefault) != 0) {
            id = control.source.id;
            break;
        }
    }
    dispatch(dialog, Message::command(id, notifyClicked));
}

void HeadlessPlatform::userPressEscape(WindowHandle dialog)
{
    if (findOpenDialog(dialog, "pressEscape") != nullptr)
        dispatch(dialog, Message::command(commandCancel, notifyClicked));
}

void HeadlessPlatform::userClickListRow(WindowHandle dialog, int id, int row)
{
    if (focusListRow(dialog, id, row, "clickListRow"))
        dispatch(dialog, Message{MessageKind::notify, id, notifyListClick});
}

void HeadlessPlatform::userMoveListCursor(WindowHandle dialog, int id, int row)
{
    (void)focusListRow(dialog, id, row, "moveListCursor");
}

bool HeadlessPlatform::focusListRow(WindowHandle dialog, int id, int row, const char* action)
{
    ControlState* control = findUserControl(dialog, id, action);
    if (control == nullptr)
        return false;
    if (control->source.kind != ControlKind::listView) {
        problem(std::string(action) + ": control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a list view");
        return false;
    }
    windows_.at(dialog)->focusedId = id;
    if (row >= 0 && row < static_cast<int>(control->list.rows.size()))
        control->list.focusedRow = row;
    return true;
}

void HeadlessPlatform::userMoveTrack(WindowHandle dialog, int id, int position, int scrollCode)
{
    ControlState* control = findUserControl(dialog, id, "moveTrack");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::trackbar) {
        problem("moveTrack: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a trackbar");
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->track.position = position;
    clampTrack(control->track);
    dispatch(dialog, Message{MessageKind::scroll, id, scrollCode});
}

void HeadlessPlatform::userChooseComboItem(WindowHandle dialog, int id, int index)
{
    ControlState* control = findUserControl(dialog, id, "chooseComboItem");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::comboBox) {
        problem("chooseComboItem: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a combo box");
        return;
    }
    if (index < 0 || index >= static_cast<int>(control->comboItems.size())) {
        problem("chooseComboItem: combo box " + std::to_string(id) + " has no entry " + std::to_string(index));
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->text = control->comboItems[static_cast<std::size_t>(index)];
    control->modified = true;
    control->allSelected = false;
    dispatch(dialog, Message::command(id, notifyChanged));
}

void HeadlessPlatform::userPickDate(WindowHandle dialog, int id, int year, int month, int day)
{
    ControlState* control = findUserControl(dialog, id, "pickDate");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::datePicker) {
        problem("pickDate: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not a date picker");
        return;
    }
    if (!isValidDate(year, month, day)) {
        problem("pickDate: no such day " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day));
        return;
    }
    windows_.at(dialog)->focusedId = id;
    control->date = {year, month, day};
}

void HeadlessPlatform::userSpin(WindowHandle dialog, int id, int steps)
{
    ControlState* control = findUserControl(dialog, id, "spin");
    if (control == nullptr)
        return;
    if (control->source.kind != ControlKind::upDown) {
        problem("spin: control " + std::to_string(id) + " is a " + kindName(control->source.kind) +
                ", not an up-down control");
        return;
    }
    // The buddy is the edit field before it in the template.
    std::vector<ControlState>& controls = windows_.at(dialog)->controls;
    const auto self = controls.begin() + (control - controls.data());
    const auto buddy = std::find_if(std::make_reverse_iterator(self), controls.rend(),
                                    [](const ControlState& c) { return c.source.kind == ControlKind::edit; });
    if (buddy == controls.rend()) {
        problem("spin: up-down control " + std::to_string(id) + " has no edit field before it");
        return;
    }
    const int low = std::min(control->upDownLow, control->upDownHigh);
    const int high = std::max(control->upDownLow, control->upDownHigh);
    char* end = nullptr;
    errno = 0;
    const long shown = std::strtol(buddy->text.c_str(), &end, 10);
    const long long start = (end == buddy->text.c_str() || errno != 0) ? low : shown;
    const long long value = std::clamp<long long>(start + steps, low, high);
    buddy->text = std::to_string(value);
    buddy->modified = true;
    buddy->allSelected = false;
    dispatch(dialog, Message::command(buddy->source.id, notifyChanged));
}
