// kst2ctl as a technician runs it: against libmodbus's RTU slave on a pseudo-terminal, and
// against kst2-sim.

#include "comm/hmserio.h"
#include "tests/support/child_process.h"
#include "tests/support/libmodbus_slave.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built kst2ctl with args and returns what runProcess reports. The program's path is put
// in front as the first argument. args is taken by value, so the insert never changes the caller's
// vector.
ProcessOutput kst2ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), KST2CTL_PATH);
    return runProcess(args);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error, so a check on a missing .info file or trace sees "" and fails on its own expectation.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits a settings file on whitespace into its values, so index 11 is the twelfth value however
// the file is spaced. The tests change entries by index and write them back with writeValues or by
// hand.
std::vector<std::string> fileValues(const fs::path& path)
{
    std::istringstream in(contents(path));
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Writes the values in the layout an upload produces: each value followed by one space, the last
// one included. The round-trip test checks this against an uploaded file.
void writeValues(const fs::path& path, const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& value : values)
        text += value + " ";
    std::ofstream(path) << text;
}

// Restore points and the stored port live in the data directory: every kst2ctl the tests start
// finds a scratch one there, never the user's.
class ScratchDataHome : public ::testing::Environment {
public:
    // Each test process gets its own folder, named by its pid, so two runs of the suite at the
    // same time share no restore points and no stored port.
    static fs::path path() { return fs::temp_directory_path() / ("kst2ctl-data-" + std::to_string(getpid())); }
    // Points XDG_DATA_HOME back at the scratch folder and overwrites whatever is set there, since
    // the third argument is 1. DataHome's destructor and the stored-port tests call it to undo
    // their own setting.
    static void use() { setenv("XDG_DATA_HOME", path().c_str(), 1); }
    // Runs once, before any test. The folder is created before the environment names it, so the
    // first kst2ctl a test starts already finds it.
    void SetUp() override
    {
        fs::create_directories(path());
        use();
    }
    // After the last test, removes the folder and everything kst2ctl left in it, restore points
    // included.
    void TearDown() override { fs::remove_all(path()); }
};
// Registering at static initialisation puts the environment in place before the tests run.
// googletest takes ownership of the object, so it is not deleted here. The pointer is kept only so
// that the call is made.
[[maybe_unused]] const ::testing::Environment* const scratchDataHome =
    ::testing::AddGlobalTestEnvironment(new ScratchDataHome);

// A data directory of one test's own, for the kst2ctl runs while it lives.
class DataHome {
public:
    // Creates the folder and its parents, then sets XDG_DATA_HOME to it. Every kst2ctl started
    // while the object lives keeps its restore points under path. Two DataHome objects must not
    // overlap: the first one destroyed would reset the variable to the scratch folder beneath the
    // other.
    explicit DataHome(fs::path path) : path_(std::move(path))
    {
        fs::create_directories(path_);
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    // Resets to the suite's scratch folder, not to whatever was set before this object was built.
    ~DataHome() { ScratchDataHome::use(); }
    // Copying is deleted because each copy's destructor would reset the environment again.
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

    // Where kst2ctl keeps restore points under this data home. The listing test fills the same
    // folder by hand.
    [[nodiscard]] fs::path restoreFolder() const { return path_ / "NRD_KST" / "restore"; }
    // The restore points' settings files, by name.
    [[nodiscard]] std::vector<fs::path> restorePoints() const
    {
        std::vector<fs::path> points;
        // The error code makes a missing restore folder yield an empty list instead of throwing.
        // An empty list is what a refused download must leave behind.
        std::error_code missing;
        // Only .dat files count, so the .info sidecars beside them are never listed as points of
        // their own.
        for (const fs::directory_entry& entry : fs::directory_iterator(restoreFolder(), missing))
            if (entry.path().extension() == ".dat")
                points.push_back(entry.path());
        // Sorting by path makes the result independent of directory order, so comparing it with a
        // vector, or with index 0, is stable.
        std::sort(points.begin(), points.end());
        return points;
    }

private:
    fs::path path_;
};

// The simulator's trace lines since `from` (a size of the trace taken before).
std::string trafficSince(const fs::path& trace, std::size_t from) { return contents(trace).substr(from); }

// Each test gets a fresh pseudo-terminal with a libmodbus RTU slave at id 1 behind it.
class Kst2ctl : public ::testing::Test {
protected:
    // Puts the slave's port and --timeout 300 in front of a command. Because these options always
    // come first here, the tests that put options after the command call kst2ctl directly.
    std::vector<std::string> on(std::vector<std::string> command) const
    {
        command.insert(command.begin(), {"--port", line_.slavePath(), "--timeout", "300"});
        return command;
    }

    PseudoTerminal line_;
    // Declared after line_, so it is built only once the terminal exists; members are constructed
    // in declaration order. Runs that go through on() reach it without --device, while --device 9
    // gets a time-out.
    LibmodbusSlave slave_{line_, 1};
};

// 0xFFFE is 65534, which read as a signed 16-bit value is -2. So the third line shows -2, and each
// line carries the reference's name between the number and the value.
TEST_F(Kst2ctl, ReadPrintsReferenceNameAndSignedValue)
{
    slave_.reg(122) = 7;
    slave_.reg(123) = 4000;
    slave_.reg(124) = 0xFFFE;
    const ProcessOutput output = kst2ctl(on({"read", "122", "3"}));
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "122 manifold_offset 7\n123 default_pressure 4000\n124 dither_slave -2\n");

    // A name in place of a number reads the same register and prints the same line.
    const ProcessOutput byName = kst2ctl(on({"read", "default_pressure"}));
    EXPECT_EQ(byName.out, "123 default_pressure 4000\n");
    slave_.reg(154) = 1;
    // 02_sp_used begins with digits yet is resolved as a name, not taken as reference 2.
    const ProcessOutput leadingDigits = kst2ctl(on({"read", "02_sp_used"}));
    EXPECT_EQ(leadingDigits.out, "154 02_sp_used 1\n") << leadingDigits.err;
}

TEST_F(Kst2ctl, UnnamedRegistersShowADash)
{
    // 238 lies past the last named reference, 237, so its name column is a dash. 0x8000 read as
    // signed is -32768, the lowest 16-bit value.
    slave_.reg(238) = 0x8000;
    const ProcessOutput output = kst2ctl(on({"read", "237", "2"}));
    EXPECT_EQ(output.out, "237 table_p6 0\n238 - -32768\n");
}

