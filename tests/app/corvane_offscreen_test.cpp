// The real program on Qt, without a display, against kst2-sim: it wakes the line, polls, and
// ends cleanly on SIGTERM with "OUT" after its last request.

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    BackgroundProcess corvane({CORVANE_PATH}, (home / "corvane.err").string());

    EXPECT_TRUE(waitFor([&] { return countOf(readFile(trace), "read 12..21") >= 5; }, std::chrono::seconds(30)))
        << readFile(trace);
    EXPECT_EQ(corvane.stop(SIGTERM), 0) << readFile(home / "corvane.err");
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(trace), "mode \"OUT\"") == 1; }, std::chrono::seconds(5)));

    const std::string text = readFile(trace);
    EXPECT_LT(text.find("mode \"KST\""), text.find("read 28..29"));
    EXPECT_GT(text.find("mode \"OUT\""), text.rfind(" rx ")) << "OUT comes after the last request";
    EXPECT_TRUE(fs::exists(home / "NRD_KST")) << "the data directory";
    simulator.stop(SIGTERM);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace
