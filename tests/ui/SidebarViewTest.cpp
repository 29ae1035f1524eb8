/*
 * Checks the sidebar's movie list against a real temporary movies folder. Each test writes short
 * clips with `.srt` sidecars, shows the sidebar in a window, runs library refreshes to their end
 * with `settle`, and then drives the sidebar through clicks, typed filter text, the context menu
 * and direct calls. It checks three things: which titles were announced through `videoSelected`
 * (collected in `opened_`), which library row the sidebar reports as selected, and what is left on
 * disk. `MoviesViewModel::shared()` is one library for the whole program, so every test starts by
 * settling it on the current folder before trusting `titles()`.
 */
#include "ListClicks.h"
#include "TestEnv.h"
#include "TestMedia.h"
#include "core/AppState.h"
#include "core/Events.h"
#include "models/MoviesViewModel.h"
#include "models/SubtitlesViewModel.h"
#include "ui/OpenMovie.h"
#include "ui/SidebarView.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include "MessageBoxes.h"
#include "models/MovieFilterModel.h"
#include "ui/IndexListView.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

// A movies folder of its own, a sidebar on screen, and a log of the movies it opened.
class SidebarFixture : public testing::Test {
protected:
    // Points the program at this test's folder and logs every announced title. The direct
    // connection puts the title in `opened_` while the announcing call is still running, so a
    // check right after a click or delete already sees it. `observer_` is the connection's
    // context, so the lambda capturing `this` is disconnected when the fixture is destroyed.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        global().setMoviesFolderOverride(folder_.path());
        QObject::connect(
            &notify(), &ApplicationEvents::videoSelected, &observer_,
            [this](const VideoItem& item) { opened_ << item.text; }, Qt::DirectConnection);
    }
    // Clears the override so a later test does not read this folder, which `QTemporaryDir` removes
    // when the fixture is destroyed.
    void TearDown() override { global().setMoviesFolderOverride({}); }

    // Adds a movie with a sidecar titled `title`; each one is born in a later second than the
    // one before, so the library lists them newest first.
    QString addMovie(const QString& file, const QString& title, const QByteArray& cues = {}) {
        // Waits until at least 1.1 s have passed since the previous movie was finished, so any two
        // movies fall in different whole seconds. For example, after 300 ms it sleeps 800 ms;
        // after 1.5 s, `std::max` clamps the sleep to 0. The first movie never waits, because
        // `lastBirth_` is still invalid.
        if (lastBirth_.isValid())
            QThread::msleep(std::max<qint64>(0, 1100 - lastBirth_.elapsed()));
        const QString path = folder_.filePath(file);
        EXPECT_TRUE(makeClip(path, ClipShape{1.0, QStringLiteral("64x48"), false}));
        // The sidecar sits beside the movie under the movie's base name: `m0.mp4` gets `m0.srt`.
        // Both `twin.mov` and `twin.mp4` map to `twin.srt`, so the second write replaces the
        // first. The titles the tests expect are the ones written in the first cue here, not the
        // file names; `cues` adds further cues after it.
        EXPECT_TRUE(writeFile(
            QFileInfo(path).path() + QStringLiteral("/") + QFileInfo(path).completeBaseName() + QStringLiteral(".srt"),
            "1\r\n00:00:00,000 --> 00:00:00,500\r\nStart: " + title.toUtf8() + "\r\n\r\n" + cues));
        // Restarted only after both files are written, so the next gap counts from when this movie
        // is complete.
        lastBirth_.start();
        return path;
    }

    // The sidebar in a window with room beside it, as in the main window.
    // `beforeShow` runs once the sidebar exists, before its first refresh starts.
    void showSidebar(const std::function<void()>& beforeShow = {}) {
        // `host_` owns the layout, the sidebar and the spacer through Qt parenting; `sidebar_` is
        // a plain pointer into that tree and is freed with it.
        host_ = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(host_.get());
        sidebar_ = new SidebarView(movie_, host_.get());
        // Runs before the sidebar is put in the layout and shown. Tests use it to configure the
        // folder late or to open a file from outside before any library has been read.
        if (beforeShow)
            beforeShow();
        layout->addWidget(sidebar_);
        // The spacer takes all spare width with stretch 1, so the sidebar's width is its own;
        // tests compare it with 0 and `SidebarView::tabWidth`.
        layout->addWidget(new QWidget(host_.get()), 1);
        host_->resize(800, 600);
        host_->show();
        // Clicks, focus and popup menus need an exposed window, so no test step runs before this.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }

    // Runs one refresh of the current folder to its end; the library then shows `count` rows.
    void settle(int count) {
        MoviesViewModel& library = MoviesViewModel::shared();
        // A refresh may be under way already (the sidebar's own); the one asked for here runs
        // after it, and reads the folder as it is now.
        ASSERT_TRUE(waitUntil([&] { return !library.isRefreshing(); }, 30000));
        // `context` lives only for this call, so the lambda that writes the local `ended` is
        // disconnected when `settle` returns.
        bool ended = false;
        QObject context;
        QObject::connect(&library, &MoviesViewModel::refreshed, &context, [&] { ended = true; });
        // Asked only once no refresh is running, so `refreshed` here ends a refresh that read the
        // folder after the test's latest file changes.
        library.refresh();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
        ASSERT_EQ(library.items().size(), count);
    }

    // The library's own titles in library order, newest first. The filter never changes these,
    // unlike `shownTitles`, which reads the list's model.
    QStringList titles() const {
        QStringList list;
        for (const VideoItem& item : MoviesViewModel::shared().items())
            list << item.text;
        return list;
    }

    void clickRow(int row) { ::clickRow(sidebar_->list(), row); }

    // The titles the list shows, top to bottom.
    QStringList shownTitles() const {
        QStringList list;
        // The list's model holds only the rows the filter lets through, so row numbers here are
        // shown rows, not library rows.
        const QAbstractItemModel* rows = sidebar_->list()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            list << rows->index(row, 0).data().toString();
        return list;
    }

    // Types `text` into the filter field as a user does, over what it holds.
    void typeFilter(const QString& text) {
        QLineEdit* field = sidebar_->filterField();
        // Selecting everything first makes the typed text replace the old text. For an empty
        // `text`, Backspace deletes that selection, which leaves the field empty.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        // One key per character, accented ones too: a Latin-1 letter's key code is its capital.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }

    // The title the list highlights; none when no row is.
    std::optional<QString> highlighted() const {
        const QModelIndex current = sidebar_->list()->currentIndex();
        // A current index can remain on a row that is not selected, so both conditions are
        // required. The result is `nullopt` when the open movie is filtered out or no row was ever
        // picked.
        if (!current.isValid() || !sidebar_->list()->selectionModel()->isSelected(current))
            return std::nullopt;
        return current.data().toString();
    }

    // A right click on the shown row `row`, and `entry` chosen from the menu it opens.
    void chooseFromContextMenu(int row, const QString& entry) {
        // The timer polls every 10 ms from the event loop, so it finds the popup whether or not
        // opening it blocks inside the mouse click below. `chosen` stops a second pick while the
        // menu is closing.
        QTimer chooser;
        bool chosen = false;
        QObject::connect(&chooser, &QTimer::timeout, &chooser, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || chosen)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == entry) {
                    chosen = true;
                    // Making the entry active and pressing Return triggers it the way a keyboard
                    // user would.
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
        });
        chooser.start(10);
        IndexListView* list = sidebar_->list();
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        // `visualRect` is in viewport coordinates, so the centre is mapped into `host_` before the
        // click is sent to the window.
        QTest::mouseClick(host_->windowHandle(), Qt::RightButton, {}, list->viewport()->mapTo(host_.get(), centre));
        // Waits for the popup to close as well, so the chosen action has run before the caller
        // checks its effects.
        EXPECT_TRUE(waitUntil([&] { return chosen && !QApplication::activePopupWidget(); }));
    }

    // The folder lies under `testHome()`, as do the trash and cache folders the tests inspect.
    // `QTemporaryDir` replaces `XXXXXX` with a unique suffix.
    QTemporaryDir folder_{testHome() + QStringLiteral("/movies-XXXXXX")};
    QObject observer_;
    QStringList opened_;
    OpenMovie movie_;
    std::unique_ptr<QWidget> host_;
    SidebarView* sidebar_ = nullptr;
    // Invalid until the first `addMovie`, which is why the first movie is added without waiting.
    QElapsedTimer lastBirth_;
};

}  // namespace

