#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a settings field shows its register and turns the technician's entry back into a
// register value. Entries are taken exactly as typed, in decimal: no binary floating point
// stands between the text and the register.
enum class FieldFormat {
    integer,      // the register as a signed number; an entry from -32768 to 65535 (65535 is -1)
    thousandths3, // in. W.C.: register / 1000 shown with 3 decimals; entry x 1000, truncated
    thousandths2, // the same shown with 2 decimals (the schedule's pressure column)
    afrRounded,   // O2 set point: register x stoich / divisor, 2 decimals; entry to the nearest
    afrFloored,   // the schedule's O2 column: the same, the entry rounded down
};

// The air/fuel scale the controller uses: stoichFactor is 172 or 155, afrDivisor 10000 or
// 100000 (whole numbers).
struct AfrScale {
    int stoichFactor = 172;
    double afrDivisor = 100000.0;
};

[[nodiscard]] std::string showRegister(FieldFormat format, std::int16_t raw, const AfrScale& scale);

// The register value of an entry; nullopt when the text is not a number in that format or its
// value does not fit the register (integers -32768..65535, scaled values -32768..32767).
[[nodiscard]] std::optional<std::int16_t> parseEntry(FieldFormat format, std::string_view text, const AfrScale& scale);

// What a refused entry is asked to be, for the status line: "enter a number from ...".
[[nodiscard]] std::string entryRule(FieldFormat format);
