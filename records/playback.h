#pragma once

#include "corvane_resources.h"
#include "live_values.h"
#include "log_record.h"
#include "platform.h"
#include "trend_chart.h"

#include <cstdint>
#include <string>

// Playback of a log file on the main window's display: the state the dialog and the main
// window's paint share, how a page of records goes into the chart, and the dialog itself.

struct PlaybackState {
    std::int32_t playPosition = 0;    // record index being shown
    std::int32_t lastRecordIndex = 0; // the file's last record (count - 1)
    std::int16_t pageCounter = 0;
    bool stepForward = false;
    bool stepBackward = false;
    LogPage page; // the loaded page: firstLoaded, lastLoaded and its records
};

// What a page and a shown record change on the main window's display.
struct PlaybackDisplay {
    TrendChart& chart;
    AveragingRings& rings;
    LiveValues& live;
    double& afrDivisor;
    std::int16_t stoichFactor;
    int& commStatus;
};

// A loaded page goes into the chart record by record: time stamps and samples; the live values
// and averages are left at the page's last record. An empty page changes nothing.
void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display);

// The record at the playback position becomes the live values and the chart's cursor stands at
// it; false when the position is not on the loaded page.
bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display);

// What the playback dialog needs of the main window.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    [[nodiscard]] virtual int samplesPerScreen() const = 0;
    [[nodiscard]] virtual PlaybackDisplay display() = 0;
    virtual void repaintMainWindow() = 0;
    [[nodiscard]] virtual std::string logDirectory() const = 0;
};

// The playback dialog's stepping timer.
inline constexpr int playbackTimerId = 275;
// The scroll code the dialog posts to itself when it has set the position itself.
inline constexpr int scrollSetByPlayback = 33;

// The procedure of the playback dialog.
class PlaybackDialog {
public:
    PlaybackDialog(Platform& platform, PlaybackHost& host, PlaybackState& state);
    std::intptr_t procedure(WindowHandle dialog, const Message& message);

private:
    void openFile(WindowHandle dialog);
    void onTimer(WindowHandle dialog);
    void onScroll(WindowHandle dialog, int code);
    void loadPage(const std::string& path, std::int32_t position);
    void enableTransport(WindowHandle dialog, bool enabled);

    Platform& platform_;
    PlaybackHost& host_;
    PlaybackState& state_;
};
