// Comm Setup -> Line Monitor on the headless platform: beside the main window, which keeps
// polling and taking commands, it lists the poll's frames decoded with the counters; Pause,
// Clear and Save as Text do what they say, and once it is closed the line is not traced at all.

#include "resources/command_ids.h"
#include "resources/corvane_resources.h"
#include "tests/shell/shell_fixture.h"

#include <fstream>
#include <sstream>

namespace {

class LineMonitorWindow : public ShellOnSlave {
protected:
    DialogDriver openMonitor()
    {
        platform_.chooseMenuItem(window(), cmdLineMonitor);
        platform_.runFor(10);
        EXPECT_TRUE(shell_.lineMonitor().isOpen());
        return platform_.dialog(shell_.lineMonitor().dialog());
    }
    [[nodiscard]] std::vector<std::string> rows(const DialogDriver& monitor) const
    {
        std::vector<std::string> texts;
        const int count = platform_.listItemCount(monitor.handle(), lineMonitorListId);
        for (int row = 0; row < count; ++row)
            texts.push_back(platform_.listItemText(monitor.handle(), lineMonitorListId, row, 0));
        return texts;
    }
    [[nodiscard]] static bool anyContains(const std::vector<std::string>& texts, const std::string& part)
    {
        return std::any_of(texts.begin(), texts.end(),
                           [&part](const std::string& text) { return text.find(part) != std::string::npos; });
    }
};

TEST_F(LineMonitorWindow, ListsThePollDecodedBesideAWindowThatGoesOn)
{
    startPolling();
    EXPECT_EQ(shell_.lineTrace().linesAdded(), 0U) << "nothing traced before the monitor opens";
    DialogDriver monitor = openMonitor();
    platform_.runFor(1000);
    const std::vector<std::string> listed = rows(monitor);
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(anyContains(listed, " TX 01 03 00 0B 00 0A ")) << listed.front();
    EXPECT_TRUE(anyContains(listed, "| slave 1 read 12..21"));
    EXPECT_TRUE(anyContains(listed, "| OK ")) << listed.back();
    EXPECT_EQ(monitor.text(lineMonitorCountersId).substr(0, 9), "Requests ");
    EXPECT_NE(monitor.text(lineMonitorCountersId).find("polls 5.0/s"), std::string::npos)
        << monitor.text(lineMonitorCountersId);

    // The main window is not held: it polls and takes its commands.
    EXPECT_TRUE(polling());
    platform_.chooseMenuItem(window(), cmdZoomIn);
    platform_.runFor(10);
    EXPECT_TRUE(state().zoomed);

    // A controller that stops answering shows as time-outs.
    slave_.setSilent(true);
    platform_.runFor(1000);
    EXPECT_TRUE(anyContains(rows(monitor), "| time-out after "));
}

TEST_F(LineMonitorWindow, PauseClearSaveAndClose)
{
    startPolling();
    DialogDriver monitor = openMonitor();
    platform_.runFor(600);
    monitor.press(lineMonitorPauseId);
    EXPECT_EQ(monitor.text(lineMonitorPauseId), "Resume");
    const std::size_t paused = rows(monitor).size();
    platform_.runFor(1000);
    EXPECT_EQ(rows(monitor).size(), paused) << "paused: the list stands";
    monitor.press(lineMonitorPauseId);
    EXPECT_GT(rows(monitor).size(), paused) << "resumed: what came meanwhile is shown";

    monitor.press(lineMonitorClearId);
    EXPECT_TRUE(rows(monitor).empty());
    EXPECT_EQ(monitor.text(lineMonitorCountersId).substr(0, 11), "Requests 0 ");
    platform_.runFor(600);

    const auto saved = environment_.dataHome / "monitor.txt";
    platform_.scriptFileChoice(saved.string());
    monitor.press(lineMonitorSaveId);
    std::ifstream file(saved);
    std::stringstream text;
    text << file.rdbuf();
    std::string expected;
    for (const std::string& line : shell_.lineTrace().lines())
        expected += line + "\n";
    EXPECT_EQ(text.str(), expected);
    EXPECT_FALSE(expected.empty());

    // Closed, the line is no longer traced: the poll costs what it did before.
    monitor.press(commandCancel);
    platform_.runFor(10);
    EXPECT_FALSE(shell_.lineMonitor().isOpen());
    const std::uint64_t traced = shell_.lineTrace().linesAdded();
    platform_.runFor(1000);
    EXPECT_TRUE(polling());
    EXPECT_EQ(shell_.lineTrace().linesAdded(), traced);

    // It opens again.
    (void)openMonitor();
}

} // namespace
