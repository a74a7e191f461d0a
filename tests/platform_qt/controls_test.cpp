// The typed controls: progress bar, trackbar, list view, combo box, date picker, up-down.

#include "platform/qt/qt_controls.h"
#include "tests/platform_qt/qt_test_support.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <utility>
#include <vector>

namespace {

// The dialog template's id and the ids of its controls, used to look up each control once the
// dialog runs.
constexpr int controlsId = 400;
constexpr int progress = 1017;
constexpr int track = 1008;
constexpr int list = 1018;
constexpr int combo = 1076;
constexpr int date = 1009;
constexpr int field = 1070;
constexpr int arrows = 1075;

// A single dialog holding one control of each kind; the up-down sits at 0,0 in the template, and
// the up-down test expects it placed beside its field all the same.
ResourceTable controlResources()
{
    ResourceTable resources;
    resources.dialogs.push_back({controlsId,
                                 "Controls",
                                 300,
                                 220,
                                 {
                                     {progress, ControlKind::progressBar, "", 10, 10, 200, 10},
                                     {track, ControlKind::trackbar, "", 10, 26, 200, 20},
                                     {list, ControlKind::listView, "", 10, 50, 200, 80},
                                     {combo, ControlKind::comboBox, "preset", 10, 136, 100, 60},
                                     {date, ControlKind::datePicker, "", 120, 136, 100, 12},
                                     {field, ControlKind::edit, "", 10, 156, 60, 12, styleDigitsOnly},
                                     {arrows, ControlKind::upDown, "", 0, 0, 10, 12},
                                 }});
    return resources;
}

} // namespace

// Steps, positions set out of range, and an empty range, all read back through the platform and
// through the bar the user sees.
TEST(QtControls, progressBarWrapsPastTheTopAndClampsPositions)
{
    auto platform = makePlatform(controlResources());
    (void)runDialog(*platform, controlsId, [&](WindowHandle dialog) {
        auto* bar = controlOf<QProgressBar>(*platform, dialog, progress);
        platform->setProgressRange(dialog, progress, 0, 10);
        platform->setProgressStep(dialog, progress, 4);
        std::vector<int> positions;
        // With a range of 0 to 10 and a step of 4, five steps trace 4, 8, then 12 wrapping to 2,
        // then 6 and 10: passing the top wraps by the width of the range, while reaching it
        // exactly stays.
        for (int step = 0; step < 5; ++step) {
            platform->stepProgress(dialog, progress);
            positions.push_back(platform->progressPosition(dialog, progress));
            EXPECT_EQ(bar->value(), positions.back()) << "the bar shows the position";
        }
        EXPECT_EQ(positions, (std::vector<int>{4, 8, 2, 6, 10}));

        // Pairs of the position set and the position read back: 50 is clamped to the top, 10, and
        // -5 to the bottom, 0.
        const std::vector<std::pair<int, int>> setAndRead = {{50, 10}, {-5, 0}, {7, 7}};
        for (const auto& [set, read] : setAndRead) {
            platform->setProgressPosition(dialog, progress, set);
            EXPECT_EQ(platform->progressPosition(dialog, progress), read) << "set " << set;
        }
        // With the range 5 to 5 there is nowhere to step, so the position stays at 5.
        platform->setProgressRange(dialog, progress, 5, 5);
        platform->stepProgress(dialog, progress);
        EXPECT_EQ(platform->progressPosition(dialog, progress), 5) << "an empty range stays at its bottom";
    });
}

