// The test's user in a dialog: the driver, and what each of its actions does to the controls
// and sends to the dialog procedure.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- DialogDriver ----

bool DialogDriver::isOpen() const
{
    // A driver with no platform answers as if its dialog were closed. Open means the handle is
    // still in the window table, names a dialog, and that dialog has not ended.
    if (platform_ == nullptr)
        return false;
    const auto found = platform_->windows_.find(dialog_);
    return found != platform_->windows_.end() && found->second->kind == HeadlessPlatform::Window::Kind::dialog &&
           !found->second->ended;
}

// Unlike isOpen, this does not check `ended`, so an ended dialog still in the table keeps
// reporting its owner. Without a platform, or once the handle is gone, it returns noWindow.
WindowHandle DialogDriver::owner() const
{
    if (platform_ == nullptr)
        return noWindow;
    const auto found = platform_->windows_.find(dialog_);
    return found == platform_->windows_.end() ? noWindow : found->second->owner;
}

// Each user action passes this driver's dialog on to the platform, which reports its own problems.
// A driver with no platform does nothing.
void DialogDriver::typeText(int id, std::string_view text) const
{
    if (platform_ != nullptr)
        platform_->userType(dialog_, id, text);
}

void DialogDriver::press(int id) const
{
    if (platform_ != nullptr)
        platform_->userPress(dialog_, id);
}

void DialogDriver::pressEnter() const
{
    if (platform_ != nullptr)
        platform_->userPressEnter(dialog_);
}

void DialogDriver::pressEscape() const
{
    if (platform_ != nullptr)
        platform_->userPressEscape(dialog_);
}

void DialogDriver::focus(int id) const
{
    if (platform_ != nullptr)
        platform_->userFocus(dialog_, id);
}

void DialogDriver::clickListRow(int id, int row) const
{
    if (platform_ != nullptr)
        platform_->userClickListRow(dialog_, id, row);
}

void DialogDriver::moveListCursor(int id, int row) const
{
    if (platform_ != nullptr)
        platform_->userMoveListCursor(dialog_, id, row);
}

void DialogDriver::moveTrack(int id, int position, int scrollCode) const
{
    if (platform_ != nullptr)
        platform_->userMoveTrack(dialog_, id, position, scrollCode);
}

void DialogDriver::chooseComboItem(int id, int index) const
{
    if (platform_ != nullptr)
        platform_->userChooseComboItem(dialog_, id, index);
}

void DialogDriver::pickDate(int id, int year, int month, int day) const
{
    if (platform_ != nullptr)
        platform_->userPickDate(dialog_, id, year, month, day);
}

void DialogDriver::spin(int id, int steps) const
{
    if (platform_ != nullptr)
        platform_->userSpin(dialog_, id, steps);
}

// The action is due `ms` after the platform's current clock, tied to this dialog through
// scheduleFor.
void DialogDriver::after(std::int64_t ms, std::function<void()> action) const
{
    if (platform_ != nullptr)
        platform_->scheduleFor(dialog_, platform_->nowMs_ + ms, std::move(action));
}

// Returns a copy, so later changes to the control do not show in it. A missing control gives a
// default ControlState after findControl has had its say under the action name "control".
ControlState DialogDriver::control(int id) const
{
    if (platform_ == nullptr)
        return {};
    const ControlState* control = platform_->findControl(dialog_, id, "control");
    return control == nullptr ? ControlState{} : *control;
}

// Like the other readers below, this gives an empty or false answer (-1 for focus) when there is
// no platform.
std::string DialogDriver::text(int id) const
{
    return platform_ == nullptr ? std::string() : platform_->itemText(dialog_, id);
}

bool DialogDriver::isEnabled(int id) const { return platform_ != nullptr && platform_->isItemEnabled(dialog_, id); }

bool DialogDriver::isVisible(int id) const { return platform_ != nullptr && platform_->isItemVisible(dialog_, id); }

bool DialogDriver::isModified(int id) const { return platform_ != nullptr && platform_->itemModified(dialog_, id); }

int DialogDriver::focusedId() const { return platform_ == nullptr ? -1 : platform_->focusedItem(dialog_); }

std::string DialogDriver::title() const
{
    return platform_ == nullptr ? std::string() : platform_->windowTitle(dialog_);
}

// ---- Controls, as the user drives them ----

HeadlessPlatform::Window* HeadlessPlatform::findOpenDialog(WindowHandle dialog, const char* action) const
{
    // Makes the same test as DialogDriver::isOpen, but reports a problem naming the action and the
    // handle instead of answering quietly.
    const auto found = windows_.find(dialog);
    if (found == windows_.end() || found->second->kind != Window::Kind::dialog || found->second->ended) {
        problem(std::string(action) + ": dialog " + handleText(dialog) + " is not open");
        return nullptr;
    }
    return found->second.get();
}

