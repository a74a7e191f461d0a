// A day of hourly logs played as one run: pages across the files, the gap between them, Go to
// time into a later hour, the marks of each hour; and the exports of a range and of the chart.

#include "tests/shell/playback_fixture.h"
#include "tests/support/child_process.h"

#include <sstream>

namespace {

using namespace playback_test;

class PlaybackDay : public Playback {
protected:
    [[nodiscard]] fs::path hourLog(int hour) const
    {
        return environment_.dataHome / "NRD_KST" / ("log_2024_3_4_" + std::to_string(hour) + ".log");
    }
    // Records of one second apart from hour:minute:00 UTC of 2024-03-04, tagged from `first` on.
    static std::vector<LogRecord> recordsFrom(int hour, int minute, int first, int count)
    {
        std::vector<LogRecord> records;
        for (int i = 0; i < count; ++i) {
            LogRecord record = knownRecord(first + i);
            record.time = 1709510400U + static_cast<std::uint32_t>((hour * 60 + minute) * 60 + i);
            records.push_back(record);
        }
        return records;
    }
    // Opens the dialog on the day's logs with Open Day; `steps` runs inside the open dialog.
    void playDay(int day, const std::function<void(DialogDriver&)>& steps)
    {
        platform_.onNextDialog(playbackDialogId, [&, day](DialogDriver& dialog) {
            dialog.pickDate(playbackDateId, 2024, 3, day);
            dialog.press(playbackOpenDayId);
            steps(dialog);
            dialog.press(commandCancel);
        });
        platform_.chooseMenuItem(window(), cmdPlayback);
        platform_.runFor(100);
    }
    // Three hours: 7 ends on a cut-off record after 07:59:59, 8 stops at 08:58:59, and 9 starts
    // ten minutes later. Returns the run's records.
    static std::vector<LogRecord> writeDay(const std::function<fs::path(int)>& hourLog)
    {
        const std::vector<LogRecord> seven = recordsFrom(7, 59, 0, 60);
        const std::vector<LogRecord> eight = recordsFrom(8, 58, 60, 60);
        const std::vector<LogRecord> nine = recordsFrom(9, 9, 120, 90);
        writeRecords(hourLog(7), seven, "cut");
        writeRecords(hourLog(8), eight);
        writeRecords(hourLog(9), nine);
        std::vector<LogRecord> all = seven;
        all.insert(all.end(), eight.begin(), eight.end());
        all.insert(all.end(), nine.begin(), nine.end());
        return all;
    }
    std::vector<LogRecord> writeDay()
    {
        return writeDay([this](int hour) { return hourLog(hour); });
    }
};

// Open Day plays the day's three hours as one run: the slider spans them all, every page holds
// the records in order across the files, the hour between the first two files and the ten minutes before 9:09 are drawn as gaps, and
// Go to time lands in a later hour.
TEST_F(PlaybackDay, ADayPlaysAsOneRun)
{
    const std::vector<LogRecord> all = writeDay();
    std::ofstream(fs::path(hourLog(8)).replace_extension(".marks")) << "08:58:03.000 burner lit\n";
    const auto total = static_cast<std::int32_t>(all.size());
    std::string shownPath;
    int high = 0;
    std::vector<LogRecord> played;
    std::vector<ChartMark> marks;
    std::vector<std::int64_t> gaps;
    std::int32_t goneTo = -1;
    playDay(4, [&](DialogDriver& dialog) {
        shownPath = dialog.text(playbackPathId);
        high = dialog.control(playbackTrackbarId).track.high;
        for (std::int32_t page = 0; page * n_ < total; ++page) {
            dialog.moveTrack(playbackTrackbarId, page * n_);
            platform_.runFor(50);
            const std::vector<LogRecord>& records = playback().page.records;
            played.insert(played.end(), records.begin(), records.end() - (records.size() > 1 ? 1 : 0));
            for (const ChartMark& mark : shell_.view().chart().marks())
                marks.push_back(mark);
            for (int index = 1; index <= static_cast<int>(records.size()); ++index)
                if (const std::int64_t gap = shell_.view().chart().gapBefore(index); gap != 0)
                    gaps.push_back(gap);
        }
        dialog.typeText(playbackGoToTimeId, "09:09:05");
        dialog.press(playbackGoToId);
        platform_.runFor(50);
        goneTo = playback().playPosition;
    });
    EXPECT_EQ(shownPath, "2024_3_4, hours 7 to 9 (3 files)");
    EXPECT_EQ(high, total - 1);
    if (played.size() < all.size())
        played.push_back(all.back());
    EXPECT_EQ(played, all) << "every record once, in order, none of the cut-off one";
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_EQ(marks[0].text, "burner lit");
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{58 * 60 + 1, 10 * 60 + 1})) << "07:59:59 to 08:58:00, 08:58:59 to 09:09:00";
    ASSERT_GE(goneTo, 0);
    EXPECT_EQ(all[static_cast<std::size_t>(goneTo)].time, 1709510400U + (9 * 60 + 9) * 60 + 5);
}

