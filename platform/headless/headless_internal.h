/*
 * Defines the record kept for each headless window, with fields for a main window and fields for a
 * dialog side by side, plus small inline helpers that the source files share. The helpers cover
 * epoch and local time conversion, calendar checks, the weekday, the picker's date formatting,
 * names of control kinds, which kinds can take the initial focus, whether a scripted answer fits a
 * box's buttons, trackbar clamping and menu flattening.
 */
#pragma once

// What the headless platform's source files share: the record of a window or dialog and small
// helpers. Not for the tests: they see headless_platform.h only.

#include "platform/headless/headless_platform.h"
#include "platform/template_layout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

struct HeadlessPlatform::Window {
    enum class Kind { main, dialog };
    // Kind tells which group of fields below is in use; a dialog leaves the main window fields at
    // their defaults.
    Kind kind = Kind::main;
    // Shared so that a procedure that destroys its own window keeps running to its end.
    std::shared_ptr<Procedure> procedure;
    std::string title;
    bool destroying = false;

    // Main window.
    Size client = defaultHeadlessClientSize;
    bool shown = false;
    bool paintPending = false;
    int paintCount = 0;
    std::unique_ptr<RecordingCanvas> lastPaint;
    std::vector<MenuEntry> menu;
    bool hasStatusBar = false;
    std::vector<int> statusParts;
    std::map<int, std::string> statusTexts;

    // Dialog.
    int templateId = 0;
    WindowHandle owner = noWindow;
    Size dialogSize;
    std::vector<ControlState> controls; // in template order
    // Empty when the template names no default button; pressEnter then sends commandOk.
    std::optional<int> defaultButton;
    // The control id holding the focus, or -1 when none does.
    int focusedId = -1;
    // Set by endDialog; the modal loop stops on it, and later calls to endDialog are ignored.
    bool ended = false;
    int result = 0;
    bool modeless = false; // beside its owner, no loop of its own
};

namespace headless_internal {

// Rounds towards minus infinity, where / alone rounds towards zero. For example, -1500 / 1000
// gives -1, the remainder is nonzero and the value negative, so the result is -2.
inline std::int64_t floorDivide(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        --quotient;
    return quotient;
}

inline std::optional<std::int64_t> toEpochMs(const LocalTime& time)
{
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // -1 lets mktime work out whether daylight saving time applies.
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    // Milliseconds outside 0..999 are clamped rather than carried into the seconds.
    return static_cast<std::int64_t>(seconds) * 1000 + std::clamp(time.millisecond, 0, 999);
}

inline LocalTime fromEpochMs(std::int64_t epochMs)
{
    // Flooring keeps the millisecond part in 0..999 for times before the epoch. For example, -1 ms
    // gives second -1 and 999 ms.
    const std::int64_t seconds = floorDivide(epochMs, 1000);
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm fields{};
    localtime_r(&clock, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_wday, fields.tm_mday,
            fields.tm_hour,        fields.tm_min,     fields.tm_sec,  static_cast<int>(epochMs - seconds * 1000)};
}

// For example, 1900 is not a leap year, and 2000 and 2024 are.
inline bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12 to index the table; isValidDate checks the month before it calls
    // this.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

inline bool isValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// 0 = Sunday.
inline int dayOfWeek(int year, int month, int day)
{
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    // For example, 2024-1-1 counts from year 2023: (2023 + 505 - 20 + 5 + 0 + 1) % 7 = 1, which is
    // Monday.
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

inline std::string padded(int value, int digits)
{
    // For example, padded(5, 2) gives "05", while longer text is kept whole, so padded(2024, 2)
    // gives "2024".
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// The date picker's display format: y (yy: two digits, yyyy: four, else the whole year),
// M (MM: two digits, MMM: short name, MMMM: full name), d (dd: two digits, ddd and dddd:
// the weekday), text in single quotes taken as it stands ('' is a quote); anything else
// is copied.
inline std::string formatPickerDate(const std::string& format, const PickerDate& date)
{
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    static constexpr const char* weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
    std::string out;
    for (const DateFormatPart& part : parseDateFormat(format)) {
        const int run = part.run;
        if (part.field == 0) {
            out += part.literal;
        } else if (part.field == 'y') {
            // For example, yy gives "24" for 2024 and "05" for 2005; y and yyy give the whole year
            // without padding.
            out += run == 2 ? padded(date.year % 100, 2) : padded(date.year, run >= 4 ? 4 : 1);
        } else if (part.field == 'M') {
            if (run >= 4)
                out += months[date.month - 1];
            else if (run == 3)
                out += std::string(months[date.month - 1]).substr(0, 3);
            else
                out += padded(date.month, run);
        } else {
            const char* weekday = weekdays[dayOfWeek(date.year, date.month, date.day)];
            if (run >= 4)
                out += weekday;
            else if (run == 3)
                out += std::string(weekday).substr(0, 3);
            else
                out += padded(date.day, run);
        }
    }
    return out;
}

inline const char* kindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::label:
        return "label";
    case ControlKind::edit:
        return "edit field";
    case ControlKind::button:
        return "button";
    case ControlKind::groupBox:
        return "group box";
    case ControlKind::progressBar:
        return "progress bar";
    case ControlKind::trackbar:
        return "trackbar";
    case ControlKind::listView:
        return "list view";
    case ControlKind::comboBox:
        return "combo box";
    case ControlKind::datePicker:
        return "date picker";
    case ControlKind::upDown:
        return "up-down control";
    }
    // Reached only for a value outside the named kinds.
    return "control";
}

inline bool takesFocus(ControlKind kind)
{
    switch (kind) {
    case ControlKind::edit:
    case ControlKind::button:
    case ControlKind::trackbar:
    case ControlKind::listView:
    case ControlKind::comboBox:
    case ControlKind::datePicker:
        return true;
    default:
        return false;
    }
}

inline bool fitsButtons(Answer answer, MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::ok:
        return answer == Answer::ok;
    case MessageButtons::okCancel:
        return answer == Answer::ok || answer == Answer::cancel;
    case MessageButtons::yesNo:
        return answer == Answer::yes || answer == Answer::no;
    case MessageButtons::yesNoCancel:
        return answer == Answer::yes || answer == Answer::no || answer == Answer::cancel;
    }
    // Reached only for a value outside the named button sets.
    return false;
}

inline void clampTrack(TrackState& track)
{
    // An empty range (top below bottom, as for a log with no records) holds the bottom.
    track.position = track.high >= track.low ? std::clamp(track.position, track.low, track.high) : track.low;
}

inline void flattenMenu(const std::vector<MenuItemTemplate>& items, int depth, std::vector<MenuEntry>& out)
{
    // Items are flattened in pre-order: each item comes before its submenu, with top-level items
    // at depth 0 and their children at depth 1.
    for (const MenuItemTemplate& item : items) {
        out.push_back({item.kind, item.id, item.text, item.checked, depth});
        flattenMenu(item.items, depth + 1, out);
    }
}

inline std::string handleText(WindowHandle handle) { return std::to_string(handle); }

} // namespace headless_internal
