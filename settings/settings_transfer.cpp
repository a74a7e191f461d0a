#include "settings/settings_transfer.h"

#include "comm/port_names.h"
#include "comm/register_catalogue.h"
#include "files/atomic_file.h"
#include "resources/settings_dialog_ids.h"
#include "settings/field_values.h"
#include "settings/restore_point.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr int transferTimerId = 275;
constexpr int transferTickMs = 50;
// The commit follows the writes after this many ticks (2.5 s), as the controller needs.
constexpr int commitTicks = settingsCommitDelayMs / transferTickMs;
constexpr int progressHigh = 50;
constexpr int progressFull = 100;

// The dialogs open in the settings folder, made on first use.
FileDialogSpec settingsFileSpec()
{
    std::error_code ignored;
    std::filesystem::create_directories(settingsFileDirectory(), ignored);
    return {"Select Data File",
            {{"Data Files (*.dat)", "*.dat"}, {"All Files (*.*)", "*.*"}},
            settingsFileDirectory(),
            "",
            "dat"};
}

// What the status adds when the file would have changed the valve's identity.
std::string keptRegistersText(const KeptRegisters& kept)
{
    const bool serial = kept.differs(serialNumberRef);
    const bool address = kept.differs(modbusAddressRef);
    if (serial && address)
        return " This valve kept its own serial number and Modbus address.";
    if (serial)
        return " This valve kept its own serial number.";
    if (address)
        return " This valve kept its own Modbus address.";
    return {};
}

} // namespace

std::string settingsFileDirectory() { return dataHomeDirectory() + "/NRD Programs/KST2"; }

UploadDialog::UploadDialog(SettingsSession& session, SettingsValues image)
    : ModalDialog(session.platform, uploadDialogId), session_(session), image_(std::move(image))
{}

void UploadDialog::onInit(WindowHandle dialog)
{
    platform_.setItemTextLimit(dialog, uploadNoteId, uploadNoteLimit);
    platform_.focusItem(dialog, uploadCreateFileId);
}

void UploadDialog::onOk(WindowHandle dialog)
{
    std::optional<std::string> path = platform_.saveFileDialog(noWindow, settingsFileSpec());
    platform_.setItemText(dialog, uploadStatusId, "");
    if (!path)
        return;
    // A name of its own without a dot gets the extension; a dot in a folder's name does not count.
    const std::string name = std::filesystem::path(*path).filename().string();
    if (!name.empty() && name.find('.') == std::string::npos)
        *path += ".dat";
    if (const std::string refused = fileWriteRefusal(*path); !refused.empty()) {
        platform_.setItemText(dialog, uploadStatusId, "This file cannot be replaced: " + refused);
        return;
    }
    std::error_code ignored;
    if (std::filesystem::exists(*path, ignored) &&
        platform_.messageBox(dialog, *path + "\nalready exists. Do you want to replace it?", "Notice",
                             MessageIcon::warning, MessageButtons::yesNo) != Answer::yes)
        return;
    platform_.setItemText(dialog, uploadPathId, *path);
}

void UploadDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id != uploadStartId || code != notifyClicked)
        return;
    // The whole path as chosen: a shortened one would name another file.
    const std::string path = platform_.itemText(dialog, uploadPathId);
    if (path.empty()) {
        (void)platform_.messageBox(dialog, "Please select existing file or create a new one.", "Notice",
                                   MessageIcon::warning, MessageButtons::ok);
        return;
    }
    // Written beside the file and renamed over it: a failure leaves any earlier file whole.
    const std::string error = writeFileAtomically(path, formatSettingsFile(image_));
    if (!error.empty()) {
        platform_.setItemText(dialog, uploadStatusId, "The file could not be written: " + error);
        return;
    }
    // Where the settings come from goes beside them; the settings file itself stays as readers know it.
    const LocalTime now = platform_.localTime();
    const SettingsOrigin origin{session_.firmwareVersion,
                                imageSerialNumber(image_),
                                formatTimestamp({now.year, now.month, now.day, now.hour, now.minute, now.second}),
                                {},
                                platform_.itemText(dialog, uploadNoteId)};
    const std::string sidecarError = writeFileAtomically(sidecarPath(path), formatSettingsOrigin(origin));
    platform_.setItemText(dialog, uploadStatusId,
                          sidecarError.empty() ? "Valve settings have been successfully uploaded."
                                               : "Valve settings have been successfully uploaded; where they come "
                                                 "from could not be written beside them: " +
                                                     sidecarError);
}

