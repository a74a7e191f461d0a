// kst2ctl log2csv's conversion of a long log to /dev/null: decoding, number and time formatting,
// buffered writes. The log is polls five a second, every field moving, so four rows in five
// repeat the last second's time text as in a real recording.
//
// Target: >= 1 000 000 records per second.
//
//   bench_log2csv [RECORDS] [benchmark flags]   (default 3000000; the file goes in $TMPDIR)

#include "tools/kst2ctl/log2csv.h"
#include "bench/scratch_file.h"
#include "records/log_record.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

LogRecord pollNumber(std::int64_t i)
{
    LogRecord record;
    record.time = static_cast<std::uint32_t>(1141394400 + i / 5);
    const auto k = static_cast<std::int32_t>(i);
    record.values = {9000 + k % 1997, 14000 + k % 5000, -2000 + k % 30000, k % 4001, k % 90,
                     k % 4 - 1,       4500 + k % 100,   1700 + k % 200,    -k,       k % 3200};
    return record;
}

bool writeLog(const fs::path& path, std::int64_t records)
{
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < records; ++i) {
        const auto bytes = encodeLogRecord(pollNumber(i));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return static_cast<bool>(out.flush());
}

// Colours only on a terminal: run.sh output goes to logs.
benchmark::ConsoleReporter::OutputOptions outputOptions()
{
    return ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                   : benchmark::ConsoleReporter::OO_Tabular;
}

// The verdict is taken on the wall-clock time of a whole conversion.
class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::int64_t records) : ConsoleReporter(outputOptions()), records_(records) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            failed = failed || run.error_occurred;
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                recordsPerSecond = static_cast<double>(records_) /
                                   (run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double recordsPerSecond = 0;
    bool failed = false;

private:
    std::int64_t records_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::int64_t records = argc > 1 ? std::max<std::int64_t>(1000, std::atoll(argv[1])) : 3'000'000;
    const ScratchFile log("corvane-bench-csv");
    const fs::path& path = log.path();
    if (!writeLog(path, records)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string name = path.string();

    benchmark::RegisterBenchmark("convertLogsToCsv",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         if (!convertLogsToCsv({name}, devNull))
                                             state.SkipWithError("the conversion failed");
                                     state.counters["records"] = benchmark::Counter(
                                         static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);

    RateReporter reporter(records);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ::close(devNull);

    std::printf("%lld records (%.0f MB) to /dev/null: %.0f records per second (target >= 1000000): %s\n",
                static_cast<long long>(records), static_cast<double>(records) * logRecordSize / 1e6,
                reporter.recordsPerSecond, reporter.recordsPerSecond >= 1e6 ? "met" : "MISSED");
    return reporter.failed ? 1 : 0;
}
