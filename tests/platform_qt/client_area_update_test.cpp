// What the main window hands Qt to show after a paint the program asks for: only where its pixels
// changed, while the window keeps the pixels of a full paint. Paints asked for with erasing, and
// those Qt asks for itself (an expose, a grab), show everything.

#include "platform/qt/qt_canvas.h"
#include "platform/qt/qt_main_window.h"
#include "shell/main_view.h"
#include "tests/platform_qt/qt_test_support.h"
#include "tests/support/running_engine.h"

#include <QImage>
#include <QLayout>
#include <QPaintEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr Rgb background{70, 140, 140};
constexpr int menuId = 104;

ResourceTable menuResources()
{
    ResourceTable resources;
    resources.menus.push_back({menuId, {{MenuItemTemplate::Kind::popup, "&File", 0, false, {}}}});
    return resources;
}

std::int64_t areaOf(const QRegion& region)
{
    std::int64_t area = 0;
    for (const QRect& rect : region)
        area += static_cast<std::int64_t>(rect.width()) * rect.height();
    return area;
}

// The regions of the paint events a widget receives, as Qt paints and then shows them.
class PaintRegions final : public QObject {
public:
    explicit PaintRegions(QWidget& widget) { widget.installEventFilter(this); }
    [[nodiscard]] QRegion take() { return std::exchange(seen_, QRegion()); }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QRegion seen_;
};

// A main window whose paint draws a frame of its size through `draw` and copies it in, as the
// shell's does.
struct FrameWindow {
    explicit FrameWindow(std::function<void(Canvas&)> drawFrame) : draw(std::move(drawFrame)) {}

    std::function<void(Canvas&)> draw;
    std::unique_ptr<QtPlatform> platform = makePlatform(menuResources());
    int paints = 0;
    WindowHandle handle =
        platform->createMainWindow({"Instruments", menuId, 0, background}, [this](WindowHandle, const Message& message) {
            if (message.kind == MessageKind::paint) {
                ++paints;
                Canvas& window = *message.canvas;
                const std::unique_ptr<Canvas> frame = window.createCompatible(window.width(), window.height());
                frame->fillRect(0, 0, window.width(), window.height(), background);
                draw(*frame);
                window.drawCanvas(0, 0, *frame);
            }
            return std::intptr_t{0};
        });
    std::optional<PaintRegions> regions;

    [[nodiscard]] ClientArea& client() const
    {
        return *dynamic_cast<MainWindow&>(*platform->windowWidget(handle)).clientArea();
    }

    // Shows the window with a client area of `size` and lets the paints of showing it pass, then
    // has it painted once as the program does: Qt's own paints leave the window's pixels apart
    // from the frame kept between paints, and the next paint copies all of that frame.
    void showAndSettle(Size size)
    {
        auto& window = dynamic_cast<MainWindow&>(*platform->windowWidget(handle));
        window.layout()->activate();
        window.resize(window.size() + QSize(size.width, size.height) - client().size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 2000));
        int seen = -1;
        ASSERT_TRUE(processEventsUntil([&] {
            const int before = seen;
            seen = paints;
            processEventsFor(30);
            return paints > 0 && paints == before;
        }));
        ASSERT_EQ(platform->clientSize(handle), size);
        const int before = paints;
        platform->invalidate(handle, Erase::no);
        settle(before);
        regions.emplace(client());
    }

    // Lets the event loop run until the procedure has painted and Qt has shown the paint.
    void settle(int paintsBefore)
    {
        EXPECT_TRUE(processEventsUntil([&] { return paints > paintsBefore; }));
        processEventsFor(20);
    }

    // The client area's pixels as the window shows them.
    [[nodiscard]] QImage shown() const
    {
        const Size size = platform->clientSize(handle);
        const auto png = platform->windowPicturePng(handle, {0, 0, size.width, size.height});
        if (!png)
            return {};
        return QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG").convertToFormat(QImage::Format_RGB32);
    }
};

// `draw` on a canvas of its own, from scratch.
QImage fullPaint(Size size, const std::function<void(Canvas&)>& draw)
{
    QtCanvasCache cache;
    QtCanvas full(cache, size.width, size.height);
    full.fillRect(0, 0, size.width, size.height, background);
    draw(full);
    return full.image()->convertToFormat(QImage::Format_RGB32);
}

// The pixels that differ, reported by the first few.
int differingPixels(const QImage& shown, const QImage& expected)
{
    if (shown.size() != expected.size()) {
        ADD_FAILURE() << "sizes differ";
        return -1;
    }
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) & RGB_MASK) != (expected.pixel(x, y) & RGB_MASK) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y;
    return wrong;
}

// A frame of two halves and a square whose colour a case may change.
constexpr Size squareClient{320, 200};
const QRect square(40, 30, 20, 20);

struct SquareFrame {
    Rgb colour{0, 200, 0};
    void operator()(Canvas& frame) const
    {
        frame.fillRect(0, 0, 160, 200, {200, 30, 30});
        frame.fillRect(160, 0, 320, 200, {30, 30, 200});
        frame.fillRect(square.left(), square.top(), square.right() + 1, square.bottom() + 1, colour);
    }
};

struct RequestCase {
    std::string name;
    // Changes the square (or not) and has the window painted.
    std::function<void(FrameWindow&, SquareFrame&)> act;
    QRegion painted; // what Qt paints and shows of the client area
};

void PrintTo(const RequestCase& request, std::ostream* out) { *out << request.name; }

