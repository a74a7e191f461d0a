// Round trip of a 2-register read over a pseudo-terminal against kst2-sim, our master and
// libmodbus's master interleaved in one run, so that both see the same machine load.
//
// Target: our median <= libmodbus's median + frameSilenceMs + 1 ms (our silence wait before each
// request is mandatory, libmodbus has none), and our CPU time <= 0.2 ms per transaction.
//
//   bench_rtu_round_trip [TRANSACTIONS]   (default 1000 of each)

#include "bench/simulator_process.h"
#include "comm/mbus_rtu_master_protocol.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Converts the chosen clock to milliseconds: CLOCK_MONOTONIC gives wall time,
// CLOCK_THREAD_CPUTIME_ID this thread's CPU time. For example, 2 s and 500000 ns give 2000.5 ms.
double nowMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes the samples by value, so sorting leaves the caller's vector untouched. With an even count
// it picks the upper middle: four samples give index 2, the third smallest. Callers always pass at
// least 10 samples.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Gives at least 10 transactions of each master. A non-numeric argument makes atoi return 0,
    // which becomes 10.
    const int transactions = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const SimulatorProcess simulator({});
    if (simulator.path().empty()) {
        std::fprintf(stderr, "kst2-sim did not start (%s)\n", KST2_SIM_PATH);
        return 1;
    }

    // libmodbus opens first: our exclusive open would otherwise keep it out.
    modbus_t* theirs = modbus_new_rtu(simulator.path().c_str(), 9600, 'E', 8, 1);
    if (theirs == nullptr || modbus_set_slave(theirs, 1) != 0 || modbus_connect(theirs) != 0) {
        std::fprintf(stderr, "libmodbus cannot open %s: %s\n", simulator.path().c_str(), modbus_strerror(errno));
        return 1;
    }
    MbusRtuMasterProtocol ours;
    if (const ModbusResult opened = ours.open(simulator.path(), controllerLine); opened != MB_SUCCESS) {
        std::fprintf(stderr, "our master cannot open %s: %s\n", simulator.path().c_str(),
                     modbusResultName(opened).c_str());
        return 1;
    }

    std::vector<double> oursWall;
    std::vector<double> oursCpu;
    std::vector<double> theirsWall;
    std::vector<double> theirsCpu;
    int failures = 0;
    // The first 20 rounds of each master run but are not recorded.
    const int warmUp = 20;
    for (int i = 0; i < warmUp + transactions; ++i) {
        std::int16_t values[2];
        double wall = nowMs(CLOCK_MONOTONIC);
        double cpu = nowMs(CLOCK_THREAD_CPUTIME_ID);
        // Each failed call adds 1, warm-up rounds included.
        failures += ours.readHoldingRegisters(1, 28, values, 2) != MB_SUCCESS;
        if (i >= warmUp) {
            oursWall.push_back(nowMs(CLOCK_MONOTONIC) - wall);
            oursCpu.push_back(nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu);
        }
        std::uint16_t raw[2];
        wall = nowMs(CLOCK_MONOTONIC);
        cpu = nowMs(CLOCK_THREAD_CPUTIME_ID);
        // modbus_read_registers returns the number of registers it read, so any result other than
        // 2 counts as a failure.
        failures += modbus_read_registers(theirs, 27, 2, raw) != 2;
        if (i >= warmUp) {
            theirsWall.push_back(nowMs(CLOCK_MONOTONIC) - wall);
            theirsCpu.push_back(nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu);
        }
    }
    ours.close();
    modbus_close(theirs);
    modbus_free(theirs);

    const double oursMedian = median(oursWall);
    const double theirsMedian = median(theirsWall);
    const double silence = ours.frameSilenceMs();
    // For example, a libmodbus median of 20.0 ms and a 4 ms frame silence give a target of 25.0
    // ms.
    const double target = theirsMedian + silence + 1.0;
    const double cpuMedian = median(oursCpu);
    std::printf("2-register read over a pty against kst2-sim, %d transactions each, interleaved\n", transactions);
    std::printf("  ours      median %7.3f ms   cpu %6.3f ms/transaction\n", oursMedian, cpuMedian);
    std::printf("  libmodbus median %7.3f ms   cpu %6.3f ms/transaction\n", theirsMedian, median(theirsCpu));
    std::printf("  ratio ours/libmodbus %.2f; difference %.3f ms (frameSilenceMs %.0f)\n", oursMedian / theirsMedian,
                oursMedian - theirsMedian, silence);
    std::printf("  target: ours <= %.3f ms: %s; cpu <= 0.200 ms: %s\n", target, oursMedian <= target ? "met" : "MISSED",
                cpuMedian <= 0.2 ? "met" : "MISSED");
    if (failures != 0)
        std::printf("  %d transactions failed\n", failures);
    // Missed targets are only printed. The exit status is nonzero only when some transaction,
    // warm-up included, failed.
    return failures == 0 ? 0 : 1;
}
