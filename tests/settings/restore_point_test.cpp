// Restore points on disk: the image as a settings file Download takes, its sidecar, names that
// never overwrite, and the newest kept per valve.

#include "comm/line_settings.h"
#include "comm/mbus_rtu_master_protocol.h"
#include "settings/restore_point.h"
#include "settings/restore_point_guard.h"
#include "tests/support/register_slave.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// An image of the length firmware 720 takes, with every value 7 except position 22. Position 22
// maps to register 134, since position 0 is register 112, and holds the serial number that
// imageSerialNumber reads.
SettingsValues imageOf(int serialNumber)
{
    SettingsValues image(static_cast<std::size_t>(settingsImageLength(720)), 7);
    image[22] = static_cast<std::int16_t>(serialNumber); // serial_number
    return image;
}

std::string contentOf(const std::string& path)
{
    // Binary mode keeps the bytes as written, so the parse below sees the exact file text.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(RestorePoints, AnImageIsKeptAsASettingsFileWithItsOrigin)
{
    ScratchDirectory scratch("restore-points");
    const std::string folder = (scratch.path() / "restore").string(); // made on the first save
    const SettingsValues image = imageOf(21457);
    // The fields run year, month, day, hour, minute and second, as the name 090507 and the text
    // 09:05:07 show.
    const Timestamp time{2026, 12, 13, 9, 5, 7};
    // Firmware, serial number, time text, trigger and an empty note; the sidecar must read back
    // equal to this.
    const SettingsOrigin origin{720, imageSerialNumber(image), formatTimestamp(time), "Pressure Settings", {}};

    // The folder does not exist yet, so this first save must create it and report an empty error.
    const SavedRestorePoint first = saveRestorePoint(folder, image, origin, time);
    ASSERT_EQ(first.error, "");
    // The name is the serial number, the date and the time to the second, followed by .dat.
    EXPECT_EQ(fs::path(first.path).filename(), "21457_2026-12-13_090507.dat");
    // Parsing with the same firmware must accept the file and give back the image unchanged.
    const ParsedSettingsFile parsed = parseSettingsFile(contentOf(first.path), 720);
    EXPECT_TRUE(parsed.accepted());
    EXPECT_EQ(parsed.values, image);
    EXPECT_EQ(readSidecar(first.path), origin);
    EXPECT_EQ(origin.time, "2026-12-13 09:05:07");

    // The same second again: a name of its own, the first one untouched.
    const SavedRestorePoint second = saveRestorePoint(folder, imageOf(21457), origin, time);
    // A second save in the same second gets the suffix _2 instead of replacing the first file.
    EXPECT_EQ(fs::path(second.path).filename(), "21457_2026-12-13_090507_2.dat");
    const std::vector<RestorePoint> listed = listRestorePoints(folder, 21457);
    ASSERT_EQ(listed.size(), 2U);
    // Both saves carry the same timestamp, yet the later one is listed first.
    EXPECT_EQ(listed[0].path, second.path) << "newest first";
    EXPECT_EQ(listed[0].origin.trigger, "Pressure Settings");
    // 2145 is a prefix of 21457's file names, so the listing must match the whole serial number.
    EXPECT_TRUE(listRestorePoints(folder, 2145).empty()) << "another valve's serial number is a prefix apart";
}

TEST(RestorePoints, OnlyTheNewestAreKeptPerValve)
{
    ScratchDirectory scratch("restore-points");
    const std::string folder = scratch.path().string();
    // A point for valve 99, saved first, must survive the pruning of valve 5's points.
    const SettingsOrigin other{720, 99, "", "Download Settings", {}};
    ASSERT_EQ(saveRestorePoint(folder, imageOf(99), other, {2020, 1, 1, 0, 0, 0}).error, "");
    SavedRestorePoint last;
    // There are restorePointsKept + 1 saves for valve 5, one minute apart from 00:00 on the first
    // day. For example, i = 61 gives hour 1, minute 1, and i = 1440 would move to the second day.
    for (int i = 0; i <= restorePointsKept; ++i) {
        const Timestamp time{2026, 1, 1 + i / 24 / 60, i / 60 % 24, i % 60, 0};
        last = saveRestorePoint(folder, imageOf(5), SettingsOrigin{720, 5, formatTimestamp(time), "t", {}}, time);
    }
    // Only the final save pushes the count past the limit, so only it reports a removal.
    EXPECT_EQ(last.removed, 1) << "the one past the limit goes, and the technician is told";
    const std::vector<RestorePoint> kept = listRestorePoints(folder, 5);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(restorePointsKept));
    EXPECT_EQ(kept.front().path, last.path);
    // The save at i = 0 (000000) is the one removed, which leaves i = 1 as the oldest.
    EXPECT_EQ(fs::path(kept.back().path).filename(), "5_2026-01-01_000100.dat") << "the oldest went";
    EXPECT_FALSE(fs::exists(folder + "/5_2026-01-01_000000.info")) << "with its sidecar";
    EXPECT_EQ(listRestorePoints(folder, 99).size(), 1U) << "another valve's are its own";
}

