// The hourly log files: which file is current, and one record after every good poll.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "records/log_record.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

void Shell::onLogHourTick()
{
    const LocalTime now = platform_.localTime();
    if (state_.startLogPending) {
        platform_.post(mainWindow_, Message::user(messageStartLogFile));
        state_.startLogPending = false;
    }
    // At the turn of an hour the hour, minute, second and millisecond all change between ticks.
    const LocalTime& last = state_.lastTick;
    if (now.hour != last.hour && now.minute != last.minute && now.second != last.second &&
        now.millisecond != last.millisecond)
        platform_.post(mainWindow_, Message::user(messageStartLogFile));
    state_.lastTick = now;
}

namespace {

bool sameHour(const LocalTime& a, const LocalTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

} // namespace

void Shell::startLogFile()
{
    const LocalTime now = platform_.localTime();
    const std::string path = corvaneDataDirectory() + "/" + logFileName(now.year, now.month, now.day, now.hour);
    closeLogFile();
    std::FILE* file = std::fopen(path.c_str(), "a+b");
    if (file == nullptr)
        return; // no logging until the next file is started
    // Each record reaches the operating system as it is written: a program that is killed
    // loses no complete record.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // A record cut off by an earlier failure would shift every record appended after it.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && info.st_size % static_cast<off_t>(logRecordSize) != 0 &&
        ftruncate(fileno(file), info.st_size - info.st_size % static_cast<off_t>(logRecordSize)) != 0) {
        std::fclose(file);
        return;
    }
    state_.logFile = file;
    state_.logFileHour = now;
}

void Shell::writeLogRecord(std::int64_t pollTime, const LocalTime& pollLocalTime)
{
    if (state_.logFile == nullptr)
        return;
    // A poll of the next hour that comes before the hour check goes into the next hour's file:
    // every file holds its own hour only, whatever order the timers fire in.
    if (!sameHour(pollLocalTime, state_.logFileHour)) {
        startLogFile();
        if (state_.logFile == nullptr)
            return;
    }
    const LiveSnapshot polled = poller_.snapshot();
    const LogRecord record =
        makeLogRecord(pollTime, polled.live, polled.rings.afrAverage(), polled.rings.speedAverage(),
                      polled.scale.stoichFactor, polled.scale.afrDivisor);
    const auto bytes = encodeLogRecord(record);
    // A full or failing disk: stop here; the next file start (the next hour or Connect) tries
    // again and cuts off any fragment this write left.
    if (std::fwrite(bytes.data(), bytes.size(), 1, state_.logFile) != 1)
        closeLogFile();
}
