// kst2-sim: a simulated KST2 controller on a pseudo-terminal (see --help).

#include "tools/kst2-sim/line_faults.h"
#include "tools/kst2-sim/modbus_slave.h"
#include "tools/kst2-sim/options.h"
#include "tools/kst2-sim/pty_port.h"
#include "tools/kst2-sim/sim_controller.h"
#include "tools/kst2-sim/slave_link.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// One character of a 9600-baud 8E1 line: start, 8 data, parity, stop.
constexpr auto characterTime = std::chrono::nanoseconds(11'000'000'000LL / 9600);
// How long a reply may wait for room in the port's input queue.
constexpr int blockedLineMs = 100;
// How long a planned hang-up waits for the master program to read the last reply.
constexpr auto lastReplyWait = std::chrono::milliseconds(1000);
// Time for written bytes to reach the far side's input queue, where they can be counted.
constexpr auto replyDeliveryTime = std::chrono::milliseconds(20);

volatile std::sig_atomic_t stopSignalled = 0;
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    stopSignalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

[[nodiscard]] bool installSignalHandlers()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a sleep must end when we are asked to stop
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void message(const std::string& text) { std::fprintf(stderr, "kst2-sim: %s\n", text.c_str()); }

[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%s%02X", text.empty() ? "" : " ", b);
        text += cell;
    }
    return text;
}

// Sleeps until an absolute moment of the monotonic clock, so that paced bytes never drift.
// False when a stop signal cut the sleep short.
[[nodiscard]] bool sleepUntil(SimTime deadline)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    timespec when{};
    when.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
    when.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
    while (!stopSignalled) {
        const int rc = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
        if (rc == 0)
            return true;
        if (rc != EINTR)
            return true;
    }
    return false;
}

enum class SendResult { sent, lineBlocked, lineGone, stopped };

// Writes the bytes to the master end. A full queue means the master program has stopped
// reading (it left many replies behind); its stale replies are thrown away once so that the
// line works again when it comes back, rather than every reply waiting and failing.
[[nodiscard]] SendResult sendBytes(PseudoTerminal& pty, std::span<const std::uint8_t> bytes)
{
    bool discarded = false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(pty.masterFd(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (stopSignalled)
                return SendResult::stopped;
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd out{pty.masterFd(), POLLOUT, 0};
            const int ready = ::poll(&out, 1, blockedLineMs);
            if (ready < 0 && errno == EINTR && stopSignalled)
                return SendResult::stopped;
            if (ready == 0) {
                if (discarded)
                    return SendResult::lineBlocked;
                message("the port's input is full: unread replies thrown away");
                pty.discardUnread();
                discarded = true;
            }
            continue;
        }
        message(std::string("write to the port: ") + std::strerror(errno));
        return SendResult::lineGone;
    }
    return SendResult::sent;
}

enum class SessionEnd { stopRequested, hungUp, failed };
enum class RequestOutcome { replied, notReplied, stopRequested };

class Simulator {
public:
    explicit Simulator(const SimOptions& options)
        : options_(options), start_(SimClock::now()), controller_(controllerConfig(options), start_),
          slave_(controller_, options.forcedException), faults_(options.faults)
    {}

    [[nodiscard]] SimController& controller() { return controller_; }

