#pragma once

#include "canvas.h"

#include <cstdint>

// The colours of the widgets by index: 1 red, 2 green, 3 bright green, 4 yellow, 5 blue,
// 6 cyan, 7 grey, 8 dark grey, 9 silver, 10 black, 11 white, 12 maroon, 13 violet; any other
// index is black.
[[nodiscard]] Rgb paletteColor(std::int16_t index);

// The y of x on the line through (x1, y1) and (x2, y2), not limited to [y1, y2]; when x1 equals
// x2, the middle of y1 and y2.
[[nodiscard]] double linearMap(double x1, double x2, double y1, double y2, double x);
