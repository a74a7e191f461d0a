#pragma once

#include "platform/canvas.h"
#include "platform/resources.h"

#include <optional>
#include <vector>

// Reading a dialog template the same way on every platform: where its controls go in pixels,
// which button Enter presses, which field an up-down control serves.

// Dialog base units of a font: the average width of the Latin letters and the line height.
// A dialog unit is a quarter of the width across and an eighth of the height down.
struct DialogBaseUnits {
    int charWidth = 0;
    int charHeight = 0;
};

// A rectangle in dialog units to pixels, each of x, y, width and height rounded to the nearest
// pixel on its own (so a control's size does not depend on where it sits).
[[nodiscard]] PixelRect dialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits units);

// The dialog's client size in pixels.
[[nodiscard]] Size dialogSizeInPixels(const DialogTemplate& dialog, DialogBaseUnits units);

// The id of the button Enter presses: the first button with styleDefault; none when the
// template has no default button (Enter then asks for commandOk).
[[nodiscard]] std::optional<int> defaultButtonId(const DialogTemplate& dialog);

// The index of the field the up-down control at `index` serves: the single-line edit field just
// before it in the template; -1 when there is none.
[[nodiscard]] int upDownBuddy(const std::vector<ControlTemplate>& controls, int index);
