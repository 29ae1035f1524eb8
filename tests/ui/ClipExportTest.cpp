// "Export Clip…" in the marks panel: the dialog, the cut off the window's thread, what is told.
#include "TestEnv.h"
#include "TestMedia.h"
#include "models/MediaProbe.h"
#include "models/SubtitlesViewModel.h"
#include "ui/ClipExport.h"
#include "ui/DetailView.h"
#include "ui/IndexListView.h"
#include "ui/OpenMovie.h"

#include "MessageBoxes.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {

// A 10-s movie of numbered frames (10 a second) with an enemy death at 2 s and 20 s (after its
// end) and a mark at 5 s, open in the panel.
class ClipExportFixture : public testing::Test {
protected:
    // Builds the 10-s numbered movie, writes its sidecar with three cues, loads them and opens the
    // movie. Waiting for three rows lets each test pick a mark by row: row 0 is Ann's death at 2
    // s, row 1 the mark at 5 s, row 2 Bob's death at 20 s.
    void SetUp() override {
        movie_ = folder_.filePath(QStringLiteral("Night.mp4"));
        ASSERT_TRUE(makeNumberedClip(movie_));
        const QString srt = folder_.filePath(QStringLiteral("Night.srt"));
        ASSERT_TRUE(writeFile(srt,
                              "1\r\n00:00:02,000 --> 00:00:03,000\r\nDeath: Ann (E)\r\n\r\n"
                              "2\r\n00:00:05,000 --> 00:00:06,000\r\nMark: five\r\n\r\n"
                              "3\r\n00:00:20,000 --> 00:00:21,000\r\nDeath: Bob (E)\r\n\r\n"));
        // The 10 here and in the VideoItem below is the movie's length in seconds, matching the
        // clip made above.
        SubtitlesViewModel::shared().load(QUrl::fromLocalFile(srt), 10);
        openMovie_.open(VideoItem(QUrl::fromLocalFile(movie_), QString(), QStringLiteral("Night"), QString(),
                                  ItemColor::white, 10));
        panel_.show();
        ASSERT_TRUE(waitUntil([this] { return panel_.list()->model()->rowCount() == 3; }));
    }

    // Exports a clip of row `row`, answering the dialog with `answer` (which may read it too).
    void exportClip(int row, const std::function<void(ClipExportDialog&)>& answer) {
        // The export acts on the selected mark, so the row is chosen before the dialog opens.
        panel_.setSelectedIndex(row);
        // The dialog is modal, so exportClip returns only once it closes. A timer started
        // beforehand fires every 10 ms inside the dialog's event loop and answers it from there.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [&] {
            auto* dialog = qobject_cast<ClipExportDialog*>(QApplication::activeModalWidget());
            // Other modal widgets, such as a message box, are skipped. The property keeps the same
            // dialog from being answered again on later ticks, while a new dialog in a later
            // export starts unanswered.
            if (!dialog || dialog->property("answered").toBool())
                return;
            dialog->setProperty("answered", true);
            answer(*dialog);
        });
        answerer.start(10);
        panel_.exportClip();
    }

    // Sets the seconds before and after the mark, exact or fast cutting, and the scope. The tests
    // below use index 0 for the selected mark only and 1 for every mark of its kind.
    static void set(ClipExportDialog& dialog, double before, double after, bool exact, int scope) {
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("clipBefore"))->setValue(before);
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("clipAfter"))->setValue(after);
        dialog.findChild<QRadioButton*>(QString::fromLatin1(exact ? "clipExact" : "clipFast"))->setChecked(true);
        dialog.findChild<QComboBox*>(QStringLiteral("clipScope"))->setCurrentIndex(scope);
    }

    // The X's become a unique suffix; the folder and every clip in it go when the fixture ends.
    QTemporaryDir folder_{testHome() + QStringLiteral("/clips-XXXXXX")};
    QString movie_;
    OpenMovie openMovie_;
    // Declared after openMovie_, which it is built from, so it is built after it and destroyed
    // before it.
    DetailView panel_{openMovie_};
};

}  // namespace

