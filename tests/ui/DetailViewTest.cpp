/*
 * Tests the marks panel, driven through an OpenMovie and the shared SubtitlesViewModel: adding,
 * deleting, copying, editing and undoing marks, saving them beside the movie, exporting them,
 * following the player's position, drawing rows and tooltips, and refusing changes while marks
 * load or a save runs. Each test starts from a placeholder movie file and a two-cue sidecar,
 * loaded into the shared list and opened in a shown panel. Every refreshMarks announcement is
 * recorded as it happens. Saves run on the sidecars work queue, so tests wait on isSaving or hold
 * the queue shut with a gate. Modal message boxes and file dialogs are answered from
 * MessageBoxAnswerer or from timers that fire inside their event loops. The last tests have
 * another program change the sidecar in four ways: the file is read again when nothing is unsaved,
 * and otherwise the change is told in a bar.
 */
#include "TestEnv.h"
#include "TestMedia.h"
#include "core/AppState.h"
#include "core/Events.h"
#include "core/WorkQueues.h"
#include "models/SubtitlesViewModel.h"
#include "subtitles/SubtitleSRT.h"
#include "subtitles/SubtitleText.h"
#include "ui/DetailView.h"
#include "ui/OpenMovie.h"
#include "ui/OutsideChangeBar.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "MessageBoxes.h"
#include "ui/IndexListView.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Sets up a sidecar with a mark at 5–7 s and Bob's death at 20–22 s, loaded with 100 as the
// movie's length in seconds, plus the panel for that movie and a record of announced marks.
class DetailFixture : public testing::Test {
protected:
    void SetUp() override {
        movieURL_ = QUrl::fromLocalFile(folder_.filePath(QStringLiteral("Night.mp4")));
        ASSERT_TRUE(writeFile(movieURL_.toLocalFile(), "movie"));  // a save needs the movie beside it
        srt_ = folder_.filePath(QStringLiteral("Night.srt"));
        ASSERT_TRUE(writeFile(srt_,
                              "1\r\n00:00:05,000 --> 00:00:07,000\r\nMark: five\r\n\r\n"
                              "2\r\n00:00:20,000 --> 00:00:22,000\r\nDeath: Bob (E)\r\n\r\n"));
        SubtitlesViewModel::shared().load(QUrl::fromLocalFile(srt_), 100);
        // A direct connection records each announcement during the emitting call, so a check right
        // after an action sees it. Using observer_ as the context drops the connection with the
        // fixture.
        QObject::connect(
            &notify(), &ApplicationEvents::refreshMarks, &observer_,
            [this](const SubtitleItem& item) { refreshed_ << item; }, Qt::DirectConnection);
        selectMovie();
        panel_.show();
    }

    // Opens the same movie again; tests call this to drop unsaved edits or to read the sidecar
    // afresh.
    void selectMovie() {
        movie_.open(VideoItem(movieURL_, QStringLiteral(""), QStringLiteral("Night"), QStringLiteral(""),
                              ItemColor::white, 100));
    }

    // Tells the panel the player's position, as the player would.
    void report(double seconds) { Q_EMIT notify().videoCursorChanged(seconds); }

    QTemporaryDir folder_{testHome() + QStringLiteral("/detail-XXXXXX")};
    QUrl movieURL_;
    QString srt_;
    QObject observer_;
    QList<SubtitleItem> refreshed_;
    OpenMovie movie_;
    // Built after movie_, whose reference it keeps, and destroyed before it.
    DetailView panel_{movie_};
};

}  // namespace

TEST_F(DetailFixture, ReturnAddsATrimmedGrayMarkAtTheReportedPosition) {
    // The position reported before typing is where the new mark starts.
    report(12.5);
    panel_.setShowPanel(true);
    QTest::keyClicks(panel_.entry(), QStringLiteral("  hello  "));
    QTest::keyClick(panel_.entry(), Qt::Key_Return);

    const auto& items = SubtitlesViewModel::shared().items();
    ASSERT_EQ(items.size(), 3);
    const SubtitleItem& mark = items[1];  // between 5 s and 20 s
    EXPECT_EQ(mark.text, QStringLiteral("hello"));
    EXPECT_EQ(mark.stime, 12.5);
    // The end is 2 s after the start, so 12.5 gives 14.5.
    EXPECT_EQ(mark.etime, 14.5);
    EXPECT_EQ(mark.color, ItemColor::gray);
    EXPECT_EQ(mark.duration, 100);
    EXPECT_TRUE(panel_.entry()->text().isEmpty());
    EXPECT_TRUE(panel_.isModified());
    // Exactly one announcement, and it carries the new mark.
    ASSERT_EQ(refreshed_.size(), 1);
    EXPECT_EQ(refreshed_.first(), mark);
}

TEST_F(DetailFixture, BlankTextAddsNothing) {
    // Spaces only leave nothing after trimming: no mark and no announcement, and the entry keeps
    // what was typed.
    panel_.entry()->setText(QStringLiteral("   "));
    panel_.onAddButton();
    EXPECT_EQ(SubtitlesViewModel::shared().items().size(), 2);
    EXPECT_EQ(panel_.entry()->text(), QStringLiteral("   "));
    EXPECT_TRUE(refreshed_.isEmpty());
    EXPECT_FALSE(panel_.isModified());
}

