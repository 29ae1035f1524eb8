#include "ui/MainWindow.h"

#include "core/AppState.h"
#include "core/Events.h"
#include "models/MovieFiles.h"
#include "models/ResumeStore.h"
#include "playback/Player.h"
#include "playback/Symbols.h"
#include "playback/VideoToolbarView.h"
#include "ui/ContentView.h"
#include "ui/DetailView.h"
#include "ui/KeyListDialog.h"
#include "ui/MprisService.h"
#include "ui/NavigationSplitView.h"
#include "ui/OpenMovie.h"
#include "ui/PaneSlider.h"
#include "ui/ScreenSaverInhibitor.h"
#include "ui/SidebarView.h"
#include "ui/WholeToolbar.h"
#include "ui/WindowActions.h"
#include "ui/WindowTitle.h"
#include "update/BuildInfo.h"
#include "update/VersionCheck.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <iterator>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Default");
    movie_ = new OpenMovie(this);
    sidebar_ = new SidebarView(*movie_, this);
    content_ = new ContentView(*movie_, this);
    detail_ = new DetailView(*movie_, this);
    setCentralWidget(new NavigationSplitView(sidebar_, content_, detail_, ContentView::minimumVideoSize, this));
    // Both side panes open as the user left them.
    sidebar_->paneSlider()->keepIn(QStringLiteral("panes/library"));
    detail_->paneSlider()->keepIn(QStringLiteral("panes/marks"));
    versionChecker_ = new VersionChecker(this, this);
    buildToolbar();
    buildEditMenu();
    buildMenu();
    buildShortcuts();
    buildAnnotatorShortcuts();
    setAcceptDrops(true);
    // In full screen a move of the pointer (or a key) shows the transport bar, with the time,
    // the timeline and its marks, for 2 s; then it hides with the pointer, unless the pointer
    // is on it.
    pointerTimer_ = new QTimer(this);
    pointerTimer_->setSingleShot(true);
    pointerTimer_->setInterval(2000);
    connect(pointerTimer_, &QTimer::timeout, this, [this] {
        if (!isFullScreenVideo())
            return;
        if (toolbar_->isVisible() && toolbar_->rect().contains(toolbar_->mapFromGlobal(QCursor::pos()))) {
            pointerTimer_->start();
            return;
        }
        if (controlsOverlay_)
            controlsOverlay_->hide();
        content_->setCursor(Qt::BlankCursor);
    });
    connect(content_, &ContentView::pointerMoved, this, &MainWindow::showFullScreenControls);
    // An added mark is told over the picture, where the panel does not show.
    connect(movie_, &OpenMovie::markAdded, this, [this] {
        if (isFullScreenVideo() && content_->player())
            content_->player()->showMessage(tr("Mark added"));
    });
    connect(content_, &ContentView::doubleClicked, this, [this] { setFullScreenVideo(!isFullScreenVideo()); });
    // A save is told over the picture too, where the eyes are.
    connect(detail_, &DetailView::marksSaved, this, [this](const QString& path) {
        if (content_->player())
            content_->player()->showMessage(tr("Saved %1").arg(QFileInfo(path).fileName()));
    });
    connect(detail_, &DetailView::marksReloaded, this, [this](const QString& path) {
        if (content_->player())
            content_->player()->showMessage(tr("%1 changed on disk: read again").arg(QFileInfo(path).fileName()));
    });
    connectDesktop();
    sidebar_->setLeaveCheck([this] { return detail_->confirmLeavingMovie(); });
    // A mark typed (or Esc in the entry): the keys go back to the movie.
    connect(detail_, &DetailView::typingDone, this, [this] {
        closeMarkOverlay();
        content_->setFocus(Qt::OtherFocusReason);
    });
    // A mark selected in the panel takes the video to its start.
    connect(detail_, &DetailView::seekRequested, this, [this](double seconds) {
        if (Player* player = content_->player())
            player->seek(seconds);
    });
}

