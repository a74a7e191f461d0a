// The main window: menu from the template, drawing area, keys, status bar, close and destroy.

#include "platform/qt/qt_main_window.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <string>
#include <vector>

namespace {

// The id under which menuResources registers the menu and which RecordedWindow names in
// createMainWindow. The two must agree for the window to get this menu bar.
constexpr int menuId = 104;
// Command ids are looked up through menuAction and come back as the id of command messages. They
// only need to differ from one another.
constexpr int connectCommand = 40001;
constexpr int exitCommand = 40009;
constexpr int zoomCommand = 40010;
constexpr int deepCommand = 40011;
// The window's background colour. The paint test expects pixels its procedure did not draw to read
// back as exactly this value.
constexpr Rgb background{64, 128, 128};

// The checked flag sets the item's initial check mark. That is why Zoom reads as checked straight
// after creation, before any checkMenuItem call.
MenuItemTemplate command(std::string text, int id, bool checked = false)
{
    return {MenuItemTemplate::Kind::command, std::move(text), id, checked, {}};
}

// A popup has no command id of its own. Its items become a submenu, and popups may nest, as More
// does inside View.
MenuItemTemplate popup(std::string text, std::vector<MenuItemTemplate> items)
{
    return {MenuItemTemplate::Kind::popup, std::move(text), 0, false, std::move(items)};
}

// Shows up as a QAction for which isSeparator is true, which actionTexts renders as "---".
const MenuItemTemplate separator{MenuItemTemplate::Kind::separator, "", 0, false, {}};

// A 2 x 2 icon in XPM form.
const char* const iconXpm[] = {"2 2 2 1", "  c None", "x c #408080", "x ", " x"};

// Registers icon 105 (the XPM above) and the menu under menuId. The texts, ampersands and run of
// spaces before F12 included, are what the menu test expects to read back unchanged.
ResourceTable menuResources()
{
    ResourceTable resources;
    resources.icons.push_back({105, iconXpm});
    resources.menus.push_back(
        {menuId,
         {
             popup("&File", {command("&Connect        F12", connectCommand), separator, command("E&xit", exitCommand)}),
             popup("&View", {command("&Zoom", zoomCommand, true), popup("&More", {command("Deep", deepCommand)})}),
         }});
    return resources;
}

// A main window whose procedure records every message.
struct RecordedWindow {
    // Members initialise in declaration order, and handle's initialiser uses platform, messages
    // and onMessage. All three must stay declared above handle, because the create message arrives
    // while handle is still being built.
    std::unique_ptr<QtPlatform> platform = makePlatform(menuResources());
    std::vector<Message> messages;
    std::function<void(WindowHandle, const Message&)> onMessage;
    // The procedure records every message first, then forwards it to onMessage if one is set, and
    // always answers 0. A handler assigned after construction therefore never sees create.
    WindowHandle handle =
        platform->createMainWindow({"KST2 Corvane v.5.5", menuId, 105, background},
                                   [this](WindowHandle window, const Message& message) -> std::intptr_t {
                                       messages.push_back(message);
                                       if (onMessage)
                                           onMessage(window, message);
                                       return 0;
                                   });

    // Dereferences the widget without a check, so it may only be called while the handle is live.
    // After destroyWindow, windowWidget returns nullptr.
    [[nodiscard]] MainWindow& window() const { return *dynamic_cast<MainWindow*>(platform->windowWidget(handle)); }
    // Counts over everything recorded so far. Tests clear messages beforehand when they want only
    // later arrivals.
    [[nodiscard]] long count(MessageKind kind) const
    {
        return std::count_if(messages.begin(), messages.end(), [&](const Message& m) { return m.kind == kind; });
    }
};

// Flattens one menu level into comparable strings: separators become "---" and every other action
// gives its text as stored.
std::vector<std::string> actionTexts(const QList<QAction*>& actions)
{
    std::vector<std::string> texts;
    for (const QAction* action : actions)
        texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    return texts;
}

} // namespace

// Create is already the first recorded message when the constructor finishes, so it is sent
// synchronously during createMainWindow, not queued.
TEST(QtMainWindow, createArrivesBeforeCreateMainWindowReturns)
{
    RecordedWindow recorded;
    ASSERT_NE(recorded.handle, noWindow);
    ASSERT_FALSE(recorded.messages.empty());
    EXPECT_EQ(recorded.messages.front().kind, MessageKind::create);
    EXPECT_EQ(recorded.platform->windowTitle(recorded.handle), "KST2 Corvane v.5.5");
    recorded.platform->setWindowTitle(recorded.handle, "Playback");
    EXPECT_EQ(recorded.window().windowTitle(), "Playback");
    // The icon comes from XPM resource 105, named in the window description.
    EXPECT_FALSE(recorded.window().windowIcon().isNull());
}

