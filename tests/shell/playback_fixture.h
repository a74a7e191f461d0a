#pragma once

// Playback through the main window's Playback command: log files of known records, the dialog
// opened on them, and what the main window last painted.

#include "records/log_record.h"
#include "resources/command_ids.h"
#include "tests/shell/shell_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace playback_test {

namespace fs = std::filesystem;

// Record i: time base + i, values that tell the index.
inline LogRecord knownRecord(int i, std::uint32_t timeBase = 1709536200)
{
    LogRecord record;
    record.time = timeBase + static_cast<std::uint32_t>(i);
    record.values = {2000 + i, 14000 + i, 30000 + i, i, 0, 1, 5000, 1500 + i, 0, 100};
    return record;
}

inline void writeRecords(const fs::path& path, const std::vector<LogRecord>& records, std::string_view tail = {})
{
    std::ofstream file(path, std::ios::binary);
    for (const LogRecord& record : records) {
        const auto bytes = encodeLogRecord(record);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    file << tail;
}

inline void writeLog(const fs::path& path, int count, std::string_view tail = {}, std::uint32_t timeBase = 1709536200)
{
    std::vector<LogRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(knownRecord(i, timeBase));
    writeRecords(path, records, tail);
}

// The cursor date of knownRecord(i), for i below 3000: the records start at 07:10:00 UTC.
inline std::string dateOfKnownRecord(int i)
{
    const int seconds = 10 * 60 + i;
    char text[32];
    std::snprintf(text, sizeof text, "03-04-2024 07:%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

class Playback : public ShellFixture {
protected:
    void SetUp() override
    {
        // No controller: start-up ends in the connecting time-out; playback needs none.
        environment_.linkPort("/nonexistent/tty");
        ASSERT_TRUE(shell_.startUp());
        // A narrow window keeps the pages short.
        platform_.setClientSize(window(), 400, 300);
        platform_.runFor(100);
        n_ = shell_.view().chart().getSamplesPerScreen();
        ASSERT_GT(n_, 0);
        (void)platform_.takeProblems();
    }
    // Opens the dialog, picks the day and the file; `steps` then runs inside the open dialog.
    void play(const fs::path& file, const std::function<void(DialogDriver&)>& steps)
    {
        bool opened = false;
        platform_.onNextDialog(playbackDialogId, [&, file](DialogDriver& dialog) {
            opened = true;
            dialog.pickDate(playbackDateId, 2024, 3, 4);
            platform_.scriptFileChoice(file.string());
            dialog.press(playbackOpenFileId);
            steps(dialog);
            dialog.press(commandCancel);
        });
        platform_.chooseMenuItem(window(), cmdPlayback);
        platform_.runFor(100);
        EXPECT_TRUE(opened);
    }
    [[nodiscard]] const PlaybackState& playback() const { return shell_.playback(); }
    [[nodiscard]] int track(const DialogDriver& dialog) const
    {
        return dialog.control(playbackTrackbarId).track.position;
    }
    // Runs until the position (as the main window last painted it) satisfies `done`.
    void runUntil(const std::function<bool()>& done, std::int64_t maxMs)
    {
        ASSERT_TRUE(platform_.runUntil(done, maxMs)) << "position " << playback().playPosition;
    }
    [[nodiscard]] fs::path logPath() const { return environment_.dataHome / "NRD_KST" / "log_2024_3_4_7.log"; }
    // The main window's frame as last painted.
    [[nodiscard]] const CanvasRecording& lastFrame() const
    {
        const RecordingCanvas* window = platform_.lastPaint(shell_.mainWindow());
        EXPECT_NE(window, nullptr);
        const std::vector<CanvasOperation> copies = window->recording().operationsOf(CanvasOp::drawCanvas);
        EXPECT_EQ(copies.size(), 1U);
        return *copies.at(0).other;
    }
    // The O2 set-point bar's read-out in the last frame: the text drawn after its title.
    [[nodiscard]] std::string setPointReadout() const
    {
        const std::vector<std::string> texts = lastFrame().texts();
        const auto title = std::find(texts.begin(), texts.end(), "O2 SENSOR SET-POINT");
        return title != texts.end() && title + 1 != texts.end() ? *(title + 1) : "";
    }
    // The texts of the last frame that look like the chart's cursor date or its time labels.
    [[nodiscard]] std::vector<std::string> chartTimes(bool dates) const
    {
        std::vector<std::string> found;
        for (const std::string& text : lastFrame().texts()) {
            const bool date = text.rfind("03-04-2024 ", 0) == 0;
            const bool clock = text.size() == 8 && text[2] == ':' && text[5] == ':';
            if (dates ? date : clock)
                found.push_back(text);
        }
        return found;
    }

    int n_ = 0;
};

} // namespace playback_test
