// The line traffic of a whole service visit, byte for byte, against the traffic recorded in
// tests/shell/line_traffic/: start-up, polling, every settings dialog with an untouched Change
// and Save && Close, the register editor, upload, download, forced inputs, the free-air
// calibration dialog and the traveler report, for four controller generations. A change to the
// code that moves one byte on the line fails here. After a deliberate change of traffic, run
// with CORVANE_RECORD_TRAFFIC=1 to write the files anew and review their diff.

#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class LineTraffic : public ShellOnSlave, public ::testing::WithParamInterface<int> {
protected:
    // Runs a menu command; `inside` plays the technician in the dialog of `templateId` (none: no
    // dialog is expected), then the shell has time to reconnect and poll. The requests it
    // caused go into the record under `title`.
    void visit(const std::string& title, int command, int templateId, const std::function<void(DialogDriver&)>& inside,
               const char* password = nullptr)
    {
        const std::size_t mark = slave_.requestBytes().size();
        if (password != nullptr)
            platform_.onNextDialog(passwordDialogId, [password](DialogDriver& dialog) {
                dialog.typeText(passwordEditId, password);
                dialog.press(commandOk);
            });
        if (templateId != 0)
            platform_.onNextDialog(templateId, inside);
        platform_.chooseMenuItem(window(), command);
        platform_.runFor(1000);
        take(title, mark);
    }
    void take(const std::string& title, std::size_t mark)
    {
        const std::vector<std::string> frames = slave_.requestBytes();
        record_ << "# " << title << '\n';
        for (std::size_t i = mark; i < frames.size(); ++i)
            record_ << frames[i] << '\n';
    }
    static void changeThenSave(DialogDriver& dialog)
    {
        dialog.press(commandOk);
        dialog.press(settingsSaveCloseId);
    }

    std::ostringstream record_;
};

TEST_P(LineTraffic, AServiceVisitSendsExactlyTheRecordedBytes)
{
    const int firmware = GetParam();
    slave_.set(28, static_cast<std::int16_t>(firmware));
    startPolling(firmware);
    platform_.runFor(1000);
    take("start-up and polling", 0);

    visit("pressure settings", cmdPressureSettings, pressureDialogId, changeThenSave);
    visit("O2 sensor settings", cmdO2SensorSettings, o2SettingsDialogId, changeThenSave);
    visit("governor settings", cmdGovernorSettings, governorDialogId, changeThenSave);
    visit("dynamic schedule", cmdDynamicSchedule, firmware >= 600 ? scheduleDialogId : 0, [](DialogDriver& dialog) {
        dialog.press(commandOk);
        dialog.pressEscape(); // Close saves
    });
    visit(
        "register editor", cmdCalibrateValve, registerEditorDialogId,
        [](DialogDriver& dialog) {
            dialog.clickListRow(editorListId, 11); // default_pressure
            dialog.typeText(editorValueId, "4500");
            dialog.pressEnter();
            dialog.pressEscape();
        },
        "7046");

    const fs::path file = environment_.dataHome / "visit.dat";
    visit("upload", cmdUploadSettings, uploadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(file.string());
        dialog.press(uploadCreateFileId);
        dialog.press(uploadStartId);
        dialog.pressEscape();
    });
    slave_.set(123, 999); // default_pressure moved since the upload: the download puts it back
    visit("download", cmdDownloadSettings, downloadDialogId, [&](DialogDriver& dialog) {
        platform_.scriptFileChoice(file.string());
        dialog.press(downloadSelectFileId);
        dialog.press(downloadStartId);
        dialog.after(3000, [dialog] { dialog.pressEscape(); });
    });
    visit(
        "forced inputs", cmdDigitalInputs, forceInputsDialogId,
        [](DialogDriver& dialog) {
            dialog.typeText(forceValueIds[2], "1");
            dialog.pressEnter();
        },
        "7046");
    visit(
        "free-air calibration", cmdO2SensorCal, freeAirCalDialogId, [](DialogDriver& dialog) { dialog.pressEscape(); },
        "7046");
    visit("traveler report", cmdPrintReport, travelerDialogId, [](DialogDriver& dialog) { dialog.pressEscape(); });
    visit("connect after the report", cmdConnect, 0, {});

    const fs::path recorded = fs::path(LINE_TRAFFIC_DIR) / ("firmware-" + std::to_string(firmware) + ".txt");
    if (std::getenv("CORVANE_RECORD_TRAFFIC") != nullptr) {
        std::ofstream(recorded, std::ios::binary) << record_.str();
        GTEST_SKIP() << "recorded " << recorded;
    }
    std::ifstream expectedFile(recorded, std::ios::binary);
    ASSERT_TRUE(expectedFile) << "no recorded traffic at " << recorded;
    std::stringstream expected;
    expected << expectedFile.rdbuf();
    if (expected.str() == record_.str())
        return;
    // Name the first request that differs, with the section it belongs to.
    std::istringstream want(expected.str());
    std::istringstream got(record_.str());
    std::string wantLine;
    std::string gotLine;
    std::string section;
    for (int line = 1;; ++line) {
        const bool moreWanted = static_cast<bool>(std::getline(want, wantLine));
        const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
        if (!moreWanted && !moreGot)
            break;
        if (moreWanted && wantLine.starts_with("# "))
            section = wantLine;
        if (!moreWanted || !moreGot || wantLine != gotLine) {
            ADD_FAILURE() << recorded.filename() << " line " << line << " (" << section << "): recorded \""
                          << (moreWanted ? wantLine : "<end>") << "\", sent \"" << (moreGot ? gotLine : "<end>") << '"';
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, LineTraffic, ::testing::Values(139, 462, 605, 720));

} // namespace