// The newest movie is library row 0. It is selected, made current and announced exactly once, and
// its subtitle list and cached WebVTT file, named after the movie's base name, already exist.
TEST_F(SidebarFixture, FirstPublicationOpensTheNewestMovie) {
    addMovie(QStringLiteral("old.mp4"), QStringLiteral("Old"));
    addMovie(QStringLiteral("new.mov"), QStringLiteral("New"));
    showSidebar();
    settle(2);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("New"), QStringLiteral("Old")}));
    EXPECT_EQ(sidebar_->selectedIndex(), 0);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("New")});
    EXPECT_EQ(sidebar_->list()->currentIndex().row(), 0);
    // The subtitle list and the WebVTT file are ready before the announcement.
    EXPECT_FALSE(SubtitlesViewModel::shared().items().isEmpty());
    EXPECT_TRUE(QFile::exists(testHome() + QStringLiteral("/.cache/reelnook/new.vtt")));
}

// Row 1 is the older movie, "A". A second click on the row already open announces nothing.
TEST_F(SidebarFixture, ClicksOpenOnlyANewRow) {
    addMovie(QStringLiteral("a.mp4"), QStringLiteral("A"));
    addMovie(QStringLiteral("b.mp4"), QStringLiteral("B"));
    showSidebar();
    settle(2);
    opened_.clear();
    clickRow(1);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("A")});
    clickRow(1);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("A")});
    EXPECT_EQ(sidebar_->selectedText(), QStringLiteral("A"));

    // Only the selected row offers a context menu.
    IndexListView* list = sidebar_->list();
    // `selectedRowAt` answers only for the selected row: after picking "A" in row 1, row 0's
    // centre gives no row.
    const auto centre = [list](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    EXPECT_EQ(list->selectedRowAt(centre(1)), 1);
    EXPECT_FALSE(list->selectedRowAt(centre(0)).has_value());
}

