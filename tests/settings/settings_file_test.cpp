// The settings file: which registers a controller of each version has, the file's exact text,
// which files a download refuses, the download's writes in line order, and the file read whole
// or not at all (tests/files writes it). Reads and writes run over a pseudo-terminal against a
// register slave.

#include "comm/firmware_gates.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "settings/settings_file.h"
#include "tests/support/register_slave.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// count whitespace-separated numbers 1, 2, 3, ...
std::string countingFile(int count)
{
    // Every value is followed by a space, so countingFile(3) is "1 2 3 ", with the same trailing
    // blank formatSettingsFile writes.
    std::string text;
    for (int value = 1; value <= count; ++value)
        text += std::to_string(value) + ' ';
    return text;
}

// Each position holds its register's reference, so a write shows where every value came from.
SettingsValues referencesAsValues(int count, const std::map<int, std::int16_t>& overrides = {})
{
    SettingsValues values;
    for (int position = 0; position < count; ++position) {
        // An override replaces the value for that reference, for example {123, -4500}; every other
        // position keeps its reference.
        const int reference = settingsPositionReference(position);
        const auto found = overrides.find(reference);
        values.push_back(found == overrides.end() ? static_cast<std::int16_t>(reference) : found->second);
    }
    return values;
}

// One register prints alone, as "177"; a longer block prints first..last, so 20 registers from 112
// give "112..131".
std::string blockText(int first, int count)
{
    return count == 1 ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// Joins the blocks with single spaces, in the order given.
std::string readsText(const std::vector<RegisterBlock>& reads)
{
    std::string text;
    for (const RegisterBlock& read : reads)
        text.append(text.empty() ? "" : " ").append(blockText(read.first, read.count));
    return text;
}

// An index past the end counts as not single, which stops the folding loop in planText at the last
// write.
bool isSingle(const std::vector<RegisterWrite>& writes, std::size_t i)
{
    return i < writes.size() && writes[i].values.size() == 1;
}

// True for a single write that is immediately followed by a multi-register write.
bool followedByBlock(const std::vector<RegisterWrite>& writes, std::size_t i)
{
    return isSingle(writes, i) && i + 1 < writes.size() && writes[i + 1].values.size() > 1;
}

// The plan as a technician reads a trace: "112..131" for function 16, "177" for function 6.
// Runs of single writes to consecutive registers fold into "177..190 singly"; when each is
// followed by the same block, "191..214 singly, each + 101..111".
std::string planText(const std::vector<RegisterWrite>& writes)
{
    // Trace for 177, 178, 179, 180, 101..111, 181: 177 starts an unpaired run that ends at 179.
    // 180 is paired, but the next single, 181, is unpaired, so that run stops at once and prints
    // "180 + 101..111".
    std::string text;
    for (std::size_t i = 0; i < writes.size();) {
        std::string part;
        if (!isSingle(writes, i)) {
            part = blockText(writes[i].first, static_cast<int>(writes[i].values.size()));
            ++i;
        } else {
            const bool paired = followedByBlock(writes, i);
            const std::size_t stride = paired ? 2 : 1;
            // Unpaired runs need no block check. Paired runs require every follower to be the same
            // block that followed the first single.
            const auto sameBlock = [&](std::size_t at) {
                return !paired || (writes[at + 1].first == writes[i + 1].first &&
                                   writes[at + 1].values.size() == writes[i + 1].values.size());
            };
            std::size_t end = i + stride;
            // A run grows while the write at end is single, one register past the previous single,
            // paired alike and followed by the same block. A stride of 2 steps over each block.
            while (isSingle(writes, end) && writes[end].first == writes[end - stride].first + 1 &&
                   followedByBlock(writes, end) == paired && sameBlock(end))
                end += stride;
            const int first = writes[i].first;
            // end has moved past the run, so end - stride is its last single.
            const int last = writes[end - stride].first;
            part = last == first ? std::to_string(first) : blockText(first, last - first + 1) + " singly";
            if (paired)
                part += (last == first ? " + " : ", each + ") +
                        blockText(writes[i + 1].first, static_cast<int>(writes[i + 1].values.size()));
            i = end;
        }
        text.append(text.empty() ? "" : "; ").append(part);
    }
    return text;
}

TEST(SettingsImage, LengthAndRegistersFollowTheFirmwareGates)
{
    struct Case {
        int firmware;
        int length;
        int lastReference;
    };
    // Rows pair the last version before each gate with the gate itself. From dither on, the last
    // position is register 111, because positions 103..113 hold 101..111 after position 102 holds
    // 214.
    const Case cases[] = {
        {0, 43, 154},
        {firmware::statusBlocks - 1, 43, 154},
        {firmware::statusBlocks, 65, 176},
        {firmware::pickupSensor - 1, 65, 176},
        {firmware::pickupSensor, 76, 187},
        {firmware::altStartPressure - 1, 76, 187},
        {firmware::altStartPressure, 77, 188},
        {firmware::speedThreshold, 78, 189},
        {firmware::dynamicSchedule - 1, 78, 189},
        {firmware::dynamicSchedule, 93, 204},
        {firmware::dither - 1, 93, 204},
        {firmware::dither, 114, 111},
        {firmware::extendedSettings - 1, 114, 111},
        {firmware::extendedSettings, 137, 237},
        {65535, 137, 237},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsImageLength(c.firmware), c.length) << c.firmware;
        EXPECT_EQ(settingsPositionReference(c.length - 1), c.lastReference) << c.firmware;
    }
    // Positions 0..102 map to 112..214, 103..113 to 101..111, and 114..136 to 215..237. Positions
    // 137 and -1 lie outside and give 0.
    const std::pair<int, int> positions[] = {{0, 112},   {42, 154},  {102, 214}, {103, 101}, {113, 111},
                                             {114, 215}, {136, 237}, {137, 0},   {-1, 0}};
    for (const auto& [position, reference] : positions)
        EXPECT_EQ(settingsPositionReference(position), reference) << position;
}