// The user cannot reach a control that is disabled or hidden. One that is both is reported as
// disabled.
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

// Every kind of control takes the focus, but only an edit field tells the dialog procedure,
// through notifySetFocus.
void HeadlessPlatform::userFocus(WindowHandle dialog, int id)
{
    ControlState* control = findUserControl(dialog, id, "focus");
    if (control == nullptr)
        return;
    windows_.at(dialog)->focusedId = id;
    if (control->source.kind == ControlKind::edit)
        dispatch(dialog, Message::command(id, notifySetFocus));
}

// Only edit fields and combo boxes can be typed into, and never read-only ones.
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
    // Typing focuses the field first, as a user's click would. The focus notification runs the
    // dialog procedure, which may disable, hide or close things before the text arrives.
    if (windows_.at(dialog)->focusedId != id) {
        userFocus(dialog, id);
        // The focus notification may have changed anything: look again.
        control = findUserControl(dialog, id, "typeText");
        if (control == nullptr)
            return;
    }
    // The filter runs before the limit. For example, "12a345" in a digits-only field with a limit
    // of 4 becomes "12345" and then "1234".
    std::string typed;
    for (const char character : text)
        if ((control->source.style & styleDigitsOnly) == 0 || std::isdigit(static_cast<unsigned char>(character)))
            typed += character;
    if (control->textLimit > 0 && static_cast<int>(typed.size()) > control->textLimit)
        typed.resize(static_cast<std::size_t>(control->textLimit));
    // The typed text replaces the whole field rather than being added to it. The procedure then
    // gets a single change notification for it.
    control->text = typed;
    control->modified = true;
    control->allSelected = false;
    dispatch(dialog, Message::command(id, notifyChanged));
}

// Pressing moves the focus onto the button without a set-focus notification, then sends the
// clicked command.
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

// Enter clicks the dialog's default button, or commandOk when it has none. No control is looked
// up, so the command is sent even when no such button exists or it is disabled.
void HeadlessPlatform::userPressEnter(WindowHandle dialog)
{
    if (const Window* window = findOpenDialog(dialog, "pressEnter"))
        dispatch(dialog, Message::command(window->defaultButton.value_or(commandOk), notifyClicked));
}

// Escape always sends commandCancel as clicked, whatever buttons the dialog holds.
void HeadlessPlatform::userPressEscape(WindowHandle dialog)
{
    if (findOpenDialog(dialog, "pressEscape") != nullptr)
        dispatch(dialog, Message::command(commandCancel, notifyClicked));
}

// A click is a cursor move followed by a list-click notification. Moving the cursor alone sends
// nothing to the procedure.
void HeadlessPlatform::userClickListRow(WindowHandle dialog, int id, int row)
{
    if (focusListRow(dialog, id, row, "clickListRow"))
        dispatch(dialog, Message{MessageKind::notify, id, notifyListClick});
}

void HeadlessPlatform::userMoveListCursor(WindowHandle dialog, int id, int row)
{
    (void)focusListRow(dialog, id, row, "moveListCursor");
}

// A row outside the list still focuses the list and returns true, but the focused row stays as it
// was.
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

// The position is stored first and then brought into the trackbar's range by clampTrack. The
// scroll message carries the caller's scrollCode, which is not derived from the position.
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

// Choosing an entry sets the field's text and notifies the procedure just as typing that text
// would.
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

// A valid date is set silently: the dialog procedure gets no message, and reads the date later.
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

// The arrows change the buddy edit field, not the up-down control itself.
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
    Window& window = *windows_.at(dialog);
    // This index is the control's place in window.controls. It is used as an index into the
    // template's controls, so the two lists must keep the same order.
    const int index = static_cast<int>(control - window.controls.data());
    const int buddyIndex = upDownBuddy(resources_.findDialog(window.templateId)->controls, index);
    if (buddyIndex < 0) {
        problem("spin: up-down control " + std::to_string(id) + " has no edit field before it");
        return;
    }
    ControlState& buddy = window.controls[static_cast<std::size_t>(buddyIndex)];
    char* end = nullptr;
    errno = 0;
    // Empty or non-numeric text, or a number out of the range of long, leaves `number` empty, and
    // the step then starts from the up-down's last position. For example, "42" with a range of
    // 0..100 and 3 steps gives 45; "abc" starts from the stored position instead.
    const long shown = std::strtol(buddy.text.c_str(), &end, 10);
    std::optional<int> number;
    if (end != buddy.text.c_str() && errno == 0)
        number = static_cast<int>(std::clamp<long>(shown, INT_MIN, INT_MAX));
    // The new value is written back as the buddy's text, and the change notification carries the
    // buddy's id rather than the up-down's.
    buddy.text = std::to_string(control->upDown.step(number, steps));
    buddy.modified = true;
    buddy.allSelected = false;
    dispatch(dialog, Message::command(buddy.source.id, notifyChanged));
}
