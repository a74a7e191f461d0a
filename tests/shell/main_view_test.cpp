// The main window's instruments: layout numbers, what one paint draws in each layout, the text
// panel, and the samples the chart receives. Drawn on the recording canvas.

#include "platform/headless/recording_canvas.h"
#include "resources/command_ids.h"
#include "shell/main_view.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each call to paint lays the view out and paints it into a new recording canvas, but view_ lives
// for the whole test, so whatever one paint leaves in the view (faces, chart samples, ranges) is
// there for the next paint.
class MainViewPaint : public ::testing::Test {
protected:
    MainViewPaint()
    {
        // TZ is set to UTC and tzset is called so that any local-time conversion of the paint's
        // fixed timestamp gives the same result on every host.
        setenv("TZ", "UTC", 1);
        tzset();
        state_.pressureMin = 0.0;
        state_.pressureMax = 12.0;
        live_.o2SetPointRaw = 10000; // 17.2 AFR
        live_.o2FeedbackRaw = 10000;
        live_.pressureFeedback = 4500;
        live_.pressureSetPoint = 4000;
        live_.engineSpeed = 1800;
        live_.actuatorOutput = 2100;
        live_.mode = 2;
        side_.governorFullScale = 3200;
        side_.speedSource = 2;
        side_.adcSpeed = 1801;
        side_.icSpeed = 1802;
        side_.o2SpTrim = -3;
        side_.warmUpTimer = 7;
    }

