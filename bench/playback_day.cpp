// A day of hourly logs played back as one run, drawn on the Qt canvas at 1920 x 1080: 24 logs
// of 18 000 records (a poll every 200 ms), 432 000 records, 19 MB, with a few hours' marks.
// Beside it, `cat` of the same files to /dev/null: what reading the day costs at all.
//
// Each jump is what the main window does when the slider is moved to a position on another
// page: the run's page of n records (n = the chart's samples per screen) read across the files,
// put into the chart, its marks placed, and a full paint of the window. Go to time first finds
// the record at or after a time of day, then loads and paints the same way.
//
// Targets: every jump and every Go to time drawn within 100 ms; peak resident memory under
// 100 MB with the whole day open (a run holds one page, never the day).
// The files are written just before, so they are in the page cache, as after a day's logging.
//
//   bench_playback_day [JUMPS]   (default 200; as many Go to times; the day goes in $TMPDIR)

#include "bench/measure.h"
#include "platform/qt/qt_canvas.h"
#include "platform/qt/qt_platform.h"
#include "records/log_marks.h"
#include "records/log_names.h"
#include "records/log_record.h"
#include "records/log_sequence.h"
#include "records/playback.h"
#include "resources/corvane_resources.h"
#include "shell/main_view.h"
#include "shell/playback_display.h"
#include "shell/poller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int year = 2024;
constexpr int month = 3;
constexpr int day = 4; // no clock change on this day in any zone that has one
constexpr int hours = 24;
constexpr int recordsPerHour = 18'000; // five a second
constexpr int width = 1920;
constexpr int height = 1080;
constexpr double drawBoundMs = 100.0;
constexpr long residentBoundKb = 100 * 1024;
constexpr Rgb background{70, 140, 140};

// The folder of the day in $TMPDIR, removed at the end and on SIGINT, SIGTERM, SIGHUP or SIGPIPE:
// 19 MB must not stay behind when a run is cut short. Its files are known before they are
// written, so the signal handler removes them by name with async-signal-safe calls only.
class ScratchDay {
public:
    ScratchDay() : folder_(fs::temp_directory_path() / ("corvane-playback-day-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
        std::snprintf(names()[0], pathSize, "%s", folder_.c_str());
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal, removeAndExit);
    }
    ~ScratchDay()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ScratchDay(const ScratchDay&) = delete;
    ScratchDay& operator=(const ScratchDay&) = delete;

    // A file's path in the folder, known to the signal handler from here on.
    [[nodiscard]] std::string file(const std::string& name)
    {
        std::string path = (folder_ / name).string();
        // The name is in place before the handler's count takes it in.
        if (const int next = count() + 1; next <= maxFiles) {
            std::snprintf(names()[static_cast<std::size_t>(next)], pathSize, "%s", path.c_str());
            count() = next;
        }
        return path;
    }
    [[nodiscard]] std::string folder() const { return folder_.string(); }

private:
    static constexpr std::size_t pathSize = 4096;
    static constexpr int maxFiles = 64;
    // [0] is the folder, then the files.
    static std::array<char[pathSize], maxFiles + 1>& names()
    {
        static std::array<char[pathSize], maxFiles + 1> paths{};
        return paths;
    }
    static volatile std::sig_atomic_t& count()
    {
        static volatile std::sig_atomic_t files = 0;
        return files;
    }
    static void removeAndExit(int signal)
    {
        for (int i = 1; i <= count(); ++i)
            ::unlink(names()[static_cast<std::size_t>(i)]);
        ::rmdir(names()[0]);
        ::_exit(128 + signal);
    }

    fs::path folder_;
};

// Record k of an hour: values that drift as a running engine's do, every trace a real line,
// with the set-points stepping every ten minutes.
LogRecord dayRecord(std::uint32_t hourStart, int hour, int k)
{
    const double t = hour * 3600.0 + k / 5.0; // seconds into the day
    const int step = static_cast<int>(t / 600) % 4;
    LogRecord record;
    record.time = hourStart + static_cast<std::uint32_t>(k / 5);
    record.values = {
        10000 + 150 * step,                                                                     // O2 set-point, raw
        static_cast<std::int32_t>(17200 + 900 * std::sin(t * 0.021) + 150 * std::sin(t * 0.9)), // AFR x 1000
        static_cast<std::int32_t>(4500 + 2500 * std::sin(t * 0.013)),                           // pressure feedback
        static_cast<std::int32_t>(2000 + 1500 * std::sin(t * 0.031)),                           // actuator
        0,                                                                                      // O2 module status
        2 + (step == 3 ? 1 : 0),                                                                // mode
        4500 + 500 * step,                                                                      // pressure set-point
        static_cast<std::int32_t>(1800 + 120 * std::sin(t * 0.047)),                            // speed
        0,                                                                                      // logged, not shown
        static_cast<std::int32_t>(2200 + 600 * std::sin(t * 0.017)),                            // governor
    };
    return record;
}

// The local start of an hour of the day, as the logger names its file by.
std::uint32_t localHourStart(int hour)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&local));
}

