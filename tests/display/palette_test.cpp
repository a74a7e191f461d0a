// The shared colour palette and straight-line interpolation.

#include "display/palette.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a raw 16-bit index with its colour; 0, 14 and -1 lie past the named entries and
// are cast unchecked, so they get the black fallback.
TEST(Palette, IndicesAndFallback)
{
    const std::pair<std::int16_t, Rgb> cases[] = {
        {1, {255, 0, 0}}, {2, {0, 130, 65}},     {5, {0, 0, 255}},  {9, {192, 192, 192}},
        {10, {0, 0, 0}},  {11, {255, 255, 255}}, {12, {128, 0, 0}}, {13, {187, 91, 198}},
        {0, {0, 0, 0}},   {14, {0, 0, 0}},       {-1, {0, 0, 0}},
    };
    for (const auto& [index, colour] : cases)
        EXPECT_EQ(paletteColor(static_cast<PaletteColour>(index)), colour) << index;
}

// The line through (13, 0) and (28, 300) rises 20 per unit, so 31 gives 360; equal x values give
// the middle of the two y values.
TEST(LinearMap, ThroughTwoPointsUnclampedAndDegenerate)
{
    EXPECT_DOUBLE_EQ(linearMap(13.0, 28.0, 0.0, 300.0, 13.0), 0.0);
    EXPECT_DOUBLE_EQ(linearMap(13.0, 28.0, 0.0, 300.0, 28.0), 300.0);
    EXPECT_DOUBLE_EQ(linearMap(13.0, 28.0, 0.0, 300.0, 31.0), 360.0) << "not limited";
    EXPECT_DOUBLE_EQ(linearMap(-8.0, 24.0, 0.0, 300.0, 0.0), 75.0);
    EXPECT_DOUBLE_EQ(linearMap(5.0, 5.0, 10.0, 20.0, 99.0), 15.0) << "equal x: the middle";
}

} // namespace
