#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

struct wl_event_queue;
struct wl_surface;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

// Keeps the screen on through the window system itself, for desktops without the D-Bus screen
// saver service: on X11 the MIT screen saver (and with it DPMS) is suspended; on Wayland an
// idle inhibitor (zwp_idle_inhibit_manager_v1) is put on the window's surface, which the
// compositor honours while that surface shows. Does nothing where neither is offered.
class WindowSystemInhibitor : public QObject {
    Q_OBJECT
public:
    explicit WindowSystemInhibitor(QObject* parent = nullptr);
    // Releases what it holds: the program may end.
    ~WindowSystemInhibitor() override;

    // The window whose surface carries the Wayland inhibitor; X11 needs none.
    void setWindow(QWidget* window);
    void setHeld(bool held);
    // The X screen saver is suspended or the compositor was given an inhibitor.
    bool isHeld() const { return x11Suspended_ || inhibitor_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void suspendX11(bool suspend);
    // Puts the inhibitor on the window's current surface, or takes it off (nullptr).
    void inhibitSurface(wl_surface* surface);
    wl_surface* windowSurface() const;
    void watchHandle();
    bool bindWaylandManager();

    QPointer<QWidget> window_;  // a top-level widget
    QPointer<QWindow> handle_;  // its window, whose exposure is watched
    bool held_ = false;
    bool x11Suspended_ = false;
    bool waylandLooked_ = false;  // the registry was read once
    wl_event_queue* queue_ = nullptr;
    zwp_idle_inhibit_manager_v1* manager_ = nullptr;
    zwp_idle_inhibitor_v1* inhibitor_ = nullptr;
    wl_surface* inhibited_ = nullptr;
};
