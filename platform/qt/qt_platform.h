#pragma once

#include "platform/platform.h"
#include "platform/qt/qt_canvas.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class DialogWidget;
class MainWindow;
class MessageDispatcher;
class QApplication;
class QWidget;
class TerminationWatch;

// The platform on Qt 6 Widgets.
//
// Create one on the GUI thread before any window, keep it for the life of the program and call
// everything on that thread, except post:
//
//     int main(int argc, char** argv)
//     {
//         QtPlatform platform(argc, argv, corvaneResources());
//         ... platform.createMainWindow(...), start-up ...
//         return platform.runMessageLoop();
//     }
//
// The constructor creates the QApplication from the command line (Qt takes its own options
// from it, such as -platform offscreen) unless one exists already, as in tests; argc and argv
// must outlive the platform. It copies the resource table. Without a display, set
// QT_QPA_PLATFORM=offscreen.
//
// Windows and dialogs are reached by handle; a handle is never reused, and calls with a handle
// that is gone (or was never given) do nothing and read as empty.
class QtPlatform final : public Platform {
public:
    QtPlatform(int& argc, char** argv, const ResourceTable& resources);
    ~QtPlatform() override;

    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    [[nodiscard]] WindowHandle createMainWindow(const MainWindowSpec& description, Procedure procedure) override;
    // A main window only; dialogs go away through endDialog.
    void destroyWindow(WindowHandle window) override;
    void showMaximized(WindowHandle window) override;
    void setWindowTitle(WindowHandle window, const std::string& title) override;
    [[nodiscard]] std::string windowTitle(WindowHandle window) const override;
    [[nodiscard]] Size clientSize(WindowHandle window) const override;
    void invalidate(WindowHandle window, Erase erase) override;
    void updateWindow(WindowHandle window) override;
    // On screen, the pixels come from the window's surface without a paint (unless one is
    // pending); a window off screen (not shown yet, hidden, minimised) is painted afresh into the
    // picture, which may send it a size message first when it has not been laid out.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> windowPicturePng(WindowHandle window,
                                                                            const PixelRect& area) override;

    void post(WindowHandle window, const Message& message) override;
    std::intptr_t send(WindowHandle window, const Message& message) override;
    int runMessageLoop() override;
    void quit(int exitCode) override;
    void setTerminationHandler(std::function<void()> handler) override;
    [[nodiscard]] bool terminationRequested() const override;

    // A period below 1 ms counts as 1 ms.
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
    [[nodiscard]] std::optional<std::string> openFileDialog(WindowHandle owner, const FileDialogSpec& request) override;
    [[nodiscard]] std::vector<std::string> openFilesDialog(WindowHandle owner, const FileDialogSpec& request) override;
    [[nodiscard]] std::optional<std::string> saveFileDialog(WindowHandle owner, const FileDialogSpec& request) override;
    [[nodiscard]] bool printPage(WindowHandle owner, const std::string& documentName,
                                 const std::function<void(PrintSurface&)>& drawPage) override;

    [[nodiscard]] LocalTime localTime() const override;
    [[nodiscard]] std::int64_t epochSeconds() const override;

    // The widgets behind the handles, for printing and for tests that act as the user: the main
    // window or dialog, the main window's drawing area, a dialog's control. nullptr when unknown.
    [[nodiscard]] QWidget* windowWidget(WindowHandle window) const;
    [[nodiscard]] QWidget* clientWidget(WindowHandle window) const;
    [[nodiscard]] QWidget* controlWidget(WindowHandle dialog, int id) const;

private:
    friend class MessageDispatcher;

    struct WindowRecord {
        std::shared_ptr<Procedure> procedure;
        QPointer<MainWindow> mainWindow; // one of the two
        QPointer<DialogWidget> dialog;
        bool running = false; // dialog: inside its modal loop
        bool modeless = false; // dialog: shown beside its owner, no loop of its own
        bool ended = false;   // dialog: endDialog was called, with endCode
        int endCode = 0;
    };
    struct TimerRecord {
        int qtTimerId = 0; // 0 while its tick is being delivered
        int periodMs = 1;
        std::int64_t dueMs = 0; // the next tick's time on the monotonic clock
    };
    using TimerKey = std::pair<WindowHandle, int>;

    [[nodiscard]] MainWindow* mainWindow(WindowHandle window) const;
    // A modeless dialog that was ended: destroy, its timers, its widget.
    void closeModelessDialog(WindowHandle dialog);
    [[nodiscard]] DialogWidget* dialog(WindowHandle dialog) const;
    void deliverPosted(WindowHandle window, const Message& message);
    void onQtTimer(int qtTimerId);
    void killTimersOf(WindowHandle window);
    [[nodiscard]] int startQtTimer(const TimerKey& key, int delayMs);
    // Called before anything is delivered: a termination signal goes first, and after a quit
    // nothing goes at all.
    [[nodiscard]] bool mayDeliver();
    void endModalLoops();

    std::unique_ptr<QApplication> ownApplication_;
    ResourceTable resources_;
    QtCanvasCache canvasCache_;
    std::unique_ptr<MessageDispatcher> dispatcher_;
    TerminationWatch* terminationWatch_ = nullptr; // owned by the dispatcher
    std::map<WindowHandle, WindowRecord> windows_;
    WindowHandle nextHandle_ = 1;
    std::map<TimerKey, TimerRecord> timers_;
    std::map<int, TimerKey> timerKeys_; // Qt's timer id -> ours
    std::set<TimerKey> ticking_;        // timers whose tick is being delivered
    // Destroyed main windows not yet deleted: they are taken apart from the event loop, never
    // inside one of their own event handlers (a close request destroys its window).
    std::vector<QPointer<QWidget>> retiredWindows_;
    bool loopRunning_ = false;
    bool quitRequested_ = false;
    int exitCode_ = 0;
};