// Deleting the selected last row (3) moves the selection to the new last row, 2, and opens M1.
// Deleting row 0 leaves row 0 selected, but it now holds M2, so M2 is opened: the movie under the
// selection decides whether to open, not the row number.
TEST_F(SidebarFixture, DeletingMovesTheSelectionAndOpensWhatItStandsOn) {
    addMovie(QStringLiteral("m0.mp4"), QStringLiteral("M0"));
    addMovie(QStringLiteral("m1.mp4"), QStringLiteral("M1"));
    addMovie(QStringLiteral("m2.mp4"), QStringLiteral("M2"));
    const QString doomed = addMovie(QStringLiteral("m3.mp4"), QStringLiteral("M3"));
    showSidebar();
    settle(4);
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("M3"), QStringLiteral("M2"), QStringLiteral("M1"), QStringLiteral("M0")}));

    clickRow(3);  // M0
    opened_.clear();
    sidebar_->onDeleteFile(3);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("M3"), QStringLiteral("M2"), QStringLiteral("M1")}));
    EXPECT_EQ(sidebar_->selectedIndex(), 2);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("M1")});
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("m0.mp4"))));
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("m0.srt"))));

    clickRow(0);  // M3
    opened_.clear();
    sidebar_->onDeleteFile(0);
    EXPECT_EQ(sidebar_->selectedIndex(), 0);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("M2")});  // row 0 again, but another movie: it is opened
    EXPECT_FALSE(QFile::exists(doomed));

    // Only the selected row can be deleted.
    sidebar_->onDeleteFile(1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("M2"), QStringLiteral("M1")}));

    // Both movies and their sidecars went to the temporary trash.
    QStringList trashed;
    // The trash under the test home uses the freedesktop layout, with trashed files kept in
    // `files`.
    for (QDirIterator it(testHome() + QStringLiteral("/.local/share/Trash/files")); it.hasNext();)
        trashed << QFileInfo(it.next()).fileName();
    EXPECT_TRUE(trashed.contains(QStringLiteral("m0.mp4")) && trashed.contains(QStringLiteral("m0.srt")) &&
                trashed.contains(QStringLiteral("m3.mp4")))
        << trashed.join(QStringLiteral(", ")).toStdString();
}

