// The recording canvas: every call kept in order with the drawing state in force, the fixed
// font model, and off-screen surfaces that stay inspectable after the paint dropped them.

#include "platform/headless/recording_canvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Colours shared by the tests below.
constexpr Rgb teal{70, 140, 140};
constexpr Rgb red{255, 0, 0};

// Every call, state setters included, becomes one operation, so 13 calls give 13 entries. Each
// entry carries a copy of the pen, brush, text and alignment state in force when it was made.
TEST(RecordingCanvas, EachOperationCarriesTheStateInForce)
{
    RecordingCanvas canvas(1000, 500);
    canvas.moveTo(10, 20);
    canvas.lineTo(30, 40);
    canvas.setPen({red, 3, false});
    canvas.setBrush({teal, true});
    canvas.lineTo(50, 60);
    canvas.rectangle(1, 2, 3, 4);
    canvas.setTextColour(red);
    canvas.setBackgroundColour(teal);
    canvas.setBackgroundMode(BackgroundMode::transparent);
    canvas.setTextAlign(HorizontalAlign::right, VerticalAlign::baseline);
    canvas.text(125, 200, "1500");
    canvas.arc(0, 0, 100, 100, 100, 50, 0, 50);
    canvas.fillRect(0, 0, 1000, 500, teal);

    const std::vector<CanvasOperation>& ops = canvas.recording().operations;
    ASSERT_EQ(ops.size(), 13U);

    const DrawingState initial; // black 1-pixel pen, white brush, black on opaque white, left/top
    // Entry 1 is the first lineTo; its start comes from the moveTo before it.
    EXPECT_EQ(ops[1].state, initial);
    EXPECT_EQ(ops[1].fromX, 10);
    EXPECT_EQ(ops[1].fromY, 20);
    EXPECT_EQ(ops[4].fromX, 30) << "a line starts where the last one ended";
    EXPECT_EQ(ops[4].state.pen, (Pen{red, 3, false}));
    EXPECT_EQ(ops[5].state.brush, (Brush{teal, true}));
    EXPECT_EQ(ops[5].state.textColour, rgbBlack);

    const CanvasOperation& text = ops[10];
    ASSERT_EQ(text.kind, CanvasOp::text);
    EXPECT_EQ(text.text, "1500");
    EXPECT_EQ(text.x, 125);
    EXPECT_EQ(text.state.textColour, red);
    EXPECT_EQ(text.state.backgroundColour, teal);
    EXPECT_EQ(text.state.backgroundMode, BackgroundMode::transparent);
    EXPECT_EQ(text.state.horizontal, HorizontalAlign::right);
    EXPECT_EQ(text.state.vertical, VerticalAlign::baseline);

    // The arc keeps its start point (100, 50) and end point (0, 50) as given.
    EXPECT_EQ(ops[11].startX, 100);
    EXPECT_EQ(ops[11].endX, 0);
    EXPECT_EQ(ops[12].colour, teal);
    EXPECT_EQ(canvas.recording().operationsOf(CanvasOp::lineTo).size(), 2U);
}

// Text is measured with a fixed cell of 16 pixels, split 13 above and 3 below the baseline, and 7
// pixels per character. The 11 characters of "ADC Speed: " therefore measure 77.
TEST(RecordingCanvas, TextIsMeasuredByTheFixedFontModel)
{
    const RecordingCanvas canvas(10, 10);
    const TextMetrics metrics = canvas.textMetrics();
    EXPECT_EQ(metrics.height, 16);
    EXPECT_EQ(metrics.ascent, 13);
    EXPECT_EQ(metrics.descent, 3);
    EXPECT_EQ(metrics.averageCharWidth, 7);
    EXPECT_EQ(canvas.textWidth("ADC Speed: "), 77);
    EXPECT_EQ(canvas.textWidth(""), 0);
}

// The off-screen canvas is destroyed at the end of the block, but the drawCanvas entry still
// reaches its recording. A saved image's copyOut and copyIn entries share one id, so they can be
// matched up.
TEST(RecordingCanvas, OffScreenSurfacesAndSavedImagesCanBeTracedAfterTheyAreGone)
{
    RecordingCanvas window(800, 600);
    int offScreenId = 0;
    {
        std::unique_ptr<Canvas> offScreen = window.createCompatible(800, 600);
        offScreen->text(5, 5, "ENGINE");
        window.drawCanvas(0, 0, *offScreen);
        offScreenId = dynamic_cast<RecordingCanvas&>(*offScreen).id();
    }
    // Width 30 and height -4; the negative height is clamped to 0.
    const std::unique_ptr<SavedImage> kept = window.copyOut(10, 20, 30, -4);
    EXPECT_EQ(kept->width(), 30);
    EXPECT_EQ(kept->height(), 0) << "a negative size counts as 0";
    window.copyIn(*kept, 10, 20, 30, 0, 0, 0);

    const CanvasRecording& recording = window.recording();
    const CanvasOperation created = recording.operationsOf(CanvasOp::createCompatible).at(0);
    const CanvasOperation drawn = recording.operationsOf(CanvasOp::drawCanvas).at(0);
    EXPECT_EQ(created.otherId, offScreenId);
    EXPECT_EQ(drawn.otherId, offScreenId);
    ASSERT_NE(drawn.other, nullptr);
    EXPECT_THAT(drawn.other->texts(), ElementsAre("ENGINE"));
    EXPECT_NE(drawn.other->findText("ENGINE"), nullptr);
    EXPECT_EQ(recording.operationsOf(CanvasOp::copyIn).at(0).otherId,
              recording.operationsOf(CanvasOp::copyOut).at(0).otherId);
    EXPECT_TRUE(recording.texts().empty()) << "the window itself drew no text";
}

} // namespace
