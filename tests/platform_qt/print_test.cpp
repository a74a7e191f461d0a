// Printing on Qt, offscreen: the print dialog, a page in the three fonts and the alignments,
// read back from the PDF it makes; and the traveler sheet typed at its longest, on A4 and Letter.

#include "comm/mbus_rtu_master_protocol.h"
#include "resources/corvane_resources.h"
#include "settings/traveler_report.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QDate>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QString pdftotext(const QStringList& arguments)
{
    QProcess process;
    process.start("pdftotext", arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF as pdftotext lays it out.
QString pdfText(const QString& path) { return pdftotext({"-layout", path, "-"}); }

// A word of a PDF and its box on the page, in points from the top left corner.
struct PdfWord {
    QString text;
    QRectF box;
};

std::vector<PdfWord> pdfWords(const QString& path)
{
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<PdfWord> words;
    for (const QRegularExpressionMatch& m : word.globalMatch(pdftotext({"-bbox", path, "-"}))) {
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        words.push_back({text, QRectF(topLeft, bottomRight)});
    }
    return words;
}

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(R"(\s)"));
    return text;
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

TEST_F(QtPrint, aTextMeasuredToThePrintableEdgeEndsThere)
{
    auto platform = makePlatform();
    QRectF printable; // in points
    WhenModalShows<QPrintDialog> user([&](QPrintDialog* dialog) {
        dialog->accept();
        printable = dialog->printer()->pageLayout().paintRect(QPageLayout::Point);
    });
    const std::pair<PrintFont, const char*> texts[] = {{PrintFont::standard, "Standard"},
                                                       {PrintFont::label, "Label"},
                                                       {PrintFont::title, "TITLE"},
                                                       {PrintFont::fixed, "Fixed"}};
    Size size;
    ASSERT_TRUE(platform->printPage(noWindow, "Sheet", [&](PrintSurface& page) {
        size = page.printableSize();
        int y = 300;
        for (const auto& [font, text] : texts) {
            page.setFont(font);
            page.text(size.width - page.textWidth(font, text), y, text);
            y += 400;
        }
    }));
    EXPECT_NEAR(size.width, printable.width() * 600 / 72, 1);
    EXPECT_NEAR(size.height, printable.height() * 600 / 72, 1);
    const std::vector<PdfWord> words = pdfWords(QDir(home_.path()).filePath("Sheet.pdf"));
    ASSERT_EQ(words.size(), std::size(texts));
    for (const PdfWord& word : words)
        EXPECT_NEAR(word.box.right(), printable.right(), 0.5) << word.text.toStdString();
}

// The traveler report as the technician fills it in on the keyboard, every field and the
// comment at its longest, printed to PDF on A4 (the narrower) and Letter (the shorter).
TEST_F(QtPrint, theTravelerSheetPrintsEveryCharacterTypedInsideThePage)
{
    const QStringList identification = {
        "BS-2026-0312-00045-REV-C-0017", // board serial
        "Board version 2.1 rework 14 B", "HW 3 with a heavy duty relay!", "KST2-720-A-0000000000000-0001",
        "GAS-ENGINE-G3520H-2519KWE-60H", // engine type
        "Acme Compression Services Ltd", // customer
        "Jörg-Matthäus Übelhör-Köhlers", // technician: more bytes than characters
    };
    const QString paragraph = "Valve checked on the bench after the actuator was replaced; free-air calibration done "
                              "twice, the O2 sensor heater drew 1.2 A. Customer asked for the idle speed to be "
                              "checked again at the next service, with the governor gains as printed now.";
    QStringList shortLines;
    for (int line = 1; line <= 24; ++line)
        shortLines.push_back(QString("line%1").arg(line, 2, 10, QChar('0')));
    const std::pair<QPageSize::PageSizeId, QStringList> cases[] = {
        {QPageSize::A4, {paragraph}},
        {QPageSize::Letter, {paragraph}},
        {QPageSize::A4, shortLines}, // more lines than the sheet's sixteen
    };
    for (const auto& [paper, comment] : cases) {
        SCOPED_TRACE(QPageSize(paper).name().toStdString() + ", " + std::to_string(comment.size()) + " lines");
        auto platform = makePlatform(corvaneResources());
        MbusRtuMasterProtocol closedLine; // nothing to read: the settings print as 0
        unsigned deviceId = 1;
        SettingsSession session{*platform, closedLine, noWindow, deviceId, 720, AfrScale{172, 100000.0}, {}, {}};
        QRectF printable;
        // Waiting longer than usual: the print dialog comes after all the typing.
        constexpr int patienceMs = 10000;
        WhenModalShows<QPrintDialog> printDialog(
            [&](QPrintDialog* dialog) {
                dialog->accept();
                dialog->printer()->setPageSize(QPageSize(paper));
                printable = dialog->printer()->pageLayout().paintRect(QPageLayout::Point);
            },
            patienceMs);
        WhenModalShows<QDialog> technician(
            [&](QDialog* report) {
                ASSERT_TRUE(QTest::qWaitForWindowActive(report, 2000));
                // Keys that give a letter outside ASCII have no key code QTest knows: they send just the letter.
                const auto type = [](const QString& text) {
                    for (const QChar letter : text)
                        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(),
                                            letter.unicode() < 0x80 ? QTest::asciiToKey(letter.toLatin1())
                                                                    : Qt::Key_unknown,
                                            QString(letter), Qt::NoModifier);
                };
                const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
                type("KST2-WIDE");
                tab(); // the valve's serial number, read from the valve
                for (const QString& field : identification) {
                    tab();
                    type(field);
                }
                tab();
                for (int line = 0; line < comment.size(); ++line) {
                    if (line > 0)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    type(comment[line]);
                }
                tab(); // to Print
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                if (report->isVisible())
                    report->reject();
            },
            patienceMs);
        EXPECT_EQ(TravelerDialog(session).run(noWindow), 1);
        ASSERT_TRUE(printDialog.acted());

        const QString pdf = QDir(home_.path()).filePath("Valve Configuration Data.pdf");
        const std::vector<PdfWord> words = pdfWords(pdf);
        ASSERT_FALSE(words.empty());
        for (const PdfWord& word : words)
            EXPECT_TRUE(word.box.right() <= printable.right() + 0.5 && word.box.bottom() <= printable.bottom())
                << "'" << word.text.toStdString() << "' reaches " << word.box.right() << ", " << word.box.bottom()
                << " on a page printable to " << printable.right() << ", " << printable.bottom();

        const QStringList lines = pdfText(pdf).split('\n');
        const auto lineWith = [&](const QString& text) {
            return std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }) -
                   lines.begin();
        };
        EXPECT_TRUE(lines.filter(QRegularExpression(R"(KST2-WIDE\s+TRAVELER)")).size() == 1);
        for (const QString& field : identification.mid(0, 4))
            EXPECT_EQ(lines.filter(field).size(), 1) << field.toStdString() << " on the left, whole";
        QString comments;
        for (auto line = lineWith("Comments") + 1; line < lineWith("Test Technician:"); ++line)
            comments += lines[line];
        EXPECT_EQ(withoutBlanks(comments), withoutBlanks(comment.join(""))) << comments.toStdString();

        // The right-hand values: the words from the date's column on, above the settings.
        const QDate today = QDate::currentDate();
        const QString date = QString("%1/%2/%3").arg(today.month()).arg(today.day()).arg(today.year());
        const auto dateWord =
            std::find_if(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == date; });
        const auto settings =
            std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "Pressure"; });
        ASSERT_TRUE(dateWord != words.end() && settings != words.end());
        std::vector<PdfWord> right;
        std::copy_if(words.begin(), words.end(), std::back_inserter(right), [&](const PdfWord& w) {
            return w.box.left() >= dateWord->box.left() - 0.5 && w.box.top() < settings->box.top();
        });
        std::sort(right.begin(), right.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::make_pair(qRound(a.box.top()), a.box.left()) <
                   std::make_pair(qRound(b.box.top()), b.box.left());
        });
        QString rightValues;
        for (const PdfWord& w : right)
            rightValues += w.text;
        // Date, technician, engine type, customer.
        EXPECT_EQ(rightValues, withoutBlanks(date + identification[6] + identification[4] + identification[5]));
    }
}

} // namespace
