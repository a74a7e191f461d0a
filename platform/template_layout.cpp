/*
 * Lays a dialog template out in pixels: rectangles in dialog units scale by the font's base units,
 * quarters of a width across and eighths of a height down, and the default button and an up-down
 * control's field are found by the template's control order.
 */
#include "platform/template_layout.h"

namespace {

// value * numerator / denominator, rounded half away from zero.
int scaleRounded(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Rounds the magnitude and puts the sign back: 1 x 6 / 4 = 1.5 gives 2 and -1 x 6 / 4 gives
    // -2. The product is kept in long long so that it cannot overflow int.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

} // namespace

PixelRect dialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits units)
{
    const int left = scaleRounded(x, units.charWidth, 4);
    const int top = scaleRounded(y, units.charHeight, 8);
    // The width is scaled on its own and added. With x 1, width 1 and a charWidth of 6, left is 2
    // and right is 4, where scaling x + width would give 3.
    return {left, top, left + scaleRounded(width, units.charWidth, 4), top + scaleRounded(height, units.charHeight, 8)};
}

Size dialogSizeInPixels(const DialogTemplate& dialog, DialogBaseUnits units)
{
    const PixelRect area = dialogUnitsToPixels(0, 0, dialog.width, dialog.height, units);
    return {area.right, area.bottom};
}

std::optional<int> defaultButtonId(const DialogTemplate& dialog)
{
    for (const ControlTemplate& control : dialog.controls)
        if (control.kind == ControlKind::button && (control.style & styleDefault) != 0)
            return control.id;
    return std::nullopt;
}

int upDownBuddy(const std::vector<ControlTemplate>& controls, int index)
{
    // Index 0 has no control before it, so it gives -1, as an index out of range does.
    if (index <= 0 || index >= static_cast<int>(controls.size()))
        return -1;
    const ControlTemplate& field = controls[static_cast<std::size_t>(index) - 1];
    return field.kind == ControlKind::edit && (field.style & styleMultiline) == 0 ? index - 1 : -1;
}
