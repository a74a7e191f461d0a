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

// The marks of a log file (its .marks sidecar; none when there is none or it cannot be read).
[[nodiscard]] std::vector<LogMark> readLogMarks(const std::string& logPath);

// The marks on a page: each on the page's last record at or before its time, with its text
// as the sidecar keeps it (escaped: one line, no control characters). A mark before the page's
// first record is not on it, nor one after its last unless the page ends the file.
[[nodiscard]] std::vector<ChartMark> marksOnPage(const LogPage& page, const std::vector<LogMark>& marks,
                                                 bool pageEndsFile);

// The index of the first whole record of a log file whose local time of day is at or after
// `timeOfDaySeconds`; nullopt when there is none (or the file cannot be read).
[[nodiscard]] std::optional<std::int32_t> firstRecordAtOrAfter(const std::string& logPath, int timeOfDaySeconds);

// The seconds since midnight of "hh:mm:ss" (the hour may have one digit); nullopt for anything else.
[[nodiscard]] std::optional<int> parseTimeOfDay(std::string_view text);

// The record at the playback position stands on the display and the chart's cursor at it;
// false when the position is not on the loaded page.
bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display);