TEST_F(DetailFixture, SavingWritesOnlyChangedListsBesideTheMovie) {
    // With the sidecar removed, any save that wrote something would bring the file back.
    QFile::remove(srt_);
    panel_.onSaveButton();  // nothing changed: nothing written
    EXPECT_FALSE(QFile::exists(srt_));

    report(30);
    panel_.entry()->setText(QStringLiteral("later"));
    panel_.onAddButton();
    panel_.onSaveButton();  // written on a worker
    // The save runs on a worker, so the test waits for it to finish before reading the file.
    ASSERT_TRUE(waitUntil([this] { return !movie_.isSaving(); }));
    EXPECT_FALSE(panel_.isModified());
    const auto saved = SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 3);
    EXPECT_EQ((*saved)[2].text, QStringLiteral("later"));
    // The mark at 30 s sorts after the two at 5 s and 20 s.
    EXPECT_EQ((*saved)[2].stime, 30);
}

TEST_F(DetailFixture, ANewMovieDropsUnsavedEdits) {
    panel_.entry()->setText(QStringLiteral("x"));
    panel_.onAddButton();
    panel_.entry()->setText(QStringLiteral("draft"));
    // An unsaved mark, a draft in the entry and a selection, all of which reopening the movie must
    // clear.
    panel_.setSelectedIndex(0);
    selectMovie();
    EXPECT_FALSE(panel_.isModified());
    EXPECT_TRUE(panel_.entry()->text().isEmpty());
    EXPECT_FALSE(panel_.selectedIndex().has_value());
    EXPECT_FALSE(panel_.list()->currentIndex().isValid());
    // The dropped mark never reached the file, which still has its two cues.
    EXPECT_TRUE(QFile::exists(srt_));
    EXPECT_EQ(SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_))->size(), 2);
}

TEST_F(DetailFixture, DeleteAndCopyActOnTheSelectedRowAndKeepItsIndex) {
    panel_.setSelectedIndex(0);
    panel_.copyText(0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Mark: five"));
    panel_.deleteText(0);
    EXPECT_TRUE(panel_.isModified());
    ASSERT_EQ(SubtitlesViewModel::shared().items().size(), 1);
    // Deleting keeps the selected index, so the selection moves to the mark that followed; once
    // the last mark goes, nothing is selected.
    EXPECT_EQ(panel_.selectedIndex(), 0);
    EXPECT_EQ(panel_.list()->currentIndex().row(), 0);  // now the following mark
    panel_.deleteText(0);
    EXPECT_TRUE(SubtitlesViewModel::shared().items().isEmpty());
    EXPECT_FALSE(panel_.list()->currentIndex().isValid());
}

TEST_F(DetailFixture, SelectingAMarkAsksOnceForItsStart) {
    QSignalSpy seeks(&panel_, &DetailView::seekRequested);
    // Only the first selection asks to seek, to Bob's start at 20 s. Selecting him again or
    // clearing the selection asks nothing.
    panel_.setSelectedIndex(1);
    panel_.setSelectedIndex(1);  // already selected
    panel_.setSelectedIndex(std::nullopt);
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks.first().first().toDouble(), 20.0);
}

TEST_F(DetailFixture, FollowsPositionReportsWhileHidden) {
    // While hidden and before any report, the field may show zero or nothing.
    EXPECT_TRUE(panel_.timeField()->text() == QStringLiteral("00:00:00.000") || panel_.timeField()->text().isEmpty());
    EXPECT_FALSE(panel_.showPanel());
    EXPECT_EQ(panel_.seconds(), 0.0);
    // 61.5 s shows as 00:01:01.500 even while the panel is hidden.
    report(61.5);
    EXPECT_EQ(panel_.timeField()->text(), QStringLiteral("00:01:01.500"));
    panel_.setShowPanel(true);
    // Showing the panel grows it to panelWidth over time, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return panel_.width() == DetailView::panelWidth; }));
    EXPECT_EQ(panel_.timeField()->text(), QStringLiteral("00:01:01.500"));
    EXPECT_FALSE(panel_.timeField()->isEnabled());
    EXPECT_EQ(panel_.timeField()->placeholderText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(panel_.entry()->placeholderText(), QStringLiteral("A note without a tick (K: mark, D / E: death)"));
}

TEST_F(DetailFixture, PastedLineBreaksBecomeSpacesInOneMark) {
    report(3);
    // Clipboard text shaped like an SRT cue; if its line breaks were kept, a save could write it
    // as a cue of its own.
    QApplication::clipboard()->setText(QStringLiteral("a\n\n7\n00:00:09,000 --> 00:00:10,000\r\nMark: injected"));
    panel_.entry()->setFocus();
    panel_.entry()->paste();
    panel_.onAddButton();
    ASSERT_TRUE(panel_.saveMarks());
    const auto saved = SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 3);
    // Each \n and each \r became one space. "a\n\n7" gives "a  7", and the "\r\n" before "Mark"
    // gives two spaces. The mark at 3 s sorts before the 5-s one, so it comes first.
    EXPECT_EQ((*saved)[0].text, QStringLiteral("a  7 00:00:09,000 --> 00:00:10,000  Mark: injected"));
    EXPECT_EQ((*saved)[0].stime, 3);
}

