// How often the master's thread sleeps and wakes per transaction, against kst2-sim pacing its
// replies like a 9600-baud 8E1 cable (one byte every 11 bit times), and how long a transaction
// takes beside its line time.
//
// Wake-ups are counted twice: the driver's waits for the line (SerialPort::waitCount, each a
// ppoll that blocks), and the voluntary context switches of the thread that runs the
// transactions (/proc/thread-self/status), which also take in the kernel's own waits inside
// read() on a pseudo-terminal. Target: a median of at most 4 waits per transaction, and a median
// transaction time within 1.05 x its line bound (frameSilenceMs + the request's and the
// reply's characters of 11 bits).
//
//   bench_serial_wakeups [TRANSACTIONS]   (default 200 for each reply size)

#include "bench/measure.h"
#include "bench/simulator_process.h"
#include "comm/mbus_rtu_master_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long voluntaryContextSwitches()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    const std::string field = "voluntary_ctxt_switches:";
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}

// The master with its port's wait count in view.
class CountedMaster : public MbusRtuMasterProtocol {
public:
    [[nodiscard]] std::uint64_t waits() const { return port_.waitCount(); }
};

} // namespace

int main(int argc, char** argv)
{
    const int transactions = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const SimulatorProcess simulator({"--baud-pacing", "--engine", "running"});
    if (simulator.path().empty()) {
        std::fprintf(stderr, "kst2-sim did not start (%s)\n", KST2_SIM_PATH);
        return 1;
    }
    CountedMaster master;
    if (const ModbusResult opened = master.open(simulator.path(), controllerLine); opened != MB_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %s\n", simulator.path().c_str(), modbusResultName(opened).c_str());
        return 1;
    }

    constexpr double characterMs = 11 * 1000.0 / 9600.0;
    constexpr int requestCharacters = 8;
    // The poll's smallest and largest blocks, and a block of a settings transfer.
    const int registerCounts[] = {2, 12, 60};
    std::printf("transactions against kst2-sim --baud-pacing, 9600 baud 8E1, %d of each size\n", transactions);
    bool met = true;
    for (const int count : registerCounts) {
        std::int16_t values[125];
        for (int i = 0; i < 5; ++i)
            (void)master.readHoldingRegisters(1, 1, values, count);

        Times times;
        int failures = 0;
        const long switchesBefore = voluntaryContextSwitches();
        const std::uint64_t waitsBefore = master.waits();
        Times waitsEach;
        for (int i = 0; i < transactions; ++i) {
            const std::uint64_t waitsFrom = master.waits();
            const auto start = std::chrono::steady_clock::now();
            failures += master.readHoldingRegisters(1, 1, values, count) != MB_SUCCESS;
            times.all.push_back(millisecondsOf(start));
            waitsEach.all.push_back(static_cast<double>(master.waits() - waitsFrom));
        }
        const double switches = static_cast<double>(voluntaryContextSwitches() - switchesBefore) / transactions;
        const double waits = static_cast<double>(master.waits() - waitsBefore) / transactions;

        const int replyCharacters = 5 + 2 * count;
        const double bound =
            (requestCharacters + replyCharacters) * characterMs + static_cast<double>(master.frameSilenceMs());
        const double median = times.at(0.5);
        const double medianWaits = waitsEach.at(0.5);
        const bool sizeMet = medianWaits <= 4.0 && median <= 1.05 * bound && failures == 0;
        met = met && sizeMet;
        std::printf("  %3d registers (%3d reply characters): waits a transaction median %.0f, mean %.2f, most %.0f; "
                    "%.2f voluntary switches; median %.1f ms, slowest %.1f, line bound %.1f ms, ratio %.3f; "
                    "%d failed: %s\n",
                    count, replyCharacters, medianWaits, waits, waitsEach.max(), switches, median, times.max(), bound,
                    median / bound, failures, sizeMet ? "met" : "MISSED");
    }
    std::printf("target: median <= 4 waits a transaction, ratio <= 1.05: %s\n", met ? "met" : "MISSED");
    return 0;
}
