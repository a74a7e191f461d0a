// Pictures of what the main window shows: its pixels as PNG bytes, cut to the client area, and
// current even when a paint was still pending.

#include "platform/qt/qt_main_window.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QImage>
#include <QLayout>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr Rgb background{64, 128, 128};
constexpr Rgb left{200, 30, 30};
constexpr Rgb right{30, 30, 200};
constexpr Rgb mark{250, 250, 0};
constexpr Size clientArea{320, 200};
constexpr int menuId = 104;

// A menu bar, so that the client area lies below it on the window's surface.
ResourceTable menuResources()
{
    ResourceTable resources;
    resources.menus.push_back({menuId, {{MenuItemTemplate::Kind::popup, "&File", 0, false, {}}}});
    return resources;
}

QRgb toQRgb(Rgb colour) { return qRgb(colour.r, colour.g, colour.b); }

// A main window whose paint draws a frame of its own size (as the shell's view does) with a red
// left half, a blue right half and a square whose colour the test changes, then a mark straight
// on the window, past the frame.
struct PaintedWindow {
    std::unique_ptr<QtPlatform> platform = makePlatform(menuResources());
    Rgb square{0, 200, 0};
    int paints = 0;
    WindowHandle handle =
        platform->createMainWindow({"Chart", menuId, 0, background}, [this](WindowHandle, const Message& message) {
            if (message.kind == MessageKind::paint)
                paint(*message.canvas);
            return std::intptr_t{0};
        });

    void paint(Canvas& window)
    {
        ++paints;
        const int width = window.width();
        const int height = window.height();
        const std::unique_ptr<Canvas> frame = window.createCompatible(width, height);
        frame->fillRect(0, 0, width / 2, height, left);
        frame->fillRect(width / 2, 0, width, height, right);
        frame->fillRect(40, 30, 60, 50, square);
        window.drawCanvas(0, 0, *frame);
        window.fillRect(width - 10, height - 10, width, height, mark);
    }

    // What the paint leaves at a point of the client area.
    [[nodiscard]] QRgb expectedAt(int x, int y) const
    {
        const Size client = platform->clientSize(handle);
        if (x >= client.width - 10 && y >= client.height - 10)
            return toQRgb(mark);
        if (x >= 40 && x < 60 && y >= 30 && y < 50)
            return toQRgb(square);
        return toQRgb(x < client.width / 2 ? left : right);
    }

    // Shows the window with a client area of clientArea's size and lets the paints of showing
    // it pass.
    void showAndSettle()
    {
        MainWindow& window = *dynamic_cast<MainWindow*>(platform->windowWidget(handle));
        window.layout()->activate();
        ASSERT_GT(window.clientArea()->mapTo(&window, QPoint(0, 0)).y(), 0) << "below the menu bar";
        window.resize(window.size() + QSize(clientArea.width, clientArea.height) - window.clientArea()->size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 2000));
        int seen = -1;
        ASSERT_TRUE(processEventsUntil([&] {
            const int before = seen;
            seen = paints;
            processEventsFor(30);
            return paints > 0 && paints == before;
        }));
    }

    [[nodiscard]] std::optional<QImage> picture(const PixelRect& area) const
    {
        const std::optional<std::vector<std::uint8_t>> png = platform->windowPicturePng(handle, area);
        if (!png)
            return std::nullopt;
        return QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG");
    }

    // Every pixel of the picture against the paint, `area` being what it shows.
    void expectShows(const std::optional<QImage>& taken, const PixelRect& area) const
    {
        ASSERT_TRUE(taken.has_value()) << "no picture";
        const QImage& picture = *taken;
        ASSERT_EQ(picture.width(), area.right - area.left);
        ASSERT_EQ(picture.height(), area.bottom - area.top);
        int wrong = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if ((picture.pixel(x - area.left, y - area.top) & RGB_MASK) != (expectedAt(x, y) & RGB_MASK) &&
                    ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y;
        EXPECT_EQ(wrong, 0);
    }
};

struct AreaCase {
    std::string name;
    PixelRect asked;
    PixelRect shown; // of the 320 x 200 client area
};

const AreaCase areas[] = {
    {"Whole", {0, 0, 320, 200}, {0, 0, 320, 200}},
    {"AcrossTheSquareAndTheHalves", {35, 25, 200, 60}, {35, 25, 200, 60}},
    {"OnePixel", {45, 35, 46, 36}, {45, 35, 46, 36}},
    {"PartlyOutsideEveryEdge", {-30, -20, 5000, 4000}, {0, 0, 320, 200}},
    {"OverTheBottomRightCorner", {250, 150, 400, 300}, {250, 150, 320, 200}},
};

void PrintTo(const AreaCase& area, std::ostream* out) { *out << area.name; }

class WindowPictureArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(WindowPictureArea, ShowsTheAreaCutToTheClientArea)
{
    PaintedWindow window;
    window.showAndSettle();
    ASSERT_EQ(window.platform->clientSize(window.handle), clientArea);
    const int paintsBefore = window.paints;
    window.expectShows(window.picture(GetParam().asked), GetParam().shown);
    EXPECT_EQ(window.paints, paintsBefore) << "nothing pending: the pixels shown, without a paint";
}