void MainWindow::connectDesktop() {
    // Media keys and the desktop's media controls; without a session bus all runs as before.
    mpris_ = new MprisService(this);
    mpris_->registerOn(QDBusConnection::sessionBus());
    inhibitor_ = new ScreenSaverInhibitor(QDBusConnection::sessionBus(), this);
    inhibitor_->setWindow(this);
    title_ = new WindowTitle(this);
    connect(mpris_, &MprisService::raiseRequested, this, [this] { openFiles({}); });
    connect(mpris_, &MprisService::quitRequested, this, &QWidget::close);
    connect(mpris_, &MprisService::openRequested, this, [this](const QString& path) { openFiles({path}); });
    connect(mpris_, &MprisService::nextRequested, this, [this] { pickAdjacentMovie(+1); });
    connect(mpris_, &MprisService::previousRequested, this, [this] { pickAdjacentMovie(-1); });
    VideoToolbarView* transport = content_->toolbarView();
    connect(mpris_, &MprisService::volumeChangedFromBus, transport,
            [transport](double volume) { transport->changeVolumeBy(volume - transport->volumeValue()); });
    connect(
        &notify(), &ApplicationEvents::videoLoaded, this,
        [this](Player* player) {
            mpris_->setPlayer(player);
            // The screen stays on while a movie plays; a pause or the end releases it.
            disconnect(player, &Player::stateChanged, inhibitor_, nullptr);
            connect(player, &Player::stateChanged, inhibitor_,
                    [this, player] { inhibitor_->setPlaying(player->isPlaying()); });
            inhibitor_->setPlaying(player->isPlaying());
        },
        Qt::DirectConnection);
    connect(
        &notify(), &ApplicationEvents::videoSelected, this,
        [this](const VideoItem& item) {
            mpris_->setMovie(item);
            title_->setMovie(item.text);
            updateNavigation();
        },
        Qt::DirectConnection);
    connect(movie_, &OpenMovie::lengthChanged, mpris_, &MprisService::setMovieLength);
    connect(&notify(), &ApplicationEvents::videoUpdated, this, &MainWindow::updateNavigation, Qt::DirectConnection);
    connect(sidebar_, &SidebarView::filterChanged, this, &MainWindow::updateNavigation);
}

void MainWindow::showFullScreenControls() {
    if (!isFullScreenVideo())
        return;
    content_->unsetCursor();
    placeControlsOverlay();
    controlsOverlay_->show();
    controlsOverlay_->raise();
    pointerTimer_->start();
}

QFrame* MainWindow::makeOverlay(const QString& name) {
    // Native, so that it shows over the video; its siblings stay as they are.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    auto* overlay = new QFrame(this);
    overlay->setObjectName(name);
    overlay->setAttribute(Qt::WA_NativeWindow);
    overlay->setAutoFillBackground(true);
    new QHBoxLayout(overlay);
    overlay->layout()->setContentsMargins(0, 0, 0, 0);
    overlay->hide();
    return overlay;
}

void MainWindow::putControlsOverPicture(bool over) {
    if (over) {
        if (!controlsOverlay_)
            controlsOverlay_ = makeOverlay(QStringLiteral("fullScreenControls"));
        removeToolBar(toolbar_);
        controlsOverlay_->layout()->addWidget(toolbar_);
        toolbar_->show();
        return;
    }
    if (!controlsOverlay_)
        return;
    controlsOverlay_->hide();
    controlsOverlay_->layout()->removeWidget(toolbar_);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    toolbar_->show();
}

