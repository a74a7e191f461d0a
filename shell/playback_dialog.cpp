// The playback dialog: a day, one of its log files, and the transport that steps through it.

#include "shell/playback_dialog.h"

#include "resources/corvane_resources.h"

#include "shell/shell_state.h"

#include <algorithm>
#include <array>

namespace {

// Play's speeds: the record steps it has always taken, and the pace the records were logged at
// (one a poll), faster.
struct PlaySpeed {
    const char* text;
    int periodMs;
};
constexpr std::array<PlaySpeed, 4> playSpeeds = {{
    {"10 records/s", 100},
    {"Real time", pollPeriodMs},
    {"4x real time", pollPeriodMs / 4},
    {"16x real time", pollPeriodMs / 16},
}};

} // namespace

PlaybackDialog::PlaybackDialog(Platform& platform, PlaybackHost& host, PlaybackState& state)
    : platform_(platform), host_(host), state_(state)
{}

std::intptr_t PlaybackDialog::procedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        // The day shows as the date part of the log files' names (2024_3_7).
        platform_.setDateFormat(dialog, playbackDateId, "yyyy'_'M'_'d");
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
        case playbackPlayId:
        case playbackForwardId:
            state_.stepBackward = false;
            state_.stepForward = true;
            platform_.setTimer(dialog, playbackTimerId, message.id == playbackPlayId ? playPeriodMs(dialog) : 5);
            break;
        case playbackBackwardId:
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
    spec.filters = {{"Log Files", "*" + day + "*.log"}, {"All Files", "*.*"}};
    spec.initialDirectory = host_.logDirectory();
    spec.initialName = day;
    const std::optional<std::string> path = platform_.openFileDialog(dialog, spec);
    if (!path)
        return;
    state_.pageCounter = 0;
    state_.playPosition = 0;
    platform_.setItemText(dialog, playbackPathId, *path);
    loadPage(*path, 0);
    platform_.setTrackRange(dialog, playbackTrackbarId, 0, state_.lastRecordIndex);
    platform_.setTrackTickFrequency(dialog, playbackTrackbarId, state_.lastRecordIndex);
    platform_.setTrackSelection(dialog, playbackTrackbarId, state_.page.firstLoaded, state_.page.lastLoaded);
    platform_.setTrackPosition(dialog, playbackTrackbarId, 0);
    // The second record of the page shows at once; the next paint shows the position's.
    PlaybackDisplay display = host_.display();
    if (state_.page.records.size() > 1) {
        display.values.show(state_.page.records[1]);
        display.chart.setCursor(2);
    }
    host_.repaintMainWindow();
    enableTransport(dialog, true);
}

void PlaybackDialog::onTimer(WindowHandle dialog)
{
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
    platform_.post(dialog, {MessageKind::scroll, playbackTrackbarId, scrollSetByPlayback});
}

void PlaybackDialog::onScroll(WindowHandle dialog, int code)
{
    if (code != scrollSetByPlayback)
        state_.playPosition = platform_.trackPosition(dialog, playbackTrackbarId);
    const LogPage& page = state_.page;
    if (state_.playPosition >= page.lastLoaded || state_.playPosition < page.firstLoaded ||
        state_.playPosition >= state_.lastRecordIndex) {
        if (state_.playPosition < page.firstLoaded)
            --state_.pageCounter;
        else if (state_.playPosition < state_.lastRecordIndex)
            ++state_.pageCounter;
        loadPage(platform_.itemText(dialog, playbackPathId), state_.playPosition);
        platform_.setTrackSelection(dialog, playbackTrackbarId, state_.page.firstLoaded, state_.page.lastLoaded);
    }
    host_.repaintMainWindow();
}

void PlaybackDialog::loadPage(const std::string& path, std::int32_t position)
{
    state_.lastRecordIndex = loadLogPage(path, position, host_.samplesPerScreen(), state_.page);
    PlaybackDisplay display = host_.display();
    loadPageIntoDisplay(state_.page, display);
    // The technician's marks of this hour, on the records they were made at.
    display.chart.setMarks(
        marksOnPage(state_.page, readLogMarks(path), state_.page.lastLoaded >= state_.lastRecordIndex));
}

void PlaybackDialog::enableTransport(WindowHandle dialog, bool enabled)
{
    for (const int id : {playbackTrackbarId, playbackPlayId, playbackBackwardId, playbackPauseId, playbackStopId,
                         playbackForwardId, playbackGoToTimeId, playbackGoToId, playbackSpeedId})
        platform_.enableItem(dialog, id, enabled);
}

int PlaybackDialog::playPeriodMs(WindowHandle dialog) const
{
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
    const auto tell = [&](const std::string& text) {
        (void)platform_.messageBox(dialog, text, "Playback", MessageIcon::information, MessageButtons::ok);
    };
    if (!target) {
        tell("Please enter a time as hh:mm:ss, such as 10:15:00.");
        return;
    }
    const std::optional<std::int32_t> found = firstRecordAtOrAfter(platform_.itemText(dialog, playbackPathId), *target);
    if (!found || *found > state_.lastRecordIndex) {
        tell("This file holds no record at or after " + typed + ".");
        return;
    }
    // As the slider would: the page that holds it is loaded, the record shown.
    state_.playPosition = *found;
    platform_.setTrackPosition(dialog, playbackTrackbarId, *found);
    platform_.post(dialog, {MessageKind::scroll, playbackTrackbarId, scrollSetByPlayback});
}
