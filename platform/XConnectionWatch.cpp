#include "platform/XConnectionWatch.h"

// Only the declarations: libxcb is not linked (see the header).
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Platform {

namespace {

// libxcb's own functions of the names this program defines.
struct Xcb {
    decltype(&::xcb_wait_for_reply) waitForReply = nullptr;
    decltype(&::xcb_wait_for_reply64) waitForReply64 = nullptr;
    decltype(&::xcb_wait_for_event) waitForEvent = nullptr;
    decltype(&::xcb_wait_for_special_event) waitForSpecialEvent = nullptr;
    decltype(&::xcb_request_check) requestCheck = nullptr;
    decltype(&::xcb_connection_has_error) hasError = nullptr;
};

std::atomic<const Xcb*> g_xcb{nullptr};
std::atomic<void (*)()> g_onBroken{nullptr};

template <typename Function>
void Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

// Looked up in libxcb itself (a lookup by name from here would find this
// program's functions); nullptr while libxcb is not loaded.
const Xcb* LoadedXcb()
{
    if (const Xcb* xcb = g_xcb.load(std::memory_order_acquire))
        return xcb;
    static std::mutex mutex;
    static Xcb found;
    std::lock_guard lock(mutex);
    if (const Xcb* xcb = g_xcb.load(std::memory_order_acquire))
        return xcb;
    // Kept open: the functions are called until the process ends.
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    Find(library, "xcb_wait_for_reply", found.waitForReply);
    Find(library, "xcb_wait_for_reply64", found.waitForReply64);
    Find(library, "xcb_wait_for_event", found.waitForEvent);
    Find(library, "xcb_wait_for_special_event", found.waitForSpecialEvent);
    Find(library, "xcb_request_check", found.requestCheck);
    Find(library, "xcb_connection_has_error", found.hasError);
    if (!found.waitForReply || !found.waitForReply64 || !found.waitForEvent || !found.waitForSpecialEvent ||
        !found.requestCheck || !found.hasError)
        return nullptr;
    g_xcb.store(&found, std::memory_order_release);
    return &found;
}

// Called only by code that uses libxcb, so it is loaded.
const Xcb& Library()
{
    const Xcb* xcb = LoadedXcb();
    if (!xcb) {
        std::fputs("libxcb.so.1 with its waiting functions is not among the loaded libraries\n", stderr);
        std::abort();
    }
    return *xcb;
}

// A wait came back without an answer: when the connection broke, the handler.
void CheckConnection(const Xcb& xcb, xcb_connection_t* connection)
{
    void (*handler)() = g_onBroken.load(std::memory_order_acquire);
    if (handler && connection && xcb.hasError(connection) != 0)
        handler();
}

} // namespace

void WatchXConnections(void (*handler)())
{
    // Found now where libxcb is loaded, so that a wait rarely looks it up.
    LoadedXcb();
    g_onBroken.store(handler, std::memory_order_release);
}

} // namespace Platform

// The program's own libxcb functions (exported by a program that exports its
// symbols, so the libraries of the process call these).
extern "C" {

__attribute__((visibility("default"))) void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request,
                                                                xcb_generic_error_t** e)
{
    const auto& xcb = Platform::Library();
    void* reply = xcb.waitForReply(c, request, e);
    if (!reply)
        Platform::CheckConnection(xcb, c);
    return reply;
}

__attribute__((visibility("default"))) void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request,
                                                                  xcb_generic_error_t** e)
{
    const auto& xcb = Platform::Library();
    void* reply = xcb.waitForReply64(c, request, e);
    if (!reply)
        Platform::CheckConnection(xcb, c);
    return reply;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c)
{
    const auto& xcb = Platform::Library();
    xcb_generic_event_t* event = xcb.waitForEvent(c);
    if (!event)
        Platform::CheckConnection(xcb, c);
    return event;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_wait_for_special_event(xcb_connection_t* c,
                                                                                      xcb_special_event_t* se)
{
    const auto& xcb = Platform::Library();
    xcb_generic_event_t* event = xcb.waitForSpecialEvent(c, se);
    if (!event)
        Platform::CheckConnection(xcb, c);
    return event;
}

// No error is also what a broken connection answers.
__attribute__((visibility("default"))) xcb_generic_error_t* xcb_request_check(xcb_connection_t* c,
                                                                             xcb_void_cookie_t cookie)
{
    const auto& xcb = Platform::Library();
    xcb_generic_error_t* error = xcb.requestCheck(c, cookie);
    if (!error)
        Platform::CheckConnection(xcb, c);
    return error;
}

} // extern "C"
