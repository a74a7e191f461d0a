/*
 * Records drawing calls into a Drawing as Ops, each with pixel bounds and a content hash, so that
 * two recordings can be compared call by call and only the areas that differ redrawn. Every
 * Recorder call ends in add, which first calls endLines, clips the bounds to the current clip set,
 * tags the op with that set's key and hashes it; lineTo instead extends the open lines op while
 * one is open, and add, setClip and copyOut close it through endLines. Segments, text, images and
 * clip sets live in side arrays that ops index into, and part copies a filtered prefix of ops with
 * those indices rewritten. same and differenceOf compare ops from two drawings, the latter adding
 * damaged rectangles, and draw replays one op onto a Canvas.
 */
#include "platform/retained_drawing.h"

#include "platform/retained_frame.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace retained {

namespace {

// One step of a multiply-xorshift hash: cheap, and mixes every bit of the word into the state.
constexpr std::uint64_t mix(std::uint64_t hash, std::uint64_t word)
{
    // Xor the word in, multiply, then fold the high bits down by 29 so that the bits the multiply
    // fills reach the low end.
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
    return hash ^ (hash >> 29U);
}

constexpr std::uint64_t pair(int a, int b)
{
    // Casting through uint32 first keeps a negative b from sign-extending into a's half: pair(-1,
    // 2) is 0xFFFFFFFF00000002.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32U) | static_cast<std::uint32_t>(b);
}

// Red is shifted by 16, green by 8 and blue by 0.
constexpr std::uint64_t packed(Rgb colour) { return (colour.r << 16U) | (colour.g << 8U) | colour.b; }

std::uint64_t hashOf(const Op& op, std::string_view text)
{
    // Starting from kind + 1 keeps the first kind from starting at zero.
    std::uint64_t hash = static_cast<std::uint64_t>(op.kind) + 1;
    hash = mix(hash, pair(op.at[0], op.at[1]));
    hash = mix(hash, pair(op.at[2], op.at[3]));
    hash = mix(hash, pair(op.at[4], op.at[5]));
    hash = mix(hash, pair(op.at[6], op.at[7]));
    // Each field is shifted into its own bit range, and the flags 2 and 1 tell a missing pen apart
    // from a missing brush.
    hash = mix(hash, (packed(op.pen.colour) << 40U) ^ (static_cast<std::uint64_t>(op.pen.width) << 8U) ^
                         (op.pen.none ? 2U : 0U) ^ (packed(op.brush.colour) << 16U) ^ (op.brush.none ? 1U : 0U));
    hash = mix(hash, (packed(op.textColour) << 40U) ^ (packed(op.backgroundColour) << 16U) ^
                         (static_cast<std::uint64_t>(op.backgroundMode) << 8U) ^
                         (static_cast<std::uint64_t>(op.horizontal) << 4U) ^ static_cast<std::uint64_t>(op.vertical));
    // Zero means no clip or no image; those fields are mixed in only when present.
    if (op.clip != 0)
        hash = mix(hash, op.clip);
    if (op.imageContent != 0)
        hash = mix(hash, op.imageContent);
    if (!text.empty())
        hash = mix(hash, std::hash<std::string_view>{}(text));
    return hash;
}

void normalise(int& low, int& high)
{
    if (high < low)
        std::swap(low, high);
}

// Each side moves outward by `by`: {10, 10, 20, 20} grown by 2 is {8, 8, 22, 22}.
PixelRect grown(PixelRect rect, int by) { return {rect.left - by, rect.top - by, rect.right + by, rect.bottom + by}; }

} // namespace

void Drawing::clear()
{
    // size is left as it was.
    ops.clear();
    segments.clear();
    texts.clear();
    snapshots.clear();
    images.clear();
    clips.clear();
}

