// The trend chart: plot geometry and paging as pure functions, then what its three passes draw
// on the recording canvas (grid and kept background, step traces and restore spans, cursor,
// time labels and legends), and bad input of every kind.

#include "display/trend_chart.h"

#include "display/palette.h"
#include "platform/headless/recording_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trend {

// Readable failures.
void PrintTo(const ScaledSample& sample, std::ostream* out)
{
    *out << "{" << sample.value << ", status " << static_cast<int>(sample.status) << "}";
}

// Both printers sit in namespace trend so googletest finds them by argument-dependent lookup and
// prints a failed comparison of samples or anchors as readable fields.
void PrintTo(const Anchor& anchor, std::ostream* out) { *out << "(" << anchor.x << ", " << anchor.y << ")"; }

} // namespace trend

namespace {

using trend::Geometry;
using trend::Placement;
using trend::SampleStatus;
using trend::ScaledSample;

// Quiet NaN and infinity feed the scaling, range, legend and bad-input cases below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The cursor line's pen colour, compared against recorded pens.
constexpr Rgb red{255, 0, 0};
// Every expected clock and date text is this stamp formatted in UTC, which SetUpTestSuite forces
// through TZ.
constexpr std::int64_t march7 = 1709814896; // 03-07-2024 12:34:56 UTC

// The clock time `seconds` after march7, within its hour.
std::string clockAfter(int seconds)
{
    // Starts from the base stamp's position in its hour, 34:56 or 2096 seconds, plus the offset:
    // for 135, 2231 seconds prints as 12:37:11. Offsets must stay below 1504 to remain inside the
    // hour.
    const int sinceTwelve = 34 * 60 + 56 + seconds;
    char text[16];
    std::snprintf(text, sizeof text, "12:%02d:%02d", sinceTwelve / 60, sinceTwelve % 60);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(TrendGeometry, PlotCutToGroupsOfTwentyWithItsSpacing)
{
    // One placement: the client size, fractional origin and size, the geometry plotGeometry should
    // give, and the pixels per sample sampleSpacing should give.
    struct Case {
        const char* name;
        Size size;
        Placement placement;
        Geometry expected; // left, right, top, bottom, n, pixels per unit
        int spacing;
    };
    // The width is the fraction of the client, cut down to whole groups of 20 pixels (559 to 540).
    // Cut widths of 560 and more here take 2 pixels a sample, so 1100 holds 550, and widths stop
    // at 1980. Height over 10000 gives pixelsPerUnit: 0.31 x 700 = 217, so 0.0217. Positions past
    // 16 bits saturate at 32767.
    const Case cases[] = {
        {"540 px hold 540 samples at 1 px",
         Size{1000, 1000},
         {0.1, 0.1, 0.54, 0.5},
         {100, 640, 100, 600, 540, 0.05},
         1},
        {"559 px are cut to 540", Size{1000, 1000}, {0.1, 0.1, 0.559, 0.5}, {100, 640, 100, 600, 540, 0.05}, 1},
        {"560 px hold 280 at 2 px", Size{1000, 1000}, {0.1, 0.1, 0.56, 0.5}, {100, 660, 100, 600, 280, 0.05}, 2},
        {"1100 px hold 550 at 2 px", Size{1000, 1000}, {0.1, 0.1, 1.1, 0.5}, {100, 1200, 100, 600, 550, 0.05}, 2},
        {"normal layout of 1000 x 700",
         Size{1000, 700},
         {0.25, 0.64, 0.51, 0.31},
         {250, 750, 448, 665, 500, 0.0217},
         1},
        {"1996 px: the last whole groups", Size{2000, 100}, {0.0, 0.0, 0.998, 1.0}, {0, 1980, 0, 100, 990, 0.01}, 2},
        {"2000 px stop at 1980 (n 990)", Size{2000, 100}, {0.0, 0.0, 1.0, 1.0}, {0, 1980, 0, 100, 990, 0.01}, 2},
        {"4000 x 3000 stops at 1980", Size{4000, 3000}, {0.0, 0.0, 1.0, 1.0}, {0, 1980, 0, 3000, 990, 0.3}, 2},
        {"1 x 1 is an empty page", Size{1, 1}, {0.0, 0.0, 1.0, 1.0}, {0, 0, 0, 1, 0, 0.0001}, 1},
        {"before any size", Size{}, {0.25, 0.64, 0.51, 0.31}, {0, 0, 0, 0, 0, 0.0}, 1},
        {"negative size is empty", Size{1000, 1000}, {0.5, 0.5, -0.3, -0.3}, {500, 500, 500, 500, 0, 0.0}, 1},
        {"far origin held at the 16-bit end",
         Size{1000, 1000},
         {50.0, 50.0, 0.25, 0.2},
         {32767, 32767, 32767, 32767, 0, 0.0},
         1},
    };
    for (const Case& c : cases) {
        // Names the failing case in each expectation's message.
        SCOPED_TRACE(c.name);
        const Geometry g = trend::plotGeometry(c.size, c.placement);
        EXPECT_EQ(g.plotLeft, c.expected.plotLeft);
        EXPECT_EQ(g.plotRight, c.expected.plotRight);
        EXPECT_EQ(g.plotTop, c.expected.plotTop);
        EXPECT_EQ(g.plotBottom, c.expected.plotBottom);
        EXPECT_EQ(g.samplesPerScreen, c.expected.samplesPerScreen);
        EXPECT_DOUBLE_EQ(g.pixelsPerUnit, c.expected.pixelsPerUnit);
        EXPECT_EQ(trend::sampleSpacing(g), c.spacing);
    }
}

TEST(TrendGeometry, EveryWidthKeepsThePageAndItsLabelsInsideTheStores)
{
    // Sweeps every width a full placement can give and checks the bounds the stores rely on: at
    // most 998 samples, index n + 1 still inside sampleCapacity, the last step ending on
    // plotRight, and the fifth time label never past n.
    for (int width = 0; width <= 4000; ++width) {
        const Geometry g = trend::plotGeometry(Size{width, 300}, {0.0, 0.0, 1.0, 1.0});
        const int n = g.samplesPerScreen;
        ASSERT_LE(n, 998) << width;
        ASSERT_LT(n + 1, trend::sampleCapacity) << width;
        // The page fills the plot: its last step ends at the right edge.
        ASSERT_EQ(trend::sampleX(g, n), g.plotRight) << width;
        ASSERT_LE(trend::timeLabelIndex(g, 4), n) << width;
    }
}

TEST(TrendGeometry, SamplePositionsAndTimeLabelIndices)
{
    // Hand-made geometries: narrow uses 1 pixel a sample and wide uses 2, so sample 7 sits at 100
    // + 7 and 100 + 14. sampleY adds trunc(value x 0.05) to the top: 2519 gives 125.95, cut to
    // 125, so 225.
    const Geometry narrow{100, 640, 100, 600, 540, 0.05};
    const Geometry wide{100, 1200, 100, 600, 550, 0.05};
    EXPECT_EQ(trend::sampleX(narrow, 7), 107);
    EXPECT_EQ(trend::sampleX(wide, 7), 114);
    EXPECT_EQ(trend::sampleY(narrow, 0), 100) << "0 is the top";
    EXPECT_EQ(trend::sampleY(narrow, 10000), 600) << "10000 the bottom";
    EXPECT_EQ(trend::sampleY(narrow, 2519), 225) << "truncated";

    // Label k sits at index trunc(n x k / 4): for n = 550, 137.5 becomes 137 and 412.5 becomes
    // 412.
    const int narrowLabels[] = {0, 135, 270, 405, 540};
    const int wideLabels[] = {0, 137, 275, 412, 550};
    for (int label = 0; label <= 4; ++label) {
        EXPECT_EQ(trend::timeLabelIndex(narrow, label), narrowLabels[label]);
        EXPECT_EQ(trend::timeLabelIndex(wide, label), wideLabels[label]);
    }
}

TEST(TrendGeometry, AnchorsSaturateInsteadOfWrapping)
{
    // Each anchor coordinate is the fraction times the client dimension: 0.07 x 1000 = 70 and 0.5
    // x 700 = 350.
    EXPECT_EQ(trend::anchorAt(Size{1000, 700}, 0.07, 0.5), (trend::Anchor{70, 350}));
    // The default fraction 50.0 on a 700-pixel window is 35000: beyond 16 bits, held at the end.
    EXPECT_EQ(trend::anchorAt(Size{700, 500}, 50.0, 50.0), (trend::Anchor{32767, 25000}));
    // -50 x 700 = -35000 is held at the low end, -32768, while -0.5 x 500 = -250 fits as it is.
    EXPECT_EQ(trend::anchorAt(Size{700, 500}, -50.0, -0.5), (trend::Anchor{-32768, -250}));
}

TEST(TrendPaging, IndexAfterAdvance)
{
    const struct {
        int count, n, expected;
    } cases[] = {{0, 10, 1}, {10, 10, 11}, {11, 10, 0}, {0, 0, 1}, {1, 0, 0}, {999, 998, 0}, {900, 20, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(trend::indexAfterAdvance(c.count, c.n), c.expected) << c.count << " of " << c.n;
}

TEST(TrendScale, ValuesBecomeSamplesAndStatuses)
{
    const struct {
        const char* name;
        double value, min, max;
        ScaledSample expected;
    } cases[] = {
        {"minimum at the bottom", 0.0, 0.0, 100.0, {10000, SampleStatus::valid}},
        {"maximum at the top", 100.0, 0.0, 100.0, {0, SampleStatus::valid}},
        {"truncated toward zero", 37.375, 0.0, 100.0, {6262, SampleStatus::valid}},
        {"below the range", 12.9, 13.0, 28.0, {10000, SampleStatus::underRange}},
        {"above the range", 28.1, 13.0, 28.0, {0, SampleStatus::overRange}},
        {"far below", -1e300, 0.0, 100.0, {10000, SampleStatus::underRange}},
        {"far above", 1e308, 0.0, 100.0, {0, SampleStatus::overRange}},
        {"plus infinity", inf, 0.0, 100.0, {0, SampleStatus::overRange}},
        {"minus infinity", -inf, 0.0, 100.0, {10000, SampleStatus::underRange}},
        {"NaN", nan, 0.0, 100.0, {10000, SampleStatus::noData}},
        {"empty range: the middle", 99.0, 5.0, 5.0, {5000, SampleStatus::valid}},
        {"reversed range runs upwards", 13.0, 28.0, 13.0, {0, SampleStatus::valid}},
        {"range of infinities", 1.0, -inf, inf, {10000, SampleStatus::noData}},
        {"NaN range", 1.0, nan, 1.0, {10000, SampleStatus::noData}},
        {"range wider than a double", 0.0, -1e308, 1e308, {0, SampleStatus::valid}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trend::scaleSample(c.value, c.min, c.max), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------
// The chart object

// A 540 x 500 plot at (100, 100) in a 1000 x 1000 client: 540 samples at 1 pixel. Series 0 runs
// 0..100 in colour 2 with its legend at (600, 800).
class TrendChartTest : public ::testing::Test {
protected:
    // Forces UTC once for the suite, so the clock and date texts match the expected UTC strings on
    // any machine.
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void SetUp() override
    {
        // Origin at 10 % and size 54 % by 50 % of a 1000-pixel client: the plot runs 100..640
        // across and 100..600 down.
        place(54);
        chart.setSeriesRange(0.0, 100.0, 0, PaletteColour::green);
        // Legend of series 0 anchored at 60 % and 80 %, that is (600, 800), with the decimals flag
        // set.
        chart.setLegendPosition(60, 80, 0, 1);
    }

    void place(int widthPercent)
    {
        // Every layout here shares this origin and the 50 % height; only the width varies. A width
        // of 2 % gives a 20-pixel plot with n 20, and 110 % gives 1100 pixels with n 550 at 2
        // pixels a sample.
        chart.setOriginPercent(10, 10);
        chart.setSizePercent(widthPercent, 50);
        chart.layout(Size{1000, 1000});
    }

    // One live step per value: the window's advance, then the samples.
    void feed(const std::vector<double>& values, int series = 0)
    {
        // The sample goes in before the advance, so value k lands at index k and the page ends at
        // the vector's length.
        for (double value : values) {
            chart.addSample(value, series);
            chart.advance();
        }
    }

    // Steps the page to `index`; a page that never gets there fails rather than hangs.
    void advanceTo(int index)
    {
        // The bound of two sample capacities covers a whole page cycle, since a page restarts at 0
        // after n + 1. If the index is never reached, the loop ends and the assertion fails
        // instead.
        for (int step = 0; step < 2 * trend::sampleCapacity && chart.currentIndex() != index; ++step)
            chart.advance();
        ASSERT_EQ(chart.currentIndex(), index);
    }

    [[nodiscard]] const CanvasOperation* textAt(const RecordingCanvas& on, int x, int y) const
    {
        // Returns the first text operation drawn at exactly (x, y), or nullptr; tests locate texts
        // by their anchor.
        for (const CanvasOperation& op : on.recording().operations) {
            if (op.kind == CanvasOp::text && op.x == x && op.y == y)
                return &op;
        }
        return nullptr;
    }

    // Each test gets a fresh chart and a 1000 x 1000 recording canvas; many tests record a single
    // pass on a separate canvas instead.
    TrendChart chart;
    RecordingCanvas canvas{1000, 1000};
};

TEST_F(TrendChartTest, PagesRestartAfterIndexNPlusOne)
{
    place(2); // 20 pixels: n = 20
    ASSERT_EQ(chart.getSamplesPerScreen(), 20);

    // pushTime on a fresh page advances to index 1 and stamps it, so the samples added next share
    // that stamp. After 20 more steps the page stands at 21, n + 1, and still holds index 1. The
    // next advance wraps to 0 and empties both samples and stamps.
    chart.pushTime(march7);
    EXPECT_EQ(chart.currentIndex(), 1);
    EXPECT_EQ(chart.timeAt(1), march7) << "the stamp goes with the step's samples";
    chart.addSample(50.0, 0);
    for (int step = 2; step <= 21; ++step) {
        chart.advance();
        EXPECT_EQ(chart.currentIndex(), step);
        EXPECT_EQ(chart.cursorIndex(), step) << "the cursor follows the newest sample";
    }
    EXPECT_EQ(chart.sampleAt(0, 1), (ScaledSample{5000, SampleStatus::valid})) << "kept up to n + 1";

    chart.advance();
    EXPECT_EQ(chart.currentIndex(), 0);
    EXPECT_EQ(chart.cursorIndex(), 0);
    EXPECT_EQ(chart.sampleAt(0, 1), (ScaledSample{10000, SampleStatus::noData})) << "a new page is empty";
    EXPECT_EQ(chart.timeAt(1), 0) << "and has no stamps";
}

TEST_F(TrendChartTest, AShrunkPlotRestartsThePageAtTheNextStep)
{
    // With n 550 the page walks to 500. Shrinking to n 20 leaves it there and the sample still
    // lands at 500. The next advance restarts the page, since 500 is beyond 20 + 1.
    place(110); // n = 550
    advanceTo(500);
    place(2); // n = 20, while the page stands at 500
    chart.addSample(10.0, 0);
    EXPECT_EQ(chart.sampleAt(0, 500).status, SampleStatus::valid);
    chart.advance();
    EXPECT_EQ(chart.currentIndex(), 0);
}

TEST_F(TrendChartTest, LongRunsOnTheWidestPlotStayInsideTheStores)
{
    // A full 4000 x 3000 client: the width stops at 1980 pixels, so n is 990. The run goes through
    // three full page cycles with stamps and every series fed, then draws each pass on full
    // stores.
    chart.setOriginPercent(0, 0);
    chart.setSizePercent(100, 100);
    chart.layout(Size{4000, 3000});
    ASSERT_EQ(chart.getSamplesPerScreen(), 990);
    int highest = 0;
    for (int step = 0; step < 3000; ++step) {
        chart.advance();
        chart.stampNow(march7 + step);
        for (int series = 0; series < trend::seriesCount; ++series)
            chart.addSample(step % 150 - 25.0, series);
        highest = std::max(highest, chart.currentIndex());
        ASSERT_LE(chart.currentIndex(), chart.getSamplesPerScreen() + 1);
    }
    // The highest index reached is n + 1 = 991, never beyond.
    EXPECT_EQ(highest, 991);
    chart.drawGrid(canvas);
    chart.drawTraces(canvas, TraceRedraw::full);
    chart.drawOverlay(canvas, 2);
}

TEST_F(TrendChartTest, GridFrameLinesScaleAndKeptBackground)
{
    // Places caption 2 at (600, 900) so its box is drawn with the grid.
    chart.setTextPosition(60, 90, 2);
    chart.drawGrid(canvas);
    const CanvasRecording& rec = canvas.recording();

    const auto rectangles = rec.operationsOf(CanvasOp::rectangle);
    ASSERT_EQ(rectangles.size(), 3U) << "frame, the legend of series 0, caption 2; nothing for the rest";
    // The frame's right and bottom lie one past the plot's 640 and 600.
    const auto& frame = rectangles[0];
    EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.right, frame.bottom}),
              (std::vector<int>{100, 100, 641, 601}));
    EXPECT_EQ(frame.state.pen, stockBlackPen);
    EXPECT_EQ(frame.state.brush, (Brush{{230, 242, 242}, false}));
    // Boxes from the font: height trunc(16 x 1.3) = 20, width 20 characters of 7 pixels.
    EXPECT_EQ((std::vector<int>{rectangles[1].left, rectangles[1].top, rectangles[1].right, rectangles[1].bottom}),
              (std::vector<int>{590, 770, 740, 810}));
    // The caption box also starts 30 above its anchor, as the legend box starts at 770 for y 800.
    EXPECT_EQ(rectangles[2].top, 900 - 30);

    // Horizontal grid lines span 100..640 and vertical ones 100..600. Rows at 25, 50 and 75 % of
    // 500 pixels are black and the rest white. Columns at quarters of 540 (100 + 135 k) are dark
    // grey and the rest grey.
    std::vector<int> blackRows, whiteRows, darkColumns, greyColumns;
    for (const CanvasOperation& line : rec.operationsOf(CanvasOp::lineTo)) {
        if (line.fromY == line.y) {
            EXPECT_EQ(line.fromX, 100);
            EXPECT_EQ(line.x, 640);
            (line.state.pen == stockBlackPen ? blackRows : whiteRows).push_back(line.y);
            EXPECT_TRUE(line.state.pen == stockBlackPen || line.state.pen == stockWhitePen);
        } else {
            EXPECT_EQ(line.fromY, 100);
            EXPECT_EQ(line.y, 600);
            (line.state.pen.colour == paletteColor(PaletteColour::darkGrey) ? darkColumns : greyColumns)
                .push_back(line.x);
        }
    }
    EXPECT_EQ(blackRows, (std::vector<int>{225, 350, 475})) << "25, 50 and 75 %";
    EXPECT_EQ(whiteRows.size(), 16U);
    EXPECT_EQ(darkColumns, (std::vector<int>{235, 370, 505}));
    EXPECT_EQ(greyColumns.size(), 16U);
    EXPECT_EQ(greyColumns.front(), 127) << "trunc(540 x 0.05) + 100";

    // Scale labels sit 5 right of the plot, at 645. The 0 is bottom-aligned on the foot and the
    // 100 sits on the top edge. The others are top-aligned 10 above their rows, e.g. 350 - 10 =
    // 340 for 50.
    const struct {
        const char* text;
        int y;
        VerticalAlign vertical;
    } scale[] = {{"0", 600, VerticalAlign::bottom},
                 {"50", 340, VerticalAlign::top},
                 {"75", 215, VerticalAlign::top},
                 {"25", 465, VerticalAlign::top},
                 {"100", 100, VerticalAlign::top}};
    for (const auto& s : scale) {
        const CanvasOperation* op = rec.findText(s.text);
        ASSERT_NE(op, nullptr) << s.text;
        EXPECT_EQ(op->x, 645) << s.text;
        EXPECT_EQ(op->y, s.y) << s.text;
        EXPECT_EQ(op->state.vertical, s.vertical) << s.text;
        EXPECT_EQ(op->state.backgroundMode, BackgroundMode::transparent);
    }

    // One copyOut of the 540 x 500 plot interior, taken last so the whole grid is in it; later
    // trace passes restore from this image.
    const auto kept = rec.operationsOf(CanvasOp::copyOut);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ((std::vector<int>{kept[0].x, kept[0].y, kept[0].width, kept[0].height}),
              (std::vector<int>{100, 100, 540, 500}));
    EXPECT_EQ(rec.operations.back().kind, CanvasOp::copyOut) << "kept after everything inside the plot";
}

TEST_F(TrendChartTest, StepTracesSkipAndFlattenAtInvalidSamples)
{
    // Indices 0..5: 50, 25, above the range, 75, NaN, 100; page at 6.
    feed({50.0, 25.0, 200.0, 75.0, nan, 100.0});
    chart.drawGrid(canvas);
    RecordingCanvas traces(1000, 1000);
    chart.drawTraces(traces, TraceRedraw::full);

    // Each moveTo starts a new step and its lineTo ends follow. A step from index i runs from x
    // 101 + i to 102 + i: flat at the older value, then up or down to the newer one, or flat again
    // if the newer one is invalid.
    std::vector<std::vector<int>> steps; // move x, move y, then each lineTo end
    for (const CanvasOperation& op : traces.recording().operations) {
        if (op.kind == CanvasOp::moveTo)
            steps.push_back({op.x, op.y});
        else if (op.kind == CanvasOp::lineTo) {
            EXPECT_EQ(op.state.pen, (Pen{paletteColor(PaletteColour::green), 1, false}));
            steps.back().insert(steps.back().end(), {op.x, op.y});
        }
    }
    // y(50) = 350, y(25) = 475, y(75) = 225 on a 500-pixel plot from 100.
    const std::vector<std::vector<int>> expected = {
        {101, 350, 102, 350, 102, 475}, // 50 -> 25
        {102, 475, 103, 475, 103, 475}, // 25 -> above the range: flat
        {104, 225, 105, 225, 105, 225}, // 75 -> no data: flat; steps from invalid samples are missing
    };
    EXPECT_EQ(steps, expected);

    // A gap in the log before index 2: the step from 1 to 2 goes, the others stay.
    chart.setGapBefore(2, 600);
    RecordingCanvas gapped(1000, 1000);
    chart.drawTraces(gapped, TraceRedraw::full);
    std::vector<int> starts;
    for (const CanvasOperation& op : gapped.recording().operations)
        if (op.kind == CanvasOp::moveTo)
            starts.push_back(op.x);
    EXPECT_EQ(starts, (std::vector<int>{101, 104}));
}

TEST_F(TrendChartTest, RestoreSpansOfFullAndPartialPasses)
{
    struct Span {
        int destX, width, sourceX;
    };
    // Runs one trace pass on a fresh canvas and returns its single copyIn span, or nothing. Every
    // restore covers the full 500-pixel height and puts the columns back where they came from.
    auto restored = [this](TraceRedraw redraw) -> std::optional<Span> {
        RecordingCanvas on(1000, 1000);
        chart.drawTraces(on, redraw);
        const auto copies = on.recording().operationsOf(CanvasOp::copyIn);
        if (copies.empty())
            return std::nullopt;
        EXPECT_EQ(copies.size(), 1U);
        EXPECT_EQ(copies[0].y, 100);
        EXPECT_EQ(copies[0].height, 500);
        EXPECT_EQ(copies[0].sourceY, 0);
        EXPECT_EQ(copies[0].x, 100 + copies[0].sourceX) << "put back where it was taken";
        return Span{copies[0].x, copies[0].width, copies[0].sourceX};
    };
    auto expectSpan = [](std::optional<Span> span, Span expected, const char* what) {
        ASSERT_TRUE(span.has_value()) << what;
        EXPECT_EQ(span->destX, expected.destX) << what;
        EXPECT_EQ(span->width, expected.width) << what;
        EXPECT_EQ(span->sourceX, expected.sourceX) << what;
    };

    // Before any drawGrid no background is kept, so a full pass restores nothing.
    feed(std::vector<double>(6, 50.0));
    EXPECT_FALSE(restored(TraceRedraw::full).has_value()) << "nothing kept before the first grid";
    chart.drawGrid(canvas);

    // The span is the steps to draw plus a 5-pixel margin: 6 steps from column 1 give 11. A
    // partial pass starts where the last pass stopped, at column 7, the column of index 6. With
    // nothing new, it restores the margin only.
    expectSpan(restored(TraceRedraw::full), {101, 6 + 5, 1}, "full: from the left edge");
    feed(std::vector<double>(4, 50.0));
    expectSpan(restored(TraceRedraw::sinceLastPass), {107, 4 + 5, 7}, "partial: from the last stop");
    expectSpan(restored(TraceRedraw::sinceLastPass), {111, 5, 11}, "nothing new: the margin only");
    expectSpan(restored(TraceRedraw::full), {101, 10 + 5, 1}, "full again");

    // At index 541 the width 541 + 5 would leave the kept image, so it is held to 539, ending at
    // column 540. After the restart, a partial pass begins again at column 1.
    advanceTo(541);
    expectSpan(restored(TraceRedraw::full), {101, 539, 1}, "page end: held inside the kept image");
    feed(std::vector<double>(3, 50.0)); // the page restarted and stands at 2
    ASSERT_EQ(chart.currentIndex(), 2);
    expectSpan(restored(TraceRedraw::sinceLastPass), {101, 2 + 5, 1}, "after a restart: from the start");

    // At 2 pixels a sample, the same page index 2 needs 2 x 2 + 5 columns.
    place(110); // 2 pixels a sample
    chart.drawGrid(canvas);
    expectSpan(restored(TraceRedraw::full), {101, 2 * 2 + 5, 1}, "2-pixel spacing");
}

TEST_F(TrendChartTest, APartialPassDrawsOnlyTheNewSteps)
{
    // A full pass at index 5, then two more samples: the partial pass draws only the steps
    // starting at x 105 and 106.
    feed(std::vector<double>(5, 50.0));
    chart.drawTraces(canvas, TraceRedraw::full);
    feed({25.0, 25.0});
    RecordingCanvas on(1000, 1000);
    chart.drawTraces(on, TraceRedraw::sinceLastPass);
    std::vector<int> starts;
    for (const CanvasOperation& op : on.recording().operationsOf(CanvasOp::moveTo))
        starts.push_back(op.x);
    EXPECT_EQ(starts, (std::vector<int>{105, 106}));
}

TEST_F(TrendChartTest, LegendValuesAndStatusesAtTheCursor)
{
    chart.setSeriesName("PRESSURE FDBK", "in. W.C.", 0);
    chart.drawGrid(canvas);
    const int x = 600;
    const int y = 800;
    struct Case {
        const char* name;
        std::optional<double> value; // none: never filled
        std::int16_t decimals;
        int mode;
        const char* text;
        int textX;
        Rgb colour;
        bool units;
    };
    // Statuses are red at x + 39 and values black at x + 41. With the decimals flag, modes 1, 2
    // and 3 give that many decimals and other modes none; without it the value has one decimal.
    // NaN and a never-filled slot both read No Data.
    const Case cases[] = {
        {"below the range", -1.0, 1, 2, "UnderRange", x + 39, red, false},
        {"above the range", 100.5, 1, 2, "Over Range", x + 39, red, false},
        {"never filled", std::nullopt, 1, 2, "No Data", x + 39, red, false},
        {"NaN", nan, 1, 2, "No Data", x + 39, red, false},
        {"mode 2 with the flag", 37.375, 1, 2, "37.38", x + 41, rgbBlack, true},
        {"mode 1", 37.375, 1, 1, "37.4", x + 41, rgbBlack, true},
        {"mode 3", 37.375, 1, 3, "37.380", x + 41, rgbBlack, true},
        {"other modes: whole numbers", 37.375, 1, 7, "37", x + 41, rgbBlack, true},
        {"no flag: one decimal whatever the mode", 37.375, 0, 3, "37.4", x + 41, rgbBlack, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the page so each case starts unfilled, then sets the case's decimals flag.
        chart.clear();
        chart.setLegendPosition(60, 80, 0, c.decimals);
        if (c.value)
            chart.addSample(*c.value, 0);
        RecordingCanvas on(1000, 1000);
        chart.drawOverlay(on, c.mode);

        // Value and status texts sit 5 below the legend's y.
        const CanvasOperation* shown = textAt(on, c.textX, y + 5);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text, c.text);
        EXPECT_EQ(shown->state.textColour, c.colour);
        // Units only beside a value: x + 35 + trunc(140 x 0.3) + 11.
        const CanvasOperation* units = textAt(on, x + 88, y + 5);
        EXPECT_EQ(units != nullptr && units->text == "in. W.C.", c.units);

        // The name goes 10 above the anchor, aligned left and bottom. The last line drawn is the
        // 35-pixel swatch, 4 wide, in the series colour.
        const CanvasOperation* name = textAt(on, x, y - 10);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, "PRESSURE FDBK");
        EXPECT_EQ(name->state.horizontal, HorizontalAlign::left);
        EXPECT_EQ(name->state.vertical, VerticalAlign::bottom);
        const auto swatch = on.recording().operationsOf(CanvasOp::lineTo).back();
        EXPECT_EQ((std::vector<int>{swatch.fromX, swatch.fromY, swatch.x, swatch.y}),
                  (std::vector<int>{x, y, x + 35, y}));
        EXPECT_EQ(swatch.state.pen, (Pen{paletteColor(PaletteColour::green), 4, false}));
    }
}

TEST_F(TrendChartTest, CaptionBesideItsSeriesLegend)
{
    // Series 2's legend goes to (600, 700) and its caption to (800, 770); the caption is drawn 5
    // above that anchor in its own colour. Series 3 has a caption but no text position, so it is
    // not drawn.
    chart.setLegendPosition(60, 70, 2, 1);
    chart.setTextPosition(80, 77, 2);
    chart.setCaption("Warm-up Timer: 12", PaletteColour::blue, 2);
    chart.setCaption("never placed", PaletteColour::red, 3);
    chart.drawOverlay(canvas, 2);
    const CanvasOperation* caption = textAt(canvas, 800, 770 - 5);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "Warm-up Timer: 12");
    EXPECT_EQ(caption->state.textColour, paletteColor(PaletteColour::blue));
    EXPECT_EQ(canvas.recording().findText("never placed"), nullptr);
}

TEST_F(TrendChartTest, SeriesNeverPlacedAreHiddenAtEveryWidth)
{
    // Where the default anchor lands depends on the width (5000, 35000, 70000 before 16 bits).
    for (int width : {100, 700, 1400, 4000}) {
        SCOPED_TRACE(width);
        // A fresh chart for each width. Only series 0 gets a usable legend; series 1 sits at x 0,
        // and 8 and -1 must be ignored.
        TrendChart fresh;
        fresh.setOriginPercent(10, 10);
        fresh.setSizePercent(50, 50);
        fresh.setLegendPosition(7, 69, 0, 1);
        fresh.setLegendPosition(0, 77, 1, 1);  // placed at x = 0: hidden too
        fresh.setLegendPosition(7, 85, 8, 1);  // no such series
        fresh.setLegendPosition(7, 93, -1, 1); // no such series
        fresh.layout(Size{width, 600});
        // Colours apart from the grid's (black, white, greys) and the cursor's (red).
        const std::int16_t colours[] = {2, 3, 4, 5, 6, 12, 13, 9};
        for (int series = 0; series < trend::seriesCount; ++series) {
            fresh.setSeriesRange(0.0, 10.0, series, static_cast<PaletteColour>(colours[series]));
            fresh.setSeriesName("series " + std::to_string(series), "", series);
        }
        for (int step = 0; step < 5; ++step) {
            for (int series = 0; series < trend::seriesCount; ++series)
                fresh.addSample(5.0, series);
            fresh.advance();
        }
        RecordingCanvas on(width, 600);
        fresh.drawGrid(on);
        fresh.drawTraces(on, TraceRedraw::full);
        fresh.drawOverlay(on, 2);

        // Series 0 is the only one shown, so only its name and traces appear and no colour of the
        // other series is ever drawn.
        EXPECT_TRUE(fresh.isSeriesShown(0));
        for (int series = 1; series < trend::seriesCount; ++series)
            EXPECT_FALSE(fresh.isSeriesShown(series)) << series;
        std::vector<std::string> names;
        for (const std::string& text : on.recording().texts()) {
            if (text.rfind("series ", 0) == 0)
                names.push_back(text);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"series 0"}));
        int series0Steps = 0;
        for (const CanvasOperation& line : on.recording().operationsOf(CanvasOp::lineTo)) {
            for (int series = 1; series < trend::seriesCount; ++series)
                EXPECT_NE(line.state.pen.colour, paletteColor(static_cast<PaletteColour>(colours[series])))
                    << "series " << series << " traced";
            series0Steps +=
                line.state.pen == Pen{paletteColor(static_cast<PaletteColour>(colours[0])), 1, false} ? 1 : 0;
        }
        EXPECT_EQ(series0Steps, 2 * 4) << "two lines for each of the steps 1..4";
        EXPECT_EQ(on.recording().operationsOf(CanvasOp::rectangle).size(), 2U) << "frame and one legend box";
    }
}

