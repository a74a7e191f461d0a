/*
 * Keeps a modeless dialog's list in step with a LineTrace. open creates the dialog, and its
 * procedure answers the platform's messages. A 250 ms timer calls refresh, which appends only the
 * lines added since the last refresh and trims the oldest rows past rowsKept. shown_ holds the
 * trace's running count at the last refresh, so linesAdded() minus shown_ is the number of new
 * lines. openChanged_ gets true after a successful create and false when the dialog is destroyed.
 */
#include "shell/line_monitor.h"

#include "files/atomic_file.h"
#include "resources/corvane_resources.h"

#include <algorithm>

namespace {

constexpr int refreshTimerId = 1;
constexpr int refreshPeriodMs = 250;
// The newest 10,000 exchanges: a request's line and its reply's.
constexpr int rowsKept = 20000;

} // namespace

LineMonitor::LineMonitor(Platform& platform, LineTrace& trace, std::function<std::int64_t()> nowMs,
                         std::function<void(bool)> openChanged)
    : platform_(platform), trace_(trace), nowMs_(std::move(nowMs)), openChanged_(std::move(openChanged))
{}

// Clearing the shared pointer first means any message the dialog still receives, including any
// sent while endDialog runs, meets the lambda's null check and is answered with 0 instead of
// reaching a monitor being destroyed.
LineMonitor::~LineMonitor()
{
    *self_ = nullptr;
    if (dialog_ != noWindow)
        platform_.endDialog(dialog_, commandCancel);
}

void LineMonitor::open(WindowHandle owner)
{
    if (dialog_ != noWindow)
        return;
    // The lambda holds its own copy of self_, so its check still works after the monitor is gone.
    const WindowHandle dialog = platform_.createModelessDialog(
        lineMonitorDialogId, owner,
        [self = self_](WindowHandle window, const Message& message) -> std::intptr_t {
            return *self != nullptr ? (*self)->procedure(window, message) : 0;
        },
        0);
    // A failed create leaves dialog_ as noWindow and skips openChanged_, so the shell does not
    // start feeding the trace.
    if (dialog == noWindow)
        return;
    dialog_ = dialog;
    openChanged_(true);
}

std::intptr_t LineMonitor::procedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        platform_.addListColumn(dialog, lineMonitorListId, "Time, direction, bytes | decoded", 900);
        // What the trace holds already (a trace file's lines) is shown from the start.
        shown_ = trace_.linesAdded() - std::min<std::uint64_t>(trace_.linesAdded(), trace_.lines().size());
        // Example: linesAdded() 300 with 200 lines held gives shown_ 100, so this first refresh
        // lists all 200.
        refresh(dialog);
        platform_.setTimer(dialog, refreshTimerId, refreshPeriodMs);
        return 1;
    case MessageKind::timer:
        if (message.id == refreshTimerId)
            refresh(dialog);
        return 0;
    case MessageKind::command:
        switch (message.id) {
        case lineMonitorPauseId:
            // While paused the timer still updates the counters but shown_ stays put, so resuming
            // appends the lines added meanwhile, as far as the trace still holds them.
            paused_ = !paused_;
            platform_.setItemText(dialog, lineMonitorPauseId, paused_ ? "Resume" : "Pause");
            if (!paused_)
                refresh(dialog);
            break;
        case lineMonitorClearId:
            clear(dialog);
            break;
        case lineMonitorSaveId:
            save(dialog);
            break;
        case commandCancel:
        case commandOk:
            platform_.endDialog(dialog, commandCancel);
            break;
        default:
            break;
        }
        return 0;
    case MessageKind::destroy:
        // paused_ is reset so the next open starts listing at once.
        dialog_ = noWindow;
        paused_ = false;
        openChanged_(false);
        return 0;
    default:
        return 0;
    }
}

void LineMonitor::refresh(WindowHandle dialog)
{
    platform_.setItemText(dialog, lineMonitorCountersId, trace_.countersText(nowMs_()));
    if (paused_)
        return;
    const std::deque<std::string>& lines = trace_.lines();
    // Lines the trace no longer holds (it keeps as many as the list) are gone for the list too.
    const auto fresh = static_cast<std::size_t>(std::min<std::uint64_t>(trace_.linesAdded() - shown_, lines.size()));
    // Example: shown_ 100, linesAdded() 5000 and 2000 lines held give fresh 2000, taken from the
    // end of the deque; the 2900 lines before them are never listed.
    shown_ = trace_.linesAdded();
    if (fresh == 0)
        return;
    for (std::size_t i = lines.size() - fresh; i < lines.size(); ++i)
        (void)platform_.addListItem(dialog, lineMonitorListId, lines[i]);
    // Row 0 is the oldest, so deleting it excess times keeps the newest rowsKept rows; a negative
    // excess deletes nothing.
    const int excess = platform_.listItemCount(dialog, lineMonitorListId) - rowsKept;
    for (int i = 0; i < excess; ++i)
        platform_.deleteListItem(dialog, lineMonitorListId, 0);
    platform_.showListItem(dialog, lineMonitorListId, platform_.listItemCount(dialog, lineMonitorListId) - 1);
}

void LineMonitor::clear(WindowHandle dialog)
{
    trace_.clear();
    // Taken after the trace is cleared, so no line from before Clear is listed again.
    shown_ = trace_.linesAdded();
    // From the end: each row removed moves none.
    for (int row = platform_.listItemCount(dialog, lineMonitorListId) - 1; row >= 0; --row)
        platform_.deleteListItem(dialog, lineMonitorListId, row);
    platform_.setItemText(dialog, lineMonitorCountersId, trace_.countersText(nowMs_()));
}

void LineMonitor::save(WindowHandle dialog)
{
    const std::optional<std::string> path = platform_.saveFileDialog(
        dialog, {"Save Line Monitor", {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}, "", "", "txt"});
    if (!path)
        return;
    // Every line ends with a newline, the last included; an empty trace writes an empty file.
    std::string text;
    for (const std::string& line : trace_.lines()) {
        text += line;
        text += '\n';
    }
    // Written beside the file and renamed over it; a file that is not the technician's to
    // replace is refused with the reason.
    if (const std::string error = writeFileAtomically(*path, text); !error.empty())
        (void)platform_.messageBox(dialog, "The lines could not be saved in " + *path + ":\n" + error,
                                   "Line Monitor", MessageIcon::warning, MessageButtons::ok);
}