PixelRect lineBounds(const Segment& segment, const Pen& pen)
{
    // A pen of width 0 or 1 reaches 2 pixels, and width 3 reaches 4. The segment (10, 5)–(2, 5)
    // with a width-1 pen gives {2, 5, 11, 6} before growing and {0, 3, 13, 8} after.
    const int reach = std::max(1, pen.width) + 1;
    return grown({std::min(segment[0], segment[2]), std::min(segment[1], segment[3]),
                  std::max(segment[0], segment[2]) + 1, std::max(segment[1], segment[3]) + 1},
                 reach);
}

std::shared_ptr<const Drawing> Drawing::part(std::size_t before, const PixelRect& rect) const
{
    // The part holds only those of the first `before` ops that touch rect, with their side data
    // copied and re-indexed so that it stands alone; snapshots are not carried over.
    auto part = std::make_shared<Drawing>();
    part->size = size;
    for (std::size_t k = 0; k < before && k < ops.size(); ++k) {
        // The op is a copy, so its indices can be rewritten without touching this drawing.
        Op op = ops[k];
        if (!op.bounds.intersects(rect))
            continue;
        if (op.kind == Kind::lines) {
            const Segment* first = segmentsOf(op);
            op.segmentStart = static_cast<std::uint32_t>(part->segments.size());
            part->segments.insert(part->segments.end(), first, first + op.segmentCount);
        }
        if (op.textLength != 0) {
            const std::string_view string = text(op);
            op.textStart = static_cast<std::uint32_t>(part->texts.size());
            part->texts.append(string);
        }
        // A negative index means the op has no image or no clip set; an image entry's Pixels is
        // shared with this drawing rather than duplicated.
        if (op.image >= 0) {
            part->images.push_back(images[static_cast<std::size_t>(op.image)]);
            op.image = static_cast<int>(part->images.size()) - 1;
        }
        if (op.clipSet >= 0) {
            part->clips.push_back(clips[static_cast<std::size_t>(op.clipSet)]);
            op.clipSet = static_cast<int>(part->clips.size()) - 1;
        }
        part->ops.push_back(op);
    }
    return part;
}

bool same(const Op& a, const Drawing& da, const Op& b, const Drawing& db)
{
    // The hash is compared first as a cheap rejection, and the fields follow because hashes can
    // collide. The segments are compared only after the counts match, so std::equal never reads
    // past b's segments.
    return a.hash == b.hash && a.kind == b.kind && a.at == b.at && a.pen == b.pen && a.brush == b.brush &&
           a.textColour == b.textColour && a.backgroundColour == b.backgroundColour &&
           a.backgroundMode == b.backgroundMode && a.horizontal == b.horizontal && a.vertical == b.vertical &&
           a.clip == b.clip && a.imageContent == b.imageContent && a.segmentCount == b.segmentCount &&
           std::equal(da.segmentsOf(a), da.segmentsOf(a) + a.segmentCount, db.segmentsOf(b)) &&
           da.text(a) == db.text(b);
}

namespace {

// The parts of `a` outside `b`.
void subtract(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out)
{
    // For a = {0, 0, 10, 10} and b = {5, 5, 15, 15}, this gives {0, 0, 10, 5} above b and {0, 5,
    // 5, 10} to its left: the L that b does not cover.
    if (!a.intersects(b)) {
        out.push_back(a);
        return;
    }
    if (b.top > a.top)
        out.push_back({a.left, a.top, a.right, b.top});
    if (b.bottom < a.bottom)
        out.push_back({a.left, b.bottom, a.right, a.bottom});
    const int top = std::max(a.top, b.top);
    const int bottom = std::min(a.bottom, b.bottom);
    if (b.left > a.left)
        out.push_back({a.left, top, b.left, bottom});
    if (b.right < a.right)
        out.push_back({b.right, top, a.right, bottom});
}

// The bounds of lines first .. last (exclusive) of a call, or nothing.
void addLines(const Op& op, const Drawing& drawing, std::size_t first, std::size_t last, std::vector<PixelRect>& damage)
{
    // An empty range adds no rectangle.
    if (first >= last)
        return;
    const Segment* segments = drawing.segmentsOf(op);
    PixelRect bounds = lineBounds(segments[first], op.pen);
    for (std::size_t k = first + 1; k < last; ++k)
        bounds.unite(lineBounds(segments[k], op.pen));
    damage.push_back(bounds);
}

} // namespace

