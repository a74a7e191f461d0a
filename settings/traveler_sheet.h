#pragma once

#include "platform/canvas.h"
#include "platform/platform.h"
#include "settings/settings_session.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The one-page traveler sheet as texts on a grid: a text sits at column c and line n, that is
// at x = c x column unit, y = n x line unit + offset, where the units come from the printer's
// default font. Kept apart from printing so that its layout can be checked without a printer.
enum class SheetFont { title, label, value };

// The page as the layout sees it, in device units: the grid's units, the printable width and
// how wide a text is in each font. What is typed is wrapped to stay inside the width.
struct SheetPage {
    int column = 1;
    int line = 1;
    int width = 0;
    std::function<int(SheetFont, std::string_view)> textWidth;
};

struct SheetText {
    int column = 0;
    int line = 0;
    int offset = 0; // added to y, in device units
    SheetFont font = SheetFont::value;
    HorizontalAlign horizontal = HorizontalAlign::left;
    VerticalAlign vertical = VerticalAlign::top;
    std::string text;
    friend bool operator==(const SheetText&, const SheetText&) = default;
};

// What the technician typed in the report dialog.
struct TravelerEntries {
    std::string model;
    std::string boardSerial;
    std::string boardVersion;
    std::string hardwareVersion;
    std::string partNumber;
    std::string engineType;
    std::string customer;
    std::string technician;
    std::vector<std::string> commentLines; // as the comment field shows them, line by line
};

// What was read from the valve.
struct TravelerValve {
    const RegisterSnapshot& registers;
    int firmwareVersion = 0;
    AfrScale afrScale;
    LocalTime date;
};

[[nodiscard]] std::vector<SheetText> travelerSheet(const TravelerEntries& entries, const TravelerValve& valve,
                                                   const SheetPage& page);
