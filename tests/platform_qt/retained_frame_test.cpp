// The kept frame on the Qt canvas: after every paint it holds exactly the pixels of a full
// paint of the same drawing, while drawing again only what changed. Each sequence paints the
// same steps both ways and compares the frames pixel for pixel.

#include "platform/qt/qt_canvas.h"
#include "platform/retained_frame.h"
#include "shell/main_view.h"
#include "tests/support/running_engine.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

namespace {

// Every paint starts by filling the whole 400 by 300 frame with this colour, so the kept and the
// full paint of a step begin from the same pixels.
constexpr Rgb background{70, 140, 140};
constexpr Rgb face{230, 240, 240};
constexpr Rgb red{255, 0, 0};

using Paint = std::function<void(Canvas&, int step)>;

// One parameter of the KeptFrame suite; its name is what PrintTo shows and what the instantiation
// uses as the test's name.
struct Sequence {
    std::string name;
    // The number of paints, run as steps 0 to steps - 1.
    int steps;
    // A painter with a state of its own (kept rectangles), one for each way of painting.
    std::function<Paint()> makePainter;
    // The most of the frame a step after the first may draw again.
    double mostDamaged;
};

// GoogleTest prints a parameter through this overload, so a failure names the sequence instead of
// dumping its bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

// Adds up the area of each damage rectangle and divides by the frame's area: one 40 by 30
// rectangle on a 400 by 300 frame gives 1200 / 120000 = 0.01. Overlapping rectangles are counted
// once each, so the share can be larger than what they cover together.
double damagedShare(const std::vector<PixelRect>& damage, Size size)
{
    double area = 0;
    for (const PixelRect& rect : damage)
        area += static_cast<double>(rect.right - rect.left) * (rect.bottom - rect.top);
    return area / (static_cast<double>(size.width) * size.height);
}

// The reference dynamic_cast throws std::bad_cast for any canvas that is not a QtCanvas; every
// canvas here comes from a QtCanvas factory.
const QImage& imageOf(Canvas& canvas) { return *dynamic_cast<QtCanvas&>(canvas).image(); }

// A 110 pixel line from (200, 150), turned 0.35 radians further each step; y is subtracted, so it
// turns counter-clockwise on screen. Step 0 ends at (310, 150); step 3 at angle 1.05 ends at (200
// + 55, 150 - 95) = (255, 55).
void needle(Canvas& canvas, int step, int width)
{
    const double angle = step * 0.35;
    canvas.setPen({rgbBlack, width, false});
    canvas.moveTo(200, 150);
    canvas.lineTo(200 + static_cast<int>(std::lround(110 * std::cos(angle))),
                  150 - static_cast<int>(std::lround(110 * std::sin(angle))));
}

// The title colour is the one thing a caller can vary, which lets FaceKeptAndPutBack change the
// face's pixels at step 5.
void dial(Canvas& canvas, Rgb titleColour)
{
    canvas.setPen({rgbBlack, 2, false});
    canvas.setBrush({face, false});
    canvas.ellipse(70, 20, 330, 280);
    canvas.setPen({red, 5, false});
    canvas.arc(80, 30, 320, 270, 80, 270, 320, 270);
    canvas.setTextColour(titleColour);
    canvas.setBackgroundMode(BackgroundMode::transparent);
    canvas.setTextAlign(HorizontalAlign::centre, VerticalAlign::top);
    canvas.text(200, 90, "PRESSURE");
}

const Sequence sequences[] = {
    {"ReadOutThatChanges", 12,
     [] {
         // Only the reading changes, by 7 each step (1795, 1802, ...); it is right-aligned at x
         // 300 with an opaque background, so a wider number grows to the left over the box.
         return [](Canvas& canvas, int step) {
             canvas.fillRect(0, 0, 400, 300, background);
             canvas.setBrush({face, false});
             canvas.rectangle(20, 20, 380, 60);
             canvas.setBackgroundMode(BackgroundMode::opaque);
             canvas.setTextAlign(HorizontalAlign::right, VerticalAlign::bottom);
             canvas.text(300, 50, std::to_string(1795 + step * 7) + " RPM");
             canvas.text(300, 250, "ENGINE SPEED");
         };
     },
     0.05},
    {"SlantedNeedleOverADial", 20,
     [] {
         // Two needles three steps apart, both moving every step, so the damage must follow two
         // slanted lines.
         return [](Canvas& canvas, int step) {
             canvas.fillRect(0, 0, 400, 300, background);
             dial(canvas, rgbBlack);
             needle(canvas, step, 3);
             needle(canvas, step + 3, 1);
         };
     },
     0.35},
    {"TraceThatGrows", 30,
     [] {
         // Step k draws k - 1 segments, one more each paint, so steps 0 and 1 draw no trace.
         // Segment k = 1 runs from (12, 150) to (14, 150), then down to (14, 200), since 60 * sin
         // 1 truncates to 50.
         return [](Canvas& canvas, int step) {
             canvas.fillRect(0, 0, 400, 300, background);
             canvas.setBrush({face, false});
             canvas.rectangle(10, 10, 390, 290);
             canvas.setPen({red, 1, false});
             for (int k = 1; k < step; ++k) {
                 const int from = 150 + static_cast<int>(60 * std::sin(k - 1));
                 const int to = 150 + static_cast<int>(60 * std::sin(k));
                 canvas.moveTo(10 + 2 * k, from);
                 canvas.lineTo(12 + 2 * k, from);
                 canvas.lineTo(12 + 2 * k, to);
             }
         };
     },
     0.1},
    {"FaceKeptAndPutBack", 12,
     [] {
         // The face is drawn at the start and when its title turns red, kept each time, and
         // put back otherwise: a face kept after a change is drawn only when put back.
         return [saved = std::shared_ptr<SavedImage>{}](Canvas& canvas, int step) mutable {
             canvas.fillRect(0, 0, 400, 300, background);
             // The face is drawn and kept only at steps 0 and 5; every other step puts back the
             // pixels saved at the last of those.
             if (step == 0 || step == 5) {
                 dial(canvas, step < 5 ? rgbBlack : red);
                 saved = canvas.copyOut(60, 10, 280, 280);
             } else {
                 canvas.copyIn(*saved, 60, 10, 280, 280, 0, 0);
             }
             needle(canvas, step, 3);
         };
     },
     0.7},
    {"FacePutBackFromAnotherCanvas", 8,
     [] {
         // As a face kept during a paint on another canvas (a grab) and put back ever after.
         return [saved = std::shared_ptr<SavedImage>{}](Canvas& canvas, int step) mutable {
             // Made once per painter, on a canvas that is not the recording, so the kept frame
             // sees the face only as pixels put back.
             if (saved == nullptr) {
                 const std::unique_ptr<Canvas> other = canvas.createCompatible(400, 300);
                 other->fillRect(0, 0, 400, 300, background);
                 dial(*other, rgbBlack);
                 saved = other->copyOut(60, 10, 280, 280);
             }
             canvas.fillRect(0, 0, 400, 300, background);
             canvas.copyIn(*saved, 60, 10, 280, 280, 0, 0);
             needle(canvas, step, 3);
         };
     },
     0.35},
    {"GridKeptEachPaintAndRestoredUnderTheTraces", 25,
     [] {
         return [grid = std::shared_ptr<SavedImage>{}](Canvas& canvas, int step) mutable {
             canvas.fillRect(0, 0, 400, 300, background);
             canvas.setPen(stockBlackPen);
             canvas.setBrush({face, false});
             canvas.rectangle(20, 20, 381, 281);
             canvas.setPen({{128, 128, 128}, 1, false});
             for (int x = 40; x < 380; x += 20) {
                 canvas.moveTo(x, 20);
                 canvas.lineTo(x, 280);
             }
             // Kept after the grid lines and before the traces, so the copy put back below holds
             // no red.
             grid = canvas.copyOut(20, 20, 360, 260);
             // Puts grid pixels back over a strip that widens by two pixels a step, under where
             // the traces and the cursor line are drawn again.
             canvas.copyIn(*grid, 21, 20, 2 * step + 5, 260, 1, 0);
             canvas.setPen({red, 1, false});
             for (int k = 1; k <= step; ++k) {
                 canvas.moveTo(20 + 2 * k, 100 + (k * 37) % 150);
                 canvas.lineTo(22 + 2 * k, 100 + (k * 37) % 150);
             }
             canvas.setPen({red, 1, false});
             // The cursor line moves two pixels right each step.
             canvas.moveTo(22 + 2 * step, 20);
             canvas.lineTo(22 + 2 * step, 280);
         };
     },
     0.15},
    {"ClipsOfItsOwn", 10,
     [] {
         return [](Canvas& canvas, int step) {
             canvas.fillRect(0, 0, 400, 300, background);
             // Two clip rectangles; the first moves 10 pixels right each step, and the face fill
             // and needle reach only inside them.
             canvas.setClip({{20 + 10 * step, 20, 120 + 10 * step, 120}, {300, 200, 380, 280}});
             canvas.fillRect(0, 0, 400, 300, face);
             needle(canvas, step, 4);
             // An empty clip list ends the clipping, so the label is drawn in full.
             canvas.setClip({});
             canvas.setTextAlign(HorizontalAlign::left, VerticalAlign::top);
             canvas.text(10, 280, "unclipped");
         };
     },
     0.9}, // a clip that moves takes its bounds along

    {"NothingChanges", 4,
     [] {
         // The step is ignored, so after step 0 nothing may be drawn again (mostDamaged 0.0).
         return [](Canvas& canvas, int) {
             canvas.fillRect(0, 0, 400, 300, background);
             dial(canvas, rgbBlack);
             needle(canvas, 2, 3);
         };
     },
     0.0},
};

// Runs once for each entry of sequences.
class KeptFrame : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeptFrame, HoldsTheFullPaintsPixelsAndDrawsOnlyWhatChanged)
{
    const Sequence& sequence = GetParam();
    const Size size{400, 300};
    QtCanvasCache cache;
    // The factory puts every canvas the kept frame makes on the shared cache, as the full paint's
    // canvas is.
    RetainedFrame kept([&cache](int width, int height) { return std::make_unique<QtCanvas>(cache, width, height); });
    // Two painters, so each way of painting keeps its own saved images; one shared painter would
    // let the kept frame put back pixels saved during the full paint.
    const Paint keptPainter = sequence.makePainter();
    const Paint fullPainter = sequence.makePainter();
    for (int step = 0; step < sequence.steps; ++step) {
        // A new recording each step; commit merges it into the kept frame and returns the
        // rectangles drawn again.
        const std::unique_ptr<Canvas> recording = kept.record(size.width, size.height);
        keptPainter(*recording, step);
        const std::vector<PixelRect> damage = kept.commit(*recording);

        QtCanvas full(cache, size.width, size.height);
        fullPainter(full, step);
        // ASSERT stops at the first step that differs, since every later step builds on it.
        ASSERT_TRUE(imageOf(*kept.kept()) == imageOf(full)) << "step " << step;
        if (step == 0)
            EXPECT_DOUBLE_EQ(damagedShare(damage, size), 1.0) << "the first paint draws everything";
        else
            EXPECT_LE(damagedShare(damage, size), sequence.mostDamaged) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeptFrame, ::testing::ValuesIn(sequences),
                         [](const auto& param) { return param.param.name; });

TEST(KeptFrame, WindowGetsOnlyTheChangesWhileItShowsTheKeptFrame)
{
    QtCanvasCache cache;
    RetainedFrame kept([&cache](int width, int height) { return std::make_unique<QtCanvas>(cache, width, height); });
    // Stands in for the window; showsKept says whether it holds the kept frame's pixels.
    QtCanvas window(cache, 400, 300);
    bool showsKept = false;
    const auto paint = [&](int step) {
        // A new window canvas each paint, as a paint event would make.
        RetainedWindowCanvas canvas(window, kept, showsKept);
        const std::unique_ptr<Canvas> frame = canvas.createCompatible(400, 300);
        frame->fillRect(0, 0, 400, 300, background);
        needle(*frame, step, 3);
        canvas.drawCanvas(0, 0, *frame);
    };
    // The needle reaches no further right than x 310, so only the mark below can turn this pixel
    // red.
    const auto marked = [&] { return window.image()->pixel(390, 5) == qRgb(255, 0, 0); };

    paint(0);
    EXPECT_TRUE(showsKept);
    // A pixel the needle never reaches, changed on the window behind the kept frame's back.
    window.fillRect(390, 5, 391, 6, red);
    paint(1);
    EXPECT_TRUE(marked()) << "only the needle's part is copied";
    EXPECT_TRUE(imageOf(*kept.kept()).pixel(390, 5) != qRgb(255, 0, 0));

    // Drawing on the window itself: the next paint copies the whole frame.
    {
        RetainedWindowCanvas canvas(window, kept, showsKept);
        // Any drawing through the window canvas itself clears showsKept, so the next paint copies
        // the whole frame.
        canvas.fillRect(0, 0, 1, 1, red);
    }
    EXPECT_FALSE(showsKept);
    paint(2);
    EXPECT_FALSE(marked());
    EXPECT_TRUE(*window.image() == imageOf(*kept.kept()));
}

TEST(KeptFrame, RecordingDroppedOrReplacedChangesNothing)
{
    QtCanvasCache cache;
    RetainedFrame kept([&cache](int width, int height) { return std::make_unique<QtCanvas>(cache, width, height); });
    {
        // The first commit sets the kept frame that the rest must leave untouched.
        const std::unique_ptr<Canvas> first = kept.record(100, 80);
        first->fillRect(0, 0, 100, 80, background);
        kept.commit(*first);
    }
    // copy() makes a deep copy, so later changes to the kept image cannot reach this one.
    const QImage before = imageOf(*kept.kept()).copy();
    {
        // Dropped without a commit: the kept frame must not change.
        const std::unique_ptr<Canvas> dropped = kept.record(100, 80);
        dropped->fillRect(0, 0, 100, 80, red);
    }
    const std::unique_ptr<Canvas> older = kept.record(100, 80);
    // Starting a new recording ends the older one.
    const std::unique_ptr<Canvas> newer = kept.record(100, 80);
    older->fillRect(0, 0, 100, 80, red); // no longer recording: nothing
    EXPECT_TRUE(kept.commit(*older).empty());
    newer->fillRect(0, 0, 100, 80, background);
    EXPECT_TRUE(kept.commit(*newer).empty()) << "the same frame again";
    EXPECT_TRUE(imageOf(*kept.kept()) == before);
}

TEST(KeptFrame, EmptyTinyAndChangingSizesPaintWithoutHarm)
{
    QtCanvasCache cache;
    RetainedFrame kept([&cache](int width, int height) { return std::make_unique<QtCanvas>(cache, width, height); });
    std::shared_ptr<SavedImage> saved;
    // Sizes of zero and below, one pixel, a repeated size and a change of size, each followed by
    // the same drawing.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 0}, std::pair{-5, 20},
                                        std::pair{1, 1}, std::pair{64, 1}, std::pair{64, 1}}) {
        const std::unique_ptr<Canvas> recording = kept.record(width, height);
        recording->fillRect(0, 0, width, height, background);
        needle(*recording, 1, 3);
        recording->text(0, 0, "12.5");
        if (saved != nullptr)
            recording->copyIn(*saved, 0, 0, 10, 10, 0, 0);
        // Starts outside the frame, and at zero size nothing lies inside at all.
        saved = recording->copyOut(-3, -3, 10, 10);
        (void)kept.commit(*recording);
        ASSERT_NE(kept.kept(), nullptr);
        // A negative width keeps a frame of width 0.
        EXPECT_EQ(kept.kept()->width(), std::max(0, width));
    }
}

