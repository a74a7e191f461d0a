// Fuzzes log files as playback and kst2ctl log2csv read them: any bytes, of any length, must give
// pages of whole records read at the right place, and CSV rows of the right shape, never a crash,
// a read outside a buffer or a page longer than n + 1.
//
// Input: bytes 0..3 a record position and bytes 4..5 a page size n (little-endian, signed); the
// rest is the log file.

#include "records/log_record.h"
#include "tools/kst2ctl/log2csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string logPath;
int csvFd = -1;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "log_page_fuzzer: %s\n", what);
    __builtin_trap();
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        fail("cannot write the log file");
}

// One page, checked against the bytes of the file.
void checkPage(const std::uint8_t* file, std::int64_t count, std::int32_t position, int n)
{
    LogPage page;
    const std::int32_t last = loadLogPage(logPath, position, n, page);
    if (last != count - 1)
        fail("the last index is not count - 1");
    const std::int64_t pageSize = std::max(n, 1);
    const std::int64_t first = std::int64_t{std::max(position, 0)} / pageSize * pageSize;
    const auto loaded = static_cast<std::int64_t>(page.records.size());
    if (page.firstLoaded != first || page.lastLoaded != first + loaded - 1)
        fail("first and last loaded do not frame the records");
    if (loaded != std::clamp<std::int64_t>(count - first, 0, pageSize + 1))
        fail("not the records of the page");
    for (std::int64_t k = 0; k < loaded; ++k) {
        const std::uint8_t* bytes = file + (first + k) * static_cast<std::int64_t>(logRecordSize);
        if (!(page.records[static_cast<std::size_t>(k)] == decodeLogRecord(bytes)))
            fail("a record differs from its bytes");
        const auto encoded = encodeLogRecord(page.records[static_cast<std::size_t>(k)]);
        if (std::memcmp(encoded.data(), bytes, logRecordSize) != 0)
            fail("a record does not encode back to its bytes");
    }
}

// Every row has the time, ten fields and seven quantities; the mode text holds no comma.
void checkCsv(std::int64_t count)
{
    std::vector<char> text(static_cast<std::size_t>(::lseek(csvFd, 0, SEEK_END)));
    if (::pread(csvFd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        fail("cannot read the CSV back");
    std::int64_t lines = 0;
    int commas = 0;
    for (const char c : text) {
        if (c == ',') {
            ++commas;
        } else if (c == '\n') {
            if (commas != 17)
                fail("a CSV line without 18 fields");
            ++lines;
            commas = 0;
        }
    }
    if (lines != count + 1 || (!text.empty() && text.back() != '\n'))
        fail("not one CSV line per record after the header");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("TMPDIR");
    logPath = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/log_page_fuzzer-" +
              std::to_string(::getpid()) + ".log";
    csvFd = ::memfd_create("log_page_fuzzer.csv", MFD_CLOEXEC);
    if (csvFd < 0)
        fail("no memfd for the CSV");
    std::atexit([] { ::unlink(logPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    std::int32_t position = 0;
    std::int16_t n = 0;
    std::memcpy(&position, data, 4);
    std::memcpy(&n, data + 4, 2);
    const std::uint8_t* file = data + 6;
    const std::size_t fileSize = size - 6;
    const auto count = static_cast<std::int64_t>(fileSize / logRecordSize);

    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot open the log file");
    writeAll(fd, file, fileSize);

    // The page asked for, then the pages playback steps to: the first, the last, one past it,
    // and a backward step before record 0; also at the widest chart's n.
    const auto lastIndex = static_cast<std::int32_t>(count - 1);
    for (const int pageSize : {static_cast<int>(n), 990, 1}) {
        for (const std::int32_t at : {position, std::int32_t{0}, lastIndex, lastIndex + 1, std::int32_t{-1}})
            checkPage(file, count, at, pageSize);
    }

    // log2csv of the whole records (a cut tail is only reported).
    if (::ftruncate(fd, static_cast<off_t>(count) * static_cast<off_t>(logRecordSize)) != 0)
        fail("cannot cut the log file");
    ::close(fd);
    if (::ftruncate(csvFd, 0) != 0 || ::lseek(csvFd, 0, SEEK_SET) != 0)
        fail("cannot empty the CSV");
    if (!convertLogsToCsv({logPath}, csvFd))
        fail("log2csv failed on a readable file");
    checkCsv(count);
    return 0;
}
