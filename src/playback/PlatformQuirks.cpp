/*
 * Derives the Wayland workaround flags from a platform name and Qt version; any other platform
 * keeps every flag false, and current() computes its flags for the running application once, on
 * first call.
 */
#include "playback/PlatformQuirks.h"

#include <QGuiApplication>

PlatformQuirks PlatformQuirks::of(QStringView platform, const QVersionNumber& qt) {
    PlatformQuirks quirks;
    // "wayland", "wayland-egl", "wayland-brcm": every flavour of Qt's Wayland plugin.
    if (!platform.startsWith(u"wayland"))
        return quirks;
    quirks.popupsAsTopLevel = true;
    // Each version test is strict: Qt 6.7.3 sets this flag, 6.8.1 does not.
    quirks.reshowToMovePopup = qt < QVersionNumber(6, 8);
    quirks.windowsTakePointer = qt < QVersionNumber(6, 7);
    quirks.childExposedLate = qt < QVersionNumber(6, 5);
    quirks.swapWaitsForFrame = true;
    return quirks;
}

const PlatformQuirks& PlatformQuirks::current() {
    static const PlatformQuirks quirks =
        of(QGuiApplication::platformName(), QVersionNumber::fromString(QString::fromLatin1(qVersion())));
    return quirks;
}
