#pragma once
// Qt top-level windows on the simulated desktop.
//
// The host's real windows are Qt windows; other programs find them, as on
// Windows, among the desktop's top-level windows: by class, title and
// properties such as "UIComponentId". A QtWindowMirror publishes a Qt window
// there and keeps its title and visibility in sync. The desktop entry belongs
// to a message window of a small per-process thread, so requests of other
// processes arrive while the Qt thread runs its own event loop:
// ShowWindow(SW_HIDE) hides the Qt window, any other ShowWindow command
// (SW_RESTORE, SW_SHOWNORMAL) restores it from minimised, shows and raises it
// and asks for activation. The requests are carried out on the Qt window's
// own thread.
#include "platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class QWindow;

namespace Platform {

class QtWindowMirror {
public:
    // Publishes the window under the class name; on the window's thread.
    // Handle() is 0 when it could not be published.
    QtWindowMirror(QWindow* window, const std::string& className);
    // Takes the entry off the desktop; on the window's thread, before the
    // window goes.
    ~QtWindowMirror();
    QtWindowMirror(const QtWindowMirror&) = delete;
    QtWindowMirror& operator=(const QtWindowMirror&) = delete;

    Hwnd Handle() const { return hwnd_; }
    // A published property; false when the window is not published.
    bool SetProperty(const std::string& name, std::int64_t value);

    // How many mirrors this process publishes (the mirror thread runs while
    // there is one).
    static int Count();

    struct Target;

private:
    std::shared_ptr<Target> target_;
    Hwnd hwnd_ = 0;
    struct Connections;
    std::unique_ptr<Connections> connections_;
};

} // namespace Platform
