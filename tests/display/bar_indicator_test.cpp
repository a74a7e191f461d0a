// The bar indicator: the track from the client size and the snapping of its width, the fill
// column of a value and its clamping, the unclamped read-out, scale, markers, texts, and values
// or sizes that must draw without harm.

#include "display/bar_indicator.h"
#include "display/palette.h"
#include "platform/headless/recording_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The track's brush colour, which the fill never uses, so fills can be picked out by colour.
constexpr Rgb trackColour{230, 242, 242};

// As the main window places its bars, on a 1000 x 600 client: the track runs from (250, 228) to
// (750, 240), 500 pixels for the default range 0..1000, so x(v) = 250 + v / 2.
BarIndicator makeBar()
{
    BarIndicator bar;
    bar.setSizePercent(50, 2);
    bar.setOriginPercent(25, 38);
    // The setters ran before any size was known, so they only stored fractions and this first
    // layout gives the full 500-pixel width without snapping it to 496.
    bar.layout(Size{1000, 600});
    return bar;
}

std::array<int, 4> trackOf(const BarIndicator& bar) { return {bar.left(), bar.top(), bar.right(), bar.bottom()}; }

std::array<int, 4> boxOf(const CanvasOperation& op) { return {op.left, op.top, op.right, op.bottom}; }

// The rectangles drawn with a brush of `colour`.
std::vector<CanvasOperation> rectanglesFilledWith(const CanvasRecording& recording, Rgb colour)
{
    std::vector<CanvasOperation> found;
    for (const CanvasOperation& op : recording.operationsOf(CanvasOp::rectangle))
        if (op.state.brush.colour == colour)
            found.push_back(op);
    return found;
}

TEST(BarIndicatorLayout, TrackFromTheFractionsOfTheClient)
{
    struct Case {
        std::uint16_t width, height;
        std::array<int, 4> track;
    };
    // Edges are truncated: at 65535 x 65535 the left is 65535 x 0.25 = 16383.75, kept as 16383,
    // and left plus width, 49150, is held to 32767; on a 1 x 1 client every edge comes out 0.
    const Case cases[] = {
        {1000, 600, {250, 228, 750, 240}},
        {1, 1, {0, 0, 0, 0}},
        {4000, 3000, {1000, 1140, 3000, 1200}},
        {65535, 65535, {16383, 24903, 32767, 26213}}, // the right end held to 16 bits
    };
    for (const Case& c : cases) {
        BarIndicator bar;
        bar.setSizePercent(50, 2);
        bar.setOriginPercent(25, 38);
        bar.layout(Size{c.width, c.height});
        EXPECT_EQ(trackOf(bar), c.track) << c.width << "x" << c.height;
        EXPECT_EQ(bar.lastSize(), (Size{c.width, c.height}));
    }
}

TEST(BarIndicatorLayout, AZeroWidthOrHeightKeepsTheOldTrackAndSize)
{
    // A zero width or height is ignored altogether: the track and lastSize stay at the 1000 x 600
    // layout.
    for (const Size empty : {Size{0, 600}, Size{1000, 0}, Size{0, 0}}) {
        BarIndicator bar = makeBar();
        bar.layout(empty);
        EXPECT_EQ(trackOf(bar), (std::array{250, 228, 750, 240})) << empty.width << "x" << empty.height;
        EXPECT_EQ(bar.lastSize(), (Size{1000, 600}));
    }
}

TEST(BarIndicatorLayout, PercentSettersSnapTheWidthToEightPixelsOnceASizeIsKnown)
{
    struct Case {
        std::uint16_t clientWidth;
        std::int16_t percent;
        int trackWidth;
    };
    // Widths round down to a multiple of 8: 500 becomes 496, 24 stays 24, and anything under 8
    // pixels becomes 0.
    const Case cases[] = {
        {1000, 50, 496},  // 500 down to 496
        {1001, 50, 496},  //
        {4000, 50, 2000}, // already a multiple
        {47, 52, 24},     // 24 / 47 x 47 comes out a hair below 24
        {8, 100, 8},      //
        {1, 50, 0},       // narrower than 8 pixels: no track
    };
    for (const Case& c : cases) {
        // Either setter snaps once a size is known, so both orders must give the same width.
        for (const bool bySize : {true, false}) {
            BarIndicator bar;
            bar.layout(Size{c.clientWidth, 600});
            if (bySize) {
                bar.setOriginPercent(0, 38);
                bar.setSizePercent(c.percent, 2);
            } else {
                bar.setSizePercent(c.percent, 2);
                bar.setOriginPercent(0, 38);
            }
            EXPECT_EQ(bar.trackWidth(), c.trackWidth) << c.clientWidth << " at " << c.percent << "%";
            EXPECT_EQ(bar.trackWidth() % 8, 0);
        }
    }

    // Before any size the setters only store: the first layout does not snap.
    BarIndicator early;
    early.setSizePercent(50, 2);
    EXPECT_EQ(early.widthFraction(), 0.5);
    early.layout(Size{1000, 600});
    EXPECT_EQ(early.trackWidth(), 500);
}

