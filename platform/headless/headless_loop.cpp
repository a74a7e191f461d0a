// The headless event loop: one step at a time on the virtual clock.

#include "platform/headless/headless_internal.h"

using namespace headless_internal;

// ---- The loop ----

void HeadlessPlatform::setNow(std::int64_t timeMs)
{
    // The clock only moves forward: an earlier time, such as the due time of an action already
    // past, leaves it as it is. Only a real move resets the count of steps without time that
    // runLoop checks against the step limit.
    if (timeMs > nowMs_) {
        nowMs_ = timeMs;
        stepsWithoutTime_ = 0;
    }
}

void HeadlessPlatform::stop(StopReason reason)
{
    // The first reason sticks, so stopReason() reports what stopped the run first even when a
    // later step hits the other limit.
    if (stopReason_ == StopReason::none)
        stopReason_ = reason;
}

// Returns the procedure's result. An unknown handle or an empty procedure gives 0 and records no
// problem, which is how a posted message for a window destroyed since is dropped.
std::intptr_t HeadlessPlatform::dispatch(WindowHandle window, const Message& message)
{
    const auto found = windows_.find(window);
    if (found == windows_.end())
        return 0;
    // This copy of the shared pointer keeps the procedure alive while it runs, even when it
    // destroys its own window and the map entry goes with it.
    const std::shared_ptr<Procedure> procedure = found->second->procedure;
    if (!procedure || !*procedure)
        return 0;
    return (*procedure)(window, message);
}

void HeadlessPlatform::paint(WindowHandle window)
{
    Window& target = *windows_.at(window);
    // Cleared before the dispatch, so an invalidate made during this paint asks for a new paint
    // instead of being lost.
    target.paintPending = false;
    ++target.paintCount;
    // Held here, not in the window, until the paint returns: a nested paint must not free
    // the canvas this one draws on.
    auto canvas = std::make_unique<RecordingCanvas>(target.client.width, target.client.height);
    Message message{MessageKind::paint};
    message.canvas = canvas.get();
    dispatch(window, message);
    // The paint may have destroyed the window; then the recording is freed here with the canvas.
    const auto found = windows_.find(window);
    if (found != windows_.end())
        found->second->lastPaint = std::move(canvas);
}

// Does at most one unit of work. It returns idle only when limitMs is given, nothing is due up to
// it and the limit is not past the deadline.
HeadlessPlatform::StepResult HeadlessPlatform::step(std::optional<std::int64_t> limitMs)
{
    // A termination signal goes ahead of everything queued before it.
    if (terminationPending_.exchange(false)) {
        // Without a handler the signal is only described in problems(), yet it still counts as a
        // step that worked.
        if (!terminationHandler_) {
            problem("raiseTerminationSignal: no termination handler is set");
            return StepResult::worked;
        }
        // Runs a copy, so the handler can replace itself through setTerminationHandler while it
        // runs.
        const std::function<void()> handler = terminationHandler_;
        handler();
        return StepResult::worked;
    }

    std::optional<Posted> next;
    {
        // The lock covers only taking the message. The dispatch runs after the lock is released,
        // so a procedure that posts does not block on the mutex it would need.
        const std::lock_guard lock(postedMutex_);
        if (!posted_.empty()) {
            next = std::move(posted_.front());
            posted_.pop_front();
        }
    }
    if (next) {
        dispatch(next->window, next->message); // a window gone by now drops it
        return StepResult::worked;
    }

    // windows_ is ordered by handle, and handles only grow, so the oldest shown window with a
    // pending paint goes first, one paint per step.
    for (const auto& [handle, window] : windows_) {
        if (window->kind == Window::Kind::main && window->shown && window->paintPending && !window->destroying) {
            paint(handle);
            return StepResult::worked;
        }
    }

    // The earliest timed item; a dialog's actions die with the dialog.
    std::erase_if(actions_, [this](const Action& action) {
        if (action.dialog == noWindow)
            return false;
        const auto found = windows_.find(action.dialog);
        // A dialog's action is dropped once its dialog is gone from windows_ or has ended.
        return found == windows_.end() || found->second->ended;
    });
    const TimerKey* dueTimer = nullptr;
    const Action* dueAction = nullptr;
    std::int64_t dueMs = 0;
    std::uint64_t dueOrder = 0;
    // True for the first candidate, then for an earlier time, or the same time with a smaller
    // order. A timer due at 500 with order 7 loses to an action due at 500 with order 3.
    auto earlier = [&](std::int64_t ms, std::uint64_t order) {
        return (dueTimer == nullptr && dueAction == nullptr) || ms < dueMs || (ms == dueMs && order < dueOrder);
    };
    for (const auto& [key, timer] : timers_) {
        // A timer whose tick is still being handled is skipped, so a loop nested inside its
        // procedure cannot fire it again.
        if (!ticking_.contains(key) && earlier(timer.dueMs, timer.order)) {
            dueTimer = &key;
            dueAction = nullptr;
            dueMs = timer.dueMs;
            dueOrder = timer.order;
        }
    }
    for (const Action& action : actions_) {
        if (earlier(action.dueMs, action.order)) {
            dueAction = &action;
            dueTimer = nullptr;
            dueMs = action.dueMs;
            dueOrder = action.order;
        }
    }

    // With limit 2000 and the default deadline of 1,800,000, the horizon is 2000; a run without a
    // limit uses the deadline.
    const std::int64_t horizon = limitMs ? std::min(*limitMs, deadlineMs_) : deadlineMs_;
    if ((dueTimer == nullptr && dueAction == nullptr) || dueMs > horizon) {
        // A limit at or before the deadline makes this idle, and runLoop sets the clock to the
        // limit. Without a limit, or with a limit past the deadline, the clock jumps to the
        // deadline and the run stops.
        if (limitMs && *limitMs <= deadlineMs_)
            return StepResult::idle;
        setNow(deadlineMs_);
        stop(StopReason::deadline);
        return StepResult::worked;
    }
    // Set before the dispatch, so the procedure reads its due time as the current time.
    setNow(dueMs);

    if (dueTimer != nullptr) {
        // A copy, because the procedure may change timers_, where the pointer points.
        const TimerKey key = *dueTimer;
        Timer& timer = timers_.at(key);
        // Re-armed before the procedure runs, on the timer's own schedule, so that a kill
        // inside the tick holds and a tick that overran is followed by one more at once.
        timer.dueMs = nextTickDue(timer.dueMs, timer.periodMs, nowMs_);
        // A fresh order puts the re-armed timer behind anything already scheduled for the same
        // time.
        timer.order = nextOrder_++;
        ticking_.insert(key);
        dispatch(key.first, Message::timer(key.second));
        ticking_.erase(key);
    } else {
        // The pointer is turned back into an iterator. The erase_if ran before the search, so it
        // still points into actions_.
        const auto found = actions_.begin() + (dueAction - actions_.data());
        // Moved out and erased before it runs, so it runs only once and may schedule new actions
        // while it runs.
        const std::function<void()> run = std::move(found->run);
        actions_.erase(found);
        run();
    }
    return StepResult::worked;
}

