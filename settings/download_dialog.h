#pragma once

#include "platform/modal_dialog.h"
#include "settings/settings_file.h"
#include "settings/settings_session.h"

#include <optional>
#include <string>

// "Download Settings": a settings file the controller can take is written into it and, 2.5 s
// later, committed, then read back and compared. Before the first write the valve is read and
// the technician sees what the file changes and what to look at twice; the valve keeps its own
// serial number and address. One request goes out at a time, with the window repainted between
// them; Close while it runs asks whether to stop (nothing more written, nothing saved). run()
// gives 2, or -1 when the dialog cannot be created.
class DownloadDialog : public ModalDialog {
public:
    // `preselected`: a file chosen before the dialog opened (a restore point), selected as
    // Select File would.
    explicit DownloadDialog(SettingsSession& session, std::string preselected = {});

private:
    enum class Phase {
        idle,
        readingValve, // the valve's settings, to show what the file changes
        writing,
        committing, // the controller's pause before the save command
        verifying,  // the valve's settings again, against what was written
    };
    enum class Outcome : std::intptr_t { noAnswer = 1, verified, differs, notReadBack };

    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Select File
    void onCancel(WindowHandle dialog) override;
    void onCommand(WindowHandle dialog, int id, int code) override;
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    // Takes the file as the one to download, judged whole now.
    void select(WindowHandle dialog, const std::string& path);
    void download(WindowHandle dialog);
    // One request of the current phase, then the next is posted.
    void step(WindowHandle dialog);
    void valveRead(WindowHandle dialog, const SettingsUpload& valve);
    // Shows what the download changes in the valve as it is now, with what to look at twice, and
    // asks; false (the status says why) when nothing is to be written.
    [[nodiscard]] bool confirmChanges(WindowHandle dialog, const std::vector<RegisterWrite>& writes);
    void commitTick(WindowHandle dialog);
    void readBack(WindowHandle dialog, const SettingsUpload& readBack);
    // Close while requests go out: asked, then nothing more written and nothing saved.
    void stop(WindowHandle dialog);
    void finish(WindowHandle dialog, Outcome outcome);
    void setStatus(WindowHandle dialog, const std::string& text);
    [[nodiscard]] int slave() const { return static_cast<int>(session_.deviceId); }

    SettingsSession& session_;
    std::string preselected_;
    std::optional<SettingsValues> values_; // the selected file's, when the controller can take it
    std::string refusal_;                  // why the selected file cannot be downloaded
    std::string leftOut_;                  // what of a longer file this version does not take
    Phase phase_ = Phase::idle;
    std::optional<SettingsReadRun> reading_;
    std::optional<SettingsWriteRun> writing_;
    SettingsValues valve_;    // as read before the first write
    SettingsValues expected_; // as the writes are to leave it
    std::size_t changes_ = 0;
    std::size_t stoppedChanges_ = 0; // settings a stopped download wrote and did not save
    std::string keptText_;       // what the valve kept of its own, for the status
    bool closeWhenDone_ = false; // Close came while it ran, and the technician let it finish
    bool asking_ = false;        // whether to stop: the requests wait for the answer
    bool stepWaiting_ = false;   // a request came due while asking
    int progressEnd_ = 0;        // the bar's end: every write and the commit's pause
    int ticks_ = 0;
};
