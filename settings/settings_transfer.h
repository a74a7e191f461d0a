#pragma once

#include "platform/modal_dialog.h"
#include "settings/settings_file.h"
#include "settings/settings_session.h"

#include <optional>
#include <string>

// Where settings files are kept unless the technician picks another folder.
[[nodiscard]] std::string settingsFileDirectory();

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

// "Download Settings": a settings file the controller can take whole is written into it and,
// 2.5 s later, committed; the valve keeps its own serial number and address. Closing while
// the download runs waits for the commit. run() gives 2, or -1 when the dialog cannot be
// created.
class DownloadDialog : public ModalDialog {
public:
    // `preselected`: a file chosen before the dialog opened (a restore point), selected as
    // Select File would.
    explicit DownloadDialog(SettingsSession& session, std::string preselected = {});

private:
    enum class Outcome : std::intptr_t { succeeded = 0, noAnswer = 1 };

    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Select File
    void onCancel(WindowHandle dialog) override;
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    // Takes the file as the one to download, judged whole now.
    void select(WindowHandle dialog, const std::string& path);
    // Shows what the download changes in the valve as it is now, with what to look at twice, and
    // asks; false (the status says why) when nothing is to be written.
    [[nodiscard]] bool confirmChanges(WindowHandle dialog, const SettingsValues& valve);
    void download(WindowHandle dialog);
    void finish(WindowHandle dialog, Outcome outcome);
    void setStatus(WindowHandle dialog, const std::string& text);

    SettingsSession& session_;
    std::string preselected_;
    std::optional<SettingsValues> values_; // the selected file's, when the controller can take it
    std::string refusal_;                  // why the selected file cannot be downloaded
    std::string leftOut_;                  // what of a longer file this version does not take
    std::string keptText_;                 // what the valve kept of its own, for the status
    bool running_ = false;                 // from the first write to the commit's outcome
    bool closeWhenDone_ = false;           // Close came while it ran
    int ticks_ = 0;
};
