/*
 * Checks how subtitle items whose text starts with "Mark: " or with "Death: " and an (E) or (F)
 * outcome become coloured ticks on the timeline. TimelineMarks builds the marks from a list of
 * items and can also add or remove one item at a time. VideoSliderCell keeps the per-tick colours
 * that setMarks fills. VideoSlider draws that cell and reports changes made by the user through
 * onValueChanged. The fixture gives a slider and the test one shared cell, so the test can place
 * marks directly and then grab the painted widget.
 */
#include "Contrast.h"
#include "playback/TimelineMarks.h"
#include "playback/VideoSlider.h"
#include "playback/VideoSliderCell.h"
#include "subtitles/SubtitleSRT.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

using Mark = VideoSliderCell::Mark;

// A tick is the start time as a share of the duration on a scale of 100 ticks, rounded to the
// nearest tick. For example, 101 s of 200 gives 50.5, which becomes tick 51. Ticks that fall
// outside 0..99 are dropped: 200 s of 200 gives 100, and 199 s gives 99.5, which rounds to 100.
// When two items share a tick, the one earlier in the list decides its colour.
TEST(MarkPlacement, AnnotatedItemsMarkTheirNearestTick) {
    struct Item {
        double stime;
        QString text;
    };
    const struct {
        const char* name;
        double duration;
        QList<Item> items;
        QList<Mark> marks;
    } cases[] = {
        {"a mark and a death (E), halves round up",
         200,
         {{50, QStringLiteral("Mark: here")}, {101, QStringLiteral("Death: boss (E)")}},
         {{25, VideoSliderCell::gray}, {51, VideoSliderCell::orange}}},
        {"death (F) first on a shared tick",
         100,
         {{10, QStringLiteral("Death: fall (F)")}, {10.2, QStringLiteral("Mark: x")}},
         {{10, VideoSliderCell::green}}},
        {"mark first on a shared tick",
         100,
         {{10.2, QStringLiteral("Mark: x")}, {10, QStringLiteral("Death: fall (F)")}},
         {{10, VideoSliderCell::gray}}},
        {"plain cues and other texts",
         100,
         {{5, QStringLiteral("hello")},
          {6, QStringLiteral("Death: no outcome")},
          {7, QStringLiteral("Mark:nospace")},
          {8, QStringLiteral("a Mark: x")}},
         {}},
        {"at the very end",
         200,
         {{200, QStringLiteral("Mark: end")},
          {199, QStringLiteral("Mark: 99.5 rounds to 100")},
          {198.9, QStringLiteral("Mark: last")}},
         {{99, VideoSliderCell::gray}}},
        {"before the start",
         200,
         {{-1, QStringLiteral("Mark: before")}, {-0.9, QStringLiteral("Mark: rounds to 0")}},
         {{0, VideoSliderCell::gray}}},
        {"a movie without length", 0, {{0, QStringLiteral("Mark: a")}, {10, QStringLiteral("Mark: b")}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<SubtitleItem> items;
        for (const Item& item : c.items)
            items << SubtitleItem(item.stime, item.stime + 2, item.text, ItemColor::white, c.duration);
        VideoSliderCell cell;
        // The expected lists never contain tick 42, so setMarks must drop whatever the cell held
        // before.
        cell.setAt(42, VideoSliderCell::green);  // placing starts from a clean cell
        cell.setMarks(TimelineMarks(items));
        EXPECT_EQ(cell.list, c.marks);
        // From the annotations read with the items: the same value, without a pattern match.
        QList<ItemColor> annotations;
        // A missing annotation counts as white. The marks built from these colours must equal the
        // ones built by reading the texts themselves.
        for (const SubtitleItem& item : items)
            annotations << SubtitleSRT::shared().annotationColor(item.text).value_or(ItemColor::white);
        EXPECT_EQ(TimelineMarks(items, annotations), TimelineMarks(items));
        // The hover preview names the marks of exactly the ticks that show one, the drawn
        // colour first.
        for (int tick = 0; tick < VideoSlider::tickCount; ++tick) {
            const QList<TickMark> named = TimelineMarks(items).marksAt(tick);
            const auto drawn =
                std::find_if(c.marks.cbegin(), c.marks.cend(), [tick](const Mark& mark) { return mark.index == tick; });
            ASSERT_EQ(named.isEmpty(), drawn == c.marks.cend()) << tick;
            if (!named.isEmpty()) {
                EXPECT_EQ(named.first().color, drawn->value) << tick;
            }
        }
    }
    // Tick 10 holds two marks with a plain cue between them. marksAt skips the plain cue, keeps
    // the items in list order and keeps each text whole, line break included.
    const QList<SubtitleItem> shared = {
        SubtitleItem(10, 12, QStringLiteral("Death: fall (F)"), ItemColor::white, 100),
        SubtitleItem(10.2, 12, QStringLiteral("plain"), ItemColor::white, 100),
        SubtitleItem(10.3, 12, QStringLiteral("Mark: two\r\nlines"), ItemColor::white, 100)};
    EXPECT_EQ(TimelineMarks(shared).marksAt(10),
              (QList<TickMark>{{QStringLiteral("Death: fall (F)"), VideoSliderCell::green},
                               {QStringLiteral("Mark: two\r\nlines"), VideoSliderCell::gray}}));
}

// Incremental updates must match a rebuild from the whole list. Item 9.8 s of 100 rounds to tick
// 10, ahead of the gray mark already there, so green takes the tick until that item is removed.
TEST(TimelineMarks, AddingAndRemovingOneItemGivesWhatTheWholeListGives) {
    QList<SubtitleItem> items{SubtitleItem(10, 12, QStringLiteral("Mark: a"), ItemColor::gray, 100),
                              SubtitleItem(10.3, 12, QStringLiteral("plain"), ItemColor::white, 100),
                              SubtitleItem(50, 52, QStringLiteral("Death: b (E)"), ItemColor::orange, 100)};
    TimelineMarks marks(items);
    // On a shared tick, before the item that starts later, and on a tick of its own.
    const SubtitleItem earlier(9.8, 11, QStringLiteral("Death: c (F)"), ItemColor::green, 100);
    const SubtitleItem alone(70, 72, QStringLiteral("Mark: d"), ItemColor::gray, 100);
    for (const SubtitleItem& added : {earlier, alone}) {
        marks.add(added);
        // upper_bound inserts after any item with the same start, which is the order the rebuilt
        // list gives. The add call must keep that same order for the equality below to hold.
        items.insert(std::upper_bound(items.begin(), items.end(), added.stime,
                                      [](double start, const SubtitleItem& item) { return start < item.stime; }),
                     added);
        EXPECT_EQ(marks, TimelineMarks(items));
    }
    // The earlier death, with outcome F, now comes first on tick 10.
    EXPECT_EQ(marks.colorAt(10), VideoSliderCell::green);
    marks.remove(earlier);
    items.removeOne(earlier);
    EXPECT_EQ(marks, TimelineMarks(items));
    // With the death removed, the gray "Mark: a" at 10 s is again the first on tick 10.
    EXPECT_EQ(marks.colorAt(10), VideoSliderCell::gray);
    marks.remove(earlier);  // gone already: nothing changes
    EXPECT_EQ(marks, TimelineMarks(items));
}

// The list keeps the first non-zero colour set on each tick, while arr takes every in-range write,
// so arr[5] ends up gray even though orange is drawn.
TEST(VideoSliderCell, FirstColourPerTickWinsUntilReset) {
    VideoSliderCell cell;
    cell.setAt(5, 0);
    cell.setAt(5, VideoSliderCell::orange);  // replaces the empty colour
    cell.setAt(5, VideoSliderCell::gray);    // ignored for drawing
    cell.setAt(7, 9);                        // kept, draws nothing
    // Ticks 100 and -1 lie outside the 100-entry array, so both writes leave the list and arr
    // unchanged.
    cell.setAt(100, VideoSliderCell::green);
    cell.setAt(-1, VideoSliderCell::green);
    EXPECT_EQ(cell.list, (QList<Mark>{{5, VideoSliderCell::orange}, {7, 9}}));
    EXPECT_EQ(cell.arr[5], VideoSliderCell::gray);
    EXPECT_EQ(cell.arr.size(), 100);

    // reset empties the list and zeroes all 100 entries, so the next marks can claim any tick
    // again.
    cell.reset();
    EXPECT_TRUE(cell.list.isEmpty());
    EXPECT_EQ(cell.arr, QList<int>(100, 0));
}

// Runs a shown slider 300 pixels wide, built on the fixture's own cell. reports collects every
// value the slider hands to onValueChanged.
class VideoSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider.resize(300, 24);
        slider.onValueChanged = [this](double value) { reports << value; };
        slider.show();
        // Mouse events and grab() need the window on screen, so the test stops here if it never
        // appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    }

    // Converts a tick to the widget pixel at its centre, which the mouse helpers below need.
    QPoint at(int tick) const { return slider.tickCenter(tick).toPoint(); }

    VideoSliderCell cell;
    VideoSlider slider{cell};
    QList<double> reports;
};

// Values set by the program are never reported. They are cut down to whole ticks: 99.7 becomes 99,
// and NaN becomes 0.
TEST_F(VideoSliderTest, ReportsEachUserChangeOnceAndNeverTheProgramsOwn) {
    slider.setDoubleValue(40.4);
    slider.setDoubleValue(99.7);
    EXPECT_EQ(slider.value(), 99);
    slider.setDoubleValue(std::nan(""));
    EXPECT_EQ(slider.value(), 0);
    slider.setDoubleValue(40);
    EXPECT_TRUE(reports.isEmpty());

    // A drag reports once, on release; a position report meanwhile does not move the knob.
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(40));
    QTest::mouseMove(&slider, at(55));
    QTest::mouseMove(&slider, at(70));
    slider.setDoubleValue(12);
    // The knob stays where the drag put it. The tolerance of one tick covers the rounding between
    // pixels and ticks.
    EXPECT_NEAR(slider.sliderPosition(), 70, 1);
    EXPECT_TRUE(reports.isEmpty());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(70));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_NEAR(reports[0], 70, 1);

    // A click on the bar goes to that tick at once.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, at(20));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_NEAR(reports[1], 20, 1);

    // The arrow key moves exactly one tick and reports it once.
    QTest::keyClick(&slider, Qt::Key_Right);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[2], reports[1] + 1);
}

