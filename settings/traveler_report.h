#pragma once

#include "platform/modal_dialog.h"
#include "platform/print_surface.h"
#include "settings/settings_session.h"
#include "settings/traveler_sheet.h"

// "Traveler Report": the technician types the valve's identification and a comment; Print
// reads the valve's main settings and prints them with it on a one-page sheet through the
// print dialog. run() gives 1 after Print (printed or cancelled in the print dialog), 2 after
// Cancel, -1 when the dialog cannot be created.
class TravelerDialog : public ModalDialog {
public:
    explicit TravelerDialog(SettingsSession& session);

private:
    void onInit(WindowHandle dialog) override;
    void onOk(WindowHandle dialog) override; // Print
    void onCommand(WindowHandle dialog, int id, int code) override;

    SettingsSession& session_;
    RegisterSnapshot registers_;
    int firmwareVersion_ = 0;
};

// Draws the sheet on a printed page, on the grid of the printer's default font.
void printTravelerSheet(PrintSurface& page, const TravelerEntries& entries, const TravelerValve& valve);
