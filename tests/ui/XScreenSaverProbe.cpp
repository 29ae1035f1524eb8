/*
 * Opens a private Xlib connection, keeps it only if the screen saver extension is present, and
 * saves the server's saver settings at construction so the destructor can write them back. The
 * setters sync so the server applies each change before the next query.
 */
#include "XScreenSaverProbe.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

XScreenSaverProbe::XScreenSaverProbe() {
    display_ = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    // Without the extension the connection is dropped, so isOpen() is false and the destructor
    // restores nothing.
    if (display_ && !XScreenSaverQueryExtension(display_, &event, &error)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (display_)
        XGetScreenSaver(display_, &timeout_, &interval_, &blanking_, &exposures_);
}

XScreenSaverProbe::~XScreenSaverProbe() {
    if (!display_)
        return;
    XSetScreenSaver(display_, timeout_, interval_, blanking_, exposures_);
    // Resetting after restoring keeps the saver from staying on once the probe is gone.
    XForceScreenSaver(display_, ScreenSaverReset);
    XCloseDisplay(display_);
}

void XScreenSaverProbe::setTimeoutSeconds(int seconds) {
    // Needs isOpen(); the interval gets the same value as the timeout.
    XSetScreenSaver(display_, seconds, seconds, DefaultBlanking, DefaultExposures);
    XSync(display_, False);
}

void XScreenSaverProbe::reset() {
    XForceScreenSaver(display_, ScreenSaverReset);
    XSync(display_, False);
}

bool XScreenSaverProbe::isOn() {
    XScreenSaverInfo info{};
    // Callers must check isOpen() first, since display_ is used unchecked here.
    XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info);
    return info.state == ScreenSaverOn;
}

unsigned long XScreenSaverProbe::idleMs() {
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info);
    return info.idle;
}