// Index 405 gets a 0 stamp, which counts as unstamped, and the fifth label index, 540, is never
// stamped.
TEST_F(TrendChartTest, TimeLabelsFromTheStampsUnderThePlot)
{
    const struct {
        int index;
        std::int64_t stamp;
    } stamps[] = {{0, march7}, {135, march7 + 135}, {270, march7 + 270}, {405, 0}};
    for (const auto& s : stamps) {
        advanceTo(s.index);
        chart.stampNow(s.stamp);
    }
    chart.drawOverlay(canvas, 2);

    const struct {
        int x;
        const char* text;
    } expected[] = {{100, "12:34:56"}, {235, "12:37:11"}, {370, "12:39:26"}};
    // Each label is centred under its index at y 602, 2 below the foot, at x = 100 + index: index
    // 135 gives 235.
    for (const auto& e : expected) {
        const CanvasOperation* label = textAt(canvas, e.x, 602);
        ASSERT_NE(label, nullptr) << e.text;
        EXPECT_EQ(label->text, e.text);
        EXPECT_EQ(label->state.horizontal, HorizontalAlign::centre);
        EXPECT_EQ(label->state.vertical, VerticalAlign::top);
    }
    EXPECT_EQ(textAt(canvas, 505, 602), nullptr) << "an unstamped index has no label";
    EXPECT_EQ(textAt(canvas, 640, 602), nullptr);
}

