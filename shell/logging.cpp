// The hourly log files: when a new one starts, and one record after every good poll.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "files/atomic_file.h"
#include "records/log_marks.h"
#include "records/log_record.h"
#include "shell/mark_dialog.h"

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

void Shell::addMark()
{
    // A mark belongs to a moment of the live log: without one there is nothing to put it beside.
    if (!state_.connected || state_.playback || !logWriter_.isOpen()) {
        (void)platform_.messageBox(mainWindow_, "Marks are kept beside the hour's log, and Corvane is not logging now.",
                                   "Add Mark", MessageIcon::information, MessageButtons::ok);
        return;
    }
    // The moment is the one asked for, and its log the hour's then, however long the typing takes.
    const LocalTime now = platform_.localTime();
    const LogMark mark{((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond, {}};
    const std::string sidecar = logMarksPath(logWriter_.path());
    MarkDialog dialog(platform_, markTimeText(mark.timeOfDayMs));
    if (dialog.run(mainWindow_) != commandOk)
        return;
    if (const std::string error = appendLineToFile(sidecar, formatMarkLine({mark.timeOfDayMs, dialog.text()}));
        !error.empty())
        (void)platform_.messageBox(mainWindow_, "The mark could not be kept in " + sidecar + ":\n" + error, "Add Mark",
                                   MessageIcon::warning, MessageButtons::ok);
}
