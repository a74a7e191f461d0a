// One poll cycle of the shell against kst2-sim pacing its replies like a 9600-baud 8E1 cable.
//
// The cycle's ten reads (firmware 7.20) move 80 request and 150 reply characters of 11 bits,
// and each read first waits frameSilenceMs of line silence. Target: a cycle takes at most
// 1.05 x (the characters' line time + one frameSilenceMs per read).
//
//   bench_poll_cycle [CYCLES]   (default 30)

#include "bench/simulator_process.h"
#include "platform/headless/headless_platform.h"
#include "resources/corvane_resources.h"
#include "shell/shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
    fs::create_directories(home / "NRD_KST" / "ports");
    setenv("XDG_DATA_HOME", home.c_str(), 1);

    const SimulatorProcess simulator(
        {"--baud-pacing", "--engine", "running", "--link", (home / "NRD_KST" / "ports" / "COM1").string()});
    if (simulator.path().empty()) {
        std::fprintf(stderr, "kst2-sim did not start\n");
        return 1;
    }
    HeadlessPlatform platform(corvaneResources());
    MbusRtuMasterProtocol master;
    Shell shell(platform, master);
    if (!shell.startUp() || !platform.timerPeriod(shell.mainWindow(), timerPoll)) {
        std::fprintf(stderr, "start-up did not reach polling\n");
        return 1;
    }

    std::vector<double> times;
    for (int i = 0; i < cycles; ++i) {
        const auto start = std::chrono::steady_clock::now();
        platform.send(shell.mainWindow(), Message::timer(timerPoll));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];

    constexpr int reads = 10;
    constexpr int characters = 80 + 150;
    const double lineTimeMs = characters * 11 * 1000.0 / 9600.0;
    const double expected = lineTimeMs + reads * static_cast<double>(master.frameSilenceMs());
    std::printf("poll cycle against kst2-sim --baud-pacing, %d cycles, firmware %.2f, commStatus %d\n", cycles,
                shell.state().firmwareVersion / 100.0, shell.state().commStatus);
    std::printf("  median %.1f ms, fastest %.1f, slowest %.1f\n", median, times.front(), times.back());
    std::printf("  line time %.1f ms + %d x %u ms silence = %.1f ms; ratio %.3f (target <= 1.05): %s\n", lineTimeMs,
                reads, master.frameSilenceMs(), expected, median / expected,
                median <= 1.05 * expected ? "met" : "MISSED");
    fs::remove_all(home);
    return 0;
}
