#pragma once

// The recorded paint behind RetainedFrame: drawing calls kept as data, and the canvas that
// keeps them. Only retained_frame.cpp and retained_drawing.cpp need this.

#include "platform/canvas.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RetainedFrame;

namespace retained {

// lines: a run of lines drawn one after another with one pen, kept as one call.
enum class Kind : std::uint8_t { lines, rectangle, ellipse, arc, fill, text, copyIn };

struct Drawing;

// What a kept rectangle holds: its pixels, or until somebody puts it back, the calls that
// reached it (a drawing of their own), from which the pixels can be drawn then. Shared by the
// paints that led up to it with the same drawing.
struct Pixels {
    std::shared_ptr<SavedImage> image;
    std::shared_ptr<const Drawing> pending;
    PixelRect rect;
};

// One drawing call with the state it draws with. Fields a kind does not use keep their
// defaults, so that two calls compare equal exactly when they draw the same pixels.
struct Op {
    Kind kind = Kind::lines;
    // rectangle, ellipse, fill: the box; arc: the box and the two ray points; text: the anchor;
    // copyIn: destination x, y, width, height, source x, y. Lines keep theirs in segments.
    std::array<int, 8> at{};
    Pen pen{};
    Brush brush{}; // fill: its colour
    Rgb textColour{};
    Rgb backgroundColour{};
    BackgroundMode backgroundMode = BackgroundMode::opaque;
    HorizontalAlign horizontal = HorizontalAlign::left;
    VerticalAlign vertical = VerticalAlign::top;
    std::uint64_t clip = 0;         // the clip's key; 0 for none
    std::uint64_t imageContent = 0; // copyIn: what the image holds
    std::uint32_t textStart = 0;
    std::uint32_t textLength = 0;
    int image = -1;                 // copyIn: index into Drawing::images
    int clipSet = -1;               // index into Drawing::clips
    std::uint32_t segmentStart = 0; // lines: their ends in Drawing::segments
    std::uint32_t segmentCount = 0;
    bool slanted = false; // lines: one of them runs along neither axis
    std::uint64_t hash = 0;
    PixelRect bounds; // every pixel the call may touch lies in here
};

// A rectangle kept aside, at its place among the calls.
struct Snapshot {
    std::size_t before = 0; // index of the first call after it
    PixelRect rect;
    std::uint64_t content = 0;
    std::shared_ptr<Pixels> pixels;
};

struct ClipSet {
    std::vector<PixelRect> rects;
    std::uint64_t key = 0;
};

// A line from x, y to x, y.
using Segment = std::array<int, 4>;

// One paint's calls.
struct Drawing {
    Size size;
    std::vector<Op> ops;
    std::vector<Segment> segments;
    std::string texts;
    std::vector<Snapshot> snapshots;
    std::vector<std::shared_ptr<Pixels>> images;
    std::vector<ClipSet> clips;

    void clear();
    // The calls before `before` that reach `rect`, with what they need, as a drawing of their own.
    [[nodiscard]] std::shared_ptr<const Drawing> part(std::size_t before, const PixelRect& rect) const;
    [[nodiscard]] std::string_view text(const Op& op) const { return {texts.data() + op.textStart, op.textLength}; }
    [[nodiscard]] const Segment* segmentsOf(const Op& op) const { return segments.data() + op.segmentStart; }
};

// Every pixel a line of this pen may touch.
[[nodiscard]] PixelRect lineBounds(const Segment& segment, const Pen& pen);

// Whether two calls (of two drawings) draw the same pixels.
[[nodiscard]] bool same(const Op& a, const Drawing& da, const Op& b, const Drawing& db);
// Where two calls that differ may draw different pixels, when that is less than all they
// reach: the same image at the same offset or the same colour differ only where one reaches
// and the other does not; lines of the same pen only under the lines not in both. Adds those
// parts to `damage` and answers true, or answers false.
[[nodiscard]] bool differenceOf(const Op& a, const Drawing& da, const Op& b, const Drawing& db,
                                std::vector<PixelRect>& damage);
// Whether Qt may round the call's pixels differently when a clip's bounds cut through it:
// slanted lines and thin arcs.
[[nodiscard]] bool cutByClipBounds(const Op& op);

// Draws one recorded call on `target` with the state it was recorded with; `within`, when
// given, lets lines that cannot reach it be left out.
void draw(const Op& op, const Drawing& drawing, Canvas& target, const PixelRect* within = nullptr);

// The canvas of one paint being recorded. It measures text on the kept frame; drawing on it
// after its commit (or after a newer recording began) does nothing.
class Recorder final : public Canvas {
public:
    Recorder(RetainedFrame& owner, Drawing& drawing, std::shared_ptr<Canvas> measure);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void detach() { owner_ = nullptr; }
    [[nodiscard]] bool live() const { return owner_ != nullptr; }

    [[nodiscard]] int width() const override { return drawing_.size.width; }
    [[nodiscard]] int height() const override { return drawing_.size.height; }

    void setClip(const std::vector<PixelRect>& rects) override;
    void setPen(const Pen& pen) override
    {
        // Lines of another pen start a call of their own.
        if (!(pen == state_.pen))
            endLines();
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
    [[nodiscard]] TextMetrics textMetrics() const override { return metrics_; }
    [[nodiscard]] int textWidth(std::string_view text) const override { return measure_->textWidth(text); }

    void moveTo(int x, int y) override
    {
        x_ = x;
        y_ = y;
    }
    void lineTo(int x, int y) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void ellipse(int left, int top, int right, int bottom) override;
    void arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) override;
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override;
    void text(int x, int y, std::string_view text) override;

    [[nodiscard]] std::unique_ptr<Canvas> createCompatible(int width, int height) const override
    {
        return measure_->createCompatible(width, height);
    }
    void drawCanvas(int x, int y, const Canvas& source) override;
    [[nodiscard]] std::unique_ptr<SavedImage> copyOut(int x, int y, int width, int height) const override;
    void copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                int sourceY) override;

private:
    void shape(Kind kind, int left, int top, int right, int bottom);
    // Ends the run of lines being recorded: a call of another kind comes next.
    void endLines() { openLines_ = -1; }
    void copy(std::shared_ptr<Pixels> pixels, std::uint64_t content, const std::array<int, 6>& at);
    void add(Op& op, PixelRect bounds);

    RetainedFrame* owner_;
    Drawing& drawing_;
    std::shared_ptr<Canvas> measure_;
    TextMetrics metrics_;
    DrawingState state_;
    int x_ = 0;
    int y_ = 0;
    int clipSet_ = -1;
    int openLines_ = -1; // the lines call that further lines of the same pen join
    std::uint64_t clipKey_ = 0;
    std::optional<PixelRect> clipBounds_;
};

// A rectangle kept by copyOut on a recording. Its pixels exist once the paint is committed.
class KeptRectangle final : public SavedImage {
public:
    KeptRectangle(int width, int height, std::uint64_t content, std::shared_ptr<Pixels> pixels)
        : width_(width), height_(height), content_(content), pixels_(std::move(pixels))
    {}
    [[nodiscard]] int width() const override { return width_; }
    [[nodiscard]] int height() const override { return height_; }
    [[nodiscard]] const SavedImage& pixels() const override
    {
        return pixels_->image != nullptr ? pixels_->image->pixels() : *this;
    }
    [[nodiscard]] std::uint64_t content() const { return content_; }
    [[nodiscard]] const std::shared_ptr<Pixels>& shared() const { return pixels_; }

private:
    int width_;
    int height_;
    std::uint64_t content_;
    std::shared_ptr<Pixels> pixels_;
};

} // namespace retained
