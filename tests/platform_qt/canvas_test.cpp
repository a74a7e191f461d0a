/*
 * Pixel-exact tests of the Qt canvas. Each case draws on a fresh white canvas that shares one
 * QtCanvasCache, then reads single pixels back through its QImage. The cases pin down the edge
 * rules: rectangles, fills and ellipses cover left..right-1 and top..bottom-1; a pen of any width
 * stays inside the box; lines leave out their end point; arcs run counter-clockwise from the start
 * ray to the end ray. inkBounds measures where text and shapes actually landed, and describe
 * prints a found colour in failure messages.
 */
#include "platform/qt/qt_canvas.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr Rgb red{255, 0, 0};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb green{0, 160, 0};

// One expected colour at one pixel.
struct Pixel {
    int x;
    int y;
    Rgb colour;
};

// A named drawing step and the pixels it must produce on a fresh canvas.
struct PixelCase {
    std::string name;
    std::function<void(Canvas&)> draw;
    std::vector<Pixel> expected;
};

Rgb pixelAt(const QtCanvas& canvas, int x, int y)
{
    // Reads the image directly and drops alpha, so only the colour channels are compared.
    const QRgb pixel = canvas.image()->pixel(x, y);
    return {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
            static_cast<std::uint8_t>(qBlue(pixel))};
}

std::string describe(Rgb colour)
{
    std::ostringstream text;
    text << '(' << int{colour.r} << ',' << int{colour.g} << ',' << int{colour.b} << ')';
    return text.str();
}

// The box around every pixel that differs from `background`; empty when there is none.
QRect inkBounds(const QtCanvas& canvas, Rgb background)
{
    // A default QRect is empty, and uniting 1×1 rects into it grows it to the inclusive bounds, as
    // QRect::right and bottom report them.
    QRect bounds;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (!(pixelAt(canvas, x, y) == background))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A solid pen; the third field set to true gives the null pen seen in a case below.
void usePen(Canvas& canvas, Rgb colour, int width) { canvas.setPen({colour, width, false}); }

} // namespace

