// Printing on the headless platform: the print dialog answers from the script, and the page is
// recorded text by text so that tests can read the sheet.

#include "headless_platform.h"

namespace {

class RecordingPrintSurface : public PrintSurface {
public:
    RecordingPrintSurface(std::vector<PrintedText>& page, const TextMetrics& metrics, bool variablePitch)
        : page_(page), metrics_(metrics), variablePitch_(variablePitch)
    {}

    [[nodiscard]] TextMetrics defaultFontMetrics() const override { return metrics_; }
    [[nodiscard]] bool defaultFontIsVariablePitch() const override { return variablePitch_; }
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
    RecordingPrintSurface surface(printJobs_.back().page, printerMetrics_, printerVariablePitch_);
    drawPage(surface);
    return true;
}