void MainWindow::placeControlsOverlay() {
    const QRect area(content_->mapTo(this, QPoint(0, 0)), content_->size());
    const int height = toolbar_->sizeHint().height();
    controlsOverlay_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

void MainWindow::startMark(const QString& kind) {
    if (isFullScreenVideo()) {
        // Over the picture, in a native window of its own so that it shows over the video,
        // which mpv draws into a native window.
        if (!markOverlay_) {
            markOverlay_ = makeOverlay(QStringLiteral("fullScreenMarkEntry"));
            markOverlay_->setFrameShape(QFrame::StyledPanel);
        }
        markOverlay_->layout()->addWidget(detail_->editBox());
        detail_->editBox()->show();
        placeMarkOverlay();
        markOverlay_->show();
        markOverlay_->raise();
    }
    detail_->focusEntry(kind);
}

void MainWindow::placeMarkOverlay() {
    if (!markOverlay_)
        return;
    const QRect area(content_->mapTo(this, QPoint(0, 0)), content_->size());
    const int width = std::min(560, std::max(240, area.width() - 40));
    markOverlay_->resize(width, markOverlay_->sizeHint().height());
    markOverlay_->move(area.center().x() - width / 2, area.bottom() - markOverlay_->height() - area.height() / 8);
}

void MainWindow::closeMarkOverlay() {
    if (!markOverlay_ || !markOverlay_->isVisible())
        return;
    markOverlay_->hide();
    detail_->takeBackEditBox();
}

void MainWindow::updateNavigation() {
    mpris_->setNavigation(sidebar_->adjacentRow(+1).has_value(), sidebar_->adjacentRow(-1).has_value());
}

void MainWindow::pickAdjacentMovie(int direction) {
    // Among the movies the library shows: a filter narrows the way too.
    if (const auto row = sidebar_->adjacentRow(direction))
        sidebar_->selectRow(*row);
    updateNavigation();
}

bool MainWindow::confirmLeavingMovie() { return detail_->confirmLeavingMovie(); }

void MainWindow::saveMarksQuietly() {
    movie_->rememberPosition();
    if (detail_->isModified() && !detail_->saveMarks(DetailView::Report::log))
        qWarning("The session ended with unsaved marks");
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirmLeavingMovie()) {
        event->ignore();
        return;
    }
    movie_->rememberPosition();
    inhibitor_->setPlaying(false);  // the window goes: the screen may blank again
    QMainWindow::closeEvent(event);
}

void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar(tr("Toolbar"));
    toolbar_ = bar;
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    bar->addAction(sidebar_->toolbarAction());
    // The transport bar takes the width between the buttons, and its timeline grows with it.
    bar->addWidget(content_->toolbarView());
    fullScreenAction_ = windowAction(QStringLiteral("fullScreen"));
    fullScreenAction_->setIcon(symbolIcon(QStringLiteral("arrow.up.left.and.arrow.down.right")));
    fullScreenAction_->setToolTip(tr("Show only the video, over the whole screen (F)"));
    connect(fullScreenAction_, &QAction::triggered, this, [this] { setFullScreenVideo(!isFullScreenVideo()); });
    bar->addAction(fullScreenAction_);
    bar->addAction(detail_->toolbarAction());
    new WholeToolbar(bar);  // the window is never narrower than the whole bar
}

void MainWindow::buildMenu() {
    const QUrl maker(QString::fromUtf8(BuildInfo::makerAddress));
    QMenu* playback = menuBar()->addMenu(tr("Playback"));
    QAction* resume = playback->addAction(tr("Resume Where Left Off"));
    resume->setObjectName(QStringLiteral("resumeAction"));
    resume->setCheckable(true);
    resume->setChecked(ResumeStore::enabled(user()));
    connect(resume, &QAction::toggled, this, [](bool on) { ResumeStore::setEnabled(user(), on); });
    // For users who press the mark key once they have seen the moment: marks go that much earlier.
    QMenu* lead = playback->addMenu(tr("Mark Earlier By"));
    lead->setObjectName(QStringLiteral("markLeadMenu"));
    auto* leads = new QActionGroup(lead);
    for (const double seconds : {0.0, 0.5, 1.0, 2.0, 3.0}) {
        QAction* choice = lead->addAction(seconds == 0 ? tr("Nothing (at the key)") : tr("%1 s").arg(seconds));
        choice->setCheckable(true);
        choice->setChecked(DetailView::markLead() == seconds);
        leads->addAction(choice);
        connect(choice, &QAction::triggered, this, [seconds] { DetailView::setMarkLead(seconds); });
    }
    QMenu* help = menuBar()->addMenu(tr("Help"));
    QAction* keys = windowAction(QStringLiteral("keyboardShortcuts"));
    connect(keys, &QAction::triggered, this, &MainWindow::showKeyboardShortcuts);
    help->addAction(keys);
    help->addAction(maker.host().isEmpty() ? maker.toString() : maker.host(), this, [maker] {
        if (maker.isValid() && !maker.isRelative())
            QDesktopServices::openUrl(maker);
    });
}