// Nothing is announced when the last movie goes, and a later refresh of the empty folder announces
// nothing either.
TEST_F(SidebarFixture, DeletingTheOnlyMovieEmptiesTheList) {
    addMovie(QStringLiteral("only.mp4"), QStringLiteral("Only"));
    showSidebar();
    settle(1);
    opened_.clear();
    sidebar_->onDeleteFile(0);
    EXPECT_TRUE(MoviesViewModel::shared().items().isEmpty());
    EXPECT_TRUE(opened_.isEmpty());
    settle(0);
    EXPECT_TRUE(opened_.isEmpty());
}

// The new movie takes row 0 and pushes "First" to row 1. Selection and current index follow the
// movie, and it is not announced again.
TEST_F(SidebarFixture, ANewFileMovesTheOpenMovieWithoutReopeningIt) {
    addMovie(QStringLiteral("first.mp4"), QStringLiteral("First"));
    showSidebar();
    settle(1);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("First")});
    addMovie(QStringLiteral("second.mp4"), QStringLiteral("Second"));
    settle(2);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
    EXPECT_EQ(sidebar_->selectedIndex(), 1);
    EXPECT_EQ(sidebar_->list()->currentIndex().row(), 1);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("First")});
}

// Removing the open movie's file behind the sidebar's back leaves no row selected or current, and
// no other movie is opened in its place.
TEST_F(SidebarFixture, AVanishedTitleLeavesNoRowSelected) {
    addMovie(QStringLiteral("a.mp4"), QStringLiteral("A"));
    addMovie(QStringLiteral("b.mp4"), QStringLiteral("B"));
    showSidebar();
    settle(2);
    ASSERT_EQ(opened_, QStringList{QStringLiteral("B")});
    QFile::remove(folder_.filePath(QStringLiteral("b.mp4")));
    settle(1);
    EXPECT_FALSE(sidebar_->selectedIndex().has_value());
    EXPECT_FALSE(sidebar_->list()->currentIndex().isValid());
    EXPECT_EQ(opened_, QStringList{QStringLiteral("B")});
}

// A file without a sidecar is titled by its base name, "clip". The width shrinking to 0 is waited
// for rather than checked at once; the toolbar action brings the tabs back at `tabWidth`.
TEST_F(SidebarFixture, AFileFromOutsideOpensWithTheTabsHidden) {
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(makeClip(path, ClipShape{1.0, QStringLiteral("64x48"), false}));
    showSidebar();
    const auto library = MoviesViewModel::shared().items();
    sidebar_->openExternalFile(QUrl::fromLocalFile(path));
    EXPECT_EQ(opened_, QStringList{QStringLiteral("clip")});
    EXPECT_FALSE(sidebar_->showTabs());
    EXPECT_EQ(MoviesViewModel::shared().items(), library);  // the library is left alone
    EXPECT_TRUE(waitUntil([&] { return sidebar_->width() == 0; }));
    sidebar_->toolbarAction()->trigger();
    EXPECT_TRUE(sidebar_->showTabs());
    EXPECT_TRUE(waitUntil([&] { return sidebar_->tabs()->isVisible() && sidebar_->width() == SidebarView::tabWidth; }));
}

