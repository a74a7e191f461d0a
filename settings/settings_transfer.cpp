#include "settings_transfer.h"

#include "port_names.h"
#include "settings_dialog_ids.h"

#include <filesystem>

namespace {

constexpr int transferTimerId = 275;
constexpr int transferTickMs = 50;
// The commit follows the writes after this many ticks (2.5 s), as the controller needs.
constexpr int commitTicks = settingsCommitDelayMs / transferTickMs;
constexpr int progressHigh = 50;
constexpr int progressFull = 100;
constexpr std::size_t pathLength = 99;

// The dialogs open in the settings folder, made on first use.
FileDialogSpec settingsFileSpec()
{
    std::error_code ignored;
    std::filesystem::create_directories(settingsFileDirectory(), ignored);
    return {"Select Data File",
            {{"Data Files (*.dat)", "*.dat"}, {"All Files (*.*)", "*.*"}},
            settingsFileDirectory(),
            "",
            ""};
}

} // namespace

std::string settingsFileDirectory() { return dataHomeDirectory() + "/NRD Programs/KST2"; }

UploadDialog::UploadDialog(SettingsSession& session, SettingsValues image)
    : ModalDialog(session.platform, uploadDialogId), session_(session), image_(std::move(image))
{}

void UploadDialog::onInit(WindowHandle dialog) { platform_.focusItem(dialog, uploadCreateFileId); }

void UploadDialog::onOk(WindowHandle dialog)
{
    std::optional<std::string> path = platform_.saveFileDialog(noWindow, settingsFileSpec());
    if (path) {
        // A name without any dot in its whole path gets the extension.
        if (path->find('.') == std::string::npos)
            *path += ".dat";
        platform_.setItemText(dialog, uploadPathId, *path);
    }
    platform_.setItemText(dialog, uploadStatusId, "");
}

void UploadDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id != uploadStartId || code != notifyClicked)
        return;
    const std::string path = platform_.itemText(dialog, uploadPathId).substr(0, pathLength);
    if (path.empty()) {
        (void)platform_.messageBox(dialog, "Please select existing file or create a new one.", "Notice",
                                   MessageIcon::warning, MessageButtons::ok);
        return;
    }
    // Written beside the file and renamed over it: a failure leaves any earlier file whole.
    const std::string error = writeFileAtomically(path, formatSettingsFile(image_));
    platform_.setItemText(dialog, uploadStatusId,
                          error.empty() ? "Valve settings have been successfully uploaded."
                                        : "The file could not be written: " + error);
}

DownloadDialog::DownloadDialog(SettingsSession& session)
    : ModalDialog(session.platform, downloadDialogId), session_(session)
{}

void DownloadDialog::onInit(WindowHandle dialog)
{
    platform_.setProgressRange(dialog, downloadProgressId, 0, progressHigh);
    platform_.setProgressStep(dialog, downloadProgressId, 1);
    platform_.focusItem(dialog, downloadSelectFileId);
}

void DownloadDialog::setStatus(WindowHandle dialog, const std::string& text)
{
    platform_.setItemText(dialog, downloadStatusId, text);
}

void DownloadDialog::onOk(WindowHandle dialog)
{
    setStatus(dialog, "");
    const std::optional<std::string> path = platform_.openFileDialog(noWindow, settingsFileSpec());
    if (!path)
        return;
    platform_.setItemText(dialog, downloadPathId, *path);
    // The whole file is judged now: a file the controller cannot take is never half written.
    const FileText read = readSettingsFileText(*path);
    file_ = read.error.empty() ? parseSettingsFile(read.text, session_.firmwareVersion) : ParsedSettingsFile{};
    if (!read.error.empty())
        setStatus(dialog, read.error);
    else if (!file_.accepted())
        setStatus(dialog, file_.refusal);
    else
        setStatus(dialog, std::to_string(file_.valuesRead) + " values read.");
}

void DownloadDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id == downloadStartId && code == notifyClicked)
        download(dialog);
}

void DownloadDialog::download(WindowHandle dialog)
{
    ticks_ = 0;
    if (platform_.itemText(dialog, downloadPathId).empty()) {
        setStatus(dialog, "Please select a file.");
        return;
    }
    if (!file_.accepted()) {
        setStatus(dialog, file_.refusal.empty() ? "Please select a file." : file_.refusal);
        return;
    }
    platform_.showItem(dialog, downloadProgressId, true);
    setStatus(dialog, "Corvane is downloading new settings. Please wait...");
    const SettingsWritesOutcome written =
        executeSettingsWrites(session_.master, static_cast<int>(session_.deviceId),
                              settingsDownloadWrites(session_.firmwareVersion, file_.values));
    platform_.setTimer(dialog, transferTimerId, transferTickMs);
    if (!written.allWritten())
        platform_.post(dialog, Message::user(messageOperationDone, static_cast<std::intptr_t>(Outcome::noAnswer)));
}

std::intptr_t DownloadDialog::onMessage(WindowHandle dialog, const Message& message)
{
    if (message.kind == MessageKind::timer && message.id == transferTimerId) {
        platform_.stepProgress(dialog, downloadProgressId);
        if (++ticks_ == commitTicks) {
            // Success only when the controller took the commit.
            const bool committed = commitSettings(session_.master, static_cast<int>(session_.deviceId)) == MB_SUCCESS;
            platform_.setProgressPosition(dialog, downloadProgressId, progressFull);
            platform_.post(
                dialog, Message::user(messageOperationDone,
                                      static_cast<std::intptr_t>(committed ? Outcome::succeeded : Outcome::noAnswer)));
        }
    } else if (message.kind == MessageKind::user && message.id == messageOperationDone) {
        platform_.killTimer(dialog, transferTimerId);
        if (static_cast<Outcome>(message.param) == Outcome::succeeded) {
            setStatus(dialog, "Download is successfully completed.");
        } else {
            setStatus(dialog, "Communication Time-Out. Please try again.");
            platform_.setProgressPosition(dialog, downloadProgressId, 0);
        }
    }
    return 0;
}
