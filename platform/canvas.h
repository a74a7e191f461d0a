#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The drawing surface the widgets and the main window paint on. Integer device coordinates,
// y downwards. Pens and brushes are values: nothing to create, select or delete.

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb rgbBlack{0, 0, 0};
inline constexpr Rgb rgbWhite{255, 255, 255};

struct Pen {
    Rgb colour = rgbBlack;
    int width = 1;     // pixels, 1..5 in practice
    bool none = false; // a null pen draws no outline
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    Rgb colour = rgbWhite;
    bool none = false; // a hollow brush fills nothing
    friend bool operator==(const Brush&, const Brush&) = default;
};

inline constexpr Pen stockBlackPen{rgbBlack, 1, false};
inline constexpr Pen stockWhitePen{rgbWhite, 1, false};
inline constexpr Brush stockBlackBrush{rgbBlack, false};
inline constexpr Brush stockWhiteBrush{rgbWhite, false};

// A width and a height in pixels: a window's client area, a canvas.
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] bool intersects(const PixelRect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    [[nodiscard]] PixelRect intersected(const PixelRect& other) const
    {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    void unite(const PixelRect& other)
    {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class HorizontalAlign { left, centre, right };
enum class VerticalAlign { top, bottom, baseline };
enum class BackgroundMode { opaque, transparent };

struct TextMetrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
};

// What a canvas draws with: pen, brush, text colours and alignment, as a Canvas starts.
struct DrawingState {
    Pen pen = stockBlackPen;
    Brush brush = stockWhiteBrush;
    Rgb textColour = rgbBlack;
    Rgb backgroundColour = rgbWhite;
    BackgroundMode backgroundMode = BackgroundMode::opaque;
    HorizontalAlign horizontal = HorizontalAlign::left;
    VerticalAlign vertical = VerticalAlign::top;
    friend bool operator==(const DrawingState&, const DrawingState&) = default;
};

// Where a text `width` pixels wide drawn at (x, y) with this alignment lies.
[[nodiscard]] inline PixelRect textBox(int x, int y, int width, const TextMetrics& metrics, HorizontalAlign horizontal,
                                       VerticalAlign vertical)
{
    int left = x;
    if (horizontal == HorizontalAlign::centre)
        left = x - width / 2;
    else if (horizontal == HorizontalAlign::right)
        left = x - width;
    int top = y;
    if (vertical == VerticalAlign::bottom)
        top = y - metrics.height;
    else if (vertical == VerticalAlign::baseline)
        top = y - metrics.ascent;
    return {left, top, left + width, top + metrics.height};
}

// A rectangle of pixels kept aside by copyOut and put back by copyIn. Its pixels never change.
class SavedImage {
public:
    SavedImage() : serial_(nextSerial()) {}
    virtual ~SavedImage() = default;
    // Unique in the process, never reused: the same serial is the same pixels.
    [[nodiscard]] std::uint64_t serial() const { return serial_; }
    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
    // The image that holds the pixels: itself, unless they are kept elsewhere.
    [[nodiscard]] virtual const SavedImage& pixels() const { return *this; }

private:
    static std::uint64_t nextSerial()
    {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    std::uint64_t serial_;
};

// Drawing state starts as: black 1-pixel pen, white brush, black text on an opaque white
// background, alignment left/top, the platform's default font.
class Canvas {
public:
    virtual ~Canvas() = default;

    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;

    // Drawing reaches only these rectangles (no rectangles: the whole canvas). Inside them the
    // pixels are exactly those an unclipped drawing puts there; outside, they stay as they are.
    virtual void setClip(const std::vector<PixelRect>& rects) = 0;

    virtual void setPen(const Pen& pen) = 0;
    virtual void setBrush(const Brush& brush) = 0;
    virtual void setTextColour(Rgb colour) = 0;
    virtual void setBackgroundColour(Rgb colour) = 0;
    virtual void setBackgroundMode(BackgroundMode mode) = 0;
    virtual void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) = 0;
    [[nodiscard]] virtual TextMetrics textMetrics() const = 0;
    [[nodiscard]] virtual int textWidth(std::string_view text) const = 0;

    // A line from the current position to (x, y), which becomes the current position;
    // the end point itself is not drawn.
    virtual void moveTo(int x, int y) = 0;
    virtual void lineTo(int x, int y) = 0;
    // Outlined with the pen and filled with the brush; right and bottom are exclusive.
    virtual void rectangle(int left, int top, int right, int bottom) = 0;
    virtual void ellipse(int left, int top, int right, int bottom) = 0;
    // The part of the ellipse in the bounding box that runs counter-clockwise from the ray
    // towards (startX, startY) to the ray towards (endX, endY), drawn with the pen.
    virtual void arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) = 0;
    // Fills with a colour, no outline (a pattern copy of a solid brush).
    virtual void fillRect(int left, int top, int right, int bottom, Rgb colour) = 0;
    // Text at (x, y) by the alignment, in the text colour, on the background when opaque.
    virtual void text(int x, int y, std::string_view text) = 0;

    // An off-screen surface of the same kind, for drawing a whole frame before showing it. Its
    // pixels are undefined until drawn (frames are reused): a frame starts with a full fill.
    [[nodiscard]] virtual std::unique_ptr<Canvas> createCompatible(int width, int height) const = 0;
    // Copies all of `source` to (x, y) of this canvas.
    virtual void drawCanvas(int x, int y, const Canvas& source) = 0;
    // Keeps a rectangle of this canvas aside, and puts (part of) it back.
    [[nodiscard]] virtual std::unique_ptr<SavedImage> copyOut(int x, int y, int width, int height) const = 0;
    virtual void copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                        int sourceY) = 0;
};