// Samples the middle pixel of each mark's 2×8 rectangle, scaled by the device pixel ratio so the
// check also works on high-density screens. Each channel may be off by up to 2.
TEST_F(VideoSliderTest, DrawsEachMarkInItsColourAtItsTick) {
    cell.setAt(10, VideoSliderCell::green);
    cell.setAt(80, VideoSliderCell::orange);
    slider.setDoubleValue(50);
    const QImage image = slider.grab().toImage();
    const auto colourAt = [&](int tick) {
        const QRectF mark = cell.rectOfTickMark(tick);
        EXPECT_EQ(mark.size(), QSizeF(2, 8));
        return image.pixelColor((mark.center() * slider.devicePixelRatioF()).toPoint());
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(colourAt(10), QColor(0, 255, 0))) << colourAt(10).name().toStdString();
    EXPECT_TRUE(near(colourAt(80), QColor(255, 128, 0))) << colourAt(80).name().toStdString();

    // After a reset the bar shows no mark.
    cell.reset();
    const QImage cleared = slider.grab().toImage();
    const QPoint where = (cell.rectOfTickMark(10).center() * slider.devicePixelRatioF()).toPoint();
    // Tick 10 was green before the reset, so after it the same pixel must no longer be pure green.
    EXPECT_NE(cleared.pixelColor(where), QColor::fromRgbF(0, 1, 0));
}