// Each case starts from a fresh one-cue sidecar and one unsaved mark, then breaks the save in one
// way.
TEST_F(DetailFixture, AFailedSaveKeepsTheMarksAndTheFlagAndNamesTheFileAndReason) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* expected;  // in the message
    };
    const Case cases[] = {
        {"the sidecar is a folder",
         [&] {
             QFile::remove(srt_);
             QDir().mkpath(srt_);
         },
         "Night.srt"},
        {"the movie is gone", [&] { QFile::remove(movieURL_.toLocalFile()); }, "no longer exists"},
        // A save would take the file over (root too): its mode is its owner's word.
        {"the sidecar is read-only", [&] { QFile::setPermissions(srt_, QFile::ReadOwner | QFile::ReadOther); },
         "the file is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folder the first case leaves where the sidecar belongs.
        QDir(srt_).removeRecursively();
        ASSERT_TRUE(writeFile(movieURL_.toLocalFile(), "movie"));
        ASSERT_TRUE(writeFile(srt_, "1\r\n00:00:05,000 --> 00:00:07,000\r\nMark: five\r\n\r\n"));
        SubtitlesViewModel::shared().load(QUrl::fromLocalFile(srt_), 100);
        selectMovie();
        panel_.entry()->setText(QStringLiteral("kept"));
        panel_.onAddButton();
        c.breakIt();

        MessageBoxAnswerer answerer(QMessageBox::Ok);
        // A failed save leaves both marks and the unsaved flag, and shows exactly one message
        // naming the file or the reason.
        EXPECT_FALSE(panel_.saveMarks());
        EXPECT_TRUE(panel_.isModified());
        EXPECT_EQ(SubtitlesViewModel::shared().items().size(), 2);
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(answerer.texts.first().contains(QString::fromUtf8(c.expected)))
            << answerer.texts.first().toStdString();
        // In the folder case there is no file to read, so this check runs only where the sidecar
        // is still a file.
        if (QFileInfo(srt_).isFile()) {  // the old sidecar stays whole
            EXPECT_EQ(SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_))->size(), 1);
        }
    }
}

TEST_F(DetailFixture, DeletingAMarkAnnouncesItForTheTimeline) {
    panel_.setSelectedIndex(1);
    // The removed mark is announced with its text so the timeline can drop it.
    panel_.deleteText(1);
    ASSERT_EQ(refreshed_.size(), 1);
    EXPECT_EQ(refreshed_.first().text, QStringLiteral("Death: Bob (E)"));
}

TEST_F(DetailFixture, ExportMarksOffersThreeFormsAndWritesTheChosenOne) {
    const struct {
        int filter;
        const char* name;
        QByteArray begins;
    } cases[] = {
        {0, "chapters.txt", ";FFMETADATA1"},
        {1, "list.txt", "00:00 Night\n00:05 Mark: five\n00:20 Death: Bob (E)\n"},
        {2, "table.csv", "start,end,kind,text\r\n5.000,7.000,mark,Mark: five\r\n"},
    };
    // The filters in the dialog's order: chapter metadata, a plain list that starts with the
    // movie's title at 00:00, and a CSV with times in seconds to three decimals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = folder_.filePath(QString::fromLatin1(c.name));
        QStringList offered;
        // The real save dialog: the user picks a form and a file name.
        QTimer::singleShot(0, [&] {
            // Runs once the modal dialog's event loop is going; the wait covers the moment before
            // the dialog becomes the active modal widget.
            waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            offered = dialog->nameFilters();
            dialog->selectNameFilter(offered.value(c.filter));
            dialog->selectFile(target);
            QMetaObject::invokeMethod(dialog, "accept");  // as the Save button does
        });
        // The click returns once the modal dialog closes, and the checks below expect the file to
        // be written by then.
        panel_.exportButton()->click();
        EXPECT_EQ(offered.size(), 3);
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith(c.begins));
    }
}

TEST_F(DetailFixture, AFailedExportSaysWhy) {
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    // The parent folders don't exist, so the write fails and the message names the file.
    EXPECT_FALSE(
        panel_.exportMarksTo(folder_.filePath(QStringLiteral("missing/folder/x.csv")), MarkExport::Format::csv));
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts.first().contains(QStringLiteral("x.csv")));
}

TEST_F(DetailFixture, WhileTheMarksLoadNothingIsAddedSavedOrExported) {
    QFile file(srt_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    report(12.5);
    SubtitlesViewModel& list = SubtitlesViewModel::shared();
    // startLoading puts the shared list into its loading state and returns the token that
    // takeLoaded needs below.
    const quint64 load = list.startLoading(100);
    for (QWidget* control : {static_cast<QWidget*>(panel_.entry()), static_cast<QWidget*>(panel_.saveButton()),
                             static_cast<QWidget*>(panel_.exportButton())})
        EXPECT_FALSE(control->isEnabled());
    // A mark added now would be the only one a save writes, over all the file's marks.
    panel_.entry()->setText(QStringLiteral("too early"));
    panel_.onAddButton();
    // While loading, the list is empty and the add is ignored, as is the unsaved flag.
    EXPECT_TRUE(list.items().isEmpty());
    EXPECT_FALSE(panel_.isModified());
    // Returns true because there is nothing to save, and the file's bytes stay as they were.
    EXPECT_TRUE(panel_.saveMarks());  // nothing to save
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    file.close();

    // Handing over the loaded items with the token ends the loading state and enables the entry
    // again.
    ASSERT_TRUE(list.takeLoaded(load, SubtitlesViewModel::readItems(QUrl::fromLocalFile(srt_), 100)));
    EXPECT_EQ(panel_.list()->model()->rowCount(), 2);
    EXPECT_TRUE(panel_.entry()->isEnabled());
    EXPECT_EQ(panel_.entry()->text(), QStringLiteral("too early"));  // what was typed is still there
    // Return now adds the kept text at the 12.5 s reported earlier, between 5 s and 20 s, so at
    // index 1.
    QTest::keyClick(panel_.entry(), Qt::Key_Return);
    ASSERT_EQ(list.items().size(), 3);
    EXPECT_EQ(list.items()[1].text, QStringLiteral("too early"));
    EXPECT_TRUE(panel_.isModified());
}

namespace {

// The pixels of `rect` in `picture` that are clearly green.
int greenPixels(const QImage& picture, const QRect& area) {
    // Clips the area to the picture so rows outside it are not read. A pixel counts when its green
    // beats both red and blue by more than 60, so (40, 200, 40) counts and gray (128, 128, 128)
    // does not.
    const QRect rect = area & picture.rect();
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
        }
    return count;
}

}  // namespace

