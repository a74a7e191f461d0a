#include "platform/retained_frame.h"

#include "platform/retained_drawing.h"

#include <algorithm>
#include <optional>

using retained::Drawing;
using retained::Op;
using retained::Recorder;

namespace {

std::int64_t area(const PixelRect& rect)
{
    return static_cast<std::int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
}

// Clamped to the frame, without empty ones, and rectangles that overlap mostly made one. Past
// a few hundred the bounds of them all are cheaper to draw than the rectangles.
std::vector<PixelRect> tidy(const std::vector<PixelRect>& rects, const PixelRect& frame)
{
    std::vector<PixelRect> kept;
    for (const PixelRect& rect : rects)
        if (const PixelRect inside = rect.intersected(frame); !inside.empty())
            kept.push_back(inside);
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            for (std::size_t j = i + 1; j < kept.size(); ++j) {
                PixelRect both = kept[i];
                both.unite(kept[j]);
                if (kept[i].intersects(kept[j]) && area(both) <= area(kept[i]) + area(kept[j])) {
                    kept[i] = both;
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    --j;
                }
            }
        }
    }
    constexpr std::size_t mostRectangles = 256;
    if (kept.size() > mostRectangles) {
        PixelRect bounds = kept.front();
        for (const PixelRect& rect : kept)
            bounds.unite(rect);
        kept = {bounds};
    }
    return kept;
}

// Which 16-pixel tiles some rectangles touch: a quick test of whether a call reaches them.
class TileMask {
public:
    TileMask(const std::vector<PixelRect>& rects, Size size)
        : columns_((size.width + tile - 1) / tile), rows_((size.height + tile - 1) / tile),
          marked_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false)
    {
        for (const PixelRect& rect : rects)
            forTiles(rect, [this](std::size_t index) {
                marked_[index] = true;
                return false;
            });
    }
    [[nodiscard]] bool hits(const PixelRect& rect) const
    {
        return forTiles(rect, [this](std::size_t index) { return static_cast<bool>(marked_[index]); });
    }

private:
    static constexpr int tile = 16;
    // Calls `visit` for each tile under `rect` until it answers true.
    template <typename Visit>
    bool forTiles(const PixelRect& rect, Visit visit) const
    {
        if (rect.empty() || rect.right <= 0 || rect.bottom <= 0)
            return false;
        const int left = std::max(rect.left, 0) / tile;
        const int top = std::max(rect.top, 0) / tile;
        const int right = std::min((rect.right - 1) / tile, columns_ - 1);
        const int bottom = std::min((rect.bottom - 1) / tile, rows_ - 1);
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                if (visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                          static_cast<std::size_t>(column)))
                    return true;
        return false;
    }
    int columns_;
    int rows_;
    std::vector<bool> marked_;
};

// Where a call appears again in a list of calls, from a given position on: near by, or
// anywhere after it through an index by hash, made the first time it is needed.
class CallFinder {
public:
    static constexpr std::size_t nearBy = 64;

    explicit CallFinder(const Drawing& drawing) : drawing_(drawing) {}

    // The distance from `from` to the first call equal to `op` (of `other`) among the next
    // nearBy calls, plus one; 0 when there is none.
    [[nodiscard]] std::size_t near(const Op& op, const Drawing& other, std::size_t from) const
    {
        const std::vector<Op>& ops = drawing_.ops;
        for (std::size_t k = from; k < ops.size() && k < from + nearBy; ++k)
            if (retained::same(ops[k], drawing_, op, other))
                return k - from + 1;
        return 0;
    }
    // The same beyond the next nearBy calls.
    [[nodiscard]] std::size_t far(const Op& op, const Drawing& other, std::size_t from)
    {
        const std::vector<Op>& ops = drawing_.ops;
        if (from + nearBy >= ops.size())
            return 0;
        if (index_.empty()) {
            index_.reserve(ops.size());
            for (std::size_t k = 0; k < ops.size(); ++k)
                index_.emplace_back(ops[k].hash, k);
            std::sort(index_.begin(), index_.end());
        }
        auto found = std::lower_bound(index_.begin(), index_.end(), std::pair{op.hash, from + nearBy});
        for (; found != index_.end() && found->first == op.hash; ++found)
            if (retained::same(ops[found->second], drawing_, op, other))
                return found->second - from + 1;
        return 0;
    }

private:
    const Drawing& drawing_;
    std::vector<std::pair<std::uint64_t, std::size_t>> index_;
};

