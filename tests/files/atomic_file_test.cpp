// The one writer of files replaced whole: the text lands whole, as a new file or over the old
// one; what is not a file of the user's to replace is refused before anything is written; and
// whatever fails leaves the existing file as it was, with no temporary beside it.

#include "files/atomic_file.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is in the folder, by name: a temporary left behind shows here.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Ample for a few bytes on a loaded machine; only a wait for something that never comes uses it.
constexpr unsigned callTimeLimitSeconds = 10;
constexpr const char* waitedTooLong = "(the call waited until the alarm ended it)";

// The call's result, made in a child process that an alarm ends: a writer that opened a pipe
// would wait there for a reader, and the test would hang instead of failing.
std::string inChild(const std::function<std::string()>& call)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "(no pipe to the child)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::alarm(callTimeLimitSeconds);
        const std::string result = call();
        const bool sent = ::write(ends[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    std::string result;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return waitedTooLong;
    return result;
}

fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions(); }

class AtomicFile : public ::testing::Test {
protected:
    ScratchDirectory dir_{"corvane-atomic-file"};
};

TEST_F(AtomicFile, WritesTheWholeTextAsANewFileOrOverTheOldOne)
{
    const mode_t umask = ::umask(0);
    ::umask(umask);
    struct Case {
        const char* name;
        const char* oldText; // nullptr: no file yet
        fs::perms oldPermissions;
        const char* written; // valve.dat, or link.dat pointing at it
        fs::perms permissions;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a new file", nullptr, {}, "valve.dat", fs::perms(0666 & ~umask), {"valve.dat"}},
        {"over a longer file, keeping its permissions",
         "old contents that are longer than the new ones",
         fs::perms(0640),
         "valve.dat",
         fs::perms(0640),
         {"valve.dat"}},
        {"through a link, which stays a link",
         "old",
         fs::perms(0600),
         "link.dat",
         fs::perms(0600),
         {"link.dat", "valve.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / c.name;
        fs::create_directory(folder);
        const fs::path target = folder / "valve.dat";
        if (c.oldText != nullptr) {
            std::ofstream(target) << c.oldText;
            fs::permissions(target, c.oldPermissions);
        }
        if (std::string_view(c.written) == "link.dat")
            fs::create_symlink("valve.dat", folder / "link.dat");

        EXPECT_EQ(writeFileAtomically((folder / c.written).string(), "24000 -8000 5 "), "");
        EXPECT_EQ(contents(target), "24000 -8000 5 ");
        EXPECT_EQ(permissionsOf(target), c.permissions);
        EXPECT_EQ(fs::is_symlink(folder / "link.dat"), std::string_view(c.written) == "link.dat");
        EXPECT_EQ(namesIn(folder), c.left);
    }
}

TEST_F(AtomicFile, RefusesWhatIsNotAFileOfTheUsersToReplaceAndLeavesItAsItWas)
{
    fs::create_directory(dir_ / "folder.dat");
    std::ofstream(dir_ / "folder.dat" / "inside") << "kept";
    ASSERT_EQ(::mkfifo((dir_ / "pipe.dat").c_str(), 0600), 0);
    std::ofstream(dir_ / "read-only.dat") << "kept";
    // Read-only by its bits even for root, whom access() lets write anything.
    fs::permissions(dir_ / "read-only.dat", fs::perms(0444));
    fs::create_symlink("gone.dat", dir_ / "dangling.dat");

    const char* const notRegular = "The file is not a regular file.";
    struct Case {
        const char* name;
        std::string path;
        const char* refusal; // said before anything is written
        const char* error;
    };
    const Case cases[] = {
        {"a folder", "folder.dat", notRegular, notRegular},
        {"a pipe with no reader, not waited on", "pipe.dat", notRegular, notRegular},
        {"a read-only file", "read-only.dat", "The file is read-only.", "The file is read-only."},
        {"a link to nothing", "dangling.dat", "The file is a link to a file that does not exist.",
         "The file is a link to a file that does not exist."},
        {"a folder's path", "folder.dat/", "The file has no name.", "The file has no name."},
        {"a file in a missing folder", "no-such-folder/valve.dat", "",
         "The file cannot be created in that folder (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_.path() / c.path).string();
        EXPECT_EQ(inChild([&] { return fileWriteRefusal(path); }), c.refusal);
        EXPECT_EQ(inChild([&] { return writeFileAtomically(path, "1 "); }), c.error);
    }
    EXPECT_EQ(contents(dir_ / "folder.dat" / "inside"), "kept");
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.dat"));
    EXPECT_EQ(contents(dir_ / "read-only.dat"), "kept");
    EXPECT_EQ(permissionsOf(dir_ / "read-only.dat"), fs::perms(0444));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.dat"));
    EXPECT_EQ(namesIn(dir_.path()),
              (std::vector<std::string>{"dangling.dat", "folder.dat", "pipe.dat", "read-only.dat"}));
    EXPECT_EQ(namesIn(dir_ / "folder.dat"), std::vector<std::string>{"inside"});
}

TEST_F(AtomicFile, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporary)
{
    const fs::path target = dir_ / "valve.dat";
    std::ofstream(target) << "24000 -8000 5 ";
    // A disk that fills up part-way: a file-size limit, as root may write anywhere.
    const std::string error = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return writeFileAtomically(target.string(), "1 2 3 4 5 6 7 8 ");
    });
    EXPECT_EQ(error, "The file cannot be written (File too large).");
    EXPECT_EQ(contents(target), "24000 -8000 5 ");
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"valve.dat"});
}