TEST_F(TrendChartTest, CursorLineAndItsDate)
{
    constexpr std::int64_t m = march7;
    const std::vector<std::int64_t> live = {m, m + 1, m + 2, m + 3, m + 4, m + 5};
    auto withAt3 = [&](std::int64_t stamp) {
        std::vector<std::int64_t> stamps = live;
        stamps[3] = stamp;
        return stamps;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> stamps; // one per live step from index 0; the page ends on the last
        std::optional<int> cursor;        // moved by playback, else where the page stands
        const char* date;                 // nullptr: none
    };
    // Each case replays its stamps as live steps and may move the cursor. No date appears for a 0
    // stamp, an index never stamped, a cursor held at sampleCapacity - 1, or a stamp too large to
    // convert. Negative stamps still format.
    const Case cases[] = {
        {"newest sample", live, std::nullopt, "03-07-2024 12:35:01"},
        {"moved back", live, 2, "03-07-2024 12:34:58"},
        {"page at index 1", {m, m + 1}, std::nullopt, "03-07-2024 12:34:57"},
        {"page at index 0", {m}, std::nullopt, "03-07-2024 12:34:56"},
        {"fresh page, after pages stamped at index 0", {}, std::nullopt, nullptr},
        {"an unstamped index among stamped ones", withAt3(0), 3, nullptr},
        {"before 1970", withAt3(-1), 3, "12-31-1969 23:59:59"},
        {"past 2038", withAt3(2147483748), 3, "01-19-2038 03:15:48"},
        {"beyond any calendar", withAt3(std::numeric_limits<std::int64_t>::max()), 3, nullptr},
        {"an index never stamped", live, 7, nullptr},
        {"held at the stores' end", live, 5000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first stamp goes on the current index 0 and each further one after an advance, so
        // the page ends on the last stamp.
        for (std::size_t i = 0; i < c.stamps.size(); ++i) {
            if (i > 0)
                chart.advance();
            chart.stampNow(c.stamps[i]);
        }
        if (c.cursor)
            chart.setCursor(*c.cursor);
        RecordingCanvas on(1000, 1000);
        chart.drawOverlay(on, 2);

        // At 1 pixel a sample the cursor column is 100 + index. The red cursor line is the first
        // line of the overlay and runs the plot's full height.
        const int x = 100 + chart.cursorIndex();
        const auto lines = on.recording().operationsOf(CanvasOp::lineTo);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ((std::vector<int>{lines[0].fromX, lines[0].fromY, lines[0].x, lines[0].y}),
                  (std::vector<int>{x, 100, x, 600}));
        EXPECT_EQ(lines[0].state.pen, (Pen{red, 1, false}));
        // The date sits on the plot's top edge above the cursor, centred and bottom-aligned.
        const CanvasOperation* date = textAt(on, x, 100);
        if (c.date == nullptr) {
            EXPECT_EQ(date, nullptr);
        } else {
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(date->text, c.date);
            EXPECT_EQ(date->state.horizontal, HorizontalAlign::centre);
            EXPECT_EQ(date->state.vertical, VerticalAlign::bottom);
        }
        // The next case starts on a fresh page.
        chart.clear();
    }
}

// Playback loads a page record by record (pushTime, then the record's samples) and puts the
// cursor of record slot s at index s + 1: the date there is that record's, on a page of any
// length, and each time label is that of the samples drawn at its index.
TEST_F(TrendChartTest, APlayedBackRecordShowsItsOwnTime)
{
    // With 21 records the last one fills index 21, n + 1; 2 records and 1 record check short
    // pages.
    place(2); // 20 pixels: n = 20, labels at indices 0, 5, 10, 15 and 20
    for (const int records : {21, 2, 1}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        chart.clear();
        // Each pushTime advances and stamps, so slot s lands at index s + 1 with stamp base + 10
        // s.
        for (int slot = 0; slot < records; ++slot) {
            chart.pushTime(march7 + 10 * slot);
            chart.addSample(slot, 0);
        }
        for (int slot = 0; slot < records; ++slot) {
            chart.setCursor(slot + 1);
            EXPECT_EQ(chart.sampleAt(0, slot + 1), trend::scaleSample(slot, 0.0, 100.0)) << slot;
            RecordingCanvas on(1000, 1000);
            chart.drawOverlay(on, 2);
            // At 1 pixel a sample, index s + 1 is at x 101 + s.
            const CanvasOperation* date = textAt(on, 101 + slot, 100);
            ASSERT_NE(date, nullptr) << slot;
            EXPECT_EQ(date->text, "03-07-2024 " + clockAfter(10 * slot)) << slot;
        }
    }

    // Stamps alone: the label at index k shows record k - 1, so index 5 shows base + 40 seconds.
    chart.clear();
    for (int slot = 0; slot < 21; ++slot)
        chart.pushTime(march7 + 10 * slot);
    chart.drawOverlay(canvas, 2);
    EXPECT_EQ(textAt(canvas, 100, 602), nullptr) << "index 0 holds no record";
    for (const int index : {5, 10, 15, 20}) {
        const CanvasOperation* label = textAt(canvas, 100 + index, 602);
        ASSERT_NE(label, nullptr) << index;
        EXPECT_EQ(label->text, clockAfter(10 * (index - 1))) << index;
    }
}

// Time labels and the cursor's date come only from the samples of the page on screen.
TEST_F(TrendChartTest, APageStartedAnewHasNoTimesOfThePagesBefore)
{
    place(2); // n = 20
    // Collects the texts with a colon, which here are the cursor date and the time labels.
    auto stampedTexts = [this] {
        RecordingCanvas on(1000, 1000);
        chart.drawOverlay(on, 2);
        std::vector<std::string> texts;
        for (const CanvasOperation& op : on.recording().operationsOf(CanvasOp::text)) {
            if (op.text.find(':') != std::string::npos)
                texts.push_back(op.text);
        }
        return texts;
    };

    // A live page to its end, then the step that starts the next page.
    for (int step = 0; step <= 21; ++step) {
        // Stamps indices 0..21, and the 22nd advance restarts the page at 0.
        chart.stampNow(march7 + step);
        chart.advance();
    }
    ASSERT_EQ(chart.currentIndex(), 0);
    // The new page's only stamp, base + 22, shows as the date at cursor 0 and as label 0.
    chart.stampNow(march7 + 22);
    EXPECT_EQ(stampedTexts(), (std::vector<std::string>{"03-07-2024 12:35:18", "12:35:18"}))
        << "the date and the left label only";

    // Cleared for the next played-back page, which holds one record.
    for (int step = 0; step < 10; ++step)
        chart.pushTime(march7 + step);
    // clear must wipe the stamps of the ten pushTime records, checked over every index of the
    // store.
    chart.clear();
    for (int index = 0; index < trend::sampleCapacity; ++index)
        ASSERT_EQ(chart.timeAt(index), 0) << index;
    // One record at index 1, which is no label index (labels are at 0, 5, 10, 15 and 20), so the
    // date is the only timed text.
    chart.pushTime(march7 + 100);
    chart.setCursor(1);
    EXPECT_EQ(stampedTexts(), (std::vector<std::string>{"03-07-2024 12:36:36"}));
}

TEST_F(TrendChartTest, TextsAreCutToTheirStoresAndDrawnAsGiven)
{
    const struct {
        const char* name;
        std::string given;
        std::string shown;
    } names[] = {
        {"fits", "ACTUATOR OUTPUT", "ACTUATOR OUTPUT"},
        {"19 characters fit", std::string(19, 'N'), std::string(19, 'N')},
        {"20 are cut to 19", std::string(20, 'N'), std::string(19, 'N')},
        {"never inside a character", std::string(18, 'N') + "\xC3\xA9", std::string(18, 'N')},
        {"percent signs are no format", "100%% %s %n", "100%% %s %n"},
    };
    // The units position depends on the legend box width that drawGrid sets.
    chart.drawGrid(canvas); // box width for the units position
    chart.addSample(50.0, 0);
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // The name store holds 19 bytes and the units 14. The caption, the given text plus 40
        // characters, is cut to 34. A cut never splits a multi-byte character, so 18 N followed by
        // a two-byte one keeps 18.
        chart.setSeriesName(n.given, std::string(20, 'u'), 0);
        chart.setCaption(n.given + std::string(40, 'c'), PaletteColour::blue, 0);
        chart.setTextPosition(60, 90, 0);
        RecordingCanvas on(1000, 1000);
        chart.drawOverlay(on, 2);
        // The name sits 10 above the legend at 800. The units sit at 600 + 88, 5 below it. The
        // caption sits 5 above its anchor at 900.
        ASSERT_NE(textAt(on, 600, 790), nullptr);
        EXPECT_EQ(textAt(on, 600, 790)->text, n.shown);
        ASSERT_NE(textAt(on, 688, 805), nullptr);
        EXPECT_EQ(textAt(on, 688, 805)->text, std::string(14, 'u'));
        ASSERT_NE(textAt(on, 600, 895), nullptr);
        EXPECT_EQ(textAt(on, 600, 895)->text.size(), 34U);
    }
}

