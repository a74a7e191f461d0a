// The playback dialog: a day, one of its log files or all of them as one run, and the transport
// that steps through it.

#include "shell/playback_dialog.h"

#include "records/log_names.h"
#include "resources/corvane_resources.h"

#include "shell/shell_state.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Play's speeds: the record steps it has always taken, and the pace the records were logged at
// (one a poll), faster.
struct PlaySpeed {
    // The label shown in the speed list; playPeriodMs finds the chosen speed by comparing against
    // this text, so two entries must not share it.
    const char* text;
    // The Play timer's period in milliseconds; each tick steps one record.
    int periodMs;
};
// The first entry is the one selected when the dialog opens, and its period is used when the
// list's text matches no entry.
constexpr std::array<PlaySpeed, 4> playSpeeds = {{
    {"10 records/s", 100},
    {"Real time", pollPeriodMs},
    {"4x real time", pollPeriodMs / 4},
    {"16x real time", pollPeriodMs / 16},
}};

} // namespace

// Holds references only, so the platform, host and state must outlive the dialog.
PlaybackDialog::PlaybackDialog(Platform& platform, PlaybackHost& host, PlaybackState& state)
    : platform_(platform), host_(host), state_(state)
{}

// Returns 1 only for initDialog; every other message, handled or not, returns 0.
std::intptr_t PlaybackDialog::procedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        // The day shows as the date part of the log files' names (2024_3_7).
        platform_.setDateFormat(dialog, playbackDateId, "yyyy'_'M'_'d");
        // The speed list is filled and its first entry selected, and the transport stays disabled
        // until open() enables it for a loaded run.
        for (const PlaySpeed& speed : playSpeeds)
            platform_.addComboItem(dialog, playbackSpeedId, speed.text);
        platform_.setItemText(dialog, playbackSpeedId, playSpeeds[0].text);
        enableTransport(dialog, false);
        return 1;
    case MessageKind::command:
        switch (message.id) {
        case playbackOpenFileId:
            openFile(dialog);
            break;
        case playbackOpenDayId:
            openDay(dialog);
            break;
        case playbackExportCsvId:
            exportCsv(dialog);
            break;
        case playbackExportPngId:
            exportPng(dialog);
            break;
        case playbackPlayId:
        case playbackForwardId:
            // Play and Forward both step forward one record a tick; Play ticks at the chosen
            // speed, Forward every 5 ms.
            state_.stepBackward = false;
            state_.stepForward = true;
            platform_.setTimer(dialog, playbackTimerId, message.id == playbackPlayId ? playPeriodMs(dialog) : 5);
            break;
        case playbackBackwardId:
            // Backward steps one record a tick every 5 ms until onTimer stops it at record 0.
            state_.stepForward = false;
            state_.stepBackward = true;
            platform_.setTimer(dialog, playbackTimerId, 5);
            break;
        case playbackPauseId:
            state_.stepForward = false;
            state_.stepBackward = false;
            platform_.killTimer(dialog, playbackTimerId);
            break;
        case playbackStopId:
            // Stop rewinds to record 1, where onTimer also returns at the end. The posted scroll
            // carries scrollSetByPlayback, so onScroll keeps this position instead of reading the
            // trackbar back.
            platform_.setTrackPosition(dialog, playbackTrackbarId, 1);
            state_.playPosition = 1;
            platform_.post(dialog, {MessageKind::scroll, playbackTrackbarId, scrollSetByPlayback});
            platform_.killTimer(dialog, playbackTimerId);
            break;
        case playbackGoToId:
            goToTime(dialog);
            break;
        case commandCancel:
            platform_.killTimer(dialog, playbackTimerId);
            platform_.endDialog(dialog, commandCancel);
            break;
        default:
            break;
        }
        return 0;
    case MessageKind::timer:
        if (message.id == playbackTimerId)
            onTimer(dialog);
        return 0;
    case MessageKind::scroll:
        if (message.id == playbackTrackbarId)
            onScroll(dialog, message.code);
        return 0;
    case MessageKind::destroy:
        // The timer is killed here as well as on Cancel, whichever way the window goes.
        platform_.killTimer(dialog, playbackTimerId);
        return 0;
    default:
        return 0;
    }
}