TEST_F(ClipExportFixture, TheSelectedMarksClipIsCutBesideTheMovieAndItsPathTold) {
    MessageBoxAnswerer told(QMessageBox::Ok);
    double shownBefore = 0, shownAfter = 0;
    bool shownExact = true;
    QString shownFolder;
    // Row 1 is the mark at 5 s. The answer records the dialog's first values, then asks for 1 s
    // before and 2 s after, exact cutting, this mark only.
    exportClip(1, [&](ClipExportDialog& dialog) {
        shownBefore = dialog.before();
        shownAfter = dialog.after();
        shownExact = dialog.mode() == ClipCutter::Mode::exact;
        shownFolder = dialog.folder();
        set(dialog, 1, 2, true, 0);
        dialog.accept();
    });
    // At first: 5 s before and after, fast, beside the movie.
    EXPECT_EQ(shownBefore, 5.0);
    EXPECT_EQ(shownAfter, 5.0);
    EXPECT_FALSE(shownExact);
    EXPECT_EQ(shownFolder, folder_.path());

    // The name is the movie's name, the mark's start as hh-mm-ss and its text with the colon
    // replaced, and the clip lands beside the movie.
    const QString clip = folder_.filePath(QStringLiteral("Night 00-00-05 Mark_ five.mp4"));
    // The cut runs off the window's thread, so the test waits up to 120 s for the message that
    // reports it.
    ASSERT_TRUE(waitUntil([&] { return !told.texts.isEmpty(); }, 120000));
    EXPECT_TRUE(told.texts.first().contains(clip)) << told.texts.first().toStdString();
    // At 10 frames a second, a start at 4 s is frame 40.
    EXPECT_EQ(firstFrameNumber(clip), 40);  // 5 s less 1, exactly
    // 1 s before plus 2 s after makes 3 s; the tolerance is a little over one frame at 10 frames a
    // second.
    EXPECT_NEAR(MediaProbe::duration(clip), 3.0, 0.11);

    // The next export offers the same seconds and way.
    exportClip(0, [&](ClipExportDialog& dialog) {
        shownBefore = dialog.before();
        shownAfter = dialog.after();
        shownExact = dialog.mode() == ClipCutter::Mode::exact;
        dialog.reject();
    });
    // The values chosen in the first export come back, even though row 0 is a different mark.
    EXPECT_EQ(shownBefore, 1.0);
    EXPECT_EQ(shownAfter, 2.0);
    EXPECT_TRUE(shownExact);
}

TEST_F(ClipExportFixture, EveryMarkOfAKindIsCutAndAFailureIsToldWithItsReason) {
    MessageBoxAnswerer told(QMessageBox::Ok);
    const QString out = folder_.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Scope 1 on Ann's death takes every enemy death, Ann's at 2 s and Bob's at 20 s. Both use
    // fast cutting with 1 s each side and go into a folder of their own.
    exportClip(0, [&](ClipExportDialog& dialog) {
        set(dialog, 1, 1, false, 1);  // every enemy death
        dialog.findChild<QLineEdit*>(QStringLiteral("clipFolder"))->setText(out);
        dialog.accept();
    });
    ASSERT_TRUE(waitUntil([&] { return !told.texts.isEmpty(); }, 120000));
    const QString ann = out + QStringLiteral("/Night 00-00-02 Death_ Ann (E).mp4");
    // Ann's clip is written and named; Bob's lies after the movie's end, and that is said.
    EXPECT_TRUE(told.texts.first().contains(ann)) << told.texts.first().toStdString();
    const QString bob = out + QStringLiteral("/Night 00-00-20 Death_ Bob (E).mp4");
    EXPECT_TRUE(told.texts.first().contains(bob + QStringLiteral(": "))) << told.texts.first().toStdString();
    // Bob's clip would start at 20 − 1 = 19 s, but the movie is only 10 s long.
    EXPECT_TRUE(told.texts.first().contains(QStringLiteral("ends before 19 s"))) << told.texts.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(ann));
    // The listing includes hidden files, so a leftover temporary file from either cut would show
    // up as an extra name.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(ann).fileName()});
}

TEST_F(ClipExportFixture, CancelInTheProgressDialogStopsTheRestAndLeavesNoHalfClip) {
    const QString out = folder_.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Many exact clips: work that lasts long enough for the dialog and a click on Cancel.
    QList<ClipCutter::Request> requests;
    // Forty exact cuts of the whole movie, each into its own numbered file.
    for (int i = 0; i < 40; ++i)
        requests << ClipCutter::Request{movie_, 0, 10, ClipCutter::Mode::exact,
                                        out + QStringLiteral("/clip %1.mp4").arg(i)};
    MessageBoxAnswerer told(QMessageBox::Ok);
    // The run is built directly rather than through the dialog, with panel_ as its parent.
    auto* run = new ClipExportRun(requests, &panel_);
    QStringList written;
    bool ended = false, cancelled = false;
    // Using panel_ as the context ties the connection to the panel; the slot records the written
    // paths and the cancel flag.
    QObject::connect(run, &ClipExportRun::finished, &panel_,
                     [&](const QStringList& paths, const QStringList&, bool wasCancelled) {
                         written = paths;
                         cancelled = wasCancelled;
                         ended = true;
                     });
    QProgressDialog* progress = run->progressDialog();
    // Waiting for a first finished clip and a shown dialog puts the click mid-run, when some clips
    // are done and some are not.
    ASSERT_TRUE(waitUntil([&] { return progress->value() > 0 && progress->isVisible(); }, 60000));
    // The Cancel button is taken to be the progress dialog's first QPushButton child.
    progress->findChild<QPushButton*>()->click();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(cancelled);
    EXPECT_LT(written.size(), requests.size());
    // The clips written before the cancel stay, whole; nothing else is there.
    QStringList names;
    for (const QString& path : written) {
        names << QFileInfo(path).fileName();
        // Each kept clip has the movie's full 10 s, so none was cut short by the cancel.
        EXPECT_NEAR(MediaProbe::duration(path), 10.0, 0.11);
    }
    // A half-written clip would show up here as a name missing from the written list.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
}
