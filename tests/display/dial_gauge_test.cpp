// The dial gauge: geometry from the client size, needle and pointer directions over the scale and
// into the gap, bands and their shared edges, labels, ticks, titles, read-outs, text setters, and
// values or sizes that must draw without harm. Expected pixels were worked out by hand from the
// drawing rules (pi as 3.14159, offsets truncated toward zero).

#include "display/dial_gauge.h"
#include "display/palette.h"
#include "platform/headless/recording_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// NaN and the infinities feed the read-out and needle cases, where a value with no angle must
// still print and draw no line.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr Rgb ink{7, 0, 0};
constexpr Rgb silver{192, 192, 192};
constexpr Rgb green{0, 130, 65};
constexpr Rgb red{255, 0, 0};
constexpr Rgb blue{0, 0, 255};
// The tick marks are drawn with this pen. The tick test tells ticks apart from the needle, pointer
// and dial outline by comparing each line's pen with it, so the ink colour and width of 1 must
// match what the gauge uses for ticks.
constexpr Pen tickPen{ink, 1, false};

// A dial of diameter 200 centred at (500, 300) on a 1000 x 600 client; range 0..300, so that a
// value is its own scale angle.
DialGauge makeGauge()
{
    DialGauge gauge;
    gauge.setCentrePercent(50, 50);
    gauge.setScalePercent(40);
    // Layout comes last here. The centre and scale setters are stored before any size is known and
    // take effect once layout gives the client size.
    gauge.layout(Size{1000, 600});
    return gauge;
}

// One recorded lineTo, reduced to its two end points and the pen in force when it was drawn.
struct Line {
    PixelPoint from;
    PixelPoint to;
    Pen pen;
};

// Keeps the recording order, so an index into the result means the same thing across draws: tick i
// is the i-th tick line.
std::vector<Line> linesOf(const CanvasRecording& recording)
{
    std::vector<Line> lines;
    for (const CanvasOperation& op : recording.operationsOf(CanvasOp::lineTo))
        lines.push_back({{op.fromX, op.fromY}, {op.x, op.y}, op.state.pen});
    return lines;
}

std::vector<CanvasOperation> textsOf(const CanvasRecording& recording)
{
    return recording.operationsOf(CanvasOp::text);
}

// Every coordinate any operation used lies within `margin` pixels of the canvas.
void expectNearCanvas(const RecordingCanvas& canvas, int margin)
{
    // The bounds include the edges: a point may lie up to `margin` pixels left of or above the
    // origin, or right of or below width and height.
    const auto inside = [&](int x, int y) {
        return x >= -margin && x <= canvas.width() + margin && y >= -margin && y <= canvas.height() + margin;
    };
    // Text and moveTo are checked at their anchor point only. Lines check both ends, and shapes
    // check their bounding corners. Other operations, such as copyIn, are not checked.
    for (const CanvasOperation& op : canvas.recording().operations) {
        switch (op.kind) {
        case CanvasOp::moveTo:
        case CanvasOp::text:
            EXPECT_TRUE(inside(op.x, op.y)) << op.x << "," << op.y;
            break;
        case CanvasOp::lineTo:
            EXPECT_TRUE(inside(op.x, op.y) && inside(op.fromX, op.fromY)) << op.x << "," << op.y;
            break;
        case CanvasOp::rectangle:
        case CanvasOp::ellipse:
        case CanvasOp::arc:
            EXPECT_TRUE(inside(op.left, op.top) && inside(op.right, op.bottom)) << op.left << "," << op.top;
            break;
        default:
            break;
        }
    }
}

// Each row gives a client size and three percentages, then the expected centre and dial box. For
// the "O2" row, 18% of 1000 is 180 and 18% of 500 is 90. The radius is 33% of 1000 divided by 4,
// which is 82.5 truncated to 82, so left = 180 − 82 = 98 and right = 180 + 82 = 262.
TEST(DialGaugeLayout, GeometryFollowsTheClientWidthAndTheCentreFractions)
{
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::int16_t centreX, centreY, scale;
        std::int16_t cx, cy, left, right, top, bottom;
    };
    // In the 1x1 row every result truncates to zero. In the last row the centre and the edges
    // saturate at the 16-bit limits instead of wrapping.
    const Case cases[] = {
        {"plain", 1000, 600, 50, 50, 40, 500, 300, 400, 600, 200, 400},
        {"O2 gauge in 1000x500", 1000, 500, 18, 18, 33, 180, 90, 98, 262, 8, 172},
        {"1x1", 1, 1, 18, 18, 22, 0, 0, 0, 0, 0, 0},
        {"4000x3000", 4000, 3000, 78, 18, 50, 3120, 540, 2620, 3620, 40, 1040},
        {"held to 16 bits", 65535, 65535, 300, 300, 300, 32767, 32767, -16384, 32767, -16384, 32767},
    };
    for (const Case& c : cases) {
        // The setters after layout must recompute from the stored size.
        DialGauge gauge;
        // Layout runs before the percent setters here, the reverse of makeGauge, so each setter
        // must redo the geometry from the size it kept.
        gauge.layout(Size{c.width, c.height});
        gauge.setCentrePercent(c.centreX, c.centreY);
        gauge.setScalePercent(c.scale);
        EXPECT_EQ(gauge.lastSize(), (Size{c.width, c.height})) << c.name;
        EXPECT_EQ(gauge.centreX(), c.cx) << c.name;
        EXPECT_EQ(gauge.centreY(), c.cy) << c.name;
        EXPECT_EQ(gauge.left(), c.left) << c.name;
        EXPECT_EQ(gauge.right(), c.right) << c.name;
        EXPECT_EQ(gauge.top(), c.top) << c.name;
        EXPECT_EQ(gauge.bottom(), c.bottom) << c.name;
    }
}