QAction* MainWindow::windowAction(const QString& name) {
    const WindowAction& entry = ::windowAction(name);
    auto* action = findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    if (!action) {
        action = new QAction(entry.text, this);
        action->setObjectName(name);
    }
    action->setShortcuts(entry.keys);
    // On the window itself: the keys work in full screen too, where the menus are hidden; a
    // focused text field keeps the keys it edits with.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
}

void MainWindow::buildShortcuts() {
    VideoToolbarView* transport = content_->toolbarView();
    auto bind = [this](const QString& name, auto slot) {
        connect(windowAction(name), &QAction::triggered, this, slot);
    };
    // Keys that act on the movie also show the full-screen controls, with what they changed.
    auto bindTransport = [this, bind](const QString& name, auto slot) {
        bind(name, [this, slot] {
            slot();
            showFullScreenControls();
        });
    };
    bindTransport(QStringLiteral("playPause"), [transport] { transport->togglePlay(); });
    bindTransport(QStringLiteral("back"), [transport] { transport->skipBy(-VideoToolbarView::skipSeconds); });
    bindTransport(QStringLiteral("forward"), [transport] { transport->skipBy(VideoToolbarView::skipSeconds); });
    bind(QStringLiteral("saveMarks"), [this] { detail_->onSaveButton(); });
    bind(QStringLiteral("quit"), [this] { close(); });
    bind(QStringLiteral("leaveFullScreen"), [this] { setFullScreenVideo(false); });
    bindTransport(QStringLiteral("previousMark"), [this] { detail_->selectAdjacentMark(-1); });
    bindTransport(QStringLiteral("nextMark"), [this] { detail_->selectAdjacentMark(+1); });
    bind(QStringLiteral("typeMark"), [this] { startMark(); });
    // Up / Down and mpv's volume keys beside the arrows (0 / 9); a text field types them.
    bindTransport(QStringLiteral("volumeUp"), [transport] { transport->changeVolumeBy(+0.05); });
    bindTransport(QStringLiteral("volumeDown"), [transport] { transport->changeVolumeBy(-0.05); });
    bindTransport(QStringLiteral("mute"), [transport] { transport->toggleMute(); });
    bind(QStringLiteral("filterLibrary"), [this] {
        setFullScreenVideo(false);  // the library is not shown in full screen
        sidebar_->focusFilter();
    });
}

void MainWindow::buildEditMenu() {
    QMenu* edit = menuBar()->addMenu(tr("Edit"));
    QUndoStack* history = movie_->undoStack();
    // The stack's own actions, which name what they undo, with the table's keys.
    QAction* undo = history->createUndoAction(this, ::windowAction(QStringLiteral("undoAction")).text);
    undo->setObjectName(QStringLiteral("undoAction"));
    QAction* redo = history->createRedoAction(this, ::windowAction(QStringLiteral("redoAction")).text);
    redo->setObjectName(QStringLiteral("redoAction"));
    edit->addAction(windowAction(QStringLiteral("undoAction")));
    edit->addAction(windowAction(QStringLiteral("redoAction")));
    edit->addSeparator();
    for (const char* name : {"typeMark", "typeMarkKind", "typeFriendlyDeath", "typeEnemyDeath", "editMarkText",
                             "editMarkTime", "nudgeEarlier", "nudgeLater", "frameEarlier", "frameLater", "deleteMark"})
        edit->addAction(windowAction(QString::fromLatin1(name)));
    edit->addSeparator();
    edit->addAction(windowAction(QStringLiteral("saveMarks")));
}