// A movie from outside whose length was measured and told before it opened opens with that
// length; opened again, it has it at once, until its file changes.
TEST_F(SidebarFixture, AMovieFromOutsideOpensWithALengthMeasuredBeforeIt) {
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("outside.mp4"));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(makeClip(path, ClipShape{2.0, QStringLiteral("64x48"), false}));
    showSidebar();
    // An empty folder, so no library movie is opened and the only titles announced are the ones
    // this test opens.
    settle(0);
    MoviesViewModel& library = MoviesViewModel::shared();
    QList<double> told;
    // Connected before `loadItem`, so a measurement that arrives quickly is not missed;
    // measurements of other URLs are ignored.
    QObject::connect(&library, &MoviesViewModel::lengthMeasured, &observer_, [&](const QUrl& measured, double seconds) {
        if (measured == url)
            told << seconds;
    });
    // The first load does not know the length (0.0); it arrives later through `lengthMeasured`,
    // and the movie opened after that has it.
    const VideoItem item = library.loadItem(url);
    ASSERT_EQ(item.duration, 0.0);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, 30000));
    movie_.open(item);
    EXPECT_NEAR(movie_.length(), 2.0, 0.1);

    // Opening the same file again has the 2 s length without any wait, since the length is checked
    // straight after the call.
    ASSERT_TRUE(sidebar_->openExternalFile(url));
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_NEAR(movie_.length(), 2.0, 0.1);

    // Replaced by a shorter movie: the length known is of no use, the new one is measured.
    const QString shorter = elsewhere.filePath(QStringLiteral("shorter.mp4"));
    ASSERT_TRUE(makeClip(shorter, ClipShape{1.0, QStringLiteral("64x48"), false}));
    // `QFile::rename` does not replace an existing file, so the old movie is removed first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(shorter, path));
    told.clear();
    EXPECT_EQ(library.loadItem(url).duration, 0.0);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, 30000));
    EXPECT_NEAR(told.constFirst(), 1.0, 0.1);
}

TEST_F(SidebarFixture, AnEmptyLibraryExplainsWhereMoviesGo) {
    // The folder is configured after the view is made, as the program reads its configuration.
    global().setMoviesFolderOverride({});
    // The sidebar is built with no folder configured, and the folder is set only afterwards. The
    // hint naming `folder_` shows that the folder is read when the library is refreshed, not when
    // the view is made.
    showSidebar([&] { global().setMoviesFolderOverride(folder_.path()); });
    settle(0);
    auto* hint = sidebar_->findChild<QLabel*>(QStringLiteral("emptyLibraryHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(folder_.path()));
}

TEST_F(SidebarFixture, AMovieFromOutsideSurvivesEveryRefresh) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.mp4"));
    ASSERT_TRUE(makeClip(outside, ClipShape{1.0, QStringLiteral("64x48"), false}));
    addMovie(QStringLiteral("library.mp4"), QStringLiteral("Library"));
    // Opened before the first library is read, as a file argument is.
    showSidebar([&] { ASSERT_TRUE(sidebar_->openExternalFile(QUrl::fromLocalFile(outside))); });
    settle(1);
    addMovie(QStringLiteral("arrived.mp4"), QStringLiteral("Arrived"));
    settle(2);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("outside")});
    EXPECT_FALSE(sidebar_->selectedIndex().has_value());

    // Handed over later, over a library movie: refreshes leave it open too.
    clickRow(0);
    ASSERT_TRUE(sidebar_->openExternalFile(QUrl::fromLocalFile(outside)));
    addMovie(QStringLiteral("later.mp4"), QStringLiteral("Later"));
    settle(3);
    // The click on row 0 opens "Arrived", the newest movie at that time. After the outside file is
    // handed over again, the refresh that adds "Later" neither reopens a library movie nor selects
    // a row.
    EXPECT_EQ(opened_, (QStringList{QStringLiteral("outside"), QStringLiteral("Arrived"), QStringLiteral("outside")}));
    EXPECT_FALSE(sidebar_->selectedIndex().has_value());

    // Folders are no movies.
    EXPECT_FALSE(sidebar_->openExternalFile(QUrl::fromLocalFile(elsewhere.path())));
    EXPECT_EQ(opened_.size(), 3);
}

