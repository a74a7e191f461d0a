// Log playback through the main window's Playback command: a log file of known records (or one
// recorded from kst2-sim) on the display, stepped forwards and backwards across pages.

#include "tests/shell/playback_fixture.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using namespace playback_test;

TEST_F(Playback, OpenFileLoadsTheFirstPageAndEnablesTheTransport)
{
    const int count = 2 * n_ + n_ / 2;
    writeLog(logPath(), count, "short");
    play(logPath(), [&](DialogDriver& dialog) {
        const FileDialogRecord& chooser = platform_.fileDialogs().back();
        ASSERT_EQ(chooser.spec.filters.size(), 2U);
        EXPECT_EQ(chooser.spec.filters[0].patterns, "*2024_3_4*.log");
        EXPECT_EQ(chooser.spec.filters[1].patterns, "*.*");
        EXPECT_EQ(chooser.spec.initialName, "2024_3_4");
        EXPECT_EQ(fs::path(chooser.spec.initialDirectory), environment_.dataHome / "NRD_KST");
        EXPECT_EQ(dialog.text(playbackPathId), logPath().string());

        const TrackState& bar = dialog.control(playbackTrackbarId).track;
        EXPECT_EQ(bar.low, 0);
        EXPECT_EQ(bar.high, count - 1) << "the fragment is not a record";
        EXPECT_EQ(bar.tickFrequency, count - 1);
        EXPECT_EQ(bar.selectionStart, 0);
        EXPECT_EQ(bar.selectionEnd, n_) << "n + 1 records: one overlaps the next page";
        EXPECT_EQ(bar.position, 0);
        for (const int id : {playbackTrackbarId, playbackPlayId, playbackStopId, playbackBackwardId, playbackPauseId,
                             playbackForwardId})
            EXPECT_TRUE(dialog.isEnabled(id)) << id;

        platform_.runFor(50); // a paint
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, 2000) << "record 0 on the gauges";
        EXPECT_EQ(shell_.view().chart().cursorIndex(), 1);
        EXPECT_EQ(shell_.view().chart().timeAt(1), knownRecord(0).time) << "with the record's samples";
        EXPECT_EQ(shell_.view().chart().timeAt(n_ + 1), knownRecord(n_).time);
        EXPECT_EQ(state().commStatus, 100);
        EXPECT_EQ(setPointReadout(), "3.44") << "2000 on the fine scale";
        EXPECT_EQ(platform_.statusText(window(), 3), "Communication Status: Playback Mode");
    });
}

// Above the cursor stands the date of the record shown, on every page, and on a last page of one
// or two records too; the time labels are those of the records drawn under them, and none are
// left from the page before.
TEST_F(Playback, TheCursorDateIsTheShownRecordsTime)
{
    for (const int lastPageRecords : {1, 2}) {
        SCOPED_TRACE(std::to_string(lastPageRecords) + " records on the last page");
        const int count = 2 * n_ + lastPageRecords;
        writeLog(logPath(), count);
        play(logPath(), [&](DialogDriver& dialog) {
            for (const int position : {0, 1, n_ - 1, n_, n_ + 1, 2 * n_ - 1, 2 * n_, count - 1}) {
                dialog.moveTrack(playbackTrackbarId, position);
                platform_.runFor(50);
                ASSERT_EQ(shell_.liveValues().o2SetPointRaw, 2000 + position) << "record " << position << " shown";
                EXPECT_EQ(chartTimes(true), std::vector<std::string>{dateOfKnownRecord(position)})
                    << "record " << position;
            }
            EXPECT_EQ(chartTimes(false), std::vector<std::string>{})
                << "the last page has no record under any label, and keeps none of the page before";

            dialog.moveTrack(playbackTrackbarId, 5);
            platform_.runFor(50);
            // Record slot s stands at index s + 1: index 0 has none.
            std::vector<std::string> labels;
            for (int label = 1; label <= 4; ++label) {
                const int index = trend::timeLabelIndex(shell_.view().chart().plot(), label);
                labels.push_back(dateOfKnownRecord(index - 1).substr(11));
            }
            EXPECT_EQ(chartTimes(false), labels);
        });
    }
}