// Whether the calls after a difference agree again within a few steps on both sides: calls
// replaced one for one (a read-out's new number). Returns how many were replaced, or 0.
std::size_t replaced(const Drawing& now, std::size_t i, const Drawing& last, std::size_t j)
{
    constexpr std::size_t longestRun = 8;
    for (std::size_t k = 1; k <= longestRun && i + k < now.ops.size() && j + k < last.ops.size(); ++k)
        if (retained::same(now.ops[i + k], now, last.ops[j + k], last))
            return k;
    return 0;
}

} // namespace

RetainedFrame::RetainedFrame(CanvasMaker makeCanvas)
    : makeCanvas_(std::move(makeCanvas)), last_(std::make_unique<Drawing>()), recorded_(std::make_unique<Drawing>())
{}

RetainedFrame::~RetainedFrame()
{
    if (recorder_ != nullptr)
        recorder_->detach();
}

std::unique_ptr<Canvas> RetainedFrame::record(int width, int height)
{
    if (recorder_ != nullptr)
        recorder_->detach();
    recorder_ = nullptr;
    const Size size{std::max(0, width), std::max(0, height)};
    if (kept_ == nullptr || size != keptSize_) {
        kept_ = makeCanvas_(size.width, size.height);
        keptSize_ = size;
        comparable_ = false;
    }
    recorded_->clear();
    recorded_->size = size;
    auto recorder = std::make_unique<Recorder>(*this, *recorded_, kept_);
    recorder_ = recorder.get();
    return recorder;
}

bool RetainedFrame::isRecording(const Canvas& canvas) const { return recorder_ != nullptr && &canvas == recorder_; }

void RetainedFrame::discard()
{
    if (recorder_ != nullptr)
        recorder_->detach();
    recorder_ = nullptr;
    kept_.reset();
    comparable_ = false;
}

std::vector<PixelRect> RetainedFrame::compare(const Drawing& now, const Drawing& last)
{
    // Calls in both paints in the same order draw the same pixels where no other call reaches:
    // the frames can differ only under calls found in one paint and not the other. The two
    // lists are walked side by side; at a difference, the calls were replaced one for one, or
    // whichever side's call comes back sooner on the other side had calls added before it.
    std::vector<PixelRect> damage;
    const std::vector<Op>& a = now.ops;
    const std::vector<Op>& b = last.ops;
    CallFinder inNow(now);
    CallFinder inLast(last);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (retained::same(a[i], now, b[j], last)) {
            ++i;
            ++j;
            continue;
        }
        if (retained::differenceOf(a[i], now, b[j], last, damage)) {
            ++i;
            ++j;
            continue;
        }
        if (const std::size_t run = replaced(now, i, last, j); run != 0) {
            for (std::size_t k = 0; k < run; ++k) {
                damage.push_back(a[i++].bounds);
                damage.push_back(b[j++].bounds);
            }
            continue;
        }
        std::size_t added = inNow.near(b[j], last, i + 1);
        std::size_t dropped = inLast.near(a[i], now, j + 1);
        if (added == 0 && dropped == 0) {
            added = inNow.far(b[j], last, i + 1);
            dropped = inLast.far(a[i], now, j + 1);
        }
        if (added == 0 && dropped == 0) {
            damage.push_back(a[i++].bounds);
            damage.push_back(b[j++].bounds);
        } else if (dropped == 0 || (added != 0 && added <= dropped)) {
            for (std::size_t k = 0; k < added; ++k)
                damage.push_back(a[i++].bounds);
        } else {
            for (std::size_t k = 0; k < dropped; ++k)
                damage.push_back(b[j++].bounds);
        }
    }
    for (; i < a.size(); ++i)
        damage.push_back(a[i].bounds);
    for (; j < b.size(); ++j)
        damage.push_back(b[j].bounds);
    return damage;
}

void RetainedFrame::keepRectangles(bool drawnWhole)
{
    // A rectangle kept in the last paint after the same drawing holds the same pixels. When
    // everything is drawn again, the others are read back from the frame as it is drawn; else
    // they wait, with the calls that reached them, until they are put back, which seldom
    // happens (a dial's face is kept each time it is drawn, and put back only while it stays
    // as it was).
    for (retained::Snapshot& snapshot : recorded_->snapshots) {
        const auto found = std::find_if(last_->snapshots.begin(), last_->snapshots.end(), [&](const auto& earlier) {
            return earlier.content == snapshot.content && earlier.pixels->image != nullptr;
        });
        if (comparable_ && found != last_->snapshots.end()) {
            snapshot.pixels->image = found->pixels->image;
        } else if (!drawnWhole) {
            snapshot.pixels->pending = recorded_->part(snapshot.before, snapshot.rect);
            snapshot.pixels->rect = snapshot.rect;
        }
    }
    // What this paint puts back must have its pixels before the replay.
    for (const std::shared_ptr<retained::Pixels>& pixels : recorded_->images)
        if (pixels->image == nullptr && pixels->pending != nullptr)
            drawPending(*pixels, 0);
}

