// The real program on Qt, without a display, against kst2-sim: it wakes the line, polls, and
// ends cleanly on SIGTERM with "OUT" after its last request, whatever it is doing then; its
// --trace file shows the same line decoded.

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Waits in real time (bounded): the program runs on its own clock.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(CorvaneOffscreen, PollsTheSimulatorAndEndsCleanlyOnSigterm)
{
    const fs::path home = fs::temp_directory_path() / ("corvane-app-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "NRD_KST" / "ports");
    const fs::path trace = home / "sim.trace";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    BackgroundProcess simulator({KST2_SIM_PATH, "--trace", "--link", (home / "NRD_KST" / "ports" / "COM1").string()},
                                trace.string());
    ASSERT_FALSE(simulator.readLine().empty());
    const fs::path lineTrace = home / "line.trace";
    BackgroundProcess corvane({CORVANE_PATH, "--trace", lineTrace.string()}, (home / "corvane.err").string());

    EXPECT_TRUE(waitFor([&] { return countOf(readFile(trace), "read 12..21") >= 5; }, std::chrono::seconds(30)))
        << readFile(trace);
    EXPECT_EQ(corvane.stop(SIGTERM), 0) << readFile(home / "corvane.err");
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(trace), "mode \"OUT\"") == 1; }, std::chrono::seconds(5)));

    const std::string text = readFile(trace);
    EXPECT_LT(text.find("mode \"KST\""), text.find("read 28..29"));
    EXPECT_GT(text.find("mode \"OUT\""), text.rfind(" rx ")) << "OUT comes after the last request";
    EXPECT_TRUE(fs::exists(home / "NRD_KST")) << "the data directory";
    const std::string decoded = readFile(lineTrace);
    EXPECT_NE(decoded.find(" TX 4B 53 54 | mode text KST\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(" | slave 1 read 28..29\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(" | OK "), std::string::npos) << decoded;
    EXPECT_EQ(countOf(decoded, " TX "), countOf(text, " rx ") + 2) << "every request the simulator saw, and the two mode texts";
    EXPECT_TRUE(decoded.ends_with(" TX 4F 55 54 | mode text OUT\n")) << decoded;
    simulator.stop(SIGTERM);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

// Reconnect Automatically: the adapter is pulled and comes back under another name behind the
// same link; polling goes on within seconds of its return, without a box or a restart.
TEST(CorvaneOffscreen, ReconnectsByItselfAfterTheAdapterIsReplugged)
{
    const fs::path home = fs::temp_directory_path() / ("corvane-replug-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "NRD_KST" / "ports");
    std::ofstream(home / "NRD_KST" / "comm_config.dat") << "COM1 reconnect\n";
    const fs::path trace = home / "sim.trace";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    BackgroundProcess simulator({KST2_SIM_PATH, "--trace", "--hangup-after", "60", "--replug-after", "2000", "--link",
                                 (home / "NRD_KST" / "ports" / "COM1").string()},
                                trace.string());
    ASSERT_FALSE(simulator.readLine().empty());
    BackgroundProcess corvane({CORVANE_PATH}, (home / "corvane.err").string());
    // The second path is the replugged adapter's.
    ASSERT_FALSE(simulator.readLine(30000).empty()) << readFile(trace);
    const std::size_t replugged = readFile(trace).size();
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(trace).substr(replugged), "read 12..21") >= 3; },
                        std::chrono::seconds(5)))
        << readFile(trace).substr(replugged);
    EXPECT_EQ(corvane.stop(SIGTERM), 0) << readFile(home / "corvane.err");
    simulator.stop(SIGTERM);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

// What the program is doing when the signal comes; none of it may hold the shutdown.
enum class Moment { connectingDialog, startUpBox, readOnASilentLine };

struct SignalCase {
    const char* name;
    Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class CorvaneSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        fs::remove_all(home_);
        fs::create_directories(home_ / "NRD_KST" / "ports");
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(home_);
    }
    [[nodiscard]] std::string trace() const { return readFile(home_ / "sim.trace"); }

    const fs::path home_ = fs::temp_directory_path() / ("corvane-signal-" + std::to_string(getpid()));
};

TEST_P(CorvaneSignal, EndsWithinSecondsAndSaysOut)
{
    const Moment moment = GetParam().moment;
    std::vector<std::string> simulatorArgs{KST2_SIM_PATH, "--trace", "--link",
                                           (home_ / "NRD_KST" / "ports" / "COM1").string()};
    if (moment == Moment::connectingDialog)
        simulatorArgs.push_back("--silent");
    std::optional<BackgroundProcess> simulator;
    if (moment != Moment::startUpBox) { // without it, COM1 is missing: the start-up notices stand
        simulator.emplace(simulatorArgs, (home_ / "sim.trace").string());
        ASSERT_FALSE(simulator->readLine().empty());
    }
    BackgroundProcess corvane({CORVANE_PATH}, (home_ / "corvane.err").string());

    switch (moment) {
    case Moment::connectingDialog:
        ASSERT_TRUE(waitFor([&] { return countOf(trace(), "read 28..29") >= 2; }, std::chrono::seconds(30)));
        break;
    case Moment::startUpBox:
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the notice is up: nobody answers it
        break;
    case Moment::readOnASilentLine:
        ASSERT_TRUE(waitFor([&] { return countOf(trace(), "read 12..21") >= 3; }, std::chrono::seconds(30)));
        kill(simulator->pid(), SIGSTOP); // the controller stops answering mid-poll
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
    }
    // Before, these took ten seconds (reads timing out one by one) or never ended (a box
    // waiting for nobody); five tells the two apart on a loaded machine.
    EXPECT_EQ(corvane.stopWithin(SIGTERM, 5000), std::optional<int>(0)) << readFile(home_ / "corvane.err");
    if (simulator) {
        kill(simulator->pid(), SIGCONT);
        EXPECT_TRUE(waitFor([&] { return countOf(trace(), "mode \"OUT\"") == 1; }, std::chrono::seconds(5))) << trace();
        simulator->stop(SIGTERM);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, CorvaneSignal,
                         ::testing::Values(SignalCase{"ConnectingDialog", Moment::connectingDialog},
                                           SignalCase{"StartUpBox", Moment::startUpBox},
                                           SignalCase{"ReadOnASilentLine", Moment::readOnASilentLine}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
