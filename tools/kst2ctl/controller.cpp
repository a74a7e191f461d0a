/*
 * Gives the tool's commands a shared line to one controller, how they report failures, and a
 * settings file checked against the controller it is meant for. The Controller owns the Modbus
 * master, slave id, port and optional trace; the constructor settles the port and line options,
 * and open() must run before any request. takeFileForController reads the firmware version first,
 * because both the parse and the upload depend on it. It then parses the file and only after that
 * uploads the controller's image. Each helper reports its own failure, so callers only map a
 * nullopt to an exit code.
 */
#include "tools/kst2ctl/controller.h"

#include "comm/port_names.h"

#include <cstdio>
#include <utility>

int reportFileFailure(std::string_view path, const std::string& error)
{
    std::fprintf(stderr, "kst2ctl: %s: %s\n", printable(path).c_str(), error.c_str());
    return exitFileFailure;
}

std::string blockName(const RegisterBlock& block)
{
    return std::to_string(block.first) + ".." + std::to_string(block.last());
}

std::string versionText(int firmwareVersion)
{
    constexpr int hundredths = 100;
    char text[16];
    // %02d pads the hundredths, so 105 gives "1.05" and 123 gives "1.23".
    std::snprintf(text, sizeof text, "%d.%02d", firmwareVersion / hundredths, firmwareVersion % hundredths);
    return text;
}

Controller::Controller(const LineOptions& options)
    : tracePath_(options.tracePath), slave_(options.device), port_(options.port)
{
    if (port_.empty())
        port_ = readStoredPortName();
    // Resolved once here for every failure message, while port_ keeps the name as given for the
    // open.
    device_ = printable(resolvePortName(port_));
    // Options are taken only while the line is closed, so they go in before the open.
    (void)master_.setRetryCount(options.retries);
    (void)master_.setReplyTimeout(options.timeoutMs);
}

int Controller::open()
{
    // The null check keeps a second open() from making a second trace.
    if (!tracePath_.empty() && trace_ == nullptr) {
        auto trace = std::make_unique<LineTrace>(0); // written as it goes, nothing kept
        if (const std::string error = trace->writeTo(tracePath_); !error.empty())
            return reportFileFailure(tracePath_, "The trace cannot be written (" + error + ").");
        // The trace is kept and observed only once writeTo succeeded; on failure the line is never
        // opened. The observer holds a raw pointer that stays valid while trace_ owns the trace.
        trace_ = std::move(trace);
        master_.setExchangeObserver([trace = trace_.get()](const LineExchange& exchange) { trace->record(exchange); });
    }
    const ModbusResult result = master_.open(port_, controllerLine);
    if (result == MB_SUCCESS)
        return exitSuccess;
    // A COMn name stands for the device shown; say which name led there.
    return reportFailure(comPortNumber(port_) ? "open of " + printable(port_) : "open", result);
}

int Controller::reportFailure(const std::string& request, ModbusResult result) const
{
    std::fprintf(stderr, "kst2ctl: %s: %s (%d) on %s\n", device_.c_str(), modbusResultName(result).c_str(), result,
                 request.c_str());
    // Only a permission failure adds the hint line after the usual report.
    if (result == MB_PORT_NO_PERMISSION)
        std::fprintf(stderr, "%s\n", portPermissionText);
    return exitModbusFailure;
}

std::optional<int> readFirmwareVersion(Controller& controller)
{
    std::int16_t values[firmwarePair.count] = {};
    if (const ModbusResult result = controller.master().readHoldingRegisters(controller.slave(), firmwarePair.first,
                                                                             values, firmwarePair.count);
        result != MB_SUCCESS) {
        (void)controller.reportFailure("read " + blockName(firmwarePair), result);
        return std::nullopt;
    }
    // Going through uint16_t keeps high versions positive, so a raw -1 reads as 65535.
    return static_cast<std::uint16_t>(values[0]);
}

std::optional<FileForController> takeFileForController(Controller& controller, std::string_view path,
                                                       const FileText& file)
{
    const std::optional<int> firmwareVersion = readFirmwareVersion(controller);
    if (!firmwareVersion)
        return std::nullopt;
    // The file is parsed before the upload, so a refused file costs no further reads.
    ParsedSettingsFile parsed = parseSettingsFile(file.text, *firmwareVersion);
    if (!parsed.accepted()) {
        (void)reportFileFailure(path, parsed.refusal);
        return std::nullopt;
    }
    SettingsUpload upload = uploadSettings(controller.master(), controller.slave(), *firmwareVersion);
    if (!upload.succeeded()) {
        (void)controller.reportFailure("read " + blockName(upload.failedRead), upload.result);
        return std::nullopt;
    }
    // Built before parsed.values is moved into the result.
    std::string leftOut = valuesLeftOutText(parsed, *firmwareVersion);
    return FileForController{*firmwareVersion, std::move(parsed.values), std::move(upload.image), std::move(leftOut),
                             parsed.valuesLeftOut};
}

std::optional<std::int16_t> imageValue(const SettingsValues& values, int reference)
{
    // Linear search by position; the first position mapping to the reference wins.
    for (std::size_t position = 0; position < values.size(); ++position)
        if (settingsPositionReference(static_cast<int>(position)) == reference)
            return values[position];
    return std::nullopt;
}

void printDifferences(const std::vector<SettingsDifference>& differences)
{
    for (const SettingsDifference& difference : differences)
        std::printf("%d %.*s %d %d\n", difference.reference, static_cast<int>(difference.name.size()),
                    difference.name.data(), difference.controller, difference.file);
}