TEST_F(TrendChartTest, SeriesNumbersOutsideTheChartChangeNothing)
{
    feed({50.0});
    // Series -1, 8 and 1000 lie outside the chart: every setter and addSample ignores them,
    // sampleAt returns an empty ScaledSample, and series 0 keeps its 5000.
    for (int series : {-1, 8, 1000}) {
        chart.setSeriesRange(1.0, 2.0, series, PaletteColour::brightGreen);
        chart.setSeriesName("X", "Y", series);
        chart.setCaption("Z", PaletteColour::red, series);
        chart.setTextPosition(1, 1, series);
        chart.setLegendPosition(1, 1, series, 0);
        chart.addSample(1.5, series);
        EXPECT_FALSE(chart.isSeriesShown(series));
        EXPECT_EQ(chart.sampleAt(series, 0), ScaledSample{});
    }
    EXPECT_EQ(chart.sampleAt(0, 0), (ScaledSample{5000, SampleStatus::valid}));
    // The cursor is held to 0..sampleCapacity - 1.
    chart.setCursor(-5);
    EXPECT_EQ(chart.cursorIndex(), 0);
    chart.setCursor(5000);
    EXPECT_EQ(chart.cursorIndex(), trend::sampleCapacity - 1);
    chart.drawGrid(canvas);
    chart.drawOverlay(canvas, 2);
    EXPECT_EQ(canvas.recording().findText("X"), nullptr);
}