void PlaybackDialog::openFile(WindowHandle dialog)
{
    const std::string day = platform_.itemText(dialog, playbackDateId);
    FileDialogSpec spec;
    // The day text fills the pattern: a day of 2024_3_7 offers "*2024_3_7*.log", so only that
    // day's logs show at first.
    spec.filters = {{"Log Files", "*" + day + "*.log"}, {"All Files", "*.*"}};
    spec.initialDirectory = host_.logDirectory();
    spec.initialName = day;
    // One file plays as it always has; several chosen together play as one run.
    const std::vector<std::string> paths = platform_.openFilesDialog(dialog, spec);
    // A cancelled dialog returns no paths and leaves the open run untouched.
    if (!paths.empty())
        open(dialog, LogSequence(paths));
}

void PlaybackDialog::openDay(WindowHandle dialog)
{
    const std::string day = platform_.itemText(dialog, playbackDateId);
    int year = 0;
    int month = 0;
    int date = 0;
    char end = 0;
    // Exactly three fields must convert. "2024_3_7" gives 3, a trailing character ("2024_3_7x")
    // reaches %c and gives 4, and "2024_3" gives 2; the last two are ignored silently.
    if (std::sscanf(day.c_str(), "%d_%d_%d%c", &year, &month, &date, &end) != 3)
        return;
    std::vector<std::string> paths = logsOfDay(host_.logDirectory(), year, month, date);
    if (paths.empty()) {
        tell(dialog, "There is no log of " + day + " in " + host_.logDirectory() + ".");
        return;
    }
    open(dialog, LogSequence(paths));
}

void PlaybackDialog::open(WindowHandle dialog, LogSequence files)
{
    // The counter and position are reset before the new files replace the old, and the marks come
    // from the new files.
    state_.pageCounter = 0;
    state_.playPosition = 0;
    state_.files = std::move(files);
    state_.marks = state_.files.marks();
    platform_.setItemText(dialog, playbackPathId, state_.files.describe());
    // loadPage sets lastRecordIndex, which the trackbar's range and tick frequency below use, so
    // it must come first.
    loadPage(dialog, 0);
    platform_.setTrackRange(dialog, playbackTrackbarId, 0, state_.lastRecordIndex);
    platform_.setTrackTickFrequency(dialog, playbackTrackbarId, state_.lastRecordIndex);
    platform_.setTrackSelection(dialog, playbackTrackbarId, state_.page.firstLoaded, state_.page.lastLoaded);
    platform_.setTrackPosition(dialog, playbackTrackbarId, 0);
    // The second record of the page shows at once; the next paint shows the position's.
    PlaybackDisplay display = host_.display();
    // A page of fewer than two records shows nothing until the next paint.
    if (state_.page.records.size() > 1) {
        display.values.show(state_.page.records[1]);
        display.chart.setCursor(2);
    }
    host_.repaintMainWindow();
    enableTransport(dialog, true);
}

void PlaybackDialog::onTimer(WindowHandle dialog)
{
    // At or past the last record, in either direction, a tick stops the timer and rewinds to
    // record 1. With lastRecordIndex 500, a forward step from 499 reaches 500, and the next tick
    // rewinds.
    if (state_.playPosition < state_.lastRecordIndex) {
        if (state_.stepBackward)
            state_.playPosition -= 1;
        if (state_.stepForward)
            state_.playPosition += 1;
        // Running backwards stops at the first record.
        if (state_.playPosition <= 0) {
            state_.playPosition = 0;
            if (state_.stepBackward)
                platform_.killTimer(dialog, playbackTimerId);
        }
        platform_.setTrackPosition(dialog, playbackTrackbarId, state_.playPosition);
    } else {
        platform_.killTimer(dialog, playbackTimerId);
        platform_.setTrackPosition(dialog, playbackTrackbarId, 1);
        state_.playPosition = 1;
    }
    // Each tick posts a scroll as the slider would, so onScroll loads a new page when needed and
    // repaints.
    platform_.post(dialog, {MessageKind::scroll, playbackTrackbarId, scrollSetByPlayback});
}

void PlaybackDialog::onScroll(WindowHandle dialog, int code)
{
    // A position the dialog set itself is already in playPosition; only a hand move of the slider
    // is read back.
    if (code != scrollSetByPlayback)
        state_.playPosition = platform_.trackPosition(dialog, playbackTrackbarId);
    const LogPage& page = state_.page;
    // The page reloads when the position leaves [firstLoaded, lastLoaded) or reaches the last
    // record. With a page of 100 to 200, position 200 raises pageCounter, position 99 lowers it,
    // and the last record reloads without changing it.
    if (state_.playPosition >= page.lastLoaded || state_.playPosition < page.firstLoaded ||
        state_.playPosition >= state_.lastRecordIndex) {
        if (state_.playPosition < page.firstLoaded)
            --state_.pageCounter;
        else if (state_.playPosition < state_.lastRecordIndex)
            ++state_.pageCounter;
        loadPage(dialog, state_.playPosition);
        platform_.setTrackSelection(dialog, playbackTrackbarId, state_.page.firstLoaded, state_.page.lastLoaded);
    }
    // The main window repaints on every scroll, whether or not the page changed.
    host_.repaintMainWindow();
}

