#pragma once

#include "comm/mbus_rtu_master_protocol.h"
#include "platform/headless/headless_platform.h"
#include "resources/corvane_resources.h"
#include "shell/shell.h"
#include "tests/support/register_slave.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A private data directory and a fixed time zone, set before the platform reads the clock.
struct ShellEnvironment {
    ShellEnvironment()
    {
        static int counter = 0;
        dataHome = std::filesystem::temp_directory_path() /
                   ("corvane-shell-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dataHome);
        std::filesystem::create_directories(dataHome / "NRD_KST" / "ports");
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ShellEnvironment()
    {
        unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(dataHome, ignored);
    }
    ShellEnvironment(const ShellEnvironment&) = delete;
    ShellEnvironment& operator=(const ShellEnvironment&) = delete;

    // Points COMn of the ports folder at a device.
    void linkPort(const std::string& device, int number = 1) const
    {
        const auto link = dataHome / "NRD_KST" / "ports" / ("COM" + std::to_string(number));
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device, link);
    }
    void writePortFile(const std::string& content) const
    {
        std::ofstream(dataHome / "NRD_KST" / "comm_config.dat", std::ios::binary) << content;
    }

    std::filesystem::path dataHome;
};

// The shell on the headless platform, as the application wires it.
class ShellFixture : public ::testing::Test {
protected:
    ShellEnvironment environment_;
    HeadlessPlatform platform_{corvaneResources()};
    MbusRtuMasterProtocol master_;
    Shell shell_{platform_, master_};

    [[nodiscard]] ShellState& state() { return shell_.state(); }
    [[nodiscard]] WindowHandle window() const { return shell_.mainWindow(); }

    [[nodiscard]] std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRecord& box : platform_.messageBoxes())
            texts.push_back(box.caption + ": " + box.text);
        return texts;
    }

    void TearDown() override { EXPECT_EQ(platform_.problems(), std::vector<std::string>{}); }
};

// The shell and a register slave linked as COM1 (register r holds r x 10 unless a test sets it).
class ShellOnSlave : public ShellFixture {
protected:
    // A controller with this firmware, linked as COM1.
    void attach(int firmware = 720)
    {
        slave_.set(28, static_cast<std::int16_t>(firmware));
        environment_.linkPort(slave_.path());
    }
    // Start-up through the nine firmware reads to polling.
    void startPolling(int firmware = 720)
    {
        attach(firmware);
        ASSERT_TRUE(shell_.startUp());
        ASSERT_TRUE(polling()) << "polling did not start";
    }
    [[nodiscard]] bool polling() const { return platform_.timerPeriod(window(), timerPoll).has_value(); }

    RegisterSlave slave_;
};