bool writeDay(ScratchDay& scratch)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(recordsPerHour) * logRecordSize);
    for (int hour = 0; hour < hours; ++hour) {
        bytes.clear();
        const std::uint32_t start = localHourStart(hour);
        for (int k = 0; k < recordsPerHour; ++k) {
            const auto encoded = encodeLogRecord(dayRecord(start, hour, k));
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        std::ofstream file(scratch.file(logFileName(year, month, day, hour)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file)
            return false;
    }
    // A technician marks a few moments over the day.
    struct HourMarks {
        int hour;
        std::vector<LogMark> marks;
    };
    const auto at = [](int hour, int minute, int second, int ms) {
        return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
    };
    const std::vector<HourMarks> marked = {
        {6, {{at(6, 2, 10, 400), "burner lit"}, {at(6, 30, 0, 0), "warm-up done"}}},
        {9, {{at(9, 15, 41, 200), "set-point raised"}}},
        {13,
         {{at(13, 0, 5, 0), "gas pressure dip"},
          {at(13, 0, 7, 600), "recovered"},
          {at(13, 44, 59, 800), "check valve"}}},
        {22, {{at(22, 59, 59, 900), "shut down"}}},
    };
    for (const HourMarks& hour : marked) {
        std::ofstream file(scratch.file(logMarksPath(logFileName(year, month, day, hour.hour))));
        for (const LogMark& mark : hour.marks)
            file << formatMarkLine(mark) << '\n';
        if (!file)
            return false;
    }
    return true;
}

// `cat` of the files to /dev/null, the real program as a child; nullopt when it did not run.
std::optional<double> catMs(const std::vector<std::string>& paths)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string name = "cat";
    argv.push_back(name.data());
    std::vector<std::string> args(paths);
    for (std::string& path : args)
        argv.push_back(path.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return millisecondsOf(start);
}

// The main window in playback: its view, the poller whose values it shows, and the window's
// canvas. A page goes in as the playback dialog puts it; a paint is the shell's.
struct PlaybackWindow {
    PlaybackWindow() : poller(master, state), window(cache, width, height)
    {
        state.playback = true;
        state.commStatus = 100;
        view.layout(width, height);
    }
    [[nodiscard]] PlaybackDisplay display()
    {
        return {view.chart(), poller.playbackFeed(), poller.afrScale().stoichFactor, state.commStatus};
    }
    void paint()
    {
        const std::unique_ptr<Canvas> frame = window.createCompatible(width, height);
        frame->fillRect(0, 0, width, height, background);
        PlaybackDisplay shown = display();
        (void)showPlaybackRecord(playback, shown);
        const LiveSnapshot values = poller.snapshot();
        view.paint(*frame, {state, values.live, values.side, values.rings, 0});
        window.drawCanvas(0, 0, *frame);
    }

    MbusRtuMasterProtocol master; // never opened: playback reaches nothing of the line
    ShellState state;
    Poller poller;
    MainView view;
    PlaybackState playback;
    QtCanvasCache cache;
    QtCanvas window;
};

// Where a jump's time went.
struct JumpTimes {
    Times find; // Go to time only
    Times load;
    Times intoChart; // the page into the chart, and its marks
    Times paint;
    Times total;
};

// The page that holds the position, into the chart with its marks, then a paint.
void jumpTo(PlaybackWindow& w, std::int32_t position, JumpTimes& times, std::chrono::steady_clock::time_point start)
{
    const int n = w.view.chart().getSamplesPerScreen();
    auto from = std::chrono::steady_clock::now();
    w.playback.playPosition = position;
    w.playback.lastRecordIndex = w.playback.files.loadPage(position, n, w.playback.page);
    times.load.all.push_back(millisecondsOf(from));
    from = std::chrono::steady_clock::now();
    PlaybackDisplay display = w.display();
    loadPageIntoDisplay(w.playback.page, display);
    display.chart.setMarks(
        marksOnPage(w.playback.page, w.playback.marks, w.playback.page.lastLoaded >= w.playback.lastRecordIndex));
    times.intoChart.all.push_back(millisecondsOf(from));
    from = std::chrono::steady_clock::now();
    w.paint();
    times.paint.all.push_back(millisecondsOf(from));
    times.total.all.push_back(millisecondsOf(start));
}

bool report(const char* what, JumpTimes& t, bool withFind)
{
    const double max = t.total.max();
    const bool met = max <= drawBoundMs;
    std::printf("%s: median %.2f ms, p95 %.2f ms, max %.2f ms (bound %.0f ms): %s\n", what, t.total.at(0.5),
                t.total.at(0.95), max, drawBoundMs, met ? "met" : "MISSED");
    std::printf("  median of its parts:");
    if (withFind)
        std::printf(" find the time %.2f ms,", t.find.at(0.5));
    std::printf(" read the page %.2f ms, into the chart %.2f ms, paint %.2f ms\n", t.load.at(0.5), t.intoChart.at(0.5),
                t.paint.at(0.5));
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const int jumps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QtPlatform platform(qtArgc, argv, corvaneResources());

    ScratchDay scratch;
    if (!writeDay(scratch)) {
        std::fprintf(stderr, "the day could not be written in %s\n", scratch.folder().c_str());
        return 1;
    }
    const std::vector<std::string> paths = logsOfDay(scratch.folder(), year, month, day);
    std::uintmax_t bytes = 0;
    for (const std::string& path : paths)
        bytes += fs::file_size(path);
    std::printf("a day of logs: %zu files, %ju records, %.1f MB\n", paths.size(),
                static_cast<std::uintmax_t>(bytes / logRecordSize), static_cast<double>(bytes) / 1e6);
    if (paths.size() != hours) {
        std::fprintf(stderr, "logsOfDay found %zu of the %d files\n", paths.size(), hours);
        return 1;
    }

    // The reference: the whole day read by cat, once to warm the cache, then the median of five.
    Times cat;
    for (int i = 0; i <= 5; ++i) {
        const std::optional<double> ms = catMs(paths);
        if (!ms) {
            std::fprintf(stderr, "cat did not run\n");
            return 1;
        }
        if (i > 0)
            cat.all.push_back(*ms);
    }
    std::printf("cat of the day to /dev/null: %.2f ms (median of 5, warm cache)\n", cat.at(0.5));

    PlaybackWindow w;
    w.paint(); // the window as it stands before playback; the paint places the chart
    const int n = w.view.chart().getSamplesPerScreen();
    const long rssBefore = statusKilobytes("VmRSS:");

    // Open Day, as the dialog does: the day's files, their marks, the first page drawn.
    auto start = std::chrono::steady_clock::now();
    w.playback.files = LogSequence(logsOfDay(scratch.folder(), year, month, day));
    w.playback.marks = w.playback.files.marks();
    const double openMs = millisecondsOf(start);
    JumpTimes first;
    jumpTo(w, 0, first, start);
    const double firstDrawnMs = millisecondsOf(start);
    const std::int32_t last = w.playback.lastRecordIndex;
    std::printf("open the day: %.2f ms (files and %zu marks), first page drawn after %.2f ms; %d records, "
                "pages of %d\n",
                openMs, w.playback.marks.size(), firstDrawnMs, last + 1, n);
    bool allMet = last + 1 == hours * recordsPerHour;
    if (!allMet)
        std::printf("  the run holds %d records, not %d: WRONG\n", last + 1, hours * recordsPerHour);

    std::mt19937 random(20240304);
    JumpTimes jumped;
    std::uniform_int_distribution<std::int32_t> anyPosition(0, last);
    std::size_t marksShown = 0;
    for (int i = 0; i < jumps; ++i) {
        const std::int32_t position = anyPosition(random);
        jumpTo(w, position, jumped, std::chrono::steady_clock::now());
        marksShown += w.view.chart().marks().size();
    }
    allMet = report("jump to a position", jumped, false) && allMet;
    std::printf("  marks drawn on the %d pages: %zu (the day has %zu on %d pages)\n", jumps, marksShown,
                w.playback.marks.size(), (last + n) / n);

    JumpTimes goneTo;
    const std::int64_t dayMs = daysFromCivil(year, month, day) * millisecondsPerDay;
    std::uniform_int_distribution<std::int32_t> anySecond(0, 24 * 3600 - 1);
    int notFound = 0;
    for (int i = 0; i < jumps; ++i) {
        const std::int64_t target = dayMs + std::int64_t{anySecond(random)} * 1000;
        start = std::chrono::steady_clock::now();
        const std::optional<std::int32_t> found = w.playback.files.firstRecordAtOrAfter(target);
        goneTo.find.all.push_back(millisecondsOf(start));
        if (!found) {
            ++notFound;
            continue;
        }
        jumpTo(w, *found, goneTo, start);
        // Every second of the day has records: the one found is at the time itself.
        const LogPage& page = w.playback.page;
        const std::int64_t slot = std::int64_t{*found} - page.firstLoaded;
        if (slot < 0 || slot >= static_cast<std::int64_t>(page.records.size()) ||
            localMsOf(page.records[static_cast<std::size_t>(slot)].time) != target)
            ++notFound;
    }
    allMet = report("go to a time", goneTo, true) && allMet;
    if (notFound > 0) {
        std::printf("  %d of %d times not found at their record: WRONG\n", notFound, jumps);
        allMet = false;
    }

    const long rssAfter = statusKilobytes("VmRSS:");
    const long peak = statusKilobytes("VmHWM:");
    const bool small = peak < residentBoundKb;
    allMet = allMet && small;
    std::printf("resident memory: %.1f MB before opening the day, %.1f MB after %d jumps and %d times\n",
                rssBefore / 1024.0, rssAfter / 1024.0, jumps, jumps);
    std::printf("peak resident memory: %.1f MB (bound %ld MB): %s\n", peak / 1024.0, residentBoundKb / 1024,
                small ? "met" : "MISSED");
    return allMet ? 0 : 1;
}
