// Printing on Qt, offscreen: the print dialog, a page in the three fonts and the alignments,
// read back from the PDF it makes.

#include "qt_test_support.h"

#include <QFontDatabase>
#include <QPrintDialog>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// The text of a PDF as pdftotext lays it out.
QString pdfText(const QString& path)
{
    QProcess process;
    process.start("pdftotext", {"-layout", path, "-"});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// With no printer, the dialog's PDF file goes to the home folder under the document's name.
class QtPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        const char* previous = std::getenv("HOME");
        previousHome_ = previous != nullptr ? previous : "";
        setenv("HOME", home_.path().toUtf8().constData(), 1);
    }
    void TearDown() override { setenv("HOME", previousHome_.c_str(), 1); }

    QTemporaryDir home_;
    std::string previousHome_;
};

TEST_F(QtPrint, aPrintedPageHoldsItsTextsInPlace)
{
    auto platform = makePlatform();
    WhenModalShows<QPrintDialog> user([](QPrintDialog* dialog) { dialog->accept(); });
    TextMetrics metrics;
    const bool printed = platform->printPage(noWindow, "Sheet", [&](PrintSurface& page) {
        metrics = page.defaultFontMetrics();
        page.setFont(PrintFont::title);
        page.text(1000, 300, "TITLE");
        page.setFont(PrintFont::label);
        page.text(200, 800, "Label:");
        page.setFont(PrintFont::fixed);
        page.setTextAlign(HorizontalAlign::right, VerticalAlign::top);
        page.text(2600, 800, "12.500");
    });
    ASSERT_TRUE(user.acted());
    ASSERT_TRUE(printed);
    EXPECT_GT(metrics.height, 0);
    EXPECT_GT(metrics.averageCharWidth, 0);
    const QString text = pdfText(QDir(home_.path()).filePath("Sheet.pdf"));
    EXPECT_TRUE(text.contains("TITLE")) << text.toStdString();
    // Label at the left, the value ending further right on the same line.
    const QStringList lines = text.split('\n');
    const auto labelLine =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("Label:"); });
    ASSERT_NE(labelLine, lines.end()) << text.toStdString();
    EXPECT_GT(labelLine->indexOf("12.500"), labelLine->indexOf("Label:")) << labelLine->toStdString();
}

TEST_F(QtPrint, printsInPointsWhenTheScreenFontIsSizedInPixels)
{
    // Corvane's own font is sized in pixels; on a 600-dot page it must not shrink to specks.
    const QFont previous = QApplication::font();
    QFont screenFont(QStringLiteral("Liberation Sans"));
    screenFont.setPixelSize(12);
    QApplication::setFont(screenFont);
    auto platform = makePlatform();
    WhenModalShows<QPrintDialog> user([](QPrintDialog* dialog) { dialog->accept(); });
    TextMetrics metrics;
    const bool printed = platform->printPage(noWindow, "Sheet", [&](PrintSurface& page) {
        metrics = page.defaultFontMetrics();
        page.text(200, 800, "Valve Serial #:");
    });
    QApplication::setFont(previous);
    ASSERT_TRUE(printed);
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const double pointsOnPaper = general.pointSizeF() > 0 ? general.pointSizeF() : 9.0;
    // A line of text is a little taller than the font's size in points.
    EXPECT_GE(metrics.height, pointsOnPaper * 600 / 72);
    EXPECT_LE(metrics.height, 2 * pointsOnPaper * 600 / 72);
}

TEST_F(QtPrint, cancellingThePrintDialogPrintsNothing)
{
    auto platform = makePlatform();
    WhenModalShows<QPrintDialog> user([](QPrintDialog* dialog) { dialog->reject(); });
    bool drawn = false;
    EXPECT_FALSE(platform->printPage(noWindow, "Sheet", [&](PrintSurface&) { drawn = true; }));
    EXPECT_TRUE(user.acted());
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(QFile::exists(QDir(home_.path()).filePath("Sheet.pdf")));
}

} // namespace
