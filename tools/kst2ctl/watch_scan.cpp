// kst2ctl scan: which controllers answer on which ports, with their firmware and serial number.
// kst2ctl watch: registers as a table over time, for a spreadsheet or a script.

#include "tools/kst2ctl/watch_scan.h"

#include "comm/port_finder.h"
#include "comm/port_names.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// A silent address costs the whole time-out; a controller answers well within this one.
constexpr int scanTimeoutMs = 100;
// The most registers one read request carries.
constexpr int mostRegistersPerRead = 125;

// "12" for one register, "12..14" for a block, as the simulator's trace names requests.
std::string requestName(const RegisterBlock& block)
{
    return block.count == 1 ? std::to_string(block.first) : blockName(block);
}

// ---- scan -------------------------------------------------------------------------------

std::string holdersText(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (const PortHolder& holder : holders) {
        text += text.empty() ? " (" : "; ";
        text += holder.name.empty() ? std::string("pid ") : printable(holder.name) + ", pid ";
        text += std::to_string(holder.pid);
    }
    return text.empty() ? text : text + ")";
}

// One line on stderr for a port that cannot be opened now; the dialout hint once.
void reportSkipped(const std::string& shown, const std::string& device, const PortProbe& probe, bool& hintGiven)
{
    std::string why(portAccessName(probe.access));
    if (probe.access == PortAccess::busy)
        why += holdersText(probe.holders);
    else if (probe.access == PortAccess::missing && device != shown)
        why += " (it leads to " + printable(device) + ")";
    else if (probe.access == PortAccess::failed)
        why += std::string(" (") + std::strerror(probe.error) + ")";
    std::fprintf(stderr, "kst2ctl: %s: %s, skipped\n", printable(shown).c_str(), why.c_str());
    if (probe.access == PortAccess::noPermission && !hintGiven) {
        std::fprintf(stderr, "%s\n", portPermissionText);
        hintGiven = true;
    }
}

// The ports to try, as shown in the output; those that cannot be opened are reported.
std::vector<std::string> portsToScan(const LineOptions& options, bool& hintGiven)
{
    std::vector<std::string> ports;
    if (!options.ports.empty()) {
        for (const std::string& port : options.ports) {
            const std::string device = resolvePortName(port);
            const PortProbe probe = probePort(device, systemPortRoots().proc);
            if (probe.access == PortAccess::free)
                ports.push_back(port);
            else
                reportSkipped(port, device, probe, hintGiven);
        }
        return ports;
    }
    const std::vector<FoundPort> found = oneEntryPerDevice(findSerialPorts(systemPortRoots()));
    if (found.empty())
        std::fputs("kst2ctl: no serial port found\n", stderr);
    for (const FoundPort& port : found) {
        // A link of the ports folder by its COMn name: what --port and Corvane take.
        const std::string& shown = port.source == PortSource::portsFolder ? port.name : port.path;
        if (port.probe.access == PortAccess::free)
            ports.push_back(shown);
        else
            reportSkipped(shown, port.device, port.probe, hintGiven);
    }
    return ports;
}

enum class IdOutcome { silent, answered, failed, lineLost };

// The line itself has failed (an adapter pulled): no other id can answer on it.
bool lineLost(ModbusResult result) { return result == MB_IO_ERROR || result == MB_SEND_TIMEOUT; }

IdOutcome scanId(Controller& controller, const std::string& shown, int id)
{
    MbusRtuMasterProtocol& master = controller.master();
    const auto failed = [&](int reference, ModbusResult result) {
        (void)controller.reportFailure("read " + std::to_string(reference) + " of id " + std::to_string(id), result);
        return lineLost(result) ? IdOutcome::lineLost : IdOutcome::failed;
    };
    std::int16_t firmware = 0;
    const ModbusResult firmwareRead = master.readHoldingRegisters(id, firmwareVersionRef, &firmware, 1);
    if (firmwareRead == MB_REPLY_TIMEOUT)
        return IdOutcome::silent;
    if (firmwareRead != MB_SUCCESS)
        return failed(firmwareVersionRef, firmwareRead);
    std::int16_t serial = 0;
    if (const ModbusResult serialRead = master.readHoldingRegisters(id, serialNumberRef, &serial, 1);
        serialRead != MB_SUCCESS)
        return failed(serialNumberRef, serialRead);
    std::printf("%s %d %u %u\n", printable(shown).c_str(), id,
                static_cast<unsigned>(static_cast<std::uint16_t>(firmware)),
                static_cast<unsigned>(static_cast<std::uint16_t>(serial)));
    // One line as each controller is found: a long scan shows its progress.
    std::fflush(stdout);
    return IdOutcome::answered;
}

// ---- watch ------------------------------------------------------------------------------

// A termination signal asks the watch to end after the row under way; a second one cancels
// what of that row has not been sent.
volatile std::sig_atomic_t endRequests = 0;
int wakeWriteFd = -1;

void onTermination(int)
{
    const int saved = errno;
    endRequests = endRequests + 1;
    const char byte = 0;
    (void)!write(wakeWriteFd, &byte, 1);
    errno = saved;
}

