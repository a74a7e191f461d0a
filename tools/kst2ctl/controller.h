#pragma once

#include "comm/line_trace.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "comm/register_catalogue.h"
#include "settings/settings_file.h"
#include "tools/kst2ctl/command_line.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What kst2ctl's commands share: the line to the controller, how a failure is told, and a
// settings file set against the controller it is for.

inline constexpr int exitSuccess = 0;
inline constexpr int exitModbusFailure = 1;
inline constexpr int exitFileFailure = 1;
inline constexpr int exitRefused = 1;
inline constexpr int exitUsage = 2;

// The error is Corvane's own text, already printable (a file's bytes in it are escaped once).
int reportFileFailure(std::string_view path, const std::string& error);

// "first..last"
[[nodiscard]] std::string blockName(const RegisterBlock& block);

// The version register counts hundredths of a version: "x.yy".
[[nodiscard]] std::string versionText(int firmwareVersion);

// The line to one controller; each failure names the device it happened on and the request.
class Controller {
public:
    explicit Controller(const LineOptions& options);

    // Returns the exit code: success, or the failure once reported.
    [[nodiscard]] int open();
    int reportFailure(const std::string& request, ModbusResult result) const;

    [[nodiscard]] MbusRtuMasterProtocol& master() { return master_; }
    [[nodiscard]] int slave() const { return slave_; }

private:
    MbusRtuMasterProtocol master_;
    std::unique_ptr<LineTrace> trace_; // --trace
    std::string tracePath_;
    int slave_;
    std::string port_;
    std::string device_;
};

// The controller's software version, which decides the settings registers it has; nullopt
// once the failure is reported.
[[nodiscard]] std::optional<int> readFirmwareVersion(Controller& controller);

// A settings file as the connected controller takes it, beside the controller's own image.
struct FileForController {
    int firmwareVersion = 0;
    SettingsValues values; // the file's, in position order
    SettingsValues image;  // the controller's, read after the file was accepted
    std::string leftOut;   // what of a longer file this version does not take; empty when nothing
    int valuesLeftOut = 0;
};

// nullopt once the failure (the line, or the file's refusal) is reported; both exit 1.
[[nodiscard]] std::optional<FileForController> takeFileForController(Controller& controller, std::string_view path,
                                                                     const FileText& file);

// The value an image (or a file's values) gives a register; nullopt where it gives none.
[[nodiscard]] std::optional<std::int16_t> imageValue(const SettingsValues& values, int reference);

// Each difference as '<ref> <name> <controller> <file>', raw.
void printDifferences(const std::vector<SettingsDifference>& differences);
