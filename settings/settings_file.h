#pragma once

#include "comm/mbus_master_functions.h"
#include "comm/modbus_result.h"
#include "comm/register_catalogue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The settings file: the controller's settings registers as one line of signed decimals, in the
// order of the register name table (position p is row p). The same plan of reads and writes
// serves the upload and download dialogs and kst2ctl; nothing here knows of a window.

// The values of a settings image, in position order.
using SettingsValues = std::vector<std::int16_t>;

// Positions a controller of this software version has (the image length N).
[[nodiscard]] int settingsImageLength(int firmwareVersion);

// Register reference of an image position 0..136 (the name table's row); 0 outside.
[[nodiscard]] int settingsPositionReference(int position);

// The upload's reads in the order they go on the line (188..189 up to three times, as the
// controller has always been read).
[[nodiscard]] std::vector<RegisterBlock> settingsUploadReads(int firmwareVersion);

// The image of a controller of this version from its registers (a later read of a register
// counts over an earlier one).
[[nodiscard]] SettingsValues
settingsImageFromRegisters(int firmwareVersion, const std::function<std::int16_t(int reference)>& registerValue);

struct SettingsUpload {
    ModbusResult result = MB_SUCCESS; // of the first read that failed; the reads stop there
    RegisterBlock failedRead;
    SettingsValues image; // N values when every read succeeded, else empty
    [[nodiscard]] bool succeeded() const { return result == MB_SUCCESS; }
};

// The upload's reads one at a time, so that a window can repaint between them.
class SettingsReadRun {
public:
    explicit SettingsReadRun(int firmwareVersion);
    // Every read made, or one failed (the rest are not made).
    [[nodiscard]] bool done() const { return failure_ != MB_SUCCESS || next_ == reads_.size(); }
    // Makes the next read.
    void step(MbusMasterFunctions& master, int slave);
    // The image once done, or the read that failed.
    [[nodiscard]] SettingsUpload result() const;

private:
    int firmwareVersion_;
    std::vector<RegisterBlock> reads_;
    std::size_t next_ = 0;
    std::map<int, std::int16_t> registers_;
    ModbusResult failure_ = MB_SUCCESS;
};

// Runs the upload's reads against the controller and builds its image.
[[nodiscard]] SettingsUpload uploadSettings(MbusMasterFunctions& master, int slave, int firmwareVersion);

// The file's text: each value as a signed decimal followed by exactly one space, no line break.
[[nodiscard]] std::string formatSettingsFile(const SettingsValues& image);

// Why a file is refused for download.
enum class SettingsFileFault {
    none,
    notANumber,       // a token is not a decimal integer from -32768 to 32767
    endsTooEarly,     // fewer than the fixed blocks every download writes
    endsInsideDither, // from firmware 605: some but not all of the 101..111 block
};

struct ParsedSettingsFile {
    SettingsValues values; // the file's values in position order, at most the image's; empty when refused
    int valuesRead = 0;    // numbers read before the end of the file or the refusal
    int valuesLeftOut = 0; // numbers past the most this version takes: not downloaded
    SettingsFileFault fault = SettingsFileFault::none;
    std::string refusal; // one line for a status line; empty when accepted
    [[nodiscard]] bool accepted() const { return fault == SettingsFileFault::none; }
};

// Reads a file's text for a controller of this version. Every value present is taken up to the
// image's length, and those past it are counted; a file may be shorter than the image when the
// positions it leaves out are ones a download skips.
[[nodiscard]] ParsedSettingsFile parseSettingsFile(std::string_view text, int firmwareVersion);

// What a download leaves out of a file longer than this version takes, one line; empty when
// nothing is.
[[nodiscard]] std::string valuesLeftOutText(const ParsedSettingsFile& parsed, int firmwareVersion);

// One write of a download: one value is function 6, several are function 16.
struct RegisterWrite {
    int first = 0;
    SettingsValues values;
};

// The controller's image as these writes leave it (a later write of a register counts over an
// earlier one, as on the line): what a download changes is where it differs from the image.
[[nodiscard]] SettingsValues imageAfterWrites(const SettingsValues& image, const std::vector<RegisterWrite>& writes);