TEST(QtCanvas, drawsShapesPixelExact)
{
    QtCanvasCache cache;
    const std::vector<PixelCase> cases = {
        {"1-px rectangle: outline on left..right-1 and top..bottom-1, brush inside",
         [](Canvas& c) {
             usePen(c, red, 1);
             c.setBrush({blue, false});
             // Box 5..15 by 5..12, so the 1-px outline lies on columns 5 and 14 and rows 5 and 11.
             c.rectangle(5, 5, 15, 12);
         },
         {{5, 5, red},
          {14, 5, red},
          {5, 11, red},
          {14, 11, red},
          {6, 6, blue},
          {13, 10, blue},
          {15, 8, rgbWhite},
          {10, 12, rgbWhite},
          {4, 8, rgbWhite},
          {10, 4, rgbWhite}}},
        {"5-px rectangle: the outline stays inside the box",
         [](Canvas& c) {
             usePen(c, red, 5);
             c.setBrush({blue, false});
             // The 5-px outline fills the band 10..14 and 25..29 inside the box 10..30, leaving
             // 15..24 for the brush.
             c.rectangle(10, 10, 30, 30);
         },
         {{10, 10, red},
          {14, 14, red},
          {15, 15, blue},
          {24, 20, blue},
          {25, 20, red},
          {29, 29, red},
          {30, 30, rgbWhite},
          {9, 9, rgbWhite}}},
        {"hollow brush keeps the inside",
         [](Canvas& c) {
             usePen(c, red, 1);
             c.setBrush({rgbWhite, true});
             // The green fill shows through because the hollow brush paints nothing inside.
             c.fillRect(0, 0, 48, 48, green);
             c.rectangle(5, 5, 15, 12);
         },
         {{5, 5, red}, {10, 8, green}}},
        {"null pen: the brush reaches the box's edges",
         [](Canvas& c) {
             c.setPen({rgbBlack, 1, true});
             c.setBrush({blue, false});
             c.rectangle(5, 5, 15, 12);
         },
         {{5, 5, blue}, {14, 11, blue}, {15, 11, rgbWhite}, {14, 12, rgbWhite}}},
        {"fillRect covers left..right-1 and top..bottom-1",
         [](Canvas& c) { c.fillRect(2, 3, 6, 8, green); },
         {{2, 3, green}, {5, 7, green}, {6, 7, rgbWhite}, {5, 8, rgbWhite}, {1, 3, rgbWhite}, {2, 2, rgbWhite}}},
        {"1-px line leaves out its end point",
         [](Canvas& c) {
             c.moveTo(2, 40);
             c.lineTo(20, 40);
             c.moveTo(30, 5);
             c.lineTo(30, 15);
         },
         {{2, 40, rgbBlack},
          {19, 40, rgbBlack},
          {20, 40, rgbWhite},
          {30, 5, rgbBlack},
          {30, 14, rgbBlack},
          {30, 15, rgbWhite}}},
        {"a line drawn backwards keeps its start and leaves out its end",
         [](Canvas& c) {
             c.moveTo(20, 44);
             c.lineTo(2, 44);
         },
         {{20, 44, rgbBlack}, {3, 44, rgbBlack}, {2, 44, rgbWhite}, {21, 44, rgbWhite}}},
        {"5-px line: 5 rows centred on the line, end left out",
         [](Canvas& c) {
             usePen(c, red, 5);
             c.moveTo(10, 20);
             c.lineTo(40, 20);
         },
         {{10, 18, red},
          {10, 22, red},
          {39, 20, red},
          {40, 20, rgbWhite},
          {10, 17, rgbWhite},
          {10, 23, rgbWhite},
          {9, 20, rgbWhite}}},
        {"arc from the right to the left runs counter-clockwise over the top",
         [](Canvas& c) {
             usePen(c, red, 1);
             // The box 4..44 is centred on (24, 24). The start ray points right and the end ray
             // left, so the arc passes the top at row 4 and leaves the bottom row 43 untouched.
             c.arc(4, 4, 44, 44, 44, 24, 4, 24);
         },
         {{24, 4, red}, {24, 43, rgbWhite}}},
        {"arc from the left to the right runs counter-clockwise under the bottom",
         [](Canvas& c) {
             usePen(c, red, 1);
             c.arc(4, 4, 44, 44, 4, 24, 44, 24);
         },
         {{24, 43, red}, {24, 4, rgbWhite}}},
        {"arc with both rays the same draws the whole ellipse",
         [](Canvas& c) {
             usePen(c, red, 1);
             // Equal start and end rays give a full turn, so both the top and the bottom are
             // drawn.
             c.arc(4, 4, 44, 44, 44, 24, 44, 24);
         },
         {{24, 4, red}, {24, 43, red}}},
        {"ellipse: filled with the brush",
         [](Canvas& c) {
             usePen(c, red, 1);
             c.setBrush({blue, false});
             // The box corner (10, 10) lies outside the curve and stays white, while the centre
             // takes the brush.
             c.ellipse(10, 10, 30, 24);
         },
         {{20, 17, blue}, {10, 10, rgbWhite}, {29, 23, rgbWhite}}},
    };

    for (const PixelCase& testCase : cases) {
        // A new canvas per case, so no drawing or state carries over from the case before.
        QtCanvas canvas(cache, 48, 48);
        testCase.draw(canvas);
        for (const Pixel& pixel : testCase.expected)
            EXPECT_EQ(pixelAt(canvas, pixel.x, pixel.y), pixel.colour)
                << testCase.name << ": at (" << pixel.x << ", " << pixel.y << ") found "
                << describe(pixelAt(canvas, pixel.x, pixel.y));
    }
}

TEST(QtCanvas, ellipseStaysInsideItsBoxForEveryPenWidth)
{
    QtCanvasCache cache;
    // For widths 1, 2 and 5 the ink must exactly fill the box 10..29 by 10..23, so a wider pen
    // grows inwards and never outwards.
    for (const int width : {1, 2, 5}) {
        QtCanvas canvas(cache, 48, 48);
        usePen(canvas, red, width);
        canvas.setBrush({blue, false});
        canvas.ellipse(10, 10, 30, 24);
        EXPECT_EQ(inkBounds(canvas, rgbWhite), QRect(QPoint(10, 10), QPoint(29, 23))) << "pen width " << width;
    }
}

