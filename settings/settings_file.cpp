/*
 * Turns the controller's settings registers into an image, one value per row of the register name
 * table, and turns a file back into writes. The upload is a list of register blocks read one step
 * at a time into a map by reference, from which the image is then filled by position. A download
 * reads the file's text, checks it with parseSettingsFile, and puts back the kept registers with
 * keepImageRegisters. settingsDownloadWrites then turns it into writes that SettingsWriteRun sends
 * in order, and commitSettings stores them. The firmware version sets both the image length and
 * which blocks take part.
 */
#include "settings/settings_file.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The blocks of the settings registers as the upload reads and the download writes them.
// The tuning, limits, dither and extended blocks are the catalogue's.
constexpr RegisterBlock governorRead = registerSpan("02_sp_used", "f_heater");
// The read reaches f_heater but the write stops at force_o2; from f_heater on the download writes
// single registers one by one.
constexpr RegisterBlock governorWrite = registerSpan("02_sp_used", "force_o2");
constexpr RegisterBlock o2SpUsedPair = registerSpan("02_sp_used", "speed_p_min"); // before the governor block existed
constexpr RegisterBlock pickupBlock = registerSpan("f_heater", "delay_timer");
constexpr RegisterBlock altStartPair = registerSpan("alt_start_pressure", "speed_threshold");
constexpr RegisterBlock scheduleBlock = registerSpan("air_gain", "o2_sp1");
constexpr RegisterBlock setPointBlock = registerSpan("o2_sp1", "man_schedule_en");
// keepImageRegisters puts the controller's own values of these three into the file's values before
// any write is built.
constexpr int keptReferences[] = {serialNumberRef, modbusAddressRef, saveDataCommandRef};

// Single registers the download treats apart: up to air_gain a zero counts as "not set" and is
// not written, except for these two, whose zero is a real choice.
constexpr int airGainRef = registerRef("air_gain");
constexpr int governorModeRef = registerRef("governor_mode");
constexpr int altStartPressureRef = registerRef("alt_start_pressure");

constexpr std::int16_t lowestValue = -32768;
constexpr std::int16_t highestValue = 32767;
// 137 values take under 1 KiB; this leaves room for any spacing and refuses what cannot be one.
constexpr off_t largestSettingsFile = 64 * 1024;
constexpr std::size_t longestTokenShown = 20;

// Linear search over the name table; -1 when no row holds the reference, which givesBlock and
// keepImageRegisters both test for.
int positionOfReference(int reference)
{
    for (int position = 0; position < registerNameRows; ++position)
        if (registerReferenceForRow(position) == reference)
            return position;
    return -1;
}

// True only when the block's first register has a position and all count positions from there lie
// within both length and the values. For example, a block at position 10 with count 5 needs at
// least 15 of each.
bool givesBlock(const SettingsValues& values, int length, RegisterBlock block)
{
    const int from = positionOfReference(block.first);
    return from >= 0 && from + block.count <= std::min(length, static_cast<int>(values.size()));
}

