// Xlib's handler of a broken connection; Xlib's macros stay out of the unity unit.
#include "platform/XDisplay.h"

#include <X11/Xlib.h>

#include <atomic>
#include <csignal>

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
    // A write to a connection the X server has closed would end the process
    // by SIGPIPE before Xlib saw the error: ignored, the write fails and
    // Xlib calls the handler. A handler of the signal set elsewhere stays;
    // the programs this process starts get the default back.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    g_brokenHandler = handler;
    XSetIOErrorHandler(&OnIOError);
}

} // namespace Platform