TEST(DialGaugeLayout, BeforeTheFirstLayoutEverythingSitsAtTheOrigin)
{
    DialGauge gauge;
    gauge.setScalePercent(22);
    RecordingCanvas canvas(100, 100);
    // No layout has run, so the dial ellipse is the first ellipse recorded and has zero size at
    // the origin. Drawing must still succeed rather than fail on the missing size.
    gauge.drawFace(canvas, ScaleNumbers::decimal);
    const CanvasOperation dial = canvas.recording().operationsOf(CanvasOp::ellipse).at(0);
    EXPECT_EQ((PixelPoint{dial.left, dial.top}), (PixelPoint{0, 0}));
    EXPECT_EQ((PixelPoint{dial.right, dial.bottom}), (PixelPoint{0, 0}));
}

// The 300-degree scale leaves a 60-degree gap at the bottom. A value of −30 lies half-way into
// that gap, straight down. A value of −90 goes 60 degrees further and comes out on the right side,
// so angles beyond the range keep turning instead of stopping at the scale ends.
TEST(DialGaugeNeedle, PointsAlongTheScaleAndIntoTheGapBeyondIt)
{
    struct Case {
        double value;
        PixelPoint end;
    };
    const Case cases[] = {
        {0, {452, 384}},   // minimum at the lower left
        {75, {407, 275}},  //
        {150, {500, 204}}, // mid-scale straight up
        {225, {593, 275}}, //
        {300, {548, 384}}, // maximum at the lower right
        {-30, {500, 396}}, // below the minimum: into the gap, straight down
        {330, {500, 396}}, // above the maximum: the same from the other side
        {-90, {584, 348}}, // further below: past the gap to the right
        {390, {416, 348}}, // further above: past the gap to the left
    };
    // All cases share one const gauge, so drawNeedle and needleEnd must not change it. needleEnd
    // must agree with the point actually drawn.
    const DialGauge gauge = makeGauge();
    for (const Case& c : cases) {
        RecordingCanvas canvas(1000, 600);
        gauge.drawNeedle(c.value, canvas, 3);
        const std::vector<Line> lines = linesOf(canvas.recording());
        ASSERT_EQ(lines.size(), 1U) << c.value;
        EXPECT_EQ(lines[0].from, (PixelPoint{500, 300})) << c.value;
        EXPECT_EQ(lines[0].to, c.end) << c.value;
        // The needle pen is black and 2 wide, whatever the value. After drawing, the canvas must
        // hold the stock white pen again, as checked below.
        EXPECT_EQ(lines[0].pen, (Pen{rgbBlack, 2, false}));
        EXPECT_EQ(gauge.needleEnd(c.value), c.end) << c.value;
        EXPECT_EQ(canvas.state().pen, stockWhitePen) << "the needle pen is let go";
    }
}

