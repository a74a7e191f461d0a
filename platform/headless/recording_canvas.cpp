/*
 * Records every drawing call as a CanvasOperation appended to this canvas's CanvasRecording, and
 * answers text measurements from fixed values instead of a real font. Each operation carries a
 * copy of the pen, brush, colours and alignment in force when it was recorded. The setters change
 * that state first and then record, so a setter's own operation already shows the new value.
 * Canvases made by createCompatible and images made by copyOut get numbered ids. drawCanvas,
 * copyOut and copyIn store those ids, and for canvases the recording too, so a test can trace what
 * was copied where. CanvasRecording's queries filter the list of operations in the order they were
 * recorded.
 */
#include "platform/headless/recording_canvas.h"

#include <algorithm>
#include <atomic>

namespace {

// Ids are unique in the process so that a drawCanvas or copyIn can be traced to its source
// even across paints.
std::atomic<int> lastCanvasId{0};
// A separate counter from canvases, so an image and a canvas can share a number; what otherId
// means depends on the operation's kind.
std::atomic<int> lastImageId{0};

// Clamps negative sizes, so a width of -5 is kept as 0.
int nonNegative(int value) { return std::max(value, 0); }

} // namespace

// Returns copies in recorded order; an empty vector when no operation has this kind.
std::vector<CanvasOperation> CanvasRecording::operationsOf(CanvasOp kind) const
{
    std::vector<CanvasOperation> found;
    for (const CanvasOperation& operation : operations)
        if (operation.kind == kind)
            found.push_back(operation);
    return found;
}

// Keeps duplicates and the order the texts were drawn in.
std::vector<std::string> CanvasRecording::texts() const
{
    std::vector<std::string> found;
    for (const CanvasOperation& operation : operations)
        if (operation.kind == CanvasOp::text)
            found.push_back(operation.text);
    return found;
}

// Takes the first exact match. The pointer points into the operations vector, so a later record()
// that makes it grow can leave the pointer dangling.
const CanvasOperation* CanvasRecording::findText(std::string_view text) const
{
    for (const CanvasOperation& operation : operations)
        if (operation.kind == CanvasOp::text && operation.text == text)
            return &operation;
    return nullptr;
}

// Only the size is clamped; x and y are kept as given and may be negative.
RecordedImage::RecordedImage(int id, int sourceCanvasId, int x, int y, int width, int height)
    : id_(id), sourceCanvasId_(sourceCanvasId), x_(x), y_(y), width_(nonNegative(width)), height_(nonNegative(height))
{}

RecordingCanvas::RecordingCanvas(int width, int height) : recording_(std::make_shared<CanvasRecording>())
{
    // Pre-increment, so the first canvas in the process gets id 1.
    recording_->id = ++lastCanvasId;
    recording_->width = nonNegative(width);
    recording_->height = nonNegative(height);
}

// Being const lets the const methods createCompatible and copyOut record through the pointer. The
// returned reference is only good until the next operation is appended.
CanvasOperation& RecordingCanvas::record(CanvasOp kind) const
{
    CanvasOperation& operation = recording_->operations.emplace_back();
    operation.kind = kind;
    operation.state = state_;
    return operation;
}

void RecordingCanvas::setClip(const std::vector<PixelRect>& rects)
{
    // A clip is not part of state_. Width holds the number of rectangles and the edges hold their
    // united bounds; with no rectangles the edges keep their defaults.
    CanvasOperation& operation = record(CanvasOp::setClip);
    operation.width = static_cast<int>(rects.size());
    if (rects.empty())
        return;
    PixelRect bounds = rects.front();
    for (const PixelRect& rect : rects)
        bounds.unite(rect);
    operation.left = bounds.left;
    operation.top = bounds.top;
    operation.right = bounds.right;
    operation.bottom = bounds.bottom;
}

void RecordingCanvas::setPen(const Pen& pen)
{
    // Changing state_ before record() puts the new pen into this operation's state.
    state_.pen = pen;
    record(CanvasOp::setPen);
}

void RecordingCanvas::setBrush(const Brush& brush)
{
    state_.brush = brush;
    record(CanvasOp::setBrush);
}

void RecordingCanvas::setTextColour(Rgb colour)
{
    state_.textColour = colour;
    record(CanvasOp::setTextColour);
}

void RecordingCanvas::setBackgroundColour(Rgb colour)
{
    state_.backgroundColour = colour;
    record(CanvasOp::setBackgroundColour);
}

void RecordingCanvas::setBackgroundMode(BackgroundMode mode)
{
    state_.backgroundMode = mode;
    record(CanvasOp::setBackgroundMode);
}