const RequestCase requests[] = {
    {"PollChangesTheSquare",
     [](FrameWindow& window, SquareFrame& frame) {
         frame.colour = {250, 128, 0};
         const int before = window.paints;
         window.platform->invalidate(window.handle, Erase::no);
         window.settle(before);
     },
     square},
    {"PaintedAtOnceWithoutTheEventLoop",
     [](FrameWindow& window, SquareFrame& frame) {
         frame.colour = {250, 128, 0};
         window.platform->invalidate(window.handle, Erase::no);
         window.platform->updateWindow(window.handle);
     },
     square},
    {"SeveralRequestsGiveOnePaint",
     [](FrameWindow& window, SquareFrame& frame) {
         frame.colour = {250, 128, 0};
         const int before = window.paints;
         for (int i = 0; i < 3; ++i)
             window.platform->invalidate(window.handle, Erase::no);
         window.settle(before);
         EXPECT_EQ(window.paints, before + 1);
     },
     square},
    {"NothingChanged",
     [](FrameWindow& window, SquareFrame&) {
         const int before = window.paints;
         window.platform->invalidate(window.handle, Erase::no);
         window.settle(before);
     },
     QRegion()},
    {"Erased",
     [](FrameWindow& window, SquareFrame&) {
         const int before = window.paints;
         window.platform->invalidate(window.handle, Erase::yes);
         window.settle(before);
     },
     QRect(0, 0, squareClient.width, squareClient.height)},
    {"QtPaintsAnotherPartWhileAPaintIsPending",
     [](FrameWindow& window, SquareFrame& frame) {
         frame.colour = {250, 128, 0};
         const int before = window.paints;
         window.platform->invalidate(window.handle, Erase::no);
         window.client().repaint(QRect(200, 100, 10, 10)); // shows the last frame there
         window.settle(before);
         EXPECT_EQ(window.paints, before + 1);
     },
     QRegion(square) + QRect(200, 100, 10, 10)},
    {"ExposedByTheWindowSystem",
     [](FrameWindow& window, SquareFrame& frame) {
         frame.colour = {250, 128, 0};
         const int before = window.paints;
         window.client().update(); // as Qt does for a part exposed
         window.settle(before);
     },
     QRect(0, 0, squareClient.width, squareClient.height)},
};

class ClientAreaRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ClientAreaRequest, ShowsOnlyWhatChangedAndTheFullPaintsPixels)
{
    SquareFrame frame;
    FrameWindow window([&frame](Canvas& canvas) { frame(canvas); });
    window.showAndSettle(squareClient);
    (void)window.regions->take();

    GetParam().act(window, frame);
    const QRegion painted = window.regions->take();
    EXPECT_EQ(painted, GetParam().painted) << "painted " << areaOf(painted) << " pixels";
    EXPECT_EQ(differingPixels(window.shown(), fullPaint(squareClient, frame)), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, ClientAreaRequest, ::testing::ValuesIn(requests),
                         [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

// A grab between a paint done ahead on the surface and Qt's showing it: the grab paints itself
// from scratch, as the surface has nothing to give it.
TEST(ClientAreaGrab, BeforeThePaintDoneAheadIsShownHoldsTheWholeFrame)
{
    SquareFrame frame;
    FrameWindow window([&frame](Canvas& canvas) { frame(canvas); });
    window.showAndSettle(squareClient);
    frame.colour = {128, 0, 255};
    const int before = window.paints;
    window.platform->invalidate(window.handle, Erase::yes);
    QCoreApplication::sendPostedEvents(&window.client(), QEvent::MetaCall); // the paint, not Qt's
    ASSERT_EQ(window.paints, before + 1);
    const QImage grabbed = window.client().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(differingPixels(grabbed, fullPaint(squareClient, frame)), 0);
    EXPECT_EQ(differingPixels(window.shown(), fullPaint(squareClient, frame)), 0);
}

// The main window's instruments polled: needles, read-outs and the chart's newest step move; a
// new pressure range and the chart zoomed in and out change more. Every poll shows the pixels of
// a full paint, and an ordinary one hands Qt a small part of the window.
TEST(ClientAreaPolls, InstrumentsShowOnlyWhatMovedAndEqualFullPaints)
{
    // The instruments keep state from paint to paint (the chart steps on with each): the full
    // paint is made of a twin scene alongside every paint of the window's.
    // Besides the engine's values, a new pressure range and the chart zoomed in and out.
    struct Scene : RunningEngine {
        using RunningEngine::RunningEngine;
        void poll(int i)
        {
            state.pressureMax = i < 20 ? 12.0 : 15.0;
            state.zoomed = i >= 30 && i < 35;
            RunningEngine::poll(i);
        }
    };
    const Size size{760, 480};
    Scene shownScene(size.width, size.height);
    Scene fullScene(size.width, size.height);
    for (Scene* scene : {&shownScene, &fullScene})
        scene->poll(0);
    int poll = 0;
    QImage expected;
    FrameWindow window([&](Canvas& frame) {
        shownScene.paint(frame, poll);
        expected = fullPaint(size, [&](Canvas& full) { fullScene.paint(full, poll); });
    });
    window.showAndSettle(size);

    constexpr int polls = 45;
    int smallPolls = 0;
    for (poll = 1; poll <= polls; ++poll) {
        shownScene.poll(poll);
        fullScene.poll(poll);
        (void)window.regions->take();
        const int before = window.paints;
        window.platform->invalidate(window.handle, Erase::no);
        window.settle(before);
        const double share = static_cast<double>(areaOf(window.regions->take())) / (size.width * size.height);
        if (share <= 0.15)
            ++smallPolls;
        ASSERT_EQ(differingPixels(window.shown(), expected), 0) << "poll " << poll << ", " << share * 100 << " % shown";
    }
    // All but zooming in and out, which change most of the window.
    EXPECT_GE(smallPolls, polls * 9 / 10) << "an ordinary poll shows little of the window";
}

} // namespace
