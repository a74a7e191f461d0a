#include "qt_canvas.h"

#include <vector>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The application's font, told to skip complex-script shaping: the instruments show Latin
// labels and numbers only, and shaping every text of every frame is most of a paint's cost.
QFont canvasFont()
{
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

namespace {

QColor toQColor(Rgb colour)
{
    return QColor(colour.r, colour.g, colour.b);
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int penWidth(const Pen& pen)
{
    return std::max(1, pen.width);
}

// The rectangle through which the centre of a `width`-pixel outline runs so that the whole
// outline stays inside the box [left, right) x [top, bottom).
QRectF outlinePath(int left, int top, int right, int bottom, int width)
{
    const double half = width / 2.0;
    return QRectF(left + half, top + half, std::max(0.0, right - left - 2 * half),
                  std::max(0.0, bottom - top - 2 * half));
}

void normalise(int& low, int& high)
{
    if (high < low)
        std::swap(low, high);
}

// The angle (1/16 degree, counter-clockwise from 3 o'clock) of the ellipse point that lies on the
// ray from the ellipse's centre towards (x, y). The painter measures angles on the circle the
// ellipse is stretched from, so the ray's direction is scaled by the half-axes first.
double rayAngle(const QRectF& box, int x, int y)
{
    const double dx = x - box.center().x();
    const double dy = box.center().y() - y; // the screen's y runs downwards
    const double halfWidth = std::max(box.width() / 2.0, 0.5);
    const double halfHeight = std::max(box.height() / 2.0, 0.5);
    return std::atan2(dy / halfHeight, dx / halfWidth) * 180.0 / std::numbers::pi * 16.0;
}

} // namespace

QtCanvas::QtCanvas(QPaintDevice& device)
{
    if (device.devType() == QInternal::Image)
        image_ = static_cast<QImage*>(&device);
    begin(device);
}

namespace {

// Off-screen frames come and go with every paint, at the window's size: handing the last
// frame's pixels to the next spares an allocation and its page faults each time. GUI thread
// only. A frame still shared elsewhere is detached by Qt before it is drawn on.
std::vector<QImage>& framePool()
{
    static std::vector<QImage> pool;
    return pool;
}

QImage takeFrame(int width, int height)
{
    std::vector<QImage>& pool = framePool();
    for (auto frame = pool.begin(); frame != pool.end(); ++frame) {
        if (frame->width() == width && frame->height() == height) {
            QImage taken = std::move(*frame);
            pool.erase(frame);
            return taken;
        }
    }
    return QImage(width, height, QImage::Format_RGB32);
}

void returnFrame(QImage frame)
{
    constexpr std::size_t framesKept = 2;
    std::vector<QImage>& pool = framePool();
    if (!frame.isNull() && pool.size() < framesKept)
        pool.push_back(std::move(frame));
}

} // namespace

QtCanvas::QtCanvas(int width, int height) : QtCanvas(width, height, FrameFill::white) {}

QtCanvas::QtCanvas(int width, int height, FrameFill fill)
    : ownedWidth_(std::max(0, width)), ownedHeight_(std::max(0, height))
{
    ownedImage_ = std::make_unique<QImage>(takeFrame(ownedWidth_, ownedHeight_));
    image_ = ownedImage_.get();
    if (!image_->isNull() && fill == FrameFill::white)
        image_->fill(Qt::white);
    begin(*image_);
}

QtCanvas::~QtCanvas()
{
    if (painter_.isActive())
        painter_.end();
    if (ownedImage_ != nullptr)
        returnFrame(std::move(*ownedImage_));
}

void QtCanvas::begin(QPaintDevice& device)
{
    device_ = &device;
    if (image_ != nullptr && image_->isNull())
        return;
    if (!painter_.begin(&device))
        return;
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setFont(canvasFont());
}

int QtCanvas::width() const
{
    if (ownedImage_ != nullptr)
        return ownedWidth_;
    return device_->width();
}

int QtCanvas::height() const
{
    if (ownedImage_ != nullptr)
        return ownedHeight_;
    return device_->height();
}

void QtCanvas::applyPen()
{
    if (pen_.none)
        painter_.setPen(Qt::NoPen);
    else
        painter_.setPen(QPen(toQColor(pen_.colour), penWidth(pen_), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void QtCanvas::applyBrush()
{
    if (brush_.none)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(toQColor(brush_.colour));
}

TextMetrics QtCanvas::textMetrics() const
{
    const QFontMetrics metrics = canDraw() ? painter_.fontMetrics() : QFontMetrics(canvasFont());
    TextMetrics result;
    result.ascent = metrics.ascent();
    result.descent = metrics.descent();
    result.height = result.ascent + result.descent;
    result.averageCharWidth = metrics.averageCharWidth();
    return result;
}

int QtCanvas::textWidth(std::string_view text) const
{
    const QFontMetrics metrics = canDraw() ? painter_.fontMetrics() : QFontMetrics(canvasFont());
    return metrics.horizontalAdvance(toQString(text));
}

void QtCanvas::moveTo(int x, int y)
{
    currentX_ = x;
    currentY_ = y;
}

void QtCanvas::lineTo(int x, int y)
{
    const int fromX = currentX_;
    const int fromY = currentY_;
    currentX_ = x;
    currentY_ = y;
    if (!canDraw() || pen_.none || (fromX == x && fromY == y))
        return;
    // The painter covers the half-open span from the smaller to the larger coordinate whatever
    // the direction; a line drawn backwards must keep its start and leave out its end instead,
    // so it is shifted by one pixel along its main axis.
    QPointF from(fromX, fromY);
    QPointF to(x, y);
    const int dx = x - fromX;
    const int dy = y - fromY;
    if (std::abs(dx) >= std::abs(dy) && dx < 0) {
        from.rx() += 1;
        to.rx() += 1;
    } else if (std::abs(dy) > std::abs(dx) && dy < 0) {
        from.ry() += 1;
        to.ry() += 1;
    }
    applyPen();
    painter_.drawLine(from, to);
}

void QtCanvas::rectangle(int left, int top, int right, int bottom)
{
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || left == right || top == bottom)
        return;
    if (!brush_.none)
        painter_.fillRect(QRect(left, top, right - left, bottom - top), toQColor(brush_.colour));
    if (pen_.none)
        return;
    // The outline is four bands inside the box, so its size is exact for every pen width.
    const QColor colour = toQColor(pen_.colour);
    const int width = std::min({penWidth(pen_), right - left, bottom - top});
    painter_.fillRect(QRect(left, top, right - left, width), colour);
    painter_.fillRect(QRect(left, bottom - width, right - left, width), colour);
    painter_.fillRect(QRect(left, top, width, bottom - top), colour);
    painter_.fillRect(QRect(right - width, top, width, bottom - top), colour);
}

void QtCanvas::ellipse(int left, int top, int right, int bottom)
{
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || left == right || top == bottom)
        return;
    if (pen_.none) {
        if (brush_.none)
            return;
        // Without an outline the fill takes the place of a 1-pixel pen of the brush's colour.
        painter_.setPen(QPen(toQColor(brush_.colour), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        applyBrush();
        painter_.drawEllipse(outlinePath(left, top, right, bottom, 1));
        return;
    }
    applyPen();
    applyBrush();
    painter_.drawEllipse(outlinePath(left, top, right, bottom, penWidth(pen_)));
}

void QtCanvas::arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY)
{
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || pen_.none || left == right || top == bottom)
        return;
    const QRectF box(left, top, right - left, bottom - top);
    const double start = rayAngle(box, startX, startY);
    double span = rayAngle(box, endX, endY) - start;
    // Counter-clockwise from the start ray to the end ray; the same ray twice is the whole ellipse.
    while (span <= 0)
        span += 360 * 16;
    applyPen();
    painter_.setBrush(Qt::NoBrush);
    painter_.drawArc(outlinePath(left, top, right, bottom, penWidth(pen_)), static_cast<int>(std::lround(start)),
                     static_cast<int>(std::lround(span)));
}

void QtCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour)
{
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw())
        return;
    painter_.fillRect(QRect(left, top, right - left, bottom - top), toQColor(colour));
}

void QtCanvas::text(int x, int y, std::string_view text)
{
    if (!canDraw() || text.empty())
        return;
    const QString string = toQString(text);
    const QFontMetrics metrics = painter_.fontMetrics();
    const int width = metrics.horizontalAdvance(string);
    int left = x;
    if (horizontalAlign_ == HorizontalAlign::centre)
        left = x - width / 2;
    else if (horizontalAlign_ == HorizontalAlign::right)
        left = x - width;
    int baseline = y;
    if (verticalAlign_ == VerticalAlign::top)
        baseline = y + metrics.ascent();
    else if (verticalAlign_ == VerticalAlign::bottom)
        baseline = y - metrics.descent();
    if (backgroundMode_ == BackgroundMode::opaque)
        painter_.fillRect(QRect(left, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                          toQColor(backgroundColour_));
    painter_.setPen(toQColor(textColour_));
    painter_.drawText(QPoint(left, baseline), string);
}

std::unique_ptr<Canvas> QtCanvas::createCompatible(int width, int height) const
{
    auto canvas = std::unique_ptr<QtCanvas>(new QtCanvas(width, height, FrameFill::none));
    if (canDraw() && canvas->canDraw())
        canvas->painter_.setFont(painter_.font());
    return canvas;
}

void QtCanvas::drawCanvas(int x, int y, const Canvas& source)
{
    const auto* other = dynamic_cast<const QtCanvas*>(&source);
    if (!canDraw() || other == nullptr || other->image_ == nullptr || other->image_->isNull())
        return;
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    // Drawing a canvas onto itself reads from a copy. Otherwise the source is used in place: a
    // QImage copied while its painter is active would be copied deep, a whole frame each paint.
    if (other == this)
        painter_.drawImage(QPoint(x, y), image_->copy());
    else
        painter_.drawImage(QPoint(x, y), *other->image_);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::unique_ptr<SavedImage> QtCanvas::copyOut(int x, int y, int width, int height) const
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (image_ == nullptr || image_->isNull()) {
        QImage blank(width, height, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return std::make_unique<QtSavedImage>(std::move(blank));
    }
    return std::make_unique<QtSavedImage>(image_->copy(QRect(x, y, width, height)));
}

void QtCanvas::copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX, int sourceY)
{
    const auto* saved = dynamic_cast<const QtSavedImage*>(&image);
    if (!canDraw() || saved == nullptr || width <= 0 || height <= 0)
        return;
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(QPoint(destX, destY), saved->image(), QRect(sourceX, sourceY, width, height));
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
