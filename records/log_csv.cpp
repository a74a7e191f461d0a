// Log files as CSV. The options pick a part of the day or a run of rows and add the technician's
// marks (RowSelection); without them the rows stream straight out. Conversions of whole days are
// timed (bench/log2csv.cpp): a row without marks costs no allocation.

#include "records/log_csv.h"

#include "records/live_values.h"
#include "records/log_marks.h"
#include "records/log_names.h"
#include "records/log_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Report = std::function<void(std::string_view)>;

// A message from its parts.
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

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
    CsvWriter(int fd, const Report& report)
        : fd_(fd), report_(report), buffer_(std::make_unique_for_overwrite<char[]>(outputBufferSize))
    {}

    // Any length: a mark's text may be longer than the buffer.
    void text(std::string_view text)
    {
        roomFor(text.size());
        while (!text.empty()) {
            if (used_ == outputBufferSize)
                (void)flush();
            const std::size_t part = std::min(text.size(), outputBufferSize - used_);
            std::memcpy(buffer_.get() + used_, text.data(), part);
            used_ += part;
            text.remove_prefix(part);
        }
    }

    void row(const LogRecord& record)
    {
        char* out = fields(record);
        *out++ = '\n';
        used_ = static_cast<std::size_t>(out - buffer_.get());
    }

    // The row with one more field, as it goes in the CSV.
    void row(const LogRecord& record, std::string_view lastField)
    {
        char* out = fields(record);
        *out++ = ',';
        used_ = static_cast<std::size_t>(out - buffer_.get());
        text(lastField);
        text("\n");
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
                report_(joined({"writing the output: ", std::strerror(errno)}));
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

    // The fields of a row up to the mode text, in the buffer; returns where the row goes on.
    char* fields(const LogRecord& record)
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
        return out + mode.size();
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
    const Report& report_;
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

// Streams one file's records to take, while the writer can write and take wants more. False when
// the file cannot be opened or read.
template <typename TakeRecord>
bool convertFile(std::string_view path, const CsvWriter& writer, std::uint8_t* chunk, TakeRecord&& take,
                 const Report& report)
{
    const auto reportFileError = [&report, path](int error) { report(joined({path, ": ", std::strerror(error)})); };
    const std::string name(path);
    // Non-blocking open so that a FIFO without a writer ends at once instead of hanging;
    // blocking again for the reads.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reportFileError(errno);
        return false;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    constexpr std::size_t chunkSize = recordsPerChunk * logRecordSize;
    std::size_t held = 0; // bytes of an incomplete record carried to the next read
    bool readable = true;
    bool stopped = false; // before the end: what is left is not looked at
    while (!stopped) {
        const ssize_t got = ::read(fd, chunk + held, chunkSize - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reportFileError(errno);
            readable = false;
            break;
        }
        if (got == 0)
            break;
        held += static_cast<std::size_t>(got);
        const std::size_t whole = held / logRecordSize * logRecordSize;
        for (std::size_t at = 0; at < whole && !stopped; at += logRecordSize)
            stopped = !take(decodeLogRecord(chunk + at));
        std::memmove(chunk, chunk + whole, held - whole);
        held -= whole;
        if (writer.failed())
            break;
    }
    ::close(fd);
    if (readable && !stopped && held != 0)
        report(joined({path, ": the last record is cut short: ", std::to_string(held), " stray bytes skipped"}));
    return readable;
}

// ---------------------------------------------------------------------------------------------
// With options: the files in time order, the rows of a part of the day, the marks

constexpr int secondsPerDay = 24 * 60 * 60;
constexpr std::int64_t msPerDay = millisecondsPerDay;
constexpr std::int64_t afterEveryRow = std::numeric_limits<std::int64_t>::max();

// A record's local time as milliseconds on one scale for every day (days since 1970 and the
// time of day: no zone shift, as the marks' times have none) and its second of the day.
struct RowTime {
    std::int64_t localMs = 0;
    int secondOfDay = 0;
};

class RowClock {
public:
    RowTime of(std::uint32_t seconds)
    {
        if (!valid_ || seconds != seconds_) {
            valid_ = true;
            seconds_ = seconds;
            const auto t = static_cast<std::time_t>(seconds);
            std::tm local{};
            if (localtime_r(&t, &local) == nullptr) {
                time_ = {std::int64_t{seconds} * 1000, static_cast<int>(seconds % secondsPerDay)};
            } else {
                const int second = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
                time_ = {daysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) * msPerDay +
                             std::int64_t{second} * 1000,
                         second};
            }
        }
        return time_;
    }

private:
    bool valid_ = false;
    std::uint32_t seconds_ = 0;
    RowTime time_;
};

