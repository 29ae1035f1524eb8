/*
 * Keeps the screen awake while held: on X11 by suspending the server's screen saver, and on
 * Wayland by an idle inhibitor on the window's surface. setWindow names the widget, and events
 * from it and from its QWindow let the Wayland inhibitor follow each newly exposed surface. The
 * inhibit manager is looked up at the first inhibition and kept until destruction, which releases
 * the hold before the manager and its queue.
 */
#include "ui/WindowSystemInhibitor.h"

#include "ui/DesktopLog.h"

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"

namespace {

bool onWayland() { return QGuiApplication::platformName().startsWith(u"wayland"); }

// Xlib's macros (Expose, None, Bool, …) would clash with Qt's names: its calls are kept
// apart, at the end of this file.
enum class X11Suspend { done, unsupported };
X11Suspend suspendScreenSaver(bool suspend);

wl_display* waylandDisplay() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

// data is the address of manager_: only the first matching global is bound, at version 1, and
// later ones are ignored.
void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* manager = static_cast<zwp_idle_inhibit_manager_v1**>(data);
    if (!*manager && qstrcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        *manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

}  // namespace

WindowSystemInhibitor::WindowSystemInhibitor(QObject* parent) : QObject(parent) {}

WindowSystemInhibitor::~WindowSystemInhibitor() {
    // The hold is released first, so the inhibitor is destroyed before the manager that made it.
    // The manager is destroyed before queue_, the queue its proxy was created on. The final flush
    // sends those destroy requests.
    setHeld(false);
    if (manager_)
        zwp_idle_inhibit_manager_v1_destroy(manager_);
    if (queue_)
        wl_event_queue_destroy(queue_);
    if (wl_display* display = waylandDisplay(); display && manager_)
        wl_display_flush(display);
}

void WindowSystemInhibitor::setWindow(QWidget* window) {
    // The old widget stops feeding events here before the new one starts. A widget not yet shown
    // may have no QWindow to watch.
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window)
        window->installEventFilter(this);
    watchHandle();
}

void WindowSystemInhibitor::setHeld(bool held) {
    if (held == held_)
        return;
    held_ = held;
    suspendX11(held);
    if (onWayland())
        inhibitSurface(held ? windowSurface() : nullptr);
}

// Qt's Wayland windows get a new surface each time they show, and the widget a new window
// when Qt re-creates it: the inhibitor follows the surface that is exposed.
bool WindowSystemInhibitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        watchHandle();
    else if (watched == handle_ && event->type() == QEvent::Expose && held_ && onWayland()) {
        // A surface that is already inhibited is left alone, so repeated exposures create no new
        // inhibitor.
        if (wl_surface* surface = windowSurface(); surface && surface != inhibited_)
            inhibitSurface(surface);
    }
    return QObject::eventFilter(watched, event);
}

void WindowSystemInhibitor::watchHandle() {
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (handle == handle_)
        return;
    if (handle_)
        handle_->removeEventFilter(this);
    handle_ = handle;
    if (handle)
        handle->installEventFilter(this);
}

void WindowSystemInhibitor::suspendX11(bool suspend) {
    // x11Suspended_ records only what the server accepted. After an unsupported answer it stays
    // unchanged, so the next hold tries again and warns again.
    if (suspend == x11Suspended_ || QGuiApplication::platformName() != u"xcb")
        return;
    if (suspendScreenSaver(suspend) == X11Suspend::unsupported) {
        if (suspend)
            qCWarning(lcDesktop) << "The X server cannot suspend its screen saver: the screen may blank";
        return;
    }
    x11Suspended_ = suspend;
}

void WindowSystemInhibitor::inhibitSurface(wl_surface* surface) {
    // Any existing inhibitor is destroyed first, which keeps at most one alive. A null surface, or
    // no manager, leaves none.
    if (inhibitor_) {
        zwp_idle_inhibitor_v1_destroy(inhibitor_);
        inhibitor_ = nullptr;
        inhibited_ = nullptr;
    }
    if (surface && bindWaylandManager()) {
        inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(manager_, surface);
        inhibited_ = surface;
    }
    if (wl_display* display = waylandDisplay())
        wl_display_flush(display);
}

wl_surface* WindowSystemInhibitor::windowSurface() const {
    QWindow* window = window_ ? window_->windowHandle() : nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!window || !native || !window->handle())
        return nullptr;
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

// The manager is looked up once, on a queue of its own so that Qt's events are left alone.
bool WindowSystemInhibitor::bindWaylandManager() {
    if (waylandLooked_)
        return manager_ != nullptr;
    waylandLooked_ = true;
    wl_display* display = waylandDisplay();
    if (!display)
        return false;
    // The registry is created through a proxy wrapper set to queue_, and the roundtrip dispatches
    // only that queue, so registryGlobal runs within this call.
    queue_ = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &registryListener, &manager_);
    wl_display_roundtrip_queue(display, queue_);
    // The registry is needed only for the lookup. The bound manager belongs to queue_, which
    // therefore lives until the destructor.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    if (!manager_)
        qCWarning(lcDesktop) << "The compositor offers no idle inhibitor: the screen may blank while the movie plays";
    return manager_ != nullptr;
}

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

X11Suspend suspendScreenSaver(bool suspend) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    // The version is folded into one number, major×100+minor: 1.0 gives 100 and fails, while 1.1
    // gives 101 and passes.
    int event = 0, error = 0, major = 0, minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (!display || !XScreenSaverQueryExtension(display, &event, &error) ||
        !XScreenSaverQueryVersion(display, &major, &minor) || major * 100 + minor < 101)
        return X11Suspend::unsupported;
    XScreenSaverSuspend(display, suspend ? True : False);
    // The flush sends the request to the server at once instead of waiting for other traffic.
    XFlush(display);
    return X11Suspend::done;
}

}  // namespace
