// kst2ctl as a technician runs it: against libmodbus's RTU slave on a pseudo-terminal, and
// against kst2-sim.

#include "child_process.h"
#include "libmodbus_slave.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

ProcessOutput kst2ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), KST2CTL_PATH);
    return runProcess(args);
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> fileValues(const fs::path& path)
{
    std::istringstream in(contents(path));
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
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
        {"upload"},
        {"download", "a.dat", "b.dat"},
        {"diff"},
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

// A technician's round trip: save the settings, change two, see them differ, put the file back.
TEST(Kst2ctlOnSimulator, UploadDiffAndDownloadPutTheSettingsBack)
{
    const ScratchDirectory dir("kst2ctl-settings");
    const std::pair<const char*, std::size_t> versions[] = {{"720", 137}, {"605", 114}};
    for (const auto& [firmwareVersion, length] : versions) {
        SCOPED_TRACE(firmwareVersion);
        const fs::path state = dir / (std::string("state-") + firmwareVersion);
        const fs::path file = dir / (std::string("valve-") + firmwareVersion + ".dat");
        BackgroundProcess simulator({KST2_SIM_PATH, "--firmware", firmwareVersion, "--state", state.string()});
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());

        const ProcessOutput upload = kst2ctl({"--port", port, "upload", file.string()});
        ASSERT_EQ(upload.exitCode, 0) << upload.err;
        const std::vector<std::string> values = fileValues(file);
        ASSERT_EQ(values.size(), length);
        EXPECT_EQ(contents(file).back(), ' ');
        const std::string defaultPressure = values[11];
        const std::string ditherPeriod = values[107];

        ASSERT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4321"}).exitCode, 0);
        ASSERT_EQ(kst2ctl({"--port", port, "write", "dither_period", "77"}).exitCode, 0);
        const ProcessOutput differs = kst2ctl({"--port", port, "diff", file.string()});
        EXPECT_EQ(differs.exitCode, 0) << differs.err;
        EXPECT_EQ(differs.out, "123 default_pressure 4321 " + defaultPressure + "\n105 dither_period 77 " +
                                   ditherPeriod + "\n");

        const ProcessOutput download = kst2ctl({"--port", port, "download", file.string()});
        EXPECT_EQ(download.exitCode, 0) << download.err;
        const ProcessOutput same = kst2ctl({"--port", port, "diff", file.string()});
        EXPECT_EQ(same.exitCode, 0) << same.err;
        EXPECT_EQ(same.out, "");
        EXPECT_TRUE(fs::exists(state)) << "the download was not committed";
    }
}

TEST(Kst2ctlOnSimulator, AFileTheControllerCannotTakeIsRefusedBeforeAnyWrite)
{
    const ScratchDirectory dir("kst2ctl-refused");
    const fs::path trace = dir / "trace";
    BackgroundProcess simulator({KST2_SIM_PATH, "--trace"}, trace.string());
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    std::ofstream(dir / "letters.dat") << "24000 -8000 12x 5 ";
    std::ofstream(dir / "short.dat") << "1 2 3 ";
    std::string tooMany;
    for (int i = 0; i < 138; ++i)
        tooMany += "1 ";
    std::ofstream(dir / "long.dat") << tooMany;

    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"download", (dir / "letters.dat").string()}, "\"12x\" (value 3)"},
        {{"download", (dir / "short.dat").string()}, "ends after 3 values"},
        {{"download", (dir / "long.dat").string()}, "more than 137 values"},
        {{"download", (dir / "missing.dat").string()}, "cannot be opened (No such file or directory)"},
        {{"diff", (dir / "letters.dat").string()}, "\"12x\" (value 3)"},
        {{"upload", (dir / "no-folder" / "valve.dat").string()}, "cannot be created in that folder"},
    };
    for (const auto& [command, reason] : cases) {
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), command.begin(), command.end());
        const ProcessOutput output = kst2ctl(args);
        EXPECT_EQ(output.exitCode, 1) << command[1];
        EXPECT_NE(output.err.find(reason), std::string::npos) << output.err;
        EXPECT_EQ(output.out, "") << command[1];
    }
    const std::string traffic = contents(trace);
    EXPECT_NE(traffic.find("read 28..29"), std::string::npos) << traffic;
    EXPECT_EQ(traffic.find("| write"), std::string::npos) << traffic;
}

} // namespace
