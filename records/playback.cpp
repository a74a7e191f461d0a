#include "playback.h"

#include <algorithm>

void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display)
{
    if (page.records.empty())
        return;
    display.chart.clear();
    for (const LogRecord& record : page.records) {
        display.chart.pushTime(record.time);
        const auto& field = record.values;
        display.afrDivisor = playbackAfrDivisor(field[0]);
        display.chart.addSample(static_cast<double>(field[0]) * display.stoichFactor / display.afrDivisor, 0);
        display.chart.addSample(field[1] / 1000.0, 1);
        display.chart.addSample(field[6] / 1000.0, 5);
        display.chart.addSample(field[3], 6);
        display.chart.addSample(std::clamp(field[2] / 1000.0, -8.0, 24.0), 2);
        display.chart.addSample(field[7], 3);
        display.chart.addSample(field[5], 4);
    }
    // The page's last record stands on the display until a position is shown; while paused
    // between pages the window shows its averages.
    const LogRecord& last = page.records.back();
    display.live = liveValuesOf(last);
    display.rings.setAverages(static_cast<double>(last.values[1] / 1000), static_cast<double>(last.values[7]));
    display.commStatus = 100;
}

bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display)
{
    const std::int64_t slot = static_cast<std::int64_t>(state.playPosition) - state.page.firstLoaded;
    if (slot < 0 || slot >= static_cast<std::int64_t>(state.page.records.size()))
        return false;
    display.live = liveValuesOf(state.page.records[static_cast<std::size_t>(slot)]);
    display.chart.setCursor(static_cast<int>(slot) + 1);
    return true;
}

PlaybackDialog::PlaybackDialog(Platform& platform, PlaybackHost& host, PlaybackState& state)
    : platform_(platform), host_(host), state_(state)
{
}

std::intptr_t PlaybackDialog::procedure(WindowHandle dialog, const Message& message)
{
    switch (message.kind) {
    case MessageKind::initDialog:
        // The day shows as the date part of the log files' names (2024_3_7).
        platform_.setDateFormat(dialog, playbackDateId, "yyyy'_'M'_'d");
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
            platform_.setTimer(dialog, playbackTimerId, message.id == playbackPlayId ? 100 : 5);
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
        display.live = liveValuesOf(state_.page.records[1]);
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
}

void PlaybackDialog::enableTransport(WindowHandle dialog, bool enabled)
{
    for (const int id : {playbackTrackbarId, playbackPlayId, playbackBackwardId, playbackPauseId, playbackStopId,
                         playbackForwardId})
        platform_.enableItem(dialog, id, enabled);
}
