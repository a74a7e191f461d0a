// log2csv: log files as CSV for a spreadsheet. One row per record: the local time, the ten fields as
// stored, then the quantities as playback shows them in their units.

#include "tools/kst2ctl/log2csv.h"

#include "records/live_values.h"
#include "records/log_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* headerLine =
    "Local time,O2 set-point raw,O2 feedback (AFR x 1000),Pressure feedback raw,Actuator output,O2 module status,"
    "Mode,Pressure set-point raw,Engine speed raw,Register 54,Governor output raw,"
    "O2 set-point (AFR),O2 feedback (AFR),Pressure feedback (in. W.C.),Pressure set-point (in. W.C.),"
    "Engine speed (RPM),Governor output (%),Mode text\n";

// Playback's scale for the set-point: the factor is the default one (the log does not carry it).
constexpr std::int64_t stoichFactor = 172;

// Chunks of tens of kilobytes keep the system calls a small part of the cost per record and the
// buffers small for short files; whole records per read.
constexpr std::size_t recordsPerChunk = 1024;
constexpr std::size_t outputBufferSize = 1 << 16;
// More than the longest row: 19 for the time, 16 numbers of at most 21 characters, the mode text.
constexpr std::size_t longestRow = 640;

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

class CsvWriter {
public:
    explicit CsvWriter(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(outputBufferSize)) {}

    void text(std::string_view text)
    {
        roomFor(text.size());
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }

    void row(const LogRecord& record)
    {
        roomFor(longestRow);
        char* out = buffer_.get() + used_;
        out = localTime(out, record.time);
        for (const std::int32_t value : record.values) {
            *out++ = ',';
            out = std::to_chars(out, out + 12, value).ptr;
        }
        const auto& v = record.values;
        // Each record on the scale of the firmware that wrote it, as playback shows it.
        out = decimal(out, v[0] * stoichFactor, playbackAfrDivisor(v[0]) == 10000.0 ? 4 : 5);
        out = decimal(out, v[1], 3);
        // Playback limits the pressure feedback to the gauges' -8..24 in. W.C.; the raw field above keeps all.
        out = decimal(out, std::clamp(v[2], -8000, 24000), 3);
        out = decimal(out, v[6], 3);
        out = decimal(out, v[7], 0);
        out = decimal(out, std::int64_t{v[9]} * 3125, 5); // value / 3200 x 100 exactly
        *out++ = ',';
        const std::string& mode = modeField(v[5]);
        std::memcpy(out, mode.data(), mode.size());
        out += mode.size();
        *out++ = '\n';
        used_ = static_cast<std::size_t>(out - buffer_.get());
    }

    // False when the output cannot be written (a full disk, a closed pipe).
    [[nodiscard]] bool flush()
    {
        std::size_t done = 0;
        while (done < used_ && !failed_) {
            const ssize_t wrote = ::write(fd_, buffer_.get() + done, used_ - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                std::fprintf(stderr, "kst2ctl: log2csv: writing the output: %s\n", std::strerror(errno));
                failed_ = true;
            } else {
                done += static_cast<std::size_t>(wrote);
            }
        }
        used_ = 0;
        return !failed_;
    }

    [[nodiscard]] bool failed() const { return failed_; }

private:
    void roomFor(std::size_t size)
    {
        if (outputBufferSize - used_ < size)
            (void)flush();
    }

    // value / 10^decimals written exactly, without trailing zeros: 17.2, -0.005, 1800.
    static char* decimal(char* out, std::int64_t value, int decimals)
    {
        *out++ = ',';
        if (value < 0)
            *out++ = '-';
        const std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        std::uint64_t scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        out = std::to_chars(out, out + 20, magnitude / scale).ptr;
        std::uint64_t fraction = magnitude % scale;
        int digits = decimals;
        while (fraction != 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        if (fraction != 0) {
            *out++ = '.';
            for (int i = digits - 1; i >= 0; --i) {
                out[i] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            out += digits;
        }
        return out;
    }

    // ISO 8601 local time. The field counts seconds unsigned, as the logger writes it (right until
    // 2106). Polls come five a second, so most rows repeat the last second.
    char* localTime(char* out, std::uint32_t seconds)
    {
        if (!timeValid_ || seconds != timeSeconds_) {
            timeSeconds_ = seconds;
            timeValid_ = true;
            const auto t = static_cast<std::time_t>(seconds);
            std::tm local{};
            if (localtime_r(&t, &local) == nullptr) {
                std::snprintf(timeText_.data(), timeText_.size(), "%u", seconds);
            } else {
                std::snprintf(timeText_.data(), timeText_.size(), "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            }
            timeLength_ = std::strlen(timeText_.data());
        }
        std::memcpy(out, timeText_.data(), timeLength_);
        return out + timeLength_;
    }

    // The texts of the modes are made once: no allocation per row.
    const std::string& modeField(int mode)
    {
        if (mode >= -1 && mode <= 2) {
            std::string& known = knownModes_[static_cast<std::size_t>(mode + 1)];
            if (known.empty())
                known = csvField(modeText(mode));
            return known;
        }
        if (otherMode_.empty() || mode != lastOtherMode_) {
            lastOtherMode_ = mode;
            otherMode_ = csvField(modeText(mode));
        }
        return otherMode_;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;

    std::uint32_t timeSeconds_ = 0;
    bool timeValid_ = false;
    std::array<char, 80> timeText_{}; // room for any year localtime_r can give
    std::size_t timeLength_ = 0;

    std::array<std::string, 4> knownModes_;
    int lastOtherMode_ = 0;
    std::string otherMode_;
};

void reportFileError(std::string_view path, int error)
{
    std::fprintf(stderr, "kst2ctl: log2csv: %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                 std::strerror(error));
}

// Streams one file through the writer. False when the file cannot be opened or read.
bool convertFile(std::string_view path, CsvWriter& writer, std::uint8_t* chunk)
{
    const std::string name(path);
    // Non-blocking open so that a FIFO without a writer ends at once instead of hanging;
    // blocking again for the reads.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reportFileError(path, errno);
        return false;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    constexpr std::size_t chunkSize = recordsPerChunk * logRecordSize;
    std::size_t held = 0; // bytes of an incomplete record carried to the next read
    bool readable = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk + held, chunkSize - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reportFileError(path, errno);
            readable = false;
            break;
        }
        if (got == 0)
            break;
        held += static_cast<std::size_t>(got);
        const std::size_t whole = held / logRecordSize * logRecordSize;
        for (std::size_t at = 0; at < whole; at += logRecordSize)
            writer.row(decodeLogRecord(chunk + at));
        std::memmove(chunk, chunk + whole, held - whole);
        held -= whole;
        if (writer.failed())
            break;
    }
    ::close(fd);
    if (readable && held != 0)
        std::fprintf(stderr, "kst2ctl: log2csv: %s: the last record is cut short: %zu stray bytes skipped\n",
                     name.c_str(), held);
    return readable;
}

} // namespace

bool convertLogsToCsv(const std::vector<std::string_view>& paths, int outFd)
{
    CsvWriter writer(outFd);
    // Both buffers are written before they are read: no need to clear a megabyte per call.
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(recordsPerChunk * logRecordSize);
    writer.text(headerLine);
    bool allRead = true;
    for (const std::string_view path : paths) {
        allRead = convertFile(path, writer, chunk.get()) && allRead;
        if (writer.failed())
            return false;
    }
    return writer.flush() && allRead;
}
