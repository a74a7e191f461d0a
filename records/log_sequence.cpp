/*
 * Plays several log files as one run of record indices: index total + k is record k of the file
 * reached after total records. Each call reopens every file through OpenLog, reads only the
 * records it needs and closes it again, and only the ordered paths are kept between calls.
 * loadPage and firstRecordAtOrAfter cap the running total at maxLogRecordCount the same way, so an
 * index one of them returns is the index the other loads.
 */
#include "records/log_sequence.h"

#include "records/log_names.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>

namespace {

// Closes what openLogFile opened.
class OpenLog {
public:
    explicit OpenLog(const std::string& path) : fd_(openLogFile(path, count_)) {}
    ~OpenLog()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::int64_t count() const { return count_; }

private:
    // Declared before fd_ so that its default of 0 is set before fd_'s initialiser calls
    // openLogFile to fill it; the other order would reset the count to 0 afterwards. A file that
    // cannot be opened keeps 0 and adds no records.
    std::int64_t count_ = 0;
    int fd_;
};

// Keeps what follows the last '/': "logs/a.log" gives "a.log"; with no '/', rfind gives npos, npos
// + 1 wraps to 0 and the whole path is kept.
std::string_view fileName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

} // namespace

LogSequence::LogSequence(const std::vector<std::string>& paths)
{
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    for (const std::string_view path : inTimeOrder(views))
        files_.emplace_back(path);
}

std::string LogSequence::describe() const
{
    if (files_.size() <= 1)
        return files_.empty() ? std::string() : files_.front();
    const std::string count = " (" + std::to_string(files_.size()) + " files)";
    // The hours of one day say it shortest; the path field is narrow.
    const std::optional<NamedHour> first = hourOfLogName(files_.front());
    const std::optional<NamedHour> last = hourOfLogName(files_.back());
    // Only the first and last names are compared; if either is not a log hour or their days
    // differ, the form "a.log to c.log (3 files)" is used instead.
    if (first && last && first->year == last->year && first->month == last->month && first->day == last->day) {
        std::string text = std::to_string(first->year) + '_' + std::to_string(first->month) + '_' +
                           std::to_string(first->day) + ", hours ";
        text += std::to_string(first->hour) + " to " + std::to_string(last->hour) + count;
        return text;
    }
    std::string text(fileName(files_.front()));
    text += " to ";
    text += fileName(files_.back());
    text += count;
    return text;
}

std::int32_t LogSequence::loadPage(std::int32_t position, int n, LogPage& page) const
{
    const std::int32_t pageSize = std::max(n, 1);
    const std::int32_t first = std::max(position, 0) / pageSize * pageSize;
    // Pages overlap by one: position 250 with n = 100 gives first 200 and end 301, so records 200
    // to 300.
    const std::int64_t end = std::int64_t{first} + pageSize + 1; // one past the page's last
    std::vector<LogRecord> records;
    std::int64_t total = 0;
    bool anyOpened = false;
    for (const std::string& path : files_) {
        const OpenLog log(path);
        anyOpened = anyOpened || log.fd() >= 0;
        // [from, to) is the page's part inside this file, with total as the file's first index.
        // With files of 150 and 200 records and first 200, the first file gives from 200, to 150
        // and is skipped; the second, at total 150, reads 101 records starting at its own record
        // 50.
        const std::int64_t from = std::max<std::int64_t>(first, total);
        const std::int64_t to = std::min(end, total + log.count());
        if (from < to && total + log.count() <= maxLogRecordCount) {
            const std::size_t had = records.size();
            records.resize(had + static_cast<std::size_t>(to - from));
            const std::size_t read =
                readLogRecords(log.fd(), from - total, static_cast<std::size_t>(to - from), records.data() + had);
            records.resize(had + read);
        }
        total = std::min(total + log.count(), maxLogRecordCount);
    }
    // If no file opened, the page is left untouched and 0 is returned; if files opened but all
    // were empty, total is 0 and -1 is returned.
    if (!anyOpened)
        return 0;
    page.records = std::move(records);
    page.firstLoaded = first;
    page.lastLoaded = static_cast<std::int32_t>(first + static_cast<std::int64_t>(page.records.size()) - 1);
    return static_cast<std::int32_t>(total - 1);
}

std::optional<std::int32_t> LogSequence::firstRecordAtOrAfter(std::int64_t localMs) const
{
    constexpr std::size_t chunkRecords = 1024;
    std::vector<LogRecord> chunk(chunkRecords);
    std::int64_t total = 0;
    for (const std::string& path : files_) {
        const OpenLog log(path);
        const std::int64_t count = std::min(log.count(), maxLogRecordCount - total);
        LogRecord last;
        // Reading the last record alone decides whether to scan this file. A skipped file still
        // advances total, including one whose last record cannot be read.
        if (count > 0 && readLogRecords(log.fd(), count - 1, 1, &last) == 1 && localMsOf(last.time) >= localMs) {
            // Five records share a second: the local time is worked out once a second.
            std::uint32_t seenSecond = 0;
            std::int64_t seenMs = -1;
            for (std::int64_t at = 0; at < count; at += static_cast<std::int64_t>(chunkRecords)) {
                const std::size_t got = readLogRecords(
                    log.fd(), at, static_cast<std::size_t>(std::min<std::int64_t>(chunkRecords, count - at)), chunk.data());
                for (std::size_t i = 0; i < got; ++i) {
                    // seenMs < 0 forces the first conversion, because seenSecond starts at 0 and a
                    // record stamped 0 would otherwise reuse an unset value.
                    if (seenMs < 0 || chunk[i].time != seenSecond) {
                        seenSecond = chunk[i].time;
                        seenMs = localMsOf(seenSecond);
                    }
                    if (seenMs >= localMs)
                        return static_cast<std::int32_t>(total + at + static_cast<std::int64_t>(i));
                }
                if (got == 0)
                    break;
            }
        }
        total += count;
    }
    return std::nullopt;
}

std::vector<DatedMark> LogSequence::marks() const
{
    std::vector<DatedMark> dated;
    for (const std::string& path : files_) {
        MarksText read = parseMarks(readMarksFile(logMarksPath(path)).text.value_or(std::string()));
        // Logs without usable marks are skipped before the log itself is opened.
        if (read.marks.empty())
            continue;
        // Dated by the hour the log's name says, else by its first record.
        std::int64_t logMs = 0;
        if (const std::optional<NamedHour> hour = hourOfLogName(path)) {
            logMs = namedHourMs(*hour);
        } else {
            const OpenLog log(path);
            LogRecord first;
            if (log.count() == 0 || readLogRecords(log.fd(), 0, 1, &first) != 1)
                continue;
            logMs = localMsOf(first.time);
        }
        for (LogMark& mark : read.marks)
            dated.push_back({markLocalMs(logMs, mark.timeOfDayMs), std::move(mark.text)});
    }
    // stable_sort keeps marks of the same moment in file order, and in sidecar order within a
    // file.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const DatedMark& a, const DatedMark& b) { return a.localMs < b.localMs; });
    return dated;
}