// The handlers for the watch's lifetime; the pipe wakes the wait between rows, so that a
// signal coming just before the wait starts still ends it at once.
class TerminationWatch {
public:
    TerminationWatch()
    {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            fds_[0] = fds_[1] = -1;
        wakeWriteFd = fds_[1];
        struct sigaction action {};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~TerminationWatch()
    {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
        wakeWriteFd = -1;
        for (const int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    [[nodiscard]] static bool ending() { return endRequests > 0; }
    [[nodiscard]] static bool cancelled() { return endRequests > 1; }

    // Waits until the time comes or a termination signal does.
    void waitUntil(std::chrono::steady_clock::time_point when) const
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ending())
                return;
            pollfd entry{fds_[0], POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) > 0)
                return;
        }
    }

private:
    int fds_[2] = {-1, -1};
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// ISO 8601 local time with milliseconds, as log2csv writes its times (without them).
std::string localTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr)
        return std::to_string(now.tv_sec);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1'000'000);
    return text;
}

// The catalogue's name, else the reference: a column and a JSON key name one register each.
std::string columnName(int reference)
{
    const RegisterEntry* entry = findRegister(reference);
    return entry != nullptr ? std::string(entry->name) : std::to_string(reference);
}

struct BlockValues {
    RegisterBlock block;
    std::vector<std::int16_t> values;
};

std::int16_t valueOf(const std::vector<BlockValues>& read, int reference)
{
    for (const BlockValues& fetched : read)
        if (fetched.block.holds(reference))
            return fetched.values[static_cast<std::size_t>(reference - fetched.block.first)];
    return 0;
}

std::string rowText(const std::string& time, const std::vector<int>& references, const std::vector<BlockValues>& read,
                    bool json)
{
    std::string row = json ? "{\"time\":\"" + time + "\"" : time;
    for (const int reference : references) {
        row += ',';
        if (json) {
            row += '"';
            row += columnName(reference);
            row += "\":";
        }
        row += std::to_string(valueOf(read, reference));
    }
    row += json ? "}\n" : "\n";
    return row;
}

// The requests that read the references: one block per run of consecutive references.
std::vector<RegisterBlock> contiguousBlocks(std::vector<int> references)
{
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());
    std::vector<RegisterBlock> blocks;
    for (const int reference : references) {
        if (!blocks.empty() && blocks.back().last() + 1 == reference && blocks.back().count < mostRegistersPerRead)
            ++blocks.back().count;
        else
            blocks.push_back({reference, 1});
    }
    return blocks;
}

} // namespace

int runScan(const CommandLine& line)
{
    LineOptions options = line.options;
    if (!options.timeoutGiven)
        options.timeoutMs = scanTimeoutMs;
    bool hintGiven = false;
    bool anyAnswered = false;
    for (const std::string& shown : portsToScan(options, hintGiven)) {
        options.port = shown;
        Controller controller(options);
        if (controller.open() != exitSuccess)
            continue; // reported; the other ports are still worth a try
        for (int id = line.values.firstId; id <= line.values.lastId; ++id) {
            const IdOutcome outcome = scanId(controller, shown, id);
            anyAnswered = anyAnswered || outcome == IdOutcome::answered;
            if (outcome == IdOutcome::lineLost)
                break;
        }
    }
    if (!anyAnswered) {
        std::fputs("kst2ctl: no controller answered\n", stderr);
        return exitModbusFailure;
    }
    return exitSuccess;
}

int runWatch(Controller& controller, const std::vector<int>& references, const CommandValues& values, bool json)
{
    const TerminationWatch termination;
    controller.master().setAbortCheck([] { return TerminationWatch::cancelled(); });
    const std::vector<RegisterBlock> blocks = contiguousBlocks(references);
    if (!json) {
        std::string header = "time";
        for (const int reference : references) {
            header += ',';
            header += columnName(reference);
        }
        std::printf("%s\n", header.c_str());
    }
    if (std::fflush(stdout) != 0)
        return exitFileFailure;

    const auto interval = std::chrono::milliseconds(values.intervalMs);
    auto next = std::chrono::steady_clock::now();
    for (int rows = 0; values.rows == 0 || rows < values.rows; ++rows) {
        if (rows > 0) {
            // Rows keep their pace; a row that took longer than the interval starts the next at once.
            next = std::max(next + interval, std::chrono::steady_clock::now());
            termination.waitUntil(next);
        }
        if (TerminationWatch::ending())
            break;
        const std::string time = localTimeNow();
        std::vector<BlockValues> read;
        for (const RegisterBlock& block : blocks) {
            BlockValues fetched{block, std::vector<std::int16_t>(static_cast<std::size_t>(block.count))};
            const ModbusResult result = controller.master().readHoldingRegisters(controller.slave(), block.first,
                                                                                 fetched.values.data(), block.count);
            if (result == MB_CANCELLED) {
                std::fputs("kst2ctl: interrupted again: the row under way is left out\n", stderr);
                return exitSuccess;
            }
            if (result != MB_SUCCESS)
                return controller.reportFailure("read " + requestName(block), result);
            read.push_back(std::move(fetched));
        }
        std::fputs(rowText(time, references, read, json).c_str(), stdout);
        if (std::fflush(stdout) != 0)
            return exitFileFailure;
    }
    return exitSuccess;
}
