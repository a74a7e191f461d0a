#include "traveler_report.h"

#include "firmware_gates.h"
#include "register_map.h"
#include "settings_dialog_ids.h"
#include "traveler_sheet.h"

#include <cstdint>
#include <sstream>

namespace {

constexpr const char* documentName = "Valve Configuration Data";
constexpr std::size_t modelLength = 9;
constexpr std::size_t fieldLength = 29;
constexpr int commentLimit = 240;

struct Block {
    int first;
    int count;
};

std::string cut(const std::string& text, std::size_t length) { return text.substr(0, length); }

// The comment's lines without their line breaks.
std::vector<std::string> commentLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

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

} // namespace

TravelerDialog::TravelerDialog(SettingsSession& session)
    : ModalDialog(session.platform, travelerDialogId), session_(session)
{}

void TravelerDialog::onInit(WindowHandle dialog)
{
    // What the sheet shows; a read that fails leaves its registers at 0.
    const auto slave = static_cast<int>(session_.deviceId);
    const auto read = [&](int first, int count) {
        std::vector<std::int16_t> values(static_cast<std::size_t>(count));
        if (session_.master.readHoldingRegisters(slave, first, values.data(), count) == MB_SUCCESS)
            registers_.store(first, values.data(), count);
    };
    read(112, 20);
    read(132, 22);
    firmwareVersion_ = session_.firmwareVersion;
    read(firmwareVersionRef, 2);
    if (registers_.has(firmwareVersionRef))
        firmwareVersion_ = registers_.value(firmwareVersionRef);
    read(154, firmwareVersion_ < firmware::statusBlocks ? 2 : 24);
    if (firmwareVersion_ >= firmware::altStartPressure)
        read(188, 2);

    platform_.addComboItem(dialog, travelerModelId, "KST2");
    platform_.addComboItem(dialog, travelerModelId, "KST4");
    platform_.setItemText(dialog, travelerModelId, "KST2");
    platform_.setItemText(dialog, travelerValveSerialId,
                          std::to_string(registers_.value(*registerReferenceByName("serial_number"))));
    platform_.setItemTextLimit(dialog, travelerCommentsId, commentLimit);
    focusField(dialog, travelerModelId);
}

void TravelerDialog::onCommand(WindowHandle dialog, int id, int code)
{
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
    const std::vector<SheetText> sheet =
        travelerSheet(entries, TravelerValve{registers_, firmwareVersion_, session_.afrScale, platform_.localTime()});

    (void)platform_.printPage(session_.mainWindow, documentName, [&sheet](PrintSurface& page) {
        // Columns and lines in units of the printer's default font.
        const TextMetrics metrics = page.defaultFontMetrics();
        const int column =
            page.defaultFontIsVariablePitch() ? metrics.averageCharWidth * 3 / 2 : metrics.averageCharWidth;
        const int line = metrics.height;
        for (const SheetText& text : sheet) {
            page.setFont(printFont(text.font));
            page.setTextAlign(text.horizontal, text.vertical);
            page.text(text.column * column, text.line * line + text.offset, text.text);
        }
    });
    end(dialog, commandOk);
}
