#pragma once

#include <string>
#include <vector>

// Menus and dialog templates as data. resources/ holds Corvane's own; a platform builds its
// windows from them and the procedures reach the controls by id.

enum class ControlKind {
    label,    // static text
    edit,     // single-line edit field
    button,   // push button
    groupBox, // frame with a caption
    progressBar,
    trackbar,
    listView, // report view with columns
    comboBox, // drop-down list with an edit field
    datePicker,
    upDown, // spin buttons attached to the edit field before it (its buddy)
};

// Style flags of a control.
enum ControlStyle : unsigned {
    styleNone = 0,
    styleDefault = 1U << 0,    // button: the default button (Enter presses it)
    styleDigitsOnly = 1U << 1, // edit: accepts digits only
    stylePassword = 1U << 2,   // edit: masked
    styleReadOnly = 1U << 3,   // edit
    styleMultiline = 1U << 4,  // edit
    styleRightAlign = 1U << 5, // label or edit
    styleCentre = 1U << 6,     // label
    styleHidden = 1U << 7,     // starts hidden
    styleDisabled = 1U << 8,   // starts disabled
    styleNoTabStop = 1U << 9,  // Tab passes it by; a click still focuses it
};

struct ControlTemplate {
    int id = -1; // -1 for labels and frames nobody addresses
    ControlKind kind = ControlKind::label;
    std::string text;
    int x = 0; // dialog units
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned style = styleNone;
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int width = 0; // dialog units
    int height = 0;
    std::vector<ControlTemplate> controls;
};

struct MenuItemTemplate {
    enum class Kind { command, separator, popup };
    Kind kind = Kind::command;
    std::string text; // "&" marks the mnemonic letter
    int id = 0;       // command id
    bool checked = false;
    std::vector<MenuItemTemplate> items; // of a pop-up
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> menus; // the bar: pop-ups
};

// An icon as XPM image data (the lines of the XPM array).
struct IconTemplate {
    int id = 0;
    const char* const* xpm = nullptr;
};

struct ResourceTable {
    std::vector<MenuTemplate> menus;
    std::vector<DialogTemplate> dialogs;
    std::vector<IconTemplate> icons;

    [[nodiscard]] const DialogTemplate* findDialog(int id) const
    {
        for (const DialogTemplate& dialog : dialogs)
            if (dialog.id == id)
                return &dialog;
        return nullptr;
    }
    [[nodiscard]] const IconTemplate* findIcon(int id) const
    {
        for (const IconTemplate& icon : icons)
            if (icon.id == id)
                return &icon;
        return nullptr;
    }
    [[nodiscard]] const MenuTemplate* findMenu(int id) const
    {
        for (const MenuTemplate& menu : menus)
            if (menu.id == id)
                return &menu;
        return nullptr;
    }
};
