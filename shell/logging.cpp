// The hourly log files: when a new one starts, and one record after every good poll.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "records/log_record.h"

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

void Shell::writeLogRecord(std::int64_t pollTime, const LocalTime& pollLocalTime)
{
    const LiveSnapshot polled = poller_.snapshot();
    logWriter_.write(corvaneDataDirectory(), pollLocalTime,
                     makeLogRecord(pollTime, polled.live, polled.rings.afrAverage(), polled.rings.speedAverage(),
                                   polled.scale.stoichFactor, polled.scale.afrDivisor));
}
