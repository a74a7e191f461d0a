// loadLogPage on a log of about 1 GB: pages at the start, the middle and the end, n = the widest
// trend chart's samples per screen. An hourly log holds some 18 000 records; this file of 24
// million distinct records shows that a page costs the same wherever it lies and however big the
// file is. Warm: the file is in the page cache, as right after recording. Cold: the whole
// file is dropped from the cache before every load, so each one reads the disk.
//
// Target: <= 2 ms per page; peak resident memory the same before and after the loads (nothing in
// the cost grows with the file).
//
//   bench_log_pages [RECORDS] [benchmark flags]   (default 24000000; the file goes in $TMPDIR)

#include "bench/measure.h"
#include "bench/scratch_file.h"
#include "display/trend_chart.h"
#include "records/log_record.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writing the file took buffers of its own: the peak restarts from here.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Record i: a poll five a second from 2006-03-03 14:00 UTC, every field moving.
LogRecord pollNumber(std::int64_t i)
{
    LogRecord record;
    record.time = static_cast<std::uint32_t>(1141394400 + i / 5);
    const auto k = static_cast<std::int32_t>(i);
    record.values = {10000 + k % 997, k, 2500 + k % 1000, k % 4001, 0, 2, 4500, 1700 + k % 200, -k, k % 3200};
    return record;
}

// Written once, synced so that the cold loads can drop its pages from the cache.
bool writeLog(const fs::path& path, std::int64_t records)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> chunk;
    constexpr std::int64_t recordsPerChunk = 1 << 16;
    bool ok = true;
    for (std::int64_t i = 0; i < records && ok; i += recordsPerChunk) {
        chunk.clear();
        for (std::int64_t k = i; k < std::min(records, i + recordsPerChunk); ++k) {
            const auto bytes = encodeLogRecord(pollNumber(k));
            chunk.insert(chunk.end(), bytes.begin(), bytes.end());
        }
        ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

enum class Cache { warm, cold };

void loadPages(benchmark::State& state, const std::string& path, std::int32_t position, int n, Cache cache)
{
    // The whole file is dropped: a range would keep the cache folios that straddle its ends, and
    // after the first drop only the last page's few folios are left to find.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LogPage page;
    for (auto _ : state) {
        if (cache == Cache::cold) {
            state.PauseTiming();
            (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(loadLogPage(path, position, n, page));
    }
    ::close(fd);
    const std::int32_t first = position / n * n;
    if (page.firstLoaded != first || page.records.empty() || !(page.records.front() == pollNumber(first)))
        state.SkipWithError("the page does not hold the records asked for");
    state.counters["records"] = static_cast<double>(page.records.size());
}

// Colours only on a terminal: run.sh output goes to logs.
benchmark::ConsoleReporter::OutputOptions outputOptions()
{
    return ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                   : benchmark::ConsoleReporter::OO_Tabular;
}

// Keeps the mean time of each benchmark for the verdict.
class VerdictReporter : public benchmark::ConsoleReporter {
public:
    VerdictReporter() : ConsoleReporter(outputOptions()) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                msPerPage.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime() /
                                                                 benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3);
            else if (run.error_occurred)
                failed = true;
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::pair<std::string, double>> msPerPage;
    bool failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::int64_t records = argc > 1 ? std::max<std::int64_t>(1000, std::atoll(argv[1])) : 24'000'000;
    const fs::path dir = fs::temp_directory_path();

    // Room for the file and a gigabyte to spare; else the largest file that fits.
    struct statvfs disk {};
    if (::statvfs(dir.c_str(), &disk) == 0) {
        const std::int64_t spare = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize) -
                                   (std::int64_t{1} << 30);
        const std::int64_t fits = std::max<std::int64_t>(spare, 0) / static_cast<std::int64_t>(logRecordSize);
        if (fits < records) {
            std::printf("only %lld records fit in %s: the file is smaller than asked\n", static_cast<long long>(fits),
                        dir.c_str());
            records = std::max<std::int64_t>(fits, 1000);
        }
    }
    const ScratchFile log("corvane-bench-log");
    const fs::path& path = log.path();
    if (!writeLog(path, records)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // The widest plot: as many 20-pixel groups as the chart allows, 2 pixels a sample.
    const int n = trend::plotGeometry(Size{32767, 2000}, trend::Placement{0.0, 0.0, 1.0, 1.0}).samplesPerScreen;
    std::printf("log %s: %lld records, %.2f GB; pages of n = %d (%d records read)\n", path.c_str(),
                static_cast<long long>(records), static_cast<double>(fs::file_size(path)) / 1e9, n, n + 1);

    const auto last = static_cast<std::int32_t>(records - 1);
    const std::pair<const char*, std::int32_t> places[] = {{"start", 0}, {"middle", last / 2}, {"end", last}};
    for (const auto& [place, position] : places)
        for (const Cache cache : {Cache::warm, Cache::cold})
            benchmark::RegisterBenchmark(
                (std::string("loadLogPage/") + place + (cache == Cache::warm ? "/warm" : "/cold")).c_str(),
                [&path, position = position, n, cache](benchmark::State& state) {
                    loadPages(state, path.string(), position, n, cache);
                })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();

    resetPeakResident();
    const long residentBefore = statusKilobytes("VmRSS:");
    const long peakBefore = statusKilobytes("VmHWM:");
    VerdictReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const long peakAfter = statusKilobytes("VmHWM:");
    benchmark::Shutdown();

    for (const auto& [name, ms] : reporter.msPerPage)
        std::printf("%-36s %8.4f ms per page (target <= 2 ms): %s\n", name.c_str(), ms, ms <= 2.0 ? "met" : "MISSED");
    std::printf("resident %ld kB before the loads; peak %ld kB before, %ld kB after, for a %.2f GB file: %s\n",
                residentBefore, peakBefore, peakAfter,
                static_cast<double>(records * static_cast<std::int64_t>(logRecordSize)) / 1e9,
                peakAfter - peakBefore <= 1024 ? "flat" : "GROWING");
    return reporter.failed ? 1 : 0;
}
