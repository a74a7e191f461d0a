// The menu commands on the headless platform against a register slave on a pseudo-terminal
// (register r holds r x 10 unless a test sets it): the steps around each dialog, the messages,
// the settings password and the comm-port selection.

#include "comm/port_names.h"
#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "shell/comm_port_dialog.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <fstream>
#include <sstream>

namespace {

// Fixture for the plain menu commands: each choose() marks the slave's traffic count and the
// message box count, so a test sees only what that command caused.
class Commands : public ShellOnSlave {
protected:
    // Hides the base version to give firmware 720 by default, and runs 400 ms so polling is under
    // way before the command.
    void startPolling(int firmware = 720)
    {
        ShellOnSlave::startPolling(firmware);
        platform_.runFor(400);
    }
    // Chooses a menu item and lets everything it posts run.
    void choose(int commandId)
    {
        mark_ = slave_.trafficCount();
        // Both marks are taken before the menu item, so everything the command triggers falls
        // after them.
        marks_ = platform_.messageBoxes().size();
        platform_.chooseMenuItem(window(), commandId);
        platform_.runFor(100);
    }
    // The requests since the last choose().
    [[nodiscard]] std::vector<std::string> trafficSinceChoice() const
    {
        const std::vector<std::string> traffic = slave_.traffic();
        return {traffic.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, traffic.size())), traffic.end()};
    }
    [[nodiscard]] std::vector<std::string> messagesSinceChoice() const
    {
        const std::vector<std::string> texts = messageTexts();
        // marks_ is a count of message boxes, used to slice messageTexts(), so the two are read as
        // one text per box.
        return {texts.begin() + static_cast<std::ptrdiff_t>(std::min(marks_, texts.size())), texts.end()};
    }
    // The technician closes every settings dialog with Esc as soon as it shows.
    void closeSettingsDialogsAtOnce()
    {
        // onDialog answers every showing of these templates for the whole test. The password
        // dialog is not in the list, so tests answer it with answerPassword() or their own
        // handler.
        for (const int templateId :
             {pressureDialogId, o2SettingsDialogId, governorDialogId, scheduleDialogId, registerEditorDialogId,
              freeAirCalDialogId, forceInputsDialogId, uploadDialogId, downloadDialogId})
            platform_.onDialog(templateId, [](DialogDriver& dialog) { dialog.pressEscape(); });
    }
    void answerPassword(const std::string& code)
    {
        // code is copied into the handler because it runs after answerPassword() returns.
        platform_.onNextDialog(passwordDialogId, [code](DialogDriver& dialog) {
            dialog.typeText(passwordEditId, code);
            dialog.press(commandOk);
        });
    }
    [[nodiscard]] std::string portFile() const
    {
        // The stored port file is read byte for byte, so a comparison like "COM7" also checks that
        // there is no trailing newline.
        std::ifstream file(environment_.dataHome / "NRD_KST" / "comm_config.dat", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    std::size_t mark_ = 0;
    std::size_t marks_ = 0;
};

// The reads of one polling cycle, in order. A case expects them right after a reconnect when the
// command resumes polling.
const std::vector<std::string> poll{"read 12..21",   "read 28..29", "read 43..54", "read 39..42", "read 114..123",
                                    "read 171..172", "read 62..63", "read 70..71", "read 68..71", "read 73..74"};
// Disconnect and Connect: the wake text, the link test, then polling again.
const std::vector<std::string> reconnected{"KST", "read 132..135"};
// The settings image of a 6.00 controller, read as a restore point before the connection's
// first write.
const std::vector<std::string> restorePoint600{"read 112..131", "read 132..153", "read 154..177", "read 177..187",
                                               "read 188..189", "read 188..189", "read 188..189", "read 190..205"};

// first is taken by value, so the nested calls in the case table can build their lists from
// temporaries.
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct SettingsCase {
    const char* name;
    int command;
    int firmware;
    // A register whose reads the slave refuses once polling has started.
    int refusedAt;                     // 0: every read answers
    std::vector<std::string> requests; // up to the first poll after the command
    std::vector<std::string> messages;
    bool pollsAgain;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SettingsCommands : public Commands, public ::testing::WithParamInterface<SettingsCase> {};

// Only the first requests.size() entries are compared; later polling may add more. When the
// command stops polling, there must be no more at all.
TEST_P(SettingsCommands, ReadBeforeTheDialogAndResumeOrStopAsTheCommandSays)
{
    const SettingsCase& c = GetParam();
    closeSettingsDialogsAtOnce();
    startPolling(c.firmware);
    // The refusal is armed after polling starts, so only the command's own reads meet it.
    if (c.refusedAt != 0)
        slave_.refuseReadsAt(c.refusedAt);
    choose(c.command);
    // The extra 300 ms gives resumed polling time to send a full cycle after the reconnect.
    platform_.runFor(300);
    const std::vector<std::string> traffic = trafficSinceChoice();
    ASSERT_GE(traffic.size(), c.requests.size());
    EXPECT_EQ(
        std::vector<std::string>(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(c.requests.size())),
        c.requests);
    EXPECT_EQ(messagesSinceChoice(), c.messages);
    EXPECT_EQ(polling(), c.pollsAgain);
    if (!c.pollsAgain) {
        EXPECT_EQ(traffic.size(), c.requests.size()) << "no request after a command that stops";
    }
}

// For each case the table gives the reads, the notices, and whether polling resumes. Pressure on
// firmware 720 reads three blocks, but on 461 only one. When 188 is refused, the 108..111 read
// still goes out before the notice and the stop. The O2 settings read more blocks on 605 than on
// 139. Schedule 600 reads its table, then the restore point, then writes 144 on Close.
INSTANTIATE_TEST_SUITE_P(
    Menu, SettingsCommands,
    ::testing::Values(
        SettingsCase{"PressureReadsAndReconnects",
                     cmdPressureSettings,
                     720,
                     0,
                     concat({"read 112..133", "read 188..189", "read 108..111"}, concat(reconnected, poll)),
                     {},
                     true},
        SettingsCase{"PressureOnFirmware461ReadsOneBlock",
                     cmdPressureSettings,
                     461,
                     0,
                     concat({"read 112..133"}, reconnected),
                     {},
                     true},
        SettingsCase{"PressureReadFailureStops",
                     cmdPressureSettings,
                     720,
                     188,
                     {"read 112..133", "read 188..189", "read 108..111"},
                     {"Notice: Failed to read valve settings."},
                     false},
        SettingsCase{
            "O2SettingsReadsByFirmware",
            cmdO2SensorSettings,
            605,
            0,
            concat({"read 28..29", "read 112..133", "read 145..171", "read 184..185", "read 105..108"}, reconnected),
            {},
            true},
        SettingsCase{"O2SettingsOnOldFirmware",
                     cmdO2SensorSettings,
                     139,
                     0,
                     concat({"read 28..29", "read 112..133", "read 145..154"}, reconnected),
                     {},
                     true},
        SettingsCase{"GovernorWithoutItsPairIsNotSupported",
                     cmdGovernorSettings,
                     720,
                     178,
                     {"read 145..171", "read 178..179"},
                     {"Notice: This feature is not supported."},
                     false},
        // The block is written back whole by Change: without it the dialog does not open.
        SettingsCase{"GovernorWhoseBlockFailsDoesNotOpen",
                     cmdGovernorSettings,
                     720,
                     145,
                     {"read 145..171", "read 178..179"},
                     {"Notice: Failed to read valve settings."},
                     false},
        SettingsCase{"ScheduleOnFirmware599IsNotSupported",
                     cmdDynamicSchedule,
                     599,
                     0,
                     {"read 28..29"},
                     {"Notice: Feature not supported."},
                     false},
        // Its Close saves.
        SettingsCase{
            "ScheduleReadsItsTable",
            cmdDynamicSchedule,
            600,
            0,
            concat(concat({"read 28..29", "read 194..215"}, restorePoint600), concat({"write 144..144"}, reconnected)),
            {},
            true},
        SettingsCase{"ScheduleReadFailure",
                     cmdDynamicSchedule,
                     720,
                     194,
                     {"read 28..29", "read 194..215"},
                     {"Notice: Failed to read valve settings."},
                     false},
        SettingsCase{"UploadReadsTheSettingsImage",
                     cmdUploadSettings,
                     720,
                     0,
                     concat({"read 112..131", "read 132..153", "read 154..177", "read 177..187", "read 188..189",
                             "read 188..189", "read 188..189", "read 190..205", "read 205..214", "read 101..111",
                             "read 215..237"},
                            reconnected),
                     {},
                     true},
        SettingsCase{"UploadReadFailure",
                     cmdUploadSettings,
                     139,
                     154,
                     concat({"read 112..131", "read 132..153", "read 154..155"}, reconnected),
                     {"Notice: Unable to read data."},
                     true},
        SettingsCase{"CalibrateWithoutTheLink",
                     cmdCalibrateValve,
                     720,
                     112,
                     {"read 112..131"},
                     {"Notice: Corvane is not connected to KST2."},
                     false},
        SettingsCase{"O2CalWithoutTheLinkStillReconnects",
                     cmdO2SensorCal,
                     720,
                     112,
                     concat({"read 112..131"}, reconnected),
                     {": Corvane is not connected to KST2."},
                     true},
        SettingsCase{"DigitalInputsWithoutTheLink",
                     cmdDigitalInputs,
                     720,
                     112,
                     concat({"read 112..131"}, reconnected),
                     // The engine runs (mode register non-zero): the warning comes first.
                     {"Notice: Please shut down the engine to proceed!", "Notice: Communication time-out"},
                     true}),
    [](const auto& test) { return std::string(test.param.name); });

// On a running engine, the warning shows before the password. The inputs dialog opens only after
// the code is accepted, and Connect follows the command.
TEST_F(Commands, DigitalInputsOnARunningEngineWarnsThenAsksForThePassword)
{
    closeSettingsDialogsAtOnce();
    startPolling();
    answerPassword("5218");
    choose(cmdDigitalInputs);
    EXPECT_EQ(messagesSinceChoice()[0], "Notice: Please shut down the engine to proceed!");
    ASSERT_GE(platform_.dialogHistory().size(), 2U);
    EXPECT_EQ(platform_.dialogHistory().back().templateId, forceInputsDialogId) << "after the password";
    EXPECT_FALSE(state().accessDenied);
    EXPECT_TRUE(polling()) << "Connect follows the command";
}

TEST_F(Commands, UploadAndDownloadNeedAConnection)
{
    // The port links to a path that does not exist, so start-up has no connection. zoomed is set
    // first so the test can see Download shrink the chart.
    environment_.linkPort("/nonexistent/tty");
    ASSERT_TRUE(shell_.startUp());
    state().zoomed = true;
    for (const int command : {cmdUploadSettings, cmdDownloadSettings}) {
        choose(command);
        // at(0) throws if no message came, instead of reading past the end.
        EXPECT_EQ(messagesSinceChoice().at(0), "Notice: Corvane is not connected to KST2.");
    }
    EXPECT_FALSE(state().zoomed) << "Download leaves the chart small";
}

struct PasswordCase {
    const char* typed;
    bool accepted;
};

class Password : public Commands, public ::testing::WithParamInterface<PasswordCase> {};

// A refused code keeps the password dialog open, empties the field and puts focus back on it. The
// handler then cancels. An accepted code runs the valve calibration editor and shows the
// assistance box.
TEST_P(Password, OnlyTheTwoCodesOpenTheGuardedCommands)
{
    const PasswordCase& c = GetParam();
    closeSettingsDialogsAtOnce();
    startPolling();
    bool stayedOpen = false;
    std::string fieldAfterRefusal = "?";
    int focusAfterRefusal = -1;
    platform_.onNextDialog(passwordDialogId, [&](DialogDriver& dialog) {
        dialog.typeText(passwordEditId, c.typed);
        dialog.press(commandOk);
        stayedOpen = dialog.isOpen();
        if (stayedOpen) {
            fieldAfterRefusal = dialog.text(passwordEditId);
            focusAfterRefusal = dialog.focusedId();
            dialog.press(commandCancel);
        }
    });
    choose(cmdCalibrateValve);

    ASSERT_FALSE(platform_.messageBoxes().empty());
    // The first box shown since choose(), whichever way the code went.
    const MessageBoxRecord& box = platform_.messageBoxes()[marks_];
    EXPECT_EQ(state().accessDenied, !c.accepted);
    EXPECT_EQ(stayedOpen, !c.accepted);
    if (c.accepted) {
        const std::vector<std::string> traffic = trafficSinceChoice();
        // The first ten requests after the choice. Everything else the command sends is left
        // unchecked.
        EXPECT_EQ(std::vector<std::string>(traffic.begin(), traffic.begin() + 10),
                  (std::vector<std::string>{"read 112..131", "read 112..131", "read 132..153", "read 154..177",
                                            "read 177..187", "read 188..209", "read 210..214", "read 101..111",
                                            "read 215..237", "read 154..155"}))
            << "the link check, then the editor's blocks";
        EXPECT_EQ(box.caption, "Assistance");
        EXPECT_EQ(box.icon, MessageIcon::information);
        EXPECT_TRUE(box.text.starts_with("For assistance regarding valve settings\nplease contact\n")) << box.text;
        EXPECT_EQ(platform_.dialogHistory().back().result, 1);
        EXPECT_TRUE(polling()) << "Disconnect and Connect after the editor";
    } else {
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_EQ(box.icon, MessageIcon::warning);
        EXPECT_TRUE(box.text.starts_with("The password is incorrect!\nPlease contact\n")) << box.text;
        EXPECT_EQ(fieldAfterRefusal, "");
        EXPECT_EQ(focusAfterRefusal, passwordEditId);
        EXPECT_EQ(platform_.dialogHistory().back().result, 2) << "Cancel";
        EXPECT_FALSE(polling()) << "a refused calibration leaves polling stopped";
    }
}

// "70460" is refused even though it begins with an accepted code, so the whole entry must match.
INSTANTIATE_TEST_SUITE_P(Codes, Password,
                         ::testing::Values(PasswordCase{"7046", true}, PasswordCase{"5218", true},
                                           PasswordCase{"0012", false}, PasswordCase{"", false},
                                           PasswordCase{"70460", false}),
                         [](const auto& test) {
                             // An empty typed string would make an empty test name, so it is named
                             // "Nothing".
                             return std::string(test.param.accepted ? "Accepts" : "Refuses") +
                                    (*test.param.typed == 0 ? "Nothing" : test.param.typed);
                         });

TEST_F(Commands, CancelDeniesAccessAgainAfterACorrectCode)
{
    closeSettingsDialogsAtOnce();
    startPolling();
    answerPassword("7046");
    choose(cmdCalibrateValve);
    ASSERT_FALSE(state().accessDenied);
    // The second command asks for the password again; Cancel there sets accessDenied once more.
    platform_.onNextDialog(passwordDialogId, [](DialogDriver& dialog) { dialog.press(commandCancel); });
    choose(cmdO2SensorCal);
    EXPECT_TRUE(state().accessDenied) << "a correct code is not remembered";
}

TEST_F(Commands, CommPortSetsThePortAndDeviceStoresTheNameAndPollsThere)
{
    startPolling();
    // A second slave answering at device id 3 is linked as port 7, so requests can only reach it
    // through the new choice.
    RegisterSlave device3(3);
    environment_.linkPort(device3.path(), 7);
    platform_.onNextDialog(commPortDialogId, [](DialogDriver& dialog) {
        EXPECT_EQ(dialog.focusedId(), commPortNumberId);
        dialog.typeText(commPortNumberId, "7");
        dialog.typeText(commPortDeviceIdId, "3");
        dialog.press(commandOk);
    });
    platform_.onNextDialog(portConfigDialogId, [](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(portConfigPortNameId), "COM7");
        // Item 8 is 19200 baud. It is kept in the configuration and not put on the line.
        dialog.chooseComboItem(portConfigBaudId, 8); // 19200
        dialog.press(commandOk);
    });
    choose(cmdCommPort);
    EXPECT_EQ(state().portName, "COM7");
    EXPECT_EQ(state().deviceId, 3U);
    EXPECT_EQ(portFile(), "COM7");
    EXPECT_EQ(shell_.portConfiguration().line.baud, 19200) << "kept, not applied";
    EXPECT_TRUE(polling());
    // After another 400 ms of running, device 3's log must have grown, and its first entry must be
    // a read, not a wake text.
    const std::size_t before = device3.trafficCount();
    platform_.runFor(400);
    EXPECT_GT(device3.trafficCount(), before) << "requests now go to device 3 on COM7";
    EXPECT_TRUE(device3.traffic().front().starts_with("read ")) << "no mode text on a port change";
    EXPECT_TRUE(messagesSinceChoice().empty());
}

// The ports found beside the number: each with where it leads and whether it can be opened now;
// a row chosen fills the number, Test asks the controller at the device id there.
TEST_F(Commands, CommPortListsThePortsFoundAndTestsTheChosenOne)
{
    startPolling();
    RegisterSlave device3(3);
    // Device 3 holds firmware 605 and serial 777. The Test answer shows them as "Firmware 6.05,
    // serial number 777".
    device3.set(28, 605);
    device3.set(134, 777);
    environment_.linkPort(device3.path(), 7);
    std::vector<std::string> rows;
    std::vector<std::string> answers;
    platform_.onNextDialog(commPortDialogId, [&](DialogDriver& dialog) {
        const int count = platform_.listItemCount(dialog.handle(), commPortListId);
        int com7 = -1;
        for (int row = 0; row < count; ++row) {
            std::string text;
            // The four columns of a row are joined with " | ", so an empty last column leaves the
            // row ending in "| ".
            for (int column = 0; column < 4; ++column)
                text += (column == 0 ? "" : " | ") + platform_.listItemText(dialog.handle(), commPortListId, row, column);
            rows.push_back(text);
            // The COM7 row is found by its first column, since the order of rows past COM1 is not
            // fixed by the test.
            if (platform_.listItemText(dialog.handle(), commPortListId, row, 0) == "COM7")
                com7 = row;
        }
        dialog.clickListRow(commPortListId, com7);
        EXPECT_EQ(dialog.text(commPortNumberId), "7");
        dialog.typeText(commPortDeviceIdId, "3");
        dialog.press(commPortTestId);
        answers.push_back(dialog.text(commPortTestResultId));
        // Device id 4 has no slave behind it, so the second Test reports a reply time-out.
        dialog.typeText(commPortDeviceIdId, "4");
        dialog.press(commPortTestId);
        answers.push_back(dialog.text(commPortTestResultId));
        dialog.typeText(commPortDeviceIdId, "3");
        dialog.press(commandOk);
    });
    // Cancel in the port properties does not undo the port choice; COM7 and polling remain.
    platform_.onNextDialog(portConfigDialogId, [](DialogDriver& dialog) { dialog.press(commandCancel); });
    choose(cmdCommPort);
    ASSERT_GE(rows.size(), 2U);
    EXPECT_EQ(rows[0], "COM1 | " + slave_.path() + " | free | ") << "Corvane lets go of it while it asks";
    EXPECT_EQ(rows[1], "COM7 | " + device3.path() + " | free | ");
    EXPECT_EQ(answers, (std::vector<std::string>{"Firmware 6.05, serial number 777",
                                                 "Device 4 did not answer: reply time-out."}));
    EXPECT_EQ(state().portName, "COM7");
    EXPECT_TRUE(polling());
}

// A by-id link chosen is the port by its whole path, stored so for the next start: it leads to
// the adapter whichever USB socket it is plugged into.
TEST_F(Commands, CommPortKeepsAByIdLinkByItsWholePath)
{
    startPolling();
    const auto roots = environment_.dataHome / "roots";
    std::filesystem::create_directories(roots / "by-id");
    std::filesystem::create_directories(roots / "dev");
    // The link's name carries the adapter's description and serial. The dialog lists them in
    // column 3 as "… USB UART, serial A1B2C3".
    const std::string link = (roots / "by-id" / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string();
    std::filesystem::create_symlink(slave_.path(), link);
    ShellState chosen;
    std::string listed;
    platform_.onNextDialog(commPortDialogId, [&](DialogDriver& dialog) {
        listed = platform_.listItemText(dialog.handle(), commPortListId, 0, 3);
        dialog.clickListRow(commPortListId, 0);
        EXPECT_EQ(dialog.text(commPortChosenId), "Port: " + link);
        dialog.typeText(commPortDeviceIdId, "1");
        dialog.press(commandOk);
    });
    // The dialog is built directly with fake search roots, so it finds only the by-id link under
    // the test's data directory.
    const PortFinderRoots fake{(roots / "dev").string(), (roots / "by-id").string(), (roots / "none").string(),
                               "/proc", (roots / "sys").string()};
    EXPECT_EQ(CommPortDialog(platform_, chosen, fake, {}).run(window()), commandOk);
    EXPECT_EQ(listed, "FTDI FT232R USB UART, serial A1B2C3");
    EXPECT_EQ(chosen.portName, link);

    // Anything after the first space in the stored file is not part of the name read back, and the
    // long path is not shortened.
    environment_.writePortFile(chosen.portName + " reconnect\n");
    EXPECT_EQ(readStoredPortName(), link) << "not cut";
}

// Only the addresses a controller answers at: 0 is the broadcast (no reply ever comes, also for
// an empty field) and 248..255 are reserved.
TEST_F(Commands, CommPortTakesADeviceIdFromOneTo247)
{
    startPolling();
    // 0 and the empty field, and 248 and above, are refused; 1 and 247 are the bounds taken.
    const std::pair<const char*, bool> cases[] = {{"", false},    {"0", false}, {"248", false}, {"255", false},
                                                  {"300", false}, {"1", true},  {"247", true}};
    for (const auto& [typed, taken] : cases) {
        SCOPED_TRACE(typed);
        bool openAfterOk = false;
        // The init-capture copies the structured binding into the lambda, which runs during
        // choose().
        platform_.onNextDialog(commPortDialogId, [&, typed = typed](DialogDriver& dialog) {
            dialog.typeText(commPortNumberId, "1");
            dialog.typeText(commPortDeviceIdId, typed);
            dialog.press(commandOk);
            openAfterOk = dialog.isOpen();
            if (openAfterOk)
                dialog.press(commandCancel);
        });
        // The properties dialog is queued only for ids that are taken; a refused id is cancelled
        // before it could show.
        if (taken)
            platform_.onNextDialog(portConfigDialogId, [](DialogDriver& dialog) { dialog.press(commandCancel); });
        const std::size_t boxes = platform_.messageBoxes().size();
        choose(cmdCommPort);
        EXPECT_EQ(openAfterOk, !taken);
        if (taken) {
            // stoi is safe here because only numeric entries are marked taken.
            EXPECT_EQ(state().deviceId, static_cast<unsigned>(std::stoi(typed)));
        } else {
            ASSERT_GT(platform_.messageBoxes().size(), boxes);
            EXPECT_EQ(platform_.messageBoxes()[boxes].text, "Please enter a device ID from 1 to 247.");
        }
    }
}

TEST_F(Commands, CommPortThatCannotBeOpenedIsReported)
{
    startPolling();
    // Port 9 leads nowhere, so opening it fails after the dialog closes.
    environment_.linkPort("/nonexistent/tty", 9);
    platform_.onNextDialog(commPortDialogId, [](DialogDriver& dialog) {
        dialog.typeText(commPortNumberId, "9");
        dialog.typeText(commPortDeviceIdId, "1");
        dialog.press(commandOk);
    });
    platform_.onNextDialog(portConfigDialogId, [](DialogDriver& dialog) { dialog.press(commandCancel); });
    choose(cmdCommPort);
    EXPECT_EQ(messagesSinceChoice(), std::vector<std::string>{"Notice: The selected communication port is not "
                                                              "available.\nFree the port and try again."});
    EXPECT_FALSE(polling());
    EXPECT_EQ(portFile(), "COM9") << "the choice is stored all the same";
}

TEST_F(Commands, CommPortRefusesANumberThatNamesNoPortAndCancelKeepsEverything)
{
    startPolling();
    environment_.writePortFile("COM1");
    // A port number of 0 is refused first. Then a port of 2 with device id 300 is refused for the
    // id. Each refusal keeps the dialog open.
    platform_.onNextDialog(commPortDialogId, [](DialogDriver& dialog) {
        dialog.typeText(commPortNumberId, "0");
        dialog.press(commandOk);
        EXPECT_TRUE(dialog.isOpen());
        dialog.typeText(commPortDeviceIdId, "300");
        dialog.typeText(commPortNumberId, "2");
        dialog.press(commandOk);
        EXPECT_TRUE(dialog.isOpen());
        dialog.press(commandCancel);
    });
    choose(cmdCommPort);
    EXPECT_EQ(messagesSinceChoice(), (std::vector<std::string>{"Notice: Please enter a port number from 1 to 99999.",
                                                               "Notice: Please enter a device ID from 1 to 247."}));
    // Cancel keeps the old port and id, leaves the file as it was, and does not restart polling.
    EXPECT_EQ(state().portName, "COM1");
    EXPECT_EQ(state().deviceId, 1U);
    EXPECT_EQ(portFile(), "COM1");
    EXPECT_FALSE(polling()) << "Cancel leaves polling stopped";
}

TEST_F(Commands, PortPropertiesKeepsTheChoiceAndRefusesTypedNonsense)
{
    startPolling();
    platform_.onNextDialog(portConfigDialogId, [](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(portConfigBaudId), "9600");
        EXPECT_EQ(dialog.text(portConfigParityId), "Even");
        // A typed baud rate that is not in the list is refused with a notice, and the dialog stays
        // open.
        dialog.typeText(portConfigBaudId, "12345");
        dialog.press(commandOk);
        EXPECT_TRUE(dialog.isOpen());
        // Items 11, 0 and 2 give 115200 baud, no parity and two stop bits.
        dialog.chooseComboItem(portConfigBaudId, 11);    // 115200
        dialog.chooseComboItem(portConfigParityId, 0);   // None
        dialog.chooseComboItem(portConfigStopBitsId, 2); // 2
        dialog.press(commandOk);
    });
    choose(cmdCommPortProperties);
    EXPECT_EQ(shell_.portConfiguration(),
              (PortConfiguration{{115200, 8, Parity::none, StopBits::two}, FlowControl::none}));
    EXPECT_EQ(messagesSinceChoice(),
              std::vector<std::string>{"Port Properties: Please choose each setting from its list."});
    EXPECT_TRUE(polling()) << "the properties do not touch the line";
}

TEST_F(Commands, LogEnableAndDisableMoveOnlyTheCheckMark)
{
    startPolling();
    // Enable is checked from start-up. Each choice moves only the mark; the log writer stays open.
    EXPECT_TRUE(platform_.isMenuItemChecked(window(), cmdLogEnable));
    EXPECT_FALSE(platform_.isMenuItemChecked(window(), cmdLogDisable));
    choose(cmdLogDisable);
    EXPECT_FALSE(platform_.isMenuItemChecked(window(), cmdLogEnable));
    EXPECT_TRUE(platform_.isMenuItemChecked(window(), cmdLogDisable));
    EXPECT_TRUE(shell_.logWriter().isOpen()) << "logging goes on";
    choose(cmdLogEnable);
    EXPECT_TRUE(platform_.isMenuItemChecked(window(), cmdLogEnable));
    EXPECT_FALSE(platform_.isMenuItemChecked(window(), cmdLogDisable));
}

TEST_F(Commands, FunctionKeysPostTheirCommandsAndEscExits)
{
    startPolling();
    // Reads at 112 are refused, so the F2 command fails and stops polling. That lets the test see
    // F8 to F11 not restart it.
    slave_.refuseReadsAt(112);
    mark_ = slave_.trafficCount();
    platform_.pressKey(window(), keyF1 + 1); // F2: Pressure Settings
    platform_.runFor(100);
    EXPECT_EQ(trafficSinceChoice().at(0), "read 112..133");
    // keyF1 + key - 1 gives F8 to F11 for key 8 to 11.
    for (int key = 8; key <= 11; ++key)
        platform_.pressKey(window(), keyF1 + key - 1);
    platform_.runFor(100);
    EXPECT_FALSE(polling()) << "F8 to F11 do nothing";
    // Esc is sent as a typed character, not as a key press, and pendingQuit() must be 0 after it.
    platform_.typeCharacter(window(), characterEscape);
    platform_.runFor(100);
    EXPECT_EQ(platform_.pendingQuit(), 0);
}

TEST_F(Commands, PlaybackStopsPollingClosesTheLogAndShowsPlaybackMode)
{
    startPolling();
    ASSERT_TRUE(shell_.logWriter().isOpen());
    std::string status;
    platform_.onNextDialog(playbackDialogId, [&](DialogDriver& dialog) {
        EXPECT_EQ(dialog.title(), "Playback Dialog");
        // All six playback controls must be disabled as the dialog opens.
        for (const int id : {playbackTrackbarId, playbackPlayId, playbackStopId, playbackBackwardId, playbackPauseId,
                             playbackForwardId})
            EXPECT_FALSE(dialog.isEnabled(id)) << id;
        // After 300 ms under the dialog, status pane 3 must read Playback Mode, showing the switch
        // happened while the dialog is still up.
        dialog.after(300, [&, dialog] {
            status = platform_.statusText(window(), 3);
            dialog.press(commandCancel);
        });
    });
    choose(cmdPlayback);
    platform_.runFor(1000);
    EXPECT_EQ(status, "Communication Status: Playback Mode");
    EXPECT_TRUE(state().playback);
    EXPECT_FALSE(shell_.logWriter().isOpen());
    EXPECT_FALSE(polling());
    EXPECT_FALSE(master_.isOpen()) << "Disconnect ran under the dialog";
}

} // namespace