TEST(SettingsUpload, ReadsTheBlocksInTheControllersOrder)
{
    // Blocks overlap or repeat in the order the controller reads them. Register 177 ends 154..177
    // and starts 177..187, and 188..189 is read up to three times.
    const std::pair<int, const char*> cases[] = {
        {139, "112..131 132..153 154..155"},
        {140, "112..131 132..153 154..177"},
        {440, "112..131 132..153 154..177 177..187"},
        {462, "112..131 132..153 154..177 177..187 188..189 188..189"},
        {463, "112..131 132..153 154..177 177..187 188..189 188..189 188..189"},
        {600, "112..131 132..153 154..177 177..187 188..189 188..189 188..189 190..205"},
        {605, "112..131 132..153 154..177 177..187 188..189 188..189 188..189 190..205 205..214 101..111"},
        {720, "112..131 132..153 154..177 177..187 188..189 188..189 188..189 190..205 205..214 101..111 215..237"},
    };
    for (const auto& [firmwareVersion, expected] : cases)
        EXPECT_EQ(readsText(settingsUploadReads(firmwareVersion)), expected) << firmwareVersion;
}

TEST(SettingsFile, FormatIsEachSignedValueAndOneSpace)
{
    // Each value is written signed with one trailing space; an empty image writes nothing.
    EXPECT_EQ(formatSettingsFile({24000, -8000, 5}), "24000 -8000 5 ");
    EXPECT_EQ(formatSettingsFile({-32768, 32767, 0, -1}), "-32768 32767 0 -1 ");
    EXPECT_EQ(formatSettingsFile({}), "");

    // A full 137-value image with the int16 extremes at both ends must come back unchanged, with
    // all 137 values counted.
    SettingsValues image = referencesAsValues(137);
    image.front() = -32768;
    image.back() = 32767;
    const ParsedSettingsFile back = parseSettingsFile(formatSettingsFile(image), firmware::extendedSettings);
    EXPECT_EQ(back.values, image) << back.refusal;
    EXPECT_EQ(back.valuesRead, 137);
}