void RecordingCanvas::setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical)
{
    state_.horizontal = horizontal;
    state_.vertical = vertical;
    record(CanvasOp::setTextAlign);
}

TextMetrics RecordingCanvas::textMetrics() const
{
    // Height is ascent plus descent.
    return {recordingAscent + recordingDescent, recordingAscent, recordingDescent, recordingCharWidth};
}

int RecordingCanvas::textWidth(std::string_view text) const
{
    // Counts bytes, so a two-byte UTF-8 character is measured as two characters wide.
    return recordingCharWidth * static_cast<int>(text.size());
}

void RecordingCanvas::moveTo(int x, int y)
{
    CanvasOperation& operation = record(CanvasOp::moveTo);
    operation.x = x;
    operation.y = y;
    currentX_ = x;
    currentY_ = y;
}

void RecordingCanvas::lineTo(int x, int y)
{
    // The start point comes from the last moveTo or lineTo, so consecutive lineTo calls draw a
    // connected path.
    CanvasOperation& operation = record(CanvasOp::lineTo);
    operation.fromX = currentX_;
    operation.fromY = currentY_;
    operation.x = x;
    operation.y = y;
    currentX_ = x;
    currentY_ = y;
}

void RecordingCanvas::rectangle(int left, int top, int right, int bottom)
{
    CanvasOperation& operation = record(CanvasOp::rectangle);
    operation.left = left;
    operation.top = top;
    operation.right = right;
    operation.bottom = bottom;
}

void RecordingCanvas::ellipse(int left, int top, int right, int bottom)
{
    CanvasOperation& operation = record(CanvasOp::ellipse);
    operation.left = left;
    operation.top = top;
    operation.right = right;
    operation.bottom = bottom;
}

void RecordingCanvas::arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY)
{
    CanvasOperation& operation = record(CanvasOp::arc);
    operation.left = left;
    operation.top = top;
    operation.right = right;
    operation.bottom = bottom;
    operation.startX = startX;
    operation.startY = startY;
    operation.endX = endX;
    operation.endY = endY;
}

void RecordingCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour)
{
    CanvasOperation& operation = record(CanvasOp::fillRect);
    operation.left = left;
    operation.top = top;
    operation.right = right;
    operation.bottom = bottom;
    operation.colour = colour;
}

void RecordingCanvas::text(int x, int y, std::string_view text)
{
    CanvasOperation& operation = record(CanvasOp::text);
    operation.x = x;
    operation.y = y;
    operation.text = std::string(text);
}

std::unique_ptr<Canvas> RecordingCanvas::createCompatible(int width, int height) const
{
    // The child is made first, so the recorded size is its clamped size and its id is already
    // assigned.
    auto canvas = std::make_unique<RecordingCanvas>(width, height);
    CanvasOperation& operation = record(CanvasOp::createCompatible);
    operation.width = canvas->width();
    operation.height = canvas->height();
    operation.otherId = canvas->id();
    operation.other = canvas->sharedRecording();
    return canvas;
}

void RecordingCanvas::drawCanvas(int x, int y, const Canvas& source)
{
    CanvasOperation& operation = record(CanvasOp::drawCanvas);
    operation.x = x;
    operation.y = y;
    operation.width = source.width();
    operation.height = source.height();
    // For a source that is not a RecordingCanvas only the position and size are recorded.
    if (const auto* recorded = dynamic_cast<const RecordingCanvas*>(&source)) {
        operation.otherId = recorded->id();
        operation.other = recorded->sharedRecording();
    }
}

std::unique_ptr<SavedImage> RecordingCanvas::copyOut(int x, int y, int width, int height) const
{
    // The image remembers this canvas's id, and the recorded size comes from the image, so it is
    // clamped.
    auto image = std::make_unique<RecordedImage>(++lastImageId, id(), x, y, width, height);
    CanvasOperation& operation = record(CanvasOp::copyOut);
    operation.x = x;
    operation.y = y;
    operation.width = image->width();
    operation.height = image->height();
    operation.otherId = image->id();
    return image;
}

void RecordingCanvas::copyIn(const SavedImage& image, int destX, int destY, int width, int height, int sourceX,
                             int sourceY)
{
    CanvasOperation& operation = record(CanvasOp::copyIn);
    operation.x = destX;
    operation.y = destY;
    // Unlike copyOut, this size is recorded exactly as passed, even when negative.
    operation.width = width;
    operation.height = height;
    operation.sourceX = sourceX;
    operation.sourceY = sourceY;
    if (const auto* recorded = dynamic_cast<const RecordedImage*>(&image))
        operation.otherId = recorded->id();
}
