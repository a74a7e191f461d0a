#pragma once

#include "platform/canvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace retained {
struct Drawing;
struct Pixels;
class Recorder;
} // namespace retained

// A window's frame kept from one paint to the next and drawn again only where a paint differs
// from the last one.
//
// A paint draws on the canvas that record() gives, which keeps each drawing call with the state
// it draws with instead of drawing it. commit() compares the calls with the last paint's, and on
// the kept frame, clipped to where the two differ, draws every call that reaches there, in order.
// The kept frame so ends with exactly the pixels a full paint would leave, for the cost of what
// changed: after a poll, the needles, the read-outs and the chart's newest step.
//
// A rectangle kept aside by copyOut during a paint shares the last paint's pixels when the same
// drawing led up to it. Otherwise it keeps the calls that reached it, and its pixels are drawn
// from them when a paint puts it back (most kept rectangles never are), or at once when the
// paint draws everything anyway.
//
// Qt rounds slanted lines and thin arcs differently when a clip's bounds cut through them: they
// are drawn again under a clip that also holds two opposite corner pixels of the frame, which
// gives it the frame's bounds, as in a full paint.
class RetainedFrame {
public:
    using CanvasMaker = std::function<std::unique_ptr<Canvas>(int width, int height)>;

    // The kept frame is made by `makeCanvas`, at the size of the paints.
    explicit RetainedFrame(CanvasMaker makeCanvas);
    ~RetainedFrame();
    RetainedFrame(const RetainedFrame&) = delete;
    RetainedFrame& operator=(const RetainedFrame&) = delete;

    // A canvas of this size on which a paint draws its frame; it measures text as the kept frame
    // does. A size unlike the last paint's starts a new kept frame. One recording at a time: a
    // new one drops the one before, and a recording dropped without a commit changes nothing.
    [[nodiscard]] std::unique_ptr<Canvas> record(int width, int height);
    [[nodiscard]] bool isRecording(const Canvas& canvas) const;
    // Brings the kept frame up to `recording` (the live canvas from record) and returns the
    // rectangles drawn again: the whole frame when there is no last paint to compare with.
    const std::vector<PixelRect>& commit(const Canvas& recording);
    // Drops the kept frame: the next recording makes a new one.
    void discard();

    // The frame as the last commit left it; null before the first recording.
    [[nodiscard]] Canvas* kept() const { return kept_.get(); }

private:
    friend class retained::Recorder;
    [[nodiscard]] static std::vector<PixelRect> compare(const retained::Drawing& now, const retained::Drawing& last);
    void keepRectangles(bool drawnWhole);
    // Draws the pixels of a rectangle kept in some paint and not drawn then, and of those it
    // is drawn from, on a frame of their own.
    void drawPending(retained::Pixels& pixels, int depth);
    void replay();
    // Draws the calls of `drawing` that reach `clip` (all of them for no rectangles), in order,
    // and the rectangles kept among them.
    void replayInOrder(Canvas& target, const retained::Drawing& drawing, const std::vector<PixelRect>& clip);

    CanvasMaker makeCanvas_;
    std::shared_ptr<Canvas> kept_; // shared with the recording that measures text on it
    Size keptSize_;
    std::unique_ptr<retained::Drawing> last_;     // what the kept frame shows
    std::unique_ptr<retained::Drawing> recorded_; // the paint being recorded
    retained::Recorder* recorder_ = nullptr;
    bool comparable_ = false;
    std::vector<PixelRect> damage_;
};

// The canvas a window's paint receives when the window keeps its frame: a frame asked of it at
// the window's own size is recorded by the RetainedFrame, and copying that frame in draws it
// again where it changed and copies to the window only those parts, or everything when the
// window no longer shows the kept frame. Everything else is the window canvas's own.
class RetainedWindowCanvas final : public Canvas {
public:
    // `showsKeptFrame`: whether the window's pixels are the kept frame's as the last commit left
    // them; it is cleared when anything else is drawn on the window, and set by a commit.
    RetainedWindowCanvas(Canvas& window, RetainedFrame& frame, bool& showsKeptFrame);

    [[nodiscard]] int width() const override { return window_.width(); }
    [[nodiscard]] int height() const override { return window_.height(); }
    void setClip(const std::vector<PixelRect>& rects) override { window_.setClip(rects); }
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
    void lineTo(int x, int y) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) override;
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override;
    void text(int x, int y, std::string_view text) override;

    [[nodiscard]] std::unique_ptr<Canvas> createCompatible(int width, int height) const override;
    void drawCanvas(int x, int y, const Canvas& source) override;
    [[nodiscard]] std::unique_ptr<SavedImage> copyOut(int x, int y, int width, int height) const override
    {
        return window_.copyOut(x, y, width, height);
    }
    void copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                int sourceY) override;

private:
    Canvas& window_;
    RetainedFrame& frame_;
    bool& showsKeptFrame_;
};