void RetainedFrame::drawPending(retained::Pixels& pixels, int depth)
{
    constexpr int deepest = 8;
    const retained::Drawing& part = *pixels.pending;
    if (depth < deepest)
        for (const std::shared_ptr<retained::Pixels>& image : part.images)
            if (image->image == nullptr && image->pending != nullptr)
                drawPending(*image, depth + 1);
    const PixelRect& rect = pixels.rect;
    // A frame of the paint's size, so that lines come out as on the kept frame (see replay).
    const std::unique_ptr<Canvas> scratch = makeCanvas_(part.size.width, part.size.height);
    const int right = part.size.width;
    const int bottom = part.size.height;
    replayInOrder(*scratch, part, {rect, {0, 0, 1, 1}, {right - 1, bottom - 1, right, bottom}});
    pixels.image = scratch->copyOut(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    pixels.pending.reset();
}

const std::vector<PixelRect>& RetainedFrame::commit(const Canvas& recording)
{
    damage_.clear();
    if (!isRecording(recording))
        return damage_;
    const PixelRect whole{0, 0, keptSize_.width, keptSize_.height};
    const bool drawnWhole = !comparable_ || last_->size != recorded_->size;
    damage_ = drawnWhole ? std::vector<PixelRect>{whole} : tidy(compare(*recorded_, *last_), whole);
    keepRectangles(drawnWhole);
    replay();
    std::swap(last_, recorded_);
    recorded_->clear();
    comparable_ = true;
    recorder_->detach();
    recorder_ = nullptr;
    return damage_;
}

void RetainedFrame::replay()
{
    Canvas& target = *kept_;
    const Drawing& drawing = *recorded_;
    if (damage_.empty())
        return;
    const PixelRect whole{0, 0, keptSize_.width, keptSize_.height};
    if (damage_.size() == 1 && damage_.front() == whole) {
        replayInOrder(target, drawing, {});
        return;
    }
    // Qt cuts lines and thin arcs to the bounds of the clip before it draws them, which moves
    // some of their pixels by rounding. A clip that also holds a pixel in two opposite corners
    // has the frame's bounds, as a full paint does; those two pixels are then drawn again too.
    std::vector<PixelRect> corners = {{0, 0, 1, 1}, {whole.right - 1, whole.bottom - 1, whole.right, whole.bottom}};
    if (!drawing.clips.empty()) {
        // Calls with clips of their own: every call is drawn once, in order, under the damage.
        std::vector<PixelRect> clip = damage_;
        clip.insert(clip.end(), corners.begin(), corners.end());
        replayInOrder(target, drawing, clip);
        return;
    }
    // Rectangle by rectangle, which Qt clips fastest; each one's calls in order. A slanted line
    // is drawn with the corners in its clip.
    const TileMask mask(damage_, keptSize_);
    std::vector<std::vector<const Op*>> passes(damage_.size());
    std::vector<const Op*> atCorners;
    bool cornersDrawn = false;
    for (const Op& op : drawing.ops) {
        if (op.bounds.intersects(corners[0]) || op.bounds.intersects(corners[1]))
            atCorners.push_back(&op);
        if (!mask.hits(op.bounds))
            continue;
        for (std::size_t r = 0; r < damage_.size(); ++r)
            if (op.bounds.intersects(damage_[r]))
                passes[r].push_back(&op);
    }
    for (std::size_t r = 0; r < damage_.size(); ++r) {
        const std::vector<PixelRect> rect = {damage_[r]};
        target.setClip(rect);
        bool cornersInClip = false;
        for (const Op* op : passes[r]) {
            if (const bool cut = retained::cutByClipBounds(*op); cut != cornersInClip) {
                target.setClip(cut ? std::vector<PixelRect>{damage_[r], corners[0], corners[1]} : rect);
                cornersInClip = cut;
                cornersDrawn = cornersDrawn || cut;
            }
            retained::draw(*op, drawing, target, &damage_[r]);
        }
    }
    // The corners may have been drawn on out of turn: what reaches them is drawn again.
    if (cornersDrawn) {
        target.setClip(corners);
        for (const Op* op : atCorners)
            retained::draw(*op, drawing, target);
    }
    target.setClip({});
}

void RetainedFrame::replayInOrder(Canvas& target, const Drawing& drawing, const std::vector<PixelRect>& clip)
{
    target.setClip(clip);
    const std::optional<TileMask> mask =
        clip.empty() ? std::nullopt : std::optional<TileMask>(std::in_place, clip, drawing.size);
    int clipSet = -1;
    std::size_t nextSnapshot = 0;
    const auto keepRectanglesBefore = [&](std::size_t index) {
        for (; nextSnapshot < drawing.snapshots.size() && drawing.snapshots[nextSnapshot].before <= index;
             ++nextSnapshot) {
            const retained::Snapshot& snapshot = drawing.snapshots[nextSnapshot];
            const PixelRect& rect = snapshot.rect;
            if (snapshot.pixels->image == nullptr && snapshot.pixels->pending == nullptr)
                snapshot.pixels->image =
                    target.copyOut(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        }
    };
    for (std::size_t index = 0; index < drawing.ops.size(); ++index) {
        keepRectanglesBefore(index);
        const Op& op = drawing.ops[index];
        if (mask && !mask->hits(op.bounds))
            continue;
        if (op.clipSet != clipSet) {
            // The call's own clip, within this one.
            clipSet = op.clipSet;
            if (clipSet < 0) {
                target.setClip(clip);
            } else {
                const std::vector<PixelRect>& own = drawing.clips[static_cast<std::size_t>(clipSet)].rects;
                std::vector<PixelRect> both;
                for (const PixelRect& a : own)
                    for (const PixelRect& b : clip.empty() ? own : clip)
                        if (const PixelRect part = a.intersected(b); !part.empty())
                            both.push_back(part);
                if (both.empty())
                    both.push_back({0, 0, 0, 0}); // nothing at all
                target.setClip(both);
            }
        }
        retained::draw(op, drawing, target);
    }
    keepRectanglesBefore(drawing.ops.size());
    target.setClip({});
}

RetainedWindowCanvas::RetainedWindowCanvas(Canvas& window, RetainedFrame& frame, bool& showsKeptFrame)
    : window_(window), frame_(frame), showsKeptFrame_(showsKeptFrame)
{}

void RetainedWindowCanvas::lineTo(int x, int y)
{
    showsKeptFrame_ = false;
    window_.lineTo(x, y);
}

void RetainedWindowCanvas::rectangle(int left, int top, int right, int bottom)
{
    showsKeptFrame_ = false;
    window_.rectangle(left, top, right, bottom);
}

void RetainedWindowCanvas::ellipse(int left, int top, int right, int bottom)
{
    showsKeptFrame_ = false;
    window_.ellipse(left, top, right, bottom);
}

void RetainedWindowCanvas::arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY)
{
    showsKeptFrame_ = false;
    window_.arc(left, top, right, bottom, startX, startY, endX, endY);
}

void RetainedWindowCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour)
{
    showsKeptFrame_ = false;
    window_.fillRect(left, top, right, bottom, colour);
}

