/*
 * Runs the traveler dialog and prints its sheet. onInit reads the sheet's register blocks once
 * into the snapshot and fills the model and valve serial fields. onOk cuts each typed field to the
 * characters the sheet prints, splits the comment into lines and prints through printPage. The
 * printed layout comes from travelerSheet on a grid built from the printer's default font. Every
 * printed register value is the one read when the dialog opened.
 */
#include "settings/traveler_report.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"
#include "resources/settings_dialog_ids.h"
#include "settings/traveler_sheet.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace {

constexpr const char* documentName = "Valve Configuration Data";
// These limits are set on the edit fields in onInit and applied again by cut in onOk, so pasted
// text can't exceed them.
constexpr int modelLength = 9;
constexpr int fieldLength = 29;
constexpr int commentLimit = 240;
constexpr int identificationIds[] = {travelerValveSerialId,     travelerBoardSerialId, travelerBoardVersionId,
                                     travelerHardwareVersionId, travelerPartNumberId,  travelerEngineTypeId,
                                     travelerCustomerId,        travelerTechnicianId};

// The first `length` characters of a UTF-8 text: a field holds characters, not bytes.
std::string cut(const std::string& text, int length)
{
    // A byte of the form 10xxxxxx continues a character; every other byte starts one. For "abc"
    // with length 2, the loop stops at 'c' when the count reaches 2 and returns "ab". A text that
    // is short enough is returned whole.
    int characters = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (startsCharacter && characters++ == length)
            break;
    }
    return text.substr(0, end);
}

// The comment's lines without their line breaks.
std::vector<std::string> commentLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the '\n'; the '\r' is also dropped so CRLF text gives the same lines. An empty
    // line inside the text is kept, and a final line break adds no empty line.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Every font other than title and label prints in the fixed font.
PrintFont printFont(SheetFont font)
{
    switch (font) {
    case SheetFont::title:
        return PrintFont::title;
    case SheetFont::label:
        return PrintFont::label;
    case SheetFont::value:
        break;
    }
    return PrintFont::fixed;
}

// The sheet's grid on this page: columns and lines in units of the printer's default font.
SheetPage sheetPage(const PrintSurface& page)
{
    const TextMetrics metrics = page.defaultFontMetrics();
    // In a proportional font the column is 1.5 average widths, so an average width of 40 gives a
    // column of 60. The max(…, 1) keeps every column and line at least one unit, because
    // travelerSheet divides by the column.
    const int column = page.defaultFontIsVariablePitch() ? metrics.averageCharWidth * 3 / 2 : metrics.averageCharWidth;
    // The width lambda holds the page by reference, so the SheetPage must not outlive the surface
    // it was built from.
    return {std::max(column, 1), std::max(metrics.height, 1), page.printableSize().width,
            [&page](SheetFont font, std::string_view text) { return page.textWidth(printFont(font), text); }};
}

} // namespace

void printTravelerSheet(PrintSurface& page, const TravelerEntries& entries, const TravelerValve& valve)
{
    const SheetPage grid = sheetPage(page);
    for (const SheetText& text : travelerSheet(entries, valve, grid)) {
        page.setFont(printFont(text.font));
        page.setTextAlign(text.horizontal, text.vertical);
        // Positions are in device units: column 8 on a 60-unit grid draws at x 480, and offset
        // shifts the text down from its line.
        page.text(text.column * grid.column, text.line * grid.line + text.offset, text.text);
    }
}

TravelerDialog::TravelerDialog(SettingsSession& session)
    : ModalDialog(session.platform, travelerDialogId), session_(session)
{}

void TravelerDialog::onInit(WindowHandle dialog)
{
    // What the sheet shows; a read that fails leaves its registers at 0.
    const auto slave = static_cast<int>(session_.deviceId);
    // On a failed read the whole block stays unstored, so each of its registers reads 0 on the
    // sheet.
    const auto read = [&](RegisterBlock block) {
        std::vector<std::int16_t> values(static_cast<std::size_t>(block.count));
        if (session_.master.readHoldingRegisters(slave, block.first, values.data(), block.count) == MB_SUCCESS)
            registers_.store(block.first, values.data(), block.count);
    };
    read(tuningBlock);
    read(limitsBlock);
    // The session's version is used unless the controller's own version register was read. That
    // version chooses the later spans, so it must be settled before they are read.
    firmwareVersion_ = session_.firmwareVersion;
    read(firmwarePair);
    if (registers_.has(firmwareVersionRef))
        firmwareVersion_ = registers_.value(firmwareVersionRef);
    // Older firmware's span ends at speed_p_min; newer firmware's extends to f_heater.
    read(firmwareVersion_ < firmware::statusBlocks ? registerSpan("02_sp_used", "speed_p_min")
                                                   : registerSpan("02_sp_used", "f_heater"));
    if (firmwareVersion_ >= firmware::altStartPressure)
        read(registerSpan("alt_start_pressure", "speed_threshold"));

    platform_.addComboItem(dialog, travelerModelId, "KST2");
    platform_.addComboItem(dialog, travelerModelId, "KST4");
    platform_.setItemText(dialog, travelerModelId, "KST2");
    // The serial shows 0 when its register was not read.
    platform_.setItemText(dialog, travelerValveSerialId,
                          std::to_string(registers_.value(*registerReferenceByName("serial_number"))));
    // The fields take what the sheet prints, no more.
    platform_.setItemTextLimit(dialog, travelerModelId, modelLength);
    for (const int id : identificationIds)
        platform_.setItemTextLimit(dialog, id, fieldLength);
    platform_.setItemTextLimit(dialog, travelerCommentsId, commentLimit);
    focusField(dialog, travelerModelId);
}

void TravelerDialog::onCommand(WindowHandle dialog, int id, int code)
{
    // On focus, every field except the multi-line comment selects its whole text, so typing
    // replaces the old entry.
    if (code == notifySetFocus && id != travelerCommentsId)
        platform_.selectAllItemText(dialog, id);
}

void TravelerDialog::onOk(WindowHandle dialog)
{
    const auto field = [&](int id) { return cut(platform_.itemText(dialog, id), fieldLength); };
    TravelerEntries entries;
    entries.model = cut(platform_.itemText(dialog, travelerModelId), modelLength);
    entries.boardSerial = field(travelerBoardSerialId);
    entries.boardVersion = field(travelerBoardVersionId);
    entries.hardwareVersion = field(travelerHardwareVersionId);
    entries.partNumber = field(travelerPartNumberId);
    entries.engineType = field(travelerEngineTypeId);
    entries.customer = field(travelerCustomerId);
    entries.technician = field(travelerTechnicianId);
    entries.commentLines = commentLines(platform_.itemText(dialog, travelerCommentsId));
    // The date printed on the sheet is taken at the moment Print is pressed, not when the dialog
    // opened.
    const TravelerValve valve{registers_, firmwareVersion_, session_.afrScale, platform_.localTime()};
    (void)platform_.printPage(session_.mainWindow, documentName,
                              [&](PrintSurface& page) { printTravelerSheet(page, entries, valve); });
    // The dialog ends with commandOk whether the page printed or the print dialog was cancelled,
    // because printPage's result is ignored.
    end(dialog, commandOk);
}
