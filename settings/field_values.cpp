#include "field_values.h"

#include <cstdio>

namespace {

// Wide enough for every digit an entry keeps times the largest scale.
__extension__ using Wide = __int128;

constexpr long long registerLowest = -32768;
constexpr long long signedHighest = 32767;
constexpr long long unsignedHighest = 65535;
// More digits than this cannot be a register value; the rest of a long fraction is dropped.
constexpr std::size_t maxSignificantDigits = 18;

struct Decimal {
    bool negative = false;
    long long digits = 0; // all digits as one integer
    int decimals = 0;     // how many of them follow the point
};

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
    if (!anyDigit)
        return std::nullopt;
    return value;
}

long long powerOfTen(int exponent)
{
    long long result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

// Floor of numerator / denominator for a positive denominator.
Wide floorDivide(Wide numerator, Wide denominator)
{
    Wide quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0)
        --quotient;
    return quotient;
}

std::optional<std::int16_t> inRegister(Wide value, long long highest)
{
    if (value < registerLowest || value > highest)
        return std::nullopt;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<long long>(value) & 0xFFFF));
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string showRegister(FieldFormat format, std::int16_t raw, const AfrScale& scale)
{
    switch (format) {
    case FieldFormat::integer:
        return std::to_string(raw);
    case FieldFormat::thousandths3:
        return formatted("%.3f", raw / 1000.0);
    case FieldFormat::thousandths2:
        return formatted("%.2f", raw / 1000.0);
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        return formatted("%.2f", raw * scale.stoichFactor / scale.afrDivisor);
    }
    return {};
}

std::optional<std::int16_t> parseEntry(FieldFormat format, std::string_view text, const AfrScale& scale)
{
    const std::optional<Decimal> entry = parseDecimal(text, format != FieldFormat::integer);
    if (!entry)
        return std::nullopt;
    const Wide signedDigits = entry->negative ? -static_cast<Wide>(entry->digits) : entry->digits;
    switch (format) {
    case FieldFormat::integer:
        return inRegister(signedDigits, unsignedHighest);
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2: {
        // x 1000, truncated toward zero: the digits past the third decimal are dropped.
        const int shift = 3 - entry->decimals;
        const Wide thousandths = shift >= 0 ? signedDigits * powerOfTen(shift) : signedDigits / powerOfTen(-shift);
        return inRegister(thousandths, signedHighest);
    }
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored: {
        const auto divisor = static_cast<long long>(scale.afrDivisor);
        if (scale.stoichFactor <= 0 || divisor <= 0)
            return std::nullopt;
        // entry x divisor / stoich = digits x divisor / (stoich x 10^decimals), in whole numbers.
        const Wide numerator = signedDigits * divisor;
        const Wide denominator = static_cast<Wide>(scale.stoichFactor) * powerOfTen(entry->decimals);
        const Wide value = format == FieldFormat::afrRounded ? floorDivide(2 * numerator + denominator, 2 * denominator)
                                                             : floorDivide(numerator, denominator);
        return inRegister(value, signedHighest);
    }
    }
    return std::nullopt;
}

std::string entryRule(FieldFormat format)
{
    switch (format) {
    case FieldFormat::integer:
        return "enter a whole number from -32768 to 65535.";
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2:
        return "enter a number from -32.768 to 32.767.";
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        return "enter an air/fuel ratio the controller can hold.";
    }
    return {};
}
