// Upload and Download Settings through their menu commands, on the headless platform against a
// register slave (register r holds r x 10 unless a test sets it): the file written, the file
// refused before any write, the writes, and the commit 2.5 s after them.

#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "settings/restore_point.h"
#include "settings/settings_file.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class SettingsTransfer : public ShellOnSlave {
protected:
    void drive(int command, int templateId, const std::function<void(DialogDriver&)>& inside)
    {
        if (!polling()) {
            startPolling(605);
            platform_.runFor(400);
        }
        platform_.onNextDialog(templateId, [&](DialogDriver& dialog) {
            mark_ = slave_.trafficCount();
            inside(dialog);
        });
        platform_.chooseMenuItem(window(), command);
        platform_.runFor(100);
    }
    [[nodiscard]] std::vector<std::string> writesInDialog() const
    {
        const std::vector<std::string> traffic = slave_.traffic();
        std::vector<std::string> writes;
        for (std::size_t i = std::min(mark_, traffic.size()); i < traffic.size(); ++i)
            if (traffic[i].starts_with("write "))
                writes.push_back(traffic[i].substr(6));
        return writes;
    }
    [[nodiscard]] static std::string contentOf(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    [[nodiscard]] fs::path folder() const { return environment_.dataHome; }
    // A settings file of a 6.05 controller: zeros, but for the values given by position.
    [[nodiscard]] fs::path settingsFile(const char* name, const std::map<std::size_t, std::int16_t>& values = {}) const
    {
        std::vector<std::int16_t> image(static_cast<std::size_t>(settingsImageLength(605)), 0);
        for (const auto& [position, value] : values)
            image.at(position) = value;
        const fs::path file = folder() / name;
        std::ofstream(file) << formatSettingsFile(image);
        return file;
    }
    // Selects the file, downloads it, and gives the status once the commit has had its time.
    [[nodiscard]] std::string downloadAndWait(const fs::path& file)
    {
        std::string done;
        drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
            platform_.scriptFileChoice(file.string());
            dialog.press(downloadSelectFileId);
            dialog.press(downloadStartId);
            dialog.after(3000, [&, dialog] {
                done = dialog.text(downloadStatusId);
                dialog.pressEscape();
            });
        });
        return done;
    }

    std::size_t mark_ = 0;
};

TEST_F(SettingsTransfer, UploadWritesTheImageToTheFileCreated)
{
    slave_.set(123, -4095);
    const fs::path chosen = folder() / "valve";
    std::string status;
    drive(cmdUploadSettings, uploadDialogId, [&](DialogDriver& dialog) {
        dialog.press(uploadStartId);
        EXPECT_EQ(messageTexts().back(), "Notice: Please select existing file or create a new one.");
        platform_.scriptFileChoice(chosen.string());
        dialog.press(uploadCreateFileId);
        EXPECT_EQ(dialog.text(uploadPathId), chosen.string() + ".dat") << "a name without a dot gets .dat";
        dialog.typeText(uploadNoteId, "before the\nrebuild");
        dialog.press(uploadStartId);
        status = dialog.text(uploadStatusId);
        dialog.pressEscape();
    });
    EXPECT_EQ(status, "Valve settings have been successfully uploaded.");
    const std::string content = contentOf(chosen.string() + ".dat");
    EXPECT_TRUE(content.starts_with("1120 1130 1140 ")) << content.substr(0, 40);
    EXPECT_NE(content.find(" -4095 "), std::string::npos);
    const ParsedSettingsFile parsed = parseSettingsFile(content, 605);
    EXPECT_EQ(parsed.valuesRead, 114);
    // Where the file comes from, beside it; the file itself stays the settings alone.
    const std::optional<SettingsOrigin> origin = readSidecar(chosen.string() + ".dat");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->firmwareVersion, 605);
    EXPECT_EQ(origin->serialNumber, 1340);
    EXPECT_EQ(origin->note, "before the rebuild");
    EXPECT_FALSE(origin->time.empty());
    EXPECT_EQ(platform_.fileDialogs().back().spec.filters.at(0).patterns, "*.dat");
}