TEST(QtMainWindow, menuBarFollowsTheTemplateAndPostsCommands)
{
    RecordedWindow recorded;
    MainWindow& window = recorded.window();
    const QList<QAction*> bar = window.menuBar()->actions();
    EXPECT_EQ(actionTexts(bar), (std::vector<std::string>{"&File", "&View"}));
    // Asserted before indexing bar[0] and bar[1] below, so a short menu bar fails cleanly.
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(actionTexts(bar[0]->menu()->actions()),
              (std::vector<std::string>{"&Connect        F12", "---", "E&xit"}));
    EXPECT_EQ(actionTexts(bar[1]->menu()->actions()), (std::vector<std::string>{"&Zoom", "&More"}));
    // The submenu of More, the second action of View, holds Deep, which shows that nesting goes
    // deeper than one level.
    EXPECT_EQ(actionTexts(bar[1]->menu()->actions()[1]->menu()->actions()), (std::vector<std::string>{"Deep"}));

    QtPlatform& platform = *recorded.platform;
    EXPECT_TRUE(platform.isMenuItemChecked(recorded.handle, zoomCommand));
    EXPECT_TRUE(window.menuAction(zoomCommand)->isChecked());
    platform.checkMenuItem(recorded.handle, zoomCommand, false);
    platform.checkMenuItem(recorded.handle, connectCommand, true);
    // An unknown id is ignored; the checks that follow show that no existing item changed because
    // of it.
    platform.checkMenuItem(recorded.handle, 12345, true); // no such item: harmless
    EXPECT_FALSE(platform.isMenuItemChecked(recorded.handle, zoomCommand));
    EXPECT_FALSE(window.menuAction(zoomCommand)->isChecked());
    EXPECT_TRUE(platform.isMenuItemChecked(recorded.handle, connectCommand));
    EXPECT_TRUE(window.menuAction(connectCommand)->isChecked());

    // Choosing items posts their commands; the check marks stay as the program set them.
    window.menuAction(connectCommand)->trigger();
    window.menuAction(deepCommand)->trigger();
    EXPECT_EQ(recorded.count(MessageKind::command), 0) << "posted, not sent";
    ASSERT_TRUE(processEventsUntil([&] { return recorded.count(MessageKind::command) == 2; }));
    std::vector<int> commands;
    for (const Message& message : recorded.messages)
        if (message.kind == MessageKind::command)
            commands.push_back(message.id);
    EXPECT_EQ(commands, (std::vector<int>{connectCommand, deepCommand}));
    EXPECT_TRUE(window.menuAction(connectCommand)->isChecked());
    EXPECT_FALSE(window.menuAction(deepCommand)->isChecked());
}

TEST(QtMainWindow, keysBecomeKeyDownAndCharacterMessages)
{
    // One key press and the exact message kinds and ids it must produce, in order.
    struct KeyCase {
        Qt::Key key;
        std::vector<std::pair<MessageKind, int>> expected;
    };
    // Function keys count up from keyF1, so F10 is keyF1 + 9 and F12 is keyF1 + 11, and they give
    // no character message. Escape and A also give a character: A without Shift gives keyDown 'A'
    // then character 'a'.
    const std::vector<KeyCase> cases = {
        {Qt::Key_F1, {{MessageKind::keyDown, keyF1}}},
        {Qt::Key_F10, {{MessageKind::keyDown, keyF1 + 9}}},
        {Qt::Key_F12, {{MessageKind::keyDown, keyF1 + 11}}},
        {Qt::Key_Escape, {{MessageKind::keyDown, keyEscape}, {MessageKind::character, characterEscape}}},
        {Qt::Key_A, {{MessageKind::keyDown, 'A'}, {MessageKind::character, 'a'}}},
    };
    RecordedWindow recorded;
    recorded.window().show();
    // The window must be active, or QApplication::focusWidget() can be null and keyClick would
    // reach nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorded.window(), 2000));
    for (const KeyCase& testCase : cases) {
        // Cleared per case so that each case compares only the messages of its own key.
        recorded.messages.clear();
        // To the widget with the focus, through the shortcut map, as a real key press goes.
        QTest::keyClick(QApplication::focusWidget(), testCase.key);
        std::vector<std::pair<MessageKind, int>> got;
        for (const Message& message : recorded.messages)
            got.emplace_back(message.kind, message.id);
        EXPECT_EQ(got, testCase.expected) << "key " << testCase.key;
    }
    // After all the keys, focus is still on the drawing area, so keys go to the client widget
    // rather than to the frame or the menu bar.
    EXPECT_EQ(QApplication::focusWidget(), recorded.platform->clientWidget(recorded.handle));
}

