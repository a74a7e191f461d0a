// corvane: the KST2 service and monitoring tool.

#include "comm/mbus_rtu_master_protocol.h"
#include "platform/qt/qt_platform.h"
#include "resources/corvane_resources.h"
#include "shell/shell.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Handles the command line before any window exists: --help and --version answer on the terminal
// and return, and --trace with its file is taken out of argv so Qt never sees it. Every other
// argument is kept in order for Qt. The Qt platform is built next, then the Modbus master, then
// the shell that uses both. Only after that is the trace opened, and then the shell runs.
constexpr const char* usageText =
    "usage: corvane [--help] [--version] [--trace FILE]\n"
    "\n"
    "The service and monitoring tool for the KST2 gas-valve controller: live values, hourly logs\n"
    "and their playback, the controller's settings, calibration, settings files and the traveler\n"
    "report. Corvane talks Modbus RTU on the port stored in $XDG_DATA_HOME/NRD_KST/comm_config.dat\n"
    "(COM1 when there is none; Comm Setup > Comm Port changes it). COMn is the device the link\n"
    "$XDG_DATA_HOME/NRD_KST/ports/COMn points to, else /dev/ttyUSB<n-1>, else /dev/ttyS<n-1>.\n"
    "SIGINT and SIGTERM end it as Exit does. Qt's own options (such as -platform) pass through.\n"
    "\n"
    "  --trace FILE   append every frame on the line to FILE, decoded (time, direction, bytes,\n"
    "                 registers by name, result, round trip); '-' is standard error\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered on the terminal, before any window or display is needed. --trace is taken out
    // of what Qt sees.
    std::optional<std::string> tracePath;
    // Starts at 1 so argv[0] stays first. Kept arguments are packed down in place: "corvane
    // --trace t -platform x" leaves corvane, -platform, x with argc 3.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--trace" || argument.starts_with("--trace=")) {
            // A bare --trace as the last argument has no file to take, so the program ends with
            // status 2.
            if (argument == "--trace" && i + 1 == argc) {
                std::fputs("corvane: --trace needs a file ('-' for standard error)\n", stderr);
                return 2;
            }
            // substr(8) drops "--trace=", so "--trace=-" yields "-". In the two-word form,
            // argv[++i] takes the next argument as the file, whatever it looks like.
            tracePath = argument == "--trace" ? std::string(argv[++i]) : std::string(argument.substr(8));
            continue;
        }
        argv[kept++] = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("corvane %.1f\n", softwareVersion);
            return 0;
        }
    }
    argc = kept;
    // Packing down left stale pointers past kept, so the array is null-terminated again at the new
    // argc.
    argv[argc] = nullptr;
    QtPlatform platform(argc, argv, corvaneResources());
    // The one Modbus master of the process; it closes its port when it goes.
    MbusRtuMasterProtocol master;
    Shell shell(platform, master);
    if (tracePath) {
        // An empty string means the trace is open. Any text is the reason it could not be opened,
        // and the program then ends with status 1 before the shell runs.
        if (const std::string error = shell.traceLineTo(*tracePath); !error.empty()) {
            std::fprintf(stderr, "corvane: %s: %s\n", tracePath->c_str(), error.c_str());
            return 1;
        }
    }
    return shell.run();
}
