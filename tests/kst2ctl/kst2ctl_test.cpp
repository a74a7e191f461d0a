// kst2ctl as a technician runs it: against libmodbus's RTU slave on a pseudo-terminal, and
// against kst2-sim.

#include "child_process.h"
#include "libmodbus_slave.h"
#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

ProcessOutput kst2ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), KST2CTL_PATH);
    return runProcess(args);
}

class Kst2ctl : public ::testing::Test {
protected:
    std::vector<std::string> on(std::vector<std::string> command) const
    {
        command.insert(command.begin(), {"--port", line_.slavePath(), "--timeout", "300"});
        return command;
    }

    PseudoTerminal line_;
    LibmodbusSlave slave_{line_, 1};
};

TEST_F(Kst2ctl, ReadPrintsReferenceNameAndSignedValue)
{
    slave_.reg(122) = 7;
    slave_.reg(123) = 4000;
    slave_.reg(124) = 0xFFFE;
    const ProcessOutput output = kst2ctl(on({"read", "122", "3"}));
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "122 manifold_offset 7\n123 default_pressure 4000\n124 dither_slave -2\n");

    const ProcessOutput byName = kst2ctl(on({"read", "default_pressure"}));
    EXPECT_EQ(byName.out, "123 default_pressure 4000\n");
    slave_.reg(154) = 1;
    const ProcessOutput leadingDigits = kst2ctl(on({"read", "02_sp_used"}));
    EXPECT_EQ(leadingDigits.out, "154 02_sp_used 1\n") << leadingDigits.err;
}

TEST_F(Kst2ctl, UnnamedRegistersShowADash)
{
    slave_.reg(238) = 0x8000;
    const ProcessOutput output = kst2ctl(on({"read", "237", "2"}));
    EXPECT_EQ(output.out, "237 table_p6 0\n238 - -32768\n");
}

TEST_F(Kst2ctl, WritesOneOrSeveralRegistersAndCommits)
{
    EXPECT_EQ(kst2ctl(on({"write", "default_pressure", "4500"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(123), 4500);
    EXPECT_EQ(kst2ctl(on({"write", "194", "-1", "0x7fff", "65535"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(194), 0xFFFF);
    EXPECT_EQ(slave_.reg(195), 0x7FFF);
    EXPECT_EQ(slave_.reg(196), 0xFFFF);
    EXPECT_EQ(kst2ctl(on({"commit"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(144), 4660);
}

TEST_F(Kst2ctl, ModbusFailuresNameTheResultAndExitOne)
{
    const ProcessOutput notHeld = kst2ctl(on({"read", "28", "2"}));
    EXPECT_EQ(notHeld.exitCode, 1);
    EXPECT_NE(notHeld.err.find("exception: illegal data address (162)"), std::string::npos) << notHeld.err;

    const ProcessOutput silent = kst2ctl(on({"--device", "9", "read", "123"}));
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.err.find("reply time-out (132)"), std::string::npos) << silent.err;

    const ProcessOutput missing = kst2ctl({"--port", "/dev/no-such-port", "read", "123"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("(66)"), std::string::npos) << missing.err;

    // Not in the dialout group: the message says what to do about it.
    const int denied = withOpenDenied(line_.slavePath(), [&] {
        const ProcessOutput output = kst2ctl(on({"read", "123"}));
        return output.exitCode == 1 && output.err.find("(68)") != std::string::npos &&
                       output.err.find("sudo adduser $USER dialout") != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(denied, 0);
}

TEST_F(Kst2ctl, UsageErrorsExitTwoAndSendNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"read"},
        {"read", "no_such_register"},
        {"read", "0"},
        {"read", "123", "126"},
        {"read", "65536", "2"},
        {"write", "123"},
        {"write", "123", "65536"},
        {"write", "123", "12x"},
        {"write", "123", "--5"},
        {"write", "123", "-0x-5"},
        {"write", "123", "0x"},
        {"commit", "now"},
        {"--device", "256", "read", "123"},
        {"--retries", "11", "read", "123"},
        {"--timeout", "0", "read", "123"},
        {"--bogus", "1", "read", "123"},
    };
    for (const auto& args : cases) {
        const ProcessOutput output = kst2ctl(on(args));
        EXPECT_EQ(output.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(output.err.find("usage:"), std::string::npos);
    }
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{});
}

TEST(Kst2ctlStoredPort, DefaultsToTheStoredPortName)
{
    PseudoTerminal line;
    LibmodbusSlave slave(line, 1);
    slave.reg(123) = 4321;
    const fs::path dataHome = fs::temp_directory_path() / ("kst2ctl-home-" + std::to_string(getpid()));
    fs::create_directories(dataHome / "NRD_KST" / "ports");
    fs::create_symlink(line.slavePath(), dataHome / "NRD_KST" / "ports" / "COM4");
    std::ofstream(dataHome / "NRD_KST" / "comm_config.dat") << "COM4";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const ProcessOutput output = kst2ctl({"read", "123"});
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(dataHome);
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "123 default_pressure 4321\n");
}

TEST(Kst2ctlStoredPort, ANameOfControlBytesIsShownEscaped)
{
    const fs::path dataHome = fs::temp_directory_path() / ("kst2ctl-home-" + std::to_string(getpid()));
    fs::create_directories(dataHome / "NRD_KST");
    std::ofstream(dataHome / "NRD_KST" / "comm_config.dat", std::ios::binary) << "\x1b]0;x\x07\x9b";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const ProcessOutput output = kst2ctl({"read", "123"});
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(dataHome);
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_NE(output.err.find("\\x1B]0;x\\x07\\x9B"), std::string::npos) << output.err;
    for (const char byte : output.err)
        EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte < 0x7F)) << static_cast<int>(byte);
}

TEST(Kst2ctlOnSimulator, ReadsWritesAndCommitsAcrossARestart)
{
    const fs::path state = fs::temp_directory_path() / ("kst2ctl-sim-state-" + std::to_string(getpid()));
    fs::remove(state);
    {
        BackgroundProcess simulator({KST2_SIM_PATH, "--state", state.string()});
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        EXPECT_EQ(kst2ctl({"--port", port, "read", "28", "2"}).out, "28 - 720\n29 - 0\n");
        EXPECT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4750"}).exitCode, 0);
        EXPECT_EQ(kst2ctl({"--port", port, "write", "204", "9800", "9900"}).exitCode, 0);
        EXPECT_EQ(kst2ctl({"--port", port, "commit"}).exitCode, 0);
        EXPECT_EQ(simulator.stop(SIGTERM), 0);
    }
    BackgroundProcess simulator({KST2_SIM_PATH, "--state", state.string()});
    const std::string port = simulator.readLine();
    const ProcessOutput output = kst2ctl({"--port", port, "read", "123"});
    EXPECT_EQ(output.out, "123 default_pressure 4750\n") << output.err;
    EXPECT_EQ(kst2ctl({"--port", port, "read", "o2_sp0", "2"}).out, "204 o2_sp0 9800\n205 o2_sp1 9900\n");
    fs::remove(state);
}

} // namespace
