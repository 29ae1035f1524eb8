// The annotator's loop through the window, with keys as the window system delivers them:
// marking, editing, undoing and stepping without the mouse.
#include "MessageBoxes.h"
#include "TestEnv.h"
#include "TestMedia.h"
#include "core/AppState.h"
#include "models/SubtitlesViewModel.h"
#include "playback/Player.h"
#include "playback/VideoPlayerView.h"
#include "playback/VideoToolbarView.h"
#include "subtitles/SubtitleSRT.h"
#include "ui/ClipExport.h"
#include "ui/ContentView.h"
#include "ui/DetailView.h"
#include "ui/IndexListView.h"
#include "ui/MainWindow.h"
#include "ui/OpenMovie.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace {

constexpr int clipRate = 20;  // frames per second: one frame is 50 ms, unlike the 100 ms nudge

// Each test gets a fresh main window over a temporary movies folder. The saved pane layout is
// removed both before and after each test, so no test inherits another test's panes.
class AnnotatorFixture : public testing::Test {
protected:
    void SetUp() override {
        // The override points the app's movie folder at this test's temporary folder; TearDown
        // clears it again.
        global().setMoviesFolderOverride(folder_.path());
        user().remove(QStringLiteral("panes"));  // the panes as at a first launch
        window_ = std::make_unique<MainWindow>();
        window_->resize(1400, 800);
        window_->show();
        // Keys are sent to the window's handle, so the window must be exposed before any test
        // presses a key.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        global().setMoviesFolderOverride({});
        user().remove(QStringLiteral("panes"));
    }

    // Opens a movie of four seconds with `srt` beside it and waits until it plays.
    void open(const QByteArray& srt) {
        const QString path = folder_.filePath(QStringLiteral("annotated.mp4"));
        // A silent 4 s clip at clipRate frames per second. The SRT is written beside it under the
        // same base name, and its cues show up as the marks.
        ASSERT_TRUE(makeClip(path, ClipShape{4.0, QStringLiteral("160x120"), false, true, clipRate}));
        srt_ = folder_.filePath(QStringLiteral("annotated.srt"));
        ASSERT_TRUE(writeFile(srt_, srt));
        // After opening, the player is polled for up to 10 s until it reports loaded. The detail
        // panel is then shown so its entry can take focus.
        window_->openMovie()->open(VideoItem(QUrl::fromLocalFile(path), QStringLiteral(""), QStringLiteral("annotated"),
                                             QStringLiteral(""), ItemColor::white, 4.0));
        ASSERT_TRUE(waitUntil([&] { return player() && player()->isLoaded(); }, 10000));
        panel()->setShowPanel(true);
    }

    Player* player() const { return window_->content()->player(); }
    DetailView* panel() const { return window_->detail(); }
    // Marks are read from the shared SubtitlesViewModel, which is the list the panel's edits
    // change.
    const QList<SubtitleItem>& marks() const { return SubtitlesViewModel::shared().items(); }

    // A key as the window system delivers it, so that window-wide shortcuts see it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Re-activating before each key keeps window-wide shortcuts working after a dialog or a
        // click has taken activation. presses_ is the count that the key-economy test checks.
        if (QApplication::activeWindow() != window_.get()) {
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        }
        QTest::keyClick(window_->windowHandle(), key, modifiers);
        ++presses_;
    }
    void type(const QString& text) {
        // Each character is one key click, and an uppercase letter is sent with Shift but counted
        // as one press. Characters go through toLatin1, so only Latin-1 text types correctly.
        for (const QChar c : text) {
            const bool upper = c.isUpper();
            if (QApplication::activeWindow() != window_.get())
                window_->activateWindow();
            QTest::keyClick(window_->windowHandle(), c.toLatin1(), upper ? Qt::ShiftModifier : Qt::NoModifier);
            ++presses_;
        }
    }

    // Lives under testHome and is removed when the fixture is destroyed.
    QTemporaryDir folder_{testHome() + QStringLiteral("/annotator-XXXXXX")};
    QString srt_;
    std::unique_ptr<MainWindow> window_;
    int presses_ = 0;
};

}  // namespace

