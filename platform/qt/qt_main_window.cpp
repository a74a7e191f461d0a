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
#include <QMetaObject>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QColor toQColor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

// The window's canvas during a paint on the surface: passes every call on and notes where the
// window's pixels may have changed. Fills and copies are noted as they lie; lines, shapes and
// text (which the procedure draws on its frame, not on the window) as the whole clip.
class ChangeNotingCanvas final : public Canvas {
public:
    explicit ChangeNotingCanvas(Canvas& window) : window_(window) {}

    [[nodiscard]] const std::vector<QRect>& changed() const { return changed_; }

    [[nodiscard]] int width() const override { return window_.width(); }
    [[nodiscard]] int height() const override { return window_.height(); }
    void setClip(const std::vector<PixelRect>& rects) override
    {
        clip_ = rects;
        window_.setClip(rects);
    }
    void setPen(const Pen& pen) override { window_.setPen(pen); }
    void setBrush(const Brush& brush) override { window_.setBrush(brush); }
    void setTextColour(Rgb colour) override { window_.setTextColour(colour); }
    void setBackgroundColour(Rgb colour) override { window_.setBackgroundColour(colour); }
    void setBackgroundMode(BackgroundMode mode) override { window_.setBackgroundMode(mode); }
    void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) override
    {
        window_.setTextAlign(horizontal, vertical);
    }
    [[nodiscard]] TextMetrics textMetrics() const override { return window_.textMetrics(); }
    [[nodiscard]] int textWidth(std::string_view text) const override { return window_.textWidth(text); }

    void moveTo(int x, int y) override { window_.moveTo(x, y); }
    void lineTo(int x, int y) override
    {
        noteAll();
        window_.lineTo(x, y);
    }
    void rectangle(int left, int top, int right, int bottom) override
    {
        noteAll();
        window_.rectangle(left, top, right, bottom);
    }
    void ellipse(int left, int top, int right, int bottom) override
    {
        noteAll();
        window_.ellipse(left, top, right, bottom);
    }
    void arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) override
    {
        noteAll();
        window_.arc(left, top, right, bottom, startX, startY, endX, endY);
    }
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override
    {
        note({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
        window_.fillRect(left, top, right, bottom, colour);
    }
    void text(int x, int y, std::string_view text) override
    {
        noteAll();
        window_.text(x, y, text);
    }

    [[nodiscard]] std::unique_ptr<Canvas> createCompatible(int width, int height) const override
    {
        return window_.createCompatible(width, height);
    }
    void drawCanvas(int x, int y, const Canvas& source) override
    {
        note({x, y, x + source.width(), y + source.height()});
        window_.drawCanvas(x, y, source);
    }
    [[nodiscard]] std::unique_ptr<SavedImage> copyOut(int x, int y, int width, int height) const override
    {
        return window_.copyOut(x, y, width, height);
    }
    void copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                int sourceY) override
    {
        note({destX, destY, destX + std::max(0, width), destY + std::max(0, height)});
        window_.copyIn(image, destX, destY, width, height, sourceX, sourceY);
    }

private:
    void note(const PixelRect& rect)
    {
        const PixelRect inside = rect.intersected({0, 0, width(), height()});
        if (inside.empty())
            return;
        if (clip_.empty()) {
            changed_.emplace_back(inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top);
            return;
        }
        for (const PixelRect& clip : clip_)
            if (const PixelRect part = inside.intersected(clip); !part.empty())
                changed_.emplace_back(part.left, part.top, part.right - part.left, part.bottom - part.top);
    }
    void noteAll() { note({0, 0, width(), height()}); }

    Canvas& window_;
    std::vector<PixelRect> clip_;
    std::vector<QRect> changed_;
};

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
    queuePaint();
}

void ClientArea::queuePaint()
{
    if (paintQueued_)
        return;
    paintQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            paintQueued_ = false;
            if (paintPending_)
                paintPending(false);
        },
        Qt::QueuedConnection);
}

void ClientArea::paintIfPending()
{
    if (paintPending_)
        paintPending(true);
}

