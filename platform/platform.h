#pragma once

#include "platform/canvas.h"
#include "platform/print_surface.h"
#include "platform/resources.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The platform: windows, dialogs, timers, message boxes, file dialogs, the clock and drawing,
// as the shell, the settings dialogs and the widgets need them. One GUI thread; everything
// here is called on it, except Platform::post, which any thread may call.
//
// Two implementations: platform/qt (Qt 6 Widgets) and platform/headless (tests: a virtual
// clock, scripted user, recording canvas). The same procedures run on both.

using WindowHandle = std::uint32_t;
inline constexpr WindowHandle noWindow = 0;

enum class MessageKind {
    create,     // main window: sent inside createMainWindow, before it returns
    initDialog, // dialog: sent inside runModalDialog once its controls exist; param = the dialog parameter
    destroy,    // the window or dialog is going away
    close,      // main window: the user asked to close it (close box, system menu)
    command,    // id = command or control id, code = notification
    timer,      // id = timer id
    paint,      // canvas = the window's surface, valid for this message only
    size,       // width, height = new client size
    keyDown,    // id = key code (keyF1 ...)
    character,  // id = character code (27 is Esc)
    scroll,     // a trackbar moved: id = control id, code = scroll code (or a value a procedure posted)
    notify,     // id = control id, code = notification (notifyListClick)
    commNotify, // serial channel event: param = event mask, param2 = error code
    user,       // private message: id = its number (0x8000 and up), param and param2
};

// Notification codes of command and notify messages.
inline constexpr int notifyClicked = 0;      // a button was pressed
inline constexpr int notifySetFocus = 0x100; // an edit field gained the focus
inline constexpr int notifyChanged = 0x300;  // an edit field's text changed by the user
inline constexpr int notifyListClick = -2;   // a list view was clicked

// Scroll codes of the scroll message a trackbar sends when the user moves it. 33 is never sent:
// a procedure may post it to itself to mean "I set the position myself".
inline constexpr int scrollLineUp = 0;        // one step towards the low end (arrow key)
inline constexpr int scrollLineDown = 1;      // one step towards the high end
inline constexpr int scrollPageUp = 2;        // a page towards the low end (click in the channel, Page Up)
inline constexpr int scrollPageDown = 3;      // a page towards the high end
inline constexpr int scrollThumbPosition = 4; // the thumb was let go after dragging
inline constexpr int scrollThumbTrack = 5;    // the thumb is being dragged (or the wheel turned)
inline constexpr int scrollTop = 6;           // Home: to the low end
inline constexpr int scrollBottom = 7;        // End: to the high end

// Command ids a dialog receives for Enter (its default button, else 1) and for Esc or its
// close box (2).
inline constexpr int commandOk = 1;
inline constexpr int commandCancel = 2;

// Key codes of keyDown.
inline constexpr int keyEscape = 0x1B;
inline constexpr int keyF1 = 0x70; // F2 is keyF1 + 1, ... F12 is keyF1 + 11
inline constexpr int characterEscape = 27;

struct Message {
    MessageKind kind = MessageKind::user;
    int id = 0;
    int code = 0;
    std::intptr_t param = 0;
    std::intptr_t param2 = 0;
    int width = 0;
    int height = 0;
    Canvas* canvas = nullptr;

    [[nodiscard]] static Message command(int id, int code = notifyClicked) { return {MessageKind::command, id, code}; }
    [[nodiscard]] static Message timer(int id) { return {MessageKind::timer, id}; }
    [[nodiscard]] static Message user(int number, std::intptr_t param = 0, std::intptr_t param2 = 0)
    {
        return {MessageKind::user, number, 0, param, param2};
    }
};

// A window or dialog procedure. The result matters only where a caller of send reads it.
using Procedure = std::function<std::intptr_t(WindowHandle window, const Message& message)>;

enum class MessageIcon { none, information, warning, question, error };
enum class MessageButtons { ok, okCancel, yesNo, yesNoCancel };
enum class Answer : int { ok = 1, cancel = 2, yes = 6, no = 7 };

