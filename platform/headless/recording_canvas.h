#pragma once

#include "platform/canvas.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A Canvas that draws nothing and records every call, in order, with the drawing state in
// force, so that tests can check what a widget or a paint drew: geometry, texts, colours.
//
// Text metrics come from a fixed font model (every character 7 pixels wide, 16 high with a
// 13-pixel ascent) so that layouts that measure text give the same numbers on every machine.

inline constexpr int recordingCharWidth = 7;
inline constexpr int recordingAscent = 13;
inline constexpr int recordingDescent = 3;

enum class CanvasOp {
    setClip,
    setPen,
    setBrush,
    setTextColour,
    setBackgroundColour,
    setBackgroundMode,
    setTextAlign,
    moveTo,
    lineTo,
    rectangle,
    ellipse,
    arc,
    fillRect,
    text,
    createCompatible,
    drawCanvas,
    copyOut,
    copyIn,
};

struct CanvasRecording;

// One recorded call. Only the fields of its kind are filled; the rest stay 0.
struct CanvasOperation {
    CanvasOp kind = CanvasOp::moveTo;
    // The state in force: for a setter, the state after it.
    DrawingState state;
    // moveTo and lineTo: the end point; text: the anchor; drawCanvas and copyIn: the
    // destination; copyOut: the origin of the kept rectangle.
    int x = 0;
    int y = 0;
    // lineTo: where the line starts (the current position before the call).
    int fromX = 0;
    int fromY = 0;
    // rectangle, ellipse, arc, fillRect; setClip: the rectangles' bounds (all 0: no clip).
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // arc: the points the start and end rays run towards.
    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
    // createCompatible, copyOut, copyIn; setClip: width is the number of rectangles.
    int width = 0;
    int height = 0;
    // copyIn: where in the kept image the copied part starts.
    int sourceX = 0;
    int sourceY = 0;
    Rgb colour{};     // fillRect
    std::string text; // text
    // createCompatible: the new canvas; drawCanvas: the source canvas (0 when it was not a
    // recording canvas); copyOut: the image kept; copyIn: the image put back.
    int otherId = 0;
    // createCompatible and drawCanvas: that canvas's recording, alive as long as this one.
    std::shared_ptr<const CanvasRecording> other;
};

// The calls made on one canvas. Outlives the canvas, so that the off-screen surfaces a
// paint created and dropped can still be inspected through the paint's recording.
struct CanvasRecording {
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<CanvasOperation> operations;

    // Copies: hold the result, not references into it.
    [[nodiscard]] std::vector<CanvasOperation> operationsOf(CanvasOp kind) const;
    // The texts drawn, in order.
    [[nodiscard]] std::vector<std::string> texts() const;
    // The first text operation whose text equals `text`, or nullptr.
    [[nodiscard]] const CanvasOperation* findText(std::string_view text) const;
};

// A rectangle kept by copyOut.
class RecordedImage : public SavedImage {
public:
    RecordedImage(int id, int sourceCanvasId, int x, int y, int width, int height);
    [[nodiscard]] int width() const override { return width_; }
    [[nodiscard]] int height() const override { return height_; }
    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] int sourceCanvasId() const { return sourceCanvasId_; }
    [[nodiscard]] int x() const { return x_; }
    [[nodiscard]] int y() const { return y_; }

private:
    int id_;
    int sourceCanvasId_;
    int x_;
    int y_;
    int width_;
    int height_;
};

class RecordingCanvas : public Canvas {
public:
    // A negative size counts as 0.
    RecordingCanvas(int width, int height);

    [[nodiscard]] const CanvasRecording& recording() const { return *recording_; }
    [[nodiscard]] std::shared_ptr<const CanvasRecording> sharedRecording() const { return recording_; }
    [[nodiscard]] int id() const { return recording_->id; }
    [[nodiscard]] const DrawingState& state() const { return state_; }

    [[nodiscard]] int width() const override { return recording_->width; }
    [[nodiscard]] int height() const override { return recording_->height; }

    void setClip(const std::vector<PixelRect>& rects) override;
    void setPen(const Pen& pen) override;
    void setBrush(const Brush& brush) override;
    void setTextColour(Rgb colour) override;
    void setBackgroundColour(Rgb colour) override;
    void setBackgroundMode(BackgroundMode mode) override;
    void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) override;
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

private:
    // Appends an operation of `kind` carrying the current state; the caller fills the rest.
    CanvasOperation& record(CanvasOp kind) const;

    std::shared_ptr<CanvasRecording> recording_;
    DrawingState state_;
    int currentX_ = 0;
    int currentY_ = 0;
};