// ---------------------------------------------------------------------------------------------
// Content put in through a writer: the same file, the same refusals, nothing held in memory

// Writes all of text to fd, as a writer of content does, in small pieces.
bool writePieces(int fd, std::string_view text, std::size_t piece)
{
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), std::min(piece, text.size()));
        if (wrote <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

TEST_F(AtomicFile, AWritersContentLandsWholeAndOnlyWhenItIsDone)
{
    const fs::path target = dir_ / "day.csv";
    std::ofstream(target) << "old rows";
    fs::permissions(target, fs::perms(0640));
    // Many writes, as a conversion makes them, far more than a pipe or a page holds.
    std::string text;
    for (int row = 0; text.size() < 3'000'000; ++row) {
        text += "2006-03-03T14:00:00,";
        text += std::to_string(row);
        text += ",17.345\n";
    }

    std::string seenMeanwhile;
    const std::string error = writeFileAtomicallyFrom(target.string(), [&](int fd) {
        const bool written = writePieces(fd, text, 4093);
        // A reader meanwhile finds the old file whole.
        seenMeanwhile = contents(target);
        return written ? std::string{} : std::string("The file cannot be written.");
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(seenMeanwhile, "old rows");
    EXPECT_TRUE(contents(target) == text)
        << "the file holds " << fs::file_size(target) << " of " << text.size() << " bytes";
    EXPECT_EQ(permissionsOf(target), fs::perms(0640));
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"day.csv"});
}

TEST_F(AtomicFile, AWriterThatFailsLeavesTheOldFileOrNoneAndNoTemporary)
{
    const char* const stopped = "The logs cannot be read (Input/output error).";
    const std::function<std::string(int)> failing = [stopped](int fd) {
        (void)writePieces(fd, "half of the rows", 5);
        return std::string(stopped);
    };
    const std::function<std::string(int)> throwing = [](int fd) -> std::string {
        (void)writePieces(fd, "half of the rows", 5);
        throw std::runtime_error("out of memory");
    };
    struct Case {
        const char* name;
        const char* oldText; // nullptr: no file yet
        const std::function<std::string(int)>& writer;
        bool throws;
    };
    const Case cases[] = {
        {"a reason, over an old file", "old rows", failing, false},
        {"a reason, for a new file", nullptr, failing, false},
        {"an exception, over an old file", "old rows", throwing, true},
        {"an exception, for a new file", nullptr, throwing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / c.name;
        fs::create_directory(folder);
        const fs::path target = folder / "day.csv";
        if (c.oldText != nullptr)
            std::ofstream(target) << c.oldText;
        if (c.throws) {
            EXPECT_THROW((void)writeFileAtomicallyFrom(target.string(), c.writer), std::runtime_error);
        } else {
            EXPECT_EQ(writeFileAtomicallyFrom(target.string(), c.writer), stopped);
        }
        EXPECT_EQ(namesIn(folder),
                  c.oldText != nullptr ? std::vector<std::string>{"day.csv"} : std::vector<std::string>{});
        if (c.oldText != nullptr) {
            EXPECT_EQ(contents(target), c.oldText);
        }
    }
}

TEST_F(AtomicFile, ATargetThatIsRefusedNeverCallsTheWriter)
{
    ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
    std::ofstream(dir_ / "read-only.csv") << "kept";
    fs::permissions(dir_ / "read-only.csv", fs::perms(0444));
    const std::pair<const char*, const char*> cases[] = {
        {"pipe.csv", "The file is not a regular file."},
        {"read-only.csv", "The file is read-only."},
        {"no-such-folder/day.csv", "The file cannot be created in that folder (No such file or directory)."},
    };
    for (const auto& [name, refusal] : cases) {
        SCOPED_TRACE(name);
        const std::string path = (dir_.path() / name).string();
        // In a child: a writer that opened the pipe would wait for a reader.
        const std::string said = inChild([&] {
            bool called = false;
            std::string error = writeFileAtomicallyFrom(path, [&called](int fd) {
                called = true;
                return writePieces(fd, "rows", 4) ? std::string{} : std::string("The file cannot be written.");
            });
            return called ? error + " (the writer was called)" : error;
        });
        EXPECT_EQ(said, refusal);
    }
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.csv"));
    EXPECT_EQ(contents(dir_ / "read-only.csv"), "kept");
    EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"pipe.csv", "read-only.csv"}));
}

} // namespace
