#pragma once

#include "platform/template_layout.h"

#include <QFont>
#include <QRect>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

// The controls of our dialog templates that Qt has no ready widget for, and the conversions the
// dialog builder needs.

// A horizontal trackbar with tick marks below and a selection band in its channel.
class TrackBar final : public QSlider {
public:
    explicit TrackBar(QWidget* parent);

    // The band runs between the two positions (in either order); an empty band is not drawn.
    void setSelection(int start, int end);
    [[nodiscard]] int selectionStart() const { return selectionStart_; }
    [[nodiscard]] int selectionEnd() const { return selectionEnd_; }
    // The channel area covering positions [low, high], in widget pixels.
    [[nodiscard]] QRect bandRect(int low, int high) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Up and Page Up move towards the low end, as on trackbars everywhere (Qt's sliders climb).
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] int pixelForValue(int value) const;

    int selectionStart_ = 0;
    int selectionEnd_ = 0;
};

// Spin arrows that step the integer of their buddy edit field. The buddy logic lives with the
// dialog; this widget only reports the steps.
class UpDownArrows final : public QWidget {
public:
    enum class Direction { up, down };

    UpDownArrows(QWidget* parent, std::function<void(Direction)> onStep);
};

// The dialog base units of a font (see DialogBaseUnits).
[[nodiscard]] DialogBaseUnits dialogBaseUnits(const QFont& font);

// The date picker's display format (letters y, M, d; text in single quotes is literal, '' is a
// quote) as a display format of QDateEdit. Any other character stays literal: it is quoted so that
// letters Qt reads as time fields (h, m, s, a, t ...) are shown as they are. "y" and "yy" show
// two digits of the year, three or more y the whole year.
[[nodiscard]] QString dateFormatToQt(std::string_view format);
