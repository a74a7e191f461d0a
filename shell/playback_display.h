#pragma once

#include "display/trend_chart.h"
#include "records/log_record.h"
#include "records/playback.h"
#include "shell/poller.h"

#include <cstdint>

// What a page and a shown record change on the main window's display. The values on display
// change only through the feed: playback reaches nothing else of the live link.
struct PlaybackDisplay {
    TrendChart& chart;
    PlaybackFeed values;
    std::int16_t stoichFactor;
    int& commStatus;
};

// A loaded page goes into the chart record by record: time stamps and samples; the values on
// display and the averages are left at the page's last record. An empty page changes nothing.
void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display);

// The record at the playback position stands on the display and the chart's cursor at it;
// false when the position is not on the loaded page.
bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display);