void RetainedWindowCanvas::text(int x, int y, std::string_view text)
{
    showsKeptFrame_ = false;
    window_.text(x, y, text);
}

void RetainedWindowCanvas::copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                                  int sourceY)
{
    showsKeptFrame_ = false;
    window_.copyIn(image, destX, destY, width, height, sourceX, sourceY);
}

std::unique_ptr<Canvas> RetainedWindowCanvas::createCompatible(int width, int height) const
{
    if (width == window_.width() && height == window_.height())
        return frame_.record(width, height);
    return window_.createCompatible(width, height);
}

void RetainedWindowCanvas::drawCanvas(int x, int y, const Canvas& source)
{
    if (x != 0 || y != 0 || !frame_.isRecording(source)) {
        showsKeptFrame_ = false;
        window_.drawCanvas(x, y, source);
        return;
    }
    const std::vector<PixelRect>& damage = frame_.commit(source);
    if (showsKeptFrame_ && damage.empty())
        return;
    if (showsKeptFrame_) {
        // Rectangle by rectangle: a copy clipped to one rectangle is a plain copy of it.
        for (const PixelRect& rect : damage) {
            window_.setClip({rect});
            window_.drawCanvas(0, 0, *frame_.kept());
        }
        window_.setClip({});
    } else {
        window_.drawCanvas(0, 0, *frame_.kept());
    }
    showsKeptFrame_ = true;
}