TEST_F(Kst2ctl, WritesOneOrSeveralRegistersAndCommits)
{
    EXPECT_EQ(kst2ctl(on({"write", "default_pressure", "4500"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(123), 4500);
    // The values go to consecutive registers from 194. -1 and 65535 both land as 0xFFFF, the
    // signed and unsigned spellings of the same word, and 0x7fff is read as hex.
    EXPECT_EQ(kst2ctl(on({"write", "194", "-1", "0x7fff", "65535"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(194), 0xFFFF);
    EXPECT_EQ(slave_.reg(195), 0x7FFF);
    EXPECT_EQ(slave_.reg(196), 0xFFFF);
    // commit is checked only by the fixed value it leaves in register 144 of the slave.
    EXPECT_EQ(kst2ctl(on({"commit"})).exitCode, 0);
    EXPECT_EQ(slave_.reg(144), 4660);
}

// Options stand before or after the command; a negative value is an operand, not an option.
TEST_F(Kst2ctl, OptionsMayFollowTheCommand)
{
    slave_.reg(123) = 4000;
    const std::string port = line_.slavePath();
    // The three lists vary where options stand and use both the separate-value form and the =
    // form. The third adds --retries and --device 1 after the operand.
    const std::vector<std::vector<std::string>> reads = {
        {"read", "123", "--port", port, "--timeout", "300"},
        {"--timeout=300", "read", "--port=" + port, "123"},
        {"read", "--retries", "1", "123", "--port", port, "--device", "1"},
    };
    for (const auto& args : reads) {
        const ProcessOutput output = kst2ctl(args);
        EXPECT_EQ(output.exitCode, 0) << ::testing::PrintToString(args) << output.err;
        EXPECT_EQ(output.out, "123 default_pressure 4000\n") << ::testing::PrintToString(args);
    }

    // -5 is taken as a value, not an option: 65536 - 5 = 65531, which is 0xFFFB.
    ASSERT_EQ(kst2ctl({"write", "124", "-5", "--port", port}).exitCode, 0);
    EXPECT_EQ(slave_.reg(124), 0xFFFB);
    // After --, -7 is an operand too, so 125 gets -6 (0xFFFA) and 126 gets -7 (0xFFF9).
    ASSERT_EQ(kst2ctl({"write", "125", "-6", "--port", port, "--", "-7"}).exitCode, 0);
    EXPECT_EQ(slave_.reg(125), 0xFFFA);
    EXPECT_EQ(slave_.reg(126), 0xFFF9);

    // An option after the command is not ignored: this one sends to a slave that is not there.
    const ProcessOutput elsewhere = kst2ctl(on({"read", "123", "--device", "9"}));
    // Exit 1 with a time-out shows that --device 9, given after the command, reached the request.
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_NE(elsewhere.err.find("reply time-out (132)"), std::string::npos) << elsewhere.err;
}

TEST_F(Kst2ctl, HelpAnywherePrintsTheUsageAndSendsNothing)
{
    // Help is asked for first, after operands, after an unknown command with a bad timeout, and
    // where --port would otherwise take it as its value. Help wins in each case.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"--help"},
        {"read", "123", "-h"},
        {"write", "123", "5", "--help"},
        {"frobnicate", "--timeout", "0", "-h"},
        {"--port", "--help"},
    };
    for (const auto& args : cases) {
        const ProcessOutput output = kst2ctl(on(args));
        EXPECT_EQ(output.exitCode, 0) << ::testing::PrintToString(args);
        EXPECT_TRUE(output.out.starts_with("usage: kst2ctl")) << output.out;
        EXPECT_NE(output.out.find("names"), std::string::npos);
        EXPECT_NE(output.out.find("--no-restore-point"), std::string::npos);
        EXPECT_EQ(output.err, "") << ::testing::PrintToString(args);
    }
    // readUntilQuiet finds no bytes, so none of the six runs sent a request.
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{});
}

TEST_F(Kst2ctl, ModbusFailuresNameTheDeviceTheResultAndExitOne)
{
    const std::string device = line_.slavePath();
    // The libmodbus slave holds no register 28, so it answers with an exception, and the message
    // names the read.
    const ProcessOutput notHeld = kst2ctl(on({"read", "28", "2"}));
    EXPECT_EQ(notHeld.exitCode, 1);
    EXPECT_EQ(notHeld.err, "kst2ctl: " + device + ": exception: illegal data address (162) on read 28\n");

    // Nothing answers at id 9, so the request times out. The message names the write by its first
    // register.
    const ProcessOutput silent = kst2ctl(on({"--device", "9", "write", "123", "1"}));
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_EQ(silent.err, "kst2ctl: " + device + ": reply time-out (132) on write 123\n");

    // A port that cannot be opened is named by the path given, and the failure is placed at the
    // open.
    const ProcessOutput missing = kst2ctl({"--port", "/dev/no-such-port", "read", "123"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kst2ctl: /dev/no-such-port: port cannot be opened (66) on open\n");

    // Not in the dialout group: the message says what to do about it.
    const int denied = withOpenDenied(line_.slavePath(), [&] {
        // The checks are folded into 0 or 1 so that withOpenDenied can hand back one integer. 0
        // means that exit 1, the permission message and the dialout hint all held.
        const ProcessOutput output = kst2ctl(on({"read", "123"}));
        return output.exitCode == 1 && output.err.starts_with("kst2ctl: " + device + ": permission denied (68)") &&
                       output.err.find("sudo adduser $USER dialout") != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(denied, 0);
}

// One line saying what is wrong and one pointing to the help, nothing on stdout or the line.
TEST_F(Kst2ctl, UsageErrorsExitTwoWithOneLineAndSendNothing)
{
    // Every case goes through on(), so port and timeout are always valid and each refusal comes
    // from the rest. Some bounds: COUNT 126 is one past 125; two registers from 65536 run past the
    // last one; 65536 lies outside -32768..65535; after --, "--timeout" is just a bad value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"read"}, "read needs a register"},
        {{"read", "no_such_register"}, "unknown register no_such_register"},
        {{"read", "0"}, "unknown register 0"},
        {{"read", "123", "126"}, "COUNT must be 1..125, not 126"},
        {{"read", "65536", "2"}, "the block runs past register 65536"},
        {{"write", "123"}, "write takes a register and 1..100 values"},
        {{"write", "123", "65536"}, "bad value 65536 (-32768..65535)"},
        {{"write", "123", "12x"}, "bad value 12x (-32768..65535)"},
        {{"write", "123", "--5"}, "bad value --5 (-32768..65535)"},
        {{"write", "123", "-0x-5"}, "bad value -0x-5 (-32768..65535)"},
        {{"write", "123", "0x"}, "bad value 0x (-32768..65535)"},
        {{"write", "123", "--", "--timeout"}, "bad value --timeout (-32768..65535)"},
        {{"commit", "now"}, "commit takes no operands"},
        {{"names", "all"}, "names takes no operands"},
        {{"upload"}, "upload takes one settings file"},
        {{"download", "a.dat", "b.dat"}, "download takes one settings file"},
        {{"diff"}, "diff takes one settings file"},
        {{"restore-points", "all"}, "restore-points takes no operands"},
        {{"read", "123", "--units"}, "--units goes with diff only"},
        {{"diff", "a.dat", "--yes"}, "--yes goes with download only"},
        {{"download", "a.dat", "--dry-run=1"}, "--dry-run takes no value"},
        {{"--device", "256", "read", "123"}, "bad value for --device: 256"},
        {{"read", "123", "--retries=11"}, "bad value for --retries: 11"},
        {{"--timeout", "0", "read", "123"}, "bad value for --timeout: 0"},
        {{"read", "123", "--timeout"}, "--timeout needs a value"},
        {{"--device", "--timeout", "300", "read", "123"}, "--device needs a value"},
        {{"--port=", "read", "123"}, "--port needs a name"},
        {{"--bogus", "1", "read", "123"}, "unknown option --bogus"},
    };
    for (const auto& [args, message] : cases) {
        const ProcessOutput output = kst2ctl(on(args));
        EXPECT_EQ(output.exitCode, 2) << ::testing::PrintToString(args);
        // Exit 2 and the two-line form set usage errors apart from Modbus failures, which exit 1.
        EXPECT_EQ(output.err, "kst2ctl: " + message + "\nTry 'kst2ctl --help'.\n");
        EXPECT_EQ(output.out, "");
    }
    // Even after thirty refused runs, nothing reached the line.
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{});
}

// Every named register, and from which controller version it is there: the versions are the
// ones at which the settings files of the Upload dialog grow.
TEST(Kst2ctlNames, ListsEveryNamedRegisterWithTheVersionThatBroughtIt)
{
    // names needs no controller: the port given cannot exist, yet the command exits 0.
    const ProcessOutput output = kst2ctl({"--port", "/dev/no-such-port", "names"});
    ASSERT_EQ(output.exitCode, 0) << output.err;
    std::vector<std::string> lines;
    std::istringstream in(output.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // 137 names, the same count as the values in an upload from a version 720 controller in the
    // round-trip test.
    ASSERT_EQ(lines.size(), 137u);
    EXPECT_EQ(lines.front(), "101 min_manifold (from 6.05)");
    EXPECT_EQ(lines.back(), "237 table_p6 (from 7.20)");
    // Entries with no version are printed bare, as stroke_gain and 02_sp_used are.
    const std::vector<std::string> expected = {
        "112 stroke_gain",
        "154 02_sp_used",
        "155 speed_p_min (from 1.40)",
        "176 force_o2 (from 1.40)",
        "177 f_heater (from 4.40)",
        "187 delay_timer (from 4.40)",
        "188 alt_start_pressure (from 4.62)",
        "189 speed_threshold (from 4.63)",
        "204 o2_sp0 (from 6.00)",
        "205 o2_sp1 (from 6.05)",
        "214 man_schedule_en (from 6.05)",
        "215 pwm_timeout (from 7.20)",
    };
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // std::stoi reads the leading reference and stops at the space. Each reference must exceed the
    // one before, so the list rises strictly and has no duplicates.
    int previous = 0;
    for (const std::string& line : lines) {
        const int reference = std::stoi(line);
        EXPECT_GT(reference, previous) << line;
        previous = reference;
    }
}

TEST(Kst2ctlStoredPort, DefaultsToTheStoredPortName)
{
    PseudoTerminal line;
    LibmodbusSlave slave(line, 1);
    slave.reg(123) = 4321;
    // A data home named by pid, separate from the scratch one. The link ports/COM4 points at the
    // slave's terminal, and comm_config.dat holds the name COM4.
    const fs::path dataHome = fs::temp_directory_path() / ("kst2ctl-home-" + std::to_string(getpid()));
    fs::create_directories(dataHome / "NRD_KST" / "ports");
    fs::create_symlink(line.slavePath(), dataHome / "NRD_KST" / "ports" / "COM4");
    std::ofstream(dataHome / "NRD_KST" / "comm_config.dat") << "COM4";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // No --port is given, so the port comes from the stored name.
    const ProcessOutput output = kst2ctl({"read", "123"});
    // A failure names the device the stored name resolves to.
    const ProcessOutput silent = kst2ctl({"read", "123", "--device", "9", "--timeout", "300"});
    // Both runs finish before the environment is put back and the folder removed, because each of
    // them needs the stored name.
    ScratchDataHome::use();
    fs::remove_all(dataHome);
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "123 default_pressure 4321\n");
    // The message names ports/COM4, the link, not the terminal it points at.
    EXPECT_EQ(silent.err, "kst2ctl: " + (dataHome / "NRD_KST" / "ports" / "COM4").string() +
                              ": reply time-out (132) on read 123\n");
}

TEST(Kst2ctlStoredPort, ANameOfControlBytesIsShownEscaped)
{
    const fs::path dataHome = fs::temp_directory_path() / ("kst2ctl-home-" + std::to_string(getpid()));
    fs::create_directories(dataHome / "NRD_KST");
    // The stored name is made of control bytes and a byte above 0x7F, written in binary mode so
    // they reach the file unchanged.
    std::ofstream(dataHome / "NRD_KST" / "comm_config.dat", std::ios::binary) << "\x1b]0;x\x07\x9b";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const ProcessOutput output = kst2ctl({"read", "123"});
    ScratchDataHome::use();
    fs::remove_all(dataHome);
    EXPECT_EQ(output.exitCode, 1);
    // Each such byte must appear as a \x escape with upper-case hex digits, and the printable ones
    // as they are.
    EXPECT_NE(output.err.find("\\x1B]0;x\\x07\\x9B"), std::string::npos) << output.err;
    // Where char is signed, a byte of 0x80 or more is negative and fails byte >= ' '. Otherwise it
    // fails < 0x7F. Either way, only newline and printable ASCII pass.
    for (const char byte : output.err)
        EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte < 0x7F)) << static_cast<int>(byte);
}

TEST(Kst2ctlOnSimulator, ReadsWritesAndCommitsAcrossARestart)
{
    const fs::path state = fs::temp_directory_path() / ("kst2ctl-sim-state-" + std::to_string(getpid()));
    // Removing the state first makes the first simulator start with no saved values.
    fs::remove(state);
    {
        BackgroundProcess simulator({KST2_SIM_PATH, "--state", state.string()});
        // The simulator's first output line is the port to use. An empty line means it never got
        // that far.
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        // 28 and 29 have no names. 28 reads 720, the same figure scan prints after the id.
        EXPECT_EQ(kst2ctl({"--port", port, "read", "28", "2"}).out, "28 - 720\n29 - 0\n");
        EXPECT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4750"}).exitCode, 0);
        EXPECT_EQ(kst2ctl({"--port", port, "write", "204", "9800", "9900"}).exitCode, 0);
        EXPECT_EQ(kst2ctl({"--port", port, "commit"}).exitCode, 0);
        // SIGTERM is expected to end the simulator with status 0 once the commit is done.
        EXPECT_EQ(simulator.stop(SIGTERM), 0);
    }
    // Values that reached the state through commit come back after the restart: 4750 for
    // default_pressure, and 9800 and 9900 from 204.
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
    // Each firmware is paired with the number of values its upload holds: 137 for 720 and 114 for
    // 605.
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
        // The file ends with a space after its last value, the layout writeValues copies.
        EXPECT_EQ(contents(file).back(), ' ');
        // Where the file comes from, beside it: a download to another valve then asks.
        const std::string origin = contents(fs::path(file).replace_extension(".info"));
        // The .info sidecar beside the file gives the firmware and the serial on consecutive
        // lines.
        EXPECT_NE(origin.find(std::string("firmware: ") + firmwareVersion + "\nserial: 21457\n"), std::string::npos)
            << origin;
        // The file's values at 11 and 107 belong to default_pressure and dither_period. They are
        // kept to compare with the diff.
        const std::string defaultPressure = values[11];
        const std::string ditherPeriod = values[107];

        ASSERT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4321"}).exitCode, 0);
        ASSERT_EQ(kst2ctl({"--port", port, "write", "dither_period", "77"}).exitCode, 0);
        const ProcessOutput differs = kst2ctl({"--port", port, "diff", file.string()});
        EXPECT_EQ(differs.exitCode, 0) << differs.err;
        // diff prints reference, name, the controller's value, then the file's. Two registers
        // changed, so there are two lines.
        EXPECT_EQ(differs.out,
                  "123 default_pressure 4321 " + defaultPressure + "\n105 dither_period 77 " + ditherPeriod + "\n");

        // The download puts the file's values back, so the diff that follows is empty.
        const ProcessOutput download = kst2ctl({"--port", port, "download", file.string()});
        EXPECT_EQ(download.exitCode, 0) << download.err;
        const ProcessOutput same = kst2ctl({"--port", port, "diff", file.string()});
        EXPECT_EQ(same.exitCode, 0) << same.err;
        EXPECT_EQ(same.out, "");
        // The state file did not exist before this iteration, in a fresh folder, so its presence
        // shows that the download committed.
        EXPECT_TRUE(fs::exists(state)) << "the download was not committed";
    }
}

TEST(Kst2ctlOnSimulator, AFileTheControllerCannotTakeIsRefusedBeforeAnyWrite)
{
    const ScratchDirectory dir("kst2ctl-refused");
    const fs::path trace = dir / "trace";
    // The simulator's trace goes to the file, so the test can look for writes afterwards.
    BackgroundProcess simulator({KST2_SIM_PATH, "--trace"}, trace.string());
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    // letters.dat has 12x as its third value; short.dat holds three values; bytes.dat holds a byte
    // above 0x7F followed by a typed backslash and x41. The read-only file is mode 0440, and the
    // pipe has no reader.
    std::ofstream(dir / "letters.dat") << "24000 -8000 12x 5 ";
    std::ofstream(dir / "short.dat") << "1 2 3 ";
    std::ofstream(dir / "bytes.dat") << "24000 \x90\\x41 5 ";
    std::ofstream(dir / "read-only.dat") << "kept ";
    fs::permissions(dir / "read-only.dat", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(mkfifo((dir / "pipe.dat").c_str(), 0600), 0);

    // Each case expects exit 1, nothing on stdout, and the reason somewhere in stderr.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"download", (dir / "letters.dat").string()}, "\"12x\" (value 3)"},
        {{"download", (dir / "short.dat").string()}, "ends after 3 values"},
        {{"download", (dir / "missing.dat").string()}, "cannot be opened (No such file or directory)"},
        {{"diff", (dir / "letters.dat").string()}, "\"12x\" (value 3)"},
        {{"upload", (dir / "no-folder" / "valve.dat").string()}, "cannot be created in that folder"},
        // The file's bytes escaped once, a backslash among them, so the text says what the file holds.
        {{"download", (dir / "bytes.dat").string()}, ": \"\\x90\\x5Cx41\" (value 2)."},
        {{"upload", (dir / "read-only.dat").string()}, "read-only.dat: The file is read-only."},
        {{"upload", (dir / "pipe.dat").string()}, "pipe.dat: The file is not a regular file."},
    };
    for (const auto& [command, reason] : cases) {
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), command.begin(), command.end());
        const ProcessOutput output = kst2ctl(args);
        EXPECT_EQ(output.exitCode, 1) << command.back();
        EXPECT_NE(output.err.find(reason), std::string::npos) << output.err;
        EXPECT_EQ(output.out, "") << command.back();
    }
    const std::string traffic = contents(trace);
    // The trace shows a read of 28..29, so the line was reached, yet no write appears anywhere in
    // it.
    EXPECT_NE(traffic.find("read 28..29"), std::string::npos) << traffic;
    EXPECT_EQ(traffic.find("| write"), std::string::npos) << traffic;
    // What is not the file to write stays as it was.
    EXPECT_EQ(contents(dir / "read-only.dat"), "kept ");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.dat"));
}

// A file saved from another valve gives this one its settings, not its serial number or address.
TEST(Kst2ctlOnSimulator, ADownloadKeepsTheValvesOwnSerialNumberAndAddress)
{
    const ScratchDirectory dir("kst2ctl-identity");
    const fs::path file = dir / "other-valve.dat";
    BackgroundProcess simulator({KST2_SIM_PATH});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    // An upload first gives a file from this very controller. It is then changed to look like
    // another valve's file.
    ASSERT_EQ(kst2ctl({"--port", port, "upload", file.string()}).exitCode, 0);
    // The controller's own serial_number and modbus_address, read before the download.
    const std::string own = kst2ctl({"--port", port, "read", "serial_number", "2"}).out;
    std::vector<std::string> values = fileValues(file);
    values[11] = "4321"; // default_pressure
    values[22] = "1234"; // serial_number
    values[23] = "7";    // modbus_address
    std::string text;
    for (const std::string& value : values)
        text += value + " ";
    std::ofstream(file) << text;

    const ProcessOutput download = kst2ctl({"--port", port, "download", file.string()});
    EXPECT_EQ(download.exitCode, 0) << download.err;
    // The notes give the controller's values, 21457 and 1, against the file's 1234 and 7. Exit 0
    // shows they are notes, not failures.
    EXPECT_NE(download.err.find("kept the controller's serial_number 21457 (the file has 1234)"), std::string::npos)
        << download.err;
    EXPECT_NE(download.err.find("kept the controller's modbus_address 1 (the file has 7)"), std::string::npos)
        << download.err;
    EXPECT_EQ(kst2ctl({"--port", port, "read", "serial_number", "2"}).out, own);
    // Afterwards only 134 and 135 differ, so default_pressure took the file's 4321 while the
    // identity stayed.
    EXPECT_EQ(kst2ctl({"--port", port, "diff", file.string()}).out,
              "134 serial_number 21457 1234\n135 modbus_address 1 7\n");
}

// A failure past the open names the device and the request that failed, whichever command ran.
TEST(Kst2ctlOnSimulator, FailuresAfterTheOpenNameTheDeviceAndTheRequest)
{
    const ScratchDirectory dir("kst2ctl-failures");
    const fs::path file = dir / "valve.dat";
    // 137 values, each of them 1, as a version 720 controller takes.
    std::string values;
    for (int i = 0; i < 137; ++i)
        values += "1 ";
    std::ofstream(file) << values;

    struct Case {
        std::vector<std::string> fault;
        std::vector<std::string> command;
        std::string failure;
    };
    // Judging by the expectations, --silent answers nothing, --exception CODE:FIRST-LAST answers
    // that range with an exception, and --drop-every N loses requests. With 4:112-112, the failure
    // names the whole block read 112..131 that contains 112.
    const Case cases[] = {
        {{"--silent"}, {"upload", file.string()}, "reply time-out (132) on read 28..29"},
        {{"--exception", "2:215-237"},
         {"upload", file.string()},
         "exception: illegal data address (162) on read 215..237"},
        {{"--exception", "2:215-237"},
         {"diff", file.string()},
         "exception: illegal data address (162) on read 215..237"},
        {{"--exception", "4:112-112"},
         {"download", file.string()},
         "exception: slave device failure (164) on read 112..131"},
        // The download's first write is its 13th request, after the version and the image's
        // reads. Every value is 1, forced inputs among them.
        {{"--drop-every", "13"}, {"download", "--yes", file.string()}, "reply time-out (132) on write 112"},
        {{"--exception", "4:144-144"}, {"commit"}, "exception: slave device failure (164) on write 144"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(::testing::PrintToString(failing.fault) + " " + failing.command[0]);
        std::vector<std::string> simulatorArgs = {KST2_SIM_PATH};
        simulatorArgs.insert(simulatorArgs.end(), failing.fault.begin(), failing.fault.end());
        BackgroundProcess simulator(simulatorArgs);
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = failing.command;
        // Port and timeout follow the command here, so options after it are exercised on every
        // command.
        args.insert(args.end(), {"--port", port, "--timeout", "300"});
        const ProcessOutput output = kst2ctl(args);
        EXPECT_EQ(output.exitCode, 1);
        // The failure is the first line the line's end leaves; a download's --yes notes come before.
        EXPECT_NE(("\n" + output.err).find("\nkst2ctl: " + port + ": " + failing.failure + "\n"), std::string::npos)
            << output.err;
    }
}

// A download shows what it changes, then keeps the controller's settings as they were before
// its first write.
TEST(Kst2ctlDownload, ShowsWhatItChangesAndKeepsARestorePointBeforeItsFirstWrite)
{
    const ScratchDirectory dir("kst2ctl-restore");
    // The restore points of this test go to its own folder, where restorePoints can count them.
    const DataHome home(dir / "data");
    const fs::path trace = dir / "trace";
    const fs::path file = dir / "valve.dat";
    BackgroundProcess simulator({KST2_SIM_PATH, "--trace"}, trace.string());
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(kst2ctl({"--port", port, "upload", file.string()}).exitCode, 0);
    // The controller now differs from the file in one setting.
    ASSERT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4321"}).exitCode, 0);

    // The trace's size is taken first, so trafficSince sees only the download's requests.
    const std::size_t before = contents(trace).size();
    const ProcessOutput download = kst2ctl({"--port", port, "download", file.string()});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    const std::vector<fs::path> points = home.restorePoints();
    ASSERT_EQ(points.size(), 1u);
    // The download prints the one differing line (controller 4321, file 4000), a count, the
    // restore point's path, and then the verification.
    EXPECT_EQ(download.out, "123 default_pressure 4321 4000\n1 setting differs.\nRestore point: " +
                                points[0].string() + "\nDownload verified: 1 setting changed.\n");
    // The restore point holds 4321, the controller's value before the download wrote 4000.
    EXPECT_EQ(fileValues(points[0])[11], "4321") << "the restore point holds what the download replaced";
    const std::string sidecar = contents(fs::path(points[0]).replace_extension(".info"));
    for (const char* line : {"firmware: 720\n", "serial: 21457\n", "trigger: kst2ctl download\n"})
        EXPECT_NE(sidecar.find(line), std::string::npos) << sidecar;
    // On the line, the whole image is read before any write, and again after the commit.
    const std::string traffic = trafficSince(trace, before);
    // The reads of the whole image up to 215..237 come before the first write. A read of 215..237
    // after the commit at 144 shows the verification.
    const std::size_t firstWrite = traffic.find("| write");
    ASSERT_NE(firstWrite, std::string::npos) << traffic;
    EXPECT_LT(traffic.find("| read 215..237"), firstWrite) << traffic;
    const std::size_t commit = traffic.find("| write 144 = 4660");
    ASSERT_NE(commit, std::string::npos) << traffic;
    EXPECT_NE(traffic.find("| read 215..237", commit), std::string::npos) << traffic;
    EXPECT_EQ(kst2ctl({"--port", port, "read", "default_pressure"}).out, "123 default_pressure 4000\n");

    const std::size_t again = contents(trace).size();
    // The controller now matches the file.
    const ProcessOutput same = kst2ctl({"--port", port, "download", file.string()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "Nothing to change.\n");
    EXPECT_EQ(trafficSince(trace, again).find("| write"), std::string::npos);
    // Nothing to change means no restore point either; the count stays at one.
    EXPECT_EQ(home.restorePoints().size(), 1u);
}

// A value the controller does not keep: the download is saved, the register named, exit 1.
TEST(Kst2ctlDownload, NamesARegisterTheControllerDidNotKeep)
{
    const ScratchDirectory dir("kst2ctl-verify");
    const DataHome home(dir / "data");
    const fs::path file = dir / "valve.dat";
    // The simulator drops writes to 123 while answering as if they were made.
    BackgroundProcess simulator({KST2_SIM_PATH, "--drop-writes-to", "123"});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(kst2ctl({"--port", port, "upload", file.string()}).exitCode, 0);
    std::vector<std::string> values = fileValues(file);
    values[11] = "4500"; // default_pressure, which the controller drops
    values[20] = "9000"; // max_pressure, which it keeps
    writeValues(file.string(), values);
    const ProcessOutput download = kst2ctl({"--port", port, "download", file.string()});
    EXPECT_EQ(download.exitCode, 1);
    // Exit 1 and two lines: the register that was not kept, then the summary. The write to 132
    // still stood.
    EXPECT_EQ(download.err, "kst2ctl: 123 default_pressure holds 4000, the download wrote 4500\n"
                            "kst2ctl: download saved but not verified: 1 register differs\n");
    EXPECT_EQ(kst2ctl({"--port", port, "read", "max_pressure"}).out, "132 max_pressure 9000\n");
}

// What a download needs --yes for, a dry run, and a restore point that cannot be kept: nothing
// is written, and no restore point is left behind.
TEST(Kst2ctlDownload, WritesNothingUntilToldToGoOn)
{
    const ScratchDirectory dir("kst2ctl-ask");
    const fs::path trace = dir / "trace";
    BackgroundProcess simulator({KST2_SIM_PATH, "--trace"}, trace.string());
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    const fs::path saved = dir / "valve.dat";
    // saved is the controller's present settings. Every other file is built from it.
    ASSERT_EQ(kst2ctl({"--port", port, "upload", saved.string()}).exitCode, 0);
    std::vector<std::string> values = fileValues(saved);
    // Each file built below differs in default_pressure, so every case first prints that diff
    // line.
    values[11] = "4500"; // default_pressure: each file changes the controller
    const std::string changed = (dir / "changed.dat").string();
    const std::string otherValve = (dir / "other-valve.dat").string();
    const std::string otherVersion = (dir / "other-version.dat").string();
    const std::string forced = (dir / "forced.dat").string();
    writeValues(changed, values);
    writeValues(otherValve, values);
    // other-valve has the same values but a sidecar with serial 999.
    std::ofstream(dir / "other-valve.info") << "firmware: 720\nserial: 999\n";
    writeValues(otherVersion, values);
    // other-version claims firmware 605. Its message offers no --yes.
    std::ofstream(dir / "other-version.info") << "firmware: 605\nserial: 21457\n";
    const std::string longer = (dir / "longer.dat").string();
    // longer holds one value more than the 137 that a version 720 controller takes.
    std::vector<std::string> longerValues = values;
    longerValues.push_back("1");
    writeValues(longer, longerValues);
    // f_act is set only after the other files are written, so forced.dat alone carries it.
    values[70] = "1"; // f_act
    writeValues(forced, values);
    // No restore point can be kept where a file has the folder's name.
    const fs::path blocked = dir / "blocked";
    // A file named restore stands where the restore folder would be, so no restore point can be
    // created there.
    fs::create_directories(blocked / "NRD_KST");
    std::ofstream(blocked / "NRD_KST" / "restore") << "";
    const fs::path data = dir / "data";

    struct Case {
        std::vector<std::string> command;
        fs::path dataHome;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"download", forced}, data, 1, ": the file forces an input (f_act 1); --yes downloads it all the same\n"},
        {{"download", otherValve},
         data,
         1,
         ": the file comes from the valve with serial number 999, this one is 21457; --yes downloads it all the "
         "same\n"},
        {{"download", otherVersion}, data, 1, ": the file comes from a controller of version 6.05, this one is 7.20"},
        {{"download", longer},
         data,
         1,
         ": the file holds 1 value more than a controller of version 7.20 takes, left out; --yes downloads"},
        {{"download", "--dry-run", changed}, data, 0, ""},
        // A dry run tells what the download would need --yes for.
        {{"download", "--dry-run", forced}, data, 0, "forces an input (f_act 1); --yes downloads it all the same"},
        {{"download", changed}, blocked, 1, "kst2ctl: no restore point could be kept, nothing written"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(::testing::PrintToString(refused.command));
        // One DataHome per iteration. It is destroyed at the end of each pass, before the next one
        // is built.
        const DataHome home(refused.dataHome);
        const std::size_t before = contents(trace).size();
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), refused.command.begin(), refused.command.end());
        const ProcessOutput output = kst2ctl(args);
        EXPECT_EQ(output.exitCode, refused.exitCode);
        // err must be empty exactly when none is expected. The find that follows always matches an
        // empty string, so the empty case is settled here.
        EXPECT_EQ(output.err.empty(), refused.err.empty()) << output.err;
        EXPECT_NE(output.err.find(refused.err), std::string::npos) << output.err;
        EXPECT_TRUE(output.out.starts_with("123 default_pressure 4000 4500\n")) << output.out;
        EXPECT_EQ(output.out.find("Restore point"), std::string::npos) << output.out;
        // Whatever was refused or dry-run, no write request appears in the trace since before.
        EXPECT_EQ(trafficSince(trace, before).find("| write"), std::string::npos);
        EXPECT_EQ(home.restorePoints(), std::vector<fs::path>{});
    }

    {
        // The block ends this DataHome before the one for blocked below is built.
        const DataHome home(data);
        const ProcessOutput yes = kst2ctl({"--port", port, "download", "--yes", forced});
        EXPECT_EQ(yes.exitCode, 0) << yes.err;
        EXPECT_NE(yes.err.find("forces an input (f_act 1); going on (--yes)"), std::string::npos) << yes.err;
        EXPECT_EQ(home.restorePoints().size(), 1u);
        // f_act (182) reads 1, so the --yes download really wrote.
        EXPECT_EQ(kst2ctl({"--port", port, "read", "f_act"}).out, "182 f_act 1\n");
    }
    const DataHome home(blocked);
    // --no-restore-point goes on despite the blocked folder. default_pressure returns from the
    // forced file's 4500 to saved's 4000.
    const ProcessOutput without = kst2ctl({"--port", port, "download", "--no-restore-point", saved.string()});
    EXPECT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(without.out.find("Restore point"), std::string::npos) << without.out;
    EXPECT_EQ(kst2ctl({"--port", port, "read", "default_pressure"}).out, "123 default_pressure 4000\n");
}