TEST_F(SettingsTransfer, UploadThatCannotWriteSaysSoAndLeavesTheFileAlone)
{
    const fs::path chosen = folder() / "no-such-folder" / "valve.dat";
    std::string status;
    drive(cmdUploadSettings, uploadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(chosen.string());
        dialog.press(uploadCreateFileId);
        dialog.press(uploadStartId);
        status = dialog.text(uploadStatusId);
        dialog.pressEscape();
    });
    EXPECT_TRUE(status.starts_with("The file could not be written: ")) << status;
    EXPECT_FALSE(fs::exists(chosen));
}

// The technician's path exactly: never a shortened one, ".dat" only on a name without a dot of
// its own, an existing file replaced only after a yes, a read-only one never.
TEST_F(SettingsTransfer, UploadWritesExactlyTheChosenFileAndAsksBeforeReplacing)
{
    const fs::path dotted = folder() / "a.long.folder.name" / std::string(150, 'x');
    fs::create_directories(dotted);
    const fs::path plain = dotted / "valve2";
    const fs::path existing = folder() / "existing.dat";
    std::ofstream(existing) << "kept ";
    const fs::path readOnly = folder() / "read-only.dat";
    std::ofstream(readOnly) << "kept ";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // What the path field and the status line show after each step.
    struct Shown {
        std::string path;
        std::string status;
    };
    Shown longName, uploaded, keptOnNo, replacedOnYes, written, readOnlyRefused;
    drive(cmdUploadSettings, uploadDialogId, [&](DialogDriver& dialog) {
        const auto shown = [&] { return Shown{dialog.text(uploadPathId), dialog.text(uploadStatusId)}; };
        const auto choose = [&](const fs::path& path) {
            platform_.scriptFileChoice(path.string());
            dialog.press(uploadCreateFileId);
            return shown();
        };
        longName = choose(plain);
        dialog.press(uploadStartId);
        uploaded = shown();
        platform_.scriptAnswer(Answer::no);
        keptOnNo = choose(existing);
        platform_.scriptAnswer(Answer::yes);
        replacedOnYes = choose(existing);
        dialog.press(uploadStartId);
        written = shown();
        readOnlyRefused = choose(readOnly);
        dialog.pressEscape();
    });
    ASSERT_GT(plain.string().size(), 200U);
    EXPECT_EQ(longName.path, plain.string() + ".dat");
    EXPECT_EQ(uploaded.status, "Valve settings have been successfully uploaded.");
    EXPECT_TRUE(contentOf(plain.string() + ".dat").starts_with("1120 1130 "));
    std::vector<std::string> written2;
    for (const fs::directory_entry& entry : fs::directory_iterator(dotted))
        written2.push_back(entry.path().filename().string());
    std::sort(written2.begin(), written2.end());
    EXPECT_EQ(written2, (std::vector<std::string>{"valve2.dat", "valve2.info"})) << "the file and its sidecar only";
    EXPECT_EQ(keptOnNo.path, longName.path) << "a No keeps the earlier choice";
    EXPECT_EQ(replacedOnYes.path, existing.string());
    EXPECT_EQ(written.status, "Valve settings have been successfully uploaded.");
    EXPECT_TRUE(contentOf(existing).starts_with("1120 1130 "));
    EXPECT_EQ(readOnlyRefused.path, existing.string()) << "a read-only file is never chosen";
    EXPECT_EQ(readOnlyRefused.status, "This file cannot be replaced: The file is read-only.");
    EXPECT_EQ(contentOf(readOnly), "kept ");
    const std::string question = "Notice: " + existing.string() + "\nalready exists. Do you want to replace it?";
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{question, question}));
    EXPECT_EQ(platform_.fileDialogs().back().spec.defaultExtension, "dat");
}

TEST_F(SettingsTransfer, AFileMadeReadOnlyAfterItWasChosenIsNotReplaced)
{
    const fs::path chosen = folder() / "valve.dat";
    std::string status;
    drive(cmdUploadSettings, uploadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(chosen.string());
        dialog.press(uploadCreateFileId);
        std::ofstream(chosen) << "kept ";
        fs::permissions(chosen, fs::perms::owner_read);
        dialog.press(uploadStartId);
        status = dialog.text(uploadStatusId);
        dialog.pressEscape();
    });
    EXPECT_EQ(status, "The file could not be written: The file is read-only.");
    EXPECT_EQ(contentOf(chosen), "kept ");
}

