#pragma once

#include "platform/modal_dialog.h"
#include "settings/restore_point.h"
#include "settings/settings_session.h"

#include <string>
#include <vector>

// How the restore points dialog ends: closed, or a restore point chosen to be downloaded.
inline constexpr int restorePointsClosed = 2;
inline constexpr int restorePointChosen = 3;

// "Restore Points": the connected valve's restore points, newest first, each with the command
// that made Corvane keep it and how many settings differ from the valve now. Compare lists the
// differences; Restore asks, then ends with the point chosen, for Download Settings to write.
class RestorePointsDialog : public ModalDialog {
public:
    RestorePointsDialog(SettingsSession& session, SettingsValues valve, std::vector<RestorePoint> points,
                        std::string& chosen);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Compare
    void onCommand(WindowHandle dialog, int id, int code) override;

    // The differences of the highlighted point, or nullptr (and a word in the status line) when
    // none is highlighted or it cannot be read.
    [[nodiscard]] const std::vector<SettingsDifference>* highlighted(WindowHandle dialog);

    SettingsSession& session_;
    SettingsValues valve_; // the valve's settings as the dialog opened
    std::vector<RestorePoint> points_;
    std::vector<std::vector<SettingsDifference>> differences_; // by row
    std::vector<bool> readable_;                               // by row
    std::string& chosen_;
};
