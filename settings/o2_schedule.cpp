#include "settings/o2_schedule.h"

#include "comm/register_catalogue.h"

namespace {

// The link check reads a pair whose values are not used.
constexpr int linkCheckRef = registerRef("press_dither_enabled");

constexpr const char* linkLostText = "Communication Time-out.";
constexpr const char* switchFailedText = "Communication time-out!";

} // namespace

O2ScheduleDialog::O2ScheduleDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, scheduleTable, read)
{}

void O2ScheduleDialog::onInit(WindowHandle dialog)
{
    SettingsDialog::onInit(dialog);
    setStatus(dialog, read_.value(manScheduleEnableRef) != 0 ? scheduleOnText : scheduleOffText);
    platform_.setTimer(dialog, scheduleTimerId, scheduleTimerPeriodMs);
}

std::intptr_t O2ScheduleDialog::onMessage(WindowHandle dialog, const Message& message)
{
    // Once the check has failed, each further one would hold the dialog for the whole
    // time-out of a silent line; the text stays until a write replaces it anyway.
    if (message.kind == MessageKind::timer && message.id == scheduleTimerId && !linkLost_) {
        std::int16_t pair[2];
        if (session_.master.readHoldingRegisters(static_cast<int>(session_.deviceId), linkCheckRef, pair, 2) !=
            MB_SUCCESS) {
            linkLost_ = true;
            setStatus(dialog, linkLostText);
        }
    }
    return 0;
}

bool O2ScheduleDialog::writeChanges(const std::vector<std::int16_t>& entries)
{
    const bool written = SettingsDialog::writeChanges(entries);
    linkLost_ = linkLost_ && !written;
    return written;
}

void O2ScheduleDialog::onCommand(WindowHandle dialog, int id, int code)
{
    if (id != scheduleEnableId || code != notifyClicked) {
        SettingsDialog::onCommand(dialog, id, code);
        return;
    }
    // Toggles the state read at opening, whatever Change did since.
    const std::int16_t switched = read_.value(manScheduleEnableRef) != 0 ? 0 : 1;
    startCommand();
    if (!writeRegister(manScheduleEnableRef, switched)) {
        setStatus(dialog, switchFailedText);
        return;
    }
    close(dialog);
}

void O2ScheduleDialog::onCancel(WindowHandle dialog)
{
    // Close saves. A save that fails is said once; a second Close leaves without it, so that a
    // lost line never keeps the technician in the dialog.
    if (!sendSaveCommand() && !saveFailed_) {
        saveFailed_ = true;
        setStatus(dialog, settingsSaveFailedText);
        return;
    }
    close(dialog);
}
