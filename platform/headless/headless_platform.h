#pragma once

#include "platform/headless/dialog_driver.h"
#include "platform/headless/headless_records.h"
#include "platform/headless/recording_canvas.h"
#include "platform/platform.h"
#include "platform/resources.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The platform the tests run the shell's and the dialogs' procedures on: no screen, a
// virtual clock, a scripted user and a recording canvas. Serial I/O stays real.
//
// The loop is a discrete-event simulation. One loop serves runMessageLoop, every modal
// dialog (a nested loop inside the procedure that opened it), message boxes with a duration
// and the test's runFor/runUntil. Each step does one thing, in this order of priority:
//   1. the oldest posted message (posts from any thread queue in order);
//   2. a pending paint of a shown main window (oldest window first), on a fresh
//      RecordingCanvas of the client size; the recording of each window's last paint is kept;
//   3. only when nothing is queued: the earliest due timer tick or test action (ties: the one
//      scheduled first), moving the virtual clock forward to its time.
// A termination signal (raiseTerminationSignal) runs its handler ahead of all of these.
// Virtual time moves only in step 3, never inside a step, so a procedure that blocks on the
// serial line takes real time but no virtual time. The loop never waits for real time: with
// nothing queued and nothing scheduled it has nothing left to do.
//
// Timers keep Platform::setTimer's schedule in virtual ms (a period below 1 counts as 1); a
// tick is re-armed before its procedure sees it.
//
// Loops end: runMessageLoop when quit is called (it returns the code and consumes the quit);
// a modal dialog when endDialog is called for it (from its own procedure or from outside by
// handle); nested dialogs end innermost first, since an outer dialog's loop only regains
// control when the inner one has returned. A pending quit unwinds every loop, as do the
// safety stops below, so that a faulty procedure fails its test instead of hanging it:
//   - the deadline: the clock would pass it (default 30 virtual minutes), or a loop without a
//     limit of its own has nothing left to do (the clock then jumps to the deadline);
//   - the step limit: that many steps without the clock moving (a procedure that keeps the
//     queue busy forever, or paints that invalidate themselves).
// The deadline is an absolute virtual time: a test that runs longer moves it (setDeadline).
// Once a quit is pending, runFor and runUntil return at once too, until runMessageLoop
// consumes it; message boxes give the Esc answer unrecorded (a box standing when the quit
// comes ends with it too) and file dialogs cancel. Once stopped (deadlineReached()), every
// loop returns at once, runModalDialog returns -1 without opening anything (and a dialog that
// was open returns -1), runMessageLoop returns -1, and message boxes answer at once. A modal
// loop that is unwound sends destroy to its dialog as a normal close would. Destroying a main
// window ends the dialogs it owns with -1 too.
//
// The user: main-window input (keys, characters, close requests, menu choices) is posted, so
// it arrives in order on the next step of whichever loop runs. Dialog input goes through a
// DialogDriver and reaches the dialog procedure at once, as a control's notification does.
// Handlers registered with onDialog run every time their template opens, after initDialog and
// before the nested loop; actions scheduled with at/after run at virtual times.
//
// Windows and dialogs: handles come from one counter and are never reused, so no dialog
// shares a handle with a window, and a stale handle names nothing. A main window paints only
// once shown (showMaximized shows it and asks for a paint); a resize of a shown window asks
// for one too; dialogs never paint. A dialog's controls start from the template: text,
// enabled and visible from the style flags, progress 0..100 at 0 with step 10, trackbar
// 0..100 at 0, up-down 0..100, date pickers on the virtual clock's day shown as yyyy-MM-dd;
// the focus on the first visible, enabled control that takes it and is a tab stop. Moving the
// focus by program sends nothing; the user's focus on an edit field sends command(id,
// notifySetFocus), and typing into a field focuses it first. The user's typing obeys
// digits-only and the text limit (a program's setItemText obeys neither and clears the modify
// flag); combo choices and up-down arrows count as the user's edits (modify flag set,
// notifyChanged sent).
//
// Misuse does not crash: a call that names no window, dialog or control, a control of the
// wrong kind, a user action on a disabled control, or a script that does not fit is ignored
// and described in problems(); a clean run leaves that list empty.

enum class StopReason { none, deadline, stepLimit };

// 7 March 2024, a Thursday, 10:00:00.000.
inline constexpr LocalTime defaultHeadlessStart{2024, 3, 4, 7, 10, 0, 0, 0};
inline constexpr std::int64_t defaultHeadlessDeadlineMs = 30 * 60 * 1000;
inline constexpr std::int64_t defaultHeadlessStepLimit = 1'000'000;
inline constexpr Size defaultHeadlessClientSize{1280, 720};

