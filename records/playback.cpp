/*
 * Turns a loaded log page into what the main window draws. loadPageIntoDisplay fills the chart
 * from every record of the page, and showPlaybackRecord then moves the cursor and the live values
 * within that page.
 */
#include "records/playback.h"

#include <algorithm>

void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display)
{
    if (page.records.empty())
        return;
    display.chart.clear();
    for (const LogRecord& record : page.records) {
        display.chart.pushTime(record.time);
        const auto& field = record.values;
        display.chart.addSample(playbackO2SetPointAfr(field[0], display.stoichFactor), 0);
        // Converts thousandths of AFR back to AFR: 14700 gives 14.7.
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
    // Computed in 64 bits so the subtraction cannot overflow. Position 205 on a page starting at
    // 200 gives slot 5 and cursor 6. Outside the page, the display is left as it was.
    const std::int64_t slot = static_cast<std::int64_t>(state.playPosition) - state.page.firstLoaded;
    if (slot < 0 || slot >= static_cast<std::int64_t>(state.page.records.size()))
        return false;
    display.live = liveValuesOf(state.page.records[static_cast<std::size_t>(slot)]);
    display.chart.setCursor(static_cast<int>(slot) + 1);
    return true;
}