DownloadDialog::DownloadDialog(SettingsSession& session, std::string preselected)
    : ModalDialog(session.platform, downloadDialogId), session_(session), preselected_(std::move(preselected))
{}

void DownloadDialog::onInit(WindowHandle dialog)
{
    platform_.setProgressRange(dialog, downloadProgressId, 0, progressHigh);
    platform_.setProgressStep(dialog, downloadProgressId, 1);
    platform_.focusItem(dialog, downloadSelectFileId);
    if (!preselected_.empty()) {
        select(dialog, preselected_);
        platform_.focusItem(dialog, downloadStartId);
    }
}

void DownloadDialog::setStatus(WindowHandle dialog, const std::string& text)
{
    platform_.setItemText(dialog, downloadStatusId, text);
}

void DownloadDialog::onOk(WindowHandle dialog)
{
    if (running_)
        return; // the file being written stays the selected one
    setStatus(dialog, "");
    const std::optional<std::string> path = platform_.openFileDialog(noWindow, settingsFileSpec());
    if (path)
        select(dialog, *path);
}

void DownloadDialog::select(WindowHandle dialog, const std::string& path)
{
    platform_.setItemText(dialog, downloadPathId, path);
    platform_.setProgressPosition(dialog, downloadProgressId, 0);
    // The whole file is judged now: a file the controller cannot take is never half written,
    // and one that cannot be read is never downloaded.
    values_.reset();
    refusal_.clear();
    leftOut_.clear();
    const FileText read = readSettingsFileText(path);
    if (read.error.empty()) {
        ParsedSettingsFile parsed = parseSettingsFile(read.text, session_.firmwareVersion);
        leftOut_ = valuesLeftOutText(parsed, session_.firmwareVersion);
        if (parsed.accepted())
            values_ = std::move(parsed.values);
        else
            refusal_ = parsed.refusal;
    } else {
        refusal_ = read.error;
    }
    if (!values_)
        setStatus(dialog, refusal_);
    else
        setStatus(dialog, leftOut_.empty() ? std::to_string(values_->size()) + " values read." : leftOut_);
}

void DownloadDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id == downloadStartId && code == notifyClicked)
        download(dialog);
}

void DownloadDialog::onCancel(WindowHandle dialog)
{
    // Leaving now would leave the settings written but not committed: the dialog closes once
    // the commit has gone out, or stays to say that it failed.
    if (running_) {
        closeWhenDone_ = true;
        setStatus(dialog, "Closing once the new settings are saved. Please wait...");
        return;
    }
    end(dialog, commandCancel);
}

void DownloadDialog::download(WindowHandle dialog)
{
    if (running_)
        return;
    ticks_ = 0;
    if (platform_.itemText(dialog, downloadPathId).empty()) {
        setStatus(dialog, "Please select a file.");
        return;
    }
    if (!values_) {
        setStatus(dialog, refusal_.empty() ? "Please select a file." : refusal_);
        return;
    }
    const auto slave = static_cast<int>(session_.deviceId);
    const SettingsUpload valve = uploadSettings(session_.master, slave, session_.firmwareVersion);
    if (!valve.succeeded()) {
        setStatus(dialog, "Communication Time-Out. Please try again.");
        return; // nothing written
    }
    if (!confirmChanges(dialog, valve.image))
        return;
    platform_.setProgressPosition(dialog, downloadProgressId, 0);
    platform_.showItem(dialog, downloadProgressId, true);
    setStatus(dialog, "Corvane is downloading new settings. Please wait...");
    running_ = true;
    SettingsValues values = *values_;
    const KeptRegisters kept = keepControllerRegisters(session_.master, slave, values);
    if (!kept.succeeded()) {
        platform_.post(dialog, Message::user(messageOperationDone, static_cast<std::intptr_t>(Outcome::noAnswer)));
        return; // nothing written
    }
    keptText_ = keptRegistersText(kept);
    const SettingsWritesOutcome written =
        executeSettingsWrites(session_.master, slave, settingsDownloadWrites(session_.firmwareVersion, values));
    platform_.setTimer(dialog, transferTimerId, transferTickMs);
    if (!written.allWritten())
        platform_.post(dialog, Message::user(messageOperationDone, static_cast<std::intptr_t>(Outcome::noAnswer)));
}