TEST(RestorePoints, ASidecarKeepsEachValueOnItsLine)
{
    const SettingsOrigin origin{605, 1234, "2026-12-13 10:00:00", "Calibrate Valve", "swapped the\nsensor"};
    // An unknown key and a line without a colon are appended after the formatted origin; the known
    // fields must still read back.
    const SettingsOrigin read = parseSettingsOrigin(formatSettingsOrigin(origin) + "unknown: x\nno colon\n");
    // The note's newline comes back as a space, so the note stays on one sidecar line.
    EXPECT_EQ(read.note, "swapped the sensor");
    EXPECT_EQ(read.firmwareVersion, 605);
    EXPECT_EQ(read.serialNumber, 1234);
    EXPECT_EQ(read.trigger, "Calibrate Valve");
    // The sidecar sits beside the .dat file with the extension changed to .info.
    EXPECT_EQ(sidecarPath("/a/b/valve.dat"), "/a/b/valve.info");
}

TEST(RestorePoints, AFolderThatCannotBeMadeIsSaidAndNothingIsWritten)
{
    ScratchDirectory scratch("restore-points");
    const fs::path blocker = scratch.path() / "restore";
    // A regular file takes the folder's path, so the folder cannot be created.
    std::ofstream(blocker) << "a file where the folder would be";
    const SavedRestorePoint saved =
        saveRestorePoint(blocker.string(), imageOf(1), SettingsOrigin{720, 1, "", "t", {}}, Timestamp{2026, 1, 1});
    // The failed save returns no path, and its error says why.
    EXPECT_EQ(saved.path, "");
    EXPECT_NE(saved.error.find("cannot be made"), std::string::npos) << saved.error;
}

// The guard on a real line: what it lets through, when it asks for a restore point, and what it
// counts as not yet saved in the valve.
class GuardedLine : public ::testing::Test {
protected:
    // Both steps must succeed or the test stops here. The master reaches the slave through its
    // pseudo-terminal path using the controllerLine settings.
    void SetUp() override
    {
        ASSERT_EQ(master_.setReplyTimeout(200), MB_SUCCESS);
        ASSERT_EQ(master_.open(slave_.path(), controllerLine), MB_SUCCESS);
    }
    // Keeps only the write entries of the slave's traffic, so reads do not count as writes sent.
    [[nodiscard]] std::vector<std::string> writesSent() const
    {
        std::vector<std::string> writes;
        for (const std::string& entry : slave_.traffic())
            if (entry.starts_with("write"))
                writes.push_back(entry);
        return writes;
    }

    RegisterSlave slave_;
    MbusRtuMasterProtocol master_;
    std::vector<std::string> asked_; // the triggers a restore point was asked for
    std::vector<bool> imageGiven_;   // whether each came with an image already read
    // The value the callback returns; false refuses the restore point.
    bool keep_ = true;
    // guard_ is declared after master_, asked_, imageGiven_ and keep_, so those members exist when
    // it is built and whenever its callback runs. The callback records each request and returns
    // keep_.
    RestorePointGuard guard_{master_, [this](const std::string& trigger, const std::vector<std::int16_t>* image) {
                                 asked_.push_back(trigger);
                                 imageGiven_.push_back(image != nullptr);
                                 return keep_;
                             }};
};