TEST(DialGaugeNeedle, ReadOutByPrecisionShowsTheValueItself)
{
    struct Case {
        double value;
        std::int16_t precision;
        const char* text;
    };
    // Precisions 1 to 3 give that many decimals, rounded: 13.456 at 2 gives "13.46". Any other
    // precision truncates toward zero, so −0.5 reads "0" with no minus sign. Non-finite values
    // print as the lowercase words nan, inf and −inf.
    const Case cases[] = {
        {13.5, 3, "13.500"},      {13.456, 2, "13.46"},
        {-3.7, 1, "-3.7"},        {-3.7, 0, "-3"}, // truncated toward zero
        {2999.9, 0, "2999"},      {7.25, 4, "7"},  // any other precision reads as a whole number
        {7.25, -1, "7"},          {-0.5, 0, "0"},
        {3e9, 0, "3000000000"},                          // beyond an int, still the whole number
        {-3e9, 7, "-3000000000"}, {400.0, 3, "400.000"}, // beyond the range: not clamped
        {nan, 3, "nan"},          {inf, 0, "inf"},
        {-inf, 2, "-inf"},
    };
    const DialGauge gauge = makeGauge();
    for (const Case& c : cases) {
        RecordingCanvas canvas(1000, 600);
        gauge.drawNeedle(c.value, canvas, c.precision);
        const std::vector<CanvasOperation> texts = textsOf(canvas.recording());
        ASSERT_EQ(texts.size(), 1U);
        EXPECT_EQ(texts[0].text, c.text) << c.value << " precision " << c.precision;
        // The drawn text and the free formatter must agree, so later tests can build the expected
        // read-out with formatByPrecision.
        EXPECT_EQ(formatByPrecision(c.value, c.precision), c.text);
        // Between the hub and the units, blue on silver.
        EXPECT_EQ((PixelPoint{texts[0].x, texts[0].y}), (PixelPoint{500, 320}));
        EXPECT_EQ(texts[0].state.textColour, blue);
        EXPECT_EQ(texts[0].state.backgroundColour, silver);
        EXPECT_EQ(texts[0].state.horizontal, HorizontalAlign::centre);
        EXPECT_EQ(texts[0].state.vertical, VerticalAlign::top);
    }
}

// The pointer is a coloured needle. Value 150 on the default 0..300 range ends at (500, 204), as
// the needle does. The hub ellipse is recorded after the line, so it paints over the line's start
// at the centre.
TEST(DialGaugePointer, DrawsInItsColourThenCoversItsRootWithTheHub)
{
    const DialGauge gauge = makeGauge();
    RecordingCanvas canvas(1000, 600);
    gauge.drawPointer(150, canvas, PaletteColour::red);
    const auto& ops = canvas.recording().operations;
    const auto line = std::find_if(ops.begin(), ops.end(), [](const auto& op) { return op.kind == CanvasOp::lineTo; });
    const auto hub = std::find_if(ops.begin(), ops.end(), [](const auto& op) { return op.kind == CanvasOp::ellipse; });
    ASSERT_NE(line, ops.end());
    ASSERT_NE(hub, ops.end());
    // Comparing iterators into the same vector compares recording positions: the line must come
    // before the hub.
    EXPECT_LT(line, hub) << "the hub lies over the pointer";
    EXPECT_EQ((PixelPoint{line->x, line->y}), (PixelPoint{500, 204}));
    EXPECT_EQ(line->state.pen, (Pen{red, 2, false}));
    // The hub is 10 pixels each way from the centre (500, 300), drawn with the stock black brush
    // and pen.
    EXPECT_EQ((std::array{hub->left, hub->top, hub->right, hub->bottom}), (std::array{490, 290, 510, 310}));
    EXPECT_EQ(hub->state.brush, stockBlackBrush);
    EXPECT_EQ(hub->state.pen, stockBlackPen);
}

TEST(DialGaugeNeedle, ValuesWithoutADirectionDrawNoLineButStillReadOut)
{
    // NaN and the infinities have no angle; the largest doubles have one too large to turn
    // into radians. Huge but convertible values still point somewhere on the dial.
    struct Case {
        double value;
        bool needle;
    };
    // 5e-324 is the smallest positive subnormal. It maps to an angle on the 13..28 scale and must
    // still draw.
    const Case cases[] = {
        {nan, false},
        {inf, false},
        {-inf, false},
        {std::numeric_limits<double>::max(), false},
        {std::numeric_limits<double>::lowest(), false},
        {1e300, true},
        {-1e300, true},
        {5e-324, true},
    };
    // Both a decimal precision and a whole-number one are run, so every value is read out in both
    // styles.
    for (const std::int16_t precision : {std::int16_t{0}, std::int16_t{3}}) {
        for (const Case& c : cases) {
            DialGauge gauge = makeGauge();
            // The range 13..28 spans only 15, so 1e300 becomes an enormous angle. The test
            // requires it to be reduced to a finite direction, not rejected.
            gauge.setRange(13, 28);
            RecordingCanvas canvas(1000, 600);
            gauge.drawNeedle(c.value, canvas, precision);
            gauge.drawPointer(c.value, canvas, PaletteColour::red);
            const std::vector<Line> lines = linesOf(canvas.recording());
            // When a direction exists, two lines are drawn, one from drawNeedle and one from
            // drawPointer. Otherwise neither draws a line.
            ASSERT_EQ(lines.size(), c.needle ? 2U : 0U) << c.value;
            for (const Line& line : lines) {
                EXPECT_EQ(line.from, (PixelPoint{500, 300}));
                // Both lines start at the centre, and their length is capped at 97.5 pixels from
                // it, just under the dial radius of 100.
                EXPECT_LE(std::hypot(line.to.x - 500, line.to.y - 300), 97.5) << c.value;
            }
            ASSERT_EQ(textsOf(canvas.recording()).size(), 1U);
            EXPECT_EQ(textsOf(canvas.recording())[0].text, formatByPrecision(c.value, precision));
            // Exactly one ellipse is recorded, the pointer's hub. drawNeedle draws no ellipse, and
            // the hub is drawn even when the pointer line is skipped.
            EXPECT_EQ(canvas.recording().operationsOf(CanvasOp::ellipse).size(), 1U) << "the hub still covers";
        }
    }
}

