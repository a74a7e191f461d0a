// kst2ctl: command-line access to a KST2 controller through Corvane's Modbus master.

#include "log2csv.h"
#include "mbus_rtu_master_protocol.h"
#include "port_names.h"
#include "register_map.h"
#include "settings_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int exitSuccess = 0;
constexpr int exitModbusFailure = 1;
constexpr int exitFileFailure = 1;
constexpr int exitUsage = 2;

constexpr const char* usageText =
    "usage: kst2ctl [--port NAME] [--device ID] [--retries N] [--timeout MS] COMMAND\n"
    "\n"
    "commands:\n"
    "  read REF|NAME [COUNT]     print COUNT registers (default 1) as '<ref> <name> <value>'\n"
    "  write REF|NAME VALUE...   write one register (function 6) or consecutive ones (function 16)\n"
    "  commit                    commit changed settings (save_data_command <- 4660)\n"
    "  upload FILE               save the controller's settings in the settings file FILE\n"
    "  download FILE             write the settings of FILE into the controller, commit 2.5 s later\n"
    "  diff FILE                 print each register whose value differs from FILE's as\n"
    "                            '<ref> <name> <controller> <file>'\n"
    "  log2csv FILE...           print log files as CSV (local time, the fields, the quantities)\n"
    "\n"
    "options:\n"
    "  --port NAME     COMn or a device path (default: the stored port, else COM1)\n"
    "  --device ID     slave address 0..255 (default 1)\n"
    "  --retries N     extra attempts after a time-out or a bad frame, 0..10 (default 0)\n"
    "  --timeout MS    reply time-out, 1..100000 ms (default 1000)\n"
    "\n"
    "REF is a 1-based register reference; NAME a register name such as default_pressure.\n"
    "VALUE is -32768..65535, decimal or 0x hexadecimal.\n"
    "The controller's version (register 28) decides which settings a file holds; a file the\n"
    "controller cannot take whole is refused before anything is written.\n"
    "Exit status: 0 done, 1 the controller, the line, a settings file or a log file failed,\n"
    "2 usage error.\n";

struct Options {
    std::string port;
    int device = 1;
    int retries = 0;
    int timeoutMs = 1000;
    std::vector<std::string_view> command;
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kst2ctl: %s\n\n%s", message.c_str(), usageText);
    return exitUsage;
}

bool isDigitOfBase(char c, int base)
{
    if (c >= '0' && c <= '9')
        return true;
    const char lower = static_cast<char>(c | 0x20);
    return base == 16 && lower >= 'a' && lower <= 'f';
}