TEST(QtControls, trackbarRoundTripsAndReportsOnlyTheUsersMoves)
{
    auto platform = makePlatform(controlResources());
    // Each scroll message is recorded with the position read while handling it, so the position
    // must already have moved when the message arrives.
    std::vector<std::pair<int, int>> scrolls; // code, position read while handling it
    (void)runDialog(
        *platform, controlsId,
        [&](WindowHandle dialog) {
            auto* bar = controlOf<TrackBar>(*platform, dialog, track);
            platform->setTrackRange(dialog, track, 0, 100);
            // A tick frequency equal to the whole range, read back below as the bar's tick
            // interval.
            platform->setTrackTickFrequency(dialog, track, 100);
            platform->setTrackSelection(dialog, track, 20, 60);
            platform->setTrackPosition(dialog, track, 100);
            EXPECT_EQ(platform->trackPosition(dialog, track), 100);
            platform->setTrackPosition(dialog, track, 250);
            EXPECT_EQ(platform->trackPosition(dialog, track), 100) << "kept inside the range";
            // Shrinking the range to 0 to 50 pulls the position of 100 down to 50, while the
            // selection of 20 to 60 is kept as it was set.
            platform->setTrackRange(dialog, track, 0, 50);
            EXPECT_EQ(platform->trackPosition(dialog, track), 50) << "a smaller range moves the position in";
            EXPECT_EQ(bar->tickInterval(), 100);
            EXPECT_EQ(bar->selectionStart(), 20);
            EXPECT_EQ(bar->selectionEnd(), 60);
            // All the calls above came from the program, and none of them may reach the procedure
            // as a scroll.
            EXPECT_TRUE(scrolls.empty()) << "the program's own changes send no scroll messages";

            // From 50 the user's keys give Left to 49 (line up), PageUp to 39 (a page of 10) and
            // Home to 0 (top), the three messages expected below.
            QTest::keyClick(bar, Qt::Key_Left);
            QTest::keyClick(bar, Qt::Key_PageUp);
            QTest::keyClick(bar, Qt::Key_Home);

            // The selection band is painted in the channel, and only there.
            const QImage shot = bar->grab().toImage();
            const QColor band = bar->palette().color(QPalette::Highlight);
            // The middle of the band between 20 and 50 has the highlight colour; the stretch from
            // 5 to 15 lies outside the selection and must not.
            EXPECT_EQ(shot.pixelColor(bar->bandRect(20, 50).center()), band);
            EXPECT_NE(shot.pixelColor(bar->bandRect(5, 15).center()), band);
        },
        [&](WindowHandle dialog, const Message& message) {
            if (message.kind == MessageKind::scroll && message.id == track)
                scrolls.emplace_back(message.code, platform->trackPosition(dialog, track));
        });
    // Each entry is a scroll code and the position read while the procedure handled it, in the
    // order the keys were pressed.
    const std::vector<std::pair<int, int>> expected = {{scrollLineUp, 49}, {scrollPageUp, 39}, {scrollTop, 0}};
    EXPECT_EQ(scrolls, expected);
}