// setBand(k, from, to) sets edge k−1 to from and edge k to to, in an array of four edges. Band k
// is then drawn from edge k−1 to edge k, so neighbouring bands share an edge. A later call can
// move the end of an earlier band.
TEST(DialGaugeBands, EdgesAreSharedAndOnlyRisingBandsWithANonZeroEndAreDrawn)
{
    struct Band {
        int k;
        double from, to;
        std::int16_t colour;
    };
    struct Arc {
        PixelPoint start, end;
        Rgb colour;
    };
    // Where the band circle (radius 94) meets the edges, by scale angle.
    constexpr PixelPoint at0{453, 381}, at100{428, 240}, at150{500, 207}, at200{572, 240}, at300{546, 381};
    // A case lists the setBand calls in order and the arcs expected in drawing order, bands 1 to
    // 3. Bands that are not drawn leave no entry.
    struct Case {
        const char* name;
        std::vector<Band> bands;
        std::vector<Arc> arcs;
    };
    // The band colours are palette indices cast to PaletteColour: 2 draws green, 1 red and 5 blue,
    // matching the Rgb constants above.
    const Case cases[] = {
        {"default: nothing", {}, {}},
        {"whole range", {{1, 0, 300, 2}}, {{at300, at0, green}}},
        {"band 2 left empty between 1 and 3",
         {{1, 0, 100, 2}, {3, 100, 300, 5}},
         {{at100, at0, green}, {at300, at100, blue}}},
        {"band 2 moves the end of band 1",
         {{1, 0, 300, 2}, {2, 150, 300, 1}},
         {{at150, at0, green}, {at300, at150, red}}},
        {"three bands meeting",
         {{1, 0, 100, 2}, {3, 200, 300, 5}, {2, 150, 200, 1}},
         {{at150, at0, green}, {at200, at150, red}, {at300, at200, blue}}},
        {"band 0 and band 4 change nothing",
         {{1, 0, 300, 2}, {0, 100, 200, 1}, {4, 100, 200, 1}},
         {{at300, at0, green}}},
        {"end edge exactly 0", {{1, -30, 0, 2}}, {}},
        {"equal edges", {{1, 100, 100, 2}}, {}},
        {"reversed edges", {{1, 200, 100, 2}}, {}},
    };
    for (const Case& c : cases) {
        DialGauge gauge = makeGauge();
        for (const Band& band : c.bands)
            gauge.setBand(band.k, band.from, band.to, static_cast<PaletteColour>(band.colour));
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, ScaleNumbers::decimal);
        // In "three bands meeting", band 3 first sets edges 2 and 3 to 200 and 300. Band 2 then
        // sets edge 1 to 150 and edge 2 to 200. This overwrites band 1's end of 100, which gives
        // arcs 0–150, 150–200 and 200–300.
        const std::vector<CanvasOperation> arcs = canvas.recording().operationsOf(CanvasOp::arc);
        ASSERT_EQ(arcs.size(), c.arcs.size()) << c.name;
        for (std::size_t i = 0; i < arcs.size(); ++i) {
            // Counter-clockwise from the band's end back to its start.
            EXPECT_EQ((PixelPoint{arcs[i].startX, arcs[i].startY}), c.arcs[i].start) << c.name << " band " << i + 1;
            EXPECT_EQ((PixelPoint{arcs[i].endX, arcs[i].endY}), c.arcs[i].end) << c.name << " band " << i + 1;
            EXPECT_EQ(arcs[i].state.pen, (Pen{c.arcs[i].colour, 5, false})) << c.name;
            // Every band arc sits on the same box, 94 pixels around the centre, and is drawn with
            // a pen 5 wide in the band's colour.
            EXPECT_EQ((std::array{arcs[i].left, arcs[i].top, arcs[i].right, arcs[i].bottom}),
                      (std::array{406, 206, 594, 394}));
        }
    }
}