TEST_F(SettingsTransfer, DownloadWritesTheFileThenCommitsTwoAndAHalfSecondsLater)
{
    // A controller's image with every register its own reference, except one changed value.
    std::vector<std::int16_t> image(static_cast<std::size_t>(settingsImageLength(605)));
    for (std::size_t position = 0; position < image.size(); ++position)
        image[position] = static_cast<std::int16_t>(settingsPositionReference(static_cast<int>(position)) * 10);
    image[11] = 4500; // default_pressure
    const fs::path file = folder() / "valve.dat";
    std::ofstream(file) << formatSettingsFile(image);

    std::string selected;
    std::string reading;
    std::string afterWrites;
    std::string done;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        dialog.press(downloadStartId);
        EXPECT_EQ(dialog.text(downloadStatusId), "Please select a file.");
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        selected = dialog.text(downloadStatusId);
        dialog.press(downloadStartId);
        reading = dialog.text(downloadStatusId);
        dialog.after(0, [&, dialog] { afterWrites = dialog.text(downloadStatusId); });
        dialog.after(2400, [&] { EXPECT_EQ(slave_.get(144), 1440) << "not committed yet"; });
        dialog.after(2700, [&, dialog] {
            done = dialog.text(downloadStatusId);
            dialog.pressEscape();
        });
    });
    EXPECT_EQ(selected, "114 values read.");
    EXPECT_EQ(reading, "Reading the valve's settings. Please wait...");
    EXPECT_EQ(afterWrites, "Corvane is downloading new settings. Please wait...");
    EXPECT_EQ(done, "Download verified: 1 setting changed.");
    EXPECT_EQ(slave_.get(123), 4500);
    EXPECT_EQ(slave_.get(144), 4660);
    const std::vector<std::string> writes = writesInDialog();
    ASSERT_GE(writes.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 3),
              (std::vector<std::string>{"112..131", "132..153", "154..176"}));
    EXPECT_EQ(writes.back(), "144..144");
    // After the commit, the valve's settings are read back whole.
    const std::vector<std::string> traffic = slave_.traffic();
    const auto commit = std::find(traffic.begin(), traffic.end(), "write 144..144");
    ASSERT_LE(commit + 11, traffic.end());
    EXPECT_EQ(std::vector<std::string>(commit + 1, commit + 11),
              (std::vector<std::string>{"read 112..131", "read 132..153", "read 154..177", "read 177..187",
                                        "read 188..189", "read 188..189", "read 188..189", "read 190..205",
                                        "read 205..214", "read 101..111"}));
}

TEST_F(SettingsTransfer, AFileTheControllerCannotTakeIsRefusedBeforeAnyWrite)
{
    const fs::path file = folder() / "bad.dat";
    std::ofstream(file) << "1 2 3 12x 5 ";
    std::string status;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        status = dialog.text(downloadStatusId);
        dialog.press(downloadStartId);
        EXPECT_EQ(dialog.text(downloadStatusId), status) << "Download says it again";
        dialog.pressEscape();
    });
    EXPECT_NE(status.find("12x"), std::string::npos) << status;
    EXPECT_EQ(writesInDialog(), std::vector<std::string>{});
}

// A file that cannot be read or taken is never downloaded, not even with the values of a file
// selected before it; nothing is written and nothing committed.
TEST_F(SettingsTransfer, AFileThatCannotBeReadBlocksTheDownload)
{
    const fs::path good = settingsFile("good.dat");
    const fs::path huge = folder() / "huge.dat";
    std::ofstream(huge) << std::string(100000, ' ');
    const fs::path pipe = folder() / "pipe.dat";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {huge, "The file is too large to be a settings file."},
        {pipe, "The file is not a regular file."},
        {folder() / "missing.dat", "The file cannot be opened (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        std::vector<std::string> statuses;
        int progress = -1;
        drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
            platform_.scriptFileChoice(good.string());
            dialog.press(downloadSelectFileId);
            platform_.scriptFileChoice(c.path.string());
            dialog.press(downloadSelectFileId);
            statuses.push_back(dialog.text(downloadStatusId));
            dialog.press(downloadStartId);
            statuses.push_back(dialog.text(downloadStatusId));
            dialog.after(3000, [&, dialog] {
                statuses.push_back(dialog.text(downloadStatusId));
                progress = platform_.progressPosition(dialog.handle(), downloadProgressId);
                dialog.pressEscape();
            });
        });
        EXPECT_EQ(statuses, (std::vector<std::string>(3, c.reason)));
        EXPECT_EQ(progress, 0);
        EXPECT_EQ(writesInDialog(), std::vector<std::string>{});
    }
}