class HeadlessPlatform : public Platform {
public:
    // The start time is local time of the process's time zone (set TZ for fixed results);
    // its dayOfWeek is ignored. The resources are copied.
    explicit HeadlessPlatform(const ResourceTable& resources, LocalTime start = defaultHeadlessStart);
    ~HeadlessPlatform() override;
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    // ---- Platform ----
    [[nodiscard]] WindowHandle createMainWindow(const MainWindowSpec& spec, Procedure procedure) override;
    void destroyWindow(WindowHandle window) override;
    void showMaximized(WindowHandle window) override;
    void setWindowTitle(WindowHandle window, const std::string& title) override;
    [[nodiscard]] std::string windowTitle(WindowHandle window) const override;
    [[nodiscard]] Size clientSize(WindowHandle window) const override;
    void invalidate(WindowHandle window, Erase erase) override;
    void updateWindow(WindowHandle window) override;
    // There are no pixels: a shown window's pending paint is done, the area is recorded and the
    // next scripted picture given (scriptWindowPicture).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> windowPicturePng(WindowHandle window,
                                                                            const PixelRect& area) override;

    void post(WindowHandle window, const Message& message) override;
    std::intptr_t send(WindowHandle window, const Message& message) override;
    int runMessageLoop() override;
    void quit(int exitCode) override;
    void setTerminationHandler(std::function<void()> handler) override;
    [[nodiscard]] bool terminationRequested() const override { return terminationRequested_; }

    void setTimer(WindowHandle window, int id, int periodMs) override;
    void killTimer(WindowHandle window, int id) override;

    void checkMenuItem(WindowHandle window, int commandId, bool checked) override;
    [[nodiscard]] bool isMenuItemChecked(WindowHandle window, int commandId) const override;

    void createStatusBar(WindowHandle window, int id) override;
    void setStatusParts(WindowHandle window, const std::vector<int>& rightEdges) override;
    void setStatusText(WindowHandle window, int part, const std::string& text) override;
    [[nodiscard]] std::string statusText(WindowHandle window, int part) const override;
    [[nodiscard]] int statusBarWidth(WindowHandle window) const override;

    int runModalDialog(int templateId, WindowHandle owner, Procedure procedure, std::intptr_t param) override;
    [[nodiscard]] WindowHandle createModelessDialog(int templateId, WindowHandle owner, Procedure procedure,
                                                    std::intptr_t param) override;
    void endDialog(WindowHandle dialog, int result) override;

    void setItemText(WindowHandle dialog, int id, const std::string& text) override;
    [[nodiscard]] std::string itemText(WindowHandle dialog, int id) const override;
    void setItemTextLimit(WindowHandle dialog, int id, int maxCharacters) override;
    void enableItem(WindowHandle dialog, int id, bool enabled) override;
    [[nodiscard]] bool isItemEnabled(WindowHandle dialog, int id) const override;
    void showItem(WindowHandle dialog, int id, bool shown) override;
    [[nodiscard]] bool isItemVisible(WindowHandle dialog, int id) const override;
    void focusItem(WindowHandle dialog, int id) override;
    [[nodiscard]] int focusedItem(WindowHandle dialog) const override;
    void selectAllItemText(WindowHandle dialog, int id) override;
    [[nodiscard]] bool itemModified(WindowHandle dialog, int id) const override;
    void setItemModified(WindowHandle dialog, int id, bool modified) override;

    void setProgressRange(WindowHandle dialog, int id, int low, int high) override;
    void setProgressStep(WindowHandle dialog, int id, int step) override;
    void stepProgress(WindowHandle dialog, int id) override;
    void setProgressPosition(WindowHandle dialog, int id, int position) override;
    [[nodiscard]] int progressPosition(WindowHandle dialog, int id) const override;

    void setTrackRange(WindowHandle dialog, int id, int low, int high) override;
    void setTrackTickFrequency(WindowHandle dialog, int id, int frequency) override;
    void setTrackSelection(WindowHandle dialog, int id, int start, int end) override;
    void setTrackPosition(WindowHandle dialog, int id, int position) override;
    [[nodiscard]] int trackPosition(WindowHandle dialog, int id) const override;

    void addListColumn(WindowHandle dialog, int id, const std::string& title, int widthPixels) override;
    int addListItem(WindowHandle dialog, int id, const std::string& text) override;
    void setListItemText(WindowHandle dialog, int id, int row, int column, const std::string& text) override;
    [[nodiscard]] std::string listItemText(WindowHandle dialog, int id, int row, int column) const override;
    [[nodiscard]] int listItemCount(WindowHandle dialog, int id) const override;
    [[nodiscard]] int listFocusedItem(WindowHandle dialog, int id) const override;
    void deleteListItem(WindowHandle dialog, int id, int row) override;
    void showListItem(WindowHandle dialog, int id, int row) override;

    void addComboItem(WindowHandle dialog, int id, const std::string& text) override;

    void setDateFormat(WindowHandle dialog, int id, const std::string& format) override;
    void setDate(WindowHandle dialog, int id, int year, int month, int day) override;

    void setUpDownRange(WindowHandle dialog, int id, int low, int high) override;

    Answer messageBox(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon,
                      MessageButtons buttons) override;

    [[nodiscard]] std::optional<std::string> openFileDialog(WindowHandle owner, const FileDialogSpec& spec) override;
    // Answers from the same script: a scripted choice may name several files, one a line.
    [[nodiscard]] std::vector<std::string> openFilesDialog(WindowHandle owner, const FileDialogSpec& spec) override;
    [[nodiscard]] std::optional<std::string> saveFileDialog(WindowHandle owner, const FileDialogSpec& spec) override;
    [[nodiscard]] bool printPage(WindowHandle owner, const std::string& documentName,
                                 const std::function<void(PrintSurface&)>& drawPage) override;

    [[nodiscard]] LocalTime localTime() const override;
    [[nodiscard]] std::int64_t epochSeconds() const override;

    // ---- The virtual clock and the runs ----
    [[nodiscard]] std::int64_t nowMs() const { return nowMs_; }
    // Runs everything due up to timeMs, then sets the clock to it (never backwards).
    void advanceTo(std::int64_t timeMs);
    void runFor(std::int64_t ms) { advanceTo(nowMs_ + ms); }
    // Runs until the condition holds (checked between steps) or maxMs pass; returns the
    // condition. A modal dialog opened meanwhile runs until it ends, whatever the limit.
    bool runUntil(const std::function<bool()>& condition, std::int64_t maxMs);
    // Runs `action` at a virtual time (one already past: as soon as nothing is queued).
    void at(std::int64_t timeMs, std::function<void()> action);
    void after(std::int64_t ms, std::function<void()> action) { at(nowMs_ + ms, std::move(action)); }

    // ---- Safety stops ----
    void setDeadline(std::int64_t timeMs) { deadlineMs_ = timeMs; }
    [[nodiscard]] std::int64_t deadline() const { return deadlineMs_; }
    void setStepLimit(std::int64_t stepsWithoutTime) { stepLimit_ = stepsWithoutTime; }
    [[nodiscard]] bool deadlineReached() const { return stopReason_ != StopReason::none; }
    [[nodiscard]] StopReason stopReason() const { return stopReason_; }
    // The code of a quit no runMessageLoop has consumed yet.
    [[nodiscard]] std::optional<int> pendingQuit() const { return pendingQuit_; }

    // ---- The user at the main window (all posted) ----
    void pressKey(WindowHandle window, int keyCode);
    void typeCharacter(WindowHandle window, int code);
    void requestClose(WindowHandle window);
    // Posts the item's command; an id the menu does not have posts nothing.
    void chooseMenuItem(WindowHandle window, int commandId);
    // Delivers a command at once and returns the procedure's result.
    std::intptr_t sendCommand(WindowHandle window, int id) { return send(window, Message::command(id)); }
    // Sends size with the new client size.
    void setClientSize(WindowHandle window, int width, int height);
    // As SIGINT or SIGTERM: terminationRequested() at once, and the handler on the loop's next
    // step, before anything queued. Any thread.
    void raiseTerminationSignal();
    // The next createMainWindow fails (returns noWindow) without calling the procedure.
    void failNextMainWindow() { failNextMainWindow_ = true; }

    // ---- Windows, as the procedures left them ----
    [[nodiscard]] bool windowExists(WindowHandle window) const;
    [[nodiscard]] bool isShown(WindowHandle window) const;
    [[nodiscard]] std::vector<MenuEntry> menuItems(WindowHandle window) const;
    [[nodiscard]] std::vector<int> statusParts(WindowHandle window) const;
    [[nodiscard]] bool hasStatusBar(WindowHandle window) const;
    [[nodiscard]] bool isPaintPending(WindowHandle window) const;
    [[nodiscard]] int paintCount(WindowHandle window) const;
    // The canvas of the window's last paint, or nullptr before the first.
    [[nodiscard]] const RecordingCanvas* lastPaint(WindowHandle window) const;
    // A running timer's period.
    [[nodiscard]] std::optional<int> timerPeriod(WindowHandle window, int id) const;
    [[nodiscard]] std::vector<int> timerIds(WindowHandle window) const;

    // ---- Dialogs ----
    // Runs every time a dialog of the template opens (several handlers: in registration order).
    void onDialog(int templateId, std::function<void(DialogDriver&)> handler);
    // Runs once, at the next opening of the template.
    void onNextDialog(int templateId, std::function<void(DialogDriver&)> handler);
    // The open dialogs, outermost first.
    [[nodiscard]] std::vector<DialogDriver> openDialogs();
    // The innermost open dialog of the template; not open (isOpen() false) when there is none.
    [[nodiscard]] DialogDriver openDialog(int templateId);
    [[nodiscard]] DialogDriver dialog(WindowHandle handle);
    [[nodiscard]] const std::vector<DialogRecord>& dialogHistory() const { return dialogHistory_; }

    // ---- Message boxes and file dialogs ----
    // The answer of the next message box; unscripted boxes answer with their first button
    // (ok or yes). A scripted answer the box has no button for gives the default answer.
    void scriptAnswer(Answer answer) { scriptedAnswers_.push_back(answer); }
    // How long a message box stays open in virtual time; meanwhile the loop runs nested, so
    // timers and posted messages keep being delivered. Default 0: answered at once.
    void setMessageBoxDuration(std::int64_t ms) { messageBoxDurationMs_ = ms; }
    [[nodiscard]] const std::vector<MessageBoxRecord>& messageBoxes() const { return messageBoxes_; }
    // The answer of the next file dialog, open or save; unscripted ones are cancelled. A dialog
    // that takes several files takes one a line.
    void scriptFileChoice(std::optional<std::string> path) { scriptedFiles_.push_back(std::move(path)); }
    [[nodiscard]] const std::vector<FileDialogRecord>& fileDialogs() const { return fileDialogs_; }
    // The next print dialog prints (true, the default) or is cancelled.
    void scriptPrint(bool print) { scriptedPrints_.push_back(print); }
    // The printer's default font: its metrics in device units and whether its pitch varies.
    void setPrinterFont(const TextMetrics& metrics, bool variablePitch)
    {
        printerMetrics_ = metrics;
        printerVariablePitch_ = variablePitch;
    }
    [[nodiscard]] const std::vector<PrintRecord>& printJobs() const { return printJobs_; }

    // ---- Pictures of windows ----
    // The bytes the next windowPicturePng gives, one script for each call; with none left it
    // gives nothing. A call whose area lies outside the client area gives nothing and uses no
    // script.
    void scriptWindowPicture(std::vector<std::uint8_t> png) { scriptedPictures_.push_back(std::move(png)); }
    // The areas of a main window windowPicturePng was asked for, as asked, in order.
    [[nodiscard]] const std::vector<PixelRect>& windowPictureAreas() const { return windowPictureAreas_; }

    [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }
    // The problems so far, leaving none: for tests that provoke them on purpose.
    [[nodiscard]] std::vector<std::string> takeProblems() { return std::exchange(problems_, {}); }