TEST(DialGaugeBands, KeepTheAnglesOfTheRangeInForceWhenSet)
{
    DialGauge gauge = makeGauge();
    // The band below is given in range units, 13..28, and is stored as scale angles 0 and 300 at
    // once. The edges unused by band 1 stay at 0.
    gauge.setRange(13, 28);
    gauge.setBand(1, 13, 28, PaletteColour::green);
    EXPECT_EQ(gauge.bandEdge(), (std::array{0.0, 300.0, 0.0, 0.0}));
    gauge.setRange(0, 3000);
    // bandEdge holds angles fixed at the time setBand was called. It does not convert values again
    // when the range changes.
    EXPECT_EQ(gauge.bandEdge(), (std::array{0.0, 300.0, 0.0, 0.0})) << "a later range does not move them";
    // Under the new range 0..3000, the value 1500 is half the span, so the end edge becomes 150
    // degrees. The colour slot for band 1 is index 0 of bandColour.
    gauge.setBand(1, 0, 1500, PaletteColour::yellow);
    EXPECT_EQ(gauge.bandEdge(), (std::array{0.0, 150.0, 0.0, 0.0}));
    EXPECT_EQ(gauge.bandColour()[0], paletteColor(PaletteColour::yellow));
}

TEST(DialGaugeFace, LabelsStandByTheAlignmentTableWithTheirTexts)
{
    struct Case {
        PixelPoint at; // the scale point at 0.8 R, before the shift
        HorizontalAlign horizontal;
        VerticalAlign vertical;
        int yShift;
        const char* decimal;
        const char* whole;
    };
    using H = HorizontalAlign;
    using V = VerticalAlign;
    // With the range −8..24, the eleven labels step by 3.2 and by 30 degrees of scale. Whole
    // numbers truncate toward zero: −4.8 becomes "−4" and −1.6 becomes "−1". The two labels level
    // with the centre, k = 2 and k = 8, are raised by 8 pixels.
    const Case cases[] = {
        {{461, 369}, H::centre, V::bottom, 0, "-8.0", "-8"}, {{431, 340}, H::left, V::bottom, 0, "-4.8", "-4"},
        {{421, 300}, H::left, V::top, -8, "-1.6", "-1"},     {{431, 261}, H::left, V::top, 0, "1.6", "1"},
        {{460, 231}, H::centre, V::top, 0, "4.8", "4"},      {{500, 221}, H::centre, V::top, 0, "8.0", "8"},
        {{539, 231}, H::centre, V::top, 0, "11.2", "11"},    {{569, 260}, H::right, V::top, 0, "14.4", "14"},
        {{579, 300}, H::right, V::top, -8, "17.6", "17"},    {{569, 339}, H::right, V::bottom, 0, "20.8", "20"},
        {{540, 369}, H::centre, V::bottom, 0, "24.0", "24"},
    };
    DialGauge gauge = makeGauge();
    // No size or centre changes after makeGauge, so both label styles are drawn at the same
    // points.
    gauge.setRange(-8, 24);
    for (const ScaleNumbers style : {ScaleNumbers::decimal, ScaleNumbers::wholeNumbers}) {
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, style);
        const std::vector<CanvasOperation> texts = textsOf(canvas.recording());
        // Text order is fixed: units, then the labels from the minimum up, then the two title
        // lines the default gauge shows. The label index is therefore k + 1.
        ASSERT_EQ(texts.size(), 1U + 11U + 2U) << "units, eleven labels, two title lines";
        for (int k = 0; k <= 10; ++k) {
            const Case& c = cases[k];
            const CanvasOperation& label = texts[static_cast<std::size_t>(k) + 1];
            EXPECT_EQ(label.text, style == ScaleNumbers::decimal ? c.decimal : c.whole) << "k " << k;
            EXPECT_EQ((PixelPoint{label.x, label.y}), (PixelPoint{c.at.x, c.at.y + c.yShift})) << "k " << k;
            EXPECT_EQ(label.state.horizontal, c.horizontal) << "k " << k;
            EXPECT_EQ(label.state.vertical, c.vertical) << "k " << k;
            // labelPlacement is static, so the alignment table depends only on k and not on the
            // range or size. The drawn labels must match it.
            EXPECT_EQ(DialGauge::labelPlacement(k), (LabelPlacement{c.horizontal, c.vertical, c.yShift}));
        }
    }
}

// The 300-degree scale has one tick every 3 degrees, which gives 101 ticks counting both ends.
// Every fifth tick is major, which gives 21.
TEST(DialGaugeFace, HundredAndOneTicksWithAMajorOneEveryFifteenDegrees)
{
    const DialGauge gauge = makeGauge();
    RecordingCanvas canvas(1000, 600);
    gauge.drawFace(canvas, ScaleNumbers::decimal);
    // The needle is not drawn here. Filtering by pen still leaves out any lineTo whose pen is not
    // tickPen.
    std::vector<Line> ticks;
    for (const Line& line : linesOf(canvas.recording()))
        if (line.pen == tickPen)
            ticks.push_back(line);
    ASSERT_EQ(ticks.size(), 101U);

    int majors = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Every tick ends at 0.95 R; a major one starts at 0.82 R, a minor one at 0.89 R.
        const double inner = std::hypot(ticks[i].from.x - 500, ticks[i].from.y - 300);
        // The threshold of 85 lies between the major start at 82 (0.82 × 100) and the minor start
        // at 89.
        const bool major = inner < 85;
        EXPECT_EQ(major, i % 5 == 0) << "tick at " << 3 * i << " degrees";
        majors += major ? 1 : 0;
    }
    EXPECT_EQ(majors, 21);

    struct Case {
        std::size_t index;
        PixelPoint from, to;
    };
    // Tick 5 is 15 degrees clockwise of the minimum. Its major start lies 82 pixels from the
    // centre, at (443, 357).
    const Case cases[] = {
        {0, {460, 371}, {453, 382}},   // major at the minimum
        {1, {452, 374}, {449, 379}},   // minor
        {5, {443, 357}, {433, 367}},   // major at 15 degrees
        {50, {500, 219}, {500, 206}},  // major at mid-scale
        {100, {541, 371}, {547, 382}}, // major at the maximum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticks[c.index].from, c.from) << c.index;
        EXPECT_EQ(ticks[c.index].to, c.to) << c.index;
    }
}

