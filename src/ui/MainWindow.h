#pragma once

#include "ui/KeyListDialog.h"

#include <QMainWindow>
#include <QStringList>
#include <optional>

class ContentView;
class OpenMovie;
class DetailView;
class SidebarView;
class VersionChecker;
class QAction;
class QFrame;
class QTimer;
class MprisService;
class ScreenSaverInhibitor;
class QToolBar;
class WindowTitle;

// The one window: library | video | marks, the toolbar with the library button on the left,
// the transport bar in the centre and the marks button on the right, and the Help menu.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    OpenMovie* openMovie() const { return movie_; }
    SidebarView* sidebar() const { return sidebar_; }
    ContentView* content() const { return content_; }
    DetailView* detail() const { return detail_; }
    // Checks for a newer version and requests the version page each time the window is shown.
    VersionChecker* versionChecker() const { return versionChecker_; }

    // Sizes the window to open at 1280 x 760, or smaller to fit the screen's available area,
    // and centres it there.
    void placeOnScreen();
    // Opens the first regular file of `paths`, handed over from outside.
    void openFiles(const QStringList& paths);
    // Asks about unsaved marks before the open movie is left; false to stay.
    bool confirmLeavingMovie();
    // Saves unsaved marks and the position without asking or showing anything (the session
    // ends, or a signal ends the program).
    void saveMarksQuietly();

    // Only the video, on black, over the whole screen; leaving restores the panes as they were.
    void setFullScreenVideo(bool on);
    bool isFullScreenVideo() const { return fullScreen_.has_value(); }
    QAction* fullScreenAction() const { return fullScreenAction_; }
    // The frame over the picture that holds the mark entry while a mark is typed in full screen.
    QFrame* markOverlay() const { return markOverlay_; }
    // The frame over the bottom of the picture that holds the transport bar in full screen,
    // so that the picture keeps its size when the bar shows; none before the first full screen.
    QFrame* controlsOverlay() const { return controlsOverlay_; }
    void showKeyboardShortcuts();
    // The rows of the F1 list: keys, then what they do.
    static QList<KeyListDialog::Row> keyListRows();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static bool isMovieFile(const QUrl& url);
    void connectDesktop();
    void updateNavigation();
    void showFullScreenControls();
    // In full screen the toolbar lies in a frame over the picture; back in the window's top
    // area after.
    void putControlsOverPicture(bool over);
    void placeControlsOverlay();
    // A native frame over the picture, which mpv draws into a native window of its own.
    QFrame* makeOverlay(const QString& name);
    // The mark entry of M, K, D and E: in the panel, or over the picture in full screen.
    void startMark(const QString& kind = {});
    void placeMarkOverlay();
    void closeMarkOverlay();
    // The next (+1) or previous (-1) movie of the library, picked as a click picks it.
    void pickAdjacentMovie(int direction);
    void buildToolbar();
    void buildMenu();
    void buildShortcuts();
    // The window's action `name` of the action table (WindowActions.h), made once, with the
    // table's keys, on the window so that its keys work also in full screen.
    QAction* windowAction(const QString& name);
    // The annotator's menu and keys: undo and redo, editing and moving marks, a key per kind,
    // frame steps and speed.
    void buildEditMenu();
    void buildAnnotatorShortcuts();
    // The speed after `speed` in the steps between Player::minSpeed and maxSpeed, faster (+1)
    // or slower (-1).
    static double nextSpeed(double speed, int direction);
    static constexpr double nudgeSeconds = 0.1;

    OpenMovie* movie_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    ContentView* content_ = nullptr;
    DetailView* detail_ = nullptr;
    VersionChecker* versionChecker_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    MprisService* mpris_ = nullptr;
    ScreenSaverInhibitor* inhibitor_ = nullptr;
    WindowTitle* title_ = nullptr;  // names the open movie
    QAction* fullScreenAction_ = nullptr;
    QTimer* pointerTimer_ = nullptr;
    // Holds the panel's mark entry over the picture while a mark is typed in full screen.
    QFrame* markOverlay_ = nullptr;
    QFrame* controlsOverlay_ = nullptr;
    // What full screen hid, to be shown again when it ends.
    struct Panes {
        bool tabs = false;
        bool panel = false;
        Qt::WindowStates state;
    };
    std::optional<Panes> fullScreen_;
    bool openingFiles_ = false;
    QStringList latestFiles_;  // the files of the latest request to open
};
