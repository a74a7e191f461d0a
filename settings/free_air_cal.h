#pragma once

#include "platform/modal_dialog.h"
#include "resources/settings_dialog_ids.h"
#include "settings/settings_session.h"

// The O2 sensor's free-air calibration: Free Air Cal writes the start code, a one-second
// countdown of the calibration time follows, and 15 s after it the controller's status says
// how it went. Close leaves a calibration under way running in the controller. run() gives 2,
// or -1 when the dialog cannot be created.
class FreeAirCalDialog : public ModalDialog {
public:
    // engineMode: the mode of the last poll (0: shut down). calibrationSeconds: the calibration
    // time, kept from one opening to the next.
    FreeAirCalDialog(SettingsSession& session, int engineMode, int& calibrationSeconds);

private:
    enum class Outcome : std::intptr_t { succeeded = 0, noAnswer = 1, failed = 2 };

    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Free Air Cal
    std::intptr_t onMessage(WindowHandle dialog, const Message& message) override;
    void onTick(WindowHandle dialog);
    void onDone(WindowHandle dialog, Outcome outcome);
    void finish(WindowHandle dialog, Outcome outcome);
    void setStatus(WindowHandle dialog, const std::string& text);
    [[nodiscard]] bool read(int reference, std::int16_t* values, int count);

    SettingsSession& session_;
    int engineMode_;
    int& calibrationSeconds_;
    int ticks_ = 0; // seconds since the start
};
