#pragma once

#include "platform/headless/headless_records.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class HeadlessPlatform;

// The test's user in one open dialog, by control id. A light handle: copy it into actions.
// Acting on a dialog that has closed, or on a control that is missing, disabled or hidden,
// does nothing and is described in problems(); readers then give default values.
class DialogDriver {
public:
    DialogDriver() = default;

    [[nodiscard]] WindowHandle handle() const { return dialog_; }
    [[nodiscard]] int templateId() const { return templateId_; }
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] WindowHandle owner() const;

    // Focuses an edit or combo box (when not focused yet), then sets its text as typed:
    // digits only where the field accepts only digits, cut at the text limit. Sets the
    // modify flag and sends command(id, notifyChanged).
    void typeText(int id, std::string_view text) const;
    // Sends command(id, notifyClicked) for a button; the button takes the focus.
    void press(int id) const;
    // Sends command(default button) or command(commandOk) when there is none.
    void pressEnter() const;
    // Sends command(commandCancel), as Esc or the close box do.
    void pressEscape() const;
    // Gives a control the focus; an edit field then receives command(id, notifySetFocus).
    void focus(int id) const;
    // Focuses a list row and sends notify(id, notifyListClick). A row outside the list is a
    // click on empty space: the focused row stays as it was.
    void clickListRow(int id, int row) const;
    // Moves a list's cursor to a row from the keyboard (arrow keys): the list takes the focus,
    // the row becomes its focused row, and nothing is sent.
    void moveListCursor(int id, int row) const;
    // Moves a trackbar's thumb (kept in the range) and sends scroll(id, scrollCode).
    void moveTrack(int id, int position, int scrollCode = scrollThumbPosition) const;
    // Picks a combo box entry: its text becomes the entry's, then command(id, notifyChanged).
    void chooseComboItem(int id, int index) const;
    // Picks a day in a date picker. Sends nothing: no procedure listens for it.
    void pickDate(int id, int year, int month, int day) const;
    // Presses an up-down control's arrows `steps` times (negative: down): its buddy edit
    // shows the new value, kept in the range, and the buddy sends command(notifyChanged).
    void spin(int id, int steps) const;

    // Runs `action` `ms` virtual ms from now, if this dialog is still open then. In an
    // onDialog handler "now" is the time the dialog opened.
    void after(std::int64_t ms, std::function<void()> action) const;

    [[nodiscard]] ControlState control(int id) const;
    [[nodiscard]] std::string text(int id) const; // as itemText reads it
    [[nodiscard]] bool isEnabled(int id) const;
    [[nodiscard]] bool isVisible(int id) const;
    [[nodiscard]] bool isModified(int id) const;
    [[nodiscard]] int focusedId() const; // -1: none
    [[nodiscard]] std::string title() const;

private:
    friend class HeadlessPlatform;
    DialogDriver(HeadlessPlatform* platform, WindowHandle dialog, int templateId)
        : platform_(platform), dialog_(dialog), templateId_(templateId)
    {}

    HeadlessPlatform* platform_ = nullptr;
    WindowHandle dialog_ = noWindow;
    int templateId_ = 0;
};