// Every client size, placement and range, fed with every kind of value: the chart lays out,
// draws and pages without leaving its stores, and every legend shows a number or a status.
TEST_F(TrendChartTest, BadInputDrawsWithoutFault)
{
    // Sizes run from empty to 65535 square. Placements include negative and beyond-16-bit
    // percentages. Ranges are empty, reversed, overflowing, infinite or NaN, and colour numbers
    // are cast from series x 7 - 20.
    const Size sizes[] = {Size{0, 0}, Size{1, 1}, Size{3, 2}, Size{640, 480}, Size{4000, 3000}, Size{65535, 65535}};
    const struct {
        int left, top, width, height;
    } placements[] = {
        {25, 64, 51, 31}, {22, 10, 75, 80}, {0, 0, 100, 100}, {90, 90, -50, -50}, {32767, -32768, 32767, 32767}};
    const struct {
        double min, max;
    } ranges[] = {{13.0, 28.0}, {5.0, 5.0}, {28.0, 13.0}, {-1e308, 1e308}, {-inf, inf}, {nan, nan}, {1e-300, 2e-300}};
    const double values[] = {20.0, nan, inf, -inf, 1e308, -1e308, 0.0, 5.0, 1e-300};

    for (const Size size : sizes) {
        for (const auto& p : placements) {
            TrendChart fresh;
            fresh.setOriginPercent(p.left, p.top);
            fresh.setSizePercent(p.width, p.height);
            for (int series = 0; series < trend::seriesCount; ++series) {
                fresh.setLegendPosition(5 + series, 10 * series, series, static_cast<std::int16_t>(series % 2));
                fresh.setTextPosition(50, 5 * series, series);
                fresh.setCaption("caption", PaletteColour::blue, series);
                const auto& range = ranges[static_cast<std::size_t>(series) % std::size(ranges)];
                fresh.setSeriesRange(range.min, range.max, series, static_cast<PaletteColour>(series * 7 - 20));
            }
            fresh.layout(size);
            const int n = fresh.getSamplesPerScreen();
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 998);

            RecordingCanvas on(1000, 1000);
            // 1200 steps run the page through several cycles, and every third stamp is the
            // smallest int64. All three passes draw at steps 0, 397, 794 and 1191, alternating
            // full and partial trace passes and varying the legend mode.
            for (int step = 0; step < 1200; ++step) {
                fresh.advance();
                fresh.stampNow(step % 3 == 0 ? std::numeric_limits<std::int64_t>::min() : march7 + step);
                for (int series = 0; series < trend::seriesCount; ++series)
                    fresh.addSample(values[static_cast<std::size_t>(step + series) % std::size(values)], series);
                ASSERT_LE(fresh.currentIndex(), n + 1);
                if (step % 397 == 0) {
                    fresh.drawGrid(on);
                    fresh.drawTraces(on, step % 2 == 0 ? TraceRedraw::full : TraceRedraw::sinceLastPass);
                    fresh.drawOverlay(on, step % 5);
                }
            }
            fresh.setCursor(fresh.currentIndex());
            fresh.drawOverlay(on, 2);
            // No text may be overlong or carry a NaN or an infinity spelled out.
            for (const std::string& text : on.recording().texts()) {
                EXPECT_LT(text.size(), 100U);
                EXPECT_EQ(text.find("nan"), std::string::npos) << text;
                EXPECT_EQ(text.find("inf"), std::string::npos) << text;
            }
        }
    }
}

} // namespace

