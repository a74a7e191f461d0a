#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a settings field shows its register and turns the technician's entry back into a
// register value. Entries are taken exactly as typed, in decimal: no binary floating point
// stands between the text and the register. Each format knows whether its register is signed
// (-32768..32767) or unsigned (0..65535): an entry the register cannot hold is refused, never
// wrapped into another value.
enum class FieldFormat {
    signedInteger,   // a signed register as a number (offsets, switches such as 0 / -1)
    unsignedInteger, // an unsigned register as a number (gains, timers, speeds)
    rawInteger,      // any 16 bits: -32768..65535, shown signed (65535 is -1); the register editor
    thousandths3,    // in. W.C., signed: register / 1000 shown with 3 decimals; entry x 1000, truncated
    thousandths2,    // the same shown with 2 decimals (the schedule's pressure column)
    afrRounded,      // O2 set point, unsigned: register x stoich / divisor, 2 decimals; entry to the nearest
    afrFloored,      // the schedule's O2 column: the same, the entry rounded down
};

// The air/fuel scale the controller uses: stoichFactor is 172 or 155, afrDivisor 10000 or
// 100000 (whole numbers).
struct AfrScale {
    int stoichFactor = 172;
    double afrDivisor = 100000.0;
};

[[nodiscard]] std::string showRegister(FieldFormat format, std::int16_t raw, const AfrScale& scale);

// The register value of an entry (its 16 bits); nullopt when the text is not a number in that
// format or its value does not fit the register's kind.
[[nodiscard]] std::optional<std::int16_t> parseEntry(FieldFormat format, std::string_view text, const AfrScale& scale);

// What a refused entry is asked to be, for the status line: "enter a number from ...", with
// the range the register holds in the units the field shows.
[[nodiscard]] std::string entryRule(FieldFormat format, const AfrScale& scale);