    // Serves one pseudo-terminal until a stop signal or the planned hang-up.
    [[nodiscard]] SessionEnd serve(PseudoTerminal& pty, int hangupAfter)
    {
        SlaveLink link;
        int replies = 0;
        std::array<std::uint8_t, 512> buffer{};
        while (!stopSignalled) {
            int timeoutMs = -1;
            if (const auto deadline = link.idleDeadline()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SimClock::now());
                timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
            }
            std::array<pollfd, 2> fds = {pollfd{pty.masterFd(), POLLIN, 0}, pollfd{signalPipe[0], POLLIN, 0}};
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            if (ready < 0 && errno != EINTR) {
                message(std::string("poll: ") + std::strerror(errno));
                return SessionEnd::failed;
            }
            if (stopSignalled)
                break;
            if (ready > 0 && fds[0].revents != 0) {
                // One read per wake-up: the events of each chunk are answered before the next.
                const ssize_t n = ::read(pty.masterFd(), buffer.data(), buffer.size());
                if (n > 0) {
                    link.receive(std::span(buffer.data(), static_cast<std::size_t>(n)), SimClock::now());
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // Our own slave descriptor keeps the terminal up, so the far side cannot
                    // hang it up; should it report an end anyway, wait rather than spin on it.
                    pollfd stop{signalPipe[0], POLLIN, 0};
                    (void)::poll(&stop, 1, 100);
                }
            }
            link.lineIdle(SimClock::now());

            for (const LinkEvent& event : link.takeEvents()) {
                if (event.kind != LinkEventKind::request) {
                    traceLine(event.firstByteAt,
                              event.kind == LinkEventKind::modeText
                                  ? "mode \"" + std::string(event.bytes.begin(), event.bytes.end()) + "\""
                                  : "garbage " + hex(event.bytes));
                    continue;
                }
                const RequestOutcome outcome = handleRequest(pty, event);
                if (outcome == RequestOutcome::stopRequested)
                    return SessionEnd::stopRequested;
                if (outcome == RequestOutcome::replied && hangupAfter > 0 && ++replies >= hangupAfter) {
                    waitUntilReplyTaken(pty);
                    return stopSignalled ? SessionEnd::stopRequested : SessionEnd::hungUp;
                }
            }
        }
        return SessionEnd::stopRequested;
    }

private:
    // A hang-up discards what the far side has not read yet; a pulled adapter would have
    // delivered the last reply before it went, so let the master program take it first.
    static void waitUntilReplyTaken(const PseudoTerminal& pty)
    {
        const SimTime start = SimClock::now();
        const SimTime settled = start + replyDeliveryTime;
        const SimTime giveUp = start + lastReplyWait;
        for (;;) {
            const SimTime now = SimClock::now();
            if (stopSignalled || now >= giveUp || (now >= settled && pty.unreadByFarSide() == 0))
                return;
            pollfd stop{signalPipe[0], POLLIN, 0};
            (void)::poll(&stop, 1, 2);
        }
    }

    [[nodiscard]] static ControllerConfig controllerConfig(const SimOptions& o)
    {
        ControllerConfig c;
        c.firmware = o.firmware;
        c.slaveAddress = o.deviceId;
        c.engine = o.engine;
        c.calibration = o.calibration;
        c.droppedWritesTo = o.droppedWritesTo;
        c.stateFile = o.stateFile;
        return c;
    }

    void traceLine(SimTime at, const std::string& text) const
    {
        if (!options_.trace)
            return;
        const double seconds = std::chrono::duration<double>(at - start_).count();
        std::fprintf(stderr, "%9.3f %s\n", seconds, text.c_str());
    }

    void reportNotices()
    {
        for (const ControllerNotice& notice : controller_.takeNotices()) {
            if (notice.kind == NoticeKind::error)
                message(notice.text);
            else
                traceLine(SimClock::now(), notice.text);
        }
    }

    [[nodiscard]] RequestOutcome handleRequest(PseudoTerminal& pty, const LinkEvent& event)
    {
        const std::string rx = "rx " + hex(event.bytes);
        const Addressing addressing = slave_.addressingOf(event.bytes);
        if (addressing == Addressing::toThisSlave && faults_.dropsRequest()) {
            traceLine(event.firstByteAt, rx + " | lost (--drop-every)");
            return RequestOutcome::notReplied;
        }
        SlaveAnswer answer = slave_.answer(event.bytes, SimClock::now());
        reportNotices();
        if (answer.reply.empty()) {
            traceLine(event.firstByteAt, rx + " | " + answer.summary);
            return RequestOutcome::notReplied;
        }
        if (faults_.isSilent()) {
            traceLine(event.firstByteAt, rx + " | " + answer.summary + ", not answered (--silent)");
            return RequestOutcome::notReplied;
        }
        traceLine(event.firstByteAt, rx + " | " + answer.summary);

        std::string note;
        const std::vector<std::uint8_t> reply = faults_.shapeReply(std::move(answer.reply), note);
        SimTime startAt = SimClock::now() + std::chrono::milliseconds(options_.delayMs);
        if (options_.baudPacing) {
            // The request took its own line time to arrive; the reply cannot begin before.
            const SimTime requestEnd = event.firstByteAt + characterTime * static_cast<long long>(event.bytes.size());
            startAt = std::max(startAt, requestEnd);
        }

        SendResult result = SendResult::sent;
        if (options_.baudPacing) {
            for (std::size_t i = 0; i < reply.size() && result == SendResult::sent; ++i) {
                if (!sleepUntil(startAt + characterTime * static_cast<long long>(i)))
                    return RequestOutcome::stopRequested;
                result = sendBytes(pty, std::span(reply).subspan(i, 1));
            }
        } else {
            if (options_.delayMs > 0 && !sleepUntil(startAt))
                return RequestOutcome::stopRequested;
            result = sendBytes(pty, reply);
        }
        switch (result) {
        case SendResult::sent:
            traceLine(SimClock::now(), "tx " + hex(reply) + note);
            return RequestOutcome::replied;
        case SendResult::lineBlocked:
            message("reply dropped: the port's input stays full");
            return RequestOutcome::notReplied;
        case SendResult::lineGone:
            return RequestOutcome::notReplied;
        case SendResult::stopped:
            return RequestOutcome::stopRequested;
        }
        return RequestOutcome::notReplied;
    }

    SimOptions options_;
    SimTime start_;
    SimController controller_;
    ModbusSlave slave_;
    FaultInjector faults_;
};

} // namespace