TEST(SettingsFile, RefusesWhatItCannotDownloadWhole)
{
    using F = SettingsFileFault;
    struct Case {
        const char* name;
        int firmware;
        std::string text;
        SettingsFileFault fault;
    };
    // 32768 and -32769 are refused as not a number, so the token check is the int16 range. A bad
    // token after the 43 values version 139 takes still refuses the file. A count that stops among
    // positions 104..113 cuts the dither block.
    const Case cases[] = {
        {"letters after digits", 720, "1 2 3 4 12x 6", F::notANumber},
        {"one past the top", 720, countingFile(10) + "32768", F::notANumber},
        {"one past the bottom", 720, "-32769 " + countingFile(70), F::notANumber},
        {"past any integer", 720, "99999999999999999999999 " + countingFile(70), F::notANumber},
        {"two signs", 720, "--5 " + countingFile(70), F::notANumber},
        {"hexadecimal", 720, "0x10 " + countingFile(70), F::notANumber},
        {"a fraction", 720, "1.5 " + countingFile(70), F::notANumber},
        {"a sign alone", 720, "- " + countingFile(70), F::notANumber},
        {"a NUL byte", 720, std::string("7\0 ", 3) + countingFile(70), F::notANumber},
        {"a bad token past what the version takes", 139, countingFile(44) + "x", F::notANumber},
        {"empty", 720, "", F::endsTooEarly},
        {"blanks only", 720, " \n\t ", F::endsTooEarly},
        {"before force_o2", 140, countingFile(64), F::endsTooEarly},
        {"before force_o2 from 720", 720, countingFile(64), F::endsTooEarly},
        {"short below 140", 139, countingFile(42), F::endsTooEarly},
        {"one dither value", 605, countingFile(104), F::endsInsideDither},
        {"all but one dither value", 605, countingFile(113), F::endsInsideDither},
        {"inside dither from 720", 720, countingFile(108), F::endsInsideDither},
    };
    for (const Case& c : cases) {
        // Every refusal must give a fault, no values and a one-line message.
        const ParsedSettingsFile parsed = parseSettingsFile(c.text, c.firmware);
        EXPECT_EQ(parsed.fault, c.fault) << c.name;
        EXPECT_FALSE(parsed.accepted()) << c.name;
        EXPECT_TRUE(parsed.values.empty()) << c.name;
        EXPECT_FALSE(parsed.refusal.empty()) << c.name;
        EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos) << c.name;
    }

    const ParsedSettingsFile notANumber = parseSettingsFile("1 2 3 4 12x 6", 720);
    EXPECT_EQ(notANumber.refusal,
              "The file holds a value that is not a number from -32768 to 32767: \"12x\" (value 5).");
    // What the file holds reaches a status line short and without control bytes.
    const ParsedSettingsFile shown = parseSettingsFile("\x1b[2J" + std::string(100, '9'), 720);
    EXPECT_EQ(
        shown.refusal,
        "The file holds a value that is not a number from -32768 to 32767: \"\\x1B[2J9999999999999...\" (value 1).");
    // Counts in messages start at 1, so values 104 to 114 are positions 103..113.
    EXPECT_EQ(parseSettingsFile(countingFile(108), 720).refusal,
              "The file ends after 108 values, inside the block of registers 101 to 111 (values 104 to 114).");
    EXPECT_EQ(parseSettingsFile(countingFile(64), 720).refusal,
              "The file ends after 64 values; a settings file holds at least 65.");
}

// A file longer than the controller takes gives its first values, as downloads always took
// them, and says what it leaves out.
TEST(SettingsFile, TakesTheFirstValuesOfALongerFileAndCountsTheRest)
{
    struct Case {
        int firmware;
        int count;
        int taken;
        const char* said;
    };
    // One extra value says "the last one", more give a count, and a file of exactly the right
    // length says nothing.
    const Case cases[] = {
        {720, 138, 137, "The file holds 138 values; firmware 720 takes 137: the last one is left out."},
        {139, 45, 43, "The file holds 45 values; firmware 139 takes 43: the last 2 are left out."},
        {605, 137, 114, "The file holds 137 values; firmware 605 takes 114: the last 23 are left out."},
        {720, 137, 137, ""},
    };
    for (const Case& c : cases) {
        const ParsedSettingsFile parsed = parseSettingsFile(countingFile(c.count), c.firmware);
        ASSERT_TRUE(parsed.accepted()) << c.count << ": " << parsed.refusal;
        SettingsValues expected(static_cast<std::size_t>(c.taken));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(parsed.values, expected) << c.count;
        EXPECT_EQ(parsed.valuesLeftOut, c.count - c.taken) << c.count;
        EXPECT_EQ(valuesLeftOutText(parsed, c.firmware), c.said) << c.count;
    }
}

