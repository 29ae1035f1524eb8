#pragma once

// The MIT screen saver of the test's X display ($DISPLAY), seen and set as another client
// would, over an Xlib connection of its own. Kept apart from Qt's headers: Xlib's macros clash
// with Qt's names.
class XScreenSaverProbe {
public:
    XScreenSaverProbe();
    // Puts the display's own screen saver settings back.
    ~XScreenSaverProbe();
    XScreenSaverProbe(const XScreenSaverProbe&) = delete;
    XScreenSaverProbe& operator=(const XScreenSaverProbe&) = delete;

    // The display is open and has the extension.
    bool isOpen() const { return display_ != nullptr; }
    void setTimeoutSeconds(int seconds);
    // As if the user touched a key: the saver goes off and its idle time starts again.
    void reset();
    bool isOn();
    // Milliseconds since the last input or reset.
    unsigned long idleMs();

private:
    struct _XDisplay* display_ = nullptr;
    int timeout_ = 0, interval_ = 0, blanking_ = 0, exposures_ = 0;
};