void PlaybackDialog::loadPage(WindowHandle dialog, std::int32_t position)
{
    // The sequence fills state_.page for the position, sized by the host's samplesPerScreen, and
    // returns the run's last record index.
    state_.lastRecordIndex = state_.files.loadPage(position, host_.samplesPerScreen(), state_.page);
    PlaybackDisplay display = host_.display();
    loadPageIntoDisplay(state_.page, display);
    // The technician's marks, on the records they were made at.
    display.chart.setMarks(marksOnPage(state_.page, state_.marks, state_.page.lastLoaded >= state_.lastRecordIndex));
    // The export offers the page shown.
    if (!state_.page.records.empty()) {
        pageFrom_ = timeOfDayText(state_.page.records.front().time);
        pageTo_ = timeOfDayText(state_.page.records.back().time);
        platform_.setItemText(dialog, playbackExportFromId, pageFrom_);
        platform_.setItemText(dialog, playbackExportToId, pageTo_);
    }
}

void PlaybackDialog::enableTransport(WindowHandle dialog, bool enabled)
{
    // Every control that needs an open run, the exports included, is switched together.
    for (const int id : {playbackTrackbarId, playbackPlayId, playbackBackwardId, playbackPauseId, playbackStopId,
                         playbackForwardId, playbackGoToTimeId, playbackGoToId, playbackSpeedId, playbackExportFromId,
                         playbackExportToId, playbackExportCsvId, playbackExportPngId})
        platform_.enableItem(dialog, id, enabled);
}

int PlaybackDialog::playPeriodMs(WindowHandle dialog) const
{
    // The speed is matched by the list's text, not by an index.
    const std::string chosen = platform_.itemText(dialog, playbackSpeedId);
    for (const PlaySpeed& speed : playSpeeds)
        if (chosen == speed.text)
            return speed.periodMs;
    return playSpeeds[0].periodMs;
}

void PlaybackDialog::goToTime(WindowHandle dialog)
{
    const std::string typed = platform_.itemText(dialog, playbackGoToTimeId);
    const std::optional<int> target = parseTimeOfDay(typed);
    if (!target) {
        tell(dialog, "Please enter a time as hh:mm:ss, such as 10:15:00.");
        return;
    }
    // The time on the day of the record shown (the run's first day before one is shown).
    const std::int64_t slot = std::int64_t{state_.playPosition} - state_.page.firstLoaded;
    const std::vector<LogRecord>& records = state_.page.records;
    if (records.empty()) {
        tell(dialog, "This file holds no record at or after " + typed + ".");
        return;
    }
    const LogRecord& shown = records[static_cast<std::size_t>(
        std::clamp<std::int64_t>(slot, 0, static_cast<std::int64_t>(records.size()) - 1))];
    constexpr std::int64_t msPerDay = millisecondsPerDay;
    const std::int64_t shownMs = localMsOf(shown.time);
    // Floor division puts negative times on the right day: shownMs -1 gives (-1 - (msPerDay - 1))
    // / msPerDay = -1, where plain division would give 0.
    const std::int64_t day = (shownMs >= 0 ? shownMs : shownMs - (msPerDay - 1)) / msPerDay;
    const std::optional<std::int32_t> found =
        state_.files.firstRecordAtOrAfter(day * msPerDay + std::int64_t{*target} * 1000);
    // A record found beyond the run's last index counts as none.
    if (!found || *found > state_.lastRecordIndex) {
        tell(dialog, (state_.files.paths().size() > 1 ? "These files hold" : "This file holds") +
                         std::string(" no record at or after ") + typed + ".");
        return;
    }
    // As the slider would: the page that holds it is loaded, the record shown.
    state_.playPosition = *found;
    platform_.setTrackPosition(dialog, playbackTrackbarId, *found);
    platform_.post(dialog, {MessageKind::scroll, playbackTrackbarId, scrollSetByPlayback});
}

// The box always has a single OK button and the title "Playback"; its answer is ignored.
void PlaybackDialog::tell(WindowHandle dialog, const std::string& text, MessageIcon icon)
{
    (void)platform_.messageBox(dialog, text, "Playback", icon, MessageButtons::ok);
}