TEST(BarIndicatorFill, ClampedToTheTrackWhileTheReadOutShowsTheValueAsGiven)
{
    struct Case {
        double value;
        std::optional<int> fillEnd; // nothing: the track stays empty
        const char* readOut;
    };
    // With x(v) = 250 + v / 2 the fill runs from 251, inside the outline, to x: 500 ends at 500, 4
    // at 252, 2500 and inf clamp to 750; 1 gives 250, leaving no room, and NaN, -inf and values at
    // or below 0 draw nothing.
    const Case cases[] = {
        {500, 500, "500.00"},         {4, 252, "4.00"},
        {1, std::nullopt, "1.00"}, // x = 250, no room inside the outline
        {0, std::nullopt, "0.00"},    {-5, std::nullopt, "-5.00"},
        {1000, 750, "1000.00"},       {2500, 750, "2500.00"},
        {1e300, 750, nullptr},        {inf, 750, "inf"},
        {-inf, std::nullopt, "-inf"}, {nan, std::nullopt, "nan"},
    };
    const BarIndicator bar = makeBar();
    for (const Case& c : cases) {
        RecordingCanvas canvas(1000, 600);
        bar.draw(c.value, canvas, PaletteColour::maroon, 2, ScaleNumbers::decimal);
        const Rgb maroon = paletteColor(PaletteColour::maroon);
        const std::vector<CanvasOperation> fills = rectanglesFilledWith(canvas.recording(), maroon);
        if (c.fillEnd) {
            ASSERT_EQ(fills.size(), 1U) << c.value;
            EXPECT_EQ(boxOf(fills[0]), (std::array{251, 229, *c.fillEnd, 239})) << c.value;
            EXPECT_EQ(fills[0].state.pen, (Pen{maroon, 1, false}));
        } else {
            EXPECT_TRUE(fills.empty()) << c.value;
        }
        // The read-out shows the value as given, unclamped; 1e300's long text comes from
        // formatByPrecision instead of a literal.
        const std::string readOut = c.readOut ? c.readOut : formatByPrecision(c.value, 2);
        EXPECT_NE(canvas.recording().findText(readOut), nullptr) << c.value;
    }
}

TEST(BarIndicatorFill, ColumnOfAValueIsNotClampedButHeldToSixteenBits)
{
    struct Case {
        double value;
        int column;
    };
    // columnOf truncates, so 1 (250.5) and 3 (251.5) give 250 and 251; values outside the range go
    // past the track, -100 to 200 and 1200 to 850, held only at the 16-bit limits, and NaN lands
    // at the column of 0.
    const Case cases[] = {
        {0, 250}, {1, 250}, {3, 251}, {1000, 750}, {-100, 200}, {1200, 850}, {1e300, 32767}, {-inf, -32768}, {nan, 250},
    };
    const BarIndicator bar = makeBar();
    for (const Case& c : cases)
        EXPECT_EQ(bar.columnOf(c.value), c.column) << c.value;
}

