/*
 * Supplies what the headless platform tests share: a menu and three dialog templates built in
 * code, id constants naming their controls, and a fixture base class. The fixture owns one
 * platform built from those resources, along with a journal. Procedures made by journaled() append
 * each delivered message with its virtual time before running an optional callback, and seen()
 * filters the journal by kind. At tear-down, any problem the platform still holds is reported as a
 * test failure.
 */
#pragma once

// A tiny resource table and a journal of delivered messages, shared by the headless tests.

#include "platform/headless/headless_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

// These ids link the templates in testResources to the tests that look up menus, dialogs and
// controls through them.
inline constexpr int menuMain = 104;
inline constexpr int commandLogEnable = 40013;
inline constexpr int commandLogDisable = 40014;
inline constexpr int commandExit = 40009;

inline constexpr int templateConnecting = 110;
inline constexpr int templateSettings = 120;
inline constexpr int templateTools = 130;
// templateMissing has no entry in testResources, which makes it the unknown template.
inline constexpr int templateMissing = 999;

inline constexpr int progressConnect = 1017;
inline constexpr int fieldDigits = 1001;
inline constexpr int fieldDisabled = 1002;
inline constexpr int fieldHidden = 1003;
inline constexpr int fieldReadOnly = 1004;
inline constexpr int labelStatus = 1034;
inline constexpr int buttonChange = 1021;
// buttonSave is also one of the two command ids that endingOnClose ends a dialog on.
inline constexpr int buttonSave = 3;
inline constexpr int pickerDay = 1009;
inline constexpr int fieldPath = 1010;
inline constexpr int trackPosition = 1008;
inline constexpr int listRegisters = 1018;
inline constexpr int comboReport = 1076;
inline constexpr int fieldCount = 1074;
inline constexpr int upDownCount = 1075;

inline MenuItemTemplate menuCommand(const char* text, int id, bool checked = false)
{
    MenuItemTemplate item;
    item.text = text;
    item.id = id;
    item.checked = checked;
    return item;
}

inline MenuItemTemplate menuPopup(const char* text, std::vector<MenuItemTemplate> items)
{
    MenuItemTemplate popup;
    popup.kind = MenuItemTemplate::Kind::popup;
    popup.text = text;
    popup.items = std::move(items);
    return popup;
}

inline ResourceTable testResources()
{
    // One separator value is reused in the menu; it needs nothing set but its kind.
    MenuItemTemplate separator;
    separator.kind = MenuItemTemplate::Kind::separator;
    ResourceTable table;
    table.menus.push_back({menuMain,
                           {menuPopup("Action", {menuCommand("Connect        F12", 40001), separator,
                                                 menuPopup("Log File", {menuCommand("Enable", commandLogEnable, true),
                                                                        menuCommand("Disable", commandLogDisable)}),
                                                 menuCommand("Exit", commandExit)})}});
    // Labels with id -1 carry no id to look them up by.
    table.dialogs.push_back({templateConnecting,
                             "Establishing communication",
                             290,
                             86,
                             {{-1, ControlKind::label, "Connecting. Please wait...", 31, 17, 222, 13},
                              {progressConnect, ControlKind::progressBar, "", 30, 35, 218, 11},
                              {commandCancel, ControlKind::button, "Cancel", 117, 56, 50, 14}}});
    // Order and styles matter here. fieldDigits is the first control that takes the focus, and
    // buttonChange's styleDefault makes Enter press it.
    table.dialogs.push_back({templateSettings,
                             "Pressure Settings",
                             200,
                             120,
                             {{-1, ControlKind::label, "Range :  0 - 300 sec", 5, 5, 80, 10},
                              {fieldDigits, ControlKind::edit, "", 90, 5, 40, 12, styleDigitsOnly},
                              {fieldDisabled, ControlKind::edit, "", 90, 20, 40, 12, styleDisabled},
                              {fieldHidden, ControlKind::edit, "", 90, 35, 40, 12, styleHidden},
                              {fieldReadOnly, ControlKind::edit, "fixed", 90, 50, 40, 12, styleReadOnly},
                              {buttonChange, ControlKind::button, "Change", 10, 90, 50, 14, styleDefault},
                              {buttonSave, ControlKind::button, "Save && Close", 70, 90, 50, 14},
                              {commandCancel, ControlKind::button, "Close", 130, 90, 50, 14},
                              {labelStatus, ControlKind::label, "", 10, 108, 180, 10}}});
    // Tools has no default button, so Enter sends OK there. upDownCount comes after fieldCount,
    // the field whose text it steps.
    table.dialogs.push_back({templateTools,
                             "Tools",
                             300,
                             200,
                             {{pickerDay, ControlKind::datePicker, "", 5, 5, 80, 12},
                              {fieldPath, ControlKind::edit, "", 90, 5, 150, 12},
                              {trackPosition, ControlKind::trackbar, "", 5, 25, 200, 15},
                              {listRegisters, ControlKind::listView, "", 5, 45, 120, 100},
                              {comboReport, ControlKind::comboBox, "", 130, 45, 60, 60},
                              {fieldCount, ControlKind::edit, "", 130, 110, 40, 12},
                              {upDownCount, ControlKind::upDown, "", 170, 110, 10, 12},
                              {commandCancel, ControlKind::button, "Close", 200, 180, 50, 14}}});
    return table;
}

// One delivered message, with the virtual time it arrived at.
struct Seen {
    // Virtual ms from platform_.nowMs() at delivery. Expected entries use 0 when the clock has not
    // moved.
    std::int64_t atMs = 0;
    WindowHandle window = noWindow;
    MessageKind kind = MessageKind::user;
    int id = 0;
    int code = 0;
    // Defaulted equality compares all five fields, so expectations match whole entries; operator<<
    // lets gtest print a mismatch.
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& seen)
    {
        return out << "{" << seen.atMs << " ms, window " << seen.window << ", kind " << static_cast<int>(seen.kind)
                   << ", id " << seen.id << ", code " << seen.code << "}";
    }
};

class HeadlessTest : public ::testing::Test {
protected:
    // A procedure that writes every message into the journal, then runs `then`.
    Procedure journaled(std::function<void(WindowHandle, const Message&)> then = {})
    {
        return [this, then](WindowHandle window, const Message& message) -> std::intptr_t {
            // The entry is written before `then` runs, so any message that `then` causes is
            // journaled after it. The procedure returns 0 for every message.
            journal_.push_back({platform_.nowMs(), window, message.kind, message.id, message.code});
            if (then)
                then(window, message);
            return 0;
        };
    }

    WindowHandle createMainWindow(std::function<void(WindowHandle, const Message&)> then = {})
    {
        // The main window gets its title and menuMain, and its procedure journals like a dialog's.
        const WindowHandle window = platform_.createMainWindow({"KST2 Corvane", menuMain}, journaled(std::move(then)));
        EXPECT_NE(window, noWindow);
        return window;
    }

    // The journal's entries of one kind.
    [[nodiscard]] std::vector<Seen> seen(MessageKind kind) const
    {
        std::vector<Seen> found;
        for (const Seen& entry : journal_)
            if (entry.kind == kind)
                found.push_back(entry);
        return found;
    }

    void TearDown() override
    {
        // Problems a test expects must be taken before this runs; each one left over fails the
        // test.
        for (const std::string& problem : platform_.problems())
            ADD_FAILURE() << "platform problem: " << problem;
    }

    // gtest builds a new fixture for each test, so each test gets a new platform and an empty
    // journal.
    HeadlessPlatform platform_{testResources()};
    std::vector<Seen> journal_;
};