TEST(QtControls, listViewColumnsItemsAndTheRowTheUserClicked)
{
    auto platform = makePlatform(controlResources());
    std::vector<int> focusedAtClick;
    (void)runDialog(
        *platform, controlsId,
        [&](WindowHandle dialog) {
            auto* view = controlOf<QTreeWidget>(*platform, dialog, list);
            platform->addListColumn(dialog, list, "Name", 120);
            platform->addListColumn(dialog, list, "Value", 60);
            // addListItem returns the new row's index, counting from 0.
            EXPECT_EQ(platform->addListItem(dialog, list, "alpha"), 0);
            EXPECT_EQ(platform->addListItem(dialog, list, "beta"), 1);
            platform->setListItemText(dialog, list, 1, 1, "42");
            // Row 7 does not exist; setting its text is ignored and adds no row, so the count
            // stays at 2.
            platform->setListItemText(dialog, list, 7, 1, "nowhere");
            EXPECT_EQ(platform->listItemCount(dialog, list), 2);
            EXPECT_EQ(platform->listItemText(dialog, list, 1, 0), "beta");
            EXPECT_EQ(platform->listItemText(dialog, list, 1, 1), "42");
            // A cell never set, a missing row and a missing column all read as an empty string.
            EXPECT_EQ(platform->listItemText(dialog, list, 0, 1), "");
            EXPECT_EQ(platform->listItemText(dialog, list, 7, 0), "");
            EXPECT_EQ(platform->listItemText(dialog, list, 0, 5), "");
            EXPECT_EQ(view->columnCount(), 2);
            EXPECT_EQ(view->headerItem()->text(0), "Name");
            EXPECT_EQ(view->headerItem()->text(1), "Value");
            EXPECT_EQ(view->columnWidth(0), 120);
            // Before any click no row has the focus, and the focused item reads -1.
            EXPECT_EQ(platform->listFocusedItem(dialog, list), -1);

            // The centre of row 1, in the viewport's coordinates, where mouse clicks on the rows
            // land.
            const QPoint row1 = view->visualItemRect(view->topLevelItem(1)).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row1);
            EXPECT_EQ(platform->listFocusedItem(dialog, list), 1);
            // A click below the rows still notifies; the focus stays on the row.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row1.x(), view->viewport()->height() - 2));
        },
        [&](WindowHandle dialog, const Message& message) {
            // The focused row is read during each list click notification; the two entries
            // expected, 1 and 1, show that the click on the row has moved the focus by then and
            // that the click below the rows leaves it there.
            if (message.kind == MessageKind::notify && message.id == list && message.code == notifyListClick)
                focusedAtClick.push_back(platform->listFocusedItem(dialog, list));
        });
    EXPECT_EQ(focusedAtClick, (std::vector<int>{1, 1}));
}

TEST(QtControls, comboBoxTextIsItsFieldAndKeepsItsLimit)
{
    auto platform = makePlatform(controlResources());
    (void)runDialog(*platform, controlsId, [&](WindowHandle dialog) {
        auto* box = controlOf<QComboBox>(*platform, dialog, combo);
        // The template's text fills the combo box's edit field, not its list: after two entries
        // are added, the count is 2.
        EXPECT_EQ(platform->itemText(dialog, combo), "preset");
        platform->addComboItem(dialog, combo, "KST2");
        platform->addComboItem(dialog, combo, "KST4");
        EXPECT_EQ(box->count(), 2);
        EXPECT_EQ(platform->itemText(dialog, combo), "preset") << "adding entries leaves the field alone";
        platform->setItemText(dialog, combo, "KST4");
        EXPECT_EQ(platform->itemText(dialog, combo), "KST4");

        // With a limit of 9, the first nine of twelve typed letters are kept and the rest are
        // refused.
        platform->setItemTextLimit(dialog, combo, 9);
        platform->setItemText(dialog, combo, "");
        QTest::keyClicks(box->lineEdit(), "ABCDEFGHIJKL");
        EXPECT_EQ(platform->itemText(dialog, combo), "ABCDEFGHI");
    });
}

TEST(QtControls, datePickerShowsTheDayInItsDisplayFormat)
{
    // A display format and the text it must show for 7 March 2024.
    struct FormatCase {
        const char* format;
        const char* shown; // for 7 March 2024
    };
    const std::vector<FormatCase> cases = {
        {"yyyy'_'M'_'d", "2024_3_7"},
        {"dd/MM/yy", "07/03/24"},
        {"d'h'M", "7h3"},                   // a time letter in quotes is text
        {"yyyy-MM-dd hh", "2024-03-07 hh"}, // and so is one outside the y, M, d fields
        {"'It''s' d", "It's 7"},
        {"yyyy''M", "2024'3"},
    };
    auto platform = makePlatform(controlResources());
    (void)runDialog(*platform, controlsId, [&](WindowHandle dialog) {
        for (const FormatCase& testCase : cases) {
            // The format is set before the date in each case, so the text read shows the new
            // format.
            platform->setDateFormat(dialog, date, testCase.format);
            platform->setDate(dialog, date, 2024, 3, 7);
            EXPECT_EQ(platform->itemText(dialog, date), testCase.shown) << testCase.format;
        }
        platform->setDateFormat(dialog, date, "yyyy'_'M'_'d");
        // 30 February does not exist; the picker keeps 7 March, which still shows in the first
        // format.
        platform->setDate(dialog, date, 2024, 2, 30); // no such day: the picker keeps its day
        EXPECT_EQ(platform->itemText(dialog, date), "2024_3_7");
        EXPECT_TRUE(controlOf<QDateEdit>(*platform, dialog, date)->calendarPopup());
    });
}