// Newest first, only the connected valve's, each with what its sidecar says.
TEST(Kst2ctlRestorePoints, ListsTheConnectedValvesNewestFirst)
{
    const ScratchDirectory dir("kst2ctl-list");
    const DataHome home(dir / "data");
    fs::create_directories(home.restoreFolder());
    // Writes a one-value .dat and, when a sidecar text is given, the matching .info.
    const auto keep = [&home](const std::string& name, const std::string& sidecar) {
        std::ofstream(home.restoreFolder() / (name + ".dat")) << "1 ";
        if (!sidecar.empty())
            std::ofstream(home.restoreFolder() / (name + ".info")) << sidecar;
    };
    keep("21457_2024-03-07_101500", "serial: 21457\ntime: 2024-03-07 10:15:00\ntrigger: Pressure Settings\n");
    keep("21457_2025-01-02_080000", "serial: 21457\ntime: 2025-01-02 08:00:00\ntrigger: kst2ctl download\n");
    keep("21457_2023-11-30_235959", ""); // its sidecar lost
    // A point for another serial, which the listing must leave out.
    keep("12345_2025-06-01_120000", "serial: 12345\ntime: 2025-06-01 12:00:00\ntrigger: Upload\n");
    BackgroundProcess simulator({KST2_SIM_PATH});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());

    const ProcessOutput output = kst2ctl({"--port", port, "restore-points"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::string folder = home.restoreFolder().string() + "/";
    // Points are ordered by their sidecar times, newest first. The one without a sidecar shows a
    // dash for each field and comes after the dated ones here.
    EXPECT_EQ(output.out, "2025-01-02 08:00:00 kst2ctl download " + folder + "21457_2025-01-02_080000.dat\n" +
                              "2024-03-07 10:15:00 Pressure Settings " + folder + "21457_2024-03-07_101500.dat\n" +
                              "- - " + folder + "21457_2023-11-30_235959.dat\n");
}

// diff --units shows a register as its settings dialog does, on each air/fuel scale; plain diff
// stays raw.
TEST(Kst2ctlDiff, InUnitsShowsTheDialogsValuesAndLabels)
{
    const ScratchDirectory dir("kst2ctl-units");
    struct Case {
        const char* firmwareVersion;
        const char* afrFactor;
        const char* o2SetPoint; // 15.48 on the usual factor
        std::string o2Line;
    };
    // On 720, the expected numbers fit value × factor / 100000: 9000 × 172 gives 15.48, and with
    // 155 it gives 13.95. On 460, the same 15.48 comes from 900, a tenth of that.
    const Case cases[] = {
        {"720", "172", "9000", "114 o2_sp 15.48 17.20 AFR (O2 Sensor Set Point)\n"},
        {"720", "155", "9000", "114 o2_sp 13.95 15.50 AFR (O2 Sensor Set Point)\n"},
        {"460", "172", "900", "114 o2_sp 15.48 17.20 AFR (O2 Sensor Set Point)\n"},
    };
    for (const Case& scale : cases) {
        SCOPED_TRACE(std::string(scale.firmwareVersion) + " " + scale.afrFactor);
        const fs::path file = dir / (std::string("valve-") + scale.firmwareVersion + ".dat");
        BackgroundProcess simulator({KST2_SIM_PATH, "--firmware", scale.firmwareVersion});
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        // afr_factor is written before the upload, so the file and the controller share it.
        ASSERT_EQ(kst2ctl({"--port", port, "write", "afr_factor", scale.afrFactor}).exitCode, 0);
        ASSERT_EQ(kst2ctl({"--port", port, "upload", file.string()}).exitCode, 0);
        ASSERT_EQ(kst2ctl({"--port", port, "write", "stroke_gain", "900"}).exitCode, 0);
        ASSERT_EQ(kst2ctl({"--port", port, "write", "o2_sp", scale.o2SetPoint}).exitCode, 0);
        // Three registers now differ. stroke_gain has no unit and stays raw even with --units.
        ASSERT_EQ(kst2ctl({"--port", port, "write", "default_pressure", "4321"}).exitCode, 0);

        const ProcessOutput units = kst2ctl({"--port", port, "diff", "--units", file.string()});
        EXPECT_EQ(units.exitCode, 0) << units.err;
        // 4321 shown as 4.321 in. W.C.: three decimal places, with the dialog's label after the
        // values.
        EXPECT_EQ(units.out, "112 stroke_gain 900 1000\n" + scale.o2Line +
                                 "123 default_pressure 4.321 4.000 in. W.C. (Default Pressure)\n");
        const ProcessOutput raw = kst2ctl({"--port", port, "diff", file.string()});
        // Index 2 of the file is o2_sp.
        const std::string o2Raw = fileValues(file)[2]; // o2_sp
        EXPECT_EQ(raw.out, "112 stroke_gain 900 1000\n114 o2_sp " + std::string(scale.o2SetPoint) + " " + o2Raw +
                               "\n123 default_pressure 4321 4000\n");
    }
}

// ---- scan and watch ----------------------------------------------------------------------

// The local time of a watch row: ISO 8601 with milliseconds.
const std::string rowTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})";