    // One paint into a frame of the client size; returns the frame's recording.
    std::shared_ptr<const CanvasRecording> paint(int width = 1280, int height = 720)
    {
        // The layout runs on every paint, before drawing, so the frame and the layout always share
        // one size; a zoom flag set in state_ takes effect at this call.
        view_.layout(width, height);
        RecordingCanvas frame(width, height);
        view_.paint(frame, {state_, live_, side_, rings_, 1'709'805'600});
        // The frame canvas is destroyed on return, and the shared pointer keeps its recording
        // alive for the caller.
        return frame.sharedRecording();
    }

    // Counts the operations of one kind in a recording, such as ellipses for dials and hubs, or
    // copyIn for faces put back.
    static std::size_t count(const CanvasRecording& recording, CanvasOp kind)
    {
        return recording.operationsOf(kind).size();
    }

    ShellState state_;
    LiveValues live_;
    SideValues side_;
    AveragingRings rings_;
    MainView view_;
};

// Both 1000x500 and 500x1000 give 33, so the percent follows the ratio of the sides and not which
// side is longer; square sizes give 66, and 0x0 gives 0 instead of failing.
TEST(MainViewLayout, GaugeScalePercentFromTheAspectRatio)
{
    const std::tuple<int, int, int> cases[] = {
        {1000, 500, 33}, {500, 1000, 33}, {1280, 720, 37}, {800, 800, 66}, {1, 1, 66}, {0, 0, 0}, {4000, 3000, 50},
    };
    for (const auto& [width, height, percent] : cases)
        EXPECT_EQ(MainView::gaugeScalePercent(width, height), percent) << width << "x" << height;
}

TEST_F(MainViewPaint, NormalLayoutDrawsGaugesBarsChartAndPanel)
{
    const auto frame = paint();
    EXPECT_EQ(count(*frame, CanvasOp::ellipse), 3U * 2 + 2) << "three dials and hubs, and the two pointers' hubs";
    for (const char* title :
         {"O2 SENSOR SET-POINT", "O2 SENSOR FEEDBACK ", "PRESSURE FEEDBACK ", "GOVERNOR OUTPUT", "PRESSURE SET-POINT ",
          "MANIFOLD PRESSURE ", "O2 SENSOR", "ENGINE", "RPM", "MODE: A/F CONTROL", "Warm-up Timer: 7"})
        EXPECT_NE(frame->findText(title), nullptr) << title;
    EXPECT_NE(frame->findText("17.20"), nullptr) << "O2 set-point bar read-out, two decimals";
    EXPECT_NE(frame->findText("%"), nullptr) << "the governor bar's units, stored from \"%%\"";

    // The text panel: left column at w - w/6, values right-aligned 125 further, baselines at
    // h / 2.5 plus the row's offset.
    const std::tuple<const char*, int, int, HorizontalAlign> panel[] = {
        {"Speed Source: IC", 1067, 283, HorizontalAlign::left},
        {"ADC Speed: ", 1067, 303, HorizontalAlign::left},
        {"1801", 1192, 303, HorizontalAlign::right},
        {"IC Speed: ", 1067, 323, HorizontalAlign::left},
        {"1802", 1192, 323, HorizontalAlign::right},
        {"O2 Sp trim: ", 1067, 353, HorizontalAlign::left},
        {"-3", 1192, 353, HorizontalAlign::right},
    };
    // Worked for 1280x720: 1280 - 1280/6 = 1280 - 213 = 1067 with integer division, and 1067 + 125
    // = 1192; 720 / 2.5 = 288, so the row offsets are -5, +15, +35 and +65 for baselines 283, 303,
    // 323 and 353.
    for (const auto& [text, x, y, align] : panel) {
        const CanvasOperation* op = frame->findText(text);
        ASSERT_NE(op, nullptr) << text;
        EXPECT_EQ(std::tie(op->x, op->y), std::tie(x, y)) << text;
        EXPECT_EQ(op->state.horizontal, align) << text;
        // Every panel text is bottom-aligned, so each expected y is a baseline.
        EXPECT_EQ(op->state.vertical, VerticalAlign::bottom) << text;
    }

    // The chart's legend anchors for the normal layout.
    EXPECT_EQ(view_.chart().legendAnchor(0), (trend::Anchor{89, 496}));
    EXPECT_EQ(view_.chart().legendAnchor(6), (trend::Anchor{1024, 554}));
    // Series 7 gets a sample on each paint like the others but is never shown in the legend.
    EXPECT_FALSE(view_.chart().isSeriesShown(7)) << "the spare trace never gets a legend";
}

TEST_F(MainViewPaint, ZoomedLayoutDrawsOnlyTheChartAndKeepsFeedingIt)
{
    state_.zoomed = true;
    const auto frame = paint();
    EXPECT_EQ(count(*frame, CanvasOp::ellipse), 0U) << "no gauges";
    EXPECT_EQ(frame->findText("GOVERNOR OUTPUT"), nullptr) << "no bars";
    EXPECT_NE(frame->findText("MODE: A/F CONTROL"), nullptr);
    // In the zoomed layout the legend anchors move; here series 6 goes to (64, 540), where the
    // normal layout has (1024, 554).
    EXPECT_EQ(view_.chart().legendAnchor(6), (trend::Anchor{64, 540}));

    // The eight samples of this paint, the pressure set-point among them.
    const int index = view_.chart().currentIndex();
    // currentIndex is the slot this paint just filled, so sampleAt reads back the values of this
    // one paint.
    const trend::ScaledSample pressureSetPoint = view_.chart().sampleAt(5, index);
    EXPECT_EQ(pressureSetPoint.status, trend::SampleStatus::valid);
    // The expected sample is built with trend::scaleSample from a value and a range, so the check
    // does not depend on how the chart scales a value to pixels.
    EXPECT_EQ(pressureSetPoint, trend::scaleSample(4.0, -8.0, 24.0));
    EXPECT_EQ(view_.chart().sampleAt(4, index), trend::scaleSample(2.0, 0.0, 3.0));
}

TEST_F(MainViewPaint, FacesComeBackFromTheLastPaintOnlyWhereNothingChangingLiesUnderThem)
{
    // 1280 x 720: the faces clear the bars' tracks and read-outs, so once the ranges set by a
    // paint have reached the faces (the second paint), a paint puts them back.
    (void)paint(1280, 720);
    (void)paint(1280, 720);
    // The third paint is the first one in which faces can be copied back, because the ranges set
    // by the first paint reach the faces only at the second.
    const auto settled = paint(1280, 720);
    EXPECT_EQ(count(*settled, CanvasOp::copyIn), 3U + 1) << "three faces, and the chart's background";
    EXPECT_EQ(count(*settled, CanvasOp::ellipse), 2U) << "only the hubs redrawn over the pointers";

    // A change of the range is a new face.
    state_.pressureMax = 15.0;
    (void)paint(1280, 720);
    // The new range takes the same one-paint delay: the paint right after the change still shows
    // only the two pointer hubs, the next one draws the pressure face and its hub again, and the
    // paint after that is back to two ellipses.
    const auto changed = paint(1280, 720);
    EXPECT_EQ(count(*changed, CanvasOp::ellipse), 2U + 2) << "the pressure face is drawn anew, once";
    EXPECT_EQ(count(*paint(1280, 720), CanvasOp::ellipse), 2U);
}

TEST_F(MainViewPaint, ModeOutsideTheTableShowsStoppedAndPaintsOn)
{
    // 7 is not a mode in the view's table; the paint must show STOPPED and carry on instead of
    // failing.
    live_.mode = 7;
    const auto frame = paint();
    EXPECT_NE(frame->findText("MODE: STOPPED"), nullptr);
}

TEST_F(MainViewPaint, BarsAndPressureGaugeFollowTheControllerScaleLimits)
{
    // The limits are set before the paint because the bars and the pressure gauge take their range
    // from state_ while painting.
    state_.pressureMin = -2.0;
    state_.pressureMax = 14.0;
    (void)paint();
    EXPECT_DOUBLE_EQ(view_.bars()[2].minValue(), -2.0);
    EXPECT_DOUBLE_EQ(view_.bars()[4].maxValue(), 14.0);
    EXPECT_DOUBLE_EQ(view_.gauges()[1].maxValue(), 14.0);
}

// A played-back record carries its set-point on the scale of the firmware that wrote it: the bar
// and the gauge show it so whatever scale the last poll left, and the paint leaves that alone.
TEST_F(MainViewPaint, PlaybackShowsEachRecordsSetPointOnItsOwnScale)
{
    state_.playback = true;
    for (const bool connectedBefore : {false, true}) {
        for (const double lastPolledDivisor : {10000.0, 100000.0}) {
            // Both raw values stand for 17.2 AFR, each on its own firmware scale, so the read-out
            // and the needle must match across the whole grid whatever afrDivisor the last poll
            // left.
            for (const std::int32_t raw : {1000, 10000}) { // 17.2 AFR on either scale
                SCOPED_TRACE(::testing::Message() << "connected before " << connectedBefore << ", last poll's divisor "
                                                  << lastPolledDivisor << ", record " << raw);
                state_.connected = connectedBefore;
                state_.afrDivisor = lastPolledDivisor;
                live_.o2SetPointRaw = raw;
                const auto frame = paint();
                EXPECT_NE(frame->findText("17.20"), nullptr) << "the set-point bar's read-out";
                const DialGauge& o2 = view_.gauges()[0];
                const auto pointers = frame->operationsOf(CanvasOp::lineTo);
                // The O2 needle is found as the lineTo drawn with a 2-pixel red pen that starts at
                // the O2 gauge's centre.
                const auto pointer = std::find_if(pointers.begin(), pointers.end(), [&](const CanvasOperation& op) {
                    return op.state.pen == Pen{paletteColor(PaletteColour::red), 2, false} &&
                           op.fromX == o2.centreX() && op.fromY == o2.centreY();
                });
                ASSERT_NE(pointer, pointers.end());
                EXPECT_EQ((PixelPoint{pointer->x, pointer->y}), o2.needleEnd(17.2));
                // In playback the paint reads each record's scale without changing afrDivisor, so
                // the next poll still sees the last polled divisor.
                EXPECT_DOUBLE_EQ(state_.afrDivisor, lastPolledDivisor);
            }
        }
    }
}

TEST_F(MainViewPaint, WildValuesAndSizesPaintWithoutHarm)
{
    live_.o2SetPointRaw = INT32_MAX;
    live_.pressureFeedback = INT32_MIN;
    live_.engineSpeed = INT32_MIN;
    // A full scale of 1 together with INT32_MAX output, and INT32_MIN feedback and speed, push
    // every scaling to its extremes; the sizes include 1x1 and 0x0.
    side_.governorFullScale = 1;
    live_.governorOutput = INT32_MAX;
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{4000, 3000}, std::pair{0, 0}}) {
        const auto frame = paint(width, height);
        // The check is only that the paint finished and recorded something, not where anything was
        // drawn.
        EXPECT_FALSE(frame->operations.empty()) << width << "x" << height;
    }
}