TEST(QtControls, upDownStepsItsBuddyWithinTheRange)
{
    auto platform = makePlatform(controlResources());
    const DialogRun run = runDialog(*platform, controlsId, [&](WindowHandle dialog) {
        QWidget* spin = platform->controlWidget(dialog, arrows);
        QWidget* buddy = platform->controlWidget(dialog, field);
        // The template put the up-down at 0,0, yet it ends up against the right edge of its field
        // and as tall as the field.
        EXPECT_EQ(spin->geometry().left(), buddy->geometry().right() + 1) << "the arrows sit at the field's right end";
        EXPECT_EQ(spin->height(), buddy->height());
        const QList<QToolButton*> buttons = spin->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 2);
        // The two arrow buttons are told apart by their arrow type, not by the order findChildren
        // gives them.
        QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
        QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];

        platform->setUpDownRange(dialog, arrows, 100, 32000);
        platform->setItemText(dialog, field, "31999");
        up->click();
        // From 31999 one step up gives 32000, written without a thousands separator.
        EXPECT_EQ(platform->itemText(dialog, field), "32000") << "no thousands separators";
        EXPECT_TRUE(platform->itemModified(dialog, field));
        up->click();
        EXPECT_EQ(platform->itemText(dialog, field), "32000") << "the top of the range holds";
        platform->setItemText(dialog, field, "100");
        down->click();
        // At the bottom of the range, 100, a click on the down arrow leaves the value at 100.
        EXPECT_EQ(platform->itemText(dialog, field), "100") << "the bottom of the range holds";
        // The up arrow key in the field itself steps 100 to 101.
        QTest::keyClick(buddy, Qt::Key_Up);
        EXPECT_EQ(platform->itemText(dialog, field), "101") << "the arrow keys step the field too";
    });
    // Two notifications, for 31999 to 32000 and 100 to 101: clicks held at a limit and the
    // program's own setItemText calls add none.
    EXPECT_EQ(run.count(MessageKind::command, field, notifyChanged), 2) << "one per change of the value";
}

// Unknown control ids, and controls of another kind than the call is for, must neither crash nor
// change anything.
TEST(QtControls, callsOnMissingOrOtherControlsAreHarmless)
{
    auto platform = makePlatform(controlResources());
    (void)runDialog(*platform, controlsId, [&](WindowHandle dialog) {
        platform->setItemText(dialog, 4242, "x");
        EXPECT_EQ(platform->itemText(dialog, 4242), "");
        // Stepping a list view as though it were a progress bar does nothing.
        platform->stepProgress(dialog, list);
        platform->setTrackPosition(dialog, progress, 3);
        // The progress bar is no trackbar: setting a track position on it is ignored and reading
        // it gives 0.
        EXPECT_EQ(platform->trackPosition(dialog, progress), 0);
        // Adding a row to a trackbar fails with -1, the same value a list gives for no focused
        // row.
        EXPECT_EQ(platform->addListItem(dialog, track, "row"), -1);
        EXPECT_EQ(platform->listFocusedItem(dialog, 4242), -1);
        EXPECT_FALSE(platform->itemModified(dialog, combo));
        // After an empty format is set, the date picker still shows a non-empty text.
        platform->setDateFormat(dialog, date, "");
        EXPECT_FALSE(platform->itemText(dialog, date).empty());
    });
}
