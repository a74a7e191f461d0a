#include "display/palette.h"

#include <array>

Rgb paletteColor(PaletteColour colour)
{
    const auto index = static_cast<std::int16_t>(colour);
    static constexpr std::array<Rgb, 14> colours = {{
        {0, 0, 0},       // not a palette index
        {255, 0, 0},     // 1 red
        {0, 130, 65},    // 2 green
        {0, 255, 0},     // 3 bright green
        {250, 250, 0},   // 4 yellow
        {0, 0, 255},     // 5 blue
        {0, 255, 255},   // 6 cyan
        {128, 128, 128}, // 7 grey
        {97, 97, 97},    // 8 dark grey
        {192, 192, 192}, // 9 silver
        {0, 0, 0},       // 10 black
        {255, 255, 255}, // 11 white
        {128, 0, 0},     // 12 maroon
        {187, 91, 198},  // 13 violet
    }};
    return index >= 1 && index <= 13 ? colours[static_cast<std::size_t>(index)] : Rgb{0, 0, 0};
}

double linearMap(double x1, double x2, double y1, double y2, double x)
{
    if (x1 == x2)
        return (y1 + y2) / 2;
    const double slope = (y2 - y1) / (x2 - x1);
    return slope * x + (y2 - x2 * slope);
}