TEST_F(GuardedLine, ARestorePointBeforeAConnectionsFirstWriteAndSettingsCountedUntilSaved)
{
    guard_.startCommand("Pressure Settings");
    std::int16_t read[2];
    // Reads go through without asking for a restore point.
    ASSERT_EQ(guard_.readHoldingRegisters(1, 112, read, 2), MB_SUCCESS);
    EXPECT_TRUE(asked_.empty()) << "a read takes none";
    ASSERT_EQ(guard_.writeSingleRegister(1, 123, 4500), MB_SUCCESS);
    const std::int16_t dither[] = {1, 2, 3, 4};
    // This second write of the same connection asks nothing more.
    ASSERT_EQ(guard_.writeMultipleRegisters(1, 108, dither, 4), MB_SUCCESS);
    EXPECT_EQ(asked_, std::vector<std::string>{"Pressure Settings"}) << "one a connection";
    // One single write plus a four-register block makes 5.
    EXPECT_EQ(guard_.uncommittedWrites(), 5) << "a block counts its registers";
    // A sensor calibration start goes out but does not add to the count.
    ASSERT_EQ(guard_.writeSingleRegister(1, doSensorCalRef, sensorCalStartValue), MB_SUCCESS);
    EXPECT_EQ(guard_.uncommittedWrites(), 5) << "a command is no setting";
    // The save-data commit empties the count.
    ASSERT_EQ(guard_.writeSingleRegister(1, saveDataCommandRef, saveDataCommitValue), MB_SUCCESS);
    EXPECT_EQ(guard_.uncommittedWrites(), 0) << "saved";
    EXPECT_EQ(slave_.get(123), 4500);

    // An image the command has just read serves the restore point; one offered to an earlier
    // command, or before an earlier write, does not.
    guard_.newConnection();
    // This image is offered before startCommand, so it belongs to no current command and the write
    // asks without it.
    guard_.offerSettingsImage({1, 2, 3});
    guard_.startCommand("Download Settings");
    ASSERT_EQ(guard_.writeSingleRegister(1, 123, 4400), MB_SUCCESS);
    // The new connection makes the next write ask again. This time the image comes after
    // startCommand and is passed on.
    guard_.newConnection();
    guard_.startCommand("Download Settings");
    guard_.offerSettingsImage({1, 2, 3});
    ASSERT_EQ(guard_.writeSingleRegister(1, 123, 4300), MB_SUCCESS);
    EXPECT_EQ(asked_, (std::vector<std::string>{"Pressure Settings", "Download Settings", "Download Settings"}));
    EXPECT_EQ(imageGiven_, (std::vector<bool>{false, false, true}));
}

TEST_F(GuardedLine, WithoutARestorePointTheCommandWritesNothingAndTheNextAsksAgain)
{
    // With the callback refusing, every write of this command is cancelled before it reaches the
    // line.
    keep_ = false;
    guard_.startCommand("Digital Inputs");
    EXPECT_EQ(guard_.writeSingleRegister(1, 141, 1), MB_CANCELLED);
    EXPECT_EQ(guard_.writeSingleRegister(1, 142, 1), MB_CANCELLED);
    EXPECT_EQ(asked_.size(), 1U) << "asked once a command";
    EXPECT_EQ(writesSent(), std::vector<std::string>{});
    EXPECT_EQ(guard_.uncommittedWrites(), 0);

    keep_ = true;
    // A new command asks again, and with the point kept the write goes out.
    guard_.startCommand("Digital Inputs");
    ASSERT_EQ(guard_.writeSingleRegister(1, 141, 1), MB_SUCCESS);
    EXPECT_EQ(asked_.size(), 2U);
    // A single-register write appears in the traffic as a one-register range.
    EXPECT_EQ(writesSent(), std::vector<std::string>{"write 141..141"});
}

} // namespace
