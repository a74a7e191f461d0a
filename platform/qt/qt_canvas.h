#pragma once

#include "platform/canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QStaticText>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

class QPaintDevice;

// A rectangle of pixels kept aside by QtCanvas::copyOut.
class QtSavedImage final : public SavedImage {
public:
    explicit QtSavedImage(QImage image) : image_(std::move(image)) {}

    [[nodiscard]] int width() const override { return image_.width(); }
    [[nodiscard]] int height() const override { return image_.height(); }
    [[nodiscard]] const QImage& image() const { return image_; }

private:
    QImage image_;
};

// The Canvas over a QPainter, pixel-exact as the widgets expect of a raster surface: shapes are
// drawn without antialiasing, right and bottom edges are exclusive, outlines lie inside their box
// and a line leaves out its end point. Text is UTF-8.
//
// The window's surface and the off-screen frames are QImages, so copyOut can read back what was
// drawn; on any other paint device (a printer page) copyOut yields a white image.
// What canvases keep from one frame to the next, on the GUI thread: spare off-screen frames,
// texts laid out once and wide arcs stroked once. The platform owns one for its windows; a
// canvas made from another canvas shares its maker's. Each part is bounded: it is cleared
// when full, so changing read-outs cannot grow it.
class QtCanvasCache {
public:
    QtCanvasCache() = default;
    QtCanvasCache(const QtCanvasCache&) = delete;
    QtCanvasCache& operator=(const QtCanvasCache&) = delete;

private:
    friend class QtCanvas;
    struct LaidOutText {
        QStaticText text;
        int advance = 0;
    };
    using ArcKey = std::tuple<int, int, int, int, int, std::uint8_t, std::uint8_t, std::uint8_t, qreal>;

    [[nodiscard]] QImage takeFrame(int width, int height, qreal devicePixelRatio);
    void returnFrame(QImage frame);
    [[nodiscard]] const LaidOutText& laidOut(std::string_view text, const QFont& font, const QFontMetrics& metrics);
    [[nodiscard]] const QImage& wideArc(int width, int height, int startAngle, int spanAngle, const Pen& pen,
                                        qreal devicePixelRatio);

    std::vector<QImage> frames_;
    // Looked up by the text as it comes, without making a string of it first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, LaidOutText, TextHash, std::equal_to<>> texts_;
    std::map<ArcKey, QImage> arcs_;
};

class QtCanvas final : public Canvas {
public:
    // Draws on `device`, which must outlive the canvas. The device is not cleared.
    QtCanvas(QtCanvasCache& cache, QPaintDevice& device);
    // Draws on the part `area` of a window's surface (its backing store image), which must
    // outlive the canvas. A frame asked of it at its own size is drawn on the surface itself:
    // the surface is already the off-screen image that the window system shows in one go, so
    // copying the frame in becomes nothing. The painter begins only when something is drawn.
    QtCanvas(QtCanvasCache& cache, QImage& surface, const QRect& area);
    // An off-screen canvas with an image of its own, filled white. A size of 0 (or one too
    // large to allocate) gives a canvas that draws nothing. Sizes and coordinates are logical
    // pixels; the image holds devicePixelRatio device pixels for each, as a window on a
    // high-density screen does, so that everything drawn is drawn at the screen's own density.
    QtCanvas(QtCanvasCache& cache, int width, int height, qreal devicePixelRatio = 1.0);
    ~QtCanvas() override;

    QtCanvas(const QtCanvas&) = delete;
    QtCanvas& operator=(const QtCanvas&) = delete;

    [[nodiscard]] int width() const override;
    [[nodiscard]] int height() const override;

    void setClip(const std::vector<PixelRect>& rects) override;

    void setPen(const Pen& pen) override
    {
        if (!(pen == state_.pen))
            flushLines();
        state_.pen = pen;
    }
    void setBrush(const Brush& brush) override { state_.brush = brush; }
    void setTextColour(Rgb colour) override { state_.textColour = colour; }
    void setBackgroundColour(Rgb colour) override { state_.backgroundColour = colour; }
    void setBackgroundMode(BackgroundMode mode) override { state_.backgroundMode = mode; }
    void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) override
    {
        state_.horizontal = horizontal;
        state_.vertical = vertical;
    }
    [[nodiscard]] TextMetrics textMetrics() const override;
    [[nodiscard]] int textWidth(std::string_view text) const override;

    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) override;
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override;
    void text(int x, int y, std::string_view text) override;

    [[nodiscard]] std::unique_ptr<Canvas> createCompatible(int width, int height) const override;
    void drawCanvas(int x, int y, const Canvas& source) override;
    [[nodiscard]] std::unique_ptr<SavedImage> copyOut(int x, int y, int width, int height) const override;
    void copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                int sourceY) override;

    // The pixels drawn so far; null when the device is not an image.
    [[nodiscard]] const QImage* image() const
    {
        flushLines();
        return image_;
    }

private:
    enum class FrameFill { none, white };
    QtCanvas(QtCanvasCache& cache, int width, int height, qreal devicePixelRatio, FrameFill fill);
    void begin(QPaintDevice& device);
    // Device pixels per logical pixel of what the canvas draws on.
    [[nodiscard]] qreal ratio() const;
    // The clip the painter must hold: the surface area's, narrowed to the canvas's own.
    void applyClip() const;
    // Whether the painter is drawing, beginning it on a window surface first when needed.
    [[nodiscard]] bool canDraw() const;
    void beginOnSurface() const;
    void applyPen() const;
    // Lines wait in a batch while nothing else is drawn: a trace of a thousand steps becomes
    // one call to the painter instead of a thousand. Every other drawing, and every read of the
    // pixels, draws the batch first.
    void flushLines() const;
    [[nodiscard]] const QFontMetrics& fontMetrics() const;

    QtCanvasCache& cache_;
    std::unique_ptr<QImage> ownedImage_;
    QImage* image_ = nullptr;
    QPaintDevice* device_ = nullptr;
    mutable QPainter painter_;
    int ownedWidth_ = 0;
    int ownedHeight_ = 0;

    DrawingState state_;
    int currentX_ = 0;
    int currentY_ = 0;
    mutable std::vector<QLineF> pendingLines_;
    mutable std::vector<QRect> pendingSpans_; // one-pixel lines along an axis
    mutable std::optional<Pen> penOnPainter_; // what the painter holds, when it is our pen
    mutable std::optional<QFontMetrics> metrics_;
    std::optional<QRegion> clip_; // none: the whole canvas

    // A window surface canvas, and the frame drawn directly on it. Only one painter may be
    // active on the surface: each ends the other's before it draws.
    QImage* surface_ = nullptr;
    QRect surfaceArea_;
    mutable QtCanvas* surfaceFrame_ = nullptr; // of the window canvas: its frame, while it lives
    const QtCanvas* surfaceOwner_ = nullptr;   // of the frame: the window canvas it belongs to
};