int main(int argc, char** argv)
{
    const auto argumentCount = static_cast<std::size_t>(argc > 0 ? argc - 1 : 0);
    const ParseResult parsed = parseOptions(std::span<const char* const>(argv + 1, argumentCount));
    if (parsed.status == ParseStatus::help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.status == ParseStatus::usageError) {
        message(parsed.error);
        std::fputs(usageText().c_str(), stderr);
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (!installSignalHandlers()) {
        message(std::string("cannot install the signal handlers: ") + std::strerror(errno));
        return 1;
    }

    Simulator simulator(options);
    const SettingsLoadResult restored = simulator.controller().restoreCommittedSettings();
    if (restored.status == SettingsLoadStatus::corrupt)
        message("state file " + restored.message + "; starting from the factory settings");
    if (options.addressSource == AddressSource::commandLine)
        simulator.controller().setSlaveAddress(options.deviceId);

    int hangupAfter = options.hangupAfter;
    std::string previousPath;
    for (;;) {
        std::string error;
        std::optional<PseudoTerminal> pty = PseudoTerminal::openNotNamed(previousPath, error);
        if (!pty) {
            message(error);
            return 1;
        }
        if (!options.linkPath.empty()) {
            if (const auto linkError = pointLinkAt(options.linkPath, pty->slavePath())) {
                message(*linkError);
                return 1;
            }
        }
        // The path is how a test or a user learns that the port (and its link) is ready: out
        // at once, one line each time.
        std::printf("%s\n", pty->slavePath().c_str());
        std::fflush(stdout);

        const SessionEnd end = simulator.serve(*pty, hangupAfter);
        previousPath = pty->slavePath();
        pty->hangUp();
        const bool comesBack = end == SessionEnd::hungUp && options.replugAfterMs;
        // While unplugged the link stays, pointing nowhere: opening the port by its name fails
        // as it does for a pulled adapter. When the program ends, its link goes with it.
        if (!comesBack && !options.linkPath.empty())
            removeLinkTo(options.linkPath, previousPath);
        if (end == SessionEnd::failed)
            return 1;
        if (!comesBack)
            return 0;

        // Unplugged: wait, then come back under a new name. The hang-up happens once.
        hangupAfter = 0;
        const SimTime replugAt = SimClock::now() + std::chrono::milliseconds(*options.replugAfterMs);
        while (!stopSignalled && SimClock::now() < replugAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(replugAt - SimClock::now());
            pollfd stop{signalPipe[0], POLLIN, 0};
            (void)::poll(&stop, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
        }
        if (stopSignalled)
            return 0;
    }
}
