/*
 * Drives the shared SubtitlesViewModel with SRT files written into a temporary folder, checking
 * row order, colours, durations, the signals each change sends and the annotations kept beside the
 * rows. The model is one shared instance, so every test begins with a load that replaces what an
 * earlier test left. The fixture counts signal emissions through connections tied to a context
 * object, and cue builds one SRT block per start second. The loading tests keep the order
 * startLoading, then edits, then takeLoaded with the token that start returned.
 */
#include "models/SubtitlesViewModel.h"
#include "subtitles/SubtitleSRT.h"

#include "TestMedia.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <list>

// Lets GoogleTest print QString values in quotes in failure messages, such as the lists built by
// texts().
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

class SubtitlesViewModelTest : public testing::Test {
protected:
    // Every call writes the same movie.srt, so a later call overwrites an earlier file; a failed
    // write is recorded as a test failure, but the URL is still returned.
    QUrl srt(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("movie.srt"));
        EXPECT_TRUE(writeFile(path, bytes));
        return QUrl::fromLocalFile(path);
    }
    QStringList texts() const {
        QStringList result;
        for (const auto& item : model.items())
            result << item.text;
        return result;
    }

    // Counts the emissions of `signal` while the fixture lives.
    template <typename Signal>
    const int& count(Signal signal) {
        // A std::list keeps each counter at a fixed address as more are added, so the returned
        // reference and the lambda's capture stay valid for the fixture's life.
        int& counter = counters.emplace_back(0);
        QObject::connect(&model, signal, &context, [&counter] { ++counter; });
        return counter;
    }

    QTemporaryDir dir;
    std::list<int> counters;
    QObject context;  // ends the connections before the counters go
    // The shared instance keeps its rows between tests until a load replaces them.
    SubtitlesViewModel& model = SubtitlesViewModel::shared();
};

// One block with the start padded to two digits and the end at 59 s: cue(5, "x") gives
// 00:00:05,000 --> 00:00:59,000. rightJustified does not cut, so a start of 100 or more gives
// three digits.
QByteArray cue(int start, const QByteArray& text) {
    return "0\r\n00:00:" + QByteArray::number(start).rightJustified(2, '0') + ",000 --> 00:00:59,000\r\n" + text +
           "\r\n\r\n";
}

}  // namespace

TEST_F(SubtitlesViewModelTest, LoadColoursSortsStablyAndSetsDuration) {
    // The starts are 5, 10, 10, 20, 30 and 40 to 43; the two cues at 10 must keep their file
    // order, the mark before the death.
    model.load(srt(cue(30, "plain") + cue(10, "Mark: a mark") + cue(20, "Death: hero (F)") +
                   cue(10, "Death: villain (E)") + cue(5, "two lines\r\nMark: second") + cue(40, "Death: hero\r\n(F)") +
                   cue(41, "Death: hero\r\nx (F)") + cue(42, "Mark:") + cue(43, "mark: lower")),
               5400);
    const QStringList expected = {QStringLiteral("two lines\r\nMark: second"),
                                  QStringLiteral("Mark: a mark"),
                                  QStringLiteral("Death: villain (E)"),
                                  QStringLiteral("Death: hero (F)"),
                                  QStringLiteral("plain"),
                                  QStringLiteral("Death: hero\r\n(F)"),
                                  QStringLiteral("Death: hero\r\nx (F)"),
                                  QStringLiteral("Mark:"),
                                  QStringLiteral("mark: lower")};
    EXPECT_EQ(texts(), expected);
    // The expected colours: a label counts only at the text's start. "Death: hero\r\n(F)" is still
    // green across the line break, but extra text before (F) leaves it white. An empty "Mark:" and
    // a lowercase "mark:" stay white.
    const ItemColor colors[] = {ItemColor::white, ItemColor::gray,  ItemColor::orange,
                                ItemColor::green, ItemColor::white, ItemColor::green,
                                ItemColor::white, ItemColor::white, ItemColor::white};
    ASSERT_EQ(model.items().size(), std::size(colors));
    for (qsizetype i = 0; i < model.items().size(); ++i) {
        EXPECT_EQ(model.items()[i].color, colors[i]) << model.items()[i].text.toStdString();
        // Every row takes the duration passed to load, not anything from the file.
        EXPECT_EQ(model.items()[i].duration, 5400);
    }
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(model.data(model.index(1), SubtitlesViewModel::ColorRole).toInt(), static_cast<int>(ItemColor::gray));
    EXPECT_EQ(model.data(model.index(1), SubtitlesViewModel::TextRole).toString(), QStringLiteral("Mark: a mark"));
    EXPECT_EQ(model.data(model.index(1), SubtitlesViewModel::StartRole).toDouble(), 10);
    EXPECT_EQ(model.data(model.index(1), SubtitlesViewModel::ItemRole).value<SubtitleItem>(), model.items()[1]);
}

