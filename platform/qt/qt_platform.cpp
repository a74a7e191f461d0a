#include "platform/qt/qt_platform.h"

#include <QScreen>

#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_termination.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A posted message on its way to the GUI thread.
class PostedMessageEvent final : public QEvent {
public:
    PostedMessageEvent(WindowHandle window, const Message& message)
        : QEvent(eventType()), window_(window), message_(message)
    {}

    [[nodiscard]] static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    [[nodiscard]] WindowHandle window() const { return window_; }
    [[nodiscard]] const Message& message() const { return message_; }

private:
    WindowHandle window_;
    Message message_;
};

} // namespace

// Receives posted messages and timer ticks on the GUI thread. Qt queues posted events in order,
// also across threads, and keeps delivering them and timer ticks inside nested loops (modal
// dialogs, message boxes).
class MessageDispatcher final : public QObject {
public:
    explicit MessageDispatcher(QtPlatform& platform) : platform_(platform) {}

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == PostedMessageEvent::eventType()) {
            const auto* posted = static_cast<PostedMessageEvent*>(event);
            platform_.deliverPosted(posted->window(), posted->message());
            return true;
        }
        return QObject::event(event);
    }

    void timerEvent(QTimerEvent* event) override { platform_.onQtTimer(event->timerId()); }

private:
    QtPlatform& platform_;
};

namespace {

constexpr int guiFontPixels = 12;

} // namespace

QtPlatform::QtPlatform(int& argc, char** argv, const ResourceTable& resources) : resources_(resources)
{
    if (QCoreApplication::instance() == nullptr)
        ownApplication_ = std::make_unique<QApplication>(argc, argv);
    // Only the window procedure ends the program (its destroy message quits); closing the last
    // window or dialog must not.
    QApplication::setQuitOnLastWindowClosed(false);
    // The layouts place their texts for a small sans-serif system font. Liberation Sans
    // (fonts-liberation2) at 12 pixels has the width for the legends' units inside their boxes
    // and the status bar's serial number inside its part. A program that made its own
    // application (a test) keeps its font.
    if (ownApplication_) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(guiFontPixels);
        QApplication::setFont(font);
    }
    dispatcher_ = std::make_unique<MessageDispatcher>(*this);
    terminationWatch_ = new TerminationWatch(dispatcher_.get());
}

QtPlatform::~QtPlatform()
{
    for (const auto& [qtTimerId, key] : timerKeys_)
        dispatcher_->killTimer(qtTimerId);
    timerKeys_.clear();
    timers_.clear();
    for (auto& [handle, record] : windows_)
        delete record.mainWindow.data();
    windows_.clear();
    for (const QPointer<QWidget>& window : retiredWindows_)
        delete window.data();
    retiredWindows_.clear();
    dispatcher_.reset(); // takes the termination watch along, which gives the signals back
}

MainWindow* QtPlatform::mainWindow(WindowHandle window) const
{
    const auto found = windows_.find(window);
    return found != windows_.end() ? found->second.mainWindow.data() : nullptr;
}

DialogWidget* QtPlatform::dialog(WindowHandle dialog) const
{
    const auto found = windows_.find(dialog);
    return found != windows_.end() ? found->second.dialog.data() : nullptr;
}

QWidget* QtPlatform::windowWidget(WindowHandle window) const
{
    if (MainWindow* main = mainWindow(window))
        return main;
    return dialog(window);
}

QWidget* QtPlatform::clientWidget(WindowHandle window) const
{
    MainWindow* main = mainWindow(window);
    return main != nullptr ? main->clientArea() : nullptr;
}

QWidget* QtPlatform::controlWidget(WindowHandle dialogHandle, int id) const
{
    DialogWidget* widget = dialog(dialogHandle);
    return widget != nullptr ? widget->control(id) : nullptr;
}

// ---- Windows

WindowHandle QtPlatform::createMainWindow(const MainWindowSpec& description, Procedure procedure)
{
    const WindowHandle handle = nextHandle_++;
    WindowDelivery delivery{
        [this, handle](const Message& message) { return send(handle, message); },
        [this, handle](const Message& message) { post(handle, message); },
        &canvasCache_,
    };
    auto* window = new MainWindow(description, resources_.findMenu(description.menuId),
                                  resources_.findIcon(description.iconId), std::move(delivery));
    WindowRecord& record = windows_[handle];
    record.procedure = std::make_shared<Procedure>(std::move(procedure));
    record.mainWindow = window;
    send(handle, {MessageKind::create});
    return handle;
}