private:
    friend class DialogDriver;
    struct Window;
    struct Timer {
        int periodMs = 0;
        std::int64_t dueMs = 0;
        std::uint64_t order = 0;
    };
    struct Action {
        std::int64_t dueMs = 0;
        std::uint64_t order = 0;
        std::function<void()> run;
        WindowHandle dialog = noWindow; // runs only while this dialog is open
    };
    struct Posted {
        WindowHandle window = noWindow;
        Message message;
    };
    enum class StepResult { worked, idle };
    using TimerKey = std::pair<WindowHandle, int>;

    // The loop of every run. `done` is checked between steps; `limitMs`, when given, ends the
    // loop once nothing is due up to it.
    void runLoop(const std::function<bool()>& done, std::optional<std::int64_t> limitMs);
    StepResult step(std::optional<std::int64_t> limitMs);
    [[nodiscard]] bool unwinding() const { return pendingQuit_.has_value() || stopReason_ != StopReason::none; }
    void stop(StopReason reason);
    void setNow(std::int64_t timeMs);
    std::intptr_t dispatch(WindowHandle window, const Message& message);
    void paint(WindowHandle window);
    void closeDialog(WindowHandle dialog);

    [[nodiscard]] Window* findWindow(WindowHandle window, const char* operation) const;
    [[nodiscard]] Window* findMainWindow(WindowHandle window, const char* operation) const;
    [[nodiscard]] Window* findDialog(WindowHandle dialog, const char* operation) const;
    [[nodiscard]] ControlState* findControl(WindowHandle dialog, int id, const char* operation) const;
    [[nodiscard]] ControlState* findControlOfKind(WindowHandle dialog, int id, ControlKind kind,
                                                  const char* operation) const;
    [[nodiscard]] MenuEntry* findMenuCommand(Window& window, int commandId, const char* operation) const;
    void problem(std::string description) const;

    // What DialogDriver does.
    [[nodiscard]] Window* findOpenDialog(WindowHandle dialog, const char* action) const;
    [[nodiscard]] ControlState* findUserControl(WindowHandle dialog, int id, const char* action) const;
    [[nodiscard]] std::optional<std::string> fileDialog(FileDialogKind kind, WindowHandle owner,
                                                        const FileDialogSpec& spec);
    void userFocus(WindowHandle dialog, int id);
    void userType(WindowHandle dialog, int id, std::string_view text);
    void userPress(WindowHandle dialog, int id);
    void userPressEnter(WindowHandle dialog);
    void userPressEscape(WindowHandle dialog);
    void userClickListRow(WindowHandle dialog, int id, int row);
    void userMoveListCursor(WindowHandle dialog, int id, int row);
    // The user's focus on a list row (a click or the arrow keys); false when it is not a list.
    bool focusListRow(WindowHandle dialog, int id, int row, const char* action);
    void userMoveTrack(WindowHandle dialog, int id, int position, int scrollCode);
    void userChooseComboItem(WindowHandle dialog, int id, int index);
    void userPickDate(WindowHandle dialog, int id, int year, int month, int day);
    void userSpin(WindowHandle dialog, int id, int steps);
    void scheduleFor(WindowHandle dialog, std::int64_t timeMs, std::function<void()> action);
    [[nodiscard]] WindowHandle makeDialogWindow(const DialogTemplate& found, WindowHandle owner, Procedure procedure);
    // initDialog, then the test's handlers for the template.
    void initDialogWindow(WindowHandle handle, std::intptr_t param);

    ResourceTable resources_;
    std::int64_t startEpochMs_ = 0;
    std::int64_t nowMs_ = 0;
    std::int64_t deadlineMs_ = defaultHeadlessDeadlineMs;
    std::int64_t stepLimit_ = defaultHeadlessStepLimit;
    std::int64_t stepsWithoutTime_ = 0;
    StopReason stopReason_ = StopReason::none;
    std::optional<int> pendingQuit_;
    std::uint64_t nextOrder_ = 0;
    WindowHandle nextHandle_ = 1;
    bool failNextMainWindow_ = false;

    std::map<WindowHandle, std::unique_ptr<Window>> windows_;
    std::vector<WindowHandle> openDialogs_; // outermost first
    std::map<TimerKey, Timer> timers_;
    std::set<TimerKey> ticking_; // timers whose tick is being handled
    std::vector<Action> actions_;
    struct DialogHandler {
        int templateId = 0;
        bool once = false;
        std::function<void(DialogDriver&)> run;
    };
    std::vector<DialogHandler> dialogHandlers_;
    std::function<void()> terminationHandler_;
    std::atomic<bool> terminationRequested_{false};
    std::atomic<bool> terminationPending_{false}; // the handler has yet to run

    mutable std::mutex postedMutex_;
    std::deque<Posted> posted_;

    std::deque<Answer> scriptedAnswers_;
    std::int64_t messageBoxDurationMs_ = 0;
    std::vector<MessageBoxRecord> messageBoxes_;
    std::deque<std::optional<std::string>> scriptedFiles_;
    std::vector<FileDialogRecord> fileDialogs_;
    std::deque<bool> scriptedPrints_;
    std::vector<PrintRecord> printJobs_;
    std::deque<std::vector<std::uint8_t>> scriptedPictures_;
    std::vector<PixelRect> windowPictureAreas_;
    TextMetrics printerMetrics_{20, 16, 4, 10};
    bool printerVariablePitch_ = true;
    Size printerPage_{1260, 1560}; // printable, as on A4: 84 columns of 15 units, 78 lines of 20
    std::vector<DialogRecord> dialogHistory_;
    mutable std::vector<std::string> problems_;
};