TEST_F(SidebarFixture, AFailedDeleteKeepsTheRowAndSaysWhy) {
    const QString kept = addMovie(QStringLiteral("kept.mp4"), QStringLiteral("Kept"));
    showSidebar();
    settle(1);
    // No trash can be made where the home trash should be.
    const QString trash = testHome() + QStringLiteral("/.local/share/Trash");
    // A plain file at the trash's path makes it impossible to create the trash folder, so trashing
    // must fail.
    QDir(trash).removeRecursively();
    ASSERT_TRUE(writeFile(trash, "a file, not the trash folder"));

    MessageBoxAnswerer answerer(QMessageBox::Ok);
    sidebar_->onDeleteFile(0);
    // Removed before any `ASSERT` below can end the test early, so the blocking file never
    // outlives this step.
    QFile::remove(trash);
    ASSERT_TRUE(QFile::exists(kept)) << "trashed after all";
    // Exactly one message box, answered Ok by `answerer`, names the file. The movie, its sidecar,
    // its row and the selection all remain.
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts.first().contains(QStringLiteral("kept.mp4"))) << answerer.texts.first().toStdString();
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(folder_.filePath(QStringLiteral("kept.srt"))));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(sidebar_->selectedIndex(), 0);
}

TEST_F(SidebarFixture, DeletingAMovieKeepsTheSidecarAnotherMovieUses) {
    addMovie(QStringLiteral("twin.mov"), QStringLiteral("Twin"));
    addMovie(QStringLiteral("twin.mp4"), QStringLiteral("Twin"));
    showSidebar();
    settle(2);
    // Row 0 is `twin.mp4`, the newer movie. `twin.srt` stays because `twin.mov` still uses it.
    sidebar_->onDeleteFile(0);
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("twin.mp4"))));
    EXPECT_TRUE(QFile::exists(folder_.filePath(QStringLiteral("twin.srt"))));
}

TEST_F(SidebarFixture, TypingNarrowsTheListIgnoringCaseAndAccents) {
    addMovie(QStringLiteral("flore.mp4"), QStringLiteral("Café de Flore"));
    addMovie(QStringLiteral("cafeteria.mp4"), QStringLiteral("CAFETERIA"));
    addMovie(QStringLiteral("angstrom.mp4"), QStringLiteral("Ångström units"));
    addMovie(QStringLiteral("harbour.mp4"), QStringLiteral("Harbour walk"));
    showSidebar();
    settle(4);
    // Newest first: Harbour, then Ångström, CAFETERIA, Café.
    const QStringList all = titles();
    const QString flore = QStringLiteral("Café de Flore"), cafeteria = QStringLiteral("CAFETERIA"),
                  angstrom = QStringLiteral("Ångström units"), harbour = QStringLiteral("Harbour walk");
    ASSERT_EQ(all, (QStringList{harbour, angstrom, cafeteria, flore}));
    opened_.clear();

    const struct {
        QString typed;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("cafe"), {cafeteria, flore}},
        {QStringLiteral("CAFÉ"), {cafeteria, flore}},
        {QStringLiteral("é"), {cafeteria, flore}},
        {QStringLiteral("angstrom"), {angstrom}},
        {QStringLiteral("ÅNGSTRÖM U"), {angstrom}},
        {QStringLiteral("  flore "), {flore}},
        {QStringLiteral("walk"), {harbour}},
        {QStringLiteral("a"), all},
        {QStringLiteral("zebra"), {}},
        {QString(), all},
    };
    auto* emptyHint = sidebar_->findChild<QLabel*>(QStringLiteral("emptyLibraryHint"));
    auto* noMatch = sidebar_->findChild<QLabel*>(QStringLiteral("noMatchHint"));
    ASSERT_TRUE(emptyHint && noMatch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeFilter(c.typed);
        EXPECT_EQ(sidebar_->filterField()->text(), c.typed);
        EXPECT_EQ(shownTitles(), c.shown);
        // An empty result is no empty library.
        EXPECT_FALSE(emptyHint->isVisible());
        EXPECT_EQ(noMatch->isVisible(), c.shown.isEmpty());
        EXPECT_EQ(sidebar_->list()->isVisible(), !c.shown.isEmpty());
    }
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(titles(), all);  // the library itself is left whole
}