TEST_F(SettingsTransfer, ANewFileStartsTheProgressBarEmpty)
{
    const fs::path file = settingsFile("zeros.dat");
    std::vector<int> progress;
    int fullAt = -1;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        dialog.press(downloadStartId);
        dialog.after(3000, [&, dialog] {
            fullAt = dialog.control(downloadProgressId).progress.high;
            progress.push_back(platform_.progressPosition(dialog.handle(), downloadProgressId));
            platform_.scriptFileChoice(file.string());
            dialog.press(downloadSelectFileId);
            progress.push_back(platform_.progressPosition(dialog.handle(), downloadProgressId));
            dialog.pressEscape();
        });
    });
    ASSERT_EQ(progress.size(), 2U);
    EXPECT_EQ(progress[0], fullAt) << "full";
    EXPECT_EQ(progress[1], 0) << "then empty";
}

// A file saved from another valve: this valve keeps its serial number and its address (it would
// otherwise answer at the file's address and be lost mid-download).
TEST_F(SettingsTransfer, ADownloadKeepsTheValvesOwnSerialNumberAndAddress)
{
    slave_.set(134, 21457);
    slave_.set(135, 1);
    // default_pressure, serial_number and modbus_address of another valve.
    const fs::path file = settingsFile("other-valve.dat", {{11, 4500}, {22, 1234}, {23, 7}});
    EXPECT_EQ(downloadAndWait(file),
              "Download verified: 111 settings changed. This valve kept its own serial number and Modbus address.");
    EXPECT_EQ(slave_.get(123), 4500);
    EXPECT_EQ(slave_.get(134), 21457);
    EXPECT_EQ(slave_.get(135), 1);
    EXPECT_EQ(slave_.get(144), 4660) << "committed at the valve's own address";
    // The valve's settings are read once before the first write: what the download changes and
    // the restore point are both taken from that read.
    const std::vector<std::string> traffic = slave_.traffic();
    const auto firstWrite = std::find_if(traffic.begin() + static_cast<std::ptrdiff_t>(mark_), traffic.end(),
                                         [](const std::string& entry) { return entry.starts_with("write"); });
    EXPECT_EQ(std::vector<std::string>(traffic.begin() + static_cast<std::ptrdiff_t>(mark_), firstWrite),
              (std::vector<std::string>{"read 112..131", "read 132..153", "read 154..177", "read 177..187",
                                        "read 188..189", "read 188..189", "read 188..189", "read 190..205",
                                        "read 205..214", "read 101..111"}));
}

// Close or Esc while the writes and the wait run asks whether to stop. Left to finish, the
// dialog closes once the commit went out, or stays to say it failed; it never leaves the
// settings written but not committed unless the technician chose so.
TEST_F(SettingsTransfer, ClosingDuringTheDownloadAsksAndALetRunDownloadIsSaved)
{
    for (const bool commitRefused : {false, true}) {
        SCOPED_TRACE(commitRefused ? "commit refused" : "commit taken");
        // Each time a default pressure of its own: a file the valve already holds writes nothing.
        const fs::path file =
            settingsFile(commitRefused ? "refused.dat" : "taken.dat", {{11, commitRefused ? 4600 : 4500}});
        slave_.set(144, 0);
        slave_.refuseWritesAt(144, commitRefused);
        std::string waiting;
        std::string after;
        bool openBeforeCommit = false;
        bool openAfterCommit = false;
        drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
            platform_.scriptFileChoice(file.string());
            dialog.press(downloadSelectFileId);
            dialog.press(downloadStartId);
            dialog.after(100, [&, dialog] {
                platform_.scriptAnswer(Answer::no); // do not stop
                dialog.press(commandCancel);
                waiting = dialog.text(downloadStatusId);
            });
            dialog.after(2400, [&] { openBeforeCommit = true; });
            dialog.after(3000, [&, dialog] {
                openAfterCommit = dialog.isOpen();
                if (openAfterCommit) {
                    after = dialog.text(downloadStatusId);
                    dialog.pressEscape();
                }
            });
        });
        EXPECT_EQ(platform_.messageBoxes().back().text.substr(0, 18), "Stop the download?");
        EXPECT_EQ(waiting, "Closing once the new settings are saved. Please wait...");
        EXPECT_TRUE(openBeforeCommit) << "closed before the commit";
        EXPECT_EQ(slave_.get(144), commitRefused ? 0 : 4660);
        EXPECT_EQ(openAfterCommit, commitRefused);
        EXPECT_EQ(after, commitRefused ? "Communication Time-Out. Please try again." : "");
        const std::vector<std::string> writes = writesInDialog();
        EXPECT_NE(std::find(writes.begin(), writes.end(), "144..144"), writes.end());
    }
}