// Return and Esc both hand the keys back to playback, Esc keeps an unfinished entry, and a click
// on the video pulls focus out of the entry.
TEST_F(AnnotatorFixture, AfterReturnOrEscTheKeysPlayTheMovieAndAClickOnTheVideoTakesThem) {
    open({});
    // M opens the mark entry and gives it focus.
    press(Qt::Key_M);
    ASSERT_TRUE(panel()->entry()->hasFocus());
    type(QStringLiteral("hello"));
    press(Qt::Key_Return);
    ASSERT_EQ(marks().size(), 1);
    EXPECT_EQ(marks().first().text, QStringLiteral("hello"));
    EXPECT_FALSE(panel()->entry()->hasFocus());
    press(Qt::Key_Space);  // plays, instead of typing a space into the entry
    EXPECT_TRUE(waitUntil([&] { return player()->isPlaying(); }));
    EXPECT_TRUE(panel()->entry()->text().isEmpty());

    // This time Esc leaves without committing the mark. Space then stops the movie, which is still
    // playing from before.
    press(Qt::Key_M);
    type(QStringLiteral("draft"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel()->entry()->hasFocus());
    EXPECT_EQ(panel()->entry()->text(), QStringLiteral("draft"));  // kept for later
    press(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !player()->isPlaying(); }));

    press(Qt::Key_M);
    ASSERT_TRUE(panel()->entry()->hasFocus());
    // With the entry focused, a click on the video must move focus to the content view so that
    // Space plays again.
    QTest::mouseClick(window_->content()->videoView(), Qt::LeftButton);
    EXPECT_TRUE(window_->content()->hasFocus());
    press(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return player()->isPlaying(); }));
    EXPECT_EQ(panel()->entry()->text(), QStringLiteral("draft"));
}

TEST_F(AnnotatorFixture, KindKeysTypeTheirWordsAndThreeKindedMarksTakeFewKeys) {
    open({});
    // Three moments, one kind each, and the save: every key counted.
    const struct {
        Qt::Key key;
        const char* name;
        const char* text;
        ItemColor color;
    } kinds[] = {
        {Qt::Key_K, "door", "Mark: door", ItemColor::gray},
        {Qt::Key_D, "Bob", "Death: Bob (F)", ItemColor::green},
        {Qt::Key_E, "Al", "Death: Al (E)", ItemColor::orange},
    };
    // The moments are 0.5, 1.5 and 2.5 s, so the three marks land in start order and line up with
    // kinds[] by index.
    double at = 0.5;
    for (const auto& kind : kinds) {
        player()->seek(at);  // the moment, reached as by the arrow keys (not counted: the same before)
        // Waiting for the panel's reported time keeps a mark from landing on the previous moment.
        ASSERT_TRUE(waitUntil([&] { return std::abs(panel()->seconds() - at) < 0.01; }));
        press(kind.key);
        type(QString::fromUtf8(kind.name));
        press(Qt::Key_Return);
        at += 1;
    }
    press(Qt::Key_S, Qt::ControlModifier);  // written on a worker
    ASSERT_TRUE(waitUntil([this] { return !panel()->isModified(); }));
    ASSERT_EQ(marks().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(marks()[i].text, QString::fromUtf8(kinds[i].text));
        EXPECT_EQ(marks()[i].color, kinds[i].color) << kinds[i].text;
    }
    EXPECT_FALSE(panel()->isModified());
    // Reading the sidecar back checks that the save reached the file, not only the model.
    EXPECT_EQ(SubtitleSRT::shared().readAll(QUrl::fromLocalFile(srt_))->size(), 3);
    // Typed out in full after M, as before the kind keys: (M + 10 + Return) + (M + 14 + Return)
    // + (M + 13 + Return) + Ctrl+S = 44 presses (a shifted character counted as one press).
    EXPECT_EQ(presses_, 3 * 2 + 4 + 3 + 2 + 1);
    // The 16 presses are 3 × (kind key + Return), 4 + 3 + 2 letters for the names, and 1 for
    // Ctrl+S.
    std::printf("[ key presses ] three kinded marks and a save: %d (typed out in full: 44)\n", presses_);
}