bool differenceOf(const Op& a, const Drawing& da, const Op& b, const Drawing& db, std::vector<PixelRect>& damage)
{
    // false means no narrower damage can be worked out here.
    if (a.kind != b.kind || a.clip != b.clip)
        return false;
    // Equal destination-minus-source offsets put the same image pixel on the same target pixel: a
    // copy to (10, 10) from (0, 0) matches one to (20, 10) from (10, 0).
    const bool sameOffset = a.at[0] - a.at[4] == b.at[0] - b.at[4] && a.at[1] - a.at[5] == b.at[1] - b.at[5];
    // A fill of the same colour, or a copy of the same content at the same offset, paints the same
    // pixels wherever both reach, so only the parts of each one's bounds outside the other's can
    // change.
    if ((a.kind == Kind::fill && a.brush.colour == b.brush.colour) ||
        (a.kind == Kind::copyIn && a.imageContent == b.imageContent && sameOffset)) {
        subtract(a.bounds, b.bounds, damage);
        subtract(b.bounds, a.bounds, damage);
        return true;
    }
    if (a.kind != Kind::lines || !(a.pen == b.pen))
        return false;
    // One pen draws the same pixel whichever of its lines reaches it: only lines not in both
    // can differ, which are those between the lines both start and end with.
    const Segment* as = da.segmentsOf(a);
    const Segment* bs = db.segmentsOf(b);
    const std::size_t shorter = std::min(a.segmentCount, b.segmentCount);
    std::size_t head = 0;
    // head counts the leading segments that both calls share.
    while (head < shorter && as[head] == bs[head])
        ++head;
    std::size_t tail = 0;
    // Limiting tail to shorter − head keeps head and tail from overlapping. For a = [s1, s2, s3]
    // and b = [s1, x, s3], head is 1 and tail is 1, so only a's s2 and b's x are added.
    while (tail < shorter - head && as[a.segmentCount - 1 - tail] == bs[b.segmentCount - 1 - tail])
        ++tail;
    addLines(a, da, head, a.segmentCount - tail, damage);
    addLines(b, db, head, b.segmentCount - tail, damage);
    return true;
}

bool cutByClipBounds(const Op& op)
{
    // Wider arcs are images drawn whole; a line along an axis keeps its pixels when its ends
    // are cut, a slanted one may not.
    return (op.kind == Kind::arc && op.pen.width <= 1) || (op.kind == Kind::lines && op.slanted);
}

void draw(const Op& op, const Drawing& drawing, Canvas& target, const PixelRect* within)
{
    const auto& at = op.at;
    switch (op.kind) {
    case Kind::lines: {
        target.setPen(op.pen);
        const Segment* segments = drawing.segmentsOf(op);
        for (std::size_t k = 0; k < op.segmentCount; ++k) {
            const Segment& segment = segments[k];
            // When within is given, segments whose bounds miss it are skipped; with null, every
            // segment is drawn.
            if (within != nullptr && !lineBounds(segment, op.pen).intersects(*within))
                continue;
            target.moveTo(segment[0], segment[1]);
            target.lineTo(segment[2], segment[3]);
        }
        break;
    }
    case Kind::rectangle:
        target.setPen(op.pen);
        target.setBrush(op.brush);
        target.rectangle(at[0], at[1], at[2], at[3]);
        break;
    case Kind::ellipse:
        target.setPen(op.pen);
        target.setBrush(op.brush);
        target.ellipse(at[0], at[1], at[2], at[3]);
        break;
    case Kind::arc:
        target.setPen(op.pen);
        target.arc(at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7]);
        break;
    case Kind::fill:
        // A fill uses only the brush colour; the pen plays no part.
        target.fillRect(at[0], at[1], at[2], at[3], op.brush.colour);
        break;
    case Kind::text:
        target.setTextColour(op.textColour);
        target.setBackgroundColour(op.backgroundColour);
        target.setBackgroundMode(op.backgroundMode);
        target.setTextAlign(op.horizontal, op.vertical);
        target.text(at[0], at[1], drawing.text(op));
        break;
    case Kind::copyIn:
        // The Pixels made by copyOut starts here with no image, and a copy from it draws nothing
        // until one is set.
        if (const auto& pixels = drawing.images[static_cast<std::size_t>(op.image)]; pixels->image != nullptr)
            target.copyIn(*pixels->image, at[0], at[1], at[2], at[3], at[4], at[5]);
        break;
    }
}

