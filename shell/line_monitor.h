#pragma once

#include "comm/line_trace.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <memory>

// Comm Setup -> Line Monitor: a window beside the main window listing every frame on the line as
// it goes, with the counters and the real poll rate; Pause, Clear, Save as Text. It shows the
// shell's LineTrace, which the master feeds only while the monitor is open or a trace file is
// written: closed, it costs the poll nothing.
class LineMonitor {
public:
    // openChanged: the monitor opened (true) or closed (false); the shell starts or stops
    // feeding the trace.
    // nowMs: the clock the shell counts the polls by.
    LineMonitor(Platform& platform, LineTrace& trace, std::function<std::int64_t()> nowMs,
                std::function<void(bool open)> openChanged);
    ~LineMonitor();
    LineMonitor(const LineMonitor&) = delete;
    LineMonitor& operator=(const LineMonitor&) = delete;

    // Opens the monitor beside owner; one that is open stays as it is.
    void open(WindowHandle owner);
    [[nodiscard]] bool isOpen() const { return dialog_ != noWindow; }
    [[nodiscard]] WindowHandle dialog() const { return dialog_; }

private:
    std::intptr_t procedure(WindowHandle dialog, const Message& message);
    // The lines the trace made since the last refresh, the oldest rows past the most kept
    // dropped, and the counters.
    void refresh(WindowHandle dialog);
    void clear(WindowHandle dialog);
    void save(WindowHandle dialog);

    Platform& platform_;
    LineTrace& trace_;
    std::function<std::int64_t()> nowMs_;
    std::function<void(bool)> openChanged_;
    // What the dialog's procedure reaches this monitor through: a dialog the platform still
    // holds when the monitor is gone finds nobody there.
    std::shared_ptr<LineMonitor*> self_ = std::make_shared<LineMonitor*>(this);
    WindowHandle dialog_ = noWindow;
    std::uint64_t shown_ = 0; // the trace's linesAdded() at the last refresh
    bool paused_ = false;
};