TEST(DialGaugeFace, DialHubAndUnitsInOrderWithTheirColours)
{
    DialGauge gauge = makeGauge();
    gauge.setUnits("AFR");
    RecordingCanvas canvas(1000, 600);
    gauge.drawFace(canvas, ScaleNumbers::decimal);

    const std::vector<CanvasOperation> ellipses = canvas.recording().operationsOf(CanvasOp::ellipse);
    ASSERT_EQ(ellipses.size(), 2U);
    // The dial fills the box from makeGauge. The hub follows it, so the hub paints over the dial's
    // centre.
    EXPECT_EQ((std::array{ellipses[0].left, ellipses[0].top, ellipses[0].right, ellipses[0].bottom}),
              (std::array{400, 200, 600, 400}));
    EXPECT_EQ(ellipses[0].state.brush, (Brush{{230, 242, 242}, false}));
    EXPECT_EQ(ellipses[0].state.pen, (Pen{rgbBlack, 2, false}));
    EXPECT_EQ((std::array{ellipses[1].left, ellipses[1].top, ellipses[1].right, ellipses[1].bottom}),
              (std::array{490, 290, 510, 310}));
    EXPECT_EQ(ellipses[1].state.brush, stockBlackBrush);

    const CanvasOperation* units = canvas.recording().findText("AFR");
    ASSERT_NE(units, nullptr);
    // The units sit 72 pixels below the centre, centred and top-aligned in ink on silver.
    EXPECT_EQ((PixelPoint{units->x, units->y}), (PixelPoint{500, 372}));
    EXPECT_EQ(units->state.textColour, ink);
    EXPECT_EQ(units->state.backgroundColour, silver);
    EXPECT_EQ(units->state.horizontal, HorizontalAlign::centre);
    EXPECT_EQ(units->state.vertical, VerticalAlign::top);
    // After drawFace, the pen in force is the stock white pen again. The background mode was not
    // changed by the gauge, so it still reads opaque.
    EXPECT_EQ(canvas.state().pen, stockWhitePen);
    EXPECT_EQ(canvas.state().backgroundMode, BackgroundMode::opaque) << "the gauge leaves the mode alone";
}

TEST(DialGaugeFace, TitlesInsideTheDialOrLineOneInABoxAbove)
{
    DialGauge gauge = makeGauge();
    gauge.setTitles("O2 SENSOR", "FDBK", TitlePlacement::insideDial, PaletteColour::blue);
    {
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, ScaleNumbers::decimal);
        const CanvasOperation* line1 = canvas.recording().findText("O2 SENSOR");
        const CanvasOperation* line2 = canvas.recording().findText("FDBK");
        ASSERT_NE(line1, nullptr);
        ASSERT_NE(line2, nullptr);
        EXPECT_EQ((PixelPoint{line1->x, line1->y}), (PixelPoint{500, 250}));
        EXPECT_EQ((PixelPoint{line2->x, line2->y}), (PixelPoint{500, 266}));
        EXPECT_EQ(line1->state.textColour, blue);
        EXPECT_EQ(line1->state.backgroundColour, silver);
        EXPECT_EQ(line1->state.vertical, VerticalAlign::top);
        EXPECT_TRUE(canvas.recording().operationsOf(CanvasOp::rectangle).empty());
    }
    // The same gauge is given new titles. The next drawFace must show the new placement.
    gauge.setTitles("ENGINE", "SPEED", TitlePlacement::boxAboveDial, PaletteColour::white);
    {
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, ScaleNumbers::decimal);
        const std::vector<CanvasOperation> boxes = canvas.recording().operationsOf(CanvasOp::rectangle);
        // The box spans the dial's width, 400 to 600, and runs from 180 to 198, ending two pixels
        // above the dial.
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ((std::array{boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom}),
                  (std::array{400, 180, 600, 198}));
        EXPECT_EQ(boxes[0].state.brush, stockBlackBrush);
        EXPECT_EQ(boxes[0].state.pen, tickPen);
        const CanvasOperation* line1 = canvas.recording().findText("ENGINE");
        ASSERT_NE(line1, nullptr);
        EXPECT_EQ((PixelPoint{line1->x, line1->y}), (PixelPoint{500, 195}));
        EXPECT_EQ(line1->state.textColour, rgbWhite);
        EXPECT_EQ(line1->state.backgroundColour, rgbBlack);
        EXPECT_EQ(line1->state.horizontal, HorizontalAlign::centre);
        EXPECT_EQ(line1->state.vertical, VerticalAlign::bottom);
        EXPECT_EQ(canvas.recording().findText("SPEED"), nullptr) << "line 2 is not drawn in a box";
    }
}