TEST(BarIndicatorDraw, TrackThenFillThenMarkersAndTheTextsAroundThem)
{
    BarIndicator bar = makeBar();
    bar.setTitle("PRESSURE SET-POINT ");
    bar.setUnits("in. W.C.");
    bar.setReadoutColour(PaletteColour::red);
    bar.setTextColour(PaletteColour::blue);
    // Marker 600 stands at 250 + 300 = 550, right of where the fill for 400 ends at 450.
    bar.setMarker(600, 0, PaletteColour::black);
    RecordingCanvas canvas(1000, 600);
    bar.draw(400, canvas, PaletteColour::violet, 3, ScaleNumbers::decimal);

    const auto& ops = canvas.recording().operations;
    // A marker line is recognised by its end at y 247, 7 pixels below the track's bottom; tick
    // lines end above the track.
    std::vector<std::size_t> order; // track, fill, marker line
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].kind == CanvasOp::rectangle || (ops[i].kind == CanvasOp::lineTo && ops[i].y == 247))
            order.push_back(i);
    // Exactly one track, one fill and one marker line, in that order, so the marker is painted
    // over the fill.
    ASSERT_EQ(order.size(), 3U);
    const CanvasOperation& track = ops[order[0]];
    EXPECT_EQ(boxOf(track), (std::array{250, 228, 750, 240}));
    EXPECT_EQ(track.state.brush, (Brush{trackColour, false}));
    EXPECT_EQ(track.state.pen, (Pen{rgbBlack, 1, false}));
    EXPECT_EQ(boxOf(ops[order[1]]), (std::array{251, 229, 450, 239}));
    EXPECT_EQ(ops[order[2]].x, 550) << "the marker stands over the fill";

    struct Text {
        const char* text;
        int x;
        Rgb colour;
    };
    // All three texts sit on the track's bottom edge at 240; the title starts 187 pixels left of
    // the track, the read-out 7 pixels right of it with three decimals, the units 63 pixels right
    // of it.
    const Text texts[] = {
        {"PRESSURE SET-POINT ", 250 - 7 - 180, paletteColor(PaletteColour::blue)},
        {"400.000", 750 + 7, paletteColor(PaletteColour::red)},
        {"in. W.C.", 750 + 9 * 7, paletteColor(PaletteColour::blue)},
    };
    for (const Text& t : texts) {
        const CanvasOperation* op = canvas.recording().findText(t.text);
        ASSERT_NE(op, nullptr) << t.text;
        EXPECT_EQ(op->x, t.x) << t.text;
        EXPECT_EQ(op->y, 240) << t.text;
        EXPECT_EQ(op->state.textColour, t.colour) << t.text;
        EXPECT_EQ(op->state.horizontal, HorizontalAlign::left) << t.text;
        EXPECT_EQ(op->state.vertical, VerticalAlign::bottom) << t.text;
        EXPECT_EQ(op->state.backgroundMode, BackgroundMode::transparent) << t.text;
    }
}