// Stopped between two writes, or in the pause before the commit: nothing more is written,
// nothing saved, and the status says how far it went; Exit then asks about what was written.
TEST_F(SettingsTransfer, AStoppedDownloadWritesNothingMoreAndSavesNothing)
{
    struct Case {
        const char* name;
        int closeAtWriteOf; // 0: in the pause before the commit
        const char* status;
        std::size_t writes;
    };
    const Case cases[] = {
        // The file is zeros: the first three blocks change 62 of the valve's settings.
        {"between writes", 154, "Download stopped: 3 of 77 writes done, 62 settings changed; nothing saved.", 3},
        // The blocks hold zeros now: the whole plan changes 50 more.
        {"before the commit", 0, "Download stopped: 77 of 77 writes done, 50 settings changed; nothing saved.", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave_.set(144, 0);
        const fs::path file = settingsFile("stopped.dat", {{11, static_cast<std::int16_t>(4000 + c.closeAtWriteOf)}});
        std::string stopped;
        drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
            platform_.scriptFileChoice(file.string());
            dialog.press(downloadSelectFileId);
            // Close reaches the dialog while the write named is on the line.
            slave_.onWrite([&, dialog, at = c.closeAtWriteOf](int reference) {
                if (reference == at)
                    platform_.post(dialog.handle(), Message::command(commandCancel));
            });
            dialog.press(downloadStartId);
            if (c.closeAtWriteOf == 0)
                dialog.after(1000, [dialog] { dialog.press(commandCancel); });
            dialog.after(4000, [&, dialog] {
                stopped = dialog.text(downloadStatusId);
                dialog.pressEscape();
            });
        });
        slave_.onWrite({});
        EXPECT_EQ(stopped, c.status);
        EXPECT_EQ(writesInDialog().size(), c.writes) << ::testing::PrintToString(writesInDialog());
        EXPECT_EQ(slave_.get(144), 0) << "not saved";
    }
    // What was written stays counted: Exit asks about it.
    platform_.scriptAnswer(Answer::cancel);
    platform_.chooseMenuItem(window(), cmdExit);
    platform_.runFor(100);
    EXPECT_EQ(platform_.messageBoxes().back().caption, "Unsaved Settings");
    EXPECT_FALSE(platform_.pendingQuit().has_value());
}

// Download again after a stop that left every setting written: only the save goes out.
TEST_F(SettingsTransfer, DownloadingAgainAfterAStopSavesWhatWasWritten)
{
    slave_.set(144, 0);
    const fs::path file = settingsFile("again.dat", {{11, 4500}});
    std::string saved;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        dialog.press(downloadStartId);
        dialog.after(1000, [&, dialog] {
            dialog.press(commandCancel); // stopped in the pause before the commit
            mark_ = slave_.trafficCount();
            dialog.press(downloadStartId);
        });
        dialog.after(5000, [&, dialog] {
            saved = dialog.text(downloadStatusId);
            dialog.pressEscape();
        });
    });
    EXPECT_EQ(platform_.messageBoxes().back().text,
              "The valve holds every setting of this file, but not saved: the download was stopped before the "
              "save.\n\nSave them in the valve now?");
    EXPECT_EQ(saved,
              "Download verified: 111 settings changed. This valve kept its own serial number and Modbus address.");
    EXPECT_EQ(writesInDialog(), std::vector<std::string>{"144..144"});
    EXPECT_EQ(slave_.get(144), 4660);
}

