/*
 * Sends the controller's mode texts on the Modbus port while a one-shot notifier thread watches
 * the port. sendModeText opens and configures a SerialPort, starts a CommNotifier on its
 * descriptor, writes the text, drains the port, then stops the notifier before closing, so the
 * thread never polls a closed descriptor.
 */
#include "comm/program_serial_channel.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CommNotifier::~CommNotifier() { stop(); }

bool CommNotifier::start(int portFd, CommNotifyRequest request)
{
    // A second start while running keeps the first thread and its request; the new request is
    // dropped.
    if (isRunning())
        return true;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    // The request is moved into the lambda, so the reference run receives stays valid for the
    // thread's whole life.
    thread_ = std::thread([this, portFd, request = std::move(request)] { run(portFd, request); });
    return true;
}

void CommNotifier::stop()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Writing to the eventfd makes its poll entry readable, which ends run; the join waits for
        // that.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}

void CommNotifier::run(int portFd, const CommNotifyRequest& request)
{
    // One wait, one report: the thread does not re-arm by itself, so unread input cannot make
    // it spin. After the report it only waits to be stopped.
    bool reported = false;
    for (;;) {
        // Once a report is made, the port asks for no events and poll watches only the wake entry.
        pollfd entries[2] = {{wakeFd_, POLLIN, 0}, {portFd, reported ? short{0} : short{POLLIN}, 0}};
        const int ready = ::poll(entries, reported ? 1 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            if (!reported && request.notify)
                request.notify(0, errno);
            return;
        }
        if ((entries[0].revents & POLLIN) != 0)
            return;
        if (reported)
            continue;
        const short events = entries[1].revents;
        if (events == 0)
            continue;
        reported = true;
        if (!request.notify)
            continue;
        // An error or hang-up without input reports EIO; anything else, including POLLIN with
        // POLLHUP, reports the requested mask.
        if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (events & POLLIN) == 0)
            request.notify(0, EIO);
        else
            request.notify(request.eventMask, 0);
    }
}

const char* modeTextCharacters(ModeText kind)
{
    switch (kind) {
    case ModeText::wake:
        return "KST";
    case ModeText::release:
        return "OUT";
    }
    // Reached only with a value outside the enumerators, such as ModeText(3).
    return nullptr;
}

SerialResult sendModeText(const std::string& portName, long baud, ModeText kind, const CommNotifyRequest& request)
{
    SerialPort port;
    if (const SerialResult opened = port.open(portName); opened != SER_OK)
        return opened;
    if (const SerialResult configured =
            port.configure(LineSettings{baud, 8, Parity::none, StopBits::one}, Handshake::none);
        configured != SER_OK)
        return configured;

    CommNotifier notifier;
    (void)notifier.start(port.nativeHandle(), request);
    if (const char* text = modeTextCharacters(kind)) {
        for (const char* at = text; *at != '\0'; ++at) {
            const auto character = static_cast<std::uint8_t>(*at);
            if (port.write(&character, 1, 1000) != SER_OK)
                break; // write failures are not reported
        }
    }
    // Closing purges the port: let the text leave the driver first.
    (void)port.flush();
    // Stopped before close, while the descriptor the thread polls is still open.
    notifier.stop();
    port.close();
    return SER_OK;
}