// Files chosen together in Open File play as one run in the order of their hours.
TEST_F(PlaybackDay, FilesChosenTogetherPlayAsOneRun)
{
    const std::vector<LogRecord> all = writeDay();
    std::string shownPath;
    int high = 0;
    play(hourLog(9).string() + "\n" + hourLog(8).string(), [&](DialogDriver& dialog) {
        shownPath = dialog.text(playbackPathId);
        high = dialog.control(playbackTrackbarId).track.high;
    });
    EXPECT_EQ(shownPath, "2024_3_4, hours 8 to 9 (2 files)");
    EXPECT_EQ(high, static_cast<int>(all.size()) - 60 - 1) << "all but hour 7's 60 records";
    EXPECT_EQ(playback().page.records.front(), all[60]);
}

TEST_F(PlaybackDay, ADayWithoutLogsIsSaid)
{
    writeDay();
    bool enabled = true;
    playDay(5, [&](DialogDriver& dialog) { enabled = dialog.isEnabled(playbackPlayId); });
    EXPECT_FALSE(enabled);
    ASSERT_FALSE(platform_.messageBoxes().empty());
    EXPECT_EQ(platform_.messageBoxes().back().text,
              "There is no log of 2024_3_5 in " + (environment_.dataHome / "NRD_KST").string() + ".");
}

// What kst2ctl log2csv prints for the arguments.
std::string commandLineCsv(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {KST2CTL_PATH, "log2csv"});
    const ProcessOutput csv = runProcess(arguments);
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    return csv.out;
}

std::string contentOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The export of a time range is what kst2ctl log2csv --marks --from --to prints for the day's
// files; left as the page filled them, the times export the page's own records.
TEST_F(PlaybackDay, ACsvOfARangeOrOfThePageIsTheCommandLinesCsv)
{
    const std::vector<LogRecord> all = writeDay();
    std::ofstream(fs::path(hourLog(8)).replace_extension(".marks")) << "08:58:03.000 burner lit\n";
    const fs::path range = environment_.dataHome / "range.csv";
    const fs::path page = environment_.dataHome / "page.csv";
    std::string pageFrom;
    std::string pageTo;
    std::int32_t first = 0;
    std::int32_t last = 0;
    playDay(4, [&](DialogDriver& dialog) {
        dialog.moveTrack(playbackTrackbarId, n_ + 1);
        platform_.runFor(50);
        pageFrom = dialog.text(playbackExportFromId);
        pageTo = dialog.text(playbackExportToId);
        first = playback().page.firstLoaded;
        last = playback().page.lastLoaded;
        platform_.scriptFileChoice(page.string());
        dialog.press(playbackExportCsvId);
        dialog.typeText(playbackExportFromId, "07:59:30");
        dialog.typeText(playbackExportToId, "08:58:10");
        platform_.scriptFileChoice(range.string());
        dialog.press(playbackExportCsvId);
    });
    std::vector<std::string> day;
    for (const int hour : {9, 7, 8})
        day.push_back(hourLog(hour).string());
    std::vector<std::string> rangeArguments = {"--marks", "--from", "07:59:30", "--to", "08:58:10"};
    rangeArguments.insert(rangeArguments.end(), day.begin(), day.end());
    EXPECT_EQ(platform_.fileDialogs().back().spec.initialName, "log_2024_3_4_075930-085810.csv") << "named by the day";
    EXPECT_EQ(contentOf(range), commandLineCsv(rangeArguments));
    EXPECT_NE(contentOf(range).find("burner lit"), std::string::npos);

    // The page: its records' rows, one for each, in order.
    EXPECT_EQ(pageFrom, timeOfDayText(all[static_cast<std::size_t>(first)].time));
    EXPECT_EQ(pageTo, timeOfDayText(all[static_cast<std::size_t>(last)].time));
    std::vector<std::string> everyRow = day;
    everyRow.insert(everyRow.begin(), "--marks");
    std::istringstream allRows(commandLineCsv(everyRow));
    std::string expected;
    std::string line;
    for (int row = -1; std::getline(allRows, line); ++row)
        if (row < 0 || (row >= first && row <= last))
            expected += line + "\n";
    EXPECT_EQ(contentOf(page), expected);
    EXPECT_EQ(platform_.messageBoxes().back().text,
              "The CSV is saved as " + range.string() + ".\n\nNoted while reading the logs:\n- " + hourLog(7).string() +
                  ": the last record is cut short: 3 stray bytes skipped");
}

