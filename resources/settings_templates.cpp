/*
 * Builds the templates of the settings dialogs and the other maintenance dialogs as lists of
 * labels, edits, buttons and other controls at fixed positions. Pressure and O2 are laid out from
 * their tables, one row per field. Governor and schedule also take their ids and order from their
 * tables but place the fields in their own grids. The rest are fixed layouts keyed by the ids
 * header. Shared constants set the row pitch and column positions, and heightFor and
 * addStatusAndButtons keep the status line and buttons below the rows. settingsDialogTemplates
 * gathers them all.
 */
#include "resources/settings_templates.h"

#include "platform/platform.h"
#include "resources/settings_dialog_ids.h"
#include "resources/settings_tables.h"

#include <span>
#include <string>
#include <string_view>

namespace {

// Row pitch: a 12-high edit leaves 6 units before the next row.
constexpr int rowHeight = 18;
constexpr int firstRowY = 10;
constexpr int labelX = 10;
// labelX + labelWidth is 115, which leaves a 5-unit gap before the field at 120.
constexpr int labelWidth = 105;
constexpr int fieldX = 120;
constexpr int fieldWidth = 50;
// fieldX + fieldWidth is 170, six units before the range text. The range text ends at 280, 10 in
// from the 290-wide field-row dialog.
constexpr int rangeX = 176;
constexpr int rangeWidth = 104;
constexpr int buttonWidth = 50;
constexpr int buttonHeight = 14;

// One labelled field per row: the label at the left, the field, its range text beside it.
void addFieldRows(std::vector<ControlTemplate>& controls, std::span<const SettingsField> fields)
{
    int y = firstRowY;
    for (const SettingsField& field : fields) {
        // Labels are moved down 2 units so their text lines up with the 12-high edit beside them.
        controls.push_back({-1, ControlKind::label, std::string(field.label), labelX, y + 2, labelWidth, 10});
        controls.push_back({field.controlId, ControlKind::edit, "", fieldX, y, fieldWidth, 12});
        controls.push_back({-1, ControlKind::label, std::string(field.rangeText), rangeX, y + 2, rangeWidth, 10});
        y += rowHeight;
    }
}

// Two lines of status: a refusal names the field and the range its register holds.
constexpr int statusHeight = 20;

// The status line across the dialog and Change / Save && Close / Close at the bottom right.
void addStatusAndButtons(std::vector<ControlTemplate>& controls, int statusId, int width, int y)
{
    // Spans the width less the left margin on both sides: 290 - 20 = 270 for the pressure dialog.
    controls.push_back({statusId, ControlKind::label, "", labelX, y, width - 2 * labelX, statusHeight});
    const int buttonsY = y + statusHeight + 8;
    // Buttons are placed from the right edge at a 56-unit pitch (50 wide, 6 apart) and 4 in from
    // the edge. For width 290, Change sits at 118, Save && Close at 174 and Close at 230, ending
    // 10 in.
    controls.push_back({commandOk, ControlKind::button, "Change", width - 3 * (buttonWidth + 6) - 4, buttonsY,
                        buttonWidth, buttonHeight, styleDefault});
    controls.push_back({settingsSaveCloseId, ControlKind::button, "Save && Close", width - 2 * (buttonWidth + 6) - 4,
                        buttonsY, buttonWidth, buttonHeight});
    controls.push_back({commandCancel, ControlKind::button, "Close", width - (buttonWidth + 6) - 4, buttonsY,
                        buttonWidth, buttonHeight});
}

// Height that fits the rows, the status line and the buttons, with 8 between each. For the
// pressure dialog's 9 rows: 10 + 162 + 8 + 20 + 8 + 14 + 8 = 230. It must agree with the y handed
// to addStatusAndButtons, firstRowY + rows * rowHeight + 8.
int heightFor(int rows) { return firstRowY + rows * rowHeight + 8 + statusHeight + 8 + buttonHeight + 8; }

// A dialog of one labelled field a row, the status line and the three buttons.
DialogTemplate fieldRowsTemplate(const SettingsTable& table)
{
    constexpr int width = 290;
    // Every field takes a visible row here, hidden or not. Only the governor table has hidden
    // fields, and it is laid out by governorTemplate.
    const int count = static_cast<int>(table.fields.size());
    DialogTemplate dialog{table.dialogId, std::string(table.title), width, heightFor(count), {}};
    addFieldRows(dialog.controls, table.fields);
    addStatusAndButtons(dialog.controls, table.statusId, width, firstRowY + count * rowHeight + 8);
    return dialog;
}

DialogTemplate governorTemplate()
{
    // Two columns in field order: the left one top to bottom, then the right one. The hidden
    // fields only carry their registers back; the up-down control follows its buddy.
    constexpr int width = 300;
    constexpr int columnWidth = 145;
    constexpr int governorLabelWidth = 85;
    constexpr int governorFieldWidth = 40;
    // The 17 visible fields fill slots 0..16, so the left column holds 9 and the right 8, and the
    // height is computed for the taller left column.
    constexpr int leftColumnRows = 9;
    const SettingsTable& table = governorTable;
    DialogTemplate dialog{table.dialogId, std::string(table.title), width, heightFor(leftColumnRows), {}};
    int slot = 0;
    const auto addRow = [&](int id, std::string_view label) {
        // slot / 9 picks the column and slot % 9 the row. Slot 9 goes to x = 155, y = 10, the top
        // of the right column.
        const int x = labelX + (slot / leftColumnRows) * columnWidth;
        const int y = firstRowY + (slot % leftColumnRows) * rowHeight;
        dialog.controls.push_back({-1, ControlKind::label, std::string(label), x, y + 2, governorLabelWidth, 10});
        dialog.controls.push_back({id, ControlKind::edit, "", x + governorLabelWidth + 2, y, governorFieldWidth, 12});
        // Speed Gain (ADC) lands in slot 6, so its up-down sits at x = 10 + 85 + 2 + 40 = 137, y =
        // 118, against the edit's right edge.
        if (id == governorFieldIds[8])
            dialog.controls.push_back({governorSpeedGainUpDownId, ControlKind::upDown, "",
                                       x + governorLabelWidth + 2 + governorFieldWidth, y, 10, 12});
        ++slot;
    };
    // Every visible field gets a slot whatever its sinceFirmware, ic_speed_gain included, so the
    // layout is the same for every controller.
    for (const SettingsField& field : table.fields) {
        // Hidden fields take no slot, which keeps the visible ones contiguous. They still get an
        // edit under their own id.
        if (field.hidden) {
            dialog.controls.push_back(
                {field.controlId, ControlKind::edit, "", 0, 0, 10, 10, styleHidden | styleReadOnly});
            continue;
        }
        addRow(field.controlId, field.label);
    }
    // The status line and buttons start below the nine left rows, at 10 + 162 + 8 = 180.
    addStatusAndButtons(dialog.controls, table.statusId, width, firstRowY + leftColumnRows * rowHeight + 8);
    return dialog;
}

DialogTemplate scheduleTemplate()
{
    // One row a point: its pressure, then its O2 set point, as the table pairs them.
    constexpr int width = 200;
    constexpr int pointX = 12;
    constexpr int pressureX = 40;
    constexpr int o2X = 115;
    constexpr int columnFieldWidth = 60;
    constexpr int headerY = 8;
    constexpr int firstPointY = 30;
    constexpr int pointHeight = 16;
    const SettingsTable& table = scheduleTable;
    // Height starts at 0 and is set last, once the point rows fix where the buttons go.
    DialogTemplate dialog{table.dialogId, std::string(table.title), width, 0, {}};
    dialog.controls.push_back({-1, ControlKind::label, "Point", pointX - 2, headerY + 10, 25, 10});
    dialog.controls.push_back({-1, ControlKind::label, "Pressure Set point", pressureX, headerY, 70, 10});
    dialog.controls.push_back({-1, ControlKind::label, "(in. W.C.)", pressureX, headerY + 10, 70, 10});
    dialog.controls.push_back({-1, ControlKind::label, "O2 Sensor Set point", o2X, headerY, 75, 10});
    // Half the field count, truncated: the 20 schedule fields give 10 points. Field 2*point is
    // taken as the pressure and 2*point + 1 as its O2, so the table must list them alternately,
    // pressure first.
    const int points = static_cast<int>(table.fields.size() / 2);
    for (int point = 0; point < points; ++point) {
        const int y = firstPointY + point * pointHeight;
        const auto pressure = static_cast<std::size_t>(2 * point);
        dialog.controls.push_back({-1, ControlKind::label, std::to_string(point + 1), pointX, y + 2, 20, 10});
        dialog.controls.push_back(
            {table.fields[pressure].controlId, ControlKind::edit, "", pressureX, y, columnFieldWidth, 12});
        dialog.controls.push_back(
            {table.fields[pressure + 1].controlId, ControlKind::edit, "", o2X, y, columnFieldWidth, 12});
    }
    // After ten points at a 16-unit pitch, the status starts at 30 + 160 + 6 = 196, the buttons at
    // 224, and the height set below is 246.
    const int statusY = firstPointY + points * pointHeight + 6;
    dialog.controls.push_back(
        {table.statusId, ControlKind::label, "", labelX, statusY, width - 2 * labelX, statusHeight});
    const int buttonsY = statusY + statusHeight + 8;
    constexpr int wideButton = 60;
    dialog.controls.push_back(
        {commandOk, ControlKind::button, "Change", 12, buttonsY, buttonWidth, buttonHeight, styleDefault});
    // Enable/Disable sits at 12 + 50 + 8 = 70 and is 60 wide. It ends at 130, clear of Close at
    // 200 - 50 - 12 = 138.
    dialog.controls.push_back({scheduleEnableId, ControlKind::button, "Enable/Disable", 12 + buttonWidth + 8, buttonsY,
                               wideButton, buttonHeight});
    dialog.controls.push_back(
        {commandCancel, ControlKind::button, "Close", width - buttonWidth - 12, buttonsY, buttonWidth, buttonHeight});
    dialog.height = buttonsY + buttonHeight + 8;
    return dialog;
}

DialogTemplate registerEditorTemplate()
{
    // The list is wide enough for the longest register name and the "Current Value" column.
    constexpr int listWidth = 160;
    // Right-hand controls start 9 past the list: 7 + 160 + 9 = 176. The width, 176 + 51 + 11 =
    // 238, leaves an 11-unit right margin.
    constexpr int rightX = 7 + listWidth + 9;
    return {registerEditorDialogId,
            "Calibration Settings",
            rightX + 51 + 11,
            224,
            {
                {editorListId, ControlKind::listView, "", 7, 7, listWidth, 201},
                {editorValueId, ControlKind::edit, "", rightX, 54, 51, 13},
                {editorChangeId, ControlKind::button, "Change", rightX, 77, 51, 14, styleDefault},
                {commandOk, ControlKind::button, "Save && Close", rightX, 172, 50, 14},
                {commandCancel, ControlKind::button, "Close", rightX, 194, 50, 14},
            }};
}

// The two 60-wide buttons at 50 and 120 cover 50..110 and 120..180, leaving 50 units on each side
// of the 230 width.
DialogTemplate freeAirCalTemplate()
{
    // The heading and the status above the bar, which shows only while a calibration runs.
    return {freeAirCalDialogId,
            "Oxygen Sensor Free Air Calibration",
            230,
            104,
            {
                {calHeadingId, ControlKind::label, "", 10, 10, 210, 10, styleCentre},
                {calStatusId, ControlKind::label, "", 10, 26, 210, 20, styleCentre},
                {calProgressId, ControlKind::progressBar, "", 10, 54, 210, 11, styleHidden},
                {commandOk, ControlKind::button, "Free Air Cal", 50, 80, 60, buttonHeight, styleDefault},
                {commandCancel, ControlKind::button, "Close", 120, 80, 60, buttonHeight},
            }};
}

DialogTemplate forceInputsTemplate()
{
    // A row an input: its label, what it is now, and the value to force (-1 off, 0 normal, 1 on).
    // Tab goes from value to value: the status boxes only show.
    constexpr int statusX = 100;
    constexpr int valueX = 150;
    constexpr int boxWidth = 40;
    constexpr int firstY = 26;
    constexpr int width = 210;
    DialogTemplate dialog{forceInputsDialogId, "Force Digital Inputs", width, 0, {}};
    dialog.controls.push_back({-1, ControlKind::label, "Status", statusX, 10, boxWidth, 10});
    dialog.controls.push_back({-1, ControlKind::label, "Value (-1/0/1)", valueX, 10, 55, 10});
    // Row r joins forceRowLabels[r], forceStatusIds[r] and forceValueIds[r]. The three arrays
    // share forceRows, and their order is the row order.
    for (int row = 0; row < forceRows; ++row) {
        const int y = firstY + row * rowHeight;
        dialog.controls.push_back({-1, ControlKind::label, forceRowLabels[row], labelX, y + 2, 85, 10});
        dialog.controls.push_back(
            {forceStatusIds[row], ControlKind::edit, "", statusX, y, boxWidth, 12, styleReadOnly | styleNoTabStop});
        dialog.controls.push_back({forceValueIds[row], ControlKind::edit, "", valueX, y, boxWidth, 12});
    }
    // Six rows at 18 from y = 26 put the buttons at 142 and give a height of 164. The three
    // 60-wide buttons at 10, 75 and 140 end at 200 within the 210 width.
    const int buttonsY = firstY + forceRows * rowHeight + 8;
    dialog.controls.push_back(
        {commandOk, ControlKind::button, "Change Status", 10, buttonsY, 60, buttonHeight, styleDefault});
    dialog.controls.push_back({forceReleaseAllId, ControlKind::button, "Release All", 75, buttonsY, 60, buttonHeight});
    dialog.controls.push_back({commandCancel, ControlKind::button, "Close", 140, buttonsY, 60, buttonHeight});
    dialog.height = buttonsY + buttonHeight + 8;
    return dialog;
}

DialogTemplate travelerTemplate()
{
    // The valve's identification a row each, the comment box under them. A combo box's height
    // is that of its dropped-down list.
    struct Row {
        int id;
        const char* label;
    };
    // The rows appear in this array's order, not in id order; the ids are not ascending.
    const Row rows[] = {
        {travelerValveSerialId, "Valve Serial Number"},
        {travelerBoardSerialId, "Board Serial Number"},
        {travelerBoardVersionId, "Board Version"},
        {travelerHardwareVersionId, "Hardware Version"},
        {travelerPartNumberId, "Part Number"},
        {travelerEngineTypeId, "Engine Type"},
        {travelerCustomerId, "Customer"},
        {travelerTechnicianId, "Techinician"},
    };
    constexpr int width = 240;
    constexpr int travelerFieldX = 100;
    constexpr int travelerFieldWidth = 130;
    constexpr int travelerRowHeight = 17;
    DialogTemplate dialog{travelerDialogId, "Traveler Report", width, 0, {}};
    dialog.controls.push_back({-1, ControlKind::label, "Traveler Report for", labelX, 12, 85, 10});
    dialog.controls.push_back({travelerModelId, ControlKind::comboBox, "", travelerFieldX, 10, 60, 50});
    // The first row starts under the model combo at 10 + 17 + 4 = 31. Eight rows later the
    // comments box sits at y = 167.
    int y = 10 + travelerRowHeight + 4;
    for (const Row& row : rows) {
        dialog.controls.push_back({-1, ControlKind::label, row.label, labelX, y + 2, 85, 10});
        dialog.controls.push_back({row.id, ControlKind::edit, "", travelerFieldX, y, travelerFieldWidth, 12});
        y += travelerRowHeight;
    }
    dialog.controls.push_back({-1, ControlKind::label, "Comments", labelX, y + 2, 85, 10});
    dialog.controls.push_back({-1, ControlKind::label, "(max. 250 char)", labelX, y + 12, 85, 10});
    dialog.controls.push_back(
        {travelerCommentsId, ControlKind::edit, "", travelerFieldX, y, travelerFieldWidth, 60, styleMultiline});
    // Ten units below the 60-high comments box, the buttons fall at 237 and the dialog is 259
    // high. Print at 124 and Cancel at 180 follow the right-aligned 56-unit pitch.
    y += 60 + 10;
    dialog.controls.push_back({commandOk, ControlKind::button, "Print", width - 2 * (buttonWidth + 6) - 4, y,
                               buttonWidth, buttonHeight, styleDefault});
    dialog.controls.push_back(
        {commandCancel, ControlKind::button, "Cancel", width - (buttonWidth + 6) - 4, y, buttonWidth, buttonHeight});
    dialog.height = y + buttonHeight + 8;
    return dialog;
}

// The list of restore points, the status line and Compare / Restore / Close.
DialogTemplate restorePointsTemplate()
{
    constexpr int width = 320;
    constexpr int listHeight = 150;
    DialogTemplate dialog{restorePointsDialogId, "Restore Points", width, 0, {}};
    dialog.controls.push_back({restoreListId, ControlKind::listView, "", labelX, 10, width - 2 * labelX, listHeight});
    // Status at 10 + 150 + 6 = 166, buttons at 194, height 216. Compare and Restore are
    // left-aligned at 10 and 66, and Close is right-aligned at 320 - 10 - 50 = 260.
    const int statusY = 10 + listHeight + 6;
    dialog.controls.push_back({restoreStatusId, ControlKind::label, "", labelX, statusY, width - 2 * labelX, 20});
    const int y = statusY + 20 + 8;
    dialog.controls.push_back(
        {restoreCompareId, ControlKind::button, "Compare", labelX, y, buttonWidth, buttonHeight, styleDefault});
    dialog.controls.push_back(
        {restoreRestoreId, ControlKind::button, "Restore", labelX + buttonWidth + 6, y, buttonWidth, buttonHeight});
    dialog.controls.push_back(
        {commandCancel, ControlKind::button, "Close", width - labelX - buttonWidth, y, buttonWidth, buttonHeight});
    dialog.height = y + buttonHeight + 8;
    return dialog;
}

// The file's path, the status line, a note (upload) or a progress bar (download) and the three
// buttons.
DialogTemplate transferTemplate(int id, const char* title, const char* chooseText, const char* startText, int statusId,
                                bool withProgress)
{
    constexpr int width = 250;
    DialogTemplate dialog{id, title, width, 0, {}};
    dialog.controls.push_back({-1, ControlKind::label, "Settings file:", labelX, 10, 60, 10});
    // Both dialogs use uploadPathId. downloadPathId has the same value, 1033, so the download
    // dialog's path edit carries that id too.
    dialog.controls.push_back({uploadPathId, ControlKind::edit, "", labelX, 22, width - 2 * labelX, 12, styleReadOnly});
    // Three lines: a refused file's reason quotes what the file holds.
    dialog.controls.push_back({statusId, ControlKind::label, "", labelX, 42, width - 2 * labelX, 30});
    int y = 76;
    // Upload gets the note box under the status line, which moves y by 30 to 106 for the buttons
    // and gives a height of 128.
    if (!withProgress) {
        dialog.controls.push_back({-1, ControlKind::label, "Note (kept beside the file):", labelX, y, 120, 10});
        dialog.controls.push_back({uploadNoteId, ControlKind::edit, "", labelX, y + 12, width - 2 * labelX, 12});
        y += 30;
    }
    // Download gets a hidden progress bar instead, which moves y by 17 to 93 and gives a height of
    // 115. withProgress picks exactly one of the two blocks.
    if (withProgress) {
        dialog.controls.push_back(
            {downloadProgressId, ControlKind::progressBar, "", labelX, y, width - 2 * labelX, 11, styleHidden});
        y += 17;
    }
    dialog.controls.push_back({commandOk, ControlKind::button, chooseText, labelX, y, 60, buttonHeight, styleDefault});
    // The start button is uploadStartId, 3, the same value as downloadStartId, so one id serves
    // both dialogs. commandOk carries chooseText.
    dialog.controls.push_back({uploadStartId, ControlKind::button, startText, labelX + 66, y, 66, buttonHeight});
    dialog.controls.push_back(
        {commandCancel, ControlKind::button, "Close", width - labelX - buttonWidth, y, buttonWidth, buttonHeight});
    dialog.height = y + buttonHeight + 8;
    return dialog;
}

} // namespace

// Each template is built afresh on each call. Pressure and O2 come from their tables through
// fieldRowsTemplate, and the rest come from their own builders.
std::vector<DialogTemplate> settingsDialogTemplates()
{
    return {
        fieldRowsTemplate(pressureTable),
        fieldRowsTemplate(o2SettingsTable),
        governorTemplate(),
        scheduleTemplate(),
        registerEditorTemplate(),
        freeAirCalTemplate(),
        forceInputsTemplate(),
        travelerTemplate(),
        transferTemplate(uploadDialogId, "Upload Settings", "Create File", "Upload Settings", uploadStatusId, false),
        transferTemplate(downloadDialogId, "Download Settings", "Select File", "Download", downloadStatusId, true),
        restorePointsTemplate()};
}