TEST_F(SidebarFixture, EscClearsTheFilterThenHandsTheKeysToTheList) {
    addMovie(QStringLiteral("a.mp4"), QStringLiteral("Alpha"));
    addMovie(QStringLiteral("b.mp4"), QStringLiteral("Beta"));
    showSidebar();
    settle(2);
    // Key focus needs the active window; without it `hasFocus` would stay false.
    host_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
    QLineEdit* field = sidebar_->filterField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Filter"));
    EXPECT_TRUE(field->isClearButtonEnabled());

    sidebar_->setShowTabs(false);
    // `focusFilter` shows the tabs again, even though they were just hidden.
    sidebar_->focusFilter();
    EXPECT_TRUE(sidebar_->showTabs());
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("alp"));
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Alpha")});

    // The first Esc only clears the text and keeps focus in the field; the second hands focus to
    // the list.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return sidebar_->list()->hasFocus(); }));
}

TEST_F(SidebarFixture, APickOnTheFilteredListOpensThatMovie) {
    addMovie(QStringLiteral("m0.mp4"), QStringLiteral("Red one"));
    addMovie(QStringLiteral("m1.mp4"), QStringLiteral("Blue one"));
    addMovie(QStringLiteral("m2.mp4"), QStringLiteral("Red two"));
    addMovie(QStringLiteral("m3.mp4"), QStringLiteral("Blue two"));
    showSidebar();
    settle(4);
    // Library rows: 0 Blue two, 1 Red two, 2 Blue one, 3 Red one.
    ASSERT_EQ(opened_, QStringList{QStringLiteral("Blue two")});
    typeFilter(QStringLiteral("red"));
    ASSERT_EQ(shownTitles(), (QStringList{QStringLiteral("Red two"), QStringLiteral("Red one")}));
    EXPECT_FALSE(highlighted().has_value());  // the open movie is not shown

    // Shown row 1 is "Red one". The sidebar reports library row 3 for it, not the shown row.
    clickRow(1);
    EXPECT_EQ(opened_, (QStringList{QStringLiteral("Blue two"), QStringLiteral("Red one")}));
    EXPECT_EQ(sidebar_->selectedIndex(), 3);  // the library's row
    EXPECT_EQ(highlighted(), QStringLiteral("Red one"));
    EXPECT_EQ(sidebar_->selectedText(), QStringLiteral("Red one"));
    clickRow(1);  // the open one again: nothing
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(SidebarFixture, DeleteFileOnAFilteredRowTrashesThatMovieOnly) {
    addMovie(QStringLiteral("keep-red.mp4"), QStringLiteral("Red kept"));
    addMovie(QStringLiteral("blue.mp4"), QStringLiteral("Blue"));
    const QString doomed = addMovie(QStringLiteral("doomed-red.mp4"), QStringLiteral("Red doomed"));
    addMovie(QStringLiteral("green.mp4"), QStringLiteral("Green"));
    showSidebar();
    settle(4);
    typeFilter(QStringLiteral("red"));
    ASSERT_EQ(shownTitles(), (QStringList{QStringLiteral("Red doomed"), QStringLiteral("Red kept")}));
    clickRow(0);
    ASSERT_EQ(opened_.last(), QStringLiteral("Red doomed"));

    opened_.clear();
    // Shown row 0 is "Red doomed", the open movie, so the menu offers Delete File on it.
    chooseFromContextMenu(0, QStringLiteral("Delete File"));
    EXPECT_FALSE(QFile::exists(doomed));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Red kept")}));
    for (const QString& name :
         {QStringLiteral("keep-red.mp4"), QStringLiteral("blue.mp4"), QStringLiteral("green.mp4")})
        EXPECT_TRUE(QFile::exists(folder_.filePath(name))) << name.toStdString();
    // The open movie went: the shown row that takes its place opens, and the filter stays.
    EXPECT_EQ(opened_, QStringList{QStringLiteral("Red kept")});
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("Red kept")});
    EXPECT_EQ(highlighted(), QStringLiteral("Red kept"));
    // "Red kept" is library row 2 once the doomed movie is gone: Green, Blue, Red kept.
    EXPECT_EQ(sidebar_->selectedIndex(), 2);
}