TEST_F(DetailFixture, ANewMarkOfAKindIsDrawnInItsColourAtOnce) {
    panel_.resize(DetailView::panelWidth, 600);
    panel_.setShowPanel(true);
    report(30);
    panel_.entry()->setText(QStringLiteral("Death: Ann (F)"));
    panel_.onAddButton();
    // Added at 30 s it is the third mark, index 2, and its Death/(F) kind gives it green.
    const QModelIndex added = SubtitlesViewModel::shared().index(2);
    ASSERT_EQ(added.data(SubtitlesViewModel::TextRole).toString(), QStringLiteral("Death: Ann (F)"));
    EXPECT_EQ(static_cast<ItemColor>(added.data(SubtitlesViewModel::ColorRole).toInt()), ItemColor::green);
    ASSERT_TRUE(waitUntil([this] { return panel_.width() == DetailView::panelWidth; }));
    const QImage drawn = panel_.grab().toImage();
    // visualRect is in viewport coordinates while the grab is in panel coordinates, so each row's
    // rect is shifted by the viewport's offset in the panel.
    const QPoint list = panel_.list()->viewport()->mapTo(&panel_, QPoint(0, 0));
    const auto drawnRow = [&](int row) {
        return panel_.list()->visualRect(SubtitlesViewModel::shared().index(row)).translated(list);
    };
    // More than 20 clearly green pixels in the new row, and none in the plain mark's row.
    EXPECT_GT(greenPixels(drawn, drawnRow(2)), 20);
    EXPECT_EQ(greenPixels(drawn, drawnRow(0)), 0);  // "Mark:"
}