// Zoom In and Out only set the flag: the layout changes at the next paint.
class ZoomCommands : public ShellFixture {};

TEST_F(ZoomCommands, ChangeTheLayoutAtTheNextPaintOnly)
{
    RegisterSlave slave;
    slave.set(28, 720);
    environment_.linkPort(slave.path());
    ASSERT_TRUE(shell_.startUp());
    // With the link down, the paint count taken below can change only if the zoom command repaints
    // on its own.
    platform_.chooseMenuItem(window(), cmdDisconnect);
    platform_.runFor(300);
    const int paints = platform_.paintCount(window());
    platform_.chooseMenuItem(window(), cmdZoomIn);
    platform_.runFor(1000);
    EXPECT_TRUE(state().zoomed);
    EXPECT_EQ(platform_.paintCount(window()), paints) << "no repaint of its own";

    platform_.chooseMenuItem(window(), cmdConnect);
    platform_.runFor(300);
    const RecordingCanvas* painted = platform_.lastPaint(window());
    ASSERT_NE(painted, nullptr);
    // The window's paint copies in one finished frame; that frame's own recording is reached
    // through other, and gauge ellipses are looked for there.
    const std::vector<CanvasOperation> copies = painted->recording().operationsOf(CanvasOp::drawCanvas);
    ASSERT_EQ(copies.size(), 1U) << "the frame is copied in once";
    ASSERT_NE(copies[0].other, nullptr);
    EXPECT_TRUE(copies[0].other->operationsOf(CanvasOp::ellipse).empty()) << "zoomed: no gauges";

    platform_.chooseMenuItem(window(), cmdZoomOut);
    platform_.runFor(300);
    EXPECT_FALSE(state().zoomed);
    // After Zoom Out and the paints that follow while connected, the last copied-in frame draws
    // gauges again.
    EXPECT_FALSE(platform_.lastPaint(window())
                     ->recording()
                     .operationsOf(CanvasOp::drawCanvas)[0]
                     .other->operationsOf(CanvasOp::ellipse)
                     .empty());
}

} // namespace
