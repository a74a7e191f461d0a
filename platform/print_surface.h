#pragma once

#include "platform/canvas.h"

#include <string_view>

// Fonts of a printed page: the printer's default font, the same in bold, a large heavy title
// font, and the fixed-pitch font.
enum class PrintFont { standard, label, title, fixed };

// One printed page, in the printer's device units (its origin at the printable area's corner).
class PrintSurface {
public:
    virtual ~PrintSurface() = default;

    // The metrics of the printer's default font, whatever font is selected now.
    [[nodiscard]] virtual TextMetrics defaultFontMetrics() const = 0;
    [[nodiscard]] virtual bool defaultFontIsVariablePitch() const = 0;
    // The printable area: what is drawn beyond it is lost.
    [[nodiscard]] virtual Size printableSize() const = 0;
    // How far a text reaches in a font, so that a layout can keep its lines on the paper.
    [[nodiscard]] virtual int textWidth(PrintFont font, std::string_view text) const = 0;

    virtual void setFont(PrintFont font) = 0;
    // Which point of the text (x, y) names, as on a Canvas; left and top to begin with.
    virtual void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) = 0;
    virtual void text(int x, int y, std::string_view text) = 0;
};
