// kst2ctl: command-line access to a KST2 controller through Corvane's Modbus master.

#include "comm/mbus_rtu_master_protocol.h"
#include "comm/port_names.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"
#include "settings/settings_file.h"
#include "tools/kst2ctl/command_line.h"
#include "tools/kst2ctl/log2csv.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int exitSuccess = 0;
constexpr int exitModbusFailure = 1;
constexpr int exitFileFailure = 1;
constexpr int exitUsage = 2;

// The version register is one unsigned register, counting hundredths of a version (x.yy).
constexpr int highestFirmwareVersion = 0xFFFF;
constexpr int firmwareVersionHundredths = 100;

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kst2ctl: %s\nTry 'kst2ctl --help'.\n", message.c_str());
    return exitUsage;
}

// The error is Corvane's own text, already printable (a file's bytes in it are escaped once).
int reportFileFailure(std::string_view path, const std::string& error)
{
    std::fprintf(stderr, "kst2ctl: %s: %s\n", printable(path).c_str(), error.c_str());
    return exitFileFailure;
}

std::string blockName(const RegisterBlock& block)
{
    return std::to_string(block.first) + ".." + std::to_string(block.first + block.count - 1);
}

// The line to one controller; each failure names the device it happened on and the request.
class Controller {
public:
    explicit Controller(const LineOptions& options) : slave_(options.device), port_(options.port)
    {
        if (port_.empty())
            port_ = readStoredPortName();
        device_ = printable(resolvePortName(port_));
        // Options are taken only while the line is closed, so they go in before the open.
        (void)master_.setRetryCount(options.retries);
        (void)master_.setReplyTimeout(options.timeoutMs);
    }

    // Returns the exit code: success, or the failure once reported.
    [[nodiscard]] int open()
    {
        const ModbusResult result = master_.open(port_, controllerLine);
        if (result == MB_SUCCESS)
            return exitSuccess;
        // A COMn name stands for the device shown; say which name led there.
        return reportFailure(comPortNumber(port_) ? "open of " + printable(port_) : "open", result);
    }

    int reportFailure(const std::string& request, ModbusResult result) const
    {
        std::fprintf(stderr, "kst2ctl: %s: %s (%d) on %s\n", device_.c_str(), modbusResultName(result).c_str(), result,
                     request.c_str());
        if (result == MB_PORT_NO_PERMISSION)
            std::fprintf(stderr, "%s\n", portPermissionText);
        return exitModbusFailure;
    }

    [[nodiscard]] MbusRtuMasterProtocol& master() { return master_; }
    [[nodiscard]] int slave() const { return slave_; }

private:
    MbusRtuMasterProtocol master_;
    int slave_;
    std::string port_;
    std::string device_;
};

// The controller's software version, which decides the settings registers it has; nullopt
// once the failure is reported.
std::optional<int> readFirmwareVersion(Controller& controller)
{
    std::int16_t values[firmwarePair.count] = {};
    if (const ModbusResult result = controller.master().readHoldingRegisters(controller.slave(), firmwarePair.first,
                                                                             values, firmwarePair.count);
        result != MB_SUCCESS) {
        (void)controller.reportFailure("read " + blockName(firmwarePair), result);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(values[0]);
}

int runUpload(Controller& controller, std::string_view path)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(controller);
    if (!firmwareVersion)
        return exitModbusFailure;
    const SettingsUpload upload = uploadSettings(controller.master(), controller.slave(), *firmwareVersion);
    if (!upload.succeeded())
        return controller.reportFailure("read " + blockName(upload.failedRead), upload.result);
    if (const std::string error = writeFileAtomically(std::string(path), formatSettingsFile(upload.image));
        !error.empty())
        return reportFileFailure(path, error);
    return exitSuccess;
}

// A settings file as the connected controller takes it.
struct FileForController {
    int firmwareVersion = 0;
    SettingsValues values;
};

