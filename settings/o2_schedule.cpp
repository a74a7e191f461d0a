#include "settings/o2_schedule.h"

#include "comm/register_map.h"

namespace {

constexpr int firstPressureRef = 194; // manpress0
constexpr int firstO2Ref = 204;       // o2_sp0
// The block Change writes whole: the 20 points, the switch and pwm_timeout as read.
constexpr int scheduleBlockRef = 194;
constexpr int scheduleBlockCount = 22;
// The link check reads a pair whose values are not used.
constexpr int linkCheckRef = 110;

constexpr const char* linkLostText = "Communication Time-out.";
constexpr const char* switchFailedText = "Communication time-out!";

// Names of the fields in a refusal, point by point.
constexpr std::array<std::string_view, schedulePoints> pressureLabels{
    "Pressure Set point 1", "Pressure Set point 2", "Pressure Set point 3", "Pressure Set point 4",
    "Pressure Set point 5", "Pressure Set point 6", "Pressure Set point 7", "Pressure Set point 8",
    "Pressure Set point 9", "Pressure Set point 10"};
constexpr std::array<std::string_view, schedulePoints> o2Labels{
    "O2 Sensor Set point 1", "O2 Sensor Set point 2", "O2 Sensor Set point 3", "O2 Sensor Set point 4",
    "O2 Sensor Set point 5", "O2 Sensor Set point 6", "O2 Sensor Set point 7", "O2 Sensor Set point 8",
    "O2 Sensor Set point 9", "O2 Sensor Set point 10"};

// Pressure then O2 of each point, in tab order; entries follow the same order.
constexpr std::array<SettingsField, 2 * schedulePoints> scheduleFields = [] {
    std::array<SettingsField, 2 * schedulePoints> fields{};
    for (int point = 0; point < schedulePoints; ++point) {
        const auto at = static_cast<std::size_t>(point);
        fields[2 * at] = {schedulePressureId(point), pressureLabels[at], firstPressureRef + point,
                          FieldFormat::thousandths2};
        fields[2 * at + 1] = {scheduleO2Id(point), o2Labels[at], firstO2Ref + point, FieldFormat::afrFloored};
    }
    return fields;
}();

} // namespace

O2ScheduleDialog::O2ScheduleDialog(SettingsSession& session, const RegisterSnapshot& read)
    : SettingsDialog(session, scheduleDialogId, scheduleFields, read)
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
    std::vector<std::int16_t> block;
    for (int reference = scheduleBlockRef; reference < scheduleBlockRef + scheduleBlockCount; ++reference)
        block.push_back(read_.value(reference));
    for (int point = 0; point < schedulePoints; ++point) {
        block[static_cast<std::size_t>(firstPressureRef - scheduleBlockRef + point)] =
            entries[static_cast<std::size_t>(2 * point)];
        block[static_cast<std::size_t>(firstO2Ref - scheduleBlockRef + point)] =
            entries[static_cast<std::size_t>(2 * point + 1)];
    }
    const bool written = writeRegisters(scheduleBlockRef, block);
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