TEST_F(AnnotatorFixture, EditDeleteAndUndoByKeysFollowTheSavedState) {
    open(
        "1\r\n00:00:01,000 --> 00:00:01,500\r\nMark: one\r\n\r\n"
        "2\r\n00:00:02,000 --> 00:00:02,500\r\nMark: two\r\n\r\n");
    // The two marks from the sidecar are the saved state that undo must return to.
    ASSERT_EQ(marks().size(), 2);
    panel()->setSelectedIndex(0);

    // F2 opens an inline text editor on the selected mark; the editor is found through the focus
    // widget and its object name.
    press(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("markTextEditor"));
    EXPECT_EQ(editor->text(), QStringLiteral("Mark: one"));
    press(Qt::Key_End);
    type(QStringLiteral("s"));
    press(Qt::Key_Return);
    // The edit is polled for because it does not show up in the model right after Return.
    ASSERT_TRUE(waitUntil([&] { return marks()[0].text == QStringLiteral("Mark: ones"); }));
    EXPECT_TRUE(panel()->isModified());

    // Alt+Right moves the whole mark by 0.1 s, so 1.0–1.5 becomes 1.1–1.6. Alt+Shift+Right then
    // moves it by one frame, 1/20 s, to 1.15, and the player follows to the new start.
    press(Qt::Key_Right, Qt::AltModifier);
    EXPECT_NEAR(marks()[0].stime, 1.1, 1e-9);
    EXPECT_NEAR(marks()[0].etime, 1.6, 1e-9);  // the length kept
    press(Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_NEAR(marks()[0].stime, 1.1 + 1.0 / clipRate, 1e-9);
    EXPECT_EQ(panel()->selectedIndex(), 0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(player()->currentTime() - marks()[0].stime) < 0.01; }));

    // Typed past the other mark: the list stays in start order and the mark stays selected.
    press(Qt::Key_F2, Qt::ShiftModifier);
    // Shift+F2 opens the start-time editor instead of the text editor.
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("markTimeEditor"));
    type(QStringLiteral("3.25"));
    press(Qt::Key_Return);
    // 3.25 s is later than the other mark's 2.0 s, so the edited mark moves to index 1 and the
    // selection moves with it.
    ASSERT_TRUE(waitUntil([&] { return marks()[1].text == QStringLiteral("Mark: ones"); }));
    EXPECT_EQ(marks()[1].stime, 3.25);
    EXPECT_EQ(panel()->selectedIndex(), 1);

    // Delete removes the selected mark, leaving only the mark that was never touched.
    press(Qt::Key_Delete);
    ASSERT_EQ(marks().size(), 1);
    EXPECT_EQ(marks()[0].text, QStringLiteral("Mark: two"));

    // Back through delete, move, move, move, text edit: the file's list again, not modified.
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(marks().size(), 2);
    EXPECT_EQ(marks()[0].text, QStringLiteral("Mark: one"));
    EXPECT_EQ(marks()[0].stime, 1.0);
    EXPECT_FALSE(panel()->isModified());
    // Ctrl+Shift+Z redoes the oldest change, the text edit, so the list differs from the file
    // again.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(marks()[0].text, QStringLiteral("Mark: ones"));
    EXPECT_TRUE(panel()->isModified());

    // A save makes the saved state the reference for isModified. Undoing the redone text edit
    // restores the list as first read, yet it now counts as modified because it differs from what
    // was just saved.
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return !panel()->isModified(); }));
    press(Qt::Key_Z, Qt::ControlModifier);  // away from what was saved
    EXPECT_TRUE(panel()->isModified());
}

