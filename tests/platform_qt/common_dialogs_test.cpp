// Message boxes and file dialogs, answered by a user played from a timer.

#include "tests/platform_qt/qt_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>

#include <string>
#include <vector>

// Each case pairs a message icon and button set with the Qt icon the box should show, a user
// action and the answer expected; the last case answers a yes/no box with Escape rather than a
// button and expects no.
TEST(QtMessageBox, showsTextCaptionAndIconAndAnswersWithTheButtonPressed)
{
    struct BoxCase {
        MessageIcon icon;
        MessageButtons buttons;
        QMessageBox::Icon expectedIcon;
        std::function<void(QMessageBox*)> user;
        Answer expected;
    };
    // Builds a user action that clicks one of the box's standard buttons; QMessageBox::button
    // gives null for a button the box lacks, so each case must press a button its button set
    // provides.
    const auto press = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox* box) { box->button(which)->click(); };
    };
    const auto escape = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    const std::vector<BoxCase> cases = {
        {MessageIcon::none, MessageButtons::ok, QMessageBox::NoIcon, press(QMessageBox::Ok), Answer::ok},
        {MessageIcon::information, MessageButtons::okCancel, QMessageBox::Information, press(QMessageBox::Cancel),
         Answer::cancel},
        {MessageIcon::warning, MessageButtons::okCancel, QMessageBox::Warning, press(QMessageBox::Ok), Answer::ok},
        {MessageIcon::question, MessageButtons::yesNo, QMessageBox::Question, press(QMessageBox::Yes), Answer::yes},
        {MessageIcon::error, MessageButtons::yesNo, QMessageBox::Critical, escape, Answer::no},
    };
    // One platform serves every case: each box is modal and has closed before the next case
    // begins.
    auto platform = makePlatform();
    for (const BoxCase& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.icon));
        QString text;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The user reads the box's text, title and icon before acting, while the box still exists;
        // messageBox returns only after the click or key has closed it.
        WhenModalShows<QMessageBox> user([&](QMessageBox* box) {
            text = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            testCase.user(box);
        });
        // The text holds a newline and markup-like characters, and the check below wants the box's
        // text to equal this string exactly.
        const Answer answer = platform->messageBox(noWindow, "Are you sure you want to close window?\n<b>x</b>",
                                                   "Confirm Window Close", testCase.icon, testCase.buttons);
        // Stops this case if the user never ran, since the checks below would then compare empty
        // strings.
        ASSERT_TRUE(user.acted());
        EXPECT_EQ(answer, testCase.expected);
        EXPECT_EQ(text, "Are you sure you want to close window?\n<b>x</b>");
        EXPECT_EQ(caption, "Confirm Window Close");
        EXPECT_EQ(icon, testCase.expectedIcon);
    }
}

TEST(QtFileDialogs, openListsTheFiltersAndReturnsTheChosenPath)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The log's name holds the date fragment that the first filter's pattern and the preset name
    // both use, so the selected file also matches the filter.
    const QString logPath = directory.filePath("KST2_2024_3_7_10.log");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();

    auto platform = makePlatform();
    // Title, filters as label and pattern pairs, start directory, preset file name and default
    // extension; the save test below shows the last field adding its extension.
    const FileDialogSpec request{"Open Log File",
                                 {{"Log Files", "*2024_3_7*.log"}, {"All Files", "*.*"}},
                                 directory.path().toStdString(),
                                 "2024_3_7",
                                 ""};
    QStringList filters;
    QString shownDirectory;
    QString preset;
    WhenModalShows<QFileDialog> user([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        shownDirectory = dialog->directory().absolutePath();
        preset = dialog->selectedFiles().value(0);
        dialog->selectFile(logPath);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as the Open button does
    });
    const std::optional<std::string> chosen = platform->openFileDialog(noWindow, request);
    ASSERT_TRUE(user.acted());
    // Each filter is shown as its label with the pattern in brackets, and the "*.*" pattern is
    // shown as "*".
    EXPECT_EQ(filters, (QStringList{"Log Files (*2024_3_7*.log)", "All Files (*)"}));
    EXPECT_EQ(shownDirectory, QDir(directory.path()).absolutePath());
    // selectedFiles gives a full path in the start directory, so only the preset name's ending is
    // checked.
    EXPECT_TRUE(preset.endsWith("2024_3_7")) << preset.toStdString();
    EXPECT_EQ(chosen, logPath.toStdString());

    // A second run is rejected, and a cancelled open dialog gives no path.
    WhenModalShows<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(platform->openFileDialog(noWindow, request), std::nullopt);
    EXPECT_TRUE(cancel.acted());
}

TEST(QtFileDialogs, openSeveralReturnsEveryFileChosen)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QStringList paths;
    // Two empty files; each QFile closes when it leaves scope at the end of its pass.
    for (const char* name : {"log_2024_3_7_9.log", "log_2024_3_7_10.log"}) {
        paths << directory.filePath(name);
        QFile log(paths.back());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }
    auto platform = makePlatform();
    const FileDialogSpec request{"", {{"Log Files", "*.log"}}, directory.path().toStdString(), "", ""};
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    WhenModalShows<QFileDialog> user([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        // Several names go into the dialog's name field as quoted names separated by a space.
        dialog->selectFile("\"log_2024_3_7_9.log\" \"log_2024_3_7_10.log\"");
        static_cast<QDialog*>(dialog)->accept();
    });
    std::vector<std::string> chosen = platform->openFilesDialog(noWindow, request);
    ASSERT_TRUE(user.acted());
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    // The order of the chosen files is not checked; sorted as strings, the "10" name comes before
    // the "9" one, hence paths[1] first.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{paths[1].toStdString(), paths[0].toStdString()}));

    WhenModalShows<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_TRUE(platform->openFilesDialog(noWindow, request).empty());
    EXPECT_TRUE(cancel.acted());
}

TEST(QtFileDialogs, saveAddsTheDefaultExtension)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    auto platform = makePlatform();
    WhenModalShows<QFileDialog> user([](QFileDialog* dialog) {
        dialog->selectFile("settings");
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as the Open button does
    });
    // The name typed has no extension and the preset name is empty; the "dat" default extension is
    // appended, giving settings.dat in the start directory.
    const std::optional<std::string> chosen = platform->saveFileDialog(
        noWindow, {"Create File", {{"Settings Files", "*.dat"}}, directory.path().toStdString(), "", "dat"});
    ASSERT_TRUE(user.acted());
    EXPECT_EQ(chosen, QDir(directory.path()).filePath("settings.dat").toStdString());
}