INSTANTIATE_TEST_SUITE_P(Areas, WindowPictureArea, ::testing::ValuesIn(areas),
                         [](const ::testing::TestParamInfo<AreaCase>& param) { return param.param.name; });

TEST(WindowPicture, NothingWhenNothingOfTheAreaIsInTheClientAreaOrTheWindowIsUnknown)
{
    PaintedWindow window;
    window.showAndSettle();
    const Size client = window.platform->clientSize(window.handle);
    const PixelRect outside[] = {
        {client.width, 0, client.width + 50, 50},   // beside it
        {0, client.height, 50, client.height + 50}, // below it
        {-50, -50, 0, 0},                           // above and left, touching the corner
        {10, 10, 10, 60},                           // no width
        {60, 60, 10, 10},                           // turned over
    };
    for (const PixelRect& area : outside)
        EXPECT_EQ(window.platform->windowPicturePng(window.handle, area), std::nullopt)
            << area.left << ", " << area.top << ", " << area.right << ", " << area.bottom;
    EXPECT_EQ(window.platform->windowPicturePng(window.handle + 100, {0, 0, 10, 10}), std::nullopt);
    window.platform->destroyWindow(window.handle);
    EXPECT_EQ(window.platform->windowPicturePng(window.handle, {0, 0, 10, 10}), std::nullopt);
}

TEST(WindowPicture, APendingPaintIsDoneFirstAndShows)
{
    PaintedWindow window;
    window.showAndSettle();
    const PixelRect area{30, 20, 70, 60};
    window.expectShows(window.picture(area), area);

    // Both ways of asking: with the background erased first and without.
    for (const Erase erase : {Erase::no, Erase::yes}) {
        window.square = erase == Erase::no ? Rgb{255, 128, 0} : Rgb{128, 0, 255};
        window.platform->invalidate(window.handle, erase);
        const int paintsBefore = window.paints;
        window.expectShows(window.picture(area), area); // no event loop in between
        EXPECT_EQ(window.paints, paintsBefore + 1);
    }
}

// Not shown yet, hidden after it was shown (its surface stays behind, stale), or shown but not
// exposed yet (Qt has painted nothing of it).
TEST(WindowPicture, AWindowOffScreenIsPaintedIntoThePicture)
{
    enum class Before { nothing, shownAndHidden, justShown };
    for (const Before before : {Before::nothing, Before::shownAndHidden, Before::justShown}) {
        SCOPED_TRACE(static_cast<int>(before));
        PaintedWindow window;
        if (before == Before::shownAndHidden) {
            window.showAndSettle();
            window.platform->windowWidget(window.handle)->hide();
        } else if (before == Before::justShown) {
            window.platform->windowWidget(window.handle)->show();
        }
        const Size client = window.platform->clientSize(window.handle);
        ASSERT_GT(client.width, 60);
        ASSERT_GT(client.height, 50);
        const PixelRect area{0, 0, client.width, client.height};
        for (const Erase erase : {Erase::yes, Erase::no}) {
            window.square = erase == Erase::no ? Rgb{255, 128, 0} : Rgb{128, 0, 255};
            window.platform->invalidate(window.handle, erase);
            window.expectShows(window.picture(area), area);
        }
    }
}

// A surface on a screen of higher density: the part of an area is in device pixels.
TEST(WindowPicture, ThePartOfADenseSurfaceIsInDevicePixels)
{
    struct Case {
        qreal ratio;
        QRect area;
        QRect devicePart; // where the part lies on the surface, in device pixels
    };
    const Case cases[] = {
        {1.0, {10, 5, 20, 10}, {10, 5, 20, 10}},
        {2.0, {10, 5, 20, 10}, {20, 10, 40, 20}},
        {1.5, {1, 1, 3, 3}, {2, 2, 4, 4}},          // edges at 1.5 and 6 round to 2 and 6
        {2.0, {90, 40, 50, 50}, {180, 80, 20, 20}}, // cut to the surface
    };
    for (const Case& c : cases) {
        // Every device pixel its own colour, so that the part shows where it came from.
        QImage surface(static_cast<int>(100 * c.ratio), static_cast<int>(50 * c.ratio), QImage::Format_RGB32);
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                surface.setPixel(x, y, qRgb(x, y, 7));
        surface.setDevicePixelRatio(c.ratio);
        const QImage part = imagePart(surface, c.area);
        ASSERT_EQ(part.size(), c.devicePart.size()) << "ratio " << c.ratio;
        EXPECT_EQ(part.pixel(0, 0), surface.pixel(c.devicePart.topLeft())) << "ratio " << c.ratio;
        EXPECT_EQ(part.pixel(part.width() - 1, part.height() - 1), surface.pixel(c.devicePart.bottomRight()))
            << "ratio " << c.ratio;
    }
}

} // namespace
