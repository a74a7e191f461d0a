#pragma once

#include "platform/canvas.h"

#include <cstdint>

// The colours of the widgets, by their palette index; a value outside the list (an index the
// caller computed) draws black.
enum class PaletteColour : std::int16_t {
    red = 1,
    green,
    brightGreen,
    yellow,
    blue,
    cyan,
    grey,
    darkGrey,
    silver,
    black,
    white,
    maroon,
    violet,
};

[[nodiscard]] Rgb paletteColor(PaletteColour colour);

// The y of x on the line through (x1, y1) and (x2, y2), not limited to [y1, y2]; when x1 equals
// x2, the middle of y1 and y2.
[[nodiscard]] double linearMap(double x1, double x2, double y1, double y2, double x);