void MainWindow::buildAnnotatorShortcuts() {
    auto bind = [this](const QString& name, auto slot) {
        connect(windowAction(name), &QAction::triggered, this, slot);
    };
    // A key per kind of mark: the entry with the kind's words, the cursor where the name goes.
    bind(QStringLiteral("typeMarkKind"), [this] { startMark(QStringLiteral("Mark: ")); });
    bind(QStringLiteral("typeFriendlyDeath"), [this] { startMark(QStringLiteral("Death:  (F)")); });
    bind(QStringLiteral("typeEnemyDeath"), [this] { startMark(QStringLiteral("Death:  (E)")); });
    // The selected mark, while the panel shows it.
    auto onShownMark = [this](auto change) {
        return [this, change] {
            if (detail_->showPanel())
                change();
        };
    };
    bind(QStringLiteral("editMarkText"), onShownMark([this] { detail_->editSelected(DetailView::Field::text); }));
    bind(QStringLiteral("editMarkTime"), onShownMark([this] { detail_->editSelected(DetailView::Field::time); }));
    bind(QStringLiteral("deleteMark"), onShownMark([this] { detail_->deleteSelected(); }));
    bind(QStringLiteral("exportClip"), onShownMark([this] { detail_->exportClip(); }));
    bind(QStringLiteral("nudgeEarlier"), onShownMark([this] { detail_->nudgeSelected(-nudgeSeconds); }));
    bind(QStringLiteral("nudgeLater"), onShownMark([this] { detail_->nudgeSelected(+nudgeSeconds); }));
    auto frame = [this] { return content_->player() ? content_->player()->frameDuration() : 1.0 / 25; };
    bind(QStringLiteral("frameEarlier"), onShownMark([this, frame] { detail_->nudgeSelected(-frame()); }));
    bind(QStringLiteral("frameLater"), onShownMark([this, frame] { detail_->nudgeSelected(+frame()); }));
    // Frames and speed, as in mpv.
    auto withPlayer = [this](auto act) {
        return [this, act] {
            if (Player* player = content_->player())
                act(*player);
        };
    };
    bind(QStringLiteral("stepForward"), withPlayer([](Player& player) { player.stepFrame(+1); }));
    bind(QStringLiteral("stepBack"), withPlayer([](Player& player) { player.stepFrame(-1); }));
    // The new speed is told over the picture.
    const auto setSpeed = [](Player& player, double speed) {
        player.setSpeed(speed);
        player.showMessage(tr("Speed %1\u00d7").arg(QString::number(player.speed(), 'g', 3)));
    };
    bind(QStringLiteral("faster"),
         withPlayer([setSpeed](Player& player) { setSpeed(player, nextSpeed(player.speed(), +1)); }));
    bind(QStringLiteral("slower"),
         withPlayer([setSpeed](Player& player) { setSpeed(player, nextSpeed(player.speed(), -1)); }));
    bind(QStringLiteral("normalSpeed"), withPlayer([setSpeed](Player& player) { setSpeed(player, 1.0); }));
}

double MainWindow::nextSpeed(double speed, int direction) {
    static constexpr double steps[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    if (direction > 0) {
        for (double step : steps)
            if (step > speed + 1e-9)
                return step;
        return Player::maxSpeed;
    }
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it)
        if (*it < speed - 1e-9)
            return *it;
    return Player::minSpeed;
}