TEST_F(SidebarFixture, ARefreshWithANewFileKeepsTheFilterAndTheHighlight) {
    addMovie(QStringLiteral("old-red.mp4"), QStringLiteral("Red old"));
    addMovie(QStringLiteral("blue.mp4"), QStringLiteral("Blue"));
    showSidebar();
    settle(2);
    typeFilter(QStringLiteral("red"));
    clickRow(0);
    ASSERT_EQ(opened_.last(), QStringLiteral("Red old"));
    opened_.clear();

    addMovie(QStringLiteral("new-red.mp4"), QStringLiteral("Red new"));
    addMovie(QStringLiteral("green.mp4"), QStringLiteral("Green"));
    // The refresh gives the rows Green, Red new, Blue, Red old, so the open "Red old" becomes
    // library row 3 while the filter text stays unchanged.
    settle(4);
    EXPECT_EQ(sidebar_->filterField()->text(), QStringLiteral("red"));
    EXPECT_EQ(shownTitles(), (QStringList{QStringLiteral("Red new"), QStringLiteral("Red old")}));
    EXPECT_EQ(highlighted(), QStringLiteral("Red old"));
    EXPECT_EQ(sidebar_->selectedIndex(), 3);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(SidebarFixture, FilteringNeverOpensAMovieAndTheOpenOneComesBack) {
    addMovie(QStringLiteral("a.mp4"), QStringLiteral("Alpha"));
    addMovie(QStringLiteral("b.mp4"), QStringLiteral("Beta"));
    addMovie(QStringLiteral("c.mp4"), QStringLiteral("Gamma"));
    showSidebar();
    settle(3);
    clickRow(1);  // Beta
    ASSERT_EQ(opened_.last(), QStringLiteral("Beta"));
    int asked = 0;
    // Counts every time the sidebar asks whether the open movie may be left; filtering must never
    // ask.
    sidebar_->setLeaveCheck([&] {
        ++asked;
        return true;
    });
    opened_.clear();

    const struct {
        QString typed;
        std::optional<QString> highlighted;
    } steps[] = {
        {QStringLiteral("a"), QStringLiteral("Beta")}, {QStringLiteral("alpha"), std::nullopt},
        {QStringLiteral("zz"), std::nullopt},          {QStringLiteral("bet"), QStringLiteral("Beta")},
        {QStringLiteral("gam"), std::nullopt},         {QString(), QStringLiteral("Beta")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        typeFilter(step.typed);
        EXPECT_EQ(highlighted(), step.highlighted);
        EXPECT_EQ(sidebar_->selectedIndex(), 1);  // still the open movie, shown or not
    }
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(asked, 0);
}

TEST_F(SidebarFixture, NeighboursAreTheShownRows) {
    addMovie(QStringLiteral("m0.mp4"), QStringLiteral("Red one"));
    addMovie(QStringLiteral("m1.mp4"), QStringLiteral("Blue one"));
    addMovie(QStringLiteral("m2.mp4"), QStringLiteral("Red two"));
    addMovie(QStringLiteral("m3.mp4"), QStringLiteral("Blue two"));
    showSidebar();
    settle(4);
    // Library rows: 0 Blue two, 1 Red two, 2 Blue one, 3 Red one.
    typeFilter(QStringLiteral("red"));
    // `next` and `previous` are library rows, but only shown rows count. With "red", only rows 1
    // and 3 are shown, so from hidden row 0 the next is 1 and there is no previous.
    const struct {
        int selected;
        std::optional<int> next, previous;
    } cases[] = {
        {1, 3, std::nullopt},  // shown, first of the shown
        {3, std::nullopt, 1},  // shown, last
        {0, 1, std::nullopt},  // hidden, before every shown one
        {2, 3, 1},             // hidden, between them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        sidebar_->selectRow(c.selected);
        ASSERT_EQ(sidebar_->selectedIndex(), c.selected);
        EXPECT_EQ(sidebar_->adjacentRow(+1), c.next);
        EXPECT_EQ(sidebar_->adjacentRow(-1), c.previous);
    }
    // The last case left row 2 selected. With every row shown, its neighbours are simply rows 3
    // and 1.
    typeFilter(QString());
    EXPECT_EQ(sidebar_->adjacentRow(+1), 3);
    EXPECT_EQ(sidebar_->adjacentRow(-1), 1);
}
