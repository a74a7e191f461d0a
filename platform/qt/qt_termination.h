#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a call on the GUI thread. The signal handler only sets two
// flags and writes a byte to a pipe (all it may safely do); a notifier on the pipe's other end
// calls the handler from the event loop, unless the platform ran it already (runIfPending)
// before delivering something queued. One watch per process; the signals get their previous
// handling back when it goes away or when the handler is cleared.
class TerminationWatch final : public QObject {
public:
    explicit TerminationWatch(QObject* parent);
    ~TerminationWatch() override;

    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // An empty handler restores the signals' previous handling.
    void setHandler(std::function<void()> handler);
    // A signal came since the handler was set (it stays so). Any thread.
    [[nodiscard]] bool requested() const;
    // Calls the handler now when a signal came that it has not been called for yet.
    void runIfPending();

private:
    bool install();
    void uninstall();
    void onWake();

    std::function<void()> handler_;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