QList<KeyListDialog::Row> MainWindow::keyListRows() {
    QList<KeyListDialog::Row> rows;
    for (const WindowAction& action : windowActions())
        rows.append({keysText(action), action.help});
    // The mark entry's own keys.
    rows.append({tr("Return (in the mark entry)"), tr("Add the mark at the moment its key was pressed")});
    rows.append({tr("Esc (in the mark entry)"), tr("Back to the movie, the text kept")});
    return rows;
}

void MainWindow::showKeyboardShortcuts() {
    KeyListDialog list(keyListRows(), this);
    list.exec();
}

void MainWindow::setFullScreenVideo(bool on) {
    if (on == isFullScreenVideo())
        return;
    if (on) {
        fullScreen_ = Panes{sidebar_->showTabs(), detail_->showPanel(), windowState()};
        sidebar_->hide();
        detail_->hide();
        putControlsOverPicture(true);
        menuBar()->hide();
        showFullScreen();
        pointerTimer_->start();
        return;
    }
    const Panes panes = *std::exchange(fullScreen_, std::nullopt);
    closeMarkOverlay();
    pointerTimer_->stop();
    content_->unsetCursor();
    menuBar()->show();
    putControlsOverPicture(false);
    sidebar_->show();
    detail_->show();
    sidebar_->setShowTabs(panes.tabs);
    detail_->setShowPanel(panes.panel);
    setWindowState(panes.state & ~Qt::WindowFullScreen);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only movie files are taken; anything else shows the refusing pointer.
    for (const QUrl& url : event->mimeData()->urls())
        if (isMovieFile(url)) {
            event->acceptProposedAction();
            return;
        }
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (isMovieFile(url))
            paths << url.toLocalFile();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The unsaved-marks question must not run inside the drag's own event handling.
    QMetaObject::invokeMethod(
        this, [this, paths] { openFiles(paths); }, Qt::QueuedConnection);
}

bool MainWindow::isMovieFile(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    return MovieFiles::isMovieName(QFileInfo(url.toLocalFile()).fileName());
}

void MainWindow::placeOnScreen() {
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    // The window manager's frame comes on top of the size given here.
    const QSize frame(16, 40);
    const QSize size = QSize(1280, 760).boundedTo(area.size() - frame).expandedTo(minimumSizeHint());
    resize(size);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Full screen comes after the overlays may have shown: they follow the picture.
    if (controlsOverlay_ && controlsOverlay_->isVisible())
        placeControlsOverlay();
    if (markOverlay_ && markOverlay_->isVisible())
        placeMarkOverlay();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    versionChecker_->requestVersionPage();
    // The video surface starts right after the window shows, while the library's first scan
    // runs, so that the first movie opens at once.
    QTimer::singleShot(0, content_, &ContentView::prepareSurface);
}

// One movie plays at a time: the first of the files that is a regular file opens, the rest are left.
static std::optional<QUrl> firstRegularFile(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (file.isFile())
            return QUrl::fromLocalFile(file.absoluteFilePath());
        qWarning("Not opened, no regular file: %s", qUtf8Printable(path));
    }
    return std::nullopt;
}

void MainWindow::openFiles(const QStringList& paths) {
    // A request that comes while the unsaved-marks question of an earlier one is open takes
    // its place: the latest wins, and the question is asked once, about the movie open now.
    latestFiles_ = paths;
    if (openingFiles_)
        return;
    openingFiles_ = true;
    const bool mayLeave = !firstRegularFile(paths) || confirmLeavingMovie();
    openingFiles_ = false;
    // A launch with a file shows that movie alone; a file handed to the window on screen
    // leaves the library pane as the user has it.
    if (mayLeave)
        if (const auto file = firstRegularFile(std::exchange(latestFiles_, {})))
            sidebar_->openExternalFile(*file, SidebarView::Leave::asked,
                                       isVisible() ? SidebarView::Tabs::keep : SidebarView::Tabs::hide);
    latestFiles_.clear();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}