TEST_F(DetailFixture, ACutTextShowsWholeAsATooltipAndAShortOneHasNone) {
    panel_.resize(DetailView::panelWidth, 600);
    panel_.setShowPanel(true);
    ASSERT_TRUE(waitUntil([this] { return panel_.width() == DetailView::panelWidth; }));
    // Twelve repeats of the note are far wider than panelWidth, so the row is shown cut.
    const QString longText = QStringLiteral("Mark: ") + QString(QStringLiteral("a long note ")).repeated(12);
    report(30);
    panel_.entry()->setText(longText);
    panel_.onAddButton();
    // Sends a tooltip event at a row's centre, as hovering would, and returns the tooltip shown,
    // or an empty string.
    const auto tooltipOf = [this](int row) {
        QWidget* viewport = panel_.list()->viewport();
        const QPoint at = panel_.list()->visualRect(SubtitlesViewModel::shared().index(row)).center();
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_TRUE(tooltipOf(0).isEmpty());
    // The trailing space of the last repeat is trimmed on adding, so the tooltip matches the
    // trimmed text.
    EXPECT_EQ(tooltipOf(2), longText.trimmed());
}

TEST_F(DetailFixture, ThePlayedMarkIsHighlightedWithoutSelectingOrSeeking) {
    QSignalSpy seeks(&panel_, &DetailView::seekRequested);
    panel_.setSelectedIndex(1);
    seeks.clear();
    const struct {
        double at;
        std::optional<int> playing;
    } cases[] = {{4.9, std::nullopt}, {5, 0}, {6.9, 0}, {7, std::nullopt}, {21, 1}, {50, std::nullopt}};
    // A cue plays from its start up to but not including its end. So 4.9 s is before the 5–7 s
    // mark, 7 s is past it, 21 s is inside Bob's 20–22 s, and 50 s is in none.
    for (const auto& c : cases) {
        report(c.at);
        EXPECT_EQ(panel_.playingIndex(), c.playing) << c.at;
    }
    // Highlighting the played mark neither changes the selection nor asks to seek.
    EXPECT_EQ(panel_.selectedIndex(), 1);
    EXPECT_TRUE(seeks.isEmpty());
}

TEST_F(DetailFixture, EditedTextAndTimeAreUndoableAndTheTimelineFollows) {
    QList<SubtitleItem> added, removed;
    // An edit reaches the timeline as the old mark removed and the new one added.
    QObject::connect(&movie_, &OpenMovie::markAdded, &observer_, [&](const SubtitleItem& item) { added << item; });
    QObject::connect(&movie_, &OpenMovie::markRemoved, &observer_, [&](const SubtitleItem& item) { removed << item; });

    // Line breaks become spaces; the kind's colour follows the words.
    EXPECT_TRUE(panel_.setMarkText(0, QStringLiteral("Death: Cy\n(F)")));
    const auto& items = SubtitlesViewModel::shared().items();
    // The line break became a space, and the Death/(F) kind turns the mark green.
    EXPECT_EQ(items[0].text, QStringLiteral("Death: Cy (F)"));
    EXPECT_EQ(items[0].color, ItemColor::green);
    EXPECT_FALSE(panel_.setMarkText(0, QStringLiteral("  \n ")));  // nothing left: unchanged
    EXPECT_EQ(items[0].text, QStringLiteral("Death: Cy (F)"));
    // Only the successful text edit produced a removal and an addition.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(added.size(), 1);

    // Unreadable or past the end: told, and nothing changes.
    for (const QString& bad : {QStringLiteral("later"), QStringLiteral("00:61:00"), QStringLiteral("00:02:00")}) {
        // "later" is no time, 00:61:00 has 61 minutes, and 00:02:00 is 120 s, past the 100-s
        // movie. Each is refused with a message quoting it.
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        EXPECT_FALSE(panel_.setMarkTime(0, bad)) << qPrintable(bad);
        ASSERT_EQ(answerer.texts.size(), 1) << qPrintable(bad);
        EXPECT_TRUE(answerer.texts.first().contains(bad)) << qPrintable(answerer.texts.first());
    }
    EXPECT_EQ(items[0].stime, 5);

    panel_.setSelectedIndex(0);
    // Moving the mark to 30.5 s keeps its 2-s length (end 32.5) and sorts it after Bob's 20 s, to
    // index 1.
    EXPECT_TRUE(panel_.setMarkTime(0, QStringLiteral("00:00:30.5")));
    EXPECT_EQ(items[1].text, QStringLiteral("Death: Cy (F)"));
    EXPECT_EQ(items[1].stime, 30.5);
    EXPECT_EQ(items[1].etime, 32.5);
    EXPECT_EQ(panel_.selectedIndex(), 1);  // the moved mark stays selected
    EXPECT_EQ(removed.last().stime, 5);
    EXPECT_EQ(added.last().stime, 30.5);

    // The nudge works on the selected mark, which followed the move: 30.5 − 0.1 = 30.4.
    EXPECT_TRUE(panel_.nudgeSelected(-0.1));
    EXPECT_EQ(items[1].stime, 30.4);
    // −100 would give a negative start, so the start stops at 0 and the mark sorts back to index
    // 0.
    EXPECT_TRUE(panel_.nudgeSelected(-100));  // not before the start
    EXPECT_EQ(items[0].stime, 0);

    QUndoStack* history = movie_.undoStack();
    // Undoing every step restores the first text and time and clears the unsaved flag.
    while (history->canUndo())
        history->undo();
    EXPECT_EQ(items[0].text, QStringLiteral("Mark: five"));
    EXPECT_EQ(items[0].stime, 5);
    EXPECT_FALSE(panel_.isModified());
}

namespace {

// Holds the sidecars work queue until released, so that a save queued behind it is seen while
// it is under way.
class SidecarQueueGate {
public:
    // The first task on the sidecars queue blocks on the semaphore until release. The task holds
    // its own share of the semaphore through the copied pointer.
    SidecarQueueGate() {
        workQueues().sidecars().start([gate = gate_] { gate->acquire(); });
    }
    ~SidecarQueueGate() { release(); }
    // The exchange makes release run once, so an explicit release followed by the destructor gives
    // one permit.
    void release() {
        if (std::exchange(released_, true))
            return;
        gate_->release();
    }

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    bool released_ = false;
};

std::optional<QList<SubtitleItem>> readSidecar(const QString& path) {
    return SubtitleSRT::shared().readAll(QUrl::fromLocalFile(path));
}

}  // namespace

TEST_F(DetailFixture, WhileASaveRunsTheListWaitsAndTheFileLandsWhole) {
    report(30);
    panel_.entry()->setText(QStringLiteral("saved"));
    panel_.onAddButton();
    // From here the save waits behind the gate, so its in-progress state can be checked.
    SidecarQueueGate gate;
    panel_.onSaveButton();
    ASSERT_TRUE(movie_.isSaving());
    EXPECT_FALSE(panel_.saveButton()->isEnabled());
    EXPECT_TRUE(panel_.saveButton()->text().startsWith(QStringLiteral("Saving")));

    // The list cannot be changed meanwhile; a mark typed now waits for the end, and says so.
    panel_.deleteText(0);
    // The move is refused, and the delete just before it left the list at three marks.
    EXPECT_FALSE(movie_.moveMark(1, 50));
    const auto& items = SubtitlesViewModel::shared().items();
    ASSERT_EQ(items.size(), 3);
    report(40);
    panel_.entry()->setText(QStringLiteral("typed meanwhile"));
    // Return clears the entry but holds the mark back, and the button counts it as waiting.
    QTest::keyClick(panel_.entry(), Qt::Key_Return);
    EXPECT_TRUE(panel_.entry()->text().isEmpty());
    EXPECT_EQ(items.size(), 3);
    EXPECT_TRUE(panel_.saveButton()->text().contains(QStringLiteral("1 new mark")))
        << panel_.saveButton()->text().toStdString();

    // Once released, the save writes the three marks it was given, and the waiting mark then joins
    // the list at 40 s.
    gate.release();
    ASSERT_TRUE(waitUntil([this] { return !movie_.isSaving(); }, 20000));
    const auto saved = readSidecar(srt_);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 3);
    EXPECT_EQ((*saved)[2].text, QStringLiteral("saved"));
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[3].text, QStringLiteral("typed meanwhile"));
    EXPECT_EQ(items[3].stime, 40);
    EXPECT_TRUE(panel_.isModified());  // the waiting mark is not in the file yet
    EXPECT_FALSE(panel_.saveButton()->text().startsWith(QStringLiteral("Saving")));
    EXPECT_TRUE(panel_.saveButton()->isEnabled());

    // A second save writes all four.
    panel_.onSaveButton();
    ASSERT_TRUE(waitUntil([this] { return !movie_.isSaving(); }, 20000));
    EXPECT_FALSE(panel_.isModified());
    EXPECT_EQ(readSidecar(srt_)->size(), 4);
}

TEST_F(DetailFixture, LeavingTheMovieOrQuittingWritesAQueuedSaveFirst) {
    report(30);
    panel_.entry()->setText(QStringLiteral("saved"));
    panel_.onAddButton();
    SidecarQueueGate gate;  // the save cannot start on the queue
    panel_.onSaveButton();
    ASSERT_TRUE(movie_.isSaving());
    // Cancel would refuse leaving if any question were asked.
    MessageBoxAnswerer answerer(QMessageBox::Cancel);
    // Leaving returns true with the gate still shut, and the queued save is already done with
    // three marks in the file.
    EXPECT_TRUE(panel_.confirmLeavingMovie());
    EXPECT_TRUE(answerer.texts.isEmpty());  // nothing left to ask about
    EXPECT_FALSE(movie_.isSaving());
    EXPECT_FALSE(panel_.isModified());
    const auto saved = readSidecar(srt_);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 3);
}