// The extent is taken from the same canvas, so text sizes come from its own metrics. Boxes are
// compared with an exclusive right and bottom edge, which is why line boxes add one to their
// larger ends.
TEST(DialGaugeFace, ExtentHoldsEverythingTheFaceDraws)
{
    for (const bool titlesInside : {true, false}) {
        DialGauge gauge = makeGauge();
        gauge.setTitles("PRESSURE", "FDBK", titlesInside ? TitlePlacement::insideDial : TitlePlacement::boxAboveDial,
                        PaletteColour::blue);
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, ScaleNumbers::decimal);
        const PixelRect extent = gauge.faceExtent(canvas, ScaleNumbers::decimal);
        const TextMetrics metrics = canvas.textMetrics();
        for (const CanvasOperation& op : canvas.recording().operations) {
            PixelRect box{};
            // textBox turns an anchor point, width and alignment into the rectangle the text
            // covers. This lets the check follow each label's placement.
            if (op.kind == CanvasOp::text)
                box = textBox(op.x, op.y, canvas.textWidth(op.text), metrics, op.state.horizontal, op.state.vertical);
            else if (op.kind == CanvasOp::lineTo)
                box = {std::min(op.x, op.fromX), std::min(op.y, op.fromY), std::max(op.x, op.fromX) + 1,
                       std::max(op.y, op.fromY) + 1};
            else if (op.kind == CanvasOp::ellipse || op.kind == CanvasOp::arc || op.kind == CanvasOp::rectangle)
                box = {op.left, op.top, op.right, op.bottom};
            else
                continue;
            // The extent must contain every drawn box in both placements, including the title box
            // above the dial.
            EXPECT_LE(extent.left, box.left) << op.text;
            EXPECT_LE(extent.top, box.top) << op.text;
            EXPECT_GE(extent.right, box.right) << op.text;
            EXPECT_GE(extent.bottom, box.bottom) << op.text;
        }
    }
}

// Each call to drawn draws once on a new canvas. It returns the number of ellipses, which is 2
// when the face is really drawn, and the number of copyIn operations, which is 1 when a stored
// face is put back.
TEST(DialGaugeFace, PutBackOnlyWhileNothingItIsDrawnFromHasChanged)
{
    DialGauge gauge = makeGauge();
    const auto drawn = [&](FaceReuse reuse) {
        RecordingCanvas canvas(1000, 600);
        gauge.drawFace(canvas, ScaleNumbers::decimal, reuse);
        return std::make_pair(canvas.recording().operationsOf(CanvasOp::ellipse).size(),
                              canvas.recording().operationsOf(CanvasOp::copyIn).size());
    };
    // The first drawFace has nothing stored yet, so it draws.
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged), std::make_pair(std::size_t{2}, std::size_t{0})) << "first: drawn";
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged), std::make_pair(std::size_t{0}, std::size_t{1})) << "then put back";
    EXPECT_EQ(drawn(FaceReuse::never), std::make_pair(std::size_t{2}, std::size_t{0})) << "unless not allowed";
    // The gauge keeps state from the earlier draws. Each change below must force a real draw on
    // the next call that allows reuse.
    gauge.setRange(0.0, 150.0);
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged), std::make_pair(std::size_t{2}, std::size_t{0})) << "a new range";
    gauge.setUnits("RPM");
    // This draw after the units change stores the new face.
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged).first, 2U) << "new units";
    gauge.layout(Size{900, 600});
    // Each call to drawn draws again. This call redraws at the new size.
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged).first, 2U) << "a new size";
    EXPECT_EQ(drawn(FaceReuse::whenUnchanged).second, 1U);
}