TEST(SettingsFile, TakesEveryValueOfAFileThatEndsWhereADownloadCanStop)
{
    struct Case {
        const char* name;
        int firmware;
        int count;
    };
    // A file may stop after 65 values, just before the dither block at 103, after that block, or
    // at the end of its version's image.
    const Case cases[] = {
        {"complete below 140", 139, 43},      {"complete at 605, its last value too", 605, 114},
        {"complete at 720", 720, 137},        {"through force_o2", 440, 65},
        {"through force_o2 at 720", 720, 65}, {"before the dither block", 605, 103},
        {"after the dither block", 720, 120},
    };
    for (const Case& c : cases) {
        const ParsedSettingsFile parsed = parseSettingsFile(countingFile(c.count), c.firmware);
        EXPECT_TRUE(parsed.accepted()) << c.name << ": " << parsed.refusal;
        EXPECT_EQ(parsed.valuesRead, c.count) << c.name;
        SettingsValues expected(static_cast<std::size_t>(c.count));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(parsed.values, expected) << c.name;
    }

    // Any blanks between values; signs and leading zeros as a person may type them.
    const ParsedSettingsFile typed = parseSettingsFile("+7\r\n-0\t007\n" + countingFile(62), 140);
    ASSERT_TRUE(typed.accepted()) << typed.refusal;
    EXPECT_EQ(SettingsValues(typed.values.begin(), typed.values.begin() + 4), (SettingsValues{7, 0, 7, 1}));
}

TEST(SettingsDownload, WritesInTheControllersOrder)
{
    struct Case {
        const char* name;
        int firmware;
        SettingsValues file;
        const char* plan;
    };
    // Below 140, block 154..155 writes 0 to 155, which the 43 values do not give. At 500, zeros
    // are skipped except at 183 and 188. At 605, the zero at 180 is written and, like 191..214,
    // followed by the 101..111 block.
    const Case cases[] = {
        {"below 140: 155 goes out as 0", 139, referencesAsValues(43), "112..131; 132..153; 154..155"},
        {"140: the fixed blocks only", 140, referencesAsValues(65), "112..131; 132..153; 154..176"},
        {"440, a short file: what it gives", 440, referencesAsValues(70),
         "112..131; 132..153; 154..176; 177..181 singly"},
        {"500: a zero is skipped, but not at 183 or 188", 500, referencesAsValues(78, {{183, 0}, {185, 0}, {188, 0}}),
         "112..131; 132..153; 154..176; 177..184 singly; 186..189 singly"},
        {"600: 190 is written, 191..204 never", 600, referencesAsValues(93),
         "112..131; 132..153; 154..176; 177..190 singly"},
        {"600: a zero at 190 is skipped", 600, referencesAsValues(93, {{190, 0}}),
         "112..131; 132..153; 154..176; 177..189 singly"},
        {"605: late registers and zeros each followed by the dither block; 214 too", 605,
         referencesAsValues(114, {{180, 0}}),
         "112..131; 132..153; 154..176; 177..179 singly; 180 + 101..111; 181..190 singly; "
         "191..214 singly, each + 101..111"},
        {"605, a file that ends before the dither block: no block", 605, referencesAsValues(103),
         "112..131; 132..153; 154..176; 177..214 singly"},
        {"720: 215..237 after 214, each followed by the block", 720, referencesAsValues(137),
         "112..131; 132..153; 154..176; 177..190 singly; 191..237 singly, each + 101..111"},
        {"720, a file that ends at 220", 720, referencesAsValues(120),
         "112..131; 132..153; 154..176; 177..190 singly; 191..220 singly, each + 101..111"},
    };
    for (const Case& c : cases) {
        const std::vector<RegisterWrite> writes = settingsDownloadWrites(c.firmware, c.file);
        EXPECT_EQ(planText(writes), c.plan) << c.name;
        // Every write carries the file's value of each register it reaches.
        std::map<int, std::int16_t> fileByReference;
        for (std::size_t position = 0; position < c.file.size(); ++position)
            fileByReference[settingsPositionReference(static_cast<int>(position))] = c.file[position];
        for (const RegisterWrite& write : writes)
            for (std::size_t i = 0; i < write.values.size(); ++i) {
                const int reference = write.first + static_cast<int>(i);
                // Any register a write reaches that the file does not give must carry 0, as 155
                // does below 140.
                const std::int16_t expected = fileByReference.contains(reference) ? fileByReference[reference] : 0;
                EXPECT_EQ(write.values[i], expected) << c.name << ", register " << reference;
            }
    }
}