// The text metrics are read once here from the measuring canvas, and every text call uses them.
Recorder::Recorder(RetainedFrame& owner, Drawing& drawing, std::shared_ptr<Canvas> measure)
    : owner_(&owner), drawing_(drawing), measure_(std::move(measure)), metrics_(measure_->textMetrics())
{}

Recorder::~Recorder()
{
    // Clears the owner's pointer back to this recorder; owner_ is null when the recorder has no
    // owner.
    if (owner_ != nullptr)
        owner_->recorder_ = nullptr;
}

void Recorder::setClip(const std::vector<PixelRect>& rects)
{
    if (!live())
        return;
    // Lines are closed first: otherwise segments drawn under the new clip would join an op tagged
    // with the old clip.
    endLines();
    if (rects.empty()) {
        clipSet_ = -1;
        clipKey_ = 0;
        clipBounds_.reset();
        return;
    }
    // The key starts from a fixed seed and mixes in every rectangle in order, empty ones included,
    // so the same list always gives the same key.
    ClipSet set{rects, 0x5eed};
    std::optional<PixelRect> bounds;
    for (const PixelRect& rect : rects) {
        set.key = mix(mix(set.key, pair(rect.left, rect.top)), pair(rect.right, rect.bottom));
        if (rect.empty())
            continue;
        if (bounds)
            bounds->unite(rect);
        else
            bounds = rect;
    }
    clipKey_ = set.key | 1U;                    // never 0, which is no clip
    // With empty bounds, every later call intersects to empty in add or lineTo and is dropped.
    clipBounds_ = bounds.value_or(PixelRect{}); // empty when every rectangle is: nothing is drawn
    clipSet_ = static_cast<int>(drawing_.clips.size());
    drawing_.clips.push_back(std::move(set));
}

void Recorder::lineTo(int x, int y)
{
    // The current position moves even when nothing is recorded, so the next lineTo starts from
    // here.
    const int fromX = x_;
    const int fromY = y_;
    x_ = x;
    y_ = y;
    // A missing pen, a zero-length line or a recorder that is not live records nothing.
    if (state_.pen.none || (fromX == x && fromY == y) || !live())
        return;
    const Segment segment{fromX, fromY, x, y};
    PixelRect bounds = lineBounds(segment, state_.pen);
    if (clipBounds_) {
        bounds = bounds.intersected(*clipBounds_);
        if (bounds.empty())
            return;
    }
    const bool slanted = fromX != x && fromY != y;
    // Lines drawn one after another with one pen join the same call: a trace of a thousand
    // steps is one call to compare, not a thousand.
    if (openLines_ >= 0) {
        // Appending is only valid because only lineTo pushes segments and every other call closes
        // the open op first, so this op's segments stay contiguous at the end of the array.
        Op& op = drawing_.ops[static_cast<std::size_t>(openLines_)];
        drawing_.segments.push_back(segment);
        ++op.segmentCount;
        op.slanted = op.slanted || slanted;
        op.bounds.unite(bounds);
        op.hash = mix(mix(op.hash, pair(fromX, fromY)), pair(x, y));
        return;
    }
    Op op{};
    op.kind = Kind::lines;
    op.pen = state_.pen;
    op.segmentStart = static_cast<std::uint32_t>(drawing_.segments.size());
    op.segmentCount = 1;
    op.slanted = slanted;
    drawing_.segments.push_back(segment);
    // add never drops this op, because the clipped bounds are already known to be non-empty, so
    // ops.back() is this op. The first segment is mixed into its hash after hashOf, the same way
    // later ones are, so a merged run hashes as its segments in order.
    add(op, bounds);
    op.hash = mix(mix(drawing_.ops.back().hash, pair(fromX, fromY)), pair(x, y));
    drawing_.ops.back().hash = op.hash;
    openLines_ = static_cast<int>(drawing_.ops.size()) - 1;
}

