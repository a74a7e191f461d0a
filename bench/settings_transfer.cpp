// Settings upload and download of a version-720 controller against kst2-sim pacing its replies
// as a 9600-baud line does, each timed beside the line time its transactions cannot beat: every
// request and reply character at 11 bits (8E1), plus the master's frame silence before each
// request. The download is timed without its fixed pause before the commit. kst2-sim hands each
// paced character over at once, so a run may come in up to one character per transaction under
// the bound.
//
// Target: each median <= 1.05 x its bound.
//
//   bench_settings_transfer [RUNS]   (default 3 of each)

#include "bench/simulator_process.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double bitsPerCharacter = 11.0;
constexpr double baud = 9600.0;
// Address, function, first register, count or value, CRC: a read request, a single write and
// any write's reply.
constexpr int fixedFrameBytes = 8;
constexpr int readReplyOverhead = 5;  // address, function, byte count, CRC
constexpr int blockWriteOverhead = 9; // address, function, first, count, byte count, CRC

double lineMs(int characters) { return characters * bitsPerCharacter * 1000.0 / baud; }

double uploadBoundMs(int firmwareVersion, double silenceMs)
{
    double bound = 0;
    for (const RegisterBlock& read : settingsUploadReads(firmwareVersion))
        bound += silenceMs + lineMs(fixedFrameBytes + readReplyOverhead + 2 * read.count);
    return bound;
}

double downloadBoundMs(const std::vector<RegisterWrite>& writes, double silenceMs)
{
    double bound = 0;
    for (const RegisterWrite& write : writes) {
        const int count = static_cast<int>(write.values.size());
        const int request = count == 1 ? fixedFrameBytes : blockWriteOverhead + 2 * count;
        bound += silenceMs + lineMs(request + fixedFrameBytes);
    }
    return bound;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename Work>
double timedMs(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, std::size_t transactions, double measuredMs, double boundMs)
{
    const double target = 1.05 * boundMs;
    std::printf("  %-8s %3zu transactions  median %8.1f ms  bound %8.1f ms  ratio %.3f  target <= %.1f ms: %s\n", what,
                transactions, measuredMs, boundMs, measuredMs / boundMs, target,
                measuredMs <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int firmwareVersion = 720;
    const SimulatorProcess simulator({"--baud-pacing", "--firmware", std::to_string(firmwareVersion)});
    if (simulator.path().empty()) {
        std::fprintf(stderr, "kst2-sim did not start (%s)\n", KST2_SIM_PATH);
        return 1;
    }
    MbusRtuMasterProtocol master;
    if (const ModbusResult opened = master.open(simulator.path(), controllerLine); opened != MB_SUCCESS) {
        std::fprintf(stderr, "our master cannot open %s: %s\n", simulator.path().c_str(),
                     modbusResultName(opened).c_str());
        return 1;
    }
    const double silenceMs = master.frameSilenceMs();

    std::vector<double> uploads;
    std::vector<double> downloads;
    SettingsValues image;
    std::size_t writeCount = 0;
    double downloadBound = 0;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        SettingsUpload upload;
        uploads.push_back(timedMs([&] { upload = uploadSettings(master, 1, firmwareVersion); }));
        if (!upload.succeeded()) {
            std::fprintf(stderr, "upload failed: %s\n", modbusResultName(upload.result).c_str());
            return 1;
        }
        image = upload.image;
        // The same settings go back: the simulated controller ends as it began.
        const std::vector<RegisterWrite> writes = settingsDownloadWrites(firmwareVersion, image);
        writeCount = writes.size();
        downloadBound = downloadBoundMs(writes, silenceMs);
        SettingsWritesOutcome outcome;
        downloads.push_back(timedMs([&] { outcome = executeSettingsWrites(master, 1, writes); }));
        failures += outcome.writesFailed;
    }
    master.close();

    std::printf("settings transfer of a version-%d controller (%zu values) against kst2-sim --baud-pacing, "
                "%d runs; frameSilenceMs %.0f\n",
                firmwareVersion, image.size(), runs, silenceMs);
    report("upload", settingsUploadReads(firmwareVersion).size(), median(uploads),
           uploadBoundMs(firmwareVersion, silenceMs));
    report("download", writeCount, median(downloads), downloadBound);
    if (failures != 0)
        std::printf("  %d writes failed\n", failures);
    return failures == 0 ? 0 : 1;
}
