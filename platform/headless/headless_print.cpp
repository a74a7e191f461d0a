// Printing on the headless platform: the print dialog answers from the script, and the page is
// recorded text by text so that tests can read the sheet.

#include "platform/headless/headless_platform.h"

#include <algorithm>

namespace {

class RecordingPrintSurface : public PrintSurface {
public:
    RecordingPrintSurface(std::vector<PrintedText>& page, const TextMetrics& metrics, bool variablePitch,
                          Size printable)
        : page_(page), metrics_(metrics), variablePitch_(variablePitch), printable_(printable)
    {}

    [[nodiscard]] TextMetrics defaultFontMetrics() const override { return metrics_; }
    [[nodiscard]] bool defaultFontIsVariablePitch() const override { return variablePitch_; }
    [[nodiscard]] Size printableSize() const override { return printable_; }
    // Every font's characters are as wide as the default font's average (UTF-8 continuation
    // bytes are no characters of their own).
    [[nodiscard]] int textWidth(PrintFont /*font*/, std::string_view text) const override
    {
        const auto characters = std::count_if(text.begin(), text.end(),
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        return static_cast<int>(characters) * metrics_.averageCharWidth;
    }
    void setFont(PrintFont font) override { font_ = font; }
    void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) override
    {
        horizontal_ = horizontal;
        vertical_ = vertical;
    }
    void text(int x, int y, std::string_view text) override
    {
        page_.push_back({x, y, font_, horizontal_, vertical_, std::string(text)});
    }

private:
    std::vector<PrintedText>& page_;
    TextMetrics metrics_;
    bool variablePitch_;
    Size printable_;
    PrintFont font_ = PrintFont::standard;
    HorizontalAlign horizontal_ = HorizontalAlign::left;
    VerticalAlign vertical_ = VerticalAlign::top;
};

} // namespace

bool HeadlessPlatform::printPage(WindowHandle owner, const std::string& documentName,
                                 const std::function<void(PrintSurface&)>& drawPage)
{
    if (pendingQuit_)
        return false; // the program is ending: nobody chooses a printer
    bool print = true;
    if (!scriptedPrints_.empty()) {
        print = scriptedPrints_.front();
        scriptedPrints_.pop_front();
    }
    printJobs_.push_back({owner, documentName, print, {}});
    if (!print)
        return false;
    RecordingPrintSurface surface(printJobs_.back().page, printerMetrics_, printerVariablePitch_, printerPage_);
    drawPage(surface);
    return true;
}
