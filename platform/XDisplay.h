#pragma once
// The X display that Qt's windows need.
#include <string>

namespace Platform {

// Whether Qt will find its display: Qt's platform (QT_QPA_PLATFORM, alone or
// as a list of platforms to fall back on) needs none, or a connection to the
// X display of $DISPLAY can be opened (it is closed at once). Without one,
// making a Qt application object ends the process.
bool XDisplayReachable();

// Whether Qt's platform is X alone: QT_QPA_PLATFORM unset, or naming only
// xcb (in a list of platforms to fall back on, too).
bool XPlatformSelected();

// The display named by $DISPLAY, for messages; empty when unset.
std::string XDisplayName();

// From now on, when Xlib finds its connection to the X display broken, it
// calls the handler on the thread that found it (Qt's render thread, say)
// instead of ending the process from there, as Xlib and Qt would; the handler
// must not return. Each Qt application object installs Qt's own handler as
// it connects: set it again after making one. From the first call on, this
// process ignores SIGPIPE (unless something else handles it), so that a
// write to the broken connection fails instead of ending the process.
void OnXConnectionBroken(void (*handler)());

} // namespace Platform
