// The kst2-sim program itself, over its real pseudo-terminal: raw frames in, replies out,
// the pulled and re-plugged adapter, the stop signals and the command line.

#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h" // withCrc

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Path of the simulator program, taken from the build's KST2_SIM_PATH definition.
const std::string simulator = KST2_SIM_PATH;

// Bounds a wait that a broken simulator could make endless; never reached when all is well.
constexpr int hangGuardMs = 5000;

// A request frame with its CRC appended by withCrc; several tests send it and expect a 9-byte
// reply, so it serves as a probe of a live port.
const Bytes readFirmware = withCrc({0x01, 0x03, 0x00, 0x1B, 0x00, 0x02});

// Owns one descriptor on the terminal and closes it on destruction; copying is deleted so that
// only one object ever closes a given descriptor.
class OpenPort {
public:
    // O_NOCTTY keeps the test process from taking the terminal as its controlling terminal, and
    // O_CLOEXEC keeps child processes from inheriting it. A failed open leaves fd_ at -1, which
    // isOpen reports rather than throwing.
    explicit OpenPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~OpenPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] int fd() const { return fd_; }

    // Sends a request and collects the expected number of reply bytes.
    [[nodiscard]] Bytes transact(const Bytes& request, std::size_t replyLength) const
    {
        // A short or failed write gives an empty reply, which fails the caller's comparison
        // instead of leaving the test waiting.
        if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return {};
        Bytes reply;
        // One deadline covers the whole reply, so a slow trickle of bytes cannot stretch the wait
        // beyond hangGuardMs.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
        while (reply.size() < replyLength) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            // The loop ends on the deadline, on a poll timeout or error, or on events without
            // POLLIN (a hang-up alone). The reply is then shorter than asked for, and the caller's
            // check catches that.
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
                !(entry.revents & POLLIN))
                break;
            std::uint8_t chunk[256];
            // Up to 256 bytes at a time, so bytes beyond replyLength that have already arrived are
            // kept in the reply too.
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            reply.insert(reply.end(), chunk, chunk + got);
        }
        return reply;
    }

    // Waits for the far side to go away; the revents seen.
    [[nodiscard]] short waitForHangUp() const
    {
        pollfd entry{fd_, 0, 0}; // POLLHUP and POLLERR are always reported
        // Returns 0 when nothing happened within hangGuardMs.
        return ::poll(&entry, 1, hangGuardMs) > 0 ? entry.revents : 0;
    }

private:
    int fd_;
};

// The /dev/pts node the descriptor was opened on has been removed. (Its name may already
// belong to a terminal another test opened since: names are handed out lowest first.)
bool nodeVanished(int fd)
{
    struct stat status {};
    // A link count of zero means the node was unlinked while still open; a failed fstat counts as
    // not vanished.
    return ::fstat(fd, &status) == 0 && status.st_nlink == 0;
}

class SimProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name make the directory unique per test and run; removing it
        // first clears anything left by an earlier run with the same id.
        dir_ = fs::temp_directory_path() / ("kst2sim-process-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(SimProcess, ServesAClientThatOpensAndClosesAndStopsOnSigterm)
{
    BackgroundProcess sim({simulator, "--firmware", "605", "--engine", "stopped"});
    // The simulator prints the slave path on stdout once the port is ready; an empty line means no
    // path arrived in time.
    const std::string path = sim.readLine(hangGuardMs);
    ASSERT_FALSE(path.empty());

    const Bytes firmwareReply = withCrc({0x01, 0x03, 0x04, 0x02, 0x5D, 0x00, 0x00}); // 605
    // Three sessions on the same path show that a client closing the port leaves it usable for the
    // next one.
    for (int connect = 0; connect < 3; ++connect) {
        SCOPED_TRACE(connect);
        OpenPort port(path);
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.transact(readFirmware, firmwareReply.size()), firmwareReply);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(OpenPort(path).isOpen()); // a client probing the port between connects
    }
    // SIGTERM is expected to end the program with exit status 0.
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST_F(SimProcess, PulledAdapterComesBackUnderANewNameWithTheSameRegisters)
{
    const std::string link = (dir_ / "COM1").string();
    // After the second reply the session hangs up, and 200 ms later a new terminal appears behind
    // the same link.
    BackgroundProcess sim({simulator, "--link", link, "--hangup-after", "2", "--replug-after", "200"});
    const std::string firstPath = sim.readLine(hangGuardMs);
    ASSERT_FALSE(firstPath.empty());
    // The link is a symbolic link to the terminal currently being served.
    EXPECT_EQ(fs::read_symlink(link).string(), firstPath);

    const Bytes write = withCrc({0x01, 0x06, 0x00, 0x7A, 0x11, 0x22}); // default_pressure
    {
        OpenPort port(link);
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.transact(readFirmware, 9), withCrc({0x01, 0x03, 0x04, 0x02, 0xD0, 0x00, 0x00}));
        EXPECT_EQ(port.transact(write, 8), write); // the last reply still arrives

        // After the second reply the far side has gone away.
        EXPECT_NE(port.waitForHangUp() & POLLHUP, 0);
        std::uint8_t byte = 0;
        // Once hung up, a read gives end of file or an error, never data.
        EXPECT_LE(::read(port.fd(), &byte, 1), 0);
        // Checked on the open descriptor, not by path, because the old name may already have been
        // given to another terminal.
        EXPECT_TRUE(nodeVanished(port.fd()));
    }

    // Each new terminal announces itself with one more line on stdout.
    const std::string secondPath = sim.readLine(hangGuardMs);
    ASSERT_FALSE(secondPath.empty());
    EXPECT_NE(secondPath, firstPath);
    EXPECT_EQ(fs::read_symlink(link).string(), secondPath);
    {
        OpenPort port(link);
        ASSERT_TRUE(port.isOpen());
        const Bytes readBack = withCrc({0x01, 0x03, 0x00, 0x7A, 0x00, 0x01});
        // The value written before the pull is read back on the new terminal, so register contents
        // outlast the replug within one run.
        EXPECT_EQ(port.transact(readBack, 7), withCrc({0x01, 0x03, 0x02, 0x11, 0x22}));
        EXPECT_EQ(port.transact(readFirmware, 9).size(), 9u); // no second hang-up
    }
    // SIGINT stops the program just as SIGTERM does, and the link is removed when it ends.
    EXPECT_EQ(sim.stop(SIGINT), 0);
    EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(SimProcess, HangUpWithoutReplugEndsTheProgram)
{
    // Without --replug-after, the hang-up after the first reply ends the whole program.
    BackgroundProcess sim({simulator, "--hangup-after", "1"});
    const std::string path = sim.readLine(hangGuardMs);
    ASSERT_FALSE(path.empty());
    OpenPort port(path);
    EXPECT_EQ(port.transact(readFirmware, 9).size(), 9u);
    EXPECT_NE(port.waitForHangUp() & POLLHUP, 0);
    EXPECT_TRUE(nodeVanished(port.fd()));
    // readLine gives an empty string once the program's stdout has closed.
    EXPECT_EQ(sim.readLine(hangGuardMs), ""); // stdout ends: the program is gone
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST_F(SimProcess, StateFileKeepsCommittedSettingsAcrossRuns)
{
    const std::string state = (dir_ / "kst2.state").string();
    const Bytes write = withCrc({0x01, 0x06, 0x00, 0x7A, 0x0F, 0xA5});  // 123 <- 4005
    const Bytes commit = withCrc({0x01, 0x06, 0x00, 0x8F, 0x12, 0x34}); // 144 <- 4660
    const Bytes readBack = withCrc({0x01, 0x03, 0x00, 0x7A, 0x00, 0x01});
    {
        BackgroundProcess sim({simulator, "--state", state});
        // Nothing is checked before the open, so a missing path shows up as a failed isOpen.
        OpenPort port(sim.readLine(hangGuardMs));
        ASSERT_TRUE(port.isOpen());
        // A write is answered with a copy of the request.
        EXPECT_EQ(port.transact(write, 8), write);
        EXPECT_EQ(port.transact(commit, 8), commit);
        // The first simulator is stopped before the second one starts, so both never share the
        // state file.
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
    // A fresh process on the same file; the read shows the value written in the first run.
    BackgroundProcess sim({simulator, "--state", state});
    OpenPort port(sim.readLine(hangGuardMs));
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.transact(readBack, 7), withCrc({0x01, 0x03, 0x02, 0x0F, 0xA5}));
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST_F(SimProcess, CorruptStateFileIsReportedAndTheFactorySettingsServed)
{
    const fs::path state = dir_ / "kst2.state";
    const fs::path errors = dir_ / "stderr.txt";
    // A state file whose first line cannot be loaded.
    std::ofstream(state) << "123 banana\n";
    // exec: the signal reaches the simulator itself; its stderr goes to a file.
    BackgroundProcess sim(
        {"/bin/sh", "-c", "exec \"$0\" --state \"$1\" 2>\"$2\"", simulator, state.string(), errors.string()});
    // Only stderr is redirected, so the path still arrives on stdout.
    OpenPort port(sim.readLine(hangGuardMs));
    ASSERT_TRUE(port.isOpen());
    const Bytes readDefaultPressure = withCrc({0x01, 0x03, 0x00, 0x7A, 0x00, 0x01});
    // The factory value matches EngineSettings' default defaultPressure.
    EXPECT_EQ(port.transact(readDefaultPressure, 7), withCrc({0x01, 0x03, 0x02, 0x0F, 0xA0})); // 4000
    EXPECT_EQ(sim.stop(SIGTERM), 0);

    // Read only after the process has stopped, so the file holds all it wrote.
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("kst2.state:1"), std::string::npos) << text;
    EXPECT_NE(text.find("factory settings"), std::string::npos) << text;
}

TEST_F(SimProcess, BadCommandLinesGetUsageAndExitCode2)
{
    // Each entry is appended to the program path, and every one is expected to be refused before
    // any port is opened.
    const std::vector<std::vector<std::string>> badLines = {
        {"--device", "0"},         {"--device", "248"},  {"--firmware", "abc"}, {"--drop-every", "0"},
        {"--exception", "2:10-5"}, {"--exception", "0"}, {"--delay"},           {"--replug-after", "100"},
        {"--engine", "idling"},    {"--trace=yes"},      {"--no-such-option"},  {"stray"},
    };
    for (const auto& args : badLines) {
        std::vector<std::string> argv = {simulator};
        argv.insert(argv.end(), args.begin(), args.end());
        // Failures are labelled with the entry's first argument.
        SCOPED_TRACE(args.front());
        const ProcessOutput out = runProcess(argv);
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_TRUE(out.out.empty()) << out.out; // no path: nothing was started
        EXPECT_NE(out.err.find("usage: kst2-sim"), std::string::npos);
    }
    // --help prints the usage text on stdout and exits with 0, unlike a bad command line.
    const ProcessOutput help = runProcess({simulator, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--hangup-after"), std::string::npos);
}

} // namespace