TEST_F(DetailFixture, ACueOfMegabytesShowsCutAndStaysWhole) {
    // 10 << 16 = 655360 repeats of a 17-character note make about 11 million characters, above 10
    // << 20 = 10485760.
    const QString text = QStringLiteral("Mark: ") + QString(QStringLiteral("a very long note ")).repeated(10 << 16);
    ASSERT_TRUE(writeFile(srt_, "1\r\n00:00:05,000 --> 00:00:07,000\r\n" + text.toUtf8() + "\r\n\r\n"));
    selectMovie();  // a large sidecar: read on a worker
    const auto& items = SubtitlesViewModel::shared().items();
    ASSERT_TRUE(waitUntil([&] { return !movie_.isLoading() && items.size() == 1; }, 20000));
    panel_.resize(DetailView::panelWidth, 600);
    panel_.setShowPanel(true);
    ASSERT_TRUE(waitUntil([this] { return panel_.width() == DetailView::panelWidth; }));
    panel_.grab();  // lays the row out and paints it

    const QModelIndex row = SubtitlesViewModel::shared().index(0);
    QStyleOptionViewItem option;
    option.font = panel_.list()->font();
    // The row's size hint stays under 20000 px however long the text is.
    EXPECT_LT(panel_.list()->itemDelegate()->sizeHint(option, row).width(), 20000);
    QWidget* viewport = panel_.list()->viewport();
    const QPoint at = panel_.list()->visualRect(row).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    // The tooltip is cut to at most 2001 characters and ends in an ellipsis.
    EXPECT_LE(QToolTip::text().size(), 2001);
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Mark: a very long note")));
    EXPECT_TRUE(QToolTip::text().endsWith(QChar(0x2026)));
    QToolTip::hideText();

    // The mark itself keeps its whole text: copied and saved as read.
    const QString whole = items[0].text;
    EXPECT_GT(whole.size(), 10 << 20);
    // The mark read from the file lacks the trailing space of the last repeat, so the source
    // begins with it rather than equals it.
    EXPECT_TRUE(text.startsWith(whole));
    panel_.copyText(0);
    // Compared with EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == whole);
    report(30);
    panel_.entry()->setText(QStringLiteral("after"));
    panel_.onAddButton();
    // The new mark at 30 s sorts after the long one, and the save writes the long text back whole.
    ASSERT_TRUE(panel_.saveMarks());
    const auto saved = readSidecar(srt_);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 2);
    EXPECT_TRUE((*saved)[0].text == whole);
}

TEST_F(DetailFixture, ASidecarTooLargeToReadIsToldInThePanelAndNeverSavedOver) {
    // The file starts with a real cue but is one byte over SubtitleText::maxFileSize.
    const QByteArray head = "1\r\n00:00:05,000 --> 00:00:07,000\r\nMark: in the large file\r\n\r\n";
    {
        QFile large(srt_);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(large.write(head), head.size());
        ASSERT_TRUE(large.resize(SubtitleText::maxFileSize + 1));  // sparse: no disk taken
    }
    selectMovie();
    // Nothing is read from the file; the panel's notice names it and the size limit.
    EXPECT_TRUE(SubtitlesViewModel::shared().items().isEmpty());
    EXPECT_FALSE(panel_.notice()->isHidden());
    EXPECT_TRUE(panel_.notice()->text().contains(QStringLiteral("Night.srt"))) << panel_.notice()->text().toStdString();
    EXPECT_TRUE(panel_.notice()->text().contains(QStringLiteral("256 MB")));

    report(30);
    panel_.entry()->setText(QStringLiteral("new"));
    panel_.onAddButton();
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    panel_.onSaveButton();
    // The save on the worker fails with a message naming the sidecar.
    ASSERT_TRUE(waitUntil([&] { return !movie_.isSaving() && answerer.texts.size() == 1; }, 20000));
    EXPECT_TRUE(answerer.texts.first().contains(QStringLiteral("Night.srt"))) << answerer.texts.first().toStdString();
    EXPECT_FALSE(panel_.saveMarks());  // the quit's save neither
    EXPECT_TRUE(panel_.isModified());
    EXPECT_EQ(SubtitlesViewModel::shared().items().size(), 1);  // the new mark is still there
    // The large file's size and first bytes are still as written.
    QFile large(srt_);
    EXPECT_EQ(large.size(), SubtitleText::maxFileSize + 1);
    ASSERT_TRUE(large.open(QIODevice::ReadOnly));
    EXPECT_EQ(large.read(head.size()), head);

    // Another movie's panel says nothing of it.
    QFile::remove(srt_);
    // With the sidecar gone, opening the movie again hides the notice.
    selectMovie();
    EXPECT_TRUE(panel_.notice()->isHidden());
}

