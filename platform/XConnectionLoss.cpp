// Xlib's handler of a broken connection; Xlib's macros stay out of the unity unit.
#include "platform/XDisplay.h"

#include <X11/Xlib.h>

#include <atomic>

namespace Platform {

namespace {

std::atomic<void (*)()> g_brokenHandler{nullptr};

int OnIOError(Display*)
{
    if (void (*handler)() = g_brokenHandler.load())
        handler();
    // Without a handler Xlib ends the process once this returns.
    return 0;
}

} // namespace

void OnXConnectionBroken(void (*handler)())
{
    g_brokenHandler = handler;
    XSetIOErrorHandler(&OnIOError);
}

} // namespace Platform
