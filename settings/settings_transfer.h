#pragma once

#include "modal_dialog.h"
#include "settings_file.h"
#include "settings_session.h"

#include <string>

// Where settings files are kept unless the technician picks another folder.
[[nodiscard]] std::string settingsFileDirectory();

// "Upload Settings": the controller's settings, read before the dialog opened, go into a file
// the technician creates or picks. run() gives 2, or -1 when the dialog cannot be created.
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

// "Download Settings": a settings file the controller can take whole is written into it and,
// 2.5 s later, committed. run() gives 2, or -1 when the dialog cannot be created.
class DownloadDialog : public ModalDialog {
public:
    explicit DownloadDialog(SettingsSession& session);

private:
    enum class Outcome : std::intptr_t { succeeded = 0, noAnswer = 1 };

    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Select File
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    void download(WindowHandle dialog);
    void setStatus(WindowHandle dialog, const std::string& text);

    SettingsSession& session_;
    ParsedSettingsFile file_;
    int ticks_ = 0;
};
