/*
 * Decides from the environment whether Qt will use X, and only then tries the display by opening a
 * connection and closing it again.
 */
#include "platform/XDisplay.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace Platform {

// Every platform named is xcb (a name may carry options after ':').
bool XPlatformSelected()
{
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (!platforms || !*platforms)
        return true;
    std::istringstream names(platforms);
    std::string name;
    while (std::getline(names, name, ';')) {
        // "xcb:opt;xcb" passes, while "xcb;wayland" does not.
        if (std::string_view(name).substr(0, name.find(':')) != "xcb")
            return false;
    }
    return true;
}

bool XDisplayReachable()
{
    if (!XPlatformSelected())
        return true;
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the object is released either way.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

std::string XDisplayName()
{
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

} // namespace Platform