namespace {

// Labels of marks and gaps that would run into the one before step a line away (marks down from
// the top, gaps up from the foot); one with room stays on the first line.
TEST_F(TrendChartTest, MarkAndGapLabelsThatWouldMeetStepALineAway)
{
    // With n 540, far is 538; feeding 539 values puts samples on every mark and gap index.
    const int far = chart.getSamplesPerScreen() - 2;
    feed(std::vector<double>(static_cast<std::size_t>(far + 1), 50.0));
    // Marks at 2, 3 and 4 are too close to share a line, so each steps 14 pixels further down from
    // plotTop + 3. The far mark has room and stays on the first line.
    chart.setMarks({{2, "first mark"}, {3, "second mark"}, {4, "third"}, {far, "far on"}});
    // Gap labels give the length as h:mm:ss, so 600 seconds shows as 0:10:00. The gap at 3 would
    // meet the one at 2, so it rises a line above plotBottom - 2.
    chart.setGapBefore(2, 600);
    chart.setGapBefore(3, 5);
    chart.setGapBefore(far, 7);
    chart.drawGrid(canvas);
    RecordingCanvas on(1000, 1000);
    chart.drawOverlay(on, 1);
    chart.drawTraces(on, TraceRedraw::full);
    // The last text drawn under each string decides its line.
    std::map<std::string, int> lineOf;
    for (const CanvasOperation& op : on.recording().operationsOf(CanvasOp::text))
        lineOf[op.text] = op.y;
    const int top = chart.plot().plotTop + 3;
    const int foot = chart.plot().plotBottom - 2;
    EXPECT_EQ(lineOf["first mark"], top);
    EXPECT_EQ(lineOf["second mark"], top + 14);
    EXPECT_EQ(lineOf["third"], top + 28);
    EXPECT_EQ(lineOf["far on"], top);
    EXPECT_EQ(lineOf["gap 0:10:00"], foot);
    EXPECT_EQ(lineOf["gap 0:00:05"], foot - 14);
    EXPECT_EQ(lineOf["gap 0:00:07"], foot);
}

} // namespace

namespace {

// A logged sample's legend shows the value itself (as its CSV row); a live one the plot's step.
TEST_F(TrendChartTest, ALoggedSamplesLegendShowsTheValueItself)
{
    // A live sample is shown from its step, so mode 3 reads 6262 back as 37.380; a logged sample
    // keeps 37.375 itself.
    chart.setLegendPosition(60, 80, 0, 1);
    chart.drawGrid(canvas);
    for (const bool logged : {false, true}) {
        chart.clear();
        if (logged)
            chart.addLoggedSample(37.375, 0);
        else
            chart.addSample(37.375, 0);
        RecordingCanvas on(1000, 1000);
        chart.drawOverlay(on, 3);
        const CanvasOperation* shown = textAt(on, 600 + 41, 800 + 5);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text, logged ? "37.375" : "37.380");
    }
}

} // namespace