TEST(DialGaugeSettings, TextsKeepTheirLimitsAndStorePercentSigns)
{
    const std::string chars24(24, 'x');
    const std::string chars25(25, 'x');
    struct Case {
        std::string given;
        bool titleTaken;
        bool unitsTaken;
        std::string stored;
    };
    // Only a "%%" pair collapses into one sign, read from the left: "%%%" becomes "%%". A lone
    // sign or a printf-style directive is kept as written.
    const Case cases[] = {
        {"AFR", true, true, "AFR"},
        {"%%", true, true, "%"},
        {"100%", true, true, "100%"},   // a lone percent sign stays
        {"%d %s", true, true, "%d %s"}, // no arguments to substitute
        {"%%%", true, true, "%%"},
        {std::string(14, 'u'), true, true, std::string(14, 'u')},
        {std::string(15, 'u'), true, false, std::string(15, 'u')},
        {chars24, true, false, chars24},
        {chars25, false, false, ""},
        {std::string(24, '%'), true, false, std::string(12, '%')},
    };
    for (const Case& c : cases) {
        DialGauge gauge;
        gauge.setTitles(c.given, "line 2", TitlePlacement::boxAboveDial, PaletteColour::grey);
        gauge.setUnits(c.given);
        // gauge is new for each case, so a rejected text shows the default the gauge started with.
        EXPECT_EQ(gauge.titleLine1(), c.titleTaken ? c.stored : "Gauge") << c.given;
        EXPECT_EQ(gauge.units(), c.unitsTaken ? c.stored : "Units") << c.given;
        EXPECT_LE(gauge.titleLine1().size(), DialGauge::maxTitleLength);
        EXPECT_LE(gauge.units().size(), DialGauge::maxUnitsLength);
        // The rest of the call is taken even when line 1 is not.
        EXPECT_EQ(gauge.titleLine2(), "line 2");
        // boxAboveDial was passed for every case, and showTitles then reads false.
        EXPECT_FALSE(gauge.showTitles());
        EXPECT_EQ(gauge.titleColour(), PaletteColour::grey);
    }
}

// A rejected range leaves the defaults 0 and 300. Any failing check rejects the whole call, so
// neither end is half-set.
TEST(DialGaugeSettings, RangeIsTakenOnlyWhenMaxIsAboveMinAndBothAreFinite)
{
    struct Case {
        double min, max;
        bool taken;
    };
    // −1e300..1e300 is taken, although its span overflows to infinity, because only the two ends
    // must be finite.
    const Case cases[] = {
        {13, 28, true},  {5, 5, false},    {10, 2, false},  {nan, 1, false},
        {0, nan, false}, {-inf, 0, false}, {0, inf, false}, {-1e300, 1e300, true},
    };
    for (const Case& c : cases) {
        DialGauge gauge;
        gauge.setRange(c.min, c.max);
        EXPECT_EQ(gauge.minValue(), c.taken ? c.min : 0.0) << c.min << ".." << c.max;
        EXPECT_EQ(gauge.maxValue(), c.taken ? c.max : 300.0) << c.min << ".." << c.max;
    }
}

TEST(DialGaugeRobustness, SmallHugeAndSaturatedClientsDrawNearTheCanvas)
{
    struct Case {
        std::uint16_t width, height;
        std::int16_t scale;
        int margin;
    };
    // In the saturated row the gauge is held to 16-bit pixels, which lie far outside a 65535
    // canvas. The margin grows by 32768 to cover that, plus 40 for titles.
    const Case cases[] = {
        {1, 1, 22, 40},
        {4000, 3000, 50, 40},
        {1000, 500, 33, 40},
        {65535, 65535, 300, 32768 + 40}, // held to 16-bit pixels, titles just beyond
    };
    // The geometry setters run before layout here, and setTitles runs after it. All of them must
    // hold for both placements.
    for (const Case& c : cases) {
        DialGauge gauge;
        gauge.setCentrePercent(78, 18);
        gauge.setScalePercent(c.scale);
        gauge.setRange(0, 3000);
        gauge.setBand(1, 0, 3000, PaletteColour::green);
        gauge.layout(Size{c.width, c.height});
        for (const TitlePlacement placement : {TitlePlacement::insideDial, TitlePlacement::boxAboveDial}) {
            gauge.setTitles("ENGINE", "SPEED", placement, PaletteColour::blue);
            RecordingCanvas canvas(c.width, c.height);
            gauge.drawFace(canvas, ScaleNumbers::wholeNumbers);
            // Needle and pointer go on the same canvas as the face. NaN and infinity must draw
            // nothing, while ±1e300 must still point inside the dial.
            for (const double value : {1500.0, nan, inf, -1e300, 1e300}) {
                gauge.drawNeedle(value, canvas, 0);
                gauge.drawPointer(value, canvas, PaletteColour::red);
            }
            // expectNearCanvas also checks the band arc, the box, the titles and all the text
            // anchors.
            expectNearCanvas(canvas, c.margin);
            // 101 ticks, plus a needle and a pointer for each of the three values with a
            // direction. The band is an arc, not a line, and the values with no direction add no
            // lines.
            EXPECT_EQ(linesOf(canvas.recording()).size(), 101U + 3U * 2U) << c.width;
        }
    }
}

} // namespace