// Frame steps move by 1/20 s and speed steps by 0.25, with a floor at 0.25, Backspace resetting to
// 1 and a cap at Player::maxSpeed.
TEST_F(AnnotatorFixture, FrameKeysStepOneFrameAndSpeedKeysChangeMpvsSpeed) {
    open({});
    EXPECT_NEAR(player()->frameDuration(), 1.0 / clipRate, 1e-6);
    player()->seek(1.0);
    // The seek done: its first picture reported.
    ASSERT_TRUE(waitUntil([&] { return std::abs(panel()->seconds() - 1.0) < 0.001; }));
    // Period steps one frame forward, from 1.0 to 1.05, and leaves the player paused; Comma then
    // steps back to 1.0.
    press(Qt::Key_Period);
    EXPECT_TRUE(waitUntil([&] { return std::abs(player()->currentTime() - (1.0 + 1.0 / clipRate)) < 0.01; }))
        << player()->currentTime();
    EXPECT_TRUE(waitUntil([&] { return !player()->isPlaying(); }));  // paused on the frame
    press(Qt::Key_Comma);
    EXPECT_TRUE(waitUntil([&] { return std::abs(player()->currentTime() - 1.0) < 0.01; })) << player()->currentTime();

    // Each ] adds 0.25 and each [ takes 0.25 away. The repeated 0.25 entry checks that [ stops at
    // 0.25, and Backspace returns to 1.0.
    const struct {
        Qt::Key key;
        double speed;
    } steps[] = {{Qt::Key_BracketRight, 1.25}, {Qt::Key_BracketLeft, 1.0},  {Qt::Key_BracketLeft, 0.75},
                 {Qt::Key_BracketLeft, 0.5},   {Qt::Key_BracketLeft, 0.25}, {Qt::Key_BracketLeft, 0.25},
                 {Qt::Key_Backspace, 1.0},     {Qt::Key_BracketRight, 1.25}};
    // The speed label is looked up by its object name inside the toolbar.
    auto* shown = window_->content()->toolbarView()->findChild<QLabel*>(QStringLiteral("speed"));
    ASSERT_NE(shown, nullptr);
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(player()->speed(), step.speed);
        // In the transport bar only when it is not the normal speed.
        EXPECT_EQ(shown->isVisible(), step.speed != 1.0);
        if (step.speed != 1.0) {
            // QString::number writes 1.25 or 0.5 without trailing zeros, followed by the
            // multiplication sign.
            EXPECT_EQ(shown->text(), QString::number(step.speed) + QStringLiteral("\u00d7"));
        }
    }
    // Eight more ] presses from 1.25 must reach the cap and stay there.
    for (int i = 0; i < 8; ++i)
        press(Qt::Key_BracketRight);
    EXPECT_EQ(player()->speed(), Player::maxSpeed);
}

TEST_F(AnnotatorFixture, CExportsAClipAroundTheSelectedMark) {
    open(
        "1\r\n00:00:01,000 --> 00:00:01,500\r\nMark: one\r\n\r\n"
        "2\r\n00:00:03,000 --> 00:00:03,500\r\nMark: two\r\n\r\n");
    panel()->setSelectedIndex(1);
    // Answers the message box that reports the export with Ok and keeps its texts.
    MessageBoxAnswerer told(QMessageBox::Ok);
    QString asked;
    // The export dialog runs modally inside the C key press. A timer polling every 10 ms therefore
    // answers it from within that modal loop: before is set to 1 s, after to 0.5 s, and the dialog
    // is accepted.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &answerer, [&] {
        auto* dialog = qobject_cast<ClipExportDialog*>(QApplication::activeModalWidget());
        // asked is filled on the first answer, so a later timer tick before the dialog closes does
        // nothing.
        if (!dialog || !asked.isEmpty())
            return;
        asked = dialog->windowTitle();
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("clipBefore"))->setValue(1);
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("clipAfter"))->setValue(0.5);
        dialog->accept();
    });
    answerer.start(10);
    press(Qt::Key_C);
    EXPECT_EQ(asked, QStringLiteral("Export Clip"));
    // The expected name joins the movie's base name, the mark's time as 00-00-03, and its text
    // with the colon written as an underscore.
    const QString clip = folder_.filePath(QStringLiteral("annotated 00-00-03 Mark_ two.mp4"));
    // Up to 60 s are allowed for the message box that reports the clip's path.
    ASSERT_TRUE(waitUntil([&] { return !told.texts.isEmpty(); }, 60000));
    EXPECT_TRUE(told.texts.first().contains(clip)) << told.texts.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(clip));
}
