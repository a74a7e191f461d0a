/*
 * Saves the controller settings image handed to the upload dialog into a settings file, with a
 * sidecar file that records where the settings came from. Create File (onOk) picks the path, adds
 * ".dat" to a name without a dot, refuses paths that fileWriteRefusal names, asks before replacing
 * an existing file, and then only shows the path in the dialog's path field. Start reads that
 * field back and writes both files, so the path field is the only state the two steps share.
 */
#include "settings/settings_transfer.h"

#include "comm/port_names.h"
#include "files/atomic_file.h"
#include "resources/settings_dialog_ids.h"
#include "settings/restore_point.h"

#include <filesystem>

// The folder lies under dataHomeDirectory(), so it follows the user's data home rather than the
// program's folder.
std::string settingsFileDirectory() { return dataHomeDirectory() + "/NRD Programs/KST2"; }

FileDialogSpec settingsFileSpec()
{
    // A failure to create the folder is ignored here; the file dialog is given the folder either
    // way.
    std::error_code ignored;
    std::filesystem::create_directories(settingsFileDirectory(), ignored);
    return {"Select Data File",
            {{"Data Files (*.dat)", "*.dat"}, {"All Files (*.*)", "*.*"}},
            settingsFileDirectory(),
            "",
            "dat"};
}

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
    // The status is cleared before the cancel check, so a cancelled dialog also removes an earlier
    // message.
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
    // An error from exists() counts as "not there", so no replace question is asked in that case.
    if (std::filesystem::exists(*path, ignored) &&
        platform_.messageBox(dialog, *path + "\nalready exists. Do you want to replace it?", "Notice",
                             MessageIcon::warning, MessageButtons::yesNo) != Answer::yes)
        return;
    // Nothing is written yet; Start writes to whatever path this field then holds.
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
    // The serial number comes from the image read before the dialog opened, not from a fresh read;
    // the note is the typed text.
    const SettingsOrigin origin{session_.firmwareVersion,
                                imageSerialNumber(image_),
                                formatTimestamp({now.year, now.month, now.day, now.hour, now.minute, now.second}),
                                {},
                                platform_.itemText(dialog, uploadNoteId)};
    // A sidecar failure leaves the settings file in place, and the status still reports the
    // upload, with the sidecar error added.
    const std::string sidecarError = writeFileAtomically(sidecarPath(path), formatSettingsOrigin(origin));
    platform_.setItemText(dialog, uploadStatusId,
                          sidecarError.empty() ? "Valve settings have been successfully uploaded."
                                               : "Valve settings have been successfully uploaded; where they come "
                                                 "from could not be written beside them: " +
                                                     sidecarError);
}
