// The Playback command: a recorded log file on the display instead of live data.

#include "shell/shell.h"

#include "comm/port_names.h"
#include "records/log_names.h"
#include "resources/command_ids.h"
#include "resources/corvane_resources.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdio>
#include <iterator>

namespace {

// What the playback dialog asks of the main window.
class ShellPlaybackHost final : public PlaybackHost {
public:
    ShellPlaybackHost(Platform& platform, WindowHandle window, const PlaybackDisplay& display, PixelRect chartArea)
        : platform_(platform), window_(window), display_(display), chartArea_(chartArea)
    {}
    [[nodiscard]] int samplesPerScreen() const override { return display_.chart.getSamplesPerScreen(); }
    [[nodiscard]] PlaybackDisplay display() override { return display_; }
    void repaintMainWindow() override { platform_.invalidate(window_, Erase::no); }
    [[nodiscard]] std::string logDirectory() const override { return corvaneDataDirectory(); }
    // Only the chart area is captured. Whatever the platform returns, nullopt included, is passed
    // on as it is.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> chartPicturePng() override
    {
        return platform_.windowPicturePng(window_, chartArea_);
    }

private:
    Platform& platform_;
    WindowHandle window_;
    PlaybackDisplay display_;
    PixelRect chartArea_;
};

} // namespace

void Shell::playbackCommand()
{
    // Cancel, or a failed save, leaves the live connection untouched.
    if (!commands_.confirmUncommittedWrites())
        return;
    state_.playback = true;
    // The writes were already confirmed above, so the posted Disconnect must not ask again.
    commands_.postQuietDisconnect();
    platform_.killTimer(mainWindow_, timerPoll);
    // Closes the live log before the display switches to the recorded one.
    logWriter_.close();
    platform_.invalidate(mainWindow_, Erase::yes);
    state_.commStatus = 100;

    ShellPlaybackHost host(platform_, mainWindow_, playbackDisplay(), view_.chartArea());
    PlaybackDialog dialog(platform_, host, playback_);
    // The dialog's own procedure handles every message of the modal dialog.
    const int result = platform_.runModalDialog(
        playbackDialogId, mainWindow_,
        [&dialog](WindowHandle window, const Message& message) { return dialog.procedure(window, message); }, 0);
    if (result == -1)
        (void)platform_.messageBox(noWindow, "Error creating playback dialog", "Playback", MessageIcon::warning,
                                   MessageButtons::ok);
}

PlaybackDisplay Shell::playbackDisplay()
{
    return {view_.chart(), poller_.playbackFeed(), poller_.afrScale().stoichFactor, state_.commStatus};
}

void Shell::showPlaybackPosition()
{
    PlaybackDisplay display = playbackDisplay();
    (void)showPlaybackRecord(playback_, display);
}

void loadPageIntoDisplay(const LogPage& page, PlaybackDisplay& display)
{
    // An empty page returns before `clear`, so the chart keeps what it showed.
    if (page.records.empty())
        return;
    display.chart.clear();
    // More than this without a record is a gap in the log (Corvane closed, the line down).
    constexpr std::int64_t longestStepSeconds = 2;
    for (std::size_t slot = 0; slot < page.records.size(); ++slot) {
        const LogRecord& record = page.records[slot];
        display.chart.pushTime(record.time);
        // Steps are measured between neighbouring records. Times 100, 101, 105 give a step of 4
        // before the third record, marked as a gap of 4 seconds at its index.
        if (const std::int64_t step = slot == 0 ? 0 : static_cast<std::int64_t>(record.time) - page.records[slot - 1].time;
            step > longestStepSeconds)
            display.chart.setGapBefore(display.chart.currentIndex(), step);
        const auto& field = record.values;
        // The series index is the second argument, so the order of these calls differs from the
        // series order. Values are scaled by 1000 where divided.
        display.chart.addLoggedSample(playbackO2SetPointAfr(field[0], display.stoichFactor), 0);
        display.chart.addLoggedSample(field[1] / 1000.0, 1);
        display.chart.addLoggedSample(field[6] / 1000.0, 5);
        display.chart.addLoggedSample(field[3], 6);
        // The clamp pins out-of-range values to the chart's edges: a field of 30000 gives 30.0,
        // drawn as 24.0.
        display.chart.addLoggedSample(std::clamp(field[2] / 1000.0, -8.0, 24.0), 2);
        display.chart.addLoggedSample(field[7], 3);
        display.chart.addLoggedSample(field[5], 4);
    }
    // The page's last record stands on the display until a position is shown; while paused
    // between pages the window shows its averages.
    const LogRecord& last = page.records.back();
    display.values.show(last);
    display.values.setAverages(static_cast<double>(last.values[1] / 1000), static_cast<double>(last.values[7]));
    display.commStatus = 100;
}

bool showPlaybackRecord(const PlaybackState& state, PlaybackDisplay& display)
{
    // With `firstLoaded` 500 and a position of 503, slot 3 is shown and the cursor goes to 4,
    // since chart indexes start at 1. A position off the page returns false and changes nothing.
    const std::int64_t slot = static_cast<std::int64_t>(state.playPosition) - state.page.firstLoaded;
    if (slot < 0 || slot >= static_cast<std::int64_t>(state.page.records.size()))
        return false;
    display.values.show(state.page.records[static_cast<std::size_t>(slot)]);
    display.chart.setCursor(static_cast<int>(slot) + 1);
    return true;
}

std::vector<ChartMark> marksOnPage(const LogPage& page, const std::vector<DatedMark>& marks, bool pageEndsRun)
{
    std::vector<std::int64_t> recordMs;
    recordMs.reserve(page.records.size());
    for (const LogRecord& record : page.records)
        recordMs.push_back(localMsOf(record.time));
    std::vector<ChartMark> onPage;
    for (const DatedMark& mark : marks) {
        // Each mark is placed on the latest record at or before its time. With records at 1000,
        // 2000 and 3000 ms, a mark at 2500 gets slot 1, chart index 2.
        int last = -1;
        for (std::size_t slot = 0; slot < recordMs.size(); ++slot)
            if (recordMs[slot] <= mark.localMs)
                last = static_cast<int>(slot);
        // A mark before the first record is dropped. A mark at or after the page's last record is
        // dropped unless the page ends the run.
        if (last < 0 || (last + 1 == static_cast<int>(recordMs.size()) && !pageEndsRun))
            continue;
        // The chart's index of a record is its slot on the page plus one.
        onPage.push_back({last + 1, escapeMarkText(mark.text)});
    }
    return onPage;
}

std::string timeOfDayText(std::uint32_t seconds)
{
    const auto stamp = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that cannot be converted gives an empty string.
    if (localtime_r(&stamp, &local) == nullptr)
        return {};
    char text[16];
    // Zero-padded to "HH:MM:SS", for example "09:05:03".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<int> parseTimeOfDay(std::string_view text)
{
    const auto digits = [&text](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // A length of 7 means a single hour digit ("7:05:30"); any other length must be 8, or the text
    // is refused.
    const std::size_t hourDigits = text.size() == 7 ? 1 : 2;
    if (text.size() != hourDigits + 6 || text[hourDigits] != ':' || text[hourDigits + 3] != ':')
        return std::nullopt;
    const std::optional<int> hour = digits(0, hourDigits);
    const std::optional<int> minute = digits(hourDigits + 1, 2);
    const std::optional<int> second = digits(hourDigits + 4, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // Seconds since midnight: "7:05:30" gives (7*60+5)*60+30 = 25530. Signs, spaces and
    // out-of-range fields never reach this line.
    return (*hour * 60 + *minute) * 60 + *second;
}