bool DownloadDialog::confirmChanges(WindowHandle dialog, const SettingsValues& valve)
{
    const auto valueIn = [](const SettingsValues& image, int reference) -> std::optional<std::int16_t> {
        for (std::size_t position = 0; position < image.size(); ++position)
            if (settingsPositionReference(static_cast<int>(position)) == reference)
                return image[position];
        return std::nullopt;
    };
    // The valve keeps its own identity: the file's serial number and address change nothing.
    SettingsValues values = *values_;
    for (std::size_t position = 0; position < values.size(); ++position) {
        const int reference = settingsPositionReference(static_cast<int>(position));
        if (reference == serialNumberRef || reference == modbusAddressRef || reference == saveDataCommandRef)
            values[position] = valueIn(valve, reference).value_or(values[position]);
    }
    const std::vector<RegisterWrite> writes = settingsDownloadWrites(session_.firmwareVersion, values);
    const SettingsValues after = imageAfterWrites(valve, writes);
    const std::vector<SettingsDifference> changes = settingsDifferences(valve, after);
    if (changes.empty()) {
        setStatus(dialog, "Nothing to change: the valve holds every setting of this file.");
        return false;
    }

    std::string warnings;
    for (const int reference : forcedInputRefs)
        if (const std::optional<std::int16_t> forced = valueIn(values, reference); forced && *forced != 0)
            warnings += "\nThe file forces " + std::string(registerNameForReference(reference)) + " (" +
                        std::to_string(*forced) + "): the valve will take that input as given.";
    if (!leftOut_.empty())
        warnings += "\n" + leftOut_;
    for (const std::string& outside :
         settingsOutOfRange(valve, after, session_.firmwareVersion, session_.afrScale))
        warnings += "\n" + outside;
    const std::string path = platform_.itemText(dialog, downloadPathId);
    if (const std::optional<SettingsOrigin> origin = readSidecar(path)) {
        if (origin->serialNumber != 0 && origin->serialNumber != imageSerialNumber(valve))
            warnings += "\nThe file comes from valve " + std::to_string(origin->serialNumber) + "; this is valve " +
                        std::to_string(imageSerialNumber(valve)) + ".";
        if (origin->firmwareVersion != 0 && origin->firmwareVersion != session_.firmwareVersion)
            warnings += "\nThe file comes from firmware " + std::to_string(origin->firmwareVersion) +
                        "; this valve has " + std::to_string(session_.firmwareVersion) + ".";
    }

    constexpr std::size_t changesListed = 20;
    std::string text =
        "Download " + std::to_string(changes.size()) + (changes.size() == 1 ? " change?" : " changes?") + "\n";
    for (std::size_t i = 0; i < std::min(changes.size(), changesListed); ++i) {
        const SettingsDifference& change = changes[i];
        text += '\n';
        const SettingsField* field = dialogFieldShowing(change.reference, session_.firmwareVersion);
        if (field == nullptr) {
            text += change.name;
            text += ": " + std::to_string(change.controller) + " -> " + std::to_string(change.file);
            continue;
        }
        text += field->label;
        text += ": " + showRegister(field->format, change.controller, session_.afrScale) + " -> " +
                showRegister(field->format, change.file, session_.afrScale);
        text += unitOf(field->format);
    }
    if (changes.size() > changesListed)
        text += "\n... and " + std::to_string(changes.size() - changesListed) + " more.";
    if (!warnings.empty())
        text += "\n" + warnings;
    if (platform_.messageBox(dialog, text, "Download Settings",
                             warnings.empty() ? MessageIcon::question : MessageIcon::warning,
                             MessageButtons::yesNo) != Answer::yes) {
        setStatus(dialog, "Nothing was written.");
        return false;
    }
    return true;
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
        finish(dialog, static_cast<Outcome>(message.param));
    }
    return 0;
}

void DownloadDialog::finish(WindowHandle dialog, Outcome outcome)
{
    platform_.killTimer(dialog, transferTimerId);
    running_ = false;
    if (outcome == Outcome::succeeded) {
        setStatus(dialog, "Download is successfully completed." + keptText_);
        if (closeWhenDone_)
            end(dialog, commandCancel);
        return;
    }
    closeWhenDone_ = false; // the technician is told, not left guessing
    setStatus(dialog, "Communication Time-Out. Please try again.");
    platform_.setProgressPosition(dialog, downloadProgressId, 0);
}
