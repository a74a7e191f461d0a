/*
 * Installs SIGINT and SIGTERM handlers that record the signal in process-wide atomics and wake the
 * Qt event loop through a non-blocking pipe, whose read end a QSocketNotifier watches. onWake
 * drains the pipe and then calls runIfPending, which takes the pending flag so that each signal
 * runs the handler once, whichever path reaches it first. setHandler installs on the first
 * non-empty handler and uninstalls on an empty one; uninstall restores the saved dispositions and
 * clears wakeFd before it closes the pipe.
 */
#include "platform/qt/qt_termination.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the signal handler reaches: it can reach nothing but process-wide objects.
struct SignalState {
    std::atomic<int> wakeFd{-1};
    std::atomic<bool> requested{false}; // a signal came
    std::atomic<bool> pending{false};   // ... and the handler has not run for it yet
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
};
SignalState signalState;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void onTerminationSignal(int /*signal*/)
{
    // write can change errno, and the interrupted code may read errno after the handler returns.
    const int savedErrno = errno;
    signalState.requested.store(true);
    signalState.pending.store(true);
    const int fd = signalState.wakeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent) {}

TerminationWatch::~TerminationWatch() { uninstall(); }

void TerminationWatch::setHandler(std::function<void()> handler)
{
    handler_ = std::move(handler);
    // A failed install leaves installed_ false, so a later non-empty handler tries again.
    if (handler_ && !installed_)
        installed_ = install();
    else if (!handler_ && installed_)
        uninstall();
}

bool TerminationWatch::install()
{
    int fds[2];
    // Non-blocking, so the handler's write never blocks on a full pipe and onWake's read loop
    // stops once the pipe is empty; O_CLOEXEC keeps both ends out of exec'd children.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Clearing the flags means a signal that came before this install is not reported.
    signalState.requested.store(false);
    signalState.pending.store(false);
    // wakeFd is published before the handlers go in, so the very first signal can already wake the
    // loop.
    signalState.wakeFd.store(writeFd_);
    notifier_ = new QSocketNotifier(static_cast<qintptr>(readFd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onWake(); });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal are restarted instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &signalState.previousInterrupt);
    sigaction(SIGTERM, &action, &signalState.previousTerminate);
    return true;
}

void TerminationWatch::uninstall()
{
    if (!installed_)
        return;
    sigaction(SIGINT, &signalState.previousInterrupt, nullptr);
    sigaction(SIGTERM, &signalState.previousTerminate, nullptr);
    signalState.wakeFd.store(-1);
    delete notifier_;
    notifier_ = nullptr;
    close(readFd_);
    close(writeFd_);
    readFd_ = -1;
    writeFd_ = -1;
    installed_ = false;
}

// Reads false whenever no watch is installed.
bool TerminationWatch::requested() const { return installed_ && signalState.requested.load(); }

void TerminationWatch::runIfPending()
{
    // exchange reads and clears pending in one step, so a call from the platform and one from
    // onWake do not both run the handler for one signal.
    if (!installed_ || !signalState.pending.exchange(false))
        return;
    // A copy: the handler may clear or replace itself.
    const std::function<void()> handler = handler_;
    if (handler)
        handler();
}

void TerminationWatch::onWake()
{
    char bytes[64];
    // Draining every byte folds several signals that came close together into a single handler
    // call.
    while (read(readFd_, bytes, sizeof bytes) > 0) {
    }
    runIfPending();
}
