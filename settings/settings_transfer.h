#pragma once

#include "platform/modal_dialog.h"
#include "settings/settings_file.h"
#include "settings/settings_session.h"

#include <optional>
#include <string>

// Where settings files are kept unless the technician picks another folder.
[[nodiscard]] std::string settingsFileDirectory();
// The file dialogs of both transfers, opening in that folder (made on first use).
[[nodiscard]] FileDialogSpec settingsFileSpec();

// "Upload Settings": the controller's settings, read before the dialog opened, go into a file
// the technician creates or picks. A name without an extension gets ".dat"; an existing file is
// replaced only when the technician says so, and never one that is read-only or not a regular
// file. run() gives 2, or -1 when the dialog cannot be created.
class UploadDialog : public ModalDialog {
public:
    UploadDialog(SettingsSession& session, SettingsValues image);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Create File
    void onCommand(WindowHandle dialog, int id, int code) override;

    SettingsSession& session_;
    SettingsValues image_;
};