void Recorder::rectangle(int left, int top, int right, int bottom) { shape(Kind::rectangle, left, top, right, bottom); }

void Recorder::ellipse(int left, int top, int right, int bottom) { shape(Kind::ellipse, left, top, right, bottom); }

void Recorder::shape(Kind kind, int left, int top, int right, int bottom)
{
    Op op{};
    op.kind = kind;
    // op.at keeps the caller's corner order; only the bounds are normalised and grown by 1.
    op.at = {left, top, right, bottom};
    op.pen = state_.pen;
    op.brush = state_.brush;
    normalise(left, right);
    normalise(top, bottom);
    // A shape with zero width or height records nothing.
    if (left == right || top == bottom)
        return;
    add(op, grown({left, top, right, bottom}, 1));
}

void Recorder::arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY)
{
    // An arc with no pen records nothing, and it uses no brush.
    if (state_.pen.none)
        return;
    Op op{};
    op.kind = Kind::arc;
    op.at = {left, top, right, bottom, startX, startY, endX, endY};
    op.pen = state_.pen;
    normalise(left, right);
    normalise(top, bottom);
    // The bounds cover the whole ellipse box grown by the pen's reach, not just the arc's span.
    add(op, grown({left, top, right, bottom}, std::max(1, state_.pen.width) + 1));
}

void Recorder::fillRect(int left, int top, int right, int bottom, Rgb colour)
{
    Op op{};
    op.kind = Kind::fill;
    op.at = {left, top, right, bottom};
    op.brush = {colour, false};
    normalise(left, right);
    normalise(top, bottom);
    // A fill's bounds are its rectangle exactly, with no margin.
    add(op, {left, top, right, bottom});
}

void Recorder::text(int x, int y, std::string_view text)
{
    if (text.empty() || !live())
        return;
    // The width comes from the measuring canvas, with the metrics read at construction.
    const PixelRect box = textBox(x, y, measure_->textWidth(text), metrics_, state_.horizontal, state_.vertical);
    // Glyphs may reach past their advance and their line: a margin takes them in.
    const int sideways = metrics_.height / 2 + 2;
    const int upright = metrics_.height / 4 + 2;
    Op op{};
    op.kind = Kind::text;
    op.at = {x, y};
    op.textColour = state_.textColour;
    op.backgroundMode = state_.backgroundMode;
    // The background colour is recorded only when opaque, so for transparent text neither the hash
    // nor same sees it.
    if (state_.backgroundMode == BackgroundMode::opaque)
        op.backgroundColour = state_.backgroundColour;
    op.horizontal = state_.horizontal;
    op.vertical = state_.vertical;
    op.textStart = static_cast<std::uint32_t>(drawing_.texts.size());
    op.textLength = static_cast<std::uint32_t>(text.size());
    drawing_.texts.append(text);
    add(op, {box.left - sideways, box.top - upright, box.right + sideways, box.bottom + upright});
}

