// How settings fields show a register and turn an entry back into one (exactly, from the
// decimal text, refusing what a 16-bit register cannot hold), and the rows the register editor lists.

#include "settings/field_values.h"
#include "settings/register_editor.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The cases below read an O2 register as the ratio divided by the first number and multiplied by
// the second: 17.2 / 172 × 100000 = 10000, and on coarse155 15.5 / 155 × 10000 = 1000.
constexpr AfrScale fine{172, 100000.0};
constexpr AfrScale coarse155{155, 10000.0};

// One parseEntry row. The scale defaults to fine, so only the rows about another scale name one.
struct EntryCase {
    const char* name;
    FieldFormat format;
    const char* text;
    std::optional<std::int16_t> expected; // nullopt: refused
    AfrScale scale = fine;
};

// thousandths3 keeps the entry times 1000, cut toward zero: "1.2345" gives 1234, and "-0.0005"
// gives 0 rather than -1. An expected value past 32767 is written as the int16_t the register will
// hold, so 65535 appears as -1 and the unsigned 34884 wraps to its bit pattern.
TEST(ParseEntry, TakesTheDecimalTextExactlyAndRefusesWhatTheRegisterCannotHold)
{
    using F = FieldFormat;
    // The afr rows trace the scale. "17.21" is 10005.81, so afrRounded gives 10006 and afrFloored
    // gives 10005. "112.72" is 65534.88, so rounding gives 65535 (-1) and flooring gives 65534
    // (-2). "112.73" reaches 65540.7 and is refused.
    const EntryCase cases[] = {
        {"default 2.5", F::thousandths3, "2.5", 2500},
        {"minimum -8", F::thousandths3, "-8", -8000},
        {"maximum 24", F::thousandths3, "24", 24000},
        {"truncated, not rounded", F::thousandths3, "1.2345", 1234},
        {"a negative below the resolution is 0", F::thousandths3, "-0.0005", 0},
        {"the shown -4.095 gives back -4095", F::thousandths3, "-4.095", -4095},
        {"no integer part", F::thousandths3, ".5", 500},
        {"blanks around", F::thousandths3, " 1.5 ", 1500},
        {"the largest", F::thousandths3, "32.767", 32767},
        {"past the register", F::thousandths3, "32.768", std::nullopt},
        {"far past the register", F::thousandths3, "123456789012345678901234", std::nullopt},
        {"many decimals are dropped", F::thousandths3, "1.99999999999999999999999", 1999},
        {"letters", F::thousandths3, "abc", std::nullopt},
        {"a number then letters", F::thousandths3, "2.5x", std::nullopt},
        {"two points", F::thousandths3, "1.2.3", std::nullopt},
        {"empty", F::thousandths3, "", std::nullopt},
        {"a sign alone", F::thousandths3, "-", std::nullopt},
        {"an exponent is not taken", F::thousandths3, "1e3", std::nullopt},
        {"schedule pressure 1.999", F::thousandths2, "1.999", 1999},
        // Each register kind holds its own range; nothing outside it is wrapped into another value.
        {"unsigned", F::unsignedInteger, "300", 300},
        {"an unsigned register's largest", F::unsignedInteger, "65535", -1},
        {"-1 as a gain would write 65535", F::unsignedInteger, "-1", std::nullopt},
        {"65536 does not fit", F::unsignedInteger, "65536", std::nullopt},
        {"70000 does not fit", F::unsignedInteger, "70000", std::nullopt},
        {"-1 as the 0 / -1 switches take it", F::signedInteger, "-1", -1},
        {"the lowest", F::signedInteger, "-32768", -32768},
        {"below the lowest", F::signedInteger, "-32769", std::nullopt},
        {"65535 in a signed register", F::signedInteger, "65535", std::nullopt},
        {"past a signed register", F::signedInteger, "32768", std::nullopt},
        {"raw: any 16 bits, 65535 is -1", F::rawInteger, "65535", -1},
        {"raw: -5", F::rawInteger, "-5", -5},
        {"raw: 65536 does not fit", F::rawInteger, "65536", std::nullopt},
        {"an integer takes no point", F::unsignedInteger, "2.5", std::nullopt},
        {"leading zeros", F::unsignedInteger, "0012", 12},
        {"O2 17.2 on the fine scale", F::afrRounded, "17.2", 10000},
        {"O2 17.21 rounds to the nearest", F::afrRounded, "17.21", 10006},
        {"schedule O2 17.21 rounds down", F::afrFloored, "17.21", 10005},
        {"O2 15.5 with factor 155, coarse", F::afrRounded, "15.5", 1000, coarse155},
        {"an O2 set point the unsigned register holds", F::afrRounded, "60", 34884},
        {"the largest ratio named", F::afrRounded, "112.72", -1},
        {"the largest ratio named, rounded down", F::afrFloored, "112.72", -2},
        {"an O2 set point past the register", F::afrRounded, "112.73", std::nullopt},
        {"-5 as the O2 set point would write 62629", F::afrRounded, "-5", std::nullopt},
        {"O2 rounding of a negative", F::afrFloored, "-0.001", std::nullopt},
    };
    // Every row shares this one expectation, so streaming the row's name is what tells a failure
    // apart.
    for (const EntryCase& c : cases)
        EXPECT_EQ(parseEntry(c.format, c.text, c.scale), c.expected) << c.name;
}