TEST(SettingsDifferences, NameEachRegisterWhoseValueDiffers)
{
    // Positions 11 and 103 map to registers 123 and 101. The expected list follows position order,
    // not register order.
    const SettingsValues controller = referencesAsValues(137);
    SettingsValues file = controller;
    file[11] = 4500;  // default_pressure
    file[103] = -3;   // min_manifold
    file.resize(120); // positions the file does not give are not compared
    // Each entry is the reference, the register's name, the controller's value and the file's
    // value.
    const std::vector<SettingsDifference> expected = {
        {123, "default_pressure", 123, 4500},
        {101, "min_manifold", 101, -3},
    };
    EXPECT_EQ(settingsDifferences(controller, file), expected);
    EXPECT_TRUE(settingsDifferences(controller, controller).empty());
}

// Our master against a register slave on a pseudo-terminal.
class SettingsOnTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setup matches the guard fixture: the master talks to the slave over a
        // pseudo-terminal with the controllerLine settings.
        ASSERT_EQ(master_.setReplyTimeout(200), MB_SUCCESS);
        ASSERT_EQ(master_.open(slave_.path(), controllerLine), MB_SUCCESS);
    }

    RegisterSlave slave_;
    MbusRtuMasterProtocol master_;
};

TEST_F(SettingsOnTheLine, UploadReadsEveryBlockAndTakesTheLastValueRead)
{
    // Register 188 is position 76 and is read in three blocks; the image keeps what the last read
    // returned.
    slave_.set(188, -250);
    const SettingsUpload upload = uploadSettings(master_, 1, firmware::extendedSettings);
    ASSERT_TRUE(upload.succeeded()) << upload.result;
    std::vector<std::string> expectedTraffic;
    for (const RegisterBlock& read : settingsUploadReads(firmware::extendedSettings))
        expectedTraffic.push_back("read " + blockText(read.first, read.count));
    // The traffic must be exactly one read per planned block, in plan order.
    EXPECT_EQ(slave_.traffic(), expectedTraffic);
    ASSERT_EQ(upload.image.size(), 137U);
    for (int position = 0; position < 137; ++position)
        EXPECT_EQ(upload.image[static_cast<std::size_t>(position)], slave_.get(settingsPositionReference(position)))
            << position;
    EXPECT_EQ(upload.image[76], -250);
}

TEST_F(SettingsOnTheLine, AFailedUploadReadEndsTheUpload)
{
    // The slave refuses the read that reaches 190, so block 190..205 fails with the slave's
    // exception reply and the upload returns no image.
    slave_.refuseReadsAt(190);
    const SettingsUpload upload = uploadSettings(master_, 1, firmware::extendedSettings);
    EXPECT_EQ(upload.result, MB_EXCEPTION_BASE | 2);
    EXPECT_EQ(upload.failedRead, (RegisterBlock{190, 16}));
    EXPECT_TRUE(upload.image.empty());
    // The failed block is the last read on the line; nothing after it is requested.
    EXPECT_EQ(slave_.reads().back(), "190..205");
}