TEST(QtCanvas, arcOnAFlatEllipseEndsOnTheRaysThroughItsPoints)
{
    QtCanvasCache cache;
    // From the ray towards the upper right corner to the one towards the upper left. On this
    // ellipse the rays cut it at (33, 15) and (15, 15); taking the rays' angles for points on
    // the circle the ellipse is stretched from would run the arc on to (38, 17) and (10, 17).
    QtCanvas canvas(cache, 48, 48);
    usePen(canvas, red, 1);
    canvas.arc(4, 14, 44, 34, 44, 4, 4, 4);
    // A 3×3 neighbourhood allows for one-pixel differences in how the curve is rasterised.
    const auto redNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (pixelAt(canvas, x + dx, y + dy) == red)
                    return true;
        return false;
    };
    EXPECT_TRUE(redNear(24, 14)) << "top of the ellipse";
    EXPECT_TRUE(redNear(32, 15)) << "start ray";
    EXPECT_TRUE(redNear(16, 15)) << "end ray";
    EXPECT_FALSE(redNear(38, 17)) << "beyond the start ray";
    EXPECT_FALSE(redNear(10, 17)) << "beyond the end ray";
}

TEST(QtCanvas, textLiesWhereItsAlignmentPutsIt)
{
    QtCanvasCache cache;
    QtCanvas probe(cache, 1, 1);
    // Sanity checks on the font metrics that the alignment checks below rely on.
    const TextMetrics metrics = probe.textMetrics();
    ASSERT_GT(metrics.height, 0);
    ASSERT_EQ(metrics.height, metrics.ascent + metrics.descent);
    ASSERT_GT(metrics.averageCharWidth, 0);
    ASSERT_GT(probe.textWidth("WW"), probe.textWidth("W"));

    struct TextCase {
        const char* name;
        HorizontalAlign horizontal;
        VerticalAlign vertical;
        int x;
        int y;
        std::function<void(const QRect&)> check;
    };
    const int x = 100;
    const int y = 40;
    const std::vector<TextCase> cases = {
        {"centre/top: ink below y, centred on x", HorizontalAlign::centre, VerticalAlign::top, x, y,
         [&](const QRect& ink) {
             EXPECT_GE(ink.top(), y);
             EXPECT_LT(ink.bottom(), y + metrics.height);
             EXPECT_NEAR(ink.center().x(), x, 3);
         }},
        {"right/bottom: ink left of x and above y", HorizontalAlign::right, VerticalAlign::bottom, x, y,
         [&](const QRect& ink) {
             EXPECT_LE(ink.right(), x);
             EXPECT_GT(ink.right(), x - 4);
             EXPECT_LT(ink.bottom(), y);
             EXPECT_GE(ink.top(), y - metrics.height);
         }},
        {"left/baseline: capitals stand on y", HorizontalAlign::left, VerticalAlign::baseline, x, y,
         [&](const QRect& ink) {
             EXPECT_GE(ink.left(), x);
             EXPECT_LT(ink.left(), x + 4);
             // "HIH" has no descenders, so with baseline alignment its lowest ink sits in the two
             // rows just above y.
             EXPECT_GE(ink.bottom(), y - 2);
             EXPECT_LT(ink.bottom(), y);
         }},
    };
    for (const TextCase& testCase : cases) {
        QtCanvas canvas(cache, 200, 80);
        canvas.setTextAlign(testCase.horizontal, testCase.vertical);
        // Transparent background, so only glyph ink differs from white and inkBounds measures the
        // text itself.
        canvas.setBackgroundMode(BackgroundMode::transparent);
        canvas.text(testCase.x, testCase.y, "HIH");
        const QRect ink = inkBounds(canvas, rgbWhite);
        SCOPED_TRACE(testCase.name);
        ASSERT_FALSE(ink.isEmpty());
        testCase.check(ink);
    }
}

