// kst2ctl: command-line access to a KST2 controller through Corvane's Modbus master.

#include "comm/register_catalogue.h"
#include "settings/settings_file.h"
#include "tools/kst2ctl/command_line.h"
#include "tools/kst2ctl/controller.h"
#include "tools/kst2ctl/log2csv.h"
#include "tools/kst2ctl/settings_commands.h"
#include "tools/kst2ctl/watch_scan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The version register is one unsigned register.
constexpr int highestFirmwareVersion = 0xFFFF;

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kst2ctl: %s\nTry 'kst2ctl --help'.\n", message.c_str());
    return exitUsage;
}

int runRead(Controller& controller, int reference, int count)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(count));
    const ModbusResult result =
        controller.master().readHoldingRegisters(controller.slave(), reference, values.data(), count);
    if (result != MB_SUCCESS)
        return controller.reportFailure("read " + std::to_string(reference), result);
    for (int i = 0; i < count; ++i) {
        const std::string_view name = registerNameForReference(reference + i);
        std::printf("%d %.*s %d\n", reference + i, name.empty() ? 1 : static_cast<int>(name.size()),
                    name.empty() ? "-" : name.data(), values[static_cast<std::size_t>(i)]);
    }
    return exitSuccess;
}

int runWrite(Controller& controller, int reference, const std::vector<std::int16_t>& values)
{
    MbusRtuMasterProtocol& master = controller.master();
    const int count = static_cast<int>(values.size());
    const ModbusResult result =
        count == 1 ? master.writeSingleRegister(controller.slave(), reference, values[0])
                   : master.writeMultipleRegisters(controller.slave(), reference, values.data(), count);
    if (result != MB_SUCCESS)
        return controller.reportFailure("write " + std::to_string(reference), result);
    return exitSuccess;
}

// The first controller version whose settings image holds the position; nullopt when every
// version holds it (or, past the table's end, none does).
std::optional<int> firstFirmwareHolding(int position)
{
    const auto holds = [position](int firmwareVersion) { return settingsImageLength(firmwareVersion) > position; };
    if (holds(0) || !holds(highestFirmwareVersion))
        return std::nullopt;
    // Later versions only ever add positions, so the first one holding it can be halved towards.
    int without = 0;
    int with = highestFirmwareVersion;
    while (with - without > 1) {
        const int middle = without + (with - without) / 2;
        (holds(middle) ? with : without) = middle;
    }
    return with;
}

// Every named register by reference; each is a position of the settings image (position p is
// row p of the name table), so the image by version tells from which version the controller has it.
int runNames()
{
    std::vector<std::pair<int, int>> referenceRows;
    for (int row = 0; row < registerNameRows; ++row)
        referenceRows.emplace_back(settingsPositionReference(row), row);
    std::sort(referenceRows.begin(), referenceRows.end());
    for (const auto& [reference, row] : referenceRows) {
        const std::string_view name = registerNameTable[static_cast<std::size_t>(row)];
        std::printf("%d %.*s", reference, static_cast<int>(name.size()), name.data());
        if (const std::optional<int> since = firstFirmwareHolding(row))
            std::printf(" (from %s)", versionText(*since).c_str());
        std::putchar('\n');
    }
    return std::fflush(stdout) == 0 ? exitSuccess : exitFileFailure;
}

} // namespace

int main(int argc, char** argv)
{
    // A program may be started with no words at all, not even its own name.
    const std::span<const char* const> args(argv, static_cast<std::size_t>(std::max(argc, 0)));
    const CommandLine line = parseCommandLine(args.empty() ? args : args.subspan(1));
    if (line.helpAsked) {
        std::fputs(kst2ctlUsageText, stdout);
        return exitSuccess;
    }
    if (!line.error.empty())
        return usageError(line.error);
    const Command command = parseCommand(line);
    if (!command.error.empty())
        return usageError(command.error);

    const std::string_view verb = command.verb;
    // Log files and the names need no line: they are done before the port is looked at.
    if (verb == "log2csv") {
        Log2csvOptions options;
        options.marks = line.flags.marks;
        options.fromSecond = line.values.fromSecond;
        options.toSecond = line.values.toSecond;
        return convertLogsToCsv(command.operands, STDOUT_FILENO, options) ? exitSuccess : exitFileFailure;
    }
    if (verb == "names")
        return runNames();
    // A scan opens each of its ports in turn.
    if (verb == "scan")
        return runScan(line);

    // A file that cannot be read fails before the line is touched.
    FileText file;
    if (verb == "download" || verb == "diff") {
        file = readSettingsFileText(std::string(command.operands[0]));
        if (!file.error.empty())
            return reportFileFailure(command.operands[0], file.error);
    }

    Controller controller(line.options);
    if (const int opened = controller.open(); opened != exitSuccess)
        return opened;
    if (verb == "read")
        return runRead(controller, command.reference, command.count);
    if (verb == "write")
        return runWrite(controller, command.reference, command.values);
    if (verb == "upload")
        return runUpload(controller, command.operands[0]);
    if (verb == "download")
        return runDownload(controller, command.operands[0], file, line.flags);
    if (verb == "diff")
        return runDiff(controller, command.operands[0], file, line.flags.units);
    if (verb == "restore-points")
        return runRestorePoints(controller);
    if (verb == "watch")
        return runWatch(controller, command.references, line.values, line.flags.json);
    return runWrite(controller, saveDataCommandRef, {static_cast<std::int16_t>(saveDataCommitValue)});
}
