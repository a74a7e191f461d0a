#pragma once

#include "platform/control_model.h"
#include "platform/platform.h"
#include "platform/resources.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the headless platform keeps for the tests to read back: the state of a dialog's
// controls as the procedures and the user left them, and a record of every dialog, message
// box, file dialog and print job it ran.

struct TrackState {
    int low = 0;
    int high = 100;
    int position = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    int tickFrequency = 1;
};

struct ListColumn {
    std::string title;
    int widthPixels = 0;
};

struct ListState {
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::string>> rows; // rows[row][column]
    int focusedRow = -1;
};

struct PickerDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

// The state of one dialog control, as the procedures and the user left it.
struct ControlState {
    ControlTemplate source; // id, kind, template text, rectangle, style
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool modified = false;
    bool allSelected = false; // selectAllItemText since the text last changed
    int textLimit = 0;        // characters the user can type; 0: no limit
    ProgressState progress;
    TrackState track;
    ListState list;
    std::vector<std::string> comboItems;
    PickerDate date;
    // Letters y (yy: two digits, yyyy: four), M (MM: two digits, MMM, MMMM: the month's
    // name), d (dd: two digits, ddd, dddd: the weekday); 'quoted' text as it stands.
    std::string dateFormat = "yyyy-MM-dd";
    UpDownState upDown;
};

struct MessageBoxRecord {
    WindowHandle owner = noWindow;
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::none;
    MessageButtons buttons = MessageButtons::ok;
    std::int64_t openedAtMs = 0;
    std::optional<std::int64_t> closedAtMs; // empty while the box is open
    Answer answer = Answer::ok;
};

enum class FileDialogKind { open, openSeveral, save };

// A text drawn on a printed page, with the font and alignment in effect.
struct PrintedText {
    int x = 0;
    int y = 0;
    PrintFont font = PrintFont::standard;
    HorizontalAlign horizontal = HorizontalAlign::left;
    VerticalAlign vertical = VerticalAlign::top;
    std::string text;
};

// One use of the print dialog; the page is empty when the user cancelled.
struct PrintRecord {
    WindowHandle owner = noWindow;
    std::string documentName;
    bool printed = false;
    std::vector<PrintedText> page;
};

struct FileDialogRecord {
    FileDialogKind kind = FileDialogKind::open;
    WindowHandle owner = noWindow;
    FileDialogSpec spec;
    std::int64_t atMs = 0;
    std::optional<std::string> answer;
};

struct DialogRecord {
    int templateId = 0;
    WindowHandle handle = noWindow; // noWindow when the dialog could not be opened
    WindowHandle owner = noWindow;
    std::intptr_t param = 0;
    std::int64_t openedAtMs = 0;
    std::optional<std::int64_t> closedAtMs; // empty while the dialog runs
    std::optional<int> result;
};

// One item of a main window's menu, in menu order (a pop-up before its items).
struct MenuEntry {
    MenuItemTemplate::Kind kind = MenuItemTemplate::Kind::command;
    int id = 0;
    std::string text;
    bool checked = false;
    int depth = 0; // 0: on the bar
};
