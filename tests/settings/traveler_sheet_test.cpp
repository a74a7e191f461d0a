// The traveler sheet's layout: which text stands at which column and line, in which font and
// alignment, by firmware; how the comment's lines are joined; and how what is typed wraps to
// stay on the paper.

#include "settings/traveler_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

namespace {

// Paper as Qt prints it at 600 dots an inch with its 9-point default font: columns of 57 dots,
// lines of 88, characters of the fixed value font 45 dots wide, of the heavy labels 42 and of
// the title 130. The printable area of A4 and of Letter, in dots.
struct Paper {
    // Label used only in failure messages, so a failing case says which paper it was printed on.
    const char* name;
    // Printable width in dots; pageOf hands it to the sheet, and extentOf checks every right edge
    // against it.
    int width;
    // Printable height in dots, used only by the test to check that no text ends below the paper.
    int height;
};
// At 57 dots a column, A4's 4792 dots leave 4792 − 11·57 = 4165 dots from column 11. That is 92
// value characters of 45 dots, the line length the comment cases rely on.
constexpr Paper a4{"A4", 4792, 6851};
constexpr Paper letter{"Letter", 4934, 6434};

// Counts code points, not bytes: a UTF-8 continuation byte has 10 in its top two bits and is
// skipped. So "é", two bytes, counts as one character and is measured as one glyph.
int characters(std::string_view text)
{
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Gives every glyph of a font one width, so a text's width is this times its character count.
int characterWidth(SheetFont font)
{
    switch (font) {
    case SheetFont::title:
        return 130;
    case SheetFont::label:
        return 42;
    case SheetFont::value:
        // The value font takes the shared return below, which also catches any value outside the
        // three cases.
        break;
    }
    return 45;
}

// Builds the page the sheet lays itself out on: 57-dot columns, 88-dot lines, the paper's width,
// and a measure that multiplies character count by font width. For example, "KST2" in the title
// font measures 4 · 130 = 520 dots.
SheetPage pageOf(const Paper& paper)
{
    return {57, 88, paper.width,
            [](SheetFont font, std::string_view text) { return characterWidth(font) * characters(text); }};
}

// Where a text lies on the paper, in dots: left, top, right, bottom.
struct Extent {
    int left, top, right, bottom;
};

Extent extentOf(const SheetText& text, const SheetPage& page)
{
    const int width = page.textWidth(text.font, text.text);
    const int x = text.column * page.column;
    const int y = text.line * page.line + text.offset;
    const int left = text.horizontal == HorizontalAlign::right ? x - width : x;
    const int top = text.vertical == VerticalAlign::top ? y : y - page.line;
    return {left, top, left + width, top + page.line};
}

// The comment's edit lines, as the dialog splits its text.
std::vector<std::string> editLines(const std::string& text)
{
    // Splits on '\n' with getline, so "a\n\nb" gives "a", "", "b". A trailing newline adds no
    // empty last line, and an empty text gives no lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A comment of 240 characters, the most the dialog takes.
const std::string longParagraph =
    "Valve checked on the bench after the actuator was replaced; free-air calibration done "
    "twice, the O2 sensor heater drew 1.2 A. Customer asked for the idle speed to be "
    "checked again at the next service, with the governor gains as printed now.";

// find matches whole texts, so each signature line is looked up by its complete string.
const std::string technicianSignature = "Test Technician:_____________________________________ Date:_______________";
const std::string inspectorSignature = "Q.C Inspector:_______________________________________ Date:_______________";

// Drops blanks and newlines, so a comparison ignores where wrapping split a text and which blanks
// it ate at the break.
std::string withoutBlanks(std::string text)
{
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

// Everything the layout decides about one text, as a single value. The defaulted == lets EXPECT_EQ
// compare an optional<Placed> directly.
struct Placed {
    int column;
    int line;
    int offset;
    SheetFont font;
    HorizontalAlign horizontal;
    VerticalAlign vertical;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Prints only the position in failure messages; a mismatch in font or alignment shows up as two
// equal-looking places.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "column " << p.column << ", line " << p.line << " + " << p.offset;
}

class TravelerSheet : public ::testing::Test {
protected:
    // Registers are set by reference number. The tests then expect some of these values printed
    // divided by 1000, as 4000 and -500 become "4.000" and "-0.500".
    TravelerSheet()
    {
        const std::pair<int, std::int16_t> values[] = {
            {123, 4000}, {132, 12000}, {133, -500}, {188, 3000}, {126, 250}, {127, 40},    {114, 10000}, {130, 20},
            {145, 10},   {131, 7},     {147, 90},   {160, 1800}, {170, 900}, {134, 21457}, {168, 150}};
        // Each test gets a new fixture, but tests that change entries_ in a loop carry those
        // changes from one case to the next.
        for (const auto& [reference, value] : values)
            registers_.set(reference, value);
        entries_.model = "KST2";
        entries_.technician = "J. Doe";
    }
    // Lays out a fresh sheet from the current entries_ and registers_ on each call. The local time
    // is fixed, so the printed date never changes between runs.
    [[nodiscard]] std::vector<SheetText> sheet(int firmware, const Paper& paper = a4) const
    {
        return travelerSheet(
            entries_,
            TravelerValve{registers_, firmware, AfrScale{172, 100000.0}, LocalTime{.year = 2026, .month = 3, .day = 4}},
            pageOf(paper));
    }
    // The texts at a column, top to bottom, joined.
    static std::string column(const std::vector<SheetText>& texts, int column, int fromLine = 0, int toLine = 1000)
    {
        std::vector<const SheetText*> found;
        for (const SheetText& t : texts)
            if (t.column == column && t.line >= fromLine && t.line <= toLine)
                found.push_back(&t);
        // Stable sort keeps texts that share a line in the order the sheet produced them, so
        // joined pieces stay in reading order.
        std::stable_sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->line < b->line; });
        std::string joined;
        for (const SheetText* t : found)
            joined += t->text;
        return joined;
    }
    // Where a text stands; nullopt when the sheet does not have it.
    static std::optional<Placed> find(const std::vector<SheetText>& texts, const std::string& text)
    {
        // Returns the first text equal to the whole string. A value split over lines is found only
        // by its separate pieces.
        for (const SheetText& t : texts)
            if (t.text == text)
                return Placed{t.column, t.line, t.offset, t.font, t.horizontal, t.vertical};
        return std::nullopt;
    }

    RegisterSnapshot registers_;
    TravelerEntries entries_;
};

// One-letter aliases keep the rows of the expected tables short.
constexpr auto L = HorizontalAlign::left;
constexpr auto R = HorizontalAlign::right;
constexpr auto T = VerticalAlign::top;
constexpr auto B = VerticalAlign::bottom;

TEST_F(TravelerSheet, Firmware720PlacesEveryPartAtItsColumnAndLine)
{
    const std::vector<SheetText> texts = sheet(720);
    // A row whose line is 0 says the text must be absent, so the idle speed's label and value are
    // checked not to appear at firmware 720.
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
        {technicianSignature, {8, 60, 0, SheetFont::value, L, B}},
        {inspectorSignature, {8, 62, 0, SheetFont::value, L, B}},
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
    // Dropping the alternative start row moves each later row up one line: the integral gain from
    // 25 to 24, the oxygen heading from 27 to 26, and AFR from 29 to 28.
    const std::vector<SheetText> at461 = sheet(461);
    EXPECT_FALSE(find(at461, "Alternative Start Pressure:").has_value());
    EXPECT_EQ(find(at461, "Pressure Integral Gain:")->line, 24) << "five pressure rows";
    EXPECT_EQ(find(at461, "Oxygen Sensor Settings")->line, 26);
    EXPECT_EQ(find(at461, "AFR")->line, 28);

    const std::vector<SheetText> at439 = sheet(439);
    // The register 114 holds 10000, which is shown in volts as 10000 / 1000 = "10.000" instead of
    // an AFR value.
    EXPECT_EQ(find(at439, "10.000")->column, 44) << "the register / 1000";
    EXPECT_EQ(find(at439, "V")->line, 28);
    EXPECT_FALSE(find(at439, "AFR").has_value());
}

TEST_F(TravelerSheet, TheCommentsFourLinesEachJoinFourOfItsLinesAndWrapAtThePapersEdge)
{
    // On A4 a comment line holds 92 characters from column 11; the block has lines 54 to 57.
    const std::string x91(91, 'x');
    // signatureLine also bounds the lines collected below, so a comment text printed past where
    // the signatures should be goes uncollected and fails the comparison.
    struct Case {
        const char* what;
        std::vector<std::string> comment;
        std::vector<std::pair<std::string, int>> printed; // text and line
        int signatureLine;
    };
    // Each printed line joins four edit lines. A 93-character word "x…yy" is cut after 92
    // characters, leaving "y" on the next line. The signatures stand three lines below the block's
    // last line: after 57 they are at 60, and after 59 at 62.
    const Case cases[] = {
        {"six short lines",
         {"one ", "two ", "three ", "four ", "five ", "six"},
         {{"one two three four ", 54}, {"five six", 55}},
         60},
        {"lines after the sixteenth join the fourth printed line",
         editLines("l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\nl16\nl17\nl18"),
         {{"l1l2l3l4", 54}, {"l5l6l7l8", 55}, {"l9l10l11l12", 56}, {"l13l14l15l16l17l18", 57}},
         60},
        {"a long line wraps at blanks within the block's own lines",
         {longParagraph},
         {{"Valve checked on the bench after the actuator was replaced; free-air calibration done twice,", 54},
          {"the O2 sensor heater drew 1.2 A. Customer asked for the idle speed to be checked again at", 55},
          {"the next service, with the governor gains as printed now.", 56}},
         60},
        {"a word longer than a line starts a line and breaks where it ends",
         {"a " + x91 + "yy", "", "", "", "next"},
         {{"a", 54}, {x91 + "y", 55}, {"y", 56}, {"next", 57}},
         60},
        {"the block grows and the signatures move down as far as needed",
         {"a " + x91 + " b", "", "", "", "second", "", "", "", "third", "", "", "", "fourth"},
         {{"a", 54}, {x91, 55}, {"b", 56}, {"second", 57}, {"third", 58}, {"fourth", 59}},
         62},
    };
    // The same fixture runs every case; only commentLines changes between them.
    for (const Case& c : cases) {
        entries_.commentLines = c.comment;
        const std::vector<SheetText> texts = sheet(720);
        std::vector<std::pair<std::string, int>> printed;
        for (const SheetText& t : texts)
            if (t.column == 11 && t.line >= 54 && t.line < c.signatureLine)
                printed.emplace_back(t.text, t.line);
        EXPECT_EQ(printed, c.printed) << c.what;
        EXPECT_EQ(find(texts, technicianSignature)->line, c.signatureLine) << c.what;
        EXPECT_EQ(find(texts, inspectorSignature)->line, c.signatureLine + 2) << c.what;
    }
}

// Column 65 starts at 3705 dots, so A4 leaves 1087 dots there, room for 24 value characters.
// "GAS-ENGINE-G3520H-2519KWE-60" has no blank within reach, so it is cut after 24 characters,
// leaving "E-60".
TEST_F(TravelerSheet, AnIdentificationValueTooWideForItsRoomTakesTheLinesBelowIt)
{
    // On A4, 24 characters fit at column 65: the right-hand rows move down, into the lines the
    // left-hand side has to itself, and the settings stay where they are.
    entries_.technician = "Konstantin Alexander Wojcik";
    entries_.engineType = "GAS-ENGINE-G3520H-2519KWE-60";
    entries_.customer = "Acme Compression Services";
    // 29 value characters from column 25 end at 1425 + 1305 = 2730 dots, before column 50 at 2850,
    // so the part number stays on one line.
    entries_.partNumber = "KST2-720-A-0000000000000-0001";
    const std::vector<SheetText> texts = sheet(720);
    const std::pair<std::string, Placed> expected[] = {
        {"3/4/2026", {65, 9, 0, SheetFont::value, L, T}},
        {"Konstantin Alexander", {65, 10, 0, SheetFont::value, L, T}},
        {"Wojcik", {65, 11, 0, SheetFont::value, L, T}},
        {"Engine Type:  ", {50, 12, 0, SheetFont::label, L, T}},
        {"GAS-ENGINE-G3520H-2519KW", {65, 12, 0, SheetFont::value, L, T}},
        {"E-60", {65, 13, 0, SheetFont::value, L, T}},
        {"Customer: ", {50, 14, 0, SheetFont::label, L, T}},
        {"Acme Compression", {65, 14, 0, SheetFont::value, L, T}},
        {"Services", {65, 15, 0, SheetFont::value, L, T}},
        {"KST2-720-A-0000000000000-0001", {25, 14, 0, SheetFont::value, L, T}}, // fits before column 50
        {"Pressure Settings", {8, 17, 0, SheetFont::label, L, T}},
        {"Default Pressure: ", {11, 20, 1, SheetFont::value, L, B}},
    };
    for (const auto& [text, placed] : expected)
        EXPECT_EQ(find(texts, text), placed) << text;

    // On paper too narrow for two lines a value, the settings move down below the block.
    const std::vector<SheetText> narrow = sheet(720, {"narrow", 4400, 6851});
    // Finds the lowest line used at column 65, the right-hand block's end, which the settings must
    // then stay below.
    int lastRight = 0;
    for (const SheetText& t : narrow)
        if (t.column == 65)
            lastRight = std::max(lastRight, t.line);
    EXPECT_EQ(lastRight, 17) << "15 characters a line: three lines for the technician and the customer";
    EXPECT_EQ(find(narrow, "Pressure Settings")->line, lastRight + 2);
    EXPECT_EQ(find(narrow, "Default Pressure: ")->line, lastRight + 5);
}

TEST_F(TravelerSheet, AModelWiderThanItsRoomPushesTheTitleAlong)
{
    // The model ends at 1824 + 9 · 130 = 2994 dots. One title blank more reaches 3124, and the
    // first column at or past that is 55, at 3135.
    entries_.model = "KST2-WIDE"; // 9 x 130 dots from column 32 reach past column 42
    const std::vector<SheetText> texts = sheet(720);
    EXPECT_EQ(find(texts, "KST2-WIDE")->column, 32);
    EXPECT_EQ(find(texts, "TRAVELER")->column, 55) << "a blank's width after the model, on the grid";
}

// Everything typed at its longest, on both papers: every text ends inside the printable area,
// none runs into another on its line, and every character typed is there, in order.
TEST_F(TravelerSheet, TheLongestEntriesStayOnOnePageWithEveryCharacter)
{
    entries_.model = "KST2-WIDE";
    entries_.boardSerial = "BS-2026-0312-00045-REV-C-0017";
    entries_.boardVersion = "Board version 2.1 rework 14 B";
    entries_.hardwareVersion = "HW 3 with a heavy duty relay!";
    entries_.partNumber = "KST2-720-A-0000000000000-0001";
    entries_.engineType = "GAS-ENGINE-G3520H-2519KWE-60H";
    entries_.customer = "Acme Compression Services Ltd";
    entries_.technician = "Konstantin Alexander Wojcicki";
    const std::string x91(91, 'x');
    std::string digits;
    // Ten-character steps end at exactly 240 characters, the dialog's limit.
    while (digits.size() < 240)
        digits += "0123456789";
    std::string shortLines;
    // 79 · 3 = 237 characters. Adding "ab" gives 239 characters in 80 lines.
    while (shortLines.size() < 237)
        shortLines += "ab\n";
    const std::pair<const char*, std::string> comments[] = {
        {"a paragraph", longParagraph},
        {"no blank at all", digits},
        {"eighty short lines", shortLines + "ab"},
        {"words that waste the most lines", "a " + x91 + " b\n\n\n\nc " + x91 + " d\n\n\n\ne\n\n\n\nf"},
    };
    for (const auto& [what, comment] : comments) {
        // Cases must stay within what the dialog accepts, or the page limits checked below would
        // not apply.
        ASSERT_LE(comment.size(), 240U) << what;
        entries_.commentLines = editLines(comment);
        for (const Paper& paper : {a4, letter}) {
            const std::string context = std::string(what) + " on " + paper.name;
            const SheetPage page = pageOf(paper);
            const std::vector<SheetText> texts = sheet(720, paper);
            // Checks each text against the printable area and against every other text on its
            // line.
            for (const SheetText& t : texts) {
                const Extent e = extentOf(t, page);
                EXPECT_TRUE(e.left >= 0 && e.right <= paper.width && e.top >= 0 && e.bottom <= paper.height)
                    << context << ": '" << t.text << "' at column " << t.column << ", line " << t.line;
                for (const SheetText& other : texts) {
                    const Extent o = extentOf(other, page);
                    // A text is never compared with itself, and empty texts take up no room.
                    const bool sameLine = &other != &t && other.line == t.line && !other.text.empty();
                    EXPECT_TRUE(!sameLine || t.text.empty() || e.right <= o.left || o.right <= e.left)
                        << context << ": '" << t.text << "' runs into '" << other.text << "'";
                }
            }
            const int commentsLine = find(texts, "Comments")->line;
            const int signatureLine = find(texts, technicianSignature)->line;
            // Every typed comment character must appear between the heading and the signatures, in
            // order.
            EXPECT_EQ(withoutBlanks(column(texts, 11, commentsLine + 1, signatureLine - 1)), withoutBlanks(comment))
                << context;
            // Column 65 holds the date, then the technician, engine type and customer, however
            // they wrap.
            EXPECT_EQ(withoutBlanks(column(texts, 65)),
                      withoutBlanks("3/4/2026" + entries_.technician + entries_.engineType + entries_.customer))
                << context;
            // Column 25 holds the serial, the board and hardware entries, the version, and the
            // part number, in that order.
            EXPECT_EQ(withoutBlanks(column(texts, 25)),
                      withoutBlanks("21457" + entries_.boardSerial + entries_.boardVersion + entries_.hardwareVersion +
                                    "7.20" + entries_.partNumber))
                << context;
        }
    }
}

} // namespace