// nullopt once the failure (the line, or the file's refusal) is reported; both exit 1.
std::optional<FileForController> takeFileForController(Controller& controller, std::string_view path,
                                                       const FileText& file)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(controller);
    if (!firmwareVersion)
        return std::nullopt;
    ParsedSettingsFile parsed = parseSettingsFile(file.text, *firmwareVersion);
    if (!parsed.accepted()) {
        (void)reportFileFailure(path, parsed.refusal);
        return std::nullopt;
    }
    return FileForController{*firmwareVersion, std::move(parsed.values)};
}

int runDownload(Controller& controller, std::string_view path, const FileText& file)
{
    const std::optional<FileForController> taken = takeFileForController(controller, path, file);
    if (!taken)
        return exitFileFailure;
    SettingsValues values = taken->values;
    const KeptRegisters kept = keepControllerRegisters(controller.master(), controller.slave(), values);
    if (!kept.succeeded())
        return controller.reportFailure("read " + blockName(kept.read), kept.result);
    const std::vector<RegisterWrite> writes = settingsDownloadWrites(taken->firmwareVersion, values);
    const SettingsWritesOutcome outcome = executeSettingsWrites(controller.master(), controller.slave(), writes);
    if (!outcome.allWritten()) {
        (void)controller.reportFailure("write " + std::to_string(outcome.firstFailedReference), outcome.firstFailure);
        std::fprintf(stderr, "kst2ctl: download not committed: %d of %zu writes done%s\n", outcome.writesDone,
                     writes.size(), outcome.stoppedEarly ? ", then the controller stopped answering" : "");
        return exitModbusFailure;
    }
    // The controller takes the commit only once it has settled the writes, as the dialog waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(settingsCommitDelayMs));
    if (const ModbusResult result = commitSettings(controller.master(), controller.slave()); result != MB_SUCCESS)
        return controller.reportFailure("commit", result);
    // The valve's identity is its own, whatever the file holds: say where the file differed.
    for (const KeptRegister& identity : kept.differing) {
        if (identity.reference != serialNumberRef && identity.reference != modbusAddressRef)
            continue;
        const std::string_view name = registerNameForReference(identity.reference);
        std::fprintf(stderr, "kst2ctl: kept the controller's %.*s %d (the file has %d)\n",
                     static_cast<int>(name.size()), name.data(), identity.controller, identity.file);
    }
    return exitSuccess;
}

int runDiff(Controller& controller, std::string_view path, const FileText& file)
{
    const std::optional<FileForController> taken = takeFileForController(controller, path, file);
    if (!taken)
        return exitFileFailure;
    const SettingsUpload upload = uploadSettings(controller.master(), controller.slave(), taken->firmwareVersion);
    if (!upload.succeeded())
        return controller.reportFailure("read " + blockName(upload.failedRead), upload.result);
    for (const SettingsDifference& difference : settingsDifferences(upload.image, taken->values))
        std::printf("%d %.*s %d %d\n", difference.reference, static_cast<int>(difference.name.size()),
                    difference.name.data(), difference.controller, difference.file);
    return exitSuccess;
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
            std::printf(" (from %d.%02d)", *since / firmwareVersionHundredths, *since % firmwareVersionHundredths);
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
    const Command command = parseCommand(line.words);
    if (!command.error.empty())
        return usageError(command.error);

    const std::string_view verb = command.verb;
    // Log files and the names need no line: they are done before the port is looked at.
    if (verb == "log2csv")
        return convertLogsToCsv(command.operands, STDOUT_FILENO) ? exitSuccess : exitFileFailure;
    if (verb == "names")
        return runNames();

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
        return runDownload(controller, command.operands[0], file);
    if (verb == "diff")
        return runDiff(controller, command.operands[0], file);
    return runWrite(controller, saveDataCommandRef, {static_cast<std::int16_t>(saveDataCommitValue)});
}