TEST_F(SettingsOnTheLine, DownloadPutsTheFileIntoTheRegistersAndGoesOnPastARefusal)
{
    // Register 123 gets -4500, so a negative value travels too.
    const SettingsValues file = referencesAsValues(137, {{123, -4500}});
    const std::vector<RegisterWrite> writes = settingsDownloadWrites(firmware::extendedSettings, file);
    // The slave refuses the write to 183. The remaining writes still go out, one transaction each,
    // which the traffic count checks.
    slave_.refuseWritesAt(183);
    const SettingsWritesOutcome outcome = executeSettingsWrites(master_, 1, writes);
    EXPECT_FALSE(outcome.allWritten());
    EXPECT_EQ(outcome.firstFailure, MB_EXCEPTION_BASE | 4);
    EXPECT_EQ(outcome.firstFailedReference, 183);
    EXPECT_EQ(outcome.writesFailed, 1);
    EXPECT_EQ(outcome.writesDone, static_cast<int>(writes.size()) - 1);
    EXPECT_FALSE(outcome.stoppedEarly);
    EXPECT_EQ(slave_.trafficCount(), writes.size());
    for (int position = 0; position < 137; ++position) {
        const int reference = settingsPositionReference(position);
        if (reference != 183) {
            EXPECT_EQ(slave_.get(reference), file[static_cast<std::size_t>(position)]) << reference;
        }
    }

    // commitSettings afterwards succeeds and leaves 4660 in register 144.
    EXPECT_EQ(commitSettings(master_, 1), MB_SUCCESS);
    EXPECT_EQ(slave_.get(144), 4660);
}

TEST(SettingsDownload, KeepsTheControllersSerialNumberAddressAndCommandRegister)
{
    // The controller and the file agree at 135 but differ at 134 and 144.
    const SettingsValues controller = referencesAsValues(137, {{134, 21457}, {135, 1}, {144, 0}});
    SettingsValues file = referencesAsValues(137, {{134, 1234}, {135, 1}, {144, 4660}});
    const KeptRegisters kept = keepImageRegisters(controller, file);
    // Only the kept registers that differ are listed, as reference, controller value and file
    // value, and the file is rewritten to hold the controller's values there.
    EXPECT_EQ(kept.differing, (std::vector<KeptRegister>{{134, 21457, 1234}, {144, 0, 4660}}));
    EXPECT_TRUE(kept.differs(134));
    EXPECT_FALSE(kept.differs(135));
    EXPECT_EQ(file, referencesAsValues(137, {{134, 21457}, {135, 1}, {144, 0}})) << "the rest is the file's";
}

TEST_F(SettingsOnTheLine, ASilentControllerEndsTheDownloadAtTheFirstWrite)
{
    // A silent slave makes the first write time out, and the download stops without sending
    // another.
    slave_.setSilent(true);
    const std::vector<RegisterWrite> writes =
        settingsDownloadWrites(firmware::extendedSettings, referencesAsValues(137));
    const SettingsWritesOutcome outcome = executeSettingsWrites(master_, 1, writes);
    EXPECT_EQ(outcome.firstFailure, MB_REPLY_TIMEOUT);
    EXPECT_EQ(outcome.firstFailedReference, 112);
    EXPECT_EQ(outcome.writesDone, 0);
    EXPECT_TRUE(outcome.stoppedEarly);
    EXPECT_EQ(slave_.traffic(), std::vector<std::string>{"write 112..131"});
}

class SettingsFileOnDisk : public ::testing::Test {
protected:
    // Each test gets its own scratch directory.
    ScratchDirectory dir_{"corvane-settings-file"};
};

TEST_F(SettingsFileOnDisk, ReadingTakesTheWholeFileOrSaysWhyNot)
{
    std::ofstream(dir_ / "valve.dat") << "24000 -8000 5 ";
    const FileText valve = readSettingsFileText((dir_ / "valve.dat").string());
    EXPECT_EQ(valve.error, "");
    EXPECT_EQ(valve.text, "24000 -8000 5 ");

    // 100000 blanks are refused as too large rather than parsed.
    std::ofstream(dir_ / "huge.dat") << std::string(100000, ' ');
    // The FIFO has no writer, so an ordinary open for reading would block.
    ASSERT_EQ(mkfifo((dir_ / "pipe.dat").c_str(), 0600), 0);
    const std::pair<fs::path, const char*> cases[] = {
        {dir_ / "missing.dat", "The file cannot be opened (No such file or directory)."},
        {dir_.path(), "The file is not a regular file."},
        {dir_ / "pipe.dat", "The file is not a regular file."}, // and no wait for a writer
        {dir_ / "huge.dat", "The file is too large to be a settings file."},
    };
    // Each failure leaves the text empty alongside its message.
    for (const auto& [path, error] : cases) {
        const FileText read = readSettingsFileText(path.string());
        EXPECT_EQ(read.error, error) << path;
        EXPECT_TRUE(read.text.empty()) << path;
    }
}

} // namespace
