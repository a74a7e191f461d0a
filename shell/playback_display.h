#pragma once

#include "display/trend_chart.h"
#include "records/log_marks.h"
#include "records/log_record.h"
#include "records/playback.h"
#include "shell/poller.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The marks on a page: each on the page's last record at or before its time, with its text
// escaped (one line, no control characters). A mark before the page's first record is not on
// it, nor one after its last unless the page ends the run.
[[nodiscard]] std::vector<ChartMark> marksOnPage(const LogPage& page, const std::vector<DatedMark>& marks,
                                                 bool pageEndsRun);

// The seconds since midnight of "hh:mm:ss" (the hour may have one digit); nullopt for anything else.
[[nodiscard]] std::optional<int> parseTimeOfDay(std::string_view text);
// The local "hh:mm:ss" of a record's time.
[[nodiscard]] std::string timeOfDayText(std::uint32_t seconds);

// The record at the playback position stands on the display and the chart's cursor at it;
// false when the position is not on the loaded page.
bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display);