// Times typed amiss, or a file that is one of the logs being played, stop the export before a
// byte is written: the log stays as it was.
TEST_F(PlaybackDay, AnExportThatCannotBeMadeWritesNothing)
{
    writeDay();
    const std::string logBefore = contentOf(hourLog(8));
    const fs::path chart = environment_.dataHome / "chart.png";
    std::vector<std::string> said;
    playDay(4, [&](DialogDriver& dialog) {
        const auto exportCsv = [&](const std::string& from, const std::string& to, const fs::path& target) {
            dialog.typeText(playbackExportFromId, from);
            dialog.typeText(playbackExportToId, to);
            if (!target.empty())
                platform_.scriptFileChoice(target.string());
            dialog.press(playbackExportCsvId);
            said.push_back(platform_.messageBoxes().back().text);
        };
        // Refused before the file is asked for.
        exportCsv("8:00", "09:00:00", {});
        exportCsv("09:00:00", "08:00:00", {});
        exportCsv("08:00:00", "09:00:00", hourLog(8));
        exportCsv("08:00:00", "09:00:00", fs::path(hourLog(8)).replace_extension(".marks"));
        // No picture to be had: nothing is saved.
        platform_.scriptFileChoice(chart.string());
        dialog.press(playbackExportPngId);
        said.push_back(platform_.messageBoxes().back().text);
    });
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Please enter the export's times as hh:mm:ss, such as 10:15:00.",
                        "The export's first time, 09:00:00, is after its last, 08:00:00.",
                        "That file is one of the logs being played. Please choose another name.",
                        "That file is one of the logs being played. Please choose another name.",
                        "The chart could not be captured; nothing is saved.",
                    }));
    EXPECT_EQ(contentOf(hourLog(8)), logBefore);
    EXPECT_FALSE(fs::exists(fs::path(hourLog(8)).replace_extension(".marks")));
    EXPECT_FALSE(fs::exists(chart));
    EXPECT_EQ(platform_.fileDialogs().size(), 3U) << "the two refused first asked for no file";
}

// The chart's picture is taken of the chart's part of the main window and saved as given.
TEST_F(PlaybackDay, TheChartIsSavedAsAPicture)
{
    writeDay();
    const fs::path chart = environment_.dataHome / "chart.png";
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    platform_.scriptWindowPicture(png);
    playDay(4, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(chart.string());
        dialog.press(playbackExportPngId);
    });
    const std::string saved = contentOf(chart);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.end()), png);
    ASSERT_EQ(platform_.windowPictureAreas().size(), 1U);
    const PixelRect area = platform_.windowPictureAreas()[0];
    const PixelRect plot = {shell_.view().chart().plot().plotLeft, shell_.view().chart().plot().plotTop,
                            shell_.view().chart().plot().plotRight, shell_.view().chart().plot().plotBottom};
    EXPECT_TRUE(area.left < plot.left && area.top < plot.top && area.right > plot.right && area.bottom > plot.bottom);
    EXPECT_EQ(platform_.messageBoxes().back().text, "The chart is saved as " + chart.string() + ".");
}

} // namespace