// The block's values from the image; the block lies within 0..102 or within one later group.
RegisterWrite blockWrite(const SettingsValues& values, RegisterBlock block)
{
    // No bounds check here: callers test givesBlock first.
    const auto from = values.begin() + positionOfReference(block.first);
    return {block.first, SettingsValues(from, from + block.count)};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An optional sign and decimal digits, and nothing else, within a register's signed range.
std::optional<std::int16_t> parseValue(std::string_view token)
{
    // For example, "-12" becomes digits "12", parsed as 12, then negated; "-", "+" and "1e3" fail
    // the digit test.
    std::string_view digits = token;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    // A digit string too long for long gives result_out_of_range and is refused rather than
    // wrapping.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    // The sign goes on after parsing, so "-32768" reads 32768, becomes -32768 and passes, while
    // "32768" is refused.
    if (token.front() == '-')
        value = -value;
    if (value < lowestValue || value > highestValue)
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

// A token from the file as a status line may show it: about 20 characters, only printable ASCII (a
// backslash is escaped too, so that "\\x41" and "A" read apart).
std::string shownToken(std::string_view token)
{
    std::string shown;
    std::size_t taken = 0;
    // The loop stops once 20 characters are shown; an escape adds four at a time, so the text may
    // reach 23.
    for (; taken < token.size() && shown.size() < longestTokenShown; ++taken) {
        const auto byte = static_cast<unsigned char>(token[taken]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    // "..." marks a token that was cut short.
    if (taken < token.size())
        shown += "...";
    return shown;
}

// The values are emptied so a refused file carries none. valuesRead and valuesLeftOut stay, so the
// refusal can say where it stopped.
ParsedSettingsFile refuse(ParsedSettingsFile& parsed, SettingsFileFault fault, std::string reason)
{
    parsed.values.clear();
    parsed.fault = fault;
    parsed.refusal = std::move(reason);
    return std::move(parsed);
}

// A request that met silence or a broken line: the controller is not there for the next one.
bool gotNoAnswer(ModbusResult result)
{
    return result == MB_REPLY_TIMEOUT || result == MB_SEND_TIMEOUT || result == MB_IO_ERROR ||
           result == MB_ILLEGAL_STATE || result == MB_CANCELLED;
}

std::string errnoText(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")."; }

} // namespace

int settingsImageLength(int firmwareVersion)
{
    // Each version adds the positions up to a register of its own.
    struct Extent {
        int sinceFirmware;
        std::string_view lastName;
    };
    constexpr Extent extents[] = {
        {firmware::extendedSettings, "table_p6"},
        {firmware::dither, "can_enable"},
        {firmware::dynamicSchedule, "o2_sp0"},
        {firmware::speedThreshold, "speed_threshold"},
        {firmware::altStartPressure, "alt_start_pressure"},
        {firmware::pickupSensor, "delay_timer"},
        {firmware::statusBlocks, "force_o2"},
    };
    // The extents run from the newest gate down, so the first gate the version reaches decides. A
    // version between two gates takes the older one's extent, whose named register becomes the
    // last position.
    for (const Extent& extent : extents)
        if (firmwareVersion >= extent.sinceFirmware)
            return positionOfReference(registerReferenceByName(extent.lastName).value_or(0)) + 1;
    // Below every gate, the image ends at 02_sp_used.
    return positionOfReference(o2SpUsedPair.first) + 1;
}

// Rows outside the table give reference 0.
int settingsPositionReference(int position) { return registerReferenceForRow(position).value_or(0); }

std::vector<RegisterBlock> settingsUploadReads(int firmwareVersion)
{
    const auto since = [firmwareVersion](int gate) { return firmwareVersion >= gate; };
    std::vector<RegisterBlock> reads = {tuningBlock, limitsBlock};
    // From statusBlocks the governor reads replace the 02_sp_used..speed_p_min pair that older
    // versions read.
    if (since(firmware::statusBlocks)) {
        reads.push_back(governorRead);
        if (since(firmware::pickupSensor))
            reads.push_back(pickupBlock);
        if (since(firmware::altStartPressure))
            reads.push_back(altStartPair);
        if (since(firmware::speedThreshold))
            reads.push_back(altStartPair);
    } else {
        reads.push_back(o2SpUsedPair);
    }
    // Then the reads made as the image is filled, each just before its positions.
    if (since(firmware::altStartPressure))
        reads.push_back(altStartPair);
    if (since(firmware::dynamicSchedule))
        reads.push_back(scheduleBlock);
    if (since(firmware::dither)) {
        reads.push_back(setPointBlock);
        reads.push_back(ditherBlock);
    }
    if (since(firmware::extendedSettings))
        reads.push_back(extendedBlock);
    return reads;
}

SettingsValues settingsImageFromRegisters(int firmwareVersion,
                                          const std::function<std::int16_t(int reference)>& registerValue)
{
    SettingsValues image;
    const int length = settingsImageLength(firmwareVersion);
    // registerValue is asked once per position, in position order.
    for (int position = 0; position < length; ++position)
        image.push_back(registerValue(settingsPositionReference(position)));
    return image;
}

SettingsReadRun::SettingsReadRun(int firmwareVersion)
    : firmwareVersion_(firmwareVersion), reads_(settingsUploadReads(firmwareVersion))
{}

void SettingsReadRun::step(MbusMasterFunctions& master, int slave)
{
    if (done())
        return;
    // On failure next_ stays on this read, which result() reports as failedRead, and done() turns
    // true.
    const RegisterBlock& read = reads_[next_];
    std::vector<std::int16_t> values(static_cast<std::size_t>(read.count));
    failure_ = master.readHoldingRegisters(slave, read.first, values.data(), read.count);
    if (failure_ != MB_SUCCESS)
        return;
    // Values are kept by reference, so a repeated block overwrites what the earlier read stored.
    for (int i = 0; i < read.count; ++i)
        registers_[read.first + i] = values[static_cast<std::size_t>(i)];
    ++next_;
}

SettingsUpload SettingsReadRun::result() const
{
    if (failure_ != MB_SUCCESS)
        return {failure_, reads_[next_], {}};
    SettingsUpload upload;
    // A reference no read covered counts as 0.
    upload.image = settingsImageFromRegisters(firmwareVersion_, [this](int reference) {
        const auto found = registers_.find(reference);
        return found == registers_.end() ? std::int16_t{0} : found->second;
    });
    return upload;
}

SettingsUpload uploadSettings(MbusMasterFunctions& master, int slave, int firmwareVersion)
{
    SettingsReadRun run(firmwareVersion);
    // This runs until every read is made or the first one fails.
    while (!run.done())
        run.step(master, slave);
    return run.result();
}

std::string formatSettingsFile(const SettingsValues& image)
{
    // For example, {5, -3} becomes "5 -3 " with its trailing space; an empty image gives an empty
    // string.
    std::string text;
    for (const std::int16_t value : image) {
        text += std::to_string(value);
        text += ' ';
    }
    return text;
}

ParsedSettingsFile parseSettingsFile(std::string_view text, int firmwareVersion)
{
    const int length = settingsImageLength(firmwareVersion);
    ParsedSettingsFile parsed;
    std::size_t at = 0;
    // Tokens are split on any run of blanks. Blank or empty text yields no values and is then
    // refused as too short.
    for (;;) {
        while (at < text.size() && isBlank(text[at]))
            ++at;
        if (at == text.size())
            break;
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        const std::string_view token = text.substr(at, end - at);
        at = end;
        const std::optional<std::int16_t> value = parseValue(token);
        // The value number is 1-based and counts the values left out as well, so it points into
        // the file as written.
        if (!value)
            return refuse(parsed, SettingsFileFault::notANumber,
                          "The file holds a value that is not a number from -32768 to 32767: \"" + shownToken(token) +
                              "\" (value " + std::to_string(parsed.valuesRead + 1) + ").");
        // Values past what this version takes are left out, as the controller has always had
        // them; the caller says so before anything is written.
        if (parsed.valuesRead < length)
            parsed.values.push_back(*value);
        else
            ++parsed.valuesLeftOut;
        ++parsed.valuesRead;
    }

    // The fixed blocks go out whole; from the dither version the 101..111 block goes out whole
    // after every late register, so a file may end before it or after it, not inside.
    const int shortest = settingsImageLength(std::min(firmwareVersion, firmware::statusBlocks));
    const int ditherFrom = positionOfReference(ditherBlock.first);
    const int ditherEnd = ditherFrom + ditherBlock.count;
    const auto taken = static_cast<int>(parsed.values.size());
    const std::string read = std::to_string(taken);
    if (taken < shortest)
        return refuse(parsed, SettingsFileFault::endsTooEarly,
                      "The file ends after " + read + " values; a settings file holds at least " +
                          std::to_string(shortest) + ".");
    // A file is refused only when it stops strictly inside the block. With a block at positions
    // 90..100, 91 to 100 values are refused, while 90 or 101 pass.
    if (firmwareVersion >= firmware::dither && taken > ditherFrom && taken < ditherEnd)
        return refuse(parsed, SettingsFileFault::endsInsideDither,
                      "The file ends after " + read + " values, inside the block of registers 101 to 111 (values " +
                          std::to_string(ditherFrom + 1) + " to " + std::to_string(ditherEnd) + ").");
    return parsed;
}

std::string valuesLeftOutText(const ParsedSettingsFile& parsed, int firmwareVersion)
{
    // An empty text means the caller shows nothing.
    if (parsed.valuesLeftOut == 0)
        return {};
    const std::string leftOut = std::to_string(parsed.valuesLeftOut);
    // For example, with 140 values read and 137 taken, 3 are left out: "...: the last 3 are left
    // out."
    return "The file holds " + std::to_string(parsed.valuesRead) + " values; firmware " +
           std::to_string(firmwareVersion) + " takes " + std::to_string(parsed.values.size()) +
           (parsed.valuesLeftOut == 1 ? ": the last one is left out." : ": the last " + leftOut + " are left out.");
}

std::vector<RegisterWrite> settingsDownloadWrites(int firmwareVersion, const SettingsValues& fileValues)
{
    // Only positions the file gives and this version has are ever written.
    const int length = std::min(static_cast<int>(fileValues.size()), settingsImageLength(firmwareVersion));
    std::vector<RegisterWrite> writes;
    const auto writeBlock = [&](RegisterBlock block) {
        if (givesBlock(fileValues, length, block))
            writes.push_back(blockWrite(fileValues, block));
    };
    writeBlock(tuningBlock);
    writeBlock(limitsBlock);
    // Below statusBlocks a download is at most tuning, limits and the pair, then stops.
    if (firmwareVersion < firmware::statusBlocks) {
        // 155 held no setting yet: it goes out as 0 beside 02_sp_used.
        const int o2SpUsedPosition = positionOfReference(o2SpUsedPair.first);
        // The pair goes out only when the file reaches the 02_sp_used position.
        if (o2SpUsedPosition < length)
            writes.push_back({o2SpUsedPair.first, {fileValues[static_cast<std::size_t>(o2SpUsedPosition)], 0}});
        return writes;
    }
    writeBlock(governorWrite);
    // Below pickupSensor nothing follows the governor block.
    if (firmwareVersion < firmware::pickupSensor)
        return writes;

    const int ditherFrom = positionOfReference(ditherBlock.first);
    const bool ditherGiven = givesBlock(fileValues, length, ditherBlock);
    // From f_heater to the end of what the file gives, each position outside the dither block is
    // considered as a single register.
    for (int position = positionOfReference(pickupBlock.first); position < length; ++position) {
        if (position >= ditherFrom && position < ditherFrom + ditherBlock.count)
            continue; // the block goes out whole, after each late register below
        const int reference = settingsPositionReference(position);
        const std::int16_t value = fileValues[static_cast<std::size_t>(position)];
        // Up to air_gain a nonzero value is written alone, and governor_mode and
        // alt_start_pressure are written even at zero. Any other position (a zero up to air_gain,
        // or anything past it) is written only from the dither version, and each is followed by
        // the whole dither block when the file gives it. So three such registers send that block
        // three times.
        if ((reference <= airGainRef && value != 0) || reference == governorModeRef ||
            reference == altStartPressureRef) {
            writes.push_back({reference, {value}});
        } else if (firmwareVersion >= firmware::dither) {
            writes.push_back({reference, {value}});
            if (ditherGiven)
                writes.push_back(blockWrite(fileValues, ditherBlock));
        }
    }
    return writes;
}

SettingsValues imageAfterWrites(const SettingsValues& image, const std::vector<RegisterWrite>& writes)
{
    // Positions keep the image's value unless a write covers their reference. The inner loop lets
    // a later write of the same register overwrite an earlier one.
    SettingsValues after = image;
    for (std::size_t position = 0; position < after.size(); ++position) {
        const int reference = settingsPositionReference(static_cast<int>(position));
        for (const RegisterWrite& write : writes)
            if (reference >= write.first && reference < write.first + static_cast<int>(write.values.size()))
                after[position] = write.values[static_cast<std::size_t>(reference - write.first)];
    }
    return after;
}

bool KeptRegisters::differs(int reference) const
{
    return std::any_of(differing.begin(), differing.end(),
                       [reference](const KeptRegister& kept) { return kept.reference == reference; });
}

KeptRegisters keepImageRegisters(const SettingsValues& controllerImage, SettingsValues& fileValues)
{
    KeptRegisters kept;
    for (const int reference : keptReferences) {
        // positionOfReference's -1 becomes the largest size_t here, so the bounds check skips a
        // reference the table lacks.
        const auto position = static_cast<std::size_t>(positionOfReference(reference));
        if (position >= fileValues.size() || position >= controllerImage.size())
            continue;
        std::int16_t& value = fileValues[position];
        // The pair is recorded before the overwrite, so both values can be reported.
        if (value != controllerImage[position])
            kept.differing.push_back({reference, controllerImage[position], value});
        value = controllerImage[position];
    }
    return kept;
}

void SettingsWriteRun::step(MbusMasterFunctions& master, int slave)
{
    if (done())
        return;
    // next_ moves before the send, so writesSent() counts a failed write too.
    const RegisterWrite& write = writes_[next_++];
    const int count = static_cast<int>(write.values.size());
    const ModbusResult result = count == 1
                                    ? master.writeSingleRegister(slave, write.first, write.values[0])
                                    : master.writeMultipleRegisters(slave, write.first, write.values.data(), count);
    if (result == MB_SUCCESS) {
        ++outcome_.writesDone;
        return;
    }
    ++outcome_.writesFailed;
    if (outcome_.firstFailure == MB_SUCCESS) {
        outcome_.firstFailure = result;
        outcome_.firstFailedReference = write.first;
    }
    // A refusal lets the plan go on. No answer sets silent_, which makes done() true, and
    // stoppedEarly is set only when writes remained unsent.
    if (gotNoAnswer(result)) {
        silent_ = true;
        outcome_.stoppedEarly = next_ < writes_.size();
    }
}

SettingsWritesOutcome executeSettingsWrites(MbusMasterFunctions& master, int slave,
                                            const std::vector<RegisterWrite>& writes)
{
    SettingsWriteRun run(writes);
    while (!run.done())
        run.step(master, slave);
    return run.outcome();
}

ModbusResult commitSettings(MbusMasterFunctions& master, int slave)
{
    return master.writeSingleRegister(slave, saveDataCommandRef, static_cast<std::int16_t>(saveDataCommitValue));
}

std::vector<SettingsDifference> unverifiedSettings(const SettingsValues& expected, const SettingsValues& readBack)
{
    // The read-back values go in as the controller side and the expected image as the file side.
    std::vector<SettingsDifference> differing = settingsDifferences(readBack, expected);
    std::erase_if(differing, [](const SettingsDifference& difference) {
        return difference.reference == saveDataCommandRef;
    });
    return differing;
}

std::vector<SettingsDifference> settingsDifferences(const SettingsValues& controller, const SettingsValues& file)
{
    std::vector<SettingsDifference> differences;
    // Only positions present in both images are compared.
    const std::size_t compared = std::min(controller.size(), file.size());
    for (std::size_t position = 0; position < compared; ++position) {
        if (controller[position] == file[position])
            continue;
        const int reference = settingsPositionReference(static_cast<int>(position));
        differences.push_back({reference, registerNameForReference(reference), controller[position], file[position]});
    }
    return differences;
}

FileText readSettingsFileText(const std::string& path)
{
    // Non-blocking: opening a pipe with no writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {{}, errnoText("The file cannot be opened", errno)};
    FileText file;
    struct stat status {};
    // fstat on the open descriptor checks the very file that will be read, not the path again.
    if (::fstat(fd, &status) != 0) {
        file.error = errnoText("The file cannot be read", errno);
    } else if (!S_ISREG(status.st_mode)) {
        file.error = "The file is not a regular file.";
    } else if (status.st_size > largestSettingsFile) {
        file.error = "The file is too large to be a settings file.";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is simply retried.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file.error = errnoText("The file cannot be read", errno);
                break;
            }
            if (got == 0)
                break;
            file.text.append(buffer, static_cast<std::size_t>(got));
            if (static_cast<off_t>(file.text.size()) > largestSettingsFile) {
                file.error = "The file is too large to be a settings file.";
                break;
            }
        }
    }
    ::close(fd);
    // On any error the text is emptied, so a caller gets either text or an error, never a partial
    // file.
    if (!file.error.empty())
        file.text.clear();
    return file;
}