TEST(BarIndicatorDraw, ScaleOfElevenTicksWithNumbersAboveTheTrack)
{
    struct Case {
        double min, max;
        ScaleNumbers style;
        std::array<const char*, 11> numbers;
    };
    // Whole numbers are the step values truncated toward zero: -8 to 24 in steps of 3.2 gives -4.8
    // as -4, -1.6 as -1 and 1.6 as 1.
    const Case cases[] = {
        {0,
         1000,
         ScaleNumbers::decimal,
         {"0.0", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0", "800.0", "900.0", "1000.0"}},
        {-8, 24, ScaleNumbers::wholeNumbers, {"-8", "-4", "-1", "1", "4", "8", "11", "14", "17", "20", "24"}},
        {-20,
         30,
         ScaleNumbers::decimal,
         {"-20.0", "-15.0", "-10.0", "-5.0", "0.0", "5.0", "10.0", "15.0", "20.0", "25.0", "30.0"}},
    };
    for (const Case& c : cases) {
        BarIndicator bar = makeBar();
        bar.setRange(c.min, c.max);
        bar.setTextColour(PaletteColour::green);
        RecordingCanvas canvas(1000, 600);
        bar.draw(0, canvas, PaletteColour::red, 1, c.style);
        const std::vector<CanvasOperation> lines = canvas.recording().operationsOf(CanvasOp::lineTo);
        const std::vector<CanvasOperation> texts = canvas.recording().operationsOf(CanvasOp::text);
        ASSERT_GE(lines.size(), 11U);
        ASSERT_EQ(texts.size(), 11U + 3U) << "numbers, title, read-out, units";
        for (std::size_t i = 0; i <= 10; ++i) {
            // Ticks are 50 pixels apart across the 500-pixel track, each running from 2 to 7
            // pixels above its top at 228, with its number centred on the upper end.
            const int x = 250 + 50 * static_cast<int>(i);
            EXPECT_EQ((std::array{lines[i].fromX, lines[i].fromY, lines[i].x, lines[i].y}),
                      (std::array{x, 226, x, 221}));
            EXPECT_EQ(lines[i].state.pen, (Pen{paletteColor(PaletteColour::green), 1, false}));
            EXPECT_EQ(texts[i].text, c.numbers[i]) << c.min << " i " << i;
            EXPECT_EQ((std::array{texts[i].x, texts[i].y}), (std::array{x, 221}));
            EXPECT_EQ(texts[i].state.horizontal, HorizontalAlign::centre);
            EXPECT_EQ(texts[i].state.vertical, VerticalAlign::bottom);
        }
    }

    BarIndicator hidden = makeBar();
    hidden.setShowScale(false);
    RecordingCanvas canvas(1000, 600);
    hidden.draw(0, canvas, PaletteColour::red, 1, ScaleNumbers::decimal);
    // With the scale hidden no line is drawn at all, and only title, read-out and units remain.
    EXPECT_TRUE(canvas.recording().operationsOf(CanvasOp::lineTo).empty());
    EXPECT_EQ(canvas.recording().texts().size(), 3U);
}

TEST(BarIndicatorDraw, MarkersStandOnlyAboveTheMinimum)
{
    struct Marker {
        double value;
        int number;
        std::int16_t colour;
    };
    struct Line {
        int x;
        Rgb colour;
    };
    struct Case {
        const char* name;
        double min, max;
        std::vector<Marker> markers;
        std::vector<Line> lines;
    };
    // Marker numbers 0 to 3 count and others are ignored; unset markers sit black at value 0,
    // shown only when 0 is above the minimum (column 500 on -1000..1000); one at or below the
    // minimum is not drawn, one past the maximum is drawn unclamped at 805.
    const Case cases[] = {
        {"defaults on a range from 0", 0, 1000, {}, {}},
        {"defaults on a range below 0",
         -1000,
         1000,
         {},
         {{500, rgbBlack}, {500, rgbBlack}, {500, rgbBlack}, {500, rgbBlack}}},
        {"one marker", 0, 1000, {{600, 1, 1}}, {{550, paletteColor(PaletteColour::red)}}},
        {"at and below the minimum",
         100,
         1000,
         {{100, 0, 1}, {50, 1, 1}, {1100, 2, 5}},
         {{805, paletteColor(PaletteColour::blue)}}}, // 250 + 1000 x 500 / 900
        {"number 4 and -1 change nothing", 0, 1000, {{600, 4, 1}, {600, -1, 1}}, {}},
    };
    for (const Case& c : cases) {
        BarIndicator bar = makeBar();
        bar.setRange(c.min, c.max);
        // The scale is hidden so that every line counted is a marker line.
        bar.setShowScale(false);
        for (const Marker& m : c.markers)
            bar.setMarker(m.value, m.number, static_cast<PaletteColour>(m.colour));
        RecordingCanvas canvas(1000, 600);
        bar.draw(c.min, canvas, PaletteColour::red, 1, ScaleNumbers::decimal);
        const std::vector<CanvasOperation> lines = canvas.recording().operationsOf(CanvasOp::lineTo);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Across the track and into the tick area.
            EXPECT_EQ((std::array{lines[i].fromX, lines[i].fromY, lines[i].x, lines[i].y}),
                      (std::array{c.lines[i].x, 221, c.lines[i].x, 247}))
                << c.name;
            EXPECT_EQ(lines[i].state.pen, (Pen{c.lines[i].colour, 1, false})) << c.name;
        }
    }
}

TEST(BarIndicatorSettings, TextsKeepTheirLimitsAndStorePercentSigns)
{
    struct Case {
        std::string given;
        bool titleTaken;
        bool unitsTaken;
        std::string stored;
    };
    // Titles take up to 24 characters and units up to 14; a longer text is refused whole. A
    // doubled percent sign is stored as one, while a lone percent or %s stays as given.
    const Case cases[] = {
        {"%%", true, true, "%"}, // the governor output's units
        {"O2 SENSOR FEEDBACK ", true, false, "O2 SENSOR FEEDBACK "},
        {"in. W.C.", true, true, "in. W.C."},
        {"50% %s", true, true, "50% %s"},
        {std::string(14, 'u'), true, true, std::string(14, 'u')},
        {std::string(15, 'u'), true, false, std::string(15, 'u')},
        {std::string(24, 't'), true, false, std::string(24, 't')},
        {std::string(25, 't'), false, false, ""},
        {"", true, true, ""},
    };
    for (const Case& c : cases) {
        BarIndicator bar;
        bar.setTitle(c.given);
        bar.setUnits(c.given);
        // A refused text leaves the defaults "Bar" and "Units".
        EXPECT_EQ(bar.title(), c.titleTaken ? c.stored : "Bar") << c.given;
        EXPECT_EQ(bar.units(), c.unitsTaken ? c.stored : "Units") << c.given;
        EXPECT_LE(bar.title().size(), BarIndicator::maxTitleLength);
        EXPECT_LE(bar.units().size(), BarIndicator::maxUnitsLength);
    }

    BarIndicator bar = makeBar();
    bar.setUnits("%%");
    RecordingCanvas canvas(1000, 600);
    bar.draw(50, canvas, PaletteColour::red, 1, ScaleNumbers::wholeNumbers);
    EXPECT_NE(canvas.recording().findText("%"), nullptr) << "shown as one percent sign";
}

TEST(BarIndicatorSettings, RangeIsTakenOnlyWhenMaxIsAboveMinAndBothAreFinite)
{
    struct Case {
        double min, max;
        bool taken;
    };
    // A range is refused unless both ends are finite and max is strictly above min; a refusal
    // keeps the default 0..1000.
    const Case cases[] = {
        {-8, 24, true},  {5, 5, false},    {10, 2, false},  {nan, 1, false},
        {0, nan, false}, {-inf, 0, false}, {0, inf, false},
    };
    for (const Case& c : cases) {
        BarIndicator bar;
        bar.setRange(c.min, c.max);
        EXPECT_EQ(bar.minValue(), c.taken ? c.min : 0.0) << c.min << ".." << c.max;
        EXPECT_EQ(bar.maxValue(), c.taken ? c.max : 1000.0) << c.min << ".." << c.max;
    }
}

TEST(BarIndicatorRobustness, WildValuesAndSizesDrawWithinTheTrackAndSixteenBitPixels)
{
    // NaN, the infinities, the largest double, the smallest subnormal and values beyond 32-bit
    // integers.
    const double values[] = {nan, inf, -inf, 1e300, -1e300, std::numeric_limits<double>::max(), 5e-324, 3e9, -3e9};
    const std::array<std::uint16_t, 2> sizes[] = {{1, 1}, {4000, 3000}, {1000, 600}, {65535, 65535}};
    for (const auto& [width, height] : sizes) {
        BarIndicator bar;
        bar.setSizePercent(50, 2);
        bar.setOriginPercent(25, 38);
        bar.setRange(-20, 30);
        // Markers at inf, 1e300 and NaN must also land within 16-bit columns.
        bar.setMarker(inf, 1, PaletteColour::red);
        bar.setMarker(1e300, 2, PaletteColour::green);
        bar.setMarker(nan, 3, PaletteColour::brightGreen);
        bar.layout(Size{width, height});
        for (const double value : values) {
            for (const std::int16_t precision : {std::int16_t{0}, std::int16_t{2}}) {
                RecordingCanvas canvas(width, height);
                bar.draw(value, canvas, PaletteColour::yellow, precision, ScaleNumbers::decimal);
                for (const CanvasOperation& fill :
                     rectanglesFilledWith(canvas.recording(), paletteColor(PaletteColour::yellow))) {
                    // On a 1 x 1 client the track has no width, so any fill drawn must still be
                    // non-empty and end inside the track.
                    EXPECT_GT(fill.right, fill.left) << value;
                    EXPECT_LE(fill.right, bar.right()) << value;
                }
                for (const CanvasOperation& line : canvas.recording().operationsOf(CanvasOp::lineTo)) {
                    EXPECT_GE(line.x, -32768);
                    EXPECT_LE(line.x, 32767);
                }
                // The read-out appears as formatByPrecision writes it for every value and
                // precision, NaN and the infinities included.
                EXPECT_NE(canvas.recording().findText(formatByPrecision(value, precision)), nullptr) << value;
            }
        }
    }
}

} // namespace