TEST_F(SubtitlesViewModelTest, LoadingWithoutCuesEmptiesTheList) {
    model.load(srt(cue(1, "x")), 10);
    ASSERT_EQ(model.items().size(), 1);
    // Counted only after the first load, so just the second load's reset is seen; a missing file
    // gives no cues, yet exactly one reset.
    const int& reset = count(&QAbstractItemModel::modelReset);
    model.load(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.srt"))), 10);
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_EQ(reset, 1);
}

TEST_F(SubtitlesViewModelTest, AddItemInsertsInStartOrderAsOneRow) {
    model.load(srt(cue(10, "a") + cue(20, "b") + cue(30, "c")), 60);
    const int& inserted = count(&QAbstractItemModel::rowsInserted);
    const int& reset = count(&QAbstractItemModel::modelReset);
    const int& changed = count(&SubtitlesViewModel::itemsChanged);
    QStringList seenAtInsert;
    // Reading texts() inside the rowsInserted handler shows the new row is already in items() when
    // the signal fires.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [&] { seenAtInsert = texts(); });

    // After the items of the same start, as a stable sort would put it.
    const SubtitleItem added(20, 22, QStringLiteral("new"), ItemColor::gray, 60);
    EXPECT_EQ(model.addItem(added), 2);
    const QStringList expected{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("new"), QStringLiteral("c")};
    EXPECT_EQ(seenAtInsert, expected);
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(model.items()[2].color, ItemColor::gray);
    EXPECT_EQ(model.rowOf(added), 2);
    // A separately made item with equal fields is not found, so rowOf finds only the item that was
    // added.
    EXPECT_EQ(model.rowOf(SubtitleItem(20, 22, QStringLiteral("new"), ItemColor::gray, 60)), std::nullopt);

    model.addItem(SubtitleItem(15, 17, QStringLiteral("between"), ItemColor::gray, 60));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("a"), QStringLiteral("between"), QStringLiteral("b"),
                                    QStringLiteral("new"), QStringLiteral("c")}));
}

TEST_F(SubtitlesViewModelTest, RemoveItemKeepsOrderAndIgnoresBadRows) {
    model.load(srt(cue(10, "a") + cue(20, "b") + cue(30, "c")), 60);
    const int& removed = count(&QAbstractItemModel::rowsRemoved);
    model.removeItem(1);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // -1 and 2 (one past the last row after the removal) change nothing and send no rowsRemoved.
    model.removeItem(-1);
    model.removeItem(2);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(removed, 1);
}

