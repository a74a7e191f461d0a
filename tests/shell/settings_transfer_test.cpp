// Upload and Download Settings through their menu commands, on the headless platform against a
// register slave (register r holds r x 10 unless a test sets it): the file written, the file
// refused before any write, the writes, and the commit 2.5 s after them.

#include "command_ids.h"
#include "register_slave.h"
#include "settings_dialog_ids.h"
#include "settings_file.h"
#include "shell_fixture.h"

#include <fstream>
#include <sstream>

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
    std::string afterWrites;
    std::string done;
    drive(cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        dialog.press(downloadStartId);
        EXPECT_EQ(dialog.text(downloadStatusId), "Please select a file.");
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        selected = dialog.text(downloadStatusId);
        dialog.press(downloadStartId);
        afterWrites = dialog.text(downloadStatusId);
        dialog.after(2400, [&] { EXPECT_EQ(slave_.get(144), 1440) << "not committed yet"; });
        dialog.after(2700, [&, dialog] {
            done = dialog.text(downloadStatusId);
            dialog.pressEscape();
        });
    });
    EXPECT_EQ(selected, "114 values read.");
    EXPECT_EQ(afterWrites, "Corvane is downloading new settings. Please wait...");
    EXPECT_EQ(done, "Download is successfully completed.");
    EXPECT_EQ(slave_.get(123), 4500);
    EXPECT_EQ(slave_.get(144), 4660);
    const std::vector<std::string> writes = writesInDialog();
    ASSERT_GE(writes.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 3),
              (std::vector<std::string>{"112..131", "132..153", "154..176"}));
    EXPECT_EQ(writes.back(), "144..144");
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

TEST_F(SettingsTransfer, ACommitTheControllerRefusesIsNoSuccess)
{
    std::vector<std::int16_t> image(static_cast<std::size_t>(settingsImageLength(605)), 0);
    const fs::path file = folder() / "zeros.dat";
    std::ofstream(file) << formatSettingsFile(image);
    slave_.refuseWritesAt(144);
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
    EXPECT_EQ(done, "Communication Time-Out. Please try again.");
}

} // namespace