// The text of a sidecar; nothing when there is none. A sidecar that is there but cannot be read
// is reported and sets failed.
std::optional<std::string> readSidecar(const std::string& path, bool& failed, const Report& report)
{
    SidecarText read = readMarksFile(path);
    if (!read.refusal.empty()) {
        report(joined({path, ": ", read.refusal, ": its marks are left out"}));
        failed = true;
    }
    return std::move(read.text);
}

// Picks the rows of the ranges and puts the marks on them. A row is written once the next one is
// known: its marks are those before the next row's time.
class RowSelection {
public:
    RowSelection(CsvWriter& writer, const LogCsvOptions& options, bool toTerminal, const Report& report)
        : writer_(writer), report_(report), marks_(options.marks), toTerminal_(toTerminal),
          fromSecond_(options.fromSecond.value_or(0)), toSecond_(options.toSecond.value_or(secondsPerDay - 1)),
          rowRange_(options.firstRow || options.lastRow), firstRow_(options.firstRow.value_or(0)),
          lastRow_(options.lastRow.value_or(std::numeric_limits<std::int64_t>::max()))
    {}

    // A file begins: its sidecar is read. False when it is there but cannot be read.
    bool beginFile(std::string_view path)
    {
        fileHour_ = hourOfLogName(path);
        undated_.clear();
        dated_ = true;
        if (!marks_)
            return true;
        sidecars_.push_back(logMarksPath(path));
        const std::string& sidecar = sidecars_.back();
        bool failed = false;
        const std::optional<std::string> text = readSidecar(sidecar, failed, report_);
        if (!text)
            return !failed;
        MarksText read = parseMarks(*text);
        for (const SkippedMarkLine& skipped : read.skipped)
            report_(joined({sidecar, ": line ", std::to_string(skipped.line), " skipped: ", skipped.reason}));
        undated_ = std::move(read.marks);
        dated_ = undated_.empty();
        return true;
    }

    // False once the row after the range is known, and with it the last row's marks: nothing
    // further can be printed.
    bool take(const LogRecord& record)
    {
        const RowTime time = clock_.of(record.time);
        if (!dated_)
            date(fileHour_ ? namedHourMs(*fileHour_) : time.localMs);
        if (pending_)
            settle(time.localMs);
        if (taken_ > lastRow_) {
            ended_ = true;
            return false;
        }
        pending_ = record;
        pendingTime_ = time;
        pendingRow_ = taken_++;
        return true;
    }

    [[nodiscard]] bool ended() const { return ended_; }

    // A file without a record dates its marks by its name; an unnamed one cannot.
    void endFile()
    {
        if (dated_)
            return;
        if (fileHour_) {
            date(namedHourMs(*fileHour_));
            return;
        }
        for (const LogMark& mark : undated_)
            if (!rowRange_ && inRange(mark.timeOfDayMs / 1000))
                leaveOut(sidecars_.back(), mark.timeOfDayMs, "its log has no record to date it by");
        undated_.clear();
        dated_ = true;
    }

    // The last row takes every mark after it. Marks on no row are said only when the rows are not
    // picked by number: those of a row range go on rows outside it.
    void finish()
    {
        if (pending_)
            settle(afterEveryRow);
        for (; next_ < pool_.size(); ++next_)
            if (!rowRange_ && inRange(pool_[next_].timeOfDayMs / 1000))
                leaveOut(sidecars_[pool_[next_].sidecar], pool_[next_].timeOfDayMs, "no row was printed");
    }

private:
    struct PooledMark {
        std::int64_t localMs = 0;
        std::int32_t timeOfDayMs = 0;
        std::string text;
        std::size_t sidecar = 0;
    };

    [[nodiscard]] bool inRange(int secondOfDay) const { return secondOfDay >= fromSecond_ && secondOfDay <= toSecond_; }

