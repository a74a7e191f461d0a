// Print Report: what the traveler dialog reads and shows, and the sheet the print dialog gets,
// on the headless platform (the printer's default font: 10 units wide on average, 20 high, of
// variable pitch, so a column is 15 units and a line 20).

#include "resources/command_ids.h"
#include "resources/settings_dialog_ids.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/register_slave.h"

namespace {

// Opens the traveler dialog from Print Report on a shell that is already polling. It finds text on
// the page of the first print job.
class TravelerReport : public ShellOnSlave {
protected:
    void open(const std::function<void(DialogDriver&)>& inside)
    {
        startPolling();
        // 400 ms of polling run before mark_ is taken. The traffic comparison then covers only the
        // requests made after that point, which are the report's own.
        platform_.runFor(400);
        mark_ = slave_.trafficCount();
        // The handler is registered before the menu command, since it runs when the dialog opens;
        // the 100 ms afterwards let the reads and the print job finish.
        platform_.onNextDialog(travelerDialogId, inside);
        platform_.chooseMenuItem(window(), cmdPrintReport);
        platform_.runFor(100);
    }
    [[nodiscard]] const PrintedText* printed(const std::string& text) const
    {
        // at(0) throws when there is no print job, so call this only after a job exists. It
        // returns the first item whose text matches exactly, or null.
        for (const PrintedText& t : platform_.printJobs().at(0).page)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    std::size_t mark_ = 0;
};

TEST_F(TravelerReport, PrintReadsTheValveAndDrawsTheSheetInTheFontsUnits)
{
    open([](DialogDriver& dialog) {
        EXPECT_EQ(dialog.text(travelerModelId), "KST2");
        EXPECT_EQ(dialog.text(travelerValveSerialId), "1340");
        EXPECT_EQ(dialog.focusedId(), travelerModelId);
        dialog.typeText(travelerTechnicianId, "J. Doe");
        dialog.typeText(travelerCommentsId, "one \ntwo \nthree \nfour \nfive \nsix");
        dialog.pressEnter(); // Print
    });
    const std::vector<std::string> traffic = slave_.traffic();
    // Five reads in this order, with nothing between them, e.g. "read 112..131" is 20 registers
    // from reference 112.
    EXPECT_EQ(
        std::vector<std::string>(traffic.begin() + static_cast<std::ptrdiff_t>(mark_), traffic.end()),
        (std::vector<std::string>{"read 112..131", "read 132..153", "read 28..29", "read 154..177", "read 188..189"}));
    ASSERT_EQ(platform_.printJobs().size(), 1U);
    EXPECT_EQ(platform_.printJobs()[0].documentName, "Valve Configuration Data");
    EXPECT_EQ(platform_.printJobs()[0].owner, window());

    struct Expected {
        const char* text;
        int x;
        int y;
        PrintFont font;
    };
    const Expected expected[] = {
        {"TRAVELER", 42 * 15, 4 * 20, PrintFont::title},
        {"Valve Serial #:", 8 * 15, 9 * 20, PrintFont::label},
        {"1340", 25 * 15, 9 * 20, PrintFont::fixed},
        {"J. Doe", 65 * 15, 10 * 20, PrintFont::fixed},
        {"Default Pressure: ", 11 * 15, 20 * 20 + 1, PrintFont::fixed},
        {"one two three four ", 11 * 15, 54 * 20 + 1, PrintFont::fixed},
        {"five six", 11 * 15, 55 * 20 + 1, PrintFont::fixed},
    };
    for (const Expected& e : expected) {
        const PrintedText* text = printed(e.text);
        ASSERT_NE(text, nullptr) << e.text;
        EXPECT_EQ(std::make_tuple(text->x, text->y, text->font), std::make_tuple(e.x, e.y, e.font)) << e.text;
    }
    // The pressure value is right-aligned, so only its alignment is checked, not its position.
    EXPECT_EQ(printed("1.230")->horizontal, HorizontalAlign::right) << "default_pressure 1230";
    // Enter closes the report with result 1; the later Escape gives 2.
    EXPECT_EQ(platform_.dialogHistory().back().result, 1);
    platform_.runFor(1000);
    // 1000 ms after printing the poll timer is still not set.
    EXPECT_FALSE(polling()) << "polling waits for the technician to connect";
}

TEST_F(TravelerReport, TheFieldsTakeNoMoreThanTheSheetPrints)
{
    // So that nothing typed is missing from the paper: 9 characters of model, 29 a field.
    const std::string typed(35, 'Z');
    open([&](DialogDriver& dialog) {
        dialog.typeText(travelerModelId, typed);
        dialog.typeText(travelerCustomerId, typed);
        dialog.typeText(travelerTechnicianId, typed);
        EXPECT_EQ(dialog.text(travelerModelId), typed.substr(0, 9));
        EXPECT_EQ(dialog.text(travelerCustomerId), typed.substr(0, 29));
        EXPECT_EQ(dialog.text(travelerTechnicianId), typed.substr(0, 29));
        dialog.pressEnter();
    });
    ASSERT_EQ(platform_.printJobs().size(), 1U);
    std::string printed;
    // Joins every text item that holds a Z, in page order. 9 + 29 + 29 = 67 means no field was cut
    // further when printed.
    for (const PrintedText& text : platform_.printJobs()[0].page)
        if (text.text.find('Z') != std::string::npos)
            printed += text.text;
    EXPECT_EQ(printed, std::string(9 + 29 + 29, 'Z')) << "model, technician and customer, all of them";
}

TEST_F(TravelerReport, CancelInThePrintDialogOrTheReportPrintsNothing)
{
    // scriptPrint(false) makes the print dialog answer Cancel. A job is still recorded, but with
    // printed false and an empty page.
    platform_.scriptPrint(false);
    open([](DialogDriver& dialog) { dialog.pressEnter(); });
    ASSERT_EQ(platform_.printJobs().size(), 1U);
    EXPECT_FALSE(platform_.printJobs()[0].printed);
    EXPECT_TRUE(platform_.printJobs()[0].page.empty());
    EXPECT_EQ(platform_.dialogHistory().back().result, 1) << "the report closes all the same";

    // Second round: Escape in the report gives result 2, and the job count stays at 1.
    platform_.onNextDialog(travelerDialogId, [](DialogDriver& dialog) { dialog.pressEscape(); });
    platform_.chooseMenuItem(window(), cmdPrintReport);
    platform_.runFor(100);
    EXPECT_EQ(platform_.printJobs().size(), 1U) << "Cancel in the report opens no print dialog";
    EXPECT_EQ(platform_.dialogHistory().back().result, 2);
}

} // namespace