// The download's writes in line order, for the values of an accepted file. Positions the file
// did not give are skipped; the 101..111 block, written after each late single register, is
// left out when the file did not give all of it.
[[nodiscard]] std::vector<RegisterWrite> settingsDownloadWrites(int firmwareVersion, const SettingsValues& fileValues);

// What a download keeps of the controller's own values. The valve's serial number and Modbus
// address belong to the valve, not to the file (a file saved from another valve would give
// this one its number, or move it to an address the download then loses), and
// save_data_command is a command, not a setting. The download's frames carry these registers
// all the same, with the values the controller holds.
struct KeptRegister {
    int reference = 0;
    std::int16_t controller = 0;
    std::int16_t file = 0;
    friend bool operator==(const KeptRegister&, const KeptRegister&) = default;
};
struct KeptRegisters {
    std::vector<KeptRegister> differing; // where the file's value was not the controller's
    [[nodiscard]] bool differs(int reference) const;
};

// Puts the controller's values of the kept registers, from its image as just read, into the
// file's values in their place.
[[nodiscard]] KeptRegisters keepImageRegisters(const SettingsValues& controllerImage, SettingsValues& fileValues);

struct SettingsWritesOutcome {
    int writesDone = 0; // writes the controller acknowledged
    int writesFailed = 0;
    ModbusResult firstFailure = MB_SUCCESS;
    int firstFailedReference = 0;
    bool stoppedEarly = false; // the line went silent; later writes were not sent
    [[nodiscard]] bool allWritten() const { return firstFailure == MB_SUCCESS; }
};

// The writes one at a time, in order, so that a window can repaint and be stopped between them.
// A write the controller refuses does not stop the rest (each one stands alone, as the dialog
// has always sent them); a write that got no answer at all ends the plan, so that a dead line
// costs one time-out rather than one per write.
class SettingsWriteRun {
public:
    explicit SettingsWriteRun(std::vector<RegisterWrite> writes) : writes_(std::move(writes)) {}
    [[nodiscard]] bool done() const { return next_ == writes_.size() || silent_; }
    // Sends the next write.
    void step(MbusMasterFunctions& master, int slave);
    [[nodiscard]] std::size_t writesSent() const { return next_; }
    [[nodiscard]] const std::vector<RegisterWrite>& writes() const { return writes_; }
    [[nodiscard]] const SettingsWritesOutcome& outcome() const { return outcome_; }

private:
    std::vector<RegisterWrite> writes_;
    std::size_t next_ = 0;
    bool silent_ = false;
    SettingsWritesOutcome outcome_;
};

// Sends the writes in order, as SettingsWriteRun does, all at once.
[[nodiscard]] SettingsWritesOutcome executeSettingsWrites(MbusMasterFunctions& master, int slave,
                                                          const std::vector<RegisterWrite>& writes);

// The controller takes settings written over the line only after this pause.
inline constexpr int settingsCommitDelayMs = 2500;

// save_data_command <- the commit value: the controller stores what was downloaded.
[[nodiscard]] ModbusResult commitSettings(MbusMasterFunctions& master, int slave);

struct SettingsDifference {
    int reference = 0;
    std::string_view name;
    std::int16_t controller = 0;
    std::int16_t file = 0;
    friend bool operator==(const SettingsDifference&, const SettingsDifference&) = default;
};

// What a download should have left in the controller, against what it reads back after the
// commit: the registers that differ (controller: read back, file: written), save_data_command
// aside (a command, not a setting).
[[nodiscard]] std::vector<SettingsDifference> unverifiedSettings(const SettingsValues& expected,
                                                                 const SettingsValues& readBack);

// Registers whose controller value differs from the file's, in position order; positions the
// file does not give are not compared.
[[nodiscard]] std::vector<SettingsDifference> settingsDifferences(const SettingsValues& controller,
                                                                  const SettingsValues& file);

// A file's text, or why it could not be read (errno text). Only regular files of settings size
// are read: a device or a pipe must not hold the caller up.
struct FileText {
    std::string text;
    std::string error; // empty when read
};
[[nodiscard]] FileText readSettingsFileText(const std::string& path);