TEST_F(DetailFixture, AKindKeysKindStaysWhenItsWordsAreClearedAndAPlainNoteIsSaidToBeOne) {
    // Every case adds at 40 s, so each new mark is looked up by its text rather than its position.
    report(40);
    const struct {
        QString kind;  // the words the key puts in the entry; empty for M
        QString typed;
        QString added;
    } cases[] = {
        {QStringLiteral("Mark: "), QStringLiteral("ace"), QStringLiteral("Mark: ace")},
        {QStringLiteral("Death:  (E)"), QStringLiteral("Bob"), QStringLiteral("Death: Bob (E)")},
        {QStringLiteral("Death:  (F)"), QStringLiteral("Death: Al (F)"), QStringLiteral("Death: Al (F)")},
        {QStringLiteral("Mark: "), QStringLiteral("Death: Cy (E)"), QStringLiteral("Death: Cy (E)")},
        {QString(), QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // focusEntry puts the kind's words in the entry, and the typed text replaces them. The
        // kind still shapes the mark: "Bob" under "Death:  (E)" becomes "Death: Bob (E)", while
        // text that already names a kind, or an empty kind, is kept as typed.
        panel_.focusEntry(c.kind);
        panel_.entry()->setText(c.typed);
        panel_.onAddButton();
        const auto& items = SubtitlesViewModel::shared().items();
        const auto added =
            std::find_if(items.cbegin(), items.cend(), [&](const SubtitleItem& item) { return item.text == c.added; });
        EXPECT_NE(added, items.cend());
    }
    EXPECT_EQ(panel_.entry()->placeholderText(), QStringLiteral("A note without a tick (K: mark, D / E: death)"));
}

TEST_F(DetailFixture, ANewMarkIsTheSelectedOneAndASaveIsToldWithItsFile) {
    report(12);
    panel_.setShowPanel(true);
    QTest::keyClicks(panel_.entry(), QStringLiteral("Mark: fresh"));
    QTest::keyClick(panel_.entry(), Qt::Key_Return);
    // The added mark is selected, so deleteSelected takes exactly it away.
    ASSERT_TRUE(panel_.selectedIndex().has_value());
    EXPECT_EQ(SubtitlesViewModel::shared().items()[*panel_.selectedIndex()].text, QStringLiteral("Mark: fresh"));
    // Delete right after adding takes the new mark away.
    panel_.deleteSelected();
    EXPECT_EQ(SubtitlesViewModel::shared().items().size(), 2);

    QTest::keyClicks(panel_.entry(), QStringLiteral("Mark: kept"));
    QTest::keyClick(panel_.entry(), Qt::Key_Return);
    // The save's signal carries the sidecar's path. The button then names the file in its tooltip
    // and reads plain "Save Marks".
    QSignalSpy saved(&panel_, &DetailView::marksSaved);
    ASSERT_TRUE(panel_.saveMarks());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().first().toString(), srt_);
    EXPECT_TRUE(panel_.saveButton()->toolTip().contains(QStringLiteral("Night.srt")));
    EXPECT_EQ(panel_.saveButton()->text(), QStringLiteral("Save Marks"));
}

TEST_F(DetailFixture, TheExportDialogOpensBesideTheMovieWithANameForEachForm) {
    QStringList names;
    QString shownFolder;
    QTimer inspector;
    // Polls for the modal file dialog that the export opens; the property makes sure it is
    // inspected only once.
    QObject::connect(&inspector, &QTimer::timeout, &inspector, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("seen").toBool())
            return;
        dialog->setProperty("seen", true);
        // The folder shown and the first suggested name, before any change of type.
        shownFolder = dialog->directory().absolutePath();
        names << QFileInfo(dialog->selectedFiles().value(0)).fileName();
        // The user picks each form in turn from the type list.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        types->setFocus(Qt::MouseFocusReason);  // as a click on it gives
        for (int form : {1, 2, 0}) {
            // setCurrentIndex alone emits neither activated nor textActivated, so both are emitted
            // by hand, as a user's choice would emit them.
            types->setCurrentIndex(form);
            // A combo box tells a choice by index, then by text; the dialog listens to both.
            Q_EMIT types->activated(form);
            Q_EMIT types->textActivated(types->itemText(form));
            names << QFileInfo(dialog->selectedFiles().value(0)).fileName();
        }
        dialog->reject();
    });
    inspector.start(10);
    panel_.exportMarks();
    EXPECT_EQ(shownFolder, QFileInfo(movieURL_.toLocalFile()).absolutePath());
    // The suggested name follows the chosen type: chapter metadata, plain list, CSV, then metadata
    // again.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Night.ffmeta.txt"), QStringLiteral("Night.chapters.txt"),
                                  QStringLiteral("Night.csv"), QStringLiteral("Night.ffmeta.txt")}));
}

