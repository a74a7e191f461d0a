// Printing on Qt: the print dialog, then one page drawn through a QPainter on the printer.

#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Device units as a page printer's: the heavy title font is given as 180 of them.
constexpr int printerDotsPerInch = 600;
// Turns a pixel-sized system font into points: points = pixels × 72 / 96, so a 16-pixel font
// becomes 12 points.
constexpr double screenDotsPerInch = 96.0;
// At the 600 units per inch that printPage sets, 180 units is 0.3 inch, about 21.6 points.
constexpr int titlePixelHeight = 180;

// Implements PrintSurface over a painter already begun on the printer; it holds both by reference,
// so it must not outlive either, as in printPage, where all three are locals.
class QtPrintSurface : public PrintSurface {
public:
    QtPrintSurface(QPainter& painter, QPrinter& printer) : painter_(painter), printer_(printer)
    {
        // The page's default font is the system's general font, sized in points as a printer's
        // is: the screen's font is sized in pixels for the instruments, which would be specks at
        // the printer's resolution.
        standard_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Qt reports pointSizeF as -1 for a font sized in pixels, so only that case is converted;
        // a font already sized in points is kept as it is.
        if (standard_.pointSizeF() <= 0)
            standard_.setPointSizeF(standard_.pixelSize() * 72.0 / screenDotsPerInch);
        // The label and title fonts start from the converted standard font, so they share its
        // family; the label keeps its size and the title replaces it with a pixel size.
        label_ = standard_;
        label_.setWeight(QFont::Black);
        title_ = standard_;
        title_.setPixelSize(titlePixelHeight);
        title_.setWeight(QFont::Black);
        fixed_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Drawing done before any setFont uses the standard font in black.
        painter_.setFont(standard_);
        painter_.setPen(Qt::black);
    }

    [[nodiscard]] TextMetrics defaultFontMetrics() const override
    {
        // Measured against the printer device, so the numbers are in the same units as
        // printableSize and the coordinates that text takes.
        const QFontMetrics metrics(standard_, &printer_);
        return {metrics.height(), metrics.ascent(), metrics.descent(), metrics.averageCharWidth()};
    }
    // QFontInfo reports the font actually matched, which may differ from the one requested.
    [[nodiscard]] bool defaultFontIsVariablePitch() const override { return !QFontInfo(standard_).fixedPitch(); }
    [[nodiscard]] Size printableSize() const override { return {printer_.width(), printer_.height()}; }
    [[nodiscard]] int textWidth(PrintFont font, std::string_view text) const override
    {
        return QFontMetrics(fontOf(font), &printer_).horizontalAdvance(toQString(text));
    }

    void setFont(PrintFont font) override { painter_.setFont(fontOf(font)); }
    // Only stored; each text call applies it.
    void setTextAlign(HorizontalAlign horizontal, VerticalAlign vertical) override
    {
        horizontal_ = horizontal;
        vertical_ = vertical;
    }
    void text(int x, int y, std::string_view text) override
    {
        const QString string = toQString(text);
        // The painter's current font is the one from the last setFont.
        const QFontMetrics metrics(painter_.font(), &printer_);
        const int width = metrics.horizontalAdvance(string);
        // For a width of 200 at x = 1000, left gives 1000, right gives 800 and centre gives 900.
        const int left = horizontal_ == HorizontalAlign::left    ? x
                         : horizontal_ == HorizontalAlign::right ? x - width
                                                                 : x - width / 2;
        // drawText places text by its baseline: top adds the ascent, bottom subtracts the descent,
        // and any other vertical alignment takes y as the baseline itself.
        const int baseline = vertical_ == VerticalAlign::top      ? y + metrics.ascent()
                             : vertical_ == VerticalAlign::bottom ? y - metrics.descent()
                                                                  : y;
        painter_.drawText(QPoint(left, baseline), string);
    }

private:
    [[nodiscard]] static QString toQString(std::string_view text)
    {
        // The length is passed explicitly because a string_view need not be null-terminated.
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    [[nodiscard]] const QFont& fontOf(PrintFont font) const
    {
        // Standard, and any value not listed, falls through to standard_.
        switch (font) {
        case PrintFont::label:
            return label_;
        case PrintFont::title:
            return title_;
        case PrintFont::fixed:
            return fixed_;
        case PrintFont::standard:
            break;
        }
        return standard_;
    }

    QPainter& painter_;
    QPrinter& printer_;
    QFont standard_;
    QFont label_;
    QFont title_;
    QFont fixed_;
    HorizontalAlign horizontal_ = HorizontalAlign::left;
    VerticalAlign vertical_ = VerticalAlign::top;
};

} // namespace

bool QtPlatform::printPage(WindowHandle owner, const std::string& documentName,
                           const std::function<void(PrintSurface&)>& drawPage)
{
    // A quit already requested skips the dialog altogether.
    if (quitRequested_)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(printerDotsPerInch);
    printer.setDocName(QString::fromStdString(documentName));
    printer.setCopyCount(1);
    // Without a printer the dialog offers a PDF file: in the home folder, named after the document.
    if (QPrinterInfo::availablePrinters().isEmpty())
        printer.setOutputFileName(QDir::home().filePath(QString::fromStdString(documentName) + ".pdf"));
    QPrintDialog dialog(&printer, windowWidget(owner));
    // The page-range choice is turned off, since only one page is drawn.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Quit is checked again after exec, because the modal dialog runs the event loop and a quit
    // may arrive while it is open.
    if (dialog.exec() != QDialog::Accepted || quitRequested_)
        return false;
    QPainter painter;
    // When the painter cannot begin on the printer, drawPage is never called.
    if (!painter.begin(&printer))
        return false;
    QtPrintSurface surface(painter, printer);
    drawPage(surface);
    // The result is end's: a finish that fails reports false even though the page was drawn.
    return painter.end();
}