TEST(ShowRegister, FormatsOfTheFields)
{
    // thousandths3 shows the register over 1000 with three decimals and keeps the sign.
    EXPECT_EQ(showRegister(FieldFormat::thousandths3, -3500, fine), "-3.500");
    // thousandths2 still reads the register in thousandths but shows two decimals, rounded. So
    // 1999 appears as 2.00, while parseEntry of "1.999" gives 1999.
    EXPECT_EQ(showRegister(FieldFormat::thousandths2, 1999, fine), "2.00");
    EXPECT_EQ(showRegister(FieldFormat::afrRounded, 10000, fine), "17.20");
    EXPECT_EQ(showRegister(FieldFormat::signedInteger, -1, fine), "-1");
    // An unsigned register shows what it holds, so that the text shown is one the field takes.
    EXPECT_EQ(showRegister(FieldFormat::unsignedInteger, -25536, fine), "40000");
    // -1 is read as 65535, and 65535 × 172 / 100000 = 112.72 to two places. That is the top of the
    // entry rule below.
    EXPECT_EQ(showRegister(FieldFormat::afrRounded, -1, fine), "112.72");
    // A raw register shows its signed reading, although parseEntry also takes 0 to 65535 for it.
    EXPECT_EQ(showRegister(FieldFormat::rawInteger, -1, fine), "-1");
}

// Each rule's bounds are the ones parseEntry accepts in the first test. rawInteger spans both the
// signed and the unsigned reading, thousandths2 is -32768..32767 over 1000, and an afr field runs
// from 0 to 65535 on its scale: 65535 × 155 / 10000 = 1015.79 on coarse155.
TEST(EntryRule, NamesTheRangeTheRegisterHoldsInTheFieldsUnits)
{
    EXPECT_EQ(entryRule(FieldFormat::unsignedInteger, fine), "enter a whole number from 0 to 65535.");
    EXPECT_EQ(entryRule(FieldFormat::signedInteger, fine), "enter a whole number from -32768 to 32767.");
    EXPECT_EQ(entryRule(FieldFormat::rawInteger, fine), "enter a whole number from -32768 to 65535.");
    EXPECT_EQ(entryRule(FieldFormat::thousandths2, fine), "enter a number from -32.768 to 32.767.");
    EXPECT_EQ(entryRule(FieldFormat::afrFloored, fine), "enter an air/fuel ratio from 0.00 to 112.72.");
    EXPECT_EQ(entryRule(FieldFormat::afrRounded, coarse155), "enter an air/fuel ratio from 0.00 to 1015.79.");
}

// ASSERT rather than EXPECT stops at the first value that fails to come back, instead of reporting
// up to 65536 failures.
TEST(ShowRegister, EveryPressureShownReadsBackAsTheSameRegister)
{
    // Binary floating point on the way back turned 235 of these into their neighbour.
    for (int raw = -32768; raw <= 32767; ++raw) {
        // raw is an int so the loop can pass 32767 and end; an int16_t counter would wrap first.
        const auto value = static_cast<std::int16_t>(raw);
        // showRegister's text goes straight back through parseEntry with the same format and
        // scale.
        ASSERT_EQ(parseEntry(FieldFormat::thousandths3, showRegister(FieldFormat::thousandths3, value, fine), fine),
                  value);
    }
}

