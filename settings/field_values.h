#pragma once

#include "resources/settings_tables.h"
#include "settings/settings_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a settings field shows its register and turns the technician's entry back into a
// register value (the formats are the tables'). Entries are taken exactly as typed, in decimal:
// no binary floating point stands between the text and the register.

// The air/fuel scale the controller uses: stoichFactor is 172 or 155, afrDivisor 10000 or
// 100000 (whole numbers).
struct AfrScale {
    int stoichFactor = 172;
    double afrDivisor = 100000.0;
};

// The field a settings dialog shows the register in on a controller of this version; nullptr
// where none does.
[[nodiscard]] const SettingsField* dialogFieldShowing(int reference, int firmwareVersion);
// The unit a field's format stands for, with its leading blank; empty for plain numbers.
[[nodiscard]] std::string_view unitOf(FieldFormat format);

// The stoichiometric factor (x10) a controller's afr_factor selects: 155 selects the other fuel's,
// every other value the usual 172.
[[nodiscard]] int stoichFactorFor(std::int16_t afrFactor);
// The divisor of a controller's air/fuel values: finer from the version that brought it.
[[nodiscard]] double afrDivisorFor(int firmwareVersion);

[[nodiscard]] std::string showRegister(FieldFormat format, std::int16_t raw, const AfrScale& scale);

// The register value of an entry (its 16 bits); nullopt when the text is not a number in that
// format or its value does not fit the register's kind.
[[nodiscard]] std::optional<std::int16_t> parseEntry(FieldFormat format, std::string_view text, const AfrScale& scale);

// What a refused entry is asked to be, for the status line: "enter a number from ...", with
// the range the register holds in the units the field shows.
[[nodiscard]] std::string entryRule(FieldFormat format, const AfrScale& scale);

// What the settings dialogs' labels would say of a download that takes the valve from `before`
// to `after`: each setting it changes that lies outside its field's range, and each limit that
// would pass the field bounding it, as the fields show them, one line each ("Default Pressure
// would be 30.000 in. W.C., outside 0 to 24."). What the valve holds already is not judged, nor
// registers no field shows with a range.
[[nodiscard]] std::vector<std::string> settingsOutOfRange(const SettingsValues& before, const SettingsValues& after,
                                                          int firmwareVersion, const AfrScale& scale);