// With an opaque background the whole cell, textWidth wide and one text height tall, is filled
// with the background colour. Transparent text leaves the red fill around the glyphs, and the
// pixels just outside the cell stay red in both modes.
TEST(QtCanvas, opaqueTextFillsItsCellAndTransparentTextDoesNot)
{
    QtCanvasCache cache;
    for (const BackgroundMode mode : {BackgroundMode::opaque, BackgroundMode::transparent}) {
        QtCanvas canvas(cache, 120, 60);
        canvas.fillRect(0, 0, 120, 60, red);
        canvas.setBackgroundColour(green);
        canvas.setBackgroundMode(mode);
        canvas.text(10, 10, "Hi");
        const int width = canvas.textWidth("Hi");
        const int height = canvas.textMetrics().height;
        const bool opaque = mode == BackgroundMode::opaque;
        SCOPED_TRACE(opaque ? "opaque" : "transparent");
        EXPECT_EQ(pixelAt(canvas, 10, 10), opaque ? green : red) << "top left of the cell";
        EXPECT_EQ(pixelAt(canvas, 10 + width - 1, 10 + height - 1), opaque ? green : red) << "bottom right";
        EXPECT_EQ(pixelAt(canvas, 10 + width, 10), red) << "right of the cell";
        EXPECT_EQ(pixelAt(canvas, 10, 10 + height), red) << "below the cell";
        // Either way the glyphs themselves leave ink on the red.
        EXPECT_FALSE(inkBounds(canvas, red).isEmpty());
    }
}

TEST(QtCanvas, offScreenFramesAndSavedImagesCopyBackExactly)
{
    QtCanvasCache cache;
    QtCanvas window(cache, 40, 40);
    const std::unique_ptr<Canvas> frame = window.createCompatible(10, 10);
    // The frame is the 10×10 size asked for, not the window's size.
    ASSERT_EQ(frame->width(), 10);
    frame->fillRect(0, 0, 10, 10, green);
    window.drawCanvas(5, 5, *frame);
    EXPECT_EQ(pixelAt(window, 5, 5), green);
    EXPECT_EQ(pixelAt(window, 14, 14), green);
    EXPECT_EQ(pixelAt(window, 15, 15), rgbWhite);

    // The area 3..8 takes in the white columns and rows 3 and 4 and the green from 5 on.
    const std::unique_ptr<SavedImage> saved = window.copyOut(3, 3, 6, 6); // white border, green inside
    ASSERT_EQ(saved->width(), 6);
    // Painting the window red first shows that the pixels copied back come from the saved image,
    // not from the window's current contents.
    window.fillRect(0, 0, 40, 40, red);
    window.copyIn(*saved, 20, 20, 3, 3, 1, 1); // the saved (1..3, 1..3): white corner, green rest
    EXPECT_EQ(pixelAt(window, 20, 20), rgbWhite);
    EXPECT_EQ(pixelAt(window, 21, 21), green);
    EXPECT_EQ(pixelAt(window, 22, 22), green);
    EXPECT_EQ(pixelAt(window, 23, 23), red) << "only the given width and height";
    EXPECT_EQ(pixelAt(window, 19, 19), red);
}

// A negative size is clamped to 0. Drawing on, or copying, an empty surface does nothing. A
// rectangle with no width draws nothing, and an ellipse with swapped corners is drawn in the
// normalised box.
TEST(QtCanvas, degenerateSizesDrawNothingAndDoNotCrash)
{
    QtCanvasCache cache;
    QtCanvas window(cache, 20, 20);
    const std::unique_ptr<Canvas> empty = window.createCompatible(0, -5);
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->height(), 0);
    empty->rectangle(0, 0, 10, 10);
    empty->text(0, 0, "x");
    window.drawCanvas(0, 0, *empty);
    EXPECT_EQ(window.copyOut(0, 0, -3, 4)->width(), 0);
    window.rectangle(8, 8, 8, 12); // no width
    window.ellipse(15, 15, 5, 5);  // reversed corners are taken as the same box
    // Only the ellipse leaves ink, and its bounds 5..14 match the normalised box 5..15 under the
    // right-and-bottom-exclusive rule.
    EXPECT_EQ(inkBounds(window, rgbWhite), QRect(QPoint(5, 5), QPoint(14, 14)));
}