std::string ownProcessName()
{
    // The kernel's short name for this test process, which a busy message should show for the
    // holder.
    std::ifstream self("/proc/self/comm");
    std::string name;
    std::getline(self, name);
    return name;
}

// A controller answers at its own id only; every port given is tried, and one that cannot be
// opened is said and skipped.
TEST(Kst2ctlScan, FindsTheControllerAtItsIdAndSkipsPortsItCannotOpen)
{
    // The simulator answers only at id 7.
    BackgroundProcess simulator({KST2_SIM_PATH, "--device", "7"});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());

    // The found line is the port, the id, and then the 720 and 21457 that the other tests see as
    // the firmware and the serial.
    const ProcessOutput found = kst2ctl({"scan", "--port", port, "--ids", "1-10"});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(found.out, port + " 7 720 21457\n");
    EXPECT_EQ(found.err, "");

    // Both ports are tried in the order given. The missing one is reported on stderr, yet exit is
    // 0 because a controller answered.
    const ProcessOutput skipping = kst2ctl({"scan", "--port", "/dev/no-such-port", "--port", port, "--ids", "7"});
    EXPECT_EQ(skipping.exitCode, 0);
    EXPECT_EQ(skipping.out, port + " 7 720 21457\n");
    EXPECT_EQ(skipping.err, "kst2ctl: /dev/no-such-port: missing, skipped\n");

    // Ids 1 to 3 leave out 7, so nothing answers and the exit is 1.
    const ProcessOutput nobody = kst2ctl({"scan", "--port", port, "--ids", "1-3"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.out, "");
    EXPECT_EQ(nobody.err, "kst2ctl: no controller answered\n");

    // Not in the dialout group: skipped, with what to do about it.
    const int denied = withOpenDenied(port, [&] {
        // The same 0-or-1 folding as in the read case, this time for a skipped port.
        const ProcessOutput output = kst2ctl({"scan", "--port", port, "--ids", "7"});
        return output.exitCode == 1 && output.out.empty() &&
                       output.err.starts_with("kst2ctl: " + port + ": no permission, skipped\n") &&
                       output.err.find("sudo adduser $USER dialout") != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(denied, 0);

    // Held by Corvane's own driver, here in this test: busy, and /proc tells who holds it
    // (the simulator too, which keeps its terminal open).
    SerialPort holder;
    // holder keeps the port open until the test ends, so the scan finds it busy.
    ASSERT_EQ(holder.open(port), SER_OK);
    const ProcessOutput busy = kst2ctl({"scan", "--port", port, "--ids", "7"});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_EQ(busy.out, "");
    EXPECT_TRUE(busy.err.starts_with("kst2ctl: " + port + ": busy (")) << busy.err;
    // The busy message names this test process by name and pid among the holders.
    EXPECT_NE(busy.err.find(ownProcessName() + ", pid " + std::to_string(getpid())), std::string::npos) << busy.err;
    EXPECT_TRUE(busy.err.ends_with("), skipped\nkst2ctl: no controller answered\n")) << busy.err;
}

// A device that answers other than a controller does is said, and is no controller found.
TEST(Kst2ctlScan, AnAnswerThatIsNoControllersIsReported)
{
    // Id 7 answers the read of 28 with an exception, while 6 and 8 stay silent.
    BackgroundProcess simulator({KST2_SIM_PATH, "--device", "7", "--exception", "2:28-28"});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    const ProcessOutput output = kst2ctl({"scan", "--port", port, "--ids", "6-8"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "");
    // The exception is reported with the id it came from, and the scan still ends with nothing
    // found.
    EXPECT_EQ(output.err, "kst2ctl: " + port +
                              ": exception: illegal data address (162) on read 28 of id 7\nkst2ctl: no controller "
                              "answered\n");
}

// The columns in the order given, each value under its name; registers next to each other
// travel in one request.
TEST(Kst2ctlWatch, PrintsAHeaderAndARowPerIntervalReadingNeighboursTogether)
{
    const ScratchDirectory dir("kst2ctl-watch");
    const fs::path trace = dir / "trace";
    BackgroundProcess simulator({KST2_SIM_PATH, "--trace"}, trace.string());
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    // -7 here gives every row a known value in its manifold_offset column.
    ASSERT_EQ(kst2ctl({"--port", port, "write", "manifold_offset", "-7"}).exitCode, 0);

    const std::size_t before = contents(trace).size();
    // Names and numbers mixed; five rows, one every 100.
    const ProcessOutput output = kst2ctl({"--port", port, "watch", "default_pressure", "12", "manifold_offset", "53",
                                          "--count", "5", "--interval", "100"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.err, "");
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), 6u) << output.out;
    // 12 and 53 appear under their names, and the columns keep the order the arguments gave.
    EXPECT_EQ(lines[0], "time,default_pressure,o2_feedback,manifold_offset,engine_speed");
    const std::regex row(rowTime + R"(,4000,-?\d+,-7,-?\d+)");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
    // Timestamps of fixed width sort as strings in time order, so the rows must rise.
    EXPECT_TRUE(std::is_sorted(lines.begin() + 1, lines.end())) << output.out;

    std::string requests;
    // Keeps only what follows "| " on each trace line, the request itself.
    for (const std::string& line : linesOf(trafficSince(trace, before)))
        if (const std::size_t bar = line.find("| "); bar != std::string::npos)
            requests += line.substr(bar + 2) + "\n";
    // Per row, 12 and 53 go alone, while 122 and 123 share one request though they were given
    // apart. Requests run in ascending reference order, whatever the column order.
    std::string oneRow = "read 12\nread 53\nread 122..123\n";
    std::string fiveRows;
    for (int i = 0; i < 5; ++i)
        fiveRows += oneRow;
    EXPECT_EQ(requests, fiveRows);

    // The live registers by the names the header shows.
    const ProcessOutput byName = kst2ctl({"--port", port, "watch", "engine_speed", "--count", "1"});
    // A live register given by name reads the same as by number.
    EXPECT_EQ(linesOf(byName.out).front(), "time,engine_speed") << byName.err;
}

TEST(Kst2ctlWatch, JsonGivesOneObjectALine)
{
    BackgroundProcess simulator({KST2_SIM_PATH});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    const ProcessOutput output = kst2ctl(
        {"--port", port, "watch", "12", "53", "default_pressure", "--count", "3", "--interval", "50", "--json"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> lines = linesOf(output.out);
    ASSERT_EQ(lines.size(), 3u) << output.out;
    // The keys follow the order given, each under its name even when given by number, with
    // default_pressure's known 4000 last.
    const std::regex object(R"(\{"time":")" + rowTime +
                            R"(","o2_feedback":-?\d+,"engine_speed":-?\d+,"default_pressure":4000\})");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, object)) << line;
}

// A failed read ends the watch after the rows already printed, whole.
TEST(Kst2ctlWatch, AFailedReadIsReportedAndEndsWithExitOne)
{
    struct Case {
        std::vector<std::string> fault;
        std::size_t rows;
        std::string failure;
    };
    // The exception at 53 fails the first row, leaving the header alone. With drop-every 5, rows
    // one and two use requests 1 to 4.
    const Case cases[] = {
        {{"--exception", "2:53-53"}, 0, "exception: illegal data address (162) on read 53"},
        // Two requests a row: the fifth is the third row's first.
        {{"--drop-every", "5"}, 2, "reply time-out (132) on read 12"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(::testing::PrintToString(failing.fault));
        std::vector<std::string> simulatorArgs = {KST2_SIM_PATH};
        simulatorArgs.insert(simulatorArgs.end(), failing.fault.begin(), failing.fault.end());
        BackgroundProcess simulator(simulatorArgs);
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        const ProcessOutput output =
            kst2ctl({"--port", port, "--timeout", "300", "watch", "12", "53", "--count", "5", "--interval", "50"});
        EXPECT_EQ(output.exitCode, 1);
        EXPECT_EQ(output.err, "kst2ctl: " + port + ": " + failing.failure + "\n");
        const std::vector<std::string> lines = linesOf(output.out);
        // One header line plus the complete rows.
        EXPECT_EQ(lines.size(), failing.rows + 1) << output.out;
        // Output ending with a newline shows that no half row was printed.
        EXPECT_TRUE(output.out.ends_with("\n"));
    }
}

// SIGINT or SIGTERM ends the watch with exit 0 after the row under way: in the middle of
// the reads, or at once in the wait between rows however long the interval.
TEST(Kst2ctlWatch, ATerminationSignalFinishesTheRowAndExitsZero)
{
    const ScratchDirectory dir("kst2ctl-watch-signal");
    struct Case {
        int signal;
        std::vector<std::string> simulatorArgs;
        std::string interval;
        std::size_t linesBeforeTheSignal;
    };
    // SIGINT: the simulator delays each answer by 40 and rows come every 50, so after four lines
    // reads are under way. SIGTERM: with an interval of an hour, the watch sits in its wait after
    // the first row.
    const Case cases[] = {
        {SIGINT, {"--delay", "40"}, "50", 4},
        {SIGTERM, {}, "3600000", 2},
    };
    for (const Case& ending : cases) {
        SCOPED_TRACE(ending.signal);
        std::vector<std::string> simulatorArgs = {KST2_SIM_PATH};
        simulatorArgs.insert(simulatorArgs.end(), ending.simulatorArgs.begin(), ending.simulatorArgs.end());
        BackgroundProcess simulator(simulatorArgs);
        const std::string port = simulator.readLine();
        ASSERT_FALSE(port.empty());
        // The rows go to a file, so that a line cut short would show.
        const fs::path rows = dir / ("rows-" + std::to_string(ending.signal));
        // "$0" is kst2ctl's path and "$@" the rest. exec replaces the shell, so the signal reaches
        // kst2ctl itself, and the redirect puts its rows in the file.
        BackgroundProcess watch({"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + rows.string() + "'", KST2CTL_PATH,
                                 "--port", port, "watch", "12", "53", "--interval", ending.interval});
        // Polls every 10 for up to ten seconds until the lines wanted are there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (linesOf(contents(rows)).size() < ending.linesBeforeTheSignal &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(linesOf(contents(rows)).size(), ending.linesBeforeTheSignal) << contents(rows);

        // The signal must bring exit 0 within 10000. With the hour's interval, that shows the wait
        // was cut short.
        EXPECT_EQ(watch.stopWithin(ending.signal, 10000), std::optional<int>(0));
        const std::string text = contents(rows);
        EXPECT_TRUE(text.ends_with("\n")) << text;
        const std::vector<std::string> lines = linesOf(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "time,o2_feedback,engine_speed");
        const std::regex row(rowTime + R"(,-?\d+,-?\d+)");
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
    }
}

// One line saying what is wrong and one pointing to the help, nothing on stdout or the line.
TEST_F(Kst2ctl, ScanAndWatchUsageErrorsExitTwoAndSendNothing)
{
    // Bounds taken from the cases: --interval 50..3600000, --count 1..1000000, --ids FIRST-LAST
    // within 1..247 with FIRST not above LAST. 12 and o2_feedback are one register, so it is given
    // twice.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"watch"}, "watch needs a register"},
        {{"watch", "no_such_register"}, "unknown register no_such_register"},
        {{"watch", "12", "o2_feedback"}, "register o2_feedback is given twice"},
        {{"watch", "12", "--interval", "49"}, "bad value for --interval: 49"},
        {{"watch", "12", "--interval=3600001"}, "bad value for --interval: 3600001"},
        {{"watch", "12", "--count", "0"}, "bad value for --count: 0"},
        {{"watch", "12", "--count", "1000001"}, "bad value for --count: 1000001"},
        {{"watch", "12", "--json=1"}, "--json takes no value"},
        {{"read", "12", "--json"}, "--json goes with watch only"},
        {{"read", "12", "--count", "3"}, "--count goes with watch only"},
        {{"watch", "12", "--ids", "1-3"}, "--ids goes with scan only"},
        {{"scan", "--interval", "100"}, "--interval goes with watch only"},
        {{"scan", "--device", "3"}, "scan tries the ids of --ids, not --device"},
        {{"scan", "--ids", "0-3"}, "bad value for --ids: 0-3 (FIRST-LAST within 1..247)"},
        {{"scan", "--ids", "5-3"}, "bad value for --ids: 5-3 (FIRST-LAST within 1..247)"},
        {{"scan", "--ids", "1-248"}, "bad value for --ids: 1-248 (FIRST-LAST within 1..247)"},
        {{"scan", "--ids", "3-"}, "bad value for --ids: 3- (FIRST-LAST within 1..247)"},
        {{"scan", "COM1"}, "scan takes no operands (a port goes with --port)"},
    };
    for (const auto& [args, message] : cases) {
        const ProcessOutput output = kst2ctl(on(args));
        EXPECT_EQ(output.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(output.err, "kst2ctl: " + message + "\nTry 'kst2ctl --help'.\n");
        EXPECT_EQ(output.out, "");
    }
    EXPECT_EQ(line_.readUntilQuiet(30), Bytes{});

    const ProcessOutput help = kst2ctl({"--help"});
    // The help lists scan and watch, so a user can find both.
    EXPECT_NE(help.out.find("  scan "), std::string::npos);
    EXPECT_NE(help.out.find("  watch REF|NAME..."), std::string::npos);
}

} // namespace

// --trace shows each frame decoded, as Corvane's trace file does; a trace that cannot be written
// stops the command before the line is touched.
TEST(Kst2ctlTrace, ShowsEachFrameDecoded)
{
    BackgroundProcess simulator({KST2_SIM_PATH});
    const std::string port = simulator.readLine();
    ASSERT_FALSE(port.empty());
    // --trace - writes the trace to stderr, leaving stdout the usual result line.
    const ProcessOutput read = kst2ctl({"--port", port, "--trace", "-", "read", "default_pressure"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "123 default_pressure 4000\n");
    // The TX line shows the frame's bytes, then what they ask for, after the bar.
    EXPECT_NE(read.err.find(" TX 01 03 00 7A 00 01 A5 D3 | slave 1 read 123\n"), std::string::npos) << read.err;
    EXPECT_NE(read.err.find(" RX 01 03 02 0F A0 "), std::string::npos) << read.err;
    EXPECT_NE(read.err.find(": default_pressure=4000\n"), std::string::npos) << read.err;

    // The trace's folder does not exist, so the command stops with exit 1 before the line is used.
    const ProcessOutput refused = kst2ctl({"--port", port, "--trace=/nonexistent/trace", "write", "123", "4500"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kst2ctl: /nonexistent/trace: The trace cannot be written (No such file or directory).\n");
    // 123 still holds 4000, so the write never reached the controller.
    EXPECT_EQ(kst2ctl({"--port", port, "read", "123"}).out, "123 default_pressure 4000\n") << "nothing written";
}