// Each pair gives a version and the row count the editor lists for it. The pairs come as the last
// version before a change and the first version after it, so 139→43 and 140→65 pin a boundary at
// 140.
TEST(RegisterEditorRows, EachVersionListsTheRowsItHas)
{
    const std::pair<int, int> versionRows[] = {{139, 43}, {140, 65},  {439, 65},  {440, 76},
                                               {604, 76}, {605, 114}, {719, 114}, {720, 137}};
    for (const auto& [version, rows] : versionRows)
        EXPECT_EQ(registerEditorRowCount(version), rows) << version;
}

} // namespace

// What a download asks about: a value it changes to outside its field's label, or a limit past
// the default pressure as the same download leaves it. What the valve already holds, and
// registers without such a field, are not judged.
TEST(SettingsOutOfRange, NamesTheFieldTheValueAsShownAndTheRange)
{
    // One firmware builds the valve image and judges it, so positions and fields agree.
    constexpr int firmware = 720;
    // The lambda supplies each register by reference. Every register not named reads 1, including
    // some outside their field's range; these are not judged while they stay unchanged.
    const SettingsValues valve = settingsImageFromRegisters(firmware, [](int reference) -> std::int16_t {
        if (reference == registerRef("default_pressure"))
            return 4000;
        if (reference == registerRef("max_pressure"))
            return 10000;
        if (reference == registerRef("min_pressure"))
            return -2000;
        if (reference == registerRef("o2_sp"))
            return 10000; // 17.20 AFR
        if (reference == registerRef("warmup_timer_start"))
            return 999; // out of range, as the valve holds it
        return 1;       // dither_enabled 1 too
    });
    // after copies the valve image and overwrites each named register at every position whose
    // reference matches. A name that no position maps to changes nothing.
    const auto after = [&valve](std::initializer_list<std::pair<std::string_view, int>> values) {
        SettingsValues image = valve;
        for (const auto& [name, value] : values)
            for (std::size_t position = 0; position < image.size(); ++position)
                if (settingsPositionReference(static_cast<int>(position)) == registerReferenceByName(name))
                    image[position] = static_cast<std::int16_t>(value);
        return image;
    };
    struct Case {
        const char* name;
        SettingsValues after;
        std::vector<std::string> said;
    };
    // "above the top" shows one change giving two messages: its own range, and the maximum limit
    // now below the new default. In the limits case both limits are compared with 6000, the
    // default the download leaves, not the valve's 4000. The O2 message shows 16000 × 172 / 100000
    // = 27.52.
    const Case cases[] = {
        {"nothing changed, whatever the valve holds", valve, {}},
        {"changed within", after({{"default_pressure", 5000}, {"o2_sp", 11000}}), {}},
        {"above the top",
         after({{"default_pressure", 30000}}),
         {"Default Pressure would be 30.000 in. W.C., outside 0 to 24.",
          "Maximum Pressure Limit would be 10.000 in. W.C., below Default Pressure (30.000 in. W.C.)."}},
        {"an air/fuel ratio as shown",
         after({{"o2_sp", 16000}}),
         {"O2 Sensor Set Point would be 27.52 AFR, outside 16 to 26."}},
        {"the limits against the default as written",
         after({{"default_pressure", 6000}, {"max_pressure", 5000}, {"min_pressure", 7000}}),
         {"Maximum Pressure Limit would be 5.000 in. W.C., below Default Pressure (6.000 in. W.C.).",
          "Minimum Pressure Limit would be 7.000 in. W.C., above Default Pressure (6.000 in. W.C.)."}},
        {"a switch", after({{"dither_enabled", 2}}), {"Dither Enabled would be 2, outside -1 to 0."}},
        {"a gain of zero", after({{"o2_intgral", 0}}), {"O2 Integral Gain would be 0, outside 1 to 65536."}},
        {"no field with a range", after({{"overspeed", 0}, {"f_act", 1}}), {}},
    };
    // The scale equals fine, so O2 values show as in the field tests. said holds the messages in
    // the order given.
    for (const Case& c : cases)
        EXPECT_EQ(settingsOutOfRange(valve, c.after, firmware, AfrScale{172, 100000.0}), c.said) << c.name;
}
