// The traveler sheet's layout: which text stands at which column and line, in which font and
// alignment, by firmware; and how the comment's lines are joined.

#include "traveler_sheet.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Placed {
    int column;
    int line;
    int offset;
    SheetFont font;
    HorizontalAlign horizontal;
    VerticalAlign vertical;
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "column " << p.column << ", line " << p.line << " + " << p.offset;
}

class TravelerSheet : public ::testing::Test {
protected:
    TravelerSheet()
    {
        const std::pair<int, std::int16_t> values[] = {
            {123, 4000}, {132, 12000}, {133, -500}, {188, 3000}, {126, 250}, {127, 40},    {114, 10000}, {130, 20},
            {145, 10},   {131, 7},     {147, 90},   {160, 1800}, {170, 900}, {134, 21457}, {168, 150}};
        for (const auto& [reference, value] : values)
            registers_.set(reference, value);
        entries_.model = "KST2";
        entries_.technician = "J. Doe";
    }
    [[nodiscard]] std::vector<SheetText> sheet(int firmware) const
    {
        return travelerSheet(entries_, TravelerValve{registers_, firmware, AfrScale{172, 100000.0},
                                                     LocalTime{.year = 2026, .month = 3, .day = 4}});
    }
    // Where a text stands; nullopt when the sheet does not have it.
    static std::optional<Placed> find(const std::vector<SheetText>& texts, const std::string& text)
    {
        for (const SheetText& t : texts)
            if (t.text == text)
                return Placed{t.column, t.line, t.offset, t.font, t.horizontal, t.vertical};
        return std::nullopt;
    }

    RegisterSnapshot registers_;
    TravelerEntries entries_;
};

constexpr auto L = HorizontalAlign::left;
constexpr auto R = HorizontalAlign::right;
constexpr auto T = VerticalAlign::top;
constexpr auto B = VerticalAlign::bottom;

TEST_F(TravelerSheet, Firmware720PlacesEveryPartAtItsColumnAndLine)
{
    const std::vector<SheetText> texts = sheet(720);
    const std::pair<std::string, Placed> expected[] = {
        {"KST2", {32, 4, 0, SheetFont::title, L, T}},
        {"TRAVELER", {42, 4, 0, SheetFont::title, L, T}},
        {"Valve Serial #:", {8, 9, 0, SheetFont::label, L, T}},
        {"21457", {25, 9, 0, SheetFont::value, L, T}},
        {"3/4/2026", {65, 9, 0, SheetFont::value, L, T}},
        {"J. Doe", {65, 10, 0, SheetFont::value, L, T}},
        {"7.20", {25, 13, 0, SheetFont::value, L, T}},
        {"Part #: ", {8, 14, 0, SheetFont::label, L, T}},
        {"Pressure Settings", {8, 17, 0, SheetFont::label, L, T}},
        {"Default Pressure: ", {11, 20, 1, SheetFont::value, L, B}},
        {"4.000", {44, 20, 1, SheetFont::value, R, B}},
        {"-0.500", {44, 22, 1, SheetFont::value, R, B}},
        {"Alternative Start Pressure:", {11, 23, 1, SheetFont::value, L, B}},
        {"Pressure Integral Gain:", {11, 25, 1, SheetFont::value, L, B}},
        {"Oxygen Sensor Settings", {8, 27, 0, SheetFont::label, L, B}},
        {"17.200", {44, 29, 1, SheetFont::value, R, B}},
        {"AFR", {45, 29, 1, SheetFont::value, L, B}},
        {"sec.", {45, 31, 1, SheetFont::value, L, B}},
        {"Actuator Settings", {8, 33, 0, SheetFont::label, L, B}},
        {"Actuator Offset: ", {11, 35, 0, SheetFont::value, L, B}},
        {"Governor Settings", {8, 38, 0, SheetFont::label, L, B}},
        {"1800", {44, 40, 1, SheetFont::value, R, B}},
        {"Idle Speed", {0, 0, 0, SheetFont::value, L, T}}, // not on the sheet
        {"900", {0, 0, 0, SheetFont::value, L, T}},
        {"150", {44, 50, 3, SheetFont::value, R, B}},
        {"Comments", {8, 52, 1, SheetFont::label, L, B}},
        {"Test Technician:_____________________________________ Date:_______________",
         {8, 60, 0, SheetFont::value, L, B}},
        {"Q.C Inspector:_______________________________________ Date:_______________",
         {8, 62, 0, SheetFont::value, L, B}},
    };
    for (const auto& [text, placed] : expected) {
        const std::optional<Placed> found = find(texts, text);
        if (placed.line == 0)
            EXPECT_FALSE(found.has_value()) << text;
        else
            EXPECT_EQ(found, placed) << text;
    }
}

TEST_F(TravelerSheet, OlderFirmwareDropsTheAlternativeStartAndShowsTheSetPointInVolts)
{
    const std::vector<SheetText> at461 = sheet(461);
    EXPECT_FALSE(find(at461, "Alternative Start Pressure:").has_value());
    EXPECT_EQ(find(at461, "Pressure Integral Gain:")->line, 24) << "five pressure rows";
    EXPECT_EQ(find(at461, "Oxygen Sensor Settings")->line, 26);
    EXPECT_EQ(find(at461, "AFR")->line, 28);

    const std::vector<SheetText> at439 = sheet(439);
    EXPECT_EQ(find(at439, "10.000")->column, 44) << "the register / 1000";
    EXPECT_EQ(find(at439, "V")->line, 28);
    EXPECT_FALSE(find(at439, "AFR").has_value());
}

TEST_F(TravelerSheet, TheCommentsFourLinesEachJoinFourOfItsLines)
{
    entries_.commentLines = {"one ", "two ", "three ", "four ", "five ", "six"};
    const std::vector<SheetText> texts = sheet(720);
    EXPECT_EQ(find(texts, "one two three four "), (Placed{11, 54, 1, SheetFont::value, L, B}));
    EXPECT_EQ(find(texts, "five six"), (Placed{11, 55, 1, SheetFont::value, L, B}));
}

} // namespace