TEST_F(SubtitlesViewModelTest, AStartedLoadTakesOnlyItsOwnItemsBesideMarksAddedMeanwhile) {
    model.load(srt(cue(10, "old movie")), 60);
    const QList<SubtitleItem> read = SubtitlesViewModel::readItems(srt(cue(30, "c") + cue(10, "a")), 90);
    ASSERT_EQ(read.size(), 2);
    const int& loading = count(&SubtitlesViewModel::loadingChanged);

    // Each start empties the rows and returns a new token; takeLoaded accepts only the token of
    // the latest start.
    const quint64 left = model.startLoading(90);
    EXPECT_TRUE(model.isLoading());
    EXPECT_TRUE(model.items().isEmpty());
    const quint64 current = model.startLoading(90);  // another movie was opened meanwhile
    // The earlier token is refused, and the model keeps waiting for the current load.
    EXPECT_FALSE(model.takeLoaded(left, read));
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_TRUE(model.isLoading());

    model.addItem(SubtitleItem(20, 22, QStringLiteral("added while loading"), ItemColor::gray, 90));
    // The rows taken next get this newer duration, 120, not the 90 they were read with.
    model.setMovieDuration(120);  // the movie grew on disk meanwhile
    EXPECT_TRUE(model.takeLoaded(current, read));
    EXPECT_FALSE(model.isLoading());
    // Read items and the item added meanwhile are merged by start: 10, 20, 30.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("a"), QStringLiteral("added while loading"), QStringLiteral("c")}));
    for (const SubtitleItem& item : model.items())
        EXPECT_EQ(item.duration, 120);
    EXPECT_EQ(loading, 2);  // on at the first start, off when its items came in

    // A load that arrives after it ended (it was taken, or a direct load replaced it) changes
    // nothing.
    EXPECT_FALSE(model.takeLoaded(current, read));
    const quint64 replaced = model.startLoading(90);
    // A direct load ends the pending load, so its token is refused afterwards.
    model.load(srt(cue(5, "read directly")), 90);
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.takeLoaded(replaced, read));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("read directly")});
}

// The annotations the timeline draws from follow the rows through every change: each is what
// the row's own text says, also for a plain note the user coloured as a mark.
TEST_F(SubtitlesViewModelTest, AnnotationsFollowTheirRowsThroughLoadsAddsAndRemovals) {
    const auto expectAnnotationsOfTexts = [this](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(model.annotations().size(), model.items().size());
        for (qsizetype row = 0; row < model.items().size(); ++row)
            EXPECT_EQ(model.annotations()[row],
                      SubtitleSRT::shared().annotationColor(model.items()[row].text).value_or(ItemColor::white))
                << model.items()[row].text.toStdString();
    };
    // The file order is 30, 10, 20; rows are sorted by start before their annotations are
    // compared.
    model.load(srt(cue(30, "Death: b (E)") + cue(10, "plain") + cue(20, "Mark: a")), 60);
    expectAnnotationsOfTexts("a direct load");

    const QList<SubtitleItem> read =
        SubtitlesViewModel::readItems(srt(cue(30, "Death: d (F)") + cue(10, "Mark: c") + cue(20, "plain read")), 60);
    const quint64 load = model.startLoading(60);
    expectAnnotationsOfTexts("loading");
    // Added while reading, on the starts of read items and between them.
    model.addItem(SubtitleItem(10, 12, QStringLiteral("a plain note"), ItemColor::gray, 60));
    model.addItem(SubtitleItem(20, 22, QStringLiteral("Death: e (E)"), ItemColor::orange, 60));
    model.addItem(SubtitleItem(25, 27, QStringLiteral("Mark: f"), ItemColor::gray, 60));
    // The read starts are 10, 20 and 30, and the added ones 10, 20 and 25; at an equal start the
    // read item comes before the added one.
    ASSERT_TRUE(model.takeLoaded(load, read));
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("Mark: c"), QStringLiteral("a plain note"), QStringLiteral("plain read"),
                           QStringLiteral("Death: e (E)"), QStringLiteral("Mark: f"), QStringLiteral("Death: d (F)")}));
    expectAnnotationsOfTexts("read items beside added ones");

    // The second removal counts rows after the first has shifted them, so row 2 is "Death: e (E)".
    model.removeItem(0);
    model.removeItem(2);
    model.addItem(SubtitleItem(5, 6, QStringLiteral("Mark: g"), ItemColor::gray, 60));
    expectAnnotationsOfTexts("removed and added");
}