// A log of records from both firmware scales: each record's set-point on its own scale, on the
// bar and in the chart, zoomed or not, whether a controller was connected before (Disconnect
// leaves the flag set) or not. The controller's scale is left alone.
TEST_F(Playback, RecordsOfBothScalesShowTheirOwnSetPoint)
{
    std::vector<LogRecord> records;
    for (int i = 0; i < n_ + n_ / 2; ++i) {
        LogRecord record = knownRecord(i);
        record.values[0] = i % 2 == 0 ? 1000 : 10000; // 17.2 AFR before firmware 4.65 and from it
        records.push_back(record);
    }
    writeRecords(logPath(), records);
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "connected before" : "never connected");
        state().connected = connectedBefore;
        state().afrDivisor = 10000.0;
        play(logPath(), [&](DialogDriver& dialog) {
            const TrendChart& chart = shell_.view().chart();
            for (const int command : {cmdZoomIn, cmdZoomOut}) {
                platform_.chooseMenuItem(window(), command);
                for (const int position : {1, 2, n_ - 1, n_ + 1, n_ + 2}) {
                    dialog.moveTrack(playbackTrackbarId, position);
                    platform_.runFor(50);
                    EXPECT_EQ(chart.sampleAt(0, chart.cursorIndex()), trend::scaleSample(17.2, 13.0, 28.0))
                        << "record " << position;
                    EXPECT_EQ(setPointReadout(), state().zoomed ? "" : "17.20") << "record " << position;
                }
            }
        });
        EXPECT_DOUBLE_EQ(state().afrDivisor, 10000.0);
    }
}

TEST_F(Playback, TimesPast2038ReadAsTheWriterWroteThem)
{
    writeLog(logPath(), 3, {}, 0x7FFFFFFF);
    play(logPath(), [&](DialogDriver&) {
        platform_.runFor(50);
        EXPECT_EQ(shell_.view().chart().timeAt(2), std::int64_t{0x80000000}) << "2038-01-19 03:14:08, not 1901";
    });
}

TEST_F(Playback, SteppingCrossesPagesBothWaysAndStopsAtTheEnds)
{
    const int count = 2 * n_ + n_ / 2;
    writeLog(logPath(), count);
    play(logPath(), [&](DialogDriver& dialog) {
        dialog.press(playbackForwardId);
        runUntil([&] { return playback().playPosition == n_ + 3; }, 60'000);
        dialog.press(playbackPauseId);
        platform_.runFor(100);
        EXPECT_EQ(playback().playPosition, n_ + 3) << "paused";
        EXPECT_EQ(playback().page.firstLoaded, n_);
        EXPECT_EQ(dialog.control(playbackTrackbarId).track.selectionStart, n_) << "the band follows the page";
        EXPECT_EQ(track(dialog), n_ + 3);
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, 2000 + n_ + 3) << "the painted record is the position's";
        EXPECT_EQ(shell_.view().chart().cursorIndex(), 4);

        dialog.press(playbackBackwardId);
        runUntil([&] { return playback().playPosition == n_ - 2; }, 60'000);
        EXPECT_EQ(playback().page.firstLoaded, 0) << "stepping back reloads the earlier page";
        runUntil([&] { return !platform_.timerPeriod(dialog.handle(), playbackTimerId).has_value(); }, 60'000);
        EXPECT_EQ(playback().playPosition, 0) << "backwards stops at the first record";
        platform_.runFor(50);
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, 2000);

        dialog.moveTrack(playbackTrackbarId, count - 3);
        platform_.runFor(50);
        EXPECT_EQ(playback().page.firstLoaded, 2 * n_) << "the last page";
        EXPECT_EQ(playback().page.lastLoaded, count - 1);
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, 2000 + count - 3);

        dialog.press(playbackPlayId);
        EXPECT_EQ(platform_.timerPeriod(dialog.handle(), playbackTimerId), 100);
        runUntil([&] { return !platform_.timerPeriod(dialog.handle(), playbackTimerId).has_value(); }, 60'000);
        EXPECT_EQ(playback().playPosition, 1) << "the end rewinds to record 1";
        EXPECT_EQ(track(dialog), 1);
        platform_.runFor(50);
        EXPECT_EQ(playback().page.firstLoaded, 0);
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, 2001);

        dialog.moveTrack(playbackTrackbarId, n_ + 5);
        platform_.runFor(50);
        dialog.press(playbackStopId);
        platform_.runFor(50);
        EXPECT_EQ(playback().playPosition, 1);
        EXPECT_EQ(track(dialog), 1);
        EXPECT_EQ(playback().page.firstLoaded, 0);
    });
}

