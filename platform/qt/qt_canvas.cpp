#include "platform/qt/qt_canvas.h"

#include <QStaticText>

#include <map>
#include <tuple>
#include <unordered_map>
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
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | QFont::NoAntialias));
    return font;
}

} // namespace

namespace {

QColor toQColor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

int penWidth(const Pen& pen) { return std::max(1, pen.width); }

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

QtCanvas::QtCanvas(QtCanvasCache& cache, QPaintDevice& device) : cache_(cache)
{
    if (device.devType() == QInternal::Image)
        image_ = static_cast<QImage*>(&device);
    begin(device);
}

QtCanvas::QtCanvas(QtCanvasCache& cache, QImage& surface, const QRect& area)
    : cache_(cache), image_(&surface), device_(&surface), surface_(&surface), surfaceArea_(area)
{}

bool QtCanvas::canDraw() const
{
    if (!painter_.isActive() && surface_ != nullptr)
        beginOnSurface();
    return painter_.isActive();
}

void QtCanvas::beginOnSurface() const
{
    // The window canvas and its frame share the surface: whichever draws takes the painter.
    QtCanvas* other = surfaceFrame_ != nullptr ? surfaceFrame_ : const_cast<QtCanvas*>(surfaceOwner_);
    if (other != nullptr && other->painter_.isActive()) {
        other->flushLines();
        other->painter_.end();
        other->penOnPainter_.reset();
    }
    if (!painter_.begin(surface_))
        return;
    painter_.translate(surfaceArea_.topLeft());
    applyClip();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setFont(canvasFont());
    penOnPainter_.reset();
}

// Off-screen frames come and go with every paint, at the window's size: handing the last
// frame's pixels to the next spares an allocation and its page faults each time. A frame still
// shared elsewhere is detached by Qt before it is drawn on.
QImage QtCanvasCache::takeFrame(int width, int height, qreal devicePixelRatio)
{
    const QSize device = (QSizeF(width, height) * devicePixelRatio).toSize();
    for (auto frame = frames_.begin(); frame != frames_.end(); ++frame) {
        if (frame->size() == device && frame->devicePixelRatio() == devicePixelRatio) {
            QImage taken = std::move(*frame);
            frames_.erase(frame);
            return taken;
        }
    }
    QImage frame(device, QImage::Format_RGB32);
    frame.setDevicePixelRatio(devicePixelRatio);
    return frame;
}

void QtCanvasCache::returnFrame(QImage frame)
{
    constexpr std::size_t framesKept = 1;
    if (!frame.isNull() && frames_.size() < framesKept)
        frames_.push_back(std::move(frame));
}

QtCanvas::QtCanvas(QtCanvasCache& cache, int width, int height, qreal devicePixelRatio)
    : QtCanvas(cache, width, height, devicePixelRatio, FrameFill::white)
{}

QtCanvas::QtCanvas(QtCanvasCache& cache, int width, int height, qreal devicePixelRatio, FrameFill fill)
    : cache_(cache), ownedWidth_(std::max(0, width)), ownedHeight_(std::max(0, height))
{
    ownedImage_ = std::make_unique<QImage>(
        cache_.takeFrame(ownedWidth_, ownedHeight_, devicePixelRatio > 0 ? devicePixelRatio : 1.0));
    image_ = ownedImage_.get();
    if (!image_->isNull() && fill == FrameFill::white)
        image_->fill(Qt::white);
    begin(*image_);
}

QtCanvas::~QtCanvas()
{
    flushLines();
    if (painter_.isActive())
        painter_.end();
    if (surfaceOwner_ != nullptr)
        surfaceOwner_->surfaceFrame_ = nullptr;
    if (surfaceFrame_ != nullptr)
        surfaceFrame_->surfaceOwner_ = nullptr;
    if (ownedImage_ != nullptr)
        cache_.returnFrame(std::move(*ownedImage_));
}

void QtCanvas::begin(QPaintDevice& device)
{
    device_ = &device;
    if (image_ != nullptr && image_->isNull())
        return;
    if (!painter_.begin(&device))
        return;
    applyClip();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setFont(canvasFont());
}

qreal QtCanvas::ratio() const { return image_ != nullptr ? image_->devicePixelRatio() : device_->devicePixelRatio(); }

void QtCanvas::setClip(const std::vector<PixelRect>& rects)
{
    flushLines();
    if (rects.empty()) {
        clip_.reset();
    } else {
        QRegion region;
        for (const PixelRect& rect : rects)
            if (!rect.empty())
                region += QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        clip_ = region;
    }
    if (painter_.isActive())
        applyClip();
}

void QtCanvas::applyClip() const
{
    // Clipping is never switched off (the raster engine ignores a region set again after that),
    // and one rectangle is set as a rectangle, which Qt clips fastest.
    const QRect whole(0, 0, width(), height());
    if (clip_ && clip_->rectCount() <= 1) {
        painter_.setClipRect(clip_->boundingRect() & whole);
        return;
    }
    painter_.setClipRect(whole);
    if (clip_)
        painter_.setClipRegion(*clip_, Qt::IntersectClip);
}

int QtCanvas::width() const
{
    if (ownedImage_ != nullptr)
        return ownedWidth_;
    if (surface_ != nullptr)
        return surfaceArea_.width();
    return device_->width();
}

int QtCanvas::height() const
{
    if (ownedImage_ != nullptr)
        return ownedHeight_;
    if (surface_ != nullptr)
        return surfaceArea_.height();
    return device_->height();
}

void QtCanvas::applyPen() const
{
    if (penOnPainter_ == state_.pen)
        return;
    if (state_.pen.none)
        painter_.setPen(Qt::NoPen);
    else
        painter_.setPen(
            QPen(toQColor(state_.pen.colour), penWidth(state_.pen), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    penOnPainter_ = state_.pen;
}

void QtCanvas::flushLines() const
{
    if (!pendingSpans_.empty()) {
        painter_.setPen(Qt::NoPen);
        penOnPainter_.reset();
        painter_.setBrush(toQColor(state_.pen.colour));
        painter_.drawRects(pendingSpans_.data(), static_cast<int>(pendingSpans_.size()));
        pendingSpans_.clear();
    }
    if (pendingLines_.empty())
        return;
    applyPen();
    painter_.drawLines(pendingLines_.data(), static_cast<int>(pendingLines_.size()));
    pendingLines_.clear();
}

// Texts laid out once and drawn many times: most of what the instruments write (labels, scale
// numbers, titles) is the same in every frame, and laying text out is most of its cost. The
// font never changes.
const QtCanvasCache::LaidOutText& QtCanvasCache::laidOut(std::string_view text, const QFont& font,
                                                         const QFontMetrics& metrics)
{
    constexpr std::size_t cacheLimit = 2048;
    auto found = texts_.find(text);
    if (found != texts_.end())
        return found->second;
    if (texts_.size() >= cacheLimit)
        texts_.clear();
    const QString string = toQString(text);
    LaidOutText entry;
    entry.text.setText(string);
    entry.text.setTextFormat(Qt::PlainText);
    entry.text.prepare(QTransform(), font);
    entry.advance = metrics.horizontalAdvance(string);
    return texts_.emplace(std::string(text), std::move(entry)).first->second;
}

// A wide pen's arc is stroked as a path, which costs far more than the thin lines: the dial's
// bands are the same every frame, so each is stroked once onto a transparent image the size of
// its box and then only copied. Without antialiasing the copy puts down exactly the pixels the
// stroke would.
const QImage& QtCanvasCache::wideArc(int width, int height, int startAngle, int spanAngle, const Pen& pen,
                                     qreal devicePixelRatio)
{
    constexpr std::size_t cacheLimit = 64;
    const ArcKey key{width,        height,       startAngle,   spanAngle,       pen.width,
                     pen.colour.r, pen.colour.g, pen.colour.b, devicePixelRatio};
    if (const auto found = arcs_.find(key); found != arcs_.end())
        return found->second;
    if (arcs_.size() >= cacheLimit)
        arcs_.clear();
    QImage image((QSizeF(width, height) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(toQColor(pen.colour), penWidth(pen), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(outlinePath(0, 0, width, height, penWidth(pen)), startAngle, spanAngle);
    painter.end();
    return arcs_.emplace(key, std::move(image)).first->second;
}

const QFontMetrics& QtCanvas::fontMetrics() const
{
    // The font never changes, and asking the painter builds new metrics every time.
    if (!metrics_)
        metrics_.emplace(painter_.isActive() ? painter_.fontMetrics() : QFontMetrics(canvasFont()));
    return *metrics_;
}

TextMetrics QtCanvas::textMetrics() const
{
    const QFontMetrics& metrics = fontMetrics();
    TextMetrics result;
    result.ascent = metrics.ascent();
    result.descent = metrics.descent();
    result.height = result.ascent + result.descent;
    result.averageCharWidth = metrics.averageCharWidth();
    return result;
}

int QtCanvas::textWidth(std::string_view text) const
{
    return cache_.laidOut(text, painter_.font(), fontMetrics()).advance;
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
    if (!canDraw() || state_.pen.none || (fromX == x && fromY == y))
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
    // One-pixel lines along an axis are spans of pixels: filling them is far cheaper than
    // stroking, and covers exactly the same pixels.
    if (penWidth(state_.pen) == 1 && (dx == 0 || dy == 0)) {
        const int left = dx >= 0 ? fromX : x + 1;
        const int top = dy >= 0 ? fromY : y + 1;
        pendingSpans_.emplace_back(left, top, dx == 0 ? 1 : std::abs(dx), dy == 0 ? 1 : std::abs(dy));
        return;
    }
    pendingLines_.emplace_back(from, to);
}

void QtCanvas::rectangle(int left, int top, int right, int bottom)
{
    flushLines();
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || left == right || top == bottom)
        return;
    if (!state_.brush.none)
        painter_.fillRect(QRect(left, top, right - left, bottom - top), toQColor(state_.brush.colour));
    if (state_.pen.none)
        return;
    // The outline is four bands inside the box, so its size is exact for every pen width.
    const QColor colour = toQColor(state_.pen.colour);
    const int width = std::min({penWidth(state_.pen), right - left, bottom - top});
    painter_.fillRect(QRect(left, top, right - left, width), colour);
    painter_.fillRect(QRect(left, bottom - width, right - left, width), colour);
    painter_.fillRect(QRect(left, top, width, bottom - top), colour);
    painter_.fillRect(QRect(right - width, top, width, bottom - top), colour);
}

void QtCanvas::ellipse(int left, int top, int right, int bottom)
{
    flushLines();
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || left == right || top == bottom)
        return;
    // Integer ellipses drawn with a 1-pixel pen take the painter's fast exact path (a wider pen
    // would be stroked as a path): the outline is the ring between the box's ellipse, filled in
    // the pen's colour, and the one inset by the pen width, filled with the brush. A 1-pixel pen
    // on a rectangle of size w - 1 covers exactly the w pixels of the box.
    const int outline = state_.pen.none ? 0 : std::min({penWidth(state_.pen), (right - left) / 2, (bottom - top) / 2});
    const auto fill = [this](int x, int y, int width, int height, Rgb colour) {
        painter_.setPen(QPen(toQColor(colour), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter_.setBrush(toQColor(colour));
        painter_.drawEllipse(QRect(x, y, width - 1, height - 1));
    };
    penOnPainter_.reset();
    if (outline > 0)
        fill(left, top, right - left, bottom - top, state_.pen.colour);
    const int innerWidth = right - left - 2 * outline;
    const int innerHeight = bottom - top - 2 * outline;
    if (!state_.brush.none && innerWidth > 0 && innerHeight > 0)
        fill(left + outline, top + outline, innerWidth, innerHeight, state_.brush.colour);
}

void QtCanvas::arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY)
{
    flushLines();
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw() || state_.pen.none || left == right || top == bottom)
        return;
    const QRectF box(left, top, right - left, bottom - top);
    const double start = rayAngle(box, startX, startY);
    double span = rayAngle(box, endX, endY) - start;
    // Counter-clockwise from the start ray to the end ray; the same ray twice is the whole ellipse.
    while (span <= 0)
        span += 360 * 16;
    const int startAngle = static_cast<int>(std::lround(start));
    const int spanAngle = static_cast<int>(std::lround(span));
    const int width = penWidth(state_.pen);
    if (width == 1) {
        applyPen();
        painter_.setBrush(Qt::NoBrush);
        painter_.drawArc(outlinePath(left, top, right, bottom, width), startAngle, spanAngle);
        return;
    }
    painter_.drawImage(QPoint(left, top),
                       cache_.wideArc(right - left, bottom - top, startAngle, spanAngle, state_.pen, ratio()));
}

void QtCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour)
{
    flushLines();
    normalise(left, right);
    normalise(top, bottom);
    if (!canDraw())
        return;
    painter_.fillRect(QRect(left, top, right - left, bottom - top), toQColor(colour));
}

void QtCanvas::text(int x, int y, std::string_view text)
{
    flushLines();
    if (!canDraw() || text.empty())
        return;
    const QtCanvasCache::LaidOutText& laid = cache_.laidOut(text, painter_.font(), fontMetrics());
    const PixelRect box = textBox(x, y, laid.advance, textMetrics(), state_.horizontal, state_.vertical);
    if (state_.backgroundMode == BackgroundMode::opaque)
        painter_.fillRect(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
                          toQColor(state_.backgroundColour));
    painter_.setPen(toQColor(state_.textColour));
    penOnPainter_.reset();
    painter_.drawStaticText(QPoint(box.left, box.top), laid.text);
}

std::unique_ptr<Canvas> QtCanvas::createCompatible(int width, int height) const
{
    // A window surface's own-size frame is the surface itself (see the constructor).
    if (surface_ != nullptr && surfaceOwner_ == nullptr && surfaceFrame_ == nullptr && width == surfaceArea_.width() &&
        height == surfaceArea_.height()) {
        auto frame = std::make_unique<QtCanvas>(cache_, *surface_, surfaceArea_);
        frame->surfaceOwner_ = this;
        surfaceFrame_ = frame.get();
        return frame;
    }
    auto canvas = std::unique_ptr<QtCanvas>(new QtCanvas(cache_, width, height, ratio(), FrameFill::none));
    if (canDraw() && canvas->canDraw())
        canvas->painter_.setFont(painter_.font());
    return canvas;
}

void QtCanvas::drawCanvas(int x, int y, const Canvas& source)
{
    if (&source == surfaceFrame_ && x == 0 && y == 0) {
        surfaceFrame_->flushLines(); // its pixels are where they belong
        return;
    }
    flushLines();
    const auto* other = dynamic_cast<const QtCanvas*>(&source);
    if (other != nullptr)
        other->flushLines();
    if (!canDraw() || other == nullptr || other->image_ == nullptr || other->image_->isNull())
        return;
    if (other->surface_ != nullptr) {
        // A canvas on a window surface holds only its part of the surface image.
        other->flushLines();
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        painter_.drawImage(QPoint(x, y), other->surface_->copy(other->surfaceArea_));
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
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
    flushLines();
    width = std::max(0, width);
    height = std::max(0, height);
    if (image_ == nullptr || image_->isNull()) {
        QImage blank(width, height, QImage::Format_RGB32); // a printer page keeps no pixels
        blank.fill(Qt::white);
        return std::make_unique<QtSavedImage>(std::move(blank));
    }
    const QPoint origin = surface_ != nullptr ? surfaceArea_.topLeft() : QPoint(0, 0);
    const qreal scale = ratio();
    const QRect logical(x + origin.x(), y + origin.y(), width, height);
    QImage copy = image_->copy(scale == 1.0 ? logical : QTransform::fromScale(scale, scale).mapRect(logical));
    copy.setDevicePixelRatio(scale);
    return std::make_unique<QtSavedImage>(std::move(copy));
}

void QtCanvas::copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX, int sourceY)
{
    flushLines();
    const auto* saved = dynamic_cast<const QtSavedImage*>(&image.pixels());
    if (!canDraw() || saved == nullptr || width <= 0 || height <= 0)
        return;
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    const qreal scale = saved->image().devicePixelRatio();
    const QRect source(sourceX, sourceY, width, height);
    painter_.drawImage(QPoint(destX, destY), saved->image(),
                       scale == 1.0 ? source : QTransform::fromScale(scale, scale).mapRect(source));
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
