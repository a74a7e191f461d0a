#include "traveler_sheet.h"

#include "firmware_gates.h"
#include "register_map.h"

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
constexpr int pressureHeadingLine = 17;
constexpr int pressureRowsLine = 20;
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

class SheetBuilder {
public:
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
    [[nodiscard]] std::vector<SheetText> take() { return std::move(texts_); }

private:
    std::vector<SheetText> texts_;
};

} // namespace

std::vector<SheetText> travelerSheet(const TravelerEntries& entries, const TravelerValve& valve)
{
    const auto reg = [&valve](std::string_view name) -> int {
        const std::optional<int> reference = registerReferenceByName(name);
        return reference ? valve.registers.value(*reference) : 0;
    };
    const auto thousandths = [](int raw) { return formatted("%.3f", raw / 1000.0); };
    const auto whole = [](int raw) { return std::to_string(raw); };

    SheetBuilder sheet;
    constexpr auto left = HorizontalAlign::left;
    constexpr auto top = VerticalAlign::top;
    sheet.add(modelColumn, titleLine, 0, SheetFont::title, left, top, entries.model);
    sheet.add(travelerColumn, titleLine, 0, SheetFont::title, left, top, "TRAVELER");

    char date[32];
    std::snprintf(date, sizeof date, "%u/%u/%u", static_cast<unsigned>(valve.date.month),
                  static_cast<unsigned>(valve.date.day), static_cast<unsigned>(valve.date.year));
    struct IdentificationRow {
        const char* leftLabel;
        std::string leftValue;
        const char* rightLabel;
        std::string rightValue;
    };
    const IdentificationRow identification[] = {
        {"Valve Serial #:", whole(reg("serial_number")), "Date:  ", date},
        {"Board Serial #:", entries.boardSerial, "Tech: ", entries.technician},
        {"Board Ver:", entries.boardVersion, "Engine Type:  ", entries.engineType},
        {"Hardware Ver:", entries.hardwareVersion, "Customer: ", entries.customer},
        {"Software Ver:", formatted("%.2f", valve.firmwareVersion / 100.0), nullptr, {}},
        {"Part #: ", entries.partNumber, nullptr, {}},
    };
    int line = identificationLine;
    for (const IdentificationRow& row : identification) {
        sheet.add(leftLabelColumn, line, 0, SheetFont::label, left, top, row.leftLabel);
        sheet.add(leftValueColumn, line, 0, SheetFont::value, left, top, row.leftValue);
        if (row.rightLabel != nullptr) {
            sheet.add(rightLabelColumn, line, 0, SheetFont::label, left, top, row.rightLabel);
            sheet.add(rightValueColumn, line, 0, SheetFont::value, left, top, row.rightValue);
        }
        ++line;
    }

    sheet.add(leftLabelColumn, pressureHeadingLine, 0, SheetFont::label, left, top, "Pressure Settings");
    line = pressureRowsLine;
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
    // Four printed lines, each joining four of the comment's lines.
    for (int printed = 0; printed < commentLinesPrinted; ++printed) {
        std::string joined;
        for (int part = 0; part < editLinesPerPrintedLine; ++part) {
            const auto index = static_cast<std::size_t>(printed * editLinesPerPrintedLine + part);
            if (index < entries.commentLines.size())
                joined += entries.commentLines[index];
        }
        if (!joined.empty())
            sheet.add(rowLabelColumn, line, rowOffset, SheetFont::value, left, VerticalAlign::bottom, joined);
        if (printed + 1 < commentLinesPrinted)
            ++line;
    }

    line += signatureGap;
    sheet.add(leftLabelColumn, line, 0, SheetFont::value, left, VerticalAlign::bottom, technicianSignature);
    line += sectionGap;
    sheet.add(leftLabelColumn, line, 0, SheetFont::value, left, VerticalAlign::bottom, inspectorSignature);
    return sheet.take();
}
