#include "settings/traveler_sheet.h"

#include "comm/firmware_gates.h"
#include "comm/register_catalogue.h"

#include <algorithm>
#include <cstdio>

namespace {

// Columns of the identification block and of the settings rows.
constexpr int leftLabelColumn = 8;
constexpr int leftValueColumn = 25;
constexpr int rightLabelColumn = 50;
constexpr int rightValueColumn = 65;
constexpr int modelColumn = 32;
constexpr int travelerColumn = 42;
constexpr int rowLabelColumn = 11;
constexpr int rowValueColumn = 44; // values end here
constexpr int rowUnitColumn = 45;

constexpr int titleLine = 4;
constexpr int identificationLine = 9;
constexpr int pressureHeadingLine = 17; // or further down, below identification values that wrapped
constexpr int pressureRowsGap = 3;
// Each heading two lines after the section before it, its rows two lines after the heading.
constexpr int sectionGap = 2;
constexpr int commentLinesPrinted = 4;
constexpr int editLinesPerPrintedLine = 4;
constexpr int signatureGap = 3;

// The sheet's rows sit one device unit (some three) below their line: kept as drawn.
constexpr int rowOffset = 1;
constexpr int lateGovernorOffset = 3;

const char* const technicianSignature = "Test Technician:_____________________________________ Date:_______________";
const char* const inspectorSignature = "Q.C Inspector:_______________________________________ Date:_______________";

std::string formatted(const char* format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Where the character after the one at `at` begins: a line never breaks inside a UTF-8 sequence.
std::size_t nextCharacter(std::string_view text, std::size_t at)
{
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

// The text in pieces that each fit in `room`: a piece ends at the last blank that fits (the
// line break stands for that blank) or, in a word longer than the room, where the room ends.
std::vector<std::string> wrapped(std::string_view text, int room, const std::function<int(std::string_view)>& width)
{
    std::vector<std::string> pieces;
    while (!text.empty() && width(text) > room) {
        std::size_t fits = nextCharacter(text, 0); // a character a line at least
        while (fits < text.size()) {
            const std::size_t next = nextCharacter(text, fits);
            if (width(text.substr(0, next)) > room)
                break;
            fits = next;
        }
        const std::size_t blank = text.substr(0, fits + 1).rfind(' ');
        if (blank != std::string_view::npos && blank > 0) {
            pieces.emplace_back(text.substr(0, blank));
            text.remove_prefix(blank + 1);
        } else {
            pieces.emplace_back(text.substr(0, fits));
            text.remove_prefix(fits);
        }
    }
    pieces.emplace_back(text);
    return pieces;
}

class SheetBuilder {
public:
    explicit SheetBuilder(const SheetPage& page) : page_(page) {}

    void add(int column, int line, int offset, SheetFont font, HorizontalAlign horizontal, VerticalAlign vertical,
             std::string text)
    {
        texts_.push_back({column, line, offset, font, horizontal, vertical, std::move(text)});
    }
    // A settings row: label, value ending at the value column, and the unit after it.
    void row(int line, const std::string& label, int labelOffset, const std::string& value, int valueOffset,
             const std::string& unit = {})
    {
        add(rowLabelColumn, line, labelOffset, SheetFont::value, HorizontalAlign::left, VerticalAlign::bottom, label);
        add(rowValueColumn, line, valueOffset, SheetFont::value, HorizontalAlign::right, VerticalAlign::bottom, value);
        if (!unit.empty())
            add(rowUnitColumn, line, rowOffset, SheetFont::value, HorizontalAlign::left, VerticalAlign::bottom, unit);
    }
    void heading(int line, int offset, const std::string& text)
    {
        add(leftLabelColumn, line, offset, SheetFont::label, HorizontalAlign::left, VerticalAlign::bottom, text);
    }
    // A value, left-aligned in the value font from this column on: what would pass `end`
    // (device units) goes on over the lines below. Gives the number of lines it takes.
    int typed(int column, int line, int offset, VerticalAlign vertical, std::string_view text, int end)
    {
        const auto width = [this](std::string_view piece) { return page_.textWidth(SheetFont::value, piece); };
        const std::vector<std::string> pieces = wrapped(text, end - column * page_.column, width);
        for (const std::string& piece : pieces)
            add(column, line++, offset, SheetFont::value, HorizontalAlign::left, vertical, piece);
        return static_cast<int>(pieces.size());
    }
    [[nodiscard]] std::vector<SheetText> take() { return std::move(texts_); }

private:
    const SheetPage& page_;
    std::vector<SheetText> texts_;
};

struct IdentificationRow {
    const char* label;
    std::string value;
};

// One side of the identification block, a row a line; a value too wide for its room takes the
// lines below it, and the side's later rows move down. Gives the line after the side's last.
int identificationSide(SheetBuilder& sheet, int labelColumn, int valueColumn, int valueEnd,
                       const std::vector<IdentificationRow>& rows)
{
    int line = identificationLine;
    for (const IdentificationRow& row : rows) {
        sheet.add(labelColumn, line, 0, SheetFont::label, HorizontalAlign::left, VerticalAlign::top, row.label);
        line += sheet.typed(valueColumn, line, 0, VerticalAlign::top, row.value, valueEnd);
    }
    return line;
}

} // namespace

std::vector<SheetText> travelerSheet(const TravelerEntries& entries, const TravelerValve& valve, const SheetPage& page)
{
    const auto reg = [&valve](std::string_view name) -> int {
        const std::optional<int> reference = registerReferenceByName(name);
        return reference ? valve.registers.value(*reference) : 0;
    };
    const auto thousandths = [](int raw) { return formatted("%.3f", raw / 1000.0); };
    const auto whole = [](int raw) { return std::to_string(raw); };

    SheetBuilder sheet(page);
    constexpr auto left = HorizontalAlign::left;
    constexpr auto top = VerticalAlign::top;
    sheet.add(modelColumn, titleLine, 0, SheetFont::title, left, top, entries.model);
    // A model wider than its room pushes the word along, a blank after it.
    const int modelEnd = modelColumn * page.column + page.textWidth(SheetFont::title, entries.model);
    const int traveler = modelEnd <= travelerColumn * page.column
                             ? travelerColumn
                             : (modelEnd + page.textWidth(SheetFont::title, " ") + page.column - 1) / page.column;
    sheet.add(traveler, titleLine, 0, SheetFont::title, left, top, "TRAVELER");

    char date[32];
    std::snprintf(date, sizeof date, "%u/%u/%u", static_cast<unsigned>(valve.date.month),
                  static_cast<unsigned>(valve.date.day), static_cast<unsigned>(valve.date.year));
    // Values on the left end before the labels on the right; those on the right, at the paper's edge.
    const int leftEnd = identificationSide(sheet, leftLabelColumn, leftValueColumn, rightLabelColumn * page.column,
                                           {{"Valve Serial #:", whole(reg("serial_number"))},
                                            {"Board Serial #:", entries.boardSerial},
                                            {"Board Ver:", entries.boardVersion},
                                            {"Hardware Ver:", entries.hardwareVersion},
                                            {"Software Ver:", formatted("%.2f", valve.firmwareVersion / 100.0)},
                                            {"Part #: ", entries.partNumber}});
    const int rightEnd = identificationSide(sheet, rightLabelColumn, rightValueColumn, page.width,
                                            {{"Date:  ", date},
                                             {"Tech: ", entries.technician},
                                             {"Engine Type:  ", entries.engineType},
                                             {"Customer: ", entries.customer}});

    // A blank line at least between the identification and the settings.
    const int pressureHeading = std::max({pressureHeadingLine, leftEnd + 1, rightEnd + 1});
    sheet.add(leftLabelColumn, pressureHeading, 0, SheetFont::label, left, top, "Pressure Settings");
    int line = pressureHeading + pressureRowsGap;
    const char* const inWc = "in. W.C.";
    sheet.row(line++, "Default Pressure: ", rowOffset, thousandths(reg("default_pressure")), rowOffset, inWc);
    sheet.row(line++, "Maximum Pressure Limit:", rowOffset, thousandths(reg("max_pressure")), rowOffset, inWc);
    sheet.row(line++, "Minimum Pressure Limit:", rowOffset, thousandths(reg("min_pressure")), rowOffset, inWc);
    if (valve.firmwareVersion >= firmware::altStartPressure)
        sheet.row(line++, "Alternative Start Pressure:", rowOffset, thousandths(reg("alt_start_pressure")), rowOffset,
                  inWc);
    sheet.row(line++, "Pressure Proportional Gain: ", rowOffset, whole(reg("pressure_prop")), rowOffset);
    sheet.row(line, "Pressure Integral Gain:", rowOffset, whole(reg("pressure_intgral")), rowOffset);

    line += sectionGap;
    sheet.heading(line, 0, "Oxygen Sensor Settings");
    line += sectionGap;
    // Before 4.40 the set point is the sensor's voltage; after it an air/fuel ratio.
    const int o2SetPoint = reg("o2_sp");
    if (valve.firmwareVersion < firmware::pickupSensor)
        sheet.row(line++, "O2 Set Point: ", rowOffset, thousandths(o2SetPoint), rowOffset, "V");
    else
        sheet.row(line++, "O2 Set Point: ", rowOffset,
                  formatted("%.3f", o2SetPoint * valve.afrScale.stoichFactor / valve.afrScale.afrDivisor), rowOffset,
                  "AFR");
    sheet.row(line++, "O2 Integral Gain: ", rowOffset, whole(reg("o2_intgral")), rowOffset);
    sheet.row(line, "O2 Warm-up Timer: ", rowOffset, whole(reg("warmup_timer_start")), rowOffset, "sec.");

    line += sectionGap;
    sheet.heading(line, 0, "Actuator Settings");
    line += sectionGap;
    sheet.row(line++, "Actuator Offset: ", 0, whole(reg("act_offset")), rowOffset);
    sheet.row(line, "Actuator Limit Factor: ", 0, whole(reg("act_limit")), rowOffset);

    line += sectionGap;
    sheet.heading(line, 0, "Governor Settings");
    line += sectionGap;
    struct GovernorRow {
        const char* label;
        const char* name;
        int valueOffset;
        const char* unit;
    };
    const GovernorRow governor[] = {
        {"Speed Set Point: ", "requested_speed", rowOffset, "RPM"},
        {"Speed Proportional Gain (Min.): ", "speed_p_min", rowOffset, ""},
        {"Speed Proportional Gain (Max.): ", "speed_p_max", rowOffset, ""},
        {"Speed Integral Gain (Min.): ", "speed_i_min", rowOffset, ""},
        {"Speed Integral Gain (Max.): ", "speed_i_max", lateGovernorOffset, ""},
        {"Idle Delay Timer: ", "idle_delay", lateGovernorOffset, ""},
        {"Speed Offset: ", "speed_offset", lateGovernorOffset, ""},
        {"Speed Gain: ", "speed_gain", lateGovernorOffset, ""},
        {"Overspeed: ", "overspeed", lateGovernorOffset, "RPM"},
        {"Governor Offset: ", "gov_offset", lateGovernorOffset, ""},
        {"Crank Speed: ", "crank_speed", lateGovernorOffset, "RPM"},
    };
    for (const GovernorRow& row : governor)
        sheet.row(line++, row.label, 0, whole(reg(row.name)), row.valueOffset, row.unit);
    --line; // the last governor row

    line += sectionGap;
    sheet.heading(line, rowOffset, "Comments");
    line += sectionGap;
    // Four printed lines, each joining four of the comment's lines; the last also takes the lines
    // after the sixteenth, so that nothing typed is left off. A printed line wider than the paper
    // goes on over the lines below it, moving the later ones down; the block grows past its four
    // lines, and the signatures with it, only when what is printed needs more.
    int blockEnd = line + commentLinesPrinted;
    for (int printed = 0; printed < commentLinesPrinted; ++printed) {
        const auto first = static_cast<std::size_t>(printed * editLinesPerPrintedLine);
        const std::size_t end =
            printed + 1 < commentLinesPrinted ? first + editLinesPerPrintedLine : entries.commentLines.size();
        std::string joined;
        for (std::size_t index = first; index < end && index < entries.commentLines.size(); ++index)
            joined += entries.commentLines[index];
        if (joined.empty()) {
            ++line;
            continue;
        }
        line += sheet.typed(rowLabelColumn, line, rowOffset, VerticalAlign::bottom, joined, page.width);
        blockEnd = std::max(blockEnd, line);
    }
    line = blockEnd - 1; // the last comment line

    line += signatureGap;
    sheet.add(leftLabelColumn, line, 0, SheetFont::value, left, VerticalAlign::bottom, technicianSignature);
    line += sectionGap;
    sheet.add(leftLabelColumn, line, 0, SheetFont::value, left, VerticalAlign::bottom, inspectorSignature);
    return sheet.take();
}