// After the commit the valve is read back: a register it did not keep is named, and the
// download is not called verified.
TEST_F(SettingsTransfer, AValueTheValveDidNotKeepIsNamedAfterTheDownload)
{
    slave_.dropWritesAt(123);
    const fs::path file = settingsFile("dropped.dat", {{11, 4500}, {12, 4600}});
    EXPECT_EQ(downloadAndWait(file), "Download saved, but the valve holds other values in 1 register.");
    slave_.dropWritesAt(123, false);
    EXPECT_EQ(slave_.get(124), 4600);
    const MessageBoxRecord& told = platform_.messageBoxes().back();
    EXPECT_EQ(told.icon, MessageIcon::warning);
    EXPECT_EQ(told.text, "The valve reads back other values than the download wrote:\n"
                         "\nDefault Pressure (123): the valve holds 1.230, the download wrote 4.500 in. W.C.");
}

TEST_F(SettingsTransfer, ACommitTheControllerRefusesIsNoSuccess)
{
    slave_.refuseWritesAt(144);
    EXPECT_EQ(downloadAndWait(settingsFile("zeros.dat")), "Communication Time-Out. Please try again.");
}

// Before the first write the download shows what it changes in the valve as it is now, in the
// dialogs' units, with what to look at twice, and asks.
TEST_F(SettingsTransfer, ADownloadShowsWhatItChangesAndAsks)
{
    // The valve's own settings, but for the default pressure and a forced input; from another valve.
    for (const int input : {141, 142, 143, 177, 180, 182})
        slave_.set(input, 0); // no input forced
    std::vector<std::int16_t> image(static_cast<std::size_t>(settingsImageLength(605)));
    for (std::size_t position = 0; position < image.size(); ++position)
        image[position] = slave_.get(settingsPositionReference(static_cast<int>(position)));
    const fs::path same = folder() / "same.dat";
    std::ofstream(same) << formatSettingsFile(image);
    image[11] = 4500; // default_pressure
    image[29] = 1;    // f_ign_confirm
    const fs::path changed = folder() / "changed.dat";
    std::ofstream(changed) << formatSettingsFile(image) << "7 "; // one value more than 605 takes
    std::ofstream(folder() / "changed.info") << formatSettingsOrigin({605, 999, "2026-01-01 00:00:00", {}, {}});

    std::string nothingToChange;
    std::string selected;
    std::string declined;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(same.string());
        dialog.press(downloadSelectFileId);
        dialog.press(downloadStartId);
        dialog.after(0, [&, dialog] {
            nothingToChange = dialog.text(downloadStatusId);
            platform_.scriptFileChoice(changed.string());
            dialog.press(downloadSelectFileId);
            selected = dialog.text(downloadStatusId);
            platform_.scriptAnswer(Answer::no);
            dialog.press(downloadStartId);
        });
        dialog.after(10, [&, dialog] {
            declined = dialog.text(downloadStatusId);
            dialog.pressEscape();
        });
    });
    EXPECT_EQ(nothingToChange, "Nothing to change: the valve holds every setting of this file.");
    EXPECT_EQ(selected, "The file holds 115 values; firmware 605 takes 114: the last one is left out.");
    EXPECT_EQ(declined, "Nothing was written.");
    EXPECT_EQ(writesInDialog(), std::vector<std::string>{}) << "nothing written either time";
    const MessageBoxRecord& asked = platform_.messageBoxes().back();
    EXPECT_EQ(asked.caption, "Download Settings");
    EXPECT_EQ(asked.icon, MessageIcon::warning);
    EXPECT_EQ(asked.text, "Download 2 changes?\n"
                          "\nDefault Pressure: 1.230 -> 4.500 in. W.C."
                          "\nf_ign_confirm: 0 -> 1\n"
                          "\nThe file forces f_ign_confirm (1): the valve will take that input as given."
                          "\nThe file holds 115 values; firmware 605 takes 114: the last one is left out."
                          "\nMaximum Pressure Limit would be 1.320 in. W.C., below Default Pressure (4.500 in. W.C.)."
                          "\nThe file comes from valve 999; this is valve 1340.");
}

} // namespace