// Local calendar time down to the millisecond. month 1..12, dayOfWeek 0 (Sunday)..6.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int dayOfWeek = 4;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

struct FileFilter {
    std::string description; // "Log Files"
    std::string patterns;    // "*2024_3_7*.log", several separated by ';'
};

struct FileDialogSpec {
    std::string title;
    std::vector<FileFilter> filters;
    std::string initialDirectory;
    std::string initialName;
    std::string defaultExtension; // without the dot
};

struct MainWindowSpec {
    std::string title;
    int menuId = 0;
    int iconId = 0;
    Rgb background{};
};

enum class Erase { no, yes };

class Platform {
public:
    virtual ~Platform() = default;

    // Windows. createMainWindow sends create before it returns; noWindow when it fails.
    [[nodiscard]] virtual WindowHandle createMainWindow(const MainWindowSpec& spec, Procedure procedure) = 0;
    // Sends destroy, kills the window's timers and removes it.
    virtual void destroyWindow(WindowHandle window) = 0;
    // Shows the window maximised; a size message follows.
    virtual void showMaximized(WindowHandle window) = 0;
    virtual void setWindowTitle(WindowHandle window, const std::string& title) = 0;
    [[nodiscard]] virtual std::string windowTitle(WindowHandle window) const = 0;
    [[nodiscard]] virtual Size clientSize(WindowHandle window) const = 0;
    // Asks for a paint message later; several requests give one paint.
    virtual void invalidate(WindowHandle window, Erase erase) = 0;
    // Paints now when a paint is pending.
    virtual void updateWindow(WindowHandle window) = 0;
    // What the main window's client area shows in `area` (client coordinates, clipped to the
    // client area), as the bytes of a PNG file. A pending paint is done first, so that the
    // picture shows it. The picture holds the screen's own pixels: on a screen of higher density
    // it is as many times larger as the screen has device pixels to a pixel. Nothing when the
    // window is no main window, when nothing of the area lies in the client area, or when no
    // picture can be taken.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> windowPicturePng(WindowHandle window,
                                                                                    const PixelRect& area) = 0;

    // Messages. Posted messages arrive later, in order, on the GUI thread; post may be called
    // from any thread. send delivers at once and returns the procedure's result.
    virtual void post(WindowHandle window, const Message& message) = 0;
    void postCommand(WindowHandle window, int id) { post(window, Message::command(id)); }
    virtual std::intptr_t send(WindowHandle window, const Message& message) = 0;
    // Runs until quit; returns its exit code and consumes the quit.
    virtual int runMessageLoop() = 0;
    // The program is ending. A quit unwinds every loop that runs, nested ones too (modal
    // dialogs, message boxes, file dialogs), also before runMessageLoop has started; until
    // runMessageLoop consumes it, nothing more is delivered (no tick, no posted message),
    // runModalDialog returns -1 without opening anything, message boxes give the answer Esc
    // would (escapeAnswer: a shutdown never says yes to anything) without showing, and file
    // dialogs answer "cancelled". A box that stands when the quit comes ends with that answer
    // too. The first code holds.
    virtual void quit(int exitCode) = 0;
    // The handler runs on the GUI thread after SIGINT or SIGTERM, ahead of anything that was
    // queued before the signal (a posted reconnect must not run first).
    virtual void setTerminationHandler(std::function<void()> handler) = 0;
    // A termination signal has arrived: true from the signal on, before its handler has run,
    // so that work blocking the GUI thread (reads on a silent line) can stop early. Any thread.
    [[nodiscard]] virtual bool terminationRequested() const = 0;

    // Timers: (window, id) -> period. Each timer keeps its own schedule (nextTickDue): a tick
    // is due one period after the last one was due, not one period after its procedure
    // returned, so a tick that overran its period is followed at once by one more tick, never
    // by a pile of them. A timer is never re-entered while its own tick runs (a nested loop
    // inside it); the others keep ticking meanwhile. Setting an id again replaces it and starts
    // its schedule anew from now; killing an unknown id is harmless.
    virtual void setTimer(WindowHandle window, int id, int periodMs) = 0;
    virtual void killTimer(WindowHandle window, int id) = 0;

    // The main window's menu.
    virtual void checkMenuItem(WindowHandle window, int commandId, bool checked) = 0;
    [[nodiscard]] virtual bool isMenuItemChecked(WindowHandle window, int commandId) const = 0;

    // The main window's status bar: parts by their right edges in pixels (-1: to the end).
    virtual void createStatusBar(WindowHandle window, int id) = 0;
    virtual void setStatusParts(WindowHandle window, const std::vector<int>& rightEdges) = 0;
    virtual void setStatusText(WindowHandle window, int part, const std::string& text) = 0;
    [[nodiscard]] virtual std::string statusText(WindowHandle window, int part) const = 0;
    [[nodiscard]] virtual int statusBarWidth(WindowHandle window) const = 0;

    // Modal dialogs. Runs the dialog built from the template until endDialog and returns the
    // code given to it, or -1 when the dialog cannot be created (no such template). While it
    // runs, timers and posted messages of other windows keep being delivered. endDialog may
    // also be called from outside (another window's procedure) with the dialog's handle.
    virtual int runModalDialog(int templateId, WindowHandle owner, Procedure procedure, std::intptr_t param) = 0;
    // A dialog that stays beside its owner: it is shown and this returns at once (noWindow when
    // it cannot be created, or after a quit). endDialog closes it: destroy reaches its procedure
    // after the message that ended it has returned, and its handle is gone from then on.
    [[nodiscard]] virtual WindowHandle createModelessDialog(int templateId, WindowHandle owner, Procedure procedure,
                                                            std::intptr_t param) = 0;
    virtual void endDialog(WindowHandle dialog, int result) = 0;

    // Controls, by the id in the template.
    virtual void setItemText(WindowHandle dialog, int id, const std::string& text) = 0;
    [[nodiscard]] virtual std::string itemText(WindowHandle dialog, int id) const = 0;
    virtual void setItemTextLimit(WindowHandle dialog, int id, int maxCharacters) = 0;
    virtual void enableItem(WindowHandle dialog, int id, bool enabled) = 0;
    [[nodiscard]] virtual bool isItemEnabled(WindowHandle dialog, int id) const = 0;
    virtual void showItem(WindowHandle dialog, int id, bool shown) = 0;
    [[nodiscard]] virtual bool isItemVisible(WindowHandle dialog, int id) const = 0;
    virtual void focusItem(WindowHandle dialog, int id) = 0;
    [[nodiscard]] virtual int focusedItem(WindowHandle dialog) const = 0;
    virtual void selectAllItemText(WindowHandle dialog, int id) = 0;
    // The edit field's modify flag: set when the user changes its text, cleared by setItemText.
    [[nodiscard]] virtual bool itemModified(WindowHandle dialog, int id) const = 0;
    virtual void setItemModified(WindowHandle dialog, int id, bool modified) = 0;

    // Progress bar: a step past the top wraps to the bottom of the range.
    virtual void setProgressRange(WindowHandle dialog, int id, int low, int high) = 0;
    virtual void setProgressStep(WindowHandle dialog, int id, int step) = 0;
    virtual void stepProgress(WindowHandle dialog, int id) = 0;
    virtual void setProgressPosition(WindowHandle dialog, int id, int position) = 0;
    [[nodiscard]] virtual int progressPosition(WindowHandle dialog, int id) const = 0;

    // Trackbar, with a selection band and tick marks.
    virtual void setTrackRange(WindowHandle dialog, int id, int low, int high) = 0;
    virtual void setTrackTickFrequency(WindowHandle dialog, int id, int frequency) = 0;
    virtual void setTrackSelection(WindowHandle dialog, int id, int start, int end) = 0;
    virtual void setTrackPosition(WindowHandle dialog, int id, int position) = 0;
    [[nodiscard]] virtual int trackPosition(WindowHandle dialog, int id) const = 0;

    // List view in report mode with full-row selection. A column starts widthPixels wide and, on
    // screen, widens to show its title and every text in it whole.
    virtual void addListColumn(WindowHandle dialog, int id, const std::string& title, int widthPixels) = 0;
    // Appends a row whose first column is text; returns its index.
    virtual int addListItem(WindowHandle dialog, int id, const std::string& text) = 0;
    virtual void setListItemText(WindowHandle dialog, int id, int row, int column, const std::string& text) = 0;
    [[nodiscard]] virtual std::string listItemText(WindowHandle dialog, int id, int row, int column) const = 0;
    [[nodiscard]] virtual int listItemCount(WindowHandle dialog, int id) const = 0;
    // Removes a row; the rows after it move up one.
    virtual void deleteListItem(WindowHandle dialog, int id, int row) = 0;
    // Scrolls the list so that the row shows; the focus and the selection stay where they are.
    virtual void showListItem(WindowHandle dialog, int id, int row) = 0;
    // The focused row, -1 when none.
    [[nodiscard]] virtual int listFocusedItem(WindowHandle dialog, int id) const = 0;

    // Combo box with an edit field: entries; its text is itemText/setItemText.
    virtual void addComboItem(WindowHandle dialog, int id, const std::string& text) = 0;

    // Date picker: its text (itemText) is the chosen day in the display format, whose
    // letters are y, M, d with quoted literals ("yyyy'_'M'_'d" shows 2024_3_7).
    virtual void setDateFormat(WindowHandle dialog, int id, const std::string& format) = 0;
    virtual void setDate(WindowHandle dialog, int id, int year, int month, int day) = 0;

    // Up-down control attached to the edit field before it.
    virtual void setUpDownRange(WindowHandle dialog, int id, int low, int high) = 0;

    // Message boxes: modal, owned by owner (or by no window).
    virtual Answer messageBox(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) = 0;

    // File dialogs: the chosen path, or nothing when cancelled.
    [[nodiscard]] virtual std::optional<std::string> openFileDialog(WindowHandle owner, const FileDialogSpec& spec) = 0;
    // As openFileDialog, but several files of one folder may be chosen: their paths, in the order
    // the dialog gives them; empty when cancelled.
    [[nodiscard]] virtual std::vector<std::string> openFilesDialog(WindowHandle owner, const FileDialogSpec& spec) = 0;
    [[nodiscard]] virtual std::optional<std::string> saveFileDialog(WindowHandle owner, const FileDialogSpec& spec) = 0;

    // Printing: runs the print dialog owned by owner (a printer, or a PDF file); when the user
    // prints, drawPage draws the one page of a document of that name. False when cancelled:
    // then nothing is drawn or printed. After a quit it answers false at once.
    [[nodiscard]] virtual bool printPage(WindowHandle owner, const std::string& documentName,
                                         const std::function<void(PrintSurface&)>& drawPage) = 0;

    // The clock.
    [[nodiscard]] virtual LocalTime localTime() const = 0;
    [[nodiscard]] virtual std::int64_t epochSeconds() const = 0;
};

// A date picker's display format taken apart, in order: runs of the field letters y, M and d,
// and literal text (text in single quotes as it stands, '' a quote, any other character itself).
struct DateFormatPart {
    char field = 0; // 'y', 'M', 'd', or 0 for literal text
    int run = 0;    // how many letters the field had
    std::string literal;
};
[[nodiscard]] std::vector<DateFormatPart> parseDateFormat(std::string_view format);

// What Esc or the close box answers a message box: its last button (OK alone, Cancel, No).
[[nodiscard]] Answer escapeAnswer(MessageButtons buttons);

// The schedule of a periodic timer: when a tick that was due at dueMs is delivered at nowMs,
// the next is due one period later; when that has passed already (the tick came late), the
// next time of the schedule after now. Times on one monotonic clock.
[[nodiscard]] std::int64_t nextTickDue(std::int64_t dueMs, int periodMs, std::int64_t nowMs);

// The unsigned reading of a dialog field: leading blanks skipped, decimal digits up to the
// first other character; 0 (and ok false) when there is no digit or the number passes 2^32 - 1.
[[nodiscard]] unsigned parseUnsignedField(const std::string& text, bool* ok = nullptr);
