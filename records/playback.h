#pragma once

#include "display/trend_chart.h"
#include "records/live_values.h"
#include "records/log_record.h"

#include <cstdint>
#include <string>

// Playback of a log file on the main window's display: the state the dialog and the main
// window's paint share, and how a page of records goes into the chart.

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
    std::int16_t stoichFactor;
    int& commStatus;
};

// A loaded page goes into the chart record by record: time stamps and samples; the live values
// and averages are left at the page's last record. An empty page changes nothing.
void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display);

// The record at the playback position becomes the live values and the chart's cursor stands at
// it; false when the position is not on the loaded page.
bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display);