void HeadlessPlatform::runLoop(const std::function<bool()>& done, std::optional<std::int64_t> limitMs)
{
    for (;;) {
        if (done && done())
            return;
        if (unwinding())
            return;
        // step returns idle only when limitMs is given, so the dereference below has a value.
        if (step(limitMs) == StepResult::idle) {
            setNow(*limitMs);
            return;
        }
        // Only steps that did something count: a test polling an idle loop is no livelock.
        if (++stepsWithoutTime_ > stepLimit_)
            stop(StopReason::stepLimit);
    }
}

int HeadlessPlatform::runMessageLoop()
{
    runLoop([this] { return pendingQuit_.has_value(); }, std::nullopt);
    // The loop ended by a safety stop without a quit.
    if (!pendingQuit_)
        return -1;
    const int code = *pendingQuit_;
    pendingQuit_.reset();
    return code;
}

void HeadlessPlatform::quit(int exitCode)
{
    // The first quit's code wins until runMessageLoop consumes it.
    if (!pendingQuit_)
        pendingQuit_ = exitCode;
}

// A time already past runs what is due now and leaves the clock. At 5000, advanceTo(3000) acts as
// advanceTo(5000).
void HeadlessPlatform::advanceTo(std::int64_t timeMs) { runLoop(nullptr, std::max(timeMs, nowMs_)); }

bool HeadlessPlatform::runUntil(const std::function<bool()>& condition, std::int64_t maxMs)
{
    // A negative maxMs counts as 0, so only what is due now runs.
    runLoop(condition, nowMs_ + std::max<std::int64_t>(maxMs, 0));
    // Checked again, because the loop may have ended by the limit or a stop instead of the
    // condition.
    return condition();
}

void HeadlessPlatform::at(std::int64_t timeMs, std::function<void()> action)
{
    // Timers and actions draw their order from the same counter, so a tie at the same time goes to
    // whichever was scheduled first.
    actions_.push_back({timeMs, nextOrder_++, std::move(action), noWindow});
}

void HeadlessPlatform::scheduleFor(WindowHandle dialog, std::int64_t timeMs, std::function<void()> action)
{
    // Tied to the dialog, so step drops the action once that dialog has ended.
    actions_.push_back({timeMs, nextOrder_++, std::move(action), dialog});
}

void HeadlessPlatform::post(WindowHandle window, const Message& message)
{
    // The same mutex as step, so any thread may post.
    const std::lock_guard lock(postedMutex_);
    posted_.push_back({window, message});
}

std::intptr_t HeadlessPlatform::send(WindowHandle window, const Message& message)
{
    // Unlike a post, it runs the procedure at once, and an unknown handle is described in
    // problems().
    if (findWindow(window, "send") == nullptr)
        return 0;
    return dispatch(window, message);
}

void HeadlessPlatform::setTerminationHandler(std::function<void()> handler)
{
    terminationHandler_ = std::move(handler);
}

void HeadlessPlatform::raiseTerminationSignal()
{
    // terminationRequested stays set; only the pending flag is cleared, by the step that runs the
    // handler. Both are atomic, so any thread may raise it.
    terminationRequested_ = true;
    terminationPending_ = true;
}