TEST(QtMainWindow, sizeMessagesCarryTheDrawingAreaSize)
{
    RecordedWindow recorded;
    // The status bar is created first so that clientSize already excludes it. Width matches the
    // window, while height is less than the window's but more than half of it.
    recorded.platform->createStatusBar(recorded.handle, 103);
    const Size beforeShown = recorded.platform->clientSize(recorded.handle);
    EXPECT_EQ(beforeShown.width, recorded.window().width());
    EXPECT_LT(beforeShown.height, recorded.window().height());
    EXPECT_GT(beforeShown.height, recorded.window().height() / 2);

    // Maximizing is asynchronous. The wait ends only when the last recorded message is a size
    // message whose width and height equal the client widget's final size.
    recorded.platform->showMaximized(recorded.handle);
    QWidget* client = recorded.platform->clientWidget(recorded.handle);
    ASSERT_TRUE(processEventsUntil([&] {
        return !recorded.messages.empty() && recorded.messages.back().kind == MessageKind::size &&
               recorded.window().isMaximized() && recorded.messages.back().width == client->width() &&
               recorded.messages.back().height == client->height();
    }));
    const Size size = recorded.platform->clientSize(recorded.handle);
    EXPECT_EQ(size, (Size{client->width(), client->height()}));
    EXPECT_EQ(size.width, recorded.window().width());
    EXPECT_LT(size.height, recorded.window().height()) << "menu and status bar are not client area";
}

TEST(QtMainWindow, paintRequestsGiveOnePaintDrawnThroughTheCanvas)
{
    RecordedWindow recorded;
    // Draws through an off-screen 20 x 20 canvas copied to (10, 10), so red covers pixels 10 to 29
    // on both axes. That is why (29, 29) is red and (30, 30) is background.
    recorded.onMessage = [](WindowHandle, const Message& message) {
        if (message.kind != MessageKind::paint)
            return;
        // Drawn off-screen and copied in, as the main window's frame is.
        const std::unique_ptr<Canvas> frame = message.canvas->createCompatible(20, 20);
        frame->fillRect(0, 0, 20, 20, {255, 0, 0});
        message.canvas->drawCanvas(10, 10, *frame);
    };
    recorded.window().resize(300, 200);
    recorded.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorded.window(), 2000));
    // Let the paints of showing the window pass first.
    long paints = -1;
    ASSERT_TRUE(processEventsUntil([&] {
        const long before = paints;
        paints = recorded.count(MessageKind::paint);
        processEventsFor(30);
        return paints > 0 && paints == before;
    }));

    recorded.messages.clear();
    // updateWindow delivers the pending paint synchronously, counted without running the event
    // loop. A second call with nothing invalid delivers none.
    recorded.platform->invalidate(recorded.handle, Erase::yes);
    recorded.platform->updateWindow(recorded.handle);
    EXPECT_EQ(recorded.count(MessageKind::paint), 1) << "updateWindow paints at once";
    recorded.platform->updateWindow(recorded.handle);
    EXPECT_EQ(recorded.count(MessageKind::paint), 1) << "nothing pending: no paint";

    recorded.messages.clear();
    // Three invalidations before the loop runs coalesce into one paint; the extra 50 ms confirms
    // that no second paint follows.
    for (int request = 0; request < 3; ++request)
        recorded.platform->invalidate(recorded.handle, Erase::no);
    ASSERT_TRUE(processEventsUntil([&] { return recorded.count(MessageKind::paint) > 0; }));
    processEventsFor(50);
    EXPECT_EQ(recorded.count(MessageKind::paint), 1);

    // Reads back the widget's rendered pixels to check the canvas copy and the erased background.
    const QImage shot = recorded.platform->clientWidget(recorded.handle)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(29, 29), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(background.r, background.g, background.b));
}

