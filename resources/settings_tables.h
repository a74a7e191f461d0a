#pragma once

#include "comm/register_catalogue.h"
#include "resources/settings_dialog_ids.h"

#include <span>
#include <string_view>
#include <vector>

// The settings dialogs as tables: a row per field, the reads before a dialog opens and the
// writes of its Change. The dialog's template, its opening reads, its fill, its parse and its
// writes all come from its table; adding a field to a dialog is adding a row.

// How a settings field shows its register and turns the technician's entry back into a
// register value. Each format knows whether its register is signed (-32768..32767) or
// unsigned (0..65535): an entry the register cannot hold is refused, never wrapped.
enum class FieldFormat {
    signedInteger,   // a signed register as a number (offsets, switches such as 0 / -1)
    unsignedInteger, // an unsigned register as a number (gains, timers, speeds)
    rawInteger,      // any 16 bits: -32768..65535, shown signed (65535 is -1); the register editor
    thousandths3,    // in. W.C., signed: register / 1000 shown with 3 decimals; entry x 1000, truncated
    thousandths2,    // the same shown with 2 decimals (the schedule's pressure column)
    afrRounded,      // O2 set point, unsigned: register x stoich / divisor, 2 decimals; entry to the nearest
    afrFloored,      // the schedule's O2 column: the same, the entry rounded down
};

// The kind of register a format reads and writes; a raw field takes either.
[[nodiscard]] constexpr bool formatFits(FieldFormat format, RegisterKind kind)
{
    switch (format) {
    case FieldFormat::signedInteger:
    case FieldFormat::thousandths3:
    case FieldFormat::thousandths2:
        return kind == RegisterKind::signedValue;
    case FieldFormat::unsignedInteger:
    case FieldFormat::afrRounded:
    case FieldFormat::afrFloored:
        return kind == RegisterKind::unsignedValue;
    case FieldFormat::rawInteger:
        return true;
    }
    return false;
}

// The range a field's label gives, in the units the field shows: a download that would set a
// value outside it asks first. A bound may be another field's value (the label's "Default").
struct FieldRange {
    bool given = false;
    double lowest = 0;
    double highest = 0;
    int atLeastRef = 0; // the register whose value this one may not go below; 0: none
    int atMostRef = 0;  // the register whose value this one may not go above; 0: none
};

// One edit field: its control, its label (which names it in a refusal), the range text beside
// it, the register it shows and writes, how, and the version from which the controller has it.
struct SettingsField {
    int controlId = 0;
    std::string_view label;
    std::string_view rangeText;
    int reference = 0;
    FieldFormat format = FieldFormat::signedInteger;
    int sinceFirmware = 0;
    bool hidden = false; // carries its register back unseen
    FieldRange range{};
};

// A row of a table, by the register's catalogue name: a name the catalogue lacks, or a format
// that does not fit the register's kind, does not compile.
consteval SettingsField settingsField(int controlId, std::string_view label, std::string_view rangeText,
                                      std::string_view registerName, FieldFormat format, int sinceFirmware = 0)
{
    const RegisterEntry& reg = registerCatalogue::entry(registerName);
    if (!formatFits(format, reg.kind))
        throw "the format does not fit the register's kind";
    return {controlId, label, rangeText, reg.reference, format, sinceFirmware};
}
consteval SettingsField hiddenField(int controlId, std::string_view label, std::string_view registerName,
                                    FieldFormat format)
{
    SettingsField field = settingsField(controlId, label, "", registerName, format);
    field.hidden = true;
    return field;
}

// A row with the range its label gives; atLeast and atMost name the fields that bound it.
consteval SettingsField withRange(SettingsField field, double lowest, double highest, std::string_view atLeast = {},
                                  std::string_view atMost = {})
{
    field.range = {true, lowest, highest, atLeast.empty() ? 0 : registerCatalogue::entry(atLeast).reference,
                   atMost.empty() ? 0 : registerCatalogue::entry(atMost).reference};
    return field;
}

// A block read before the dialog opens, on the versions in [sinceFirmware, beforeFirmware).
struct SettingsRead {
    RegisterBlock block;
    int sinceFirmware = 0;
    int beforeFirmware = 0; // 0: no upper bound
};

// A write of Change. Each register of the block takes its field's entry, or, where no field
// shows it, the value read before the dialog opened. One register goes out as function 6, a
// block as function 16. A write carrying a field the controller lacks is not sent.
struct SettingsWrite {
    RegisterBlock block;
};

struct SettingsTable {
    int dialogId = 0;
    std::string_view title;
    std::span<const SettingsField> fields; // in tab order; Change's entries follow it
    std::span<const SettingsRead> reads;   // in line order
    std::span<const SettingsWrite> writes; // in line order
    int statusId = settingsStatusId;
    // The version is read again before the reads: a controller changed since the connection
    // gets the reads of its own version.
    bool readsVersionFirst = false;
    // Below this version the dialog does not open and unsupportedText is shown.
    int needsFirmware = 0;
    // The controller has the dialog only when this read, made after the others, succeeds.
    RegisterBlock supportProbe{};
    std::string_view unsupportedText{};
};

extern const SettingsTable pressureTable;
extern const SettingsTable o2SettingsTable;
extern const SettingsTable governorTable;
extern const SettingsTable scheduleTable;

// The blocks a dialog reads before it opens on this version, in line order.
[[nodiscard]] std::vector<RegisterBlock> readsBeforeOpening(const SettingsTable& table, int firmwareVersion);
