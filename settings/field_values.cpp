/*
 * Converts between 16-bit register values and the text that settings fields show and take, for
 * each FieldFormat. The formats are whole numbers, thousandths shown with three or two decimals,
 * and air/fuel ratios scaled by an AfrScale's stoichFactor and afrDivisor. An entry is first split
 * into sign, one digit integer and a count of decimals, then converted in 128-bit arithmetic and
 * checked against the format's range before being wrapped to 16 bits. Also finds the dialog field
 * that shows a register. It lists the settings that a set of writes would leave outside their
 * field's range, or past a bound set by another field.
 */
#include "settings/field_values.h"

#include "comm/firmware_gates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Wide enough for every digit an entry keeps times the largest scale.
__extension__ using Wide = __int128;

constexpr long long registerLowest = -32768;
constexpr long long signedHighest = 32767;
constexpr long long unsignedHighest = 65535;
// More digits than this cannot be a register value; the rest of a long fraction is dropped.
constexpr std::size_t maxSignificantDigits = 18;

// For example, "-1.25" gives negative, digits 125 and decimals 2.
struct Decimal {
    bool negative = false;
    long long digits = 0; // all digits as one integer
    int decimals = 0;     // how many of them follow the point
};

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// An optional sign, digits, and (when allowed) a point and more digits; at least one digit.
std::optional<Decimal> parseDecimal(std::string_view text, bool pointAllowed)
{
    text = trimmed(text);
    Decimal value;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        value.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // significant counts digits from the first nonzero one. The cap of 18 keeps digits below
    // 10^18, inside long long.
    std::size_t significant = 0;
    bool anyDigit = false;
    bool afterPoint = false;
    for (const char c : text) {
        if (c == '.' && pointAllowed && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        anyDigit = true;
        // Zeros before the point and ahead of any nonzero digit are skipped. After the point they
        // count as decimals, so "0.05" gives digits 5 with decimals 2.
        if (value.digits == 0 && c == '0' && !afterPoint)
            continue; // leading zeros
        if (significant == maxSignificantDigits) {
            if (!afterPoint)
                return Decimal{value.negative, unsignedHighest * 1000 * 1000, 0}; // far out of range
            continue;                                                             // beyond any register's resolution
        }
        value.digits = value.digits * 10 + (c - '0');
        if (value.digits != 0)
            ++significant;
        if (afterPoint)
            ++value.decimals;
    }
    // Empty text, or a sign or point on its own, is not a number.
    if (!anyDigit)
        return std::nullopt;
    return value;
}

long long powerOfTen(int exponent)
{
    // An exponent of 0 or below gives 1.
    long long result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

// Floor of numerator / denominator for a positive denominator.
Wide floorDivide(Wide numerator, Wide denominator)
{
    // Integer division truncates toward zero, so a negative quotient with a remainder comes out
    // one too high: -7 / 2 gives -3, corrected here to -4.
    Wide quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0)
        --quotient;
    return quotient;
}

// The values each kind of register holds.
struct RegisterRange {
    long long lowest;
    long long highest;
};
constexpr RegisterRange signedRange{registerLowest, signedHighest};
constexpr RegisterRange unsignedRange{0, unsignedHighest};
constexpr RegisterRange rawRange{registerLowest, unsignedHighest};

// The unsigned and AFR formats take only non-negative values. The raw format takes either reading
// of the 16 bits, and the remaining formats take -32768 to 32767.
RegisterRange rangeOf(FieldFormat format)
{
    switch (format) {
    case FieldFormat::unsignedInteger:
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        return unsignedRange;
    case FieldFormat::rawInteger:
        return rawRange;
    case FieldFormat::signedInteger:
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2:
        break;
    }
    return signedRange;
}

std::optional<std::int16_t> inRegister(Wide value, RegisterRange range)
{
    if (value < range.lowest || value > range.highest)
        return std::nullopt;
    // Only the low 16 bits are kept, so 65535 and -1 both become the bits 0xFFFF, stored as -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<long long>(value) & 0xFFFF));
}

// The register's value as its kind reads the 16 bits.
long long registerValue(FieldFormat format, std::int16_t raw)
{
    // Formats whose range starts at 0 read the bits unsigned, so -1 shows as 65535 in an unsigned
    // field; the raw format reads them signed.
    return rangeOf(format).lowest == 0 ? static_cast<long long>(static_cast<std::uint16_t>(raw)) : raw;
}

std::string formatted(const char* format, double value)
{
    char text[64];
    // Text longer than the buffer is cut short by snprintf.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string showRegister(FieldFormat format, std::int16_t raw, const AfrScale& scale)
{
    const long long value = registerValue(format, raw);
    switch (format) {
    case FieldFormat::signedInteger:
    case FieldFormat::unsignedInteger:
    case FieldFormat::rawInteger:
        return std::to_string(value);
    case FieldFormat::thousandths3:
        // Both formats store thousandths: 1500 shows as "1.500" here and as "1.50" below.
        return formatted("%.3f", static_cast<double>(value) / 1000.0);
    case FieldFormat::thousandths2:
        return formatted("%.2f", static_cast<double>(value) / 1000.0);
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        // For example, 1000 with stoichFactor 155 and afrDivisor 10000 shows as 15.50.
        return formatted("%.2f", static_cast<double>(value) * scale.stoichFactor / scale.afrDivisor);
    }
    return {};
}

std::optional<std::int16_t> parseEntry(FieldFormat format, std::string_view text, const AfrScale& scale)
{
    const bool whole = format == FieldFormat::signedInteger || format == FieldFormat::unsignedInteger ||
                       format == FieldFormat::rawInteger;
    // Whole-number formats reject a decimal point.
    const std::optional<Decimal> entry = parseDecimal(text, !whole);
    if (!entry)
        return std::nullopt;
    const Wide signedDigits = entry->negative ? -static_cast<Wide>(entry->digits) : entry->digits;
    const RegisterRange range = rangeOf(format);
    switch (format) {
    case FieldFormat::signedInteger:
    case FieldFormat::unsignedInteger:
    case FieldFormat::rawInteger:
        return inRegister(signedDigits, range);
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2: {
        // x 1000, truncated toward zero: the digits past the third decimal are dropped.
        const int shift = 3 - entry->decimals;
        // For example, "1.5" (digits 15, one decimal) becomes 1500, and "-1.2345" (digits 12345,
        // four decimals) becomes -1234.
        const Wide thousandths = shift >= 0 ? signedDigits * powerOfTen(shift) : signedDigits / powerOfTen(-shift);
        return inRegister(thousandths, range);
    }
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored: {
        const auto divisor = static_cast<long long>(scale.afrDivisor);
        // A scale that is not positive takes no entry at all.
        if (scale.stoichFactor <= 0 || divisor <= 0)
            return std::nullopt;
        // entry x divisor / stoich = digits x divisor / (stoich x 10^decimals), in whole numbers.
        const Wide numerator = signedDigits * divisor;
        const Wide denominator = static_cast<Wide>(scale.stoichFactor) * powerOfTen(entry->decimals);
        // The rounded format adds half the denominator before flooring, so halves round up. For
        // "15.5" with divisor 10000 and stoichFactor 155, the result is 155 x 10000 / (155 x 10) =
        // 1000.
        const Wide value = format == FieldFormat::afrRounded ? floorDivide(2 * numerator + denominator, 2 * denominator)
                                                             : floorDivide(numerator, denominator);
        return inRegister(value, range);
    }
    }
    return std::nullopt;
}

std::string entryRule(FieldFormat format, const AfrScale& scale)
{
    const RegisterRange range = rangeOf(format);
    const auto wholeNumbers = [&range] {
        return "enter a whole number from " + std::to_string(range.lowest) + " to " + std::to_string(range.highest) +
               ".";
    };
    switch (format) {
    case FieldFormat::signedInteger:
    case FieldFormat::unsignedInteger:
    case FieldFormat::rawInteger:
        return wholeNumbers();
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2:
        // This fixed text is the signed range expressed in thousandths.
        return "enter a number from -32.768 to 32.767.";
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored: {
        // The largest ratio the register holds, in the hundredths the field shows, rounded down
        // so that the ratio named is one the field takes.
        const auto divisor = static_cast<long long>(scale.afrDivisor);
        if (scale.stoichFactor <= 0 || divisor <= 0)
            return "enter an air/fuel ratio.";
        // For example, stoichFactor 155 and divisor 10000 give 65535 x 155 x 100 / 10000 = 101579
        // hundredths, named as 1015.79.
        const long long hundredths = range.highest * scale.stoichFactor * 100 / divisor;
        char highest[32];
        std::snprintf(highest, sizeof highest, "%lld.%02lld", hundredths / 100, hundredths % 100);
        return std::string("enter an air/fuel ratio from 0.00 to ") + highest + ".";
    }
    }
    return {};
}

int stoichFactorFor(std::int16_t afrFactor)
{
    constexpr int alternativeStoichFactor = 155;
    // Only a register value of 155 is taken as given; any other value gives AfrScale's default.
    return afrFactor == alternativeStoichFactor ? alternativeStoichFactor : AfrScale{}.stoichFactor;
}

double afrDivisorFor(int firmwareVersion)
{
    constexpr double coarseAfrDivisor = 10000.0;
    constexpr double fineAfrDivisor = 100000.0;
    // Firmware before firmware::fineAfrScale uses a divisor ten times smaller.
    return firmwareVersion < firmware::fineAfrScale ? coarseAfrDivisor : fineAfrDivisor;
}

const SettingsField* dialogFieldShowing(int reference, int firmwareVersion)
{
    // Tables are searched in this order and the first match wins. A table needing newer firmware
    // is skipped whole, and hidden fields or fields newer than the firmware are passed over.
    for (const SettingsTable* table : {&pressureTable, &o2SettingsTable, &governorTable, &scheduleTable}) {
        if (firmwareVersion < table->needsFirmware)
            continue;
        for (const SettingsField& field : table->fields)
            if (field.reference == reference && !field.hidden && firmwareVersion >= field.sinceFirmware)
                return &field;
    }
    return nullptr;
}

std::string_view unitOf(FieldFormat format)
{
    switch (format) {
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2:
        // The leading space lets callers append the unit directly to a value.
        return " in. W.C.";
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        return " AFR";
    case FieldFormat::signedInteger:
    case FieldFormat::unsignedInteger:
    case FieldFormat::rawInteger:
        break;
    }
    return {};
}

std::vector<std::string> settingsOutOfRange(const SettingsValues& before, const SettingsValues& after,
                                            int firmwareVersion, const AfrScale& scale)
{
    const auto rawIn = [](const SettingsValues& image, int reference) -> std::optional<std::int16_t> {
        // A linear search of the image's positions; nothing is returned when no position maps to
        // the reference.
        for (std::size_t position = 0; position < image.size(); ++position)
            if (settingsPositionReference(static_cast<int>(position)) == reference)
                return image[position];
        return std::nullopt;
    };
    const auto changes = [&](int reference) {
        // A reference of 0 never counts as changed. Otherwise a setting changes when the after
        // image holds it and differs from before, including when before lacks it.
        return reference != 0 && rawIn(after, reference) && rawIn(after, reference) != rawIn(before, reference);
    };
    // Judged as the field shows it: a value shown as 26.00 is within 16 to 26.
    const auto shown = [&](const SettingsField& field, std::int16_t raw) {
        const std::string text = showRegister(field.format, raw, scale);
        // The shown text is parsed back with strtod, so comparisons use the value as rounded for
        // display.
        return std::pair{text + std::string(unitOf(field.format)), std::strtod(text.c_str(), nullptr)};
    };
    // %g drops trailing zeros, so 16 gives "16" and 0.5 gives "0.5".
    const auto bound = [](double value) { return formatted("%g", value); };
    std::vector<std::string> lines;
    for (std::size_t position = 0; position < after.size(); ++position) {
        const int reference = settingsPositionReference(static_cast<int>(position));
        const SettingsField* field = dialogFieldShowing(reference, firmwareVersion);
        if (field == nullptr || !field->range.given)
            continue;
        const FieldRange& range = field->range;
        // A setting is judged only when it, or a field bounding it, changes; values the writes
        // leave alone are not reported even if already out of range.
        if (!changes(reference) && !changes(range.atLeastRef) && !changes(range.atMostRef))
            continue;
        const auto [text, value] = shown(*field, after[position]);
        const std::string said = std::string(field->label) + " would be " + text;
        // A fixed-range failure gives one line and skips the checks against other fields.
        if (value < range.lowest || value > range.highest) {
            lines.push_back(said + ", outside " + bound(range.lowest) + " to " + bound(range.highest) + ".");
            continue;
        }
        // A bound by another field, as that field would be after the same writes.
        for (const auto& [other, below] : {std::pair{range.atLeastRef, true}, std::pair{range.atMostRef, false}}) {
            const SettingsField* otherField = other == 0 ? nullptr : dialogFieldShowing(other, firmwareVersion);
            const std::optional<std::int16_t> otherRaw = other == 0 ? std::nullopt : rawIn(after, other);
            if (otherField == nullptr || !otherRaw)
                continue;
            const auto [otherText, otherValue] = shown(*otherField, *otherRaw);
            if (below ? value < otherValue : value > otherValue)
                lines.push_back(said + (below ? ", below " : ", above ") + std::string(otherField->label) + " (" +
                                otherText + ").");
        }
    }
    return lines;
}