void Recorder::drawCanvas(int x, int y, const Canvas& source)
{
    // A recorder drawn into itself is ignored.
    if (&source == this || !live())
        return;
    // Another canvas may be gone by the commit: its pixels are taken now.
    auto pixels = std::make_shared<Pixels>();
    pixels->image = source.copyOut(0, 0, source.width(), source.height());
    const std::uint64_t content = pixels->image->serial() | (1ULL << 63U);
    copy(std::move(pixels), content, {x, y, source.width(), source.height(), 0, 0});
}

std::unique_ptr<SavedImage> Recorder::copyOut(int x, int y, int width, int height) const
{
    // Negative sizes clamp to 0.
    width = std::max(0, width);
    height = std::max(0, height);
    auto pixels = std::make_shared<Pixels>();
    // When not live, the result has content key 0 and no snapshot is recorded.
    if (!live())
        return std::make_unique<KeptRectangle>(width, height, 0, std::move(pixels));
    // What the rectangle holds follows from the calls that reached it, in order; lines drawn
    // after it are drawn after it.
    const_cast<Recorder*>(this)->endLines();
    const PixelRect rect{x, y, x + width, y + height};
    // The key mixes the rectangle with the hash of every op so far that touches it, so the same
    // area copied after the same drawing gets the same key and differenceOf can treat copies of it
    // as equal.
    std::uint64_t content = mix(mix(0xc0ffee, pair(x, y)), pair(width, height));
    for (const Op& op : drawing_.ops)
        if (op.bounds.intersects(rect))
            content = mix(content, op.hash);
    // ops.size() records how many calls came before this one, the same kind of count that part
    // takes as `before`.
    drawing_.snapshots.push_back({drawing_.ops.size(), rect, content, pixels});
    return std::make_unique<KeptRectangle>(width, height, content, std::move(pixels));
}

void Recorder::copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX, int sourceY)
{
    if (width <= 0 || height <= 0 || !live())
        return;
    // A KeptRectangle from this recorder keeps its own pixels and content key, so copies of it
    // compare by what it holds.
    if (const auto* kept = dynamic_cast<const KeptRectangle*>(&image)) {
        copy(kept->shared(), kept->content(), {destX, destY, width, height, sourceX, sourceY});
        return;
    }
    // An image from elsewhere (kept from a paint on another canvas) must live until the
    // commit; its serial tells it apart, and the top bit keeps that apart from hashed keys.
    auto pixels = std::make_shared<Pixels>();
    // The aliasing constructor with an empty owner gives a shared_ptr that points at image without
    // owning it, so nothing is freed when the last copy goes.
    pixels->image = std::shared_ptr<SavedImage>(std::shared_ptr<SavedImage>{}, const_cast<SavedImage*>(&image));
    copy(std::move(pixels), image.serial() | (1ULL << 63U), {destX, destY, width, height, sourceX, sourceY});
}

void Recorder::copy(std::shared_ptr<Pixels> pixels, std::uint64_t content, const std::array<int, 6>& at)
{
    Op op{};
    op.kind = Kind::copyIn;
    std::copy(at.begin(), at.end(), op.at.begin());
    op.imageContent = content;
    op.image = static_cast<int>(drawing_.images.size());
    drawing_.images.push_back(std::move(pixels));
    // The bounds are the destination rectangle: x and y to x + width and y + height.
    add(op, {at[0], at[1], at[0] + at[2], at[1] + at[3]});
}

void Recorder::add(Op& op, PixelRect bounds)
{
    if (!live())
        return;
    // Closing the open lines op here puts this call after it, and later lines start a new op.
    endLines();
    if (clipBounds_) {
        bounds = bounds.intersected(*clipBounds_);
        // A call that lies wholly outside the clip is dropped.
        if (bounds.empty())
            return;
        op.clip = clipKey_;
        op.clipSet = clipSet_;
    }
    op.bounds = bounds;
    // The hash is taken after the clip is set, so it covers the clip key; the bounds themselves
    // are not hashed.
    op.hash = hashOf(op, drawing_.text(op));
    drawing_.ops.push_back(op);
}

} // namespace retained