// The knob at 50 puts tick 20 on the played part of the bar and tick 80 on the unplayed part. Each
// of the three mark colours is checked on both parts under both palettes.
TEST_F(VideoSliderTest, EveryMarkStandsOutFromThePlayedAndTheUnplayedBar) {
    // The window's dark look, and Qt's light one.
    QPalette dark = slider.palette();
    dark.setColor(QPalette::Window, QColor(37, 37, 38));
    dark.setColor(QPalette::Base, QColor(28, 28, 30));
    dark.setColor(QPalette::Button, QColor(50, 50, 52));
    dark.setColor(QPalette::Highlight, QColor(64, 96, 150));
    const struct {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", slider.palette()}, {"dark", dark}};
    const int played = 20, unplayed = 80;
    // At 600 pixels wide there are gaps between ticks, so the test can sample bare bar pixels
    // between them.
    slider.resize(600, 24);
    for (const auto& look : looks) {
        slider.setPalette(look.palette);
        for (const int color : {VideoSliderCell::gray, VideoSliderCell::green, VideoSliderCell::orange}) {
            SCOPED_TRACE(std::string(look.name) + " colour " + std::to_string(color));
            cell.reset();
            cell.setAt(played, color);
            cell.setAt(unplayed, color);
            slider.setDoubleValue(50);
            const QImage image = slider.grab().toImage();
            const double ratio = slider.devicePixelRatioF();
            // The bar itself, on the bar's centre line between two ticks without marks.
            const auto barAt = [&](int tick) {
                // Samples halfway between ticks 4 and 5 past the mark, where no mark is drawn.
                const QPointF between = (slider.tickCenter(tick) + slider.tickCenter(tick + 1)) / 2;
                return image.pixelColor((between * ratio).toPoint());
            };
            const QColor playedBar = barAt(played + 4), unplayedBar = barAt(unplayed + 4);
            // The test sees the two parts of the bar as they differ.
            ASSERT_GT(contrast(playedBar, unplayedBar), 1.2)
                << playedBar.name().toStdString() << " " << unplayedBar.name().toStdString();
            for (const auto& [tick, bar] : {std::pair{played, playedBar}, std::pair{unplayed, unplayedBar}}) {
                // Along the bar's centre line, from beside the mark across it, some pixel of the
                // mark stands out from the bar as text does (a contrast ratio of 3 at least).
                const QRectF mark = cell.rectOfTickMark(tick);
                // Starts at 1, the contrast of a colour with itself. The scan runs from 3 pixels
                // before the mark to 3 pixels past it and keeps the highest contrast it finds.
                double best = 1;
                const int y = int(slider.tickCenter(tick).y() * ratio);
                for (int x = int((mark.left() - 3) * ratio); x <= int((mark.right() + 3) * ratio); ++x)
                    best = std::max(best, contrast(image.pixelColor(x, y), bar));
                EXPECT_GE(best, 3.0) << "tick " << tick << " over " << bar.name().toStdString();
                // And the mark keeps its colour inside.
                EXPECT_EQ(QColor(image.pixel((mark.center() * ratio).toPoint())).name(), cell.colors[color].name())
                    << tick;
            }
        }
    }
}

}  // namespace
