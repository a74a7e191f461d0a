#include "records/log_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(logRecordSize == 4 * 11);
// readLogRecords reads straight into the page's records and decodes them in place.
static_assert(sizeof(LogRecord) == logRecordSize);

// Converting an out-of-range double to an integer is undefined; averages of garbage can be anything.
std::int32_t saturatingInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= -static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value); // truncates toward zero
}

// Clock readings before 1970 or after 2106 are held at the ends rather than wrapped to a
// far-off date.
std::uint32_t logTimeField(std::int64_t pollTime)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(pollTime, 0, std::numeric_limits<std::uint32_t>::max()));
}

void putLittleEndian(std::uint8_t* out, std::uint32_t bits)
{
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
}

std::uint32_t getLittleEndian(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes at `offset`; fewer only at the end of the file or on a read error.
std::size_t readAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace

LogRecord makeLogRecord(std::int64_t pollTime, const LiveValues& live, double afrAverage, double speedAverage,
                        std::int16_t stoichFactor, double afrDivisor)
{
    LogRecord record;
    record.time = logTimeField(pollTime);
    record.values = {live.o2SetPointRaw,  live.o2FeedbackRaw, live.pressureFeedback, live.actuatorOutput,
                     live.o2ModuleStatus, live.mode,          live.pressureSetPoint, live.engineSpeed,
                     live.register54,     live.governorOutput};
    // Thousandths of AFR; before the first average the raw feedback stands in, on the controller's
    // scale. In double: a 32-bit raw value times the factor and 1000 does not fit 32 bits, and
    // stays exact wherever the result fits them.
    record.values[1] =
        afrAverage != 0.0
            ? saturatingInt32(afrAverage * 1000.0)
            : saturatingInt32(static_cast<double>(live.o2FeedbackRaw) * stoichFactor * 1000.0 / afrDivisor);
    // Before the first average the polled speed stands in too: an engine running at 1800 RPM is
    // not logged as stopped.
    record.values[7] = speedAverage != 0.0 ? saturatingInt32(speedAverage) : live.engineSpeed;
    return record;
}

std::array<std::uint8_t, logRecordSize> encodeLogRecord(const LogRecord& record)
{
    std::array<std::uint8_t, logRecordSize> bytes{};
    putLittleEndian(bytes.data(), record.time);
    for (std::size_t i = 0; i < record.values.size(); ++i)
        putLittleEndian(bytes.data() + 4 * (i + 1), static_cast<std::uint32_t>(record.values[i]));
    return bytes;
}

LogRecord decodeLogRecord(const std::uint8_t* bytes)
{
    LogRecord record;
    record.time = getLittleEndian(bytes);
    for (std::size_t i = 0; i < record.values.size(); ++i)
        record.values[i] = static_cast<std::int32_t>(getLittleEndian(bytes + 4 * (i + 1)));
    return record;
}

LiveValues liveValuesOf(const LogRecord& record)
{
    const auto& v = record.values;
    LiveValues live;
    live.o2SetPointRaw = v[0];
    live.o2FeedbackRaw = v[1];
    live.pressureFeedback = v[2];
    live.actuatorOutput = v[3];
    live.o2ModuleStatus = v[4];
    live.mode = v[5];
    live.pressureSetPoint = v[6];
    live.engineSpeed = v[7];
    live.register54 = v[8];
    live.governorOutput = v[9];
    return live;
}

int openLogFile(const std::string& path, std::int64_t& recordCount)
{
    recordCount = 0;
    // Non-blocking open: a FIFO or device named by mistake must not stall playback. Only regular
    // files are logs; anything else counts as a file that cannot be opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0)
        recordCount = status.st_size / std::int64_t{logRecordSize};
    return fd;
}

std::size_t readLogRecords(int fd, std::int64_t first, std::size_t count, LogRecord* out)
{
    const std::size_t bytesRead =
        count == 0 ? 0 : readAt(fd, out, count * logRecordSize, static_cast<off_t>(first * std::int64_t{logRecordSize}));
    // A file cut short after its size was taken (or a read error) gives only the whole records read.
    const std::size_t whole = bytesRead / logRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
        std::array<std::uint8_t, logRecordSize> bytes{};
        std::memcpy(bytes.data(), &out[i], logRecordSize);
        out[i] = decodeLogRecord(bytes.data());
    }
    return whole;
}

std::int32_t loadLogPage(const std::string& path, std::int32_t position, int n, LogPage& page)
{
    std::int64_t fileCount = 0;
    const FileDescriptor file(openLogFile(path, fileCount));
    if (file.get() < 0)
        return 0;

    // Indices are 32-bit: records past index 2^31 - 1 (a 94 GB file) cannot be addressed.
    const std::int64_t count = std::min<std::int64_t>(fileCount, maxLogRecordCount);

    // A page holds at least one record. Positions before the start (a backward step past record 0)
    // load the first page.
    const std::int32_t pageSize = std::max(n, 1);
    const std::int32_t first = std::max(position, 0) / pageSize * pageSize;
    const std::int64_t wanted = std::int64_t{pageSize} + 1;
    const std::int64_t available = std::max<std::int64_t>(count - first, 0);
    const auto toRead = static_cast<std::size_t>(std::min(wanted, available));

    page.records.resize(toRead);
    page.records.resize(readLogRecords(file.get(), first, toRead, page.records.data()));
    page.firstLoaded = first;
    page.lastLoaded = static_cast<std::int32_t>(first + static_cast<std::int64_t>(page.records.size()) - 1);
    return static_cast<std::int32_t>(count - 1);
}

std::string logFileName(int year, int month, int day, int hour)
{
    char name[64];
    std::snprintf(name, sizeof name, "log_%d_%d_%d_%d.log", year, month, day, hour);
    return name;
}