// One optional sign, then decimal digits or 0x and hexadecimal digits, and nothing else.
std::optional<long> parseInteger(std::string_view text)
{
    bool negative = false;
    int base = 10;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign ("--5", "-0x-5").
    if (text.empty() || !std::all_of(text.begin(), text.end(), [base](char c) { return isDigitOfBase(c, base); }))
        return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<int> parseInRange(std::string_view text, long lowest, long highest)
{
    const std::optional<long> value = parseInteger(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Names first: some start with digits (02_sp_used).
std::optional<int> parseReference(std::string_view text)
{
    if (const std::optional<int> named = registerReferenceByName(text))
        return named;
    return parseInRange(text, 1, 0x10000);
}

// A text from outside (a stored port name, an operand) as the terminal may show it: bytes that
// are not printable ASCII as \xHH, so that no control sequence reaches the terminal.
std::string printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Options are taken only while the line is closed, so they go in before the open.
ModbusResult openMaster(MbusRtuMasterProtocol& master, const Options& options)
{
    (void)master.setRetryCount(options.retries);
    (void)master.setReplyTimeout(options.timeoutMs);
    return master.open(options.port, 9600, 8, 1, 2);
}

int reportFailure(const std::string& what, ModbusResult result)
{
    std::fprintf(stderr, "kst2ctl: %s: %s (%d)\n", what.c_str(), modbusResultName(result).c_str(), result);
    if (result == MB_PORT_NO_PERMISSION)
        std::fprintf(stderr, "%s\n", portPermissionText);
    return exitModbusFailure;
}

int reportFileFailure(std::string_view path, const std::string& error)
{
    std::fprintf(stderr, "kst2ctl: %s: %s\n", printable(path).c_str(), printable(error).c_str());
    return exitFileFailure;
}

std::string blockName(const RegisterBlock& block)
{
    return std::to_string(block.first) + ".." + std::to_string(block.first + block.count - 1);
}

// The controller's software version, which decides the settings registers it has; nullopt
// once the failure is reported.
std::optional<int> readFirmwareVersion(MbusRtuMasterProtocol& master, const Options& options)
{
    std::int16_t values[2] = {};
    if (const ModbusResult result = master.readHoldingRegisters(options.device, firmwareVersionRef, values, 2);
        result != MB_SUCCESS) {
        (void)reportFailure("read " + std::to_string(firmwareVersionRef), result);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(values[0]);
}

int runUpload(MbusRtuMasterProtocol& master, const Options& options, std::string_view path)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(master, options);
    if (!firmwareVersion)
        return exitModbusFailure;
    const SettingsUpload upload = uploadSettings(master, options.device, *firmwareVersion);
    if (!upload.succeeded())
        return reportFailure("read " + blockName(upload.failedRead), upload.result);
    if (const std::string error = writeFileAtomically(std::string(path), formatSettingsFile(upload.image)); !error.empty())
        return reportFileFailure(path, error);
    return exitSuccess;
}

// A settings file as the connected controller takes it.
struct FileForController {
    int firmwareVersion = 0;
    SettingsValues values;
};

// nullopt once the failure (the line, or the file's refusal) is reported; both exit 1.
std::optional<FileForController> takeFileForController(MbusRtuMasterProtocol& master, const Options& options,
                                                       std::string_view path, const FileText& file)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(master, options);
    if (!firmwareVersion)
        return std::nullopt;
    ParsedSettingsFile parsed = parseSettingsFile(file.text, *firmwareVersion);
    if (!parsed.accepted()) {
        (void)reportFileFailure(path, parsed.refusal);
        return std::nullopt;
    }
    return FileForController{*firmwareVersion, std::move(parsed.values)};
}

int runDownload(MbusRtuMasterProtocol& master, const Options& options, std::string_view path, const FileText& file)
{
    const std::optional<FileForController> taken = takeFileForController(master, options, path, file);
    if (!taken)
        return exitFileFailure;
    const std::vector<RegisterWrite> writes = settingsDownloadWrites(taken->firmwareVersion, taken->values);
    const SettingsWritesOutcome outcome = executeSettingsWrites(master, options.device, writes);
    if (!outcome.allWritten()) {
        (void)reportFailure("write " + std::to_string(outcome.firstFailedReference), outcome.firstFailure);
        std::fprintf(stderr, "kst2ctl: download not committed: %d of %zu writes done%s\n", outcome.writesDone,
                     writes.size(), outcome.stoppedEarly ? ", then the controller stopped answering" : "");
        return exitModbusFailure;
    }
    // The controller takes the commit only once it has settled the writes, as the dialog waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(settingsCommitDelayMs));
    if (const ModbusResult result = commitSettings(master, options.device); result != MB_SUCCESS)
        return reportFailure("commit", result);
    return exitSuccess;
}

int runDiff(MbusRtuMasterProtocol& master, const Options& options, std::string_view path, const FileText& file)
{
    const std::optional<FileForController> taken = takeFileForController(master, options, path, file);
    if (!taken)
        return exitFileFailure;
    const SettingsUpload upload = uploadSettings(master, options.device, taken->firmwareVersion);
    if (!upload.succeeded())
        return reportFailure("read " + blockName(upload.failedRead), upload.result);
    for (const SettingsDifference& difference : settingsDifferences(upload.image, taken->values))
        std::printf("%d %.*s %d %d\n", difference.reference, static_cast<int>(difference.name.size()),
                    difference.name.data(), difference.controller, difference.file);
    return exitSuccess;
}

int runRead(MbusRtuMasterProtocol& master, const Options& options, int reference, int count)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(count));
    const ModbusResult result = master.readHoldingRegisters(options.device, reference, values.data(), count);
    if (result != MB_SUCCESS)
        return reportFailure("read " + std::to_string(reference), result);
    for (int i = 0; i < count; ++i) {
        const std::string_view name = registerNameForReference(reference + i);
        std::printf("%d %.*s %d\n", reference + i, name.empty() ? 1 : static_cast<int>(name.size()),
                    name.empty() ? "-" : name.data(), values[static_cast<std::size_t>(i)]);
    }
    return exitSuccess;
}