TEST_F(Playback, EmptyVanishingAndGarbageFilesShowWhatIsWhole)
{
    // An empty day: nothing loads and the range is 0 .. -1.
    writeLog(logPath(), 0);
    play(logPath(), [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.control(playbackTrackbarId).track.high, -1);
        dialog.press(playbackForwardId);
        platform_.runFor(200);
        EXPECT_FALSE(platform_.timerPeriod(dialog.handle(), playbackTimerId).has_value());
    });

    // The file goes away while it plays: the loaded page stays on screen, nothing hangs.
    writeLog(logPath(), 3 * n_);
    play(logPath(), [&](DialogDriver& dialog) {
        fs::remove(logPath());
        dialog.press(playbackForwardId);
        runUntil([&] { return !platform_.timerPeriod(dialog.handle(), playbackTimerId).has_value(); }, 60'000);
        platform_.runFor(50);
        EXPECT_FALSE(playback().page.records.empty());
    });

    // Random bytes are records too: whatever they hold draws without a fault.
    std::string garbage(44 * 3 * static_cast<std::size_t>(n_) + 17, '\0');
    std::uint32_t seed = 12345;
    for (char& c : garbage) {
        seed = seed * 1664525U + 1013904223U;
        c = static_cast<char>(seed >> 24);
    }
    std::ofstream(logPath(), std::ios::binary) << garbage;
    play(logPath(), [&](DialogDriver& dialog) {
        dialog.press(playbackForwardId);
        runUntil([&] { return !platform_.timerPeriod(dialog.handle(), playbackTimerId).has_value(); }, 60'000);
        dialog.press(playbackBackwardId);
        platform_.runFor(500);
    });
    EXPECT_EQ(platform_.problems(), std::vector<std::string>{});
}

// A recording made against kst2-sim plays back as it was shown live, forwards and backwards
// across page boundaries.
TEST_F(Playback, ARecordingOfTheSimulatorPlaysBack)
{
    const fs::path link = environment_.dataHome / "NRD_KST" / "ports" / "COM1";
    fs::remove(link);
    BackgroundProcess simulator({KST2_SIM_PATH, "--engine", "running", "--link", link.string()},
                                (environment_.dataHome / "sim.err").string());
    ASSERT_FALSE(simulator.readLine().empty());
    // Short pages keep the recording short: each poll takes the line's real time.
    platform_.setClientSize(window(), 100, 300);
    platform_.runFor(20);
    n_ = shell_.view().chart().getSamplesPerScreen();
    ASSERT_GT(n_, 2);
    platform_.chooseMenuItem(window(), cmdConnect);
    // Two and a half pages of polls, five a second.
    platform_.runFor((2 * n_ + n_ / 2) * 200 + 1000);
    ASSERT_EQ(state().commStatus, 0) << "polling the simulator";
    const LiveValues lastLive = shell_.liveValues();
    platform_.chooseMenuItem(window(), cmdDisconnect);
    platform_.runFor(100);

    const LocalTime now = platform_.localTime();
    const fs::path recording = environment_.dataHome / "NRD_KST" / logFileName(now.year, now.month, now.day, now.hour);
    std::vector<LogRecord> records;
    {
        std::ifstream file(recording, std::ios::binary);
        std::array<char, logRecordSize> bytes{};
        while (file.read(bytes.data(), bytes.size()))
            records.push_back(decodeLogRecord(reinterpret_cast<const std::uint8_t*>(bytes.data())));
    }
    const auto count = static_cast<int>(records.size());
    ASSERT_GT(count, 2 * n_ + 1);
    auto showsRecord = [&](int position) {
        platform_.runFor(20); // a paint
        const LiveValues shown = shell_.liveValues();
        const LogRecord& record = records[static_cast<std::size_t>(position)];
        const LiveValues recorded = liveValuesOf(record);
        const TrendChart& chart = shell_.view().chart();
        return shown.o2SetPointRaw == recorded.o2SetPointRaw && shown.pressureFeedback == recorded.pressureFeedback &&
               shown.actuatorOutput == recorded.actuatorOutput && shown.engineSpeed == recorded.engineSpeed &&
               shown.mode == recorded.mode && chart.timeAt(chart.cursorIndex()) == record.time;
    };
    play(recording, [&](DialogDriver& dialog) {
        dialog.moveTrack(playbackTrackbarId, count - 1);
        platform_.runFor(20);
        EXPECT_EQ(shell_.liveValues().o2SetPointRaw, lastLive.o2SetPointRaw) << "the last poll is the last record";
        EXPECT_EQ(shell_.liveValues().pressureFeedback, lastLive.pressureFeedback);

        dialog.moveTrack(playbackTrackbarId, 0);
        for (const int stop : {n_ - 1, n_ + 1, 2 * n_ + 2}) {
            dialog.press(playbackForwardId);
            runUntil([&] { return playback().playPosition == stop; }, 60'000);
            dialog.press(playbackPauseId);
            EXPECT_TRUE(showsRecord(stop)) << "forwards at " << stop;
        }
        EXPECT_EQ(playback().page.firstLoaded, 2 * n_);
        for (const int stop : {2 * n_ - 1, n_, n_ - 2, 0}) {
            dialog.press(playbackBackwardId);
            runUntil([&] { return playback().playPosition == stop; }, 60'000);
            dialog.press(playbackPauseId);
            EXPECT_TRUE(showsRecord(stop)) << "backwards at " << stop;
        }
        EXPECT_EQ(playback().page.firstLoaded, 0);
    });
}

} // namespace

namespace {

// The technician's marks show on the chart at the records they were made at, each on the page
// that holds its record (the record two pages share goes to the later page), with the text drawn.
TEST_F(Playback, MarksShowAtTheirRecords)
{
    const int count = 2 * n_ + 3;
    writeLog(logPath(), count);
    const int onSecondPage = n_ + 2;
    char late[32];
    std::snprintf(late, sizeof late, "07:%02d:%02d.900", (10 * 60 + onSecondPage) / 60 % 60,
                  (10 * 60 + onSecondPage) % 60);
    char shared[32];
    std::snprintf(shared, sizeof shared, "07:%02d:%02d.000", (10 * 60 + n_) / 60 % 60, (10 * 60 + n_) % 60);
    std::ofstream(fs::path(logPath()).replace_extension(".marks"))
        << "07:09:59.000 before the log\n07:10:00.000 at the start\n07:10:05.500 two\\nlines\n"
        << shared << " where two pages meet\n"
        << late << " late\nnot a mark\n";
    std::vector<ChartMark> firstPage;
    std::vector<ChartMark> secondPage;
    std::vector<std::string> drawn;
    play(logPath(), [&](DialogDriver& dialog) {
        platform_.runFor(50);
        firstPage = shell_.view().chart().marks();
        drawn = lastFrame().texts();
        dialog.moveTrack(playbackTrackbarId, n_ + 1);
        platform_.runFor(50);
        secondPage = shell_.view().chart().marks();
    });
    EXPECT_EQ(firstPage, (std::vector<ChartMark>{{1, "at the start"}, {6, "two\\nlines"}}));
    EXPECT_EQ(secondPage, (std::vector<ChartMark>{{1, "where two pages meet"}, {3, "late"}}));
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "two\\nlines"), drawn.end());
}

} // namespace