// The main window's instruments through a session: polls, a new pressure range, zoom in and
// out, playback with its cursor, values out of range, a new window size and the chart's page
// starting over. Each paint of the kept frame equals a full paint.
TEST(KeptFrame, MainWindowPaintsEqualFullPaints)
{
    using Scene = RunningEngine;
    // Two scenes given the same values each paint; one paints through the kept frame, the other in
    // full.
    Scene kept(1000, 600);
    Scene full(1000, 600);
    QtCanvasCache cache;
    RetainedFrame frame([&cache](int width, int height) { return std::make_unique<QtCanvas>(cache, width, height); });
    Size size{1000, 600};
    int smallPaints = 0;
    constexpr int paints = 700;
    for (int i = 0; i < paints; ++i) {
        for (Scene* scene : {&kept, &full}) {
            ShellState& state = scene->state;
            LiveValues& live = scene->live;
            const double phase = i * 0.05;
            live.o2SetPointRaw = 10000;
            live.o2FeedbackRaw = static_cast<int>(10000 + 300 * std::sin(phase));
            live.pressureFeedback = static_cast<int>(4500 + 800 * std::sin(phase * 0.7));
            live.pressureSetPoint = 4500;
            // Paints 90 to 99 send an engine speed of 65000, the values out of range.
            live.engineSpeed = i >= 90 && i < 100 ? 65000 : static_cast<int>(1800 + 40 * std::sin(phase * 1.3));
            live.governorOutput = static_cast<int>(2200 + 300 * std::sin(phase));
            live.actuatorOutput = live.governorOutput;
            live.mode = i < 60 ? 1 : 2;
            scene->side.warmUpTimer = i % 60;
            scene->side.manifoldPressure = static_cast<int>(21000 + 2000 * std::sin(phase * 0.3));
            // The pressure range widens at paint 50; zoom is on for paints 120 to 159 and playback
            // for 200 to 259.
            state.pressureMax = i < 50 ? 12.0 : 15.0;
            state.zoomed = i >= 120 && i < 160;
            state.playback = i >= 200 && i < 260;
            if (state.playback)
                scene->view.chart().setCursor(i - 200);
            // Both scenes take the new size at paint 300, and every recording after it is 900 by
            // 640.
            if (i == 300) {
                size = {900, 640};
                scene->view.layout(size.width, size.height);
            }
            // Each poll's values go into the rings before averaging, as for a live poll.
            scene->rings.push(live);
            scene->rings.average(live, state.stoichFactor, state.afrDivisor);
        }
        // Integer division moves the clock on one second every five paints.
        const PaintInput keptInput{kept.state, kept.live, kept.side, kept.rings, 1'700'000'000 + i / 5};
        const std::unique_ptr<Canvas> recording = frame.record(size.width, size.height);
        recording->fillRect(0, 0, size.width, size.height, background);
        kept.view.paint(*recording, keptInput);
        const std::vector<PixelRect> damage = frame.commit(*recording);

        QtCanvas fullFrame(cache, size.width, size.height);
        fullFrame.fillRect(0, 0, size.width, size.height, background);
        full.view.paint(fullFrame, {full.state, full.live, full.side, full.rings, 1'700'000'000 + i / 5});
        ASSERT_TRUE(imageOf(*frame.kept()) == imageOf(fullFrame)) << "paint " << i;
        if (damagedShare(damage, size) < 0.1)
            ++smallPaints;
    }
    // With 700 paints, at least 630 must draw less than a tenth of the window again.
    EXPECT_GE(smallPaints, paints * 9 / 10) << "an ordinary poll draws little of the window again";
}

} // namespace