int runWrite(MbusRtuMasterProtocol& master, const Options& options, int reference, const std::vector<std::int16_t>& values)
{
    const int count = static_cast<int>(values.size());
    const ModbusResult result = count == 1 ? master.writeSingleRegister(options.device, reference, values[0])
                                           : master.writeMultipleRegisters(options.device, reference, values.data(), count);
    if (result != MB_SUCCESS)
        return reportFailure("write " + std::to_string(reference), result);
    return exitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::size_t at = 0;
    for (; at < args.size() && args[at].starts_with("--"); ++at) {
        std::string_view option = args[at];
        if (option == "--help") {
            std::fputs(usageText, stdout);
            return exitSuccess;
        }
        std::string_view value;
        if (const std::size_t equals = option.find('='); equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        } else if (at + 1 < args.size()) {
            value = args[++at];
        } else {
            return usageError(std::string(option) + " needs a value");
        }
        std::optional<int> number;
        if (option == "--port") {
            if (value.empty())
                return usageError("--port needs a name");
            options.port = std::string(value);
            continue;
        }
        if (option == "--device")
            number = parseInRange(value, 0, 255);
        else if (option == "--retries")
            number = parseInRange(value, 0, 10);
        else if (option == "--timeout")
            number = parseInRange(value, 1, 100000);
        else
            return usageError("unknown option " + printable(option));
        if (!number)
            return usageError("bad value for " + printable(option) + ": " + printable(value));
        (option == "--device" ? options.device : option == "--retries" ? options.retries : options.timeoutMs) = *number;
    }
    options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (options.command.empty())
        return usageError("no command");

    const std::string_view verb = options.command[0];
    const std::vector<std::string_view> operands(options.command.begin() + 1, options.command.end());
    // Log files need no line: convert them before the port is looked at.
    if (verb == "log2csv") {
        if (operands.empty())
            return usageError("log2csv needs at least one log file");
        return convertLogsToCsv(operands, STDOUT_FILENO) ? exitSuccess : exitFileFailure;
    }
    int reference = 0;
    int count = 1;
    std::vector<std::int16_t> values;
    if (verb == "read" || verb == "write") {
        if (operands.empty())
            return usageError(std::string(verb) + " needs a register");
        const std::optional<int> parsed = parseReference(operands[0]);
        if (!parsed)
            return usageError("unknown register " + printable(operands[0]));
        reference = *parsed;
    }
    if (verb == "read") {
        if (operands.size() > 2)
            return usageError("read takes a register and a count");
        if (operands.size() == 2) {
            const std::optional<int> parsed = parseInRange(operands[1], 1, 125);
            if (!parsed)
                return usageError("COUNT must be 1..125");
            count = *parsed;
        }
        if (reference + count - 1 > 0x10000)
            return usageError("the block runs past register 65536");
    } else if (verb == "write") {
        if (operands.size() < 2 || operands.size() > 101)
            return usageError("write takes a register and 1..100 values");
        for (std::size_t i = 1; i < operands.size(); ++i) {
            const std::optional<int> parsed = parseInRange(operands[i], -32768, 65535);
            if (!parsed)
                return usageError("bad value " + printable(operands[i]) + " (-32768..65535)");
            values.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(*parsed)));
        }
        if (reference + static_cast<int>(values.size()) - 1 > 0x10000)
            return usageError("the block runs past register 65536");
    } else if (verb == "commit") {
        if (!operands.empty())
            return usageError("commit takes no operands");
    } else if (verb == "upload" || verb == "download" || verb == "diff") {
        if (operands.size() != 1)
            return usageError(std::string(verb) + " takes one settings file");
    } else {
        return usageError("unknown command " + printable(verb));
    }

    // A file that cannot be read fails before the line is touched.
    FileText file;
    if (verb == "download" || verb == "diff") {
        file = readSettingsFileText(std::string(operands[0]));
        if (!file.error.empty())
            return reportFileFailure(operands[0], file.error);
    }

    if (options.port.empty())
        options.port = readStoredPortName();
    MbusRtuMasterProtocol master;
    if (const ModbusResult opened = openMaster(master, options); opened != MB_SUCCESS)
        return reportFailure(printable(options.port) + " (" + printable(resolvePortName(options.port)) + ")", opened);

    if (verb == "read")
        return runRead(master, options, reference, count);
    if (verb == "write")
        return runWrite(master, options, reference, values);
    if (verb == "upload")
        return runUpload(master, options, operands[0]);
    if (verb == "download")
        return runDownload(master, options, operands[0], file);
    if (verb == "diff")
        return runDiff(master, options, operands[0], file);
    return runWrite(master, options, saveDataCommandRef, {static_cast<std::int16_t>(saveDataCommitValue)});
}