namespace {

QStringList texts(const QList<SubtitleItem>& items) {
    QStringList all;
    for (const SubtitleItem& item : items)
        all << item.text;
    return all;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // Empty when the file can't be opened, as after the deleting change below.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What another program does to a sidecar, the way such programs write.
struct OutsideChange {
    const char* what;
    bool fileBefore;  // the sidecar is there when the movie opens
    std::function<void(const QString& srt)> change;
    QStringList textsAfter;  // what the file then holds
};

// A cue at 30 s, after both of the fixture's marks.
const QByteArray theirCue = "3\r\n00:00:30,000 --> 00:00:31,000\r\nMark: theirs\r\n\r\n";

const OutsideChange outsideChanges[] = {
    {"a cue appended in place",
     true,
     [](const QString& srt) {
         QFile file(srt);
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write(theirCue);
     },
     {QStringLiteral("Mark: five"), QStringLiteral("Death: Bob (E)"), QStringLiteral("Mark: theirs")}},
    {"rewritten and renamed over it",
     true,
     [](const QString& srt) {
         // Writes a side file, removes the sidecar and renames the side file over it, so a new
         // file stands where the old one was. QFile::rename does not replace an existing file,
         // hence the removal first.
         ASSERT_TRUE(writeFile(srt + QStringLiteral(".part"), theirCue));
         ASSERT_TRUE(QFile::remove(srt));
         ASSERT_TRUE(QFile::rename(srt + QStringLiteral(".part"), srt));
     },
     {QStringLiteral("Mark: theirs")}},
    {"deleted", true, [](const QString& srt) { ASSERT_TRUE(QFile::remove(srt)); }, {}},
    {"created after the movie opened",
     false,
     [](const QString& srt) { ASSERT_TRUE(writeFile(srt, theirCue)); },
     {QStringLiteral("Mark: theirs")}},
};

}  // namespace

// With nothing unsaved, another program's change to the sidecar is read again: the list shows
// the file as it is, the mark selected before stays selected where it is still there, and
// the window is told.
TEST_F(DetailFixture, AnOutsideChangeIsReadAgainWhenNothingIsUnsaved) {
    // Each case starts from the original sidecar, or from none, with the movie opened again.
    const QByteArray original = bytesOf(srt_);
    for (const auto& c : outsideChanges) {
        SCOPED_TRACE(c.what);
        if (c.fileBefore)
            ASSERT_TRUE(writeFile(srt_, original));
        else
            QFile::remove(srt_);
        selectMovie();
        // Bob's death at row 1 is selected before the change, to see whether the selection
        // survives it.
        if (c.fileBefore)
            panel_.setSelectedIndex(1);
        QSignalSpy reloaded(&panel_, &DetailView::marksReloaded);
        c.change(srt_);
        // The change is noticed without any call from the test; the wait is for marksReloaded.
        ASSERT_TRUE(waitUntil([&] { return !reloaded.isEmpty(); })) << "the change was not seen";
        EXPECT_EQ(texts(movie_.marks().items()), c.textsAfter);
        EXPECT_FALSE(movie_.isModified());
        EXPECT_TRUE(panel_.outsideChangeBar()->isHidden());
        const bool bobStays = c.textsAfter.contains(QStringLiteral("Death: Bob (E)"));
        // Bob stays selected at row 1 wherever he is still in the file; the appended cue at 30 s
        // falls after him.
        EXPECT_EQ(panel_.selectedIndex(), bobStays ? std::optional<int>(1) : std::nullopt);
    }
}

// With unsaved marks, the change is told in a bar and nothing is read; Keep Mine keeps the
// marks, and the save that follows (by hand or at the end of a session) keeps the changed
// file as a backup first: neither side's marks are lost.
TEST_F(DetailFixture, AnOutsideChangeWithUnsavedMarksIsToldAndKeptAsABackupAtTheSave) {
    const QByteArray original = bytesOf(srt_);
    for (const auto& c : outsideChanges) {
        SCOPED_TRACE(c.what);
        // Backups from the previous case are removed, so any backup found belongs to this case.
        for (const QString& old : QDir(folder_.path()).entryList({QStringLiteral("*.bak*")}))
            QFile::remove(folder_.filePath(old));
        if (c.fileBefore)
            ASSERT_TRUE(writeFile(srt_, original));
        else
            QFile::remove(srt_);
        selectMovie();
        const QStringList before = texts(movie_.marks().items());
        // An unsaved mark at 40 s makes the change one to tell about rather than read.
        ASSERT_TRUE(movie_.addMark(40, QStringLiteral("Mark: mine")));
        QSignalSpy told(&movie_, &OpenMovie::sidecarChangedOutside);
        c.change(srt_);
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); })) << "the change was not told";
        EXPECT_FALSE(panel_.outsideChangeBar()->isHidden());
        EXPECT_EQ(texts(movie_.marks().items()), before + QStringList{QStringLiteral("Mark: mine")});
        // The outside version, which the backup must hold byte for byte.
        const QByteArray theirs = bytesOf(srt_);

        // Keep Mine hides the bar, and checking again reports nothing new for the same version.
        QTest::mouseClick(panel_.outsideChangeBar()->keepButton(), Qt::LeftButton);
        EXPECT_TRUE(panel_.outsideChangeBar()->isHidden());
        movie_.checkSidecar();  // the same version is not told twice
        EXPECT_EQ(told.size(), 1);

        QString error;
        QString backup;
        // The save reports an error, and the path of the backup it kept if there was one.
        ASSERT_TRUE(movie_.save(&error, &backup)) << error.toStdString();
        // The file now holds exactly the panel's marks, the unsaved one included.
        EXPECT_EQ(texts(*SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_))), texts(movie_.marks().items()));
        if (c.textsAfter.isEmpty()) {
            EXPECT_TRUE(backup.isEmpty()) << "a deleted file leaves nothing to keep";
        } else {
            ASSERT_FALSE(backup.isEmpty());
            EXPECT_EQ(bytesOf(backup), theirs);
            EXPECT_TRUE(movie_.lastBackupKeptOutsideChange());
        }
        // The file is the saved version now: nothing more to tell.
        movie_.checkSidecar();
        EXPECT_EQ(told.size(), 1);
    }
}

TEST_F(DetailFixture, ReloadInTheBarReadsTheChangedFileAfterAskingAndDropsTheUnsavedMarks) {
    ASSERT_TRUE(movie_.addMark(40, QStringLiteral("Mark: mine")));
    QSignalSpy told(&movie_, &OpenMovie::sidecarChangedOutside);
    ASSERT_TRUE(writeFile(srt_, theirCue));
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    {
        // The scope ends the Cancel answerer before the Yes answerer is made.
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        QTest::mouseClick(panel_.outsideChangeBar()->reloadButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !cancel.texts.isEmpty(); }));
    }
    EXPECT_TRUE(movie_.isModified()) << "Cancel keeps the unsaved marks";
    MessageBoxAnswerer yes(QMessageBox::Yes);
    QTest::mouseClick(panel_.outsideChangeBar()->reloadButton(), Qt::LeftButton);
    // Yes reads the changed file; the wait is for the unsaved flag to clear.
    ASSERT_TRUE(waitUntil([&] { return !movie_.isModified(); }));
    EXPECT_EQ(texts(movie_.marks().items()), QStringList{QStringLiteral("Mark: theirs")});
    EXPECT_TRUE(panel_.outsideChangeBar()->isHidden());
    // Reloading only reads, so the file still holds their cue alone.
    EXPECT_EQ(bytesOf(srt_), theirCue);
}
