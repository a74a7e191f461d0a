#include "platform/qt/qt_main_window.h"

#include <QBackingStore>

#include "platform/qt/qt_canvas.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QColor toQColor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

} // namespace

int keyCodeFor(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return keyF1 + (qtKey - Qt::Key_F1);
    // Letters and digits are their upper-case character codes, as in Qt.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    switch (qtKey) {
    case Qt::Key_Escape:
        return keyEscape;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

ClientArea::ClientArea(QWidget* parent, Rgb background, std::function<std::intptr_t(const Message&)> send,
                       QtCanvasCache& canvasCache)
    : QWidget(parent), send_(std::move(send)), canvasCache_(canvasCache), background_(toQColor(background)),
      retained_([this](int width, int height) {
          return std::make_unique<QtCanvas>(canvasCache_, width, height, retainedRatio_);
      })
{
    // The surface covers every pixel, so Qt need not clear the widget before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void ClientArea::requestPaint(Erase erase)
{
    paintPending_ = true;
    if (erase == Erase::yes)
        erasePending_ = true;
    update();
}

void ClientArea::paintIfPending()
{
    if (paintPending_)
        repaint();
}

void ClientArea::paintEvent(QPaintEvent* /*event*/)
{
    // A picture of the window off screen: a full paint into the picture, which leaves the
    // surface and the paint the window owes as they were.
    if (rendering_) {
        paintThroughWidget(true);
        return;
    }
    // The procedure's frame is kept between paints: a paint draws again, and copies onto the
    // window's backing store, only what changed, which reaches the screen in the one flush
    // that follows. A paint nobody asked for (the window was exposed, resized or grabbed)
    // starts from the background, as does one asked for with erasing.
    const bool requested = paintPending_;
    paintPending_ = false;
    const bool erase = erasePending_ || !requested;
    erasePending_ = false;

    // Only a paint we asked for is known to go to the backing store (a grab paints elsewhere).
    QImage* surface = nullptr;
    if (QBackingStore* store = backingStore(); requested && store != nullptr && store->paintDevice() != nullptr &&
                                               store->paintDevice()->devType() == QInternal::Image)
        surface = static_cast<QImage*>(store->paintDevice());
    if (surface != nullptr) {
        const QRect area(mapTo(window(), QPoint(0, 0)), size());
        if (erase) {
            QPainter eraser(surface);
            eraser.fillRect(area, background_);
            surfaceShowsRetained_ = false;
        }
        // On a screen of another density the kept frame starts again at that density.
        if (const qreal ratio = surface->devicePixelRatio(); ratio != retainedRatio_) {
            retainedRatio_ = ratio;
            retained_.discard();
        }
        QtCanvas surfaceCanvas(canvasCache_, *surface, area);
        RetainedWindowCanvas canvas(surfaceCanvas, retained_, surfaceShowsRetained_);
        Message message{MessageKind::paint};
        message.canvas = &canvas;
        send_(message);
        return;
    }
    // Another kind of surface, or a paint into a grab: paint through the widget.
    surfaceShowsRetained_ = false;
    paintThroughWidget(erase);
}

void ClientArea::paintThroughWidget(bool erase)
{
    if (erase) {
        QPainter eraser(this);
        eraser.fillRect(rect(), background_);
    }
    QtCanvas canvas(canvasCache_, *this);
    Message message{MessageKind::paint};
    message.canvas = &canvas;
    send_(message);
}

QImage ClientArea::picture(const QRect& area)
{
    paintIfPending();
    QWidget* top = window();
    // Qt paints nothing of a window that is not mapped: then its surface may be stale or absent.
    if (isVisible() && top->testAttribute(Qt::WA_Mapped) && backingStore() != nullptr) {
        // Whatever else Qt owes the window (a part exposed or resized) reaches the surface first,
        // as a repaint does it.
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(top, &request);
        if (QBackingStore* store = backingStore();
            store != nullptr && store->paintDevice() != nullptr && store->paintDevice()->devType() == QInternal::Image)
            return imagePart(*static_cast<QImage*>(store->paintDevice()), area.translated(mapTo(top, QPoint(0, 0))));
    }
    const QScopedValueRollback<bool> rendering(rendering_, true);
    return imagePart(grab().toImage(), area);
}

QImage imagePart(const QImage& image, const QRect& area)
{
    const qreal ratio = image.devicePixelRatio();
    const auto scaled = [ratio](int edge) { return static_cast<int>(std::lround(edge * ratio)); };
    const int left = scaled(area.left());
    const int top = scaled(area.top());
    const QRect part =
        QRect(left, top, scaled(area.left() + area.width()) - left, scaled(area.top() + area.height()) - top);
    if (part.isEmpty())
        return {};
    const QRect inside = part.intersected(image.rect());
    return inside.isEmpty() ? QImage() : image.copy(inside);
}

void ClientArea::resizeEvent(QResizeEvent* /*event*/)
{
    Message message{MessageKind::size};
    message.width = width();
    message.height = height();
    send_(message);
}

void ClientArea::keyPressEvent(QKeyEvent* event)
{
    if (const int code = keyCodeFor(event->key()); code != 0)
        send_({MessageKind::keyDown, code});
    if (event->key() == Qt::Key_Escape) {
        send_({MessageKind::character, characterEscape});
    } else if (const QList<uint> text = event->text().toUcs4(); !text.isEmpty() && QChar::isPrint(text.front())) {
        send_({MessageKind::character, static_cast<int>(text.front())});
    }
    event->accept();
}

MainWindow::MainWindow(const MainWindowSpec& description, const MenuTemplate* menu, const IconTemplate* icon,
                       WindowDelivery delivery)
    : delivery_(std::move(delivery))
{
    setWindowTitle(QString::fromStdString(description.title));
    if (icon != nullptr && icon->xpm != nullptr)
        setWindowIcon(QIcon(QPixmap(icon->xpm)));
    clientArea_ = new ClientArea(this, description.background, delivery_.send, *delivery_.canvasCache);
    setCentralWidget(clientArea_);

    if (menu != nullptr) {
        // The menu stays in the window (no global menu bar), where the user and tests find it.
        menuBar()->setNativeMenuBar(false);
        for (const MenuItemTemplate& item : menu->menus) {
            const QString text = QString::fromStdString(item.text);
            switch (item.kind) {
            case MenuItemTemplate::Kind::popup:
                addMenuItems(menuBar()->addMenu(text), item.items);
                break;
            case MenuItemTemplate::Kind::command:
                addCommand(menuBar()->addAction(text), item);
                break;
            case MenuItemTemplate::Kind::separator:
                menuBar()->addSeparator();
                break;
            }
        }
    }

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableSize() * 3 / 4);
    clientArea_->setFocus();
}

void MainWindow::addMenuItems(QMenu* menu, const std::vector<MenuItemTemplate>& items)
{
    for (const MenuItemTemplate& item : items) {
        const QString text = QString::fromStdString(item.text);
        switch (item.kind) {
        case MenuItemTemplate::Kind::popup:
            addMenuItems(menu->addMenu(text), item.items);
            break;
        case MenuItemTemplate::Kind::command:
            addCommand(menu->addAction(text), item);
            break;
        case MenuItemTemplate::Kind::separator:
            menu->addSeparator();
            break;
        }
    }
}

QAction* MainWindow::addCommand(QAction* action, const MenuItemTemplate& item)
{
    const int id = item.id;
    commands_.emplace(id, action);
    checked_.emplace(id, false);
    if (item.checked)
        checkMenuItem(id, true);
    connect(action, &QAction::triggered, this, [this, id, action] {
        // Choosing an item never changes its check mark; only checkMenuItem does.
        if (action->isCheckable())
            action->setChecked(checked_[id]);
        delivery_.post(Message::command(id));
    });
    return action;
}

void MainWindow::checkMenuItem(int commandId, bool checked)
{
    QAction* action = menuAction(commandId);
    if (action == nullptr)
        return;
    checked_[commandId] = checked;
    // Only a checked item is checkable, so that unchecked items show no empty check box.
    if (checked) {
        action->setCheckable(true);
        action->setChecked(true);
    } else {
        action->setChecked(false);
        action->setCheckable(false);
    }
}

bool MainWindow::isMenuItemChecked(int commandId) const
{
    const auto found = checked_.find(commandId);
    return found != checked_.end() && found->second;
}

QAction* MainWindow::menuAction(int commandId) const
{
    const auto found = commands_.find(commandId);
    return found != commands_.end() ? found->second : nullptr;
}

void MainWindow::createStatusBar(int /*id*/)
{
    if (statusBar_ != nullptr)
        return;
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(true);
    statusBar_->setMinimumHeight(fontMetrics().height() + 8);
    statusBar_->installEventFilter(this);
    setStatusBar(statusBar_);
    setStatusParts({-1});
}

void MainWindow::setStatusParts(const std::vector<int>& rightEdges)
{
    if (statusBar_ == nullptr)
        return;
    constexpr std::size_t mostParts = 256;
    statusEdges_.assign(rightEdges.begin(),
                        rightEdges.begin() + static_cast<std::ptrdiff_t>(std::min(rightEdges.size(), mostParts)));
    while (statusLabels_.size() > statusEdges_.size()) {
        delete statusLabels_.back();
        statusLabels_.pop_back();
    }
    while (statusLabels_.size() < statusEdges_.size()) {
        auto* label = new QLabel(statusBar_);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(2, 0, 2, 0);
        const std::size_t part = statusLabels_.size();
        label->setText(part < statusTexts_.size() ? QString::fromStdString(statusTexts_[part]) : QString());
        label->show();
        statusLabels_.push_back(label);
    }
    layoutStatusParts();
}

void MainWindow::layoutStatusParts()
{
    const int barWidth = statusBar_->width();
    const auto* grip = statusBar_->findChild<QSizeGrip*>();
    const int gripWidth = grip != nullptr && grip->isVisible() ? grip->width() : 0;
    const int top = 2;
    const int height = std::max(0, statusBar_->height() - 2 * top);
    int left = 0;
    for (std::size_t part = 0; part < statusLabels_.size(); ++part) {
        const int edge = statusEdges_[part];
        const int right = edge < 0 ? barWidth - gripWidth : edge;
        statusLabels_[part]->setGeometry(left, top, std::max(0, right - left), height);
        left = std::max(left, right);
    }
}

void MainWindow::setStatusText(int part, const std::string& text)
{
    if (part < 0 || part >= 256)
        return;
    if (static_cast<std::size_t>(part) >= statusTexts_.size())
        statusTexts_.resize(static_cast<std::size_t>(part) + 1);
    statusTexts_[static_cast<std::size_t>(part)] = text;
    if (QLabel* label = statusPart(part))
        label->setText(QString::fromStdString(text));
}

std::string MainWindow::statusText(int part) const
{
    if (part < 0 || static_cast<std::size_t>(part) >= statusTexts_.size())
        return {};
    return statusTexts_[static_cast<std::size_t>(part)];
}

int MainWindow::statusBarWidth() const
{
    // The bar spans the window; the window's width is already current while the bar waits for
    // its own layout.
    return statusBar_ != nullptr ? width() : 0;
}

QLabel* MainWindow::statusPart(int part) const
{
    if (part < 0 || static_cast<std::size_t>(part) >= statusLabels_.size())
        return nullptr;
    return statusLabels_[static_cast<std::size_t>(part)];
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window procedure decides; it destroys the window when it agrees.
    event->ignore();
    delivery_.send({MessageKind::close});
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusBar_ && event->type() == QEvent::Resize)
        layoutStatusParts();
    return QMainWindow::eventFilter(watched, event);
}