TEST(QtMainWindow, statusBarPartsSitAtTheirRightEdges)
{
    RecordedWindow recorded;
    QtPlatform& platform = *recorded.platform;
    // Before createStatusBar, the width is 0 rather than a failure.
    EXPECT_EQ(platform.statusBarWidth(recorded.handle), 0) << "no status bar yet";
    platform.createStatusBar(recorded.handle, 103);
    // Parts are given by their right edges, and -1 runs to the bar's end. Part 0 spans 0 to 149,
    // part 1 spans 150 to 599 (width 450), and part 3 spans 1050 to 1199. Text for part 300 is
    // dropped and reads back as "".
    platform.setStatusParts(recorded.handle, {150, 600, 1050, -1});
    platform.setStatusText(recorded.handle, 0, "KST2 Serial No.:");
    platform.setStatusText(recorded.handle, 3, "Not connected");
    platform.setStatusText(recorded.handle, 300, "ignored");
    recorded.window().resize(1200, 500);
    recorded.window().show();
    // Waits for layout, so the bar has its final 1200-pixel width before any geometry is checked.
    ASSERT_TRUE(processEventsUntil([&] { return recorded.window().statusBar()->width() == 1200; }));

    EXPECT_EQ(platform.statusBarWidth(recorded.handle), 1200);
    EXPECT_EQ(platform.statusText(recorded.handle, 0), "KST2 Serial No.:");
    EXPECT_EQ(platform.statusText(recorded.handle, 3), "Not connected");
    EXPECT_EQ(platform.statusText(recorded.handle, 1), "");
    EXPECT_EQ(platform.statusText(recorded.handle, 300), "");
    const MainWindow& window = recorded.window();
    EXPECT_EQ(window.statusPart(0)->geometry().left(), 0);
    EXPECT_EQ(window.statusPart(0)->geometry().right(), 149);
    EXPECT_EQ(window.statusPart(1)->geometry().left(), 150);
    EXPECT_EQ(window.statusPart(1)->width(), 450);
    EXPECT_EQ(window.statusPart(3)->geometry().left(), 1050);
    EXPECT_GT(window.statusPart(3)->width(), 100);
    EXPECT_EQ(window.statusPart(3)->text(), "Not connected");
    // Four parts were set, so index 4 has no widget.
    EXPECT_EQ(window.statusPart(4), nullptr);

    // Fewer parts: the texts of the parts that remain stay.
    platform.setStatusParts(recorded.handle, {120, -1});
    EXPECT_EQ(window.statusPart(0)->text(), "KST2 Serial No.:");
    // Only two parts remain, so index 2 is gone.
    EXPECT_EQ(window.statusPart(2), nullptr);
}

TEST(QtMainWindow, closeBoxAsksTheProcedureWhichDestroysTheWindow)
{
    RecordedWindow recorded;
    QtPlatform& platform = *recorded.platform;
    // While agree is false, the procedure ignores close, which leaves the window open.
    bool agree = false;
    recorded.onMessage = [&](WindowHandle window, const Message& message) {
        if (message.kind == MessageKind::close && agree)
            platform.destroyWindow(window); // from inside the window's own close request
    };
    // A 1 ms timer, so the test can later show that destroying the window stops it.
    platform.setTimer(recorded.handle, 5001, 1);
    recorded.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorded.window(), 2000));

    QPointer<QWidget> widget = &recorded.window();
    // close() only asks the procedure. One close message arrives, and the window stays visible
    // because nothing destroyed it.
    widget->close();
    EXPECT_EQ(recorded.count(MessageKind::close), 1);
    EXPECT_TRUE(widget->isVisible()) << "the procedure said no";

    agree = true;
    // This time the procedure destroys the window from inside the close request. The destroy
    // message arrives and the handle unmaps at once, but the widget itself is deleted later from
    // the event loop, which the QPointer tracks.
    widget->close();
    EXPECT_EQ(recorded.count(MessageKind::destroy), 1);
    EXPECT_EQ(platform.windowWidget(recorded.handle), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return widget.isNull(); })) << "deleted from the event loop";

    // The tick count is taken after destruction, and none are added during a further 30 ms.
    const long ticks = recorded.count(MessageKind::timer);
    processEventsFor(30);
    EXPECT_EQ(recorded.count(MessageKind::timer), ticks) << "its timers died with it";
    // The stale handle is handled quietly: invalidate does nothing, clientSize is an empty Size,
    // and send answers 0.
    platform.invalidate(recorded.handle, Erase::yes); // a handle that is gone: harmless
    EXPECT_EQ(platform.clientSize(recorded.handle), Size{});
    EXPECT_EQ(platform.send(recorded.handle, Message::user(0x8000)), 0);
}
