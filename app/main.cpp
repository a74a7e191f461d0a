// corvane: the KST2 service and monitoring tool.

#include "comm/mbus_rtu_master_protocol.h"
#include "platform/qt/qt_platform.h"
#include "resources/corvane_resources.h"
#include "shell/shell.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* usageText =
    "usage: corvane [--help] [--version]\n"
    "\n"
    "The service and monitoring tool for the KST2 gas-valve controller: live values, hourly logs\n"
    "and their playback, the controller's settings, calibration, settings files and the traveler\n"
    "report. Corvane talks Modbus RTU on the port stored in $XDG_DATA_HOME/NRD_KST/comm_config.dat\n"
    "(COM1 when there is none; Comm Setup > Comm Port changes it). COMn is the device the link\n"
    "$XDG_DATA_HOME/NRD_KST/ports/COMn points to, else /dev/ttyUSB<n-1>, else /dev/ttyS<n-1>.\n"
    "SIGINT and SIGTERM end it as Exit does. Qt's own options (such as -platform) pass through.\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered on the terminal, before any window or display is needed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("corvane %.1f\n", softwareVersion);
            return 0;
        }
    }
    QtPlatform platform(argc, argv, corvaneResources());
    // The one Modbus master of the process; it closes its port when it goes.
    MbusRtuMasterProtocol master;
    Shell shell(platform, master);
    return shell.run();
}