void QtPlatform::destroyWindow(WindowHandle window)
{
    MainWindow* main = mainWindow(window);
    if (main == nullptr)
        return;
    send(window, {MessageKind::destroy});
    killTimersOf(window);
    windows_.erase(window);
    main->hide();
    std::erase_if(retiredWindows_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
    retiredWindows_.emplace_back(main);
    main->deleteLater();
}

void QtPlatform::showMaximized(WindowHandle window)
{
    // The size message comes when the window system has sized the window. Without a window
    // manager nobody maximises it: it starts out covering the screen's free area anyway.
    if (MainWindow* main = mainWindow(window)) {
        if (const QScreen* screen = main->screen())
            main->setGeometry(screen->availableGeometry());
        main->showMaximized();
    }
}

void QtPlatform::setWindowTitle(WindowHandle window, const std::string& title)
{
    if (QWidget* widget = windowWidget(window))
        widget->setWindowTitle(QString::fromStdString(title));
}

std::string QtPlatform::windowTitle(WindowHandle window) const
{
    const QWidget* widget = windowWidget(window);
    return widget != nullptr ? widget->windowTitle().toStdString() : std::string();
}

Size QtPlatform::clientSize(WindowHandle window) const
{
    // A window not shown yet has not laid out its menu, drawing area and status bar.
    if (MainWindow* main = mainWindow(window); main != nullptr && !main->isVisible())
        main->layout()->activate();
    const QWidget* widget = clientWidget(window);
    if (widget == nullptr)
        widget = dialog(window);
    return widget != nullptr ? Size{widget->width(), widget->height()} : Size{};
}

void QtPlatform::invalidate(WindowHandle window, Erase erase)
{
    if (MainWindow* main = mainWindow(window))
        main->clientArea()->requestPaint(erase);
    else if (DialogWidget* widget = dialog(window))
        widget->update();
}

void QtPlatform::updateWindow(WindowHandle window)
{
    if (MainWindow* main = mainWindow(window))
        main->clientArea()->paintIfPending();
}

std::optional<std::vector<std::uint8_t>> QtPlatform::windowPicturePng(WindowHandle window, const PixelRect& area)
{
    MainWindow* main = mainWindow(window);
    if (main == nullptr)
        return std::nullopt;
    const Size client = clientSize(window); // lays out a window not shown yet
    const PixelRect inside = area.intersected({0, 0, client.width, client.height});
    if (inside.empty())
        return std::nullopt;
    const QImage picture = main->clientArea()->picture(
        QRect(inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top));
    if (picture.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    // Opaque: the surface's alpha, where it has one, means nothing.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"))
        return std::nullopt;
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

// ---- Messages

void QtPlatform::post(WindowHandle window, const Message& message)
{
    QCoreApplication::postEvent(dispatcher_.get(), new PostedMessageEvent(window, message));
}

std::intptr_t QtPlatform::send(WindowHandle window, const Message& message)
{
    const auto found = windows_.find(window);
    if (found == windows_.end())
        return 0;
    // The procedure may destroy its own window; this reference keeps it alive until it returns.
    const std::shared_ptr<Procedure> procedure = found->second.procedure;
    if (!procedure || !*procedure)
        return 0;
    return (*procedure)(window, message);
}

bool QtPlatform::mayDeliver()
{
    terminationWatch_->runIfPending();
    return !quitRequested_;
}

void QtPlatform::deliverPosted(WindowHandle window, const Message& message)
{
    if (mayDeliver())
        send(window, message);
}

int QtPlatform::runMessageLoop()
{
    // quit may come before the loop runs (during start-up): then there is nothing to run.
    if (!quitRequested_) {
        loopRunning_ = true;
        const int code = QApplication::exec();
        loopRunning_ = false;
        if (!quitRequested_)
            exitCode_ = code;
    }
    quitRequested_ = false;
    return exitCode_;
}

void QtPlatform::quit(int exitCode)
{
    if (quitRequested_)
        return;
    quitRequested_ = true;
    exitCode_ = exitCode;
    endModalLoops();
    // Asked outside the loop, Qt would leave every later modal loop unable to start.
    if (loopRunning_)
        QCoreApplication::exit(exitCode);
}

void QtPlatform::endModalLoops()
{
    // Ours end as endDialog would end them, with -1 ...
    for (auto& [handle, record] : windows_) {
        if (record.dialog == nullptr || record.ended)
            continue;
        record.ended = true;
        record.endCode = -1;
        if (record.running)
            record.dialog->done(-1);
    }
    // ... and message boxes and file dialogs as Esc would, innermost first.
    QWidget* previous = nullptr;
    for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != previous;
         modal = QApplication::activeModalWidget()) {
        auto* box = qobject_cast<QDialog*>(modal);
        if (box == nullptr || !box->isVisible())
            break;
        box->reject();
        previous = modal;
    }
}

void QtPlatform::setTerminationHandler(std::function<void()> handler)
{
    terminationWatch_->setHandler(std::move(handler));
}

bool QtPlatform::terminationRequested() const { return terminationWatch_->requested(); }

// ---- Timers

namespace {

std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int QtPlatform::startQtTimer(const TimerKey& key, int delayMs)
{
    const int qtTimerId = dispatcher_->startTimer(delayMs, Qt::PreciseTimer);
    if (qtTimerId != 0)
        timerKeys_[qtTimerId] = key;
    return qtTimerId;
}

void QtPlatform::setTimer(WindowHandle window, int id, int periodMs)
{
    if (windows_.find(window) == windows_.end())
        return;
    const TimerKey key{window, id};
    TimerRecord& timer = timers_[key];
    if (timer.qtTimerId != 0) {
        dispatcher_->killTimer(timer.qtTimerId);
        timerKeys_.erase(timer.qtTimerId);
    }
    timer.periodMs = std::max(1, periodMs);
    timer.dueMs = monotonicMs() + timer.periodMs;
    // Set again inside its own tick (a reconnect under a message box): armed once the tick is
    // over, so that the procedure is not entered a second time meanwhile.
    timer.qtTimerId = ticking_.count(key) != 0 ? 0 : startQtTimer(key, timer.periodMs);
}

void QtPlatform::killTimer(WindowHandle window, int id)
{
    const auto found = timers_.find({window, id});
    if (found == timers_.end())
        return;
    if (found->second.qtTimerId != 0) {
        dispatcher_->killTimer(found->second.qtTimerId);
        timerKeys_.erase(found->second.qtTimerId);
    }
    timers_.erase(found);
}

void QtPlatform::killTimersOf(WindowHandle window)
{
    for (auto timer = timers_.begin(); timer != timers_.end();) {
        if (timer->first.first != window) {
            ++timer;
            continue;
        }
        if (timer->second.qtTimerId != 0) {
            dispatcher_->killTimer(timer->second.qtTimerId);
            timerKeys_.erase(timer->second.qtTimerId);
        }
        timer = timers_.erase(timer);
    }
}

void QtPlatform::onQtTimer(int qtTimerId)
{
    // Each tick is a one-shot, armed again only after the procedure has returned (a tick that
    // runs a dialog is not re-entered), for the time the timer's schedule says: a slow tick is
    // followed at once by the next instead of one period later.
    dispatcher_->killTimer(qtTimerId);
    const auto keyFound = timerKeys_.find(qtTimerId);
    if (keyFound == timerKeys_.end())
        return;
    const TimerKey key = keyFound->second;
    timerKeys_.erase(keyFound);
    const auto timer = timers_.find(key);
    if (timer == timers_.end())
        return;
    timer->second.qtTimerId = 0;
    timer->second.dueMs = nextTickDue(timer->second.dueMs, timer->second.periodMs, monotonicMs());

    if (mayDeliver()) {
        ticking_.insert(key);
        send(key.first, Message::timer(key.second));
        ticking_.erase(key);
    }

    // Killed meanwhile: nothing to re-arm. Set again: armed now, for its new schedule.
    const auto again = timers_.find(key);
    if (again != timers_.end() && again->second.qtTimerId == 0) {
        const std::int64_t delay = std::max<std::int64_t>(again->second.dueMs - monotonicMs(), 0);
        again->second.qtTimerId = startQtTimer(key, static_cast<int>(delay));
    }
}

// ---- Menu and status bar

void QtPlatform::checkMenuItem(WindowHandle window, int commandId, bool checked)
{
    if (MainWindow* main = mainWindow(window))
        main->checkMenuItem(commandId, checked);
}

bool QtPlatform::isMenuItemChecked(WindowHandle window, int commandId) const
{
    const MainWindow* main = mainWindow(window);
    return main != nullptr && main->isMenuItemChecked(commandId);
}

void QtPlatform::createStatusBar(WindowHandle window, int id)
{
    if (MainWindow* main = mainWindow(window))
        main->createStatusBar(id);
}

void QtPlatform::setStatusParts(WindowHandle window, const std::vector<int>& rightEdges)
{
    if (MainWindow* main = mainWindow(window))
        main->setStatusParts(rightEdges);
}

void QtPlatform::setStatusText(WindowHandle window, int part, const std::string& text)
{
    if (MainWindow* main = mainWindow(window))
        main->setStatusText(part, text);
}

std::string QtPlatform::statusText(WindowHandle window, int part) const
{
    const MainWindow* main = mainWindow(window);
    return main != nullptr ? main->statusText(part) : std::string();
}

int QtPlatform::statusBarWidth(WindowHandle window) const
{
    const MainWindow* main = mainWindow(window);
    return main != nullptr ? main->statusBarWidth() : 0;
}

// ---- Modal dialogs

int QtPlatform::runModalDialog(int templateId, WindowHandle owner, Procedure procedure, std::intptr_t param)
{
    const DialogTemplate* dialogTemplate = resources_.findDialog(templateId);
    if (dialogTemplate == nullptr || quitRequested_)
        return -1;
    const WindowHandle handle = nextHandle_++;
    QPointer<DialogWidget> widget = new DialogWidget(
        *dialogTemplate, windowWidget(owner), [this, handle](const Message& message) { return send(handle, message); });
    {
        WindowRecord& record = windows_[handle];
        record.procedure = std::make_shared<Procedure>(std::move(procedure));
        record.dialog = widget;
    }

    Message init{MessageKind::initDialog};
    init.param = param;
    send(handle, init);

    // Ended already while it was being set up: it is never shown.
    if (!windows_[handle].ended) {
        windows_[handle].running = true;
        widget->exec(); // returns when endDialog closes it, or when the owner or the application goes
    }
    const WindowRecord& record = windows_[handle];
    const int result = record.ended ? record.endCode : 0;

    send(handle, {MessageKind::destroy});
    killTimersOf(handle);
    windows_.erase(handle);
    delete widget.data();
    return result;
}

WindowHandle QtPlatform::createModelessDialog(int templateId, WindowHandle owner, Procedure procedure,
                                              std::intptr_t param)
{
    const DialogTemplate* dialogTemplate = resources_.findDialog(templateId);
    if (dialogTemplate == nullptr || quitRequested_)
        return noWindow;
    const WindowHandle handle = nextHandle_++;
    auto* widget = new DialogWidget(*dialogTemplate, windowWidget(owner),
                                    [this, handle](const Message& message) { return send(handle, message); });
    // Beside its owner: the owner keeps its input.
    widget->setModal(false);
    {
        WindowRecord& record = windows_[handle];
        record.procedure = std::make_shared<Procedure>(std::move(procedure));
        record.dialog = widget;
        record.modeless = true;
    }
    Message init{MessageKind::initDialog};
    init.param = param;
    send(handle, init);
    const auto found = windows_.find(handle);
    if (found == windows_.end())
        return noWindow;
    if (found->second.ended)
        return handle; // its close is on its way
    found->second.running = true;
    widget->show();
    return handle;
}

void QtPlatform::closeModelessDialog(WindowHandle dialogHandle)
{
    const auto found = windows_.find(dialogHandle);
    if (found == windows_.end())
        return;
    const QPointer<DialogWidget> widget = found->second.dialog;
    send(dialogHandle, {MessageKind::destroy});
    killTimersOf(dialogHandle);
    windows_.erase(dialogHandle);
    if (widget != nullptr)
        widget->deleteLater();
}

void QtPlatform::endDialog(WindowHandle dialogHandle, int result)
{
    const auto found = windows_.find(dialogHandle);
    if (found == windows_.end() || found->second.mainWindow != nullptr)
        return;
    WindowRecord& record = found->second;
    if (record.ended)
        return;
    record.ended = true;
    record.endCode = result;
    if (record.modeless) {
        // Closed once the message that ended it has returned: its procedure may still be running.
        if (record.dialog != nullptr)
            record.dialog->hide();
        QTimer::singleShot(0, dispatcher_.get(), [this, dialogHandle] { closeModelessDialog(dialogHandle); });
        return;
    }
    if (record.running && record.dialog != nullptr)
        record.dialog->done(result);
}

// ---- Message boxes, file dialogs, clock

Answer QtPlatform::messageBox(WindowHandle owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons)
{
    if (quitRequested_)
        return escapeAnswer(buttons); // the program is ending: nobody sees it
    return runMessageBox(windowWidget(owner), text, caption, icon, buttons);
}

std::optional<std::string> QtPlatform::openFileDialog(WindowHandle owner, const FileDialogSpec& request)
{
    if (quitRequested_)
        return std::nullopt;
    return runFileDialog(windowWidget(owner), request, FileDialogKind::open);
}

std::vector<std::string> QtPlatform::openFilesDialog(WindowHandle owner, const FileDialogSpec& request)
{
    if (quitRequested_)
        return {};
    return runFilesDialog(windowWidget(owner), request, FileDialogKind::openSeveral);
}

std::optional<std::string> QtPlatform::saveFileDialog(WindowHandle owner, const FileDialogSpec& request)
{
    if (quitRequested_)
        return std::nullopt;
    return runFileDialog(windowWidget(owner), request, FileDialogKind::save);
}

LocalTime QtPlatform::localTime() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    LocalTime result;
    result.year = date.year();
    result.month = date.month();
    result.dayOfWeek = date.dayOfWeek() % 7; // Qt counts Monday 1 ... Sunday 7
    result.day = date.day();
    result.hour = time.hour();
    result.minute = time.minute();
    result.second = time.second();
    result.millisecond = time.msec();
    return result;
}

std::int64_t QtPlatform::epochSeconds() const { return QDateTime::currentSecsSinceEpoch(); }