QImage* ClientArea::surface() const
{
    QBackingStore* store = backingStore();
    if (store == nullptr || store->paintDevice() == nullptr || store->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage*>(store->paintDevice());
}

QImage* ClientArea::surfaceOnScreen() const
{
    // Qt paints nothing of a window that is not mapped, and clears the surface of a window with
    // alpha where it paints: neither keeps what is painted on it ahead. (The image may have an
    // alpha channel anyway, which is faster to draw on, and still be left as it is.)
    if (!isVisible() || !updatesEnabled() || !window()->testAttribute(Qt::WA_Mapped))
        return nullptr;
    if (const QWindow* handle = window()->windowHandle(); handle == nullptr || handle->format().hasAlpha())
        return nullptr;
    QImage* image = surface();
    if (image == nullptr)
        return nullptr;
    const QRect area(mapTo(window(), QPoint(0, 0)), size());
    if (!QRect(QPoint(0, 0), image->deviceIndependentSize().toSize()).contains(area))
        return nullptr; // the window grew and its surface has not yet
    return image;
}

void ClientArea::paintPending(bool atOnce)
{
    QImage* image = surfaceOnScreen();
    if (image == nullptr) {
        // Qt's paint does it, when the window is on screen again.
        if (atOnce)
            repaint();
        else
            update();
        return;
    }
    paintPending_ = false;
    const bool erase = erasePending_;
    erasePending_ = false;
    showAhead(*image, paintOnSurface(*image, erase), atOnce);
}

void ClientArea::showAhead(const QImage& image, const std::vector<QRect>& rects, bool atOnce)
{
    if (rects.empty())
        return;
    // At a fractional density Qt rounds a logical edge to device pixels its own way: a pixel
    // more on each side holds every device pixel drawn.
    const qreal ratio = image.devicePixelRatio();
    const int margin = ratio != std::floor(ratio) ? 1 : 0;
    QRegion changed;
    for (const QRect& part : rects)
        changed += part.adjusted(-margin, -margin, margin, margin);
    changed &= rect();
    if (image.constBits() != aheadBits_ || image.size() != aheadSize_)
        ahead_ = QRegion();
    ahead_ += changed;
    aheadBits_ = image.constBits();
    aheadSize_ = image.size();
    if (atOnce)
        repaint(changed);
    else
        update(changed);
}

std::vector<QRect> ClientArea::paintOnSurface(QImage& image, bool erase)
{
    // The procedure's frame is kept between paints: a paint draws again, and copies onto the
    // window's surface, only what changed.
    const QRect area(mapTo(window(), QPoint(0, 0)), size());
    if (erase) {
        QPainter eraser(&image);
        eraser.fillRect(area, background_);
        surfaceShowsRetained_ = false;
    }
    // On a screen of another density the kept frame starts again at that density.
    if (const qreal ratio = image.devicePixelRatio(); ratio != retainedRatio_) {
        retainedRatio_ = ratio;
        retained_.discard();
    }
    QtCanvas surfaceCanvas(canvasCache_, image, area);
    ChangeNotingCanvas noting(surfaceCanvas);
    RetainedWindowCanvas canvas(noting, retained_, surfaceShowsRetained_);
    Message message{MessageKind::paint};
    message.canvas = &canvas;
    send_(message);
    std::vector<QRect> changed = noting.changed();
    if (erase)
        changed.push_back(rect());
    return changed;
}

void ClientArea::paintEvent(QPaintEvent* event)
{
    // A picture of the window off screen: a full paint into the picture, which leaves the
    // surface and the paint the window owes as they were.
    if (rendering_) {
        paintThroughWidget(true);
        return;
    }
    QImage* image = surface();
    // Whether this paint goes to the surface (not to a grab, say).
    const bool onSurface = image != nullptr && redirected(nullptr) == image;
    if (!ahead_.isEmpty() && onSurface) {
        // What was painted ahead is on the surface already: Qt has only to show it.
        const bool same = image->constBits() == aheadBits_ && image->size() == aheadSize_;
        if (same && (event->region() - ahead_).isEmpty()) {
            ahead_ -= event->region();
            return;
        }
        ahead_ = QRegion(); // this paint paints it all again
    }
    // Qt paints a part of the window for its own reasons while a paint waits. Here every
    // drawing is cut to that part, so the paint waiting is done on its own; the part shows the
    // last frame again, as the rest of the window does, or is painted as for an expose.
    if (paintPending_ && onSurface && !(QRegion(rect()) - event->region()).isEmpty()) {
        const auto* kept = dynamic_cast<const QtCanvas*>(retained_.kept());
        const QImage* last = kept != nullptr ? kept->image() : nullptr;
        if (surfaceShowsRetained_ && last != nullptr && kept->width() == width() && kept->height() == height() &&
            last->devicePixelRatio() == image->devicePixelRatio()) {
            QPainter painter(this);
            painter.drawImage(QPoint(0, 0), *last);
        } else {
            surfaceShowsRetained_ = false;
            paintThroughWidget(true);
        }
        queuePaint();
        return;
    }
    // A paint asked for while the window was off screen, or one nobody asked for (the window was
    // exposed, resized or grabbed), which starts from the background, as does one asked for
    // with erasing.
    const bool requested = paintPending_;
    paintPending_ = false;
    const bool erase = erasePending_ || !requested;
    erasePending_ = false;
    if (requested && onSurface) {
        (void)paintOnSurface(*image, erase);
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
        if (const QImage* image = surface())
            return imagePart(*image, area.translated(mapTo(top, QPoint(0, 0))));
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
    ahead_ = QRegion(); // Qt paints it all again
    Message message{MessageKind::size};
    message.width = width();
    message.height = height();
    send_(message);
}

void ClientArea::hideEvent(QHideEvent* event)
{
    // Shown again, the window is painted whole, on a surface that may be another.
    ahead_ = QRegion();
    QWidget::hideEvent(event);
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