namespace {

// Ten minutes without records (Corvane closed) is a gap: no trace joins across it, and its
// length stands at the foot of the chart.
TEST_F(Playback, AGapInTheLogIsDrawnAsAGap)
{
    std::vector<LogRecord> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(knownRecord(i));
    for (int i = 5; i < 10; ++i)
        records.push_back(knownRecord(i + 600));
    writeRecords(logPath(), records);
    std::vector<std::int64_t> gaps;
    std::vector<std::string> drawn;
    play(logPath(), [&](DialogDriver& /*dialog*/) {
        platform_.runFor(50);
        for (int index = 1; index <= 10; ++index)
            gaps.push_back(shell_.view().chart().gapBefore(index));
        drawn = lastFrame().texts();
    });
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 601, 0, 0, 0, 0}));
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "gap 0:10:01"), drawn.end());
}

} // namespace

namespace {

// Go to time lands on the first record at or after the time typed, on whatever page holds it;
// a time past the file's end or typed amiss is said, and the position stays.
TEST_F(Playback, GoToTimeLandsOnTheFirstRecordAtOrAfterIt)
{
    const int count = 3 * n_;
    writeLog(logPath(), count);
    const int wanted = 2 * n_ + 7;
    char typed[16];
    std::snprintf(typed, sizeof typed, "07:%02d:%02d", (10 * 60 + wanted) / 60 % 60, (10 * 60 + wanted) % 60);
    std::vector<std::int32_t> positions;
    std::int64_t cursorTime = 0;
    play(logPath(), [&](DialogDriver& dialog) {
        const auto goTo = [&](const std::string& time) {
            dialog.typeText(playbackGoToTimeId, time);
            dialog.press(playbackGoToId);
            platform_.runFor(50);
            positions.push_back(playback().playPosition);
        };
        goTo(typed);
        cursorTime = shell_.view().chart().timeAt(shell_.view().chart().cursorIndex());
        goTo("7:09:00");
        goTo("08:00:00");
        goTo("7:10");
        goTo("24:00:00");
    });
    EXPECT_EQ(positions, (std::vector<std::int32_t>{wanted, 0, 0, 0, 0}));
    EXPECT_EQ(cursorTime, knownRecord(wanted).time) << "the chart's cursor on that record";
    const std::vector<MessageBoxRecord>& boxes = platform_.messageBoxes();
    ASSERT_GE(boxes.size(), 3U);
    EXPECT_EQ(boxes[boxes.size() - 3].text, "This file holds no record at or after 08:00:00.");
    EXPECT_EQ(boxes[boxes.size() - 2].text, "Please enter a time as hh:mm:ss, such as 10:15:00.");
    EXPECT_EQ(boxes.back().text, "Please enter a time as hh:mm:ss, such as 10:15:00.");
}

} // namespace

namespace {

// Play goes at the pace chosen: the record steps it always took, or the pace of the log (one
// record a poll), faster; >> and << stay as fast as ever.
TEST_F(Playback, PlayGoesAtTheSpeedChosen)
{
    writeLog(logPath(), 3 * n_);
    std::vector<std::optional<int>> periods;
    play(logPath(), [&](DialogDriver& dialog) {
        for (const int speed : {-1, 1, 2, 3}) {
            if (speed >= 0)
                dialog.chooseComboItem(playbackSpeedId, speed);
            dialog.press(playbackPlayId);
            periods.push_back(platform_.timerPeriod(dialog.handle(), playbackTimerId));
        }
        dialog.press(playbackForwardId);
        periods.push_back(platform_.timerPeriod(dialog.handle(), playbackTimerId));
    });
    EXPECT_EQ(periods, (std::vector<std::optional<int>>{100, 200, 50, 12, 5}));
}

} // namespace