    // Each mark of the file on the day that puts it nearest the file's time (its name's hour, else
    // its first record): a mark made as the hour turned stays by its log, across midnight too.
    void date(std::int64_t fileMs)
    {
        pool_.erase(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(next_));
        next_ = 0;
        for (LogMark& mark : undated_)
            pool_.push_back(
                {markLocalMs(fileMs, mark.timeOfDayMs), mark.timeOfDayMs, std::move(mark.text), sidecars_.size() - 1});
        std::stable_sort(pool_.begin(), pool_.end(),
                         [](const PooledMark& a, const PooledMark& b) { return a.localMs < b.localMs; });
        undated_.clear();
        dated_ = true;
    }

    // Writes the pending row, in the ranges, with the marks from its time to the next row's. The
    // marks of a row outside the row range go unsaid, as the row does.
    void settle(std::int64_t nextMs)
    {
        const bool inRows = pendingRow_ >= firstRow_ && pendingRow_ <= lastRow_;
        const bool shown = inRows && inRange(pendingTime_.secondOfDay);
        std::string texts;
        bool any = false;
        for (; next_ < pool_.size() && pool_[next_].localMs < nextMs; ++next_) {
            const PooledMark& mark = pool_[next_];
            if (shown && mark.localMs >= pendingTime_.localMs) {
                if (any)
                    texts += " | ";
                texts += toTerminal_ ? escapeMarkText(mark.text) : mark.text;
                any = true;
            } else if (inRows && inRange(mark.timeOfDayMs / 1000)) {
                leaveOut(sidecars_[mark.sidecar], mark.timeOfDayMs, "it goes on no row printed");
            }
        }
        if (shown && marks_)
            writer_.row(*pending_, csvField(texts));
        else if (shown)
            writer_.row(*pending_);
        pending_.reset();
    }

    void leaveOut(const std::string& sidecar, std::int32_t timeOfDayMs, const char* why) const
    {
        report_(joined({sidecar, ": the mark at ", markTimeText(timeOfDayMs), " is left out: ", why}));
    }

    CsvWriter& writer_;
    const Report& report_;
    bool marks_;
    bool toTerminal_;
    int fromSecond_;
    int toSecond_;
    bool rowRange_;
    std::int64_t firstRow_;
    std::int64_t lastRow_;
    RowClock clock_;

    std::int64_t taken_ = 0; // records taken so far: the index of the next
    bool ended_ = false;     // the row after the range is known
    std::optional<LogRecord> pending_;
    RowTime pendingTime_;
    std::int64_t pendingRow_ = 0;

    std::optional<NamedHour> fileHour_;
    std::vector<LogMark> undated_; // the file's marks until its time is known
    bool dated_ = true;
    std::vector<std::string> sidecars_; // by file, for the messages
    std::vector<PooledMark> pool_;      // by time; those before next_ are done
    std::size_t next_ = 0;
};

} // namespace

LogCsvResult writeLogsAsCsv(const std::vector<std::string_view>& paths, int outFd, const LogCsvOptions& options,
                    const std::function<void(std::string_view)>& report)
{
    const Report ignore = [](std::string_view) {};
    const Report& say = report ? report : ignore;
    CsvWriter writer(outFd, say);
    // Both buffers are written before they are read: no need to clear a megabyte per call.
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(recordsPerChunk * logRecordSize);
    bool allRead = true;
    if (!options.marks && !options.fromSecond && !options.toSecond && !options.firstRow && !options.lastRow) {
        writer.text(headerLine);
        const auto row = [&writer](const LogRecord& record) {
            writer.row(record);
            return true;
        };
        for (const std::string_view path : paths) {
            allRead = convertFile(path, writer, chunk.get(), row, say) && allRead;
            if (writer.failed())
                return {allRead, false};
        }
        const bool written = writer.flush();
        return {allRead, written};
    }

    const std::string_view header = headerLine;
    writer.text(options.marks ? header.substr(0, header.size() - 1) : header);
    if (options.marks)
        writer.text(",mark\n");
    RowSelection selection(writer, options, ::isatty(outFd) == 1, say);
    const auto take = [&selection](const LogRecord& record) { return selection.take(record); };
    for (const std::string_view path : inTimeOrder(paths)) {
        allRead = selection.beginFile(path) && allRead;
        allRead = convertFile(path, writer, chunk.get(), take, say) && allRead;
        selection.endFile();
        if (writer.failed())
            return {allRead, false};
        // The files after the range are not opened: nothing of theirs can be printed.
        if (selection.ended())
            break;
    }
    selection.finish();
    const bool written = writer.flush();
    return {allRead, written};
}
