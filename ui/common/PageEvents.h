#pragma once
// The events of a shell or an application page, carried to the UI thread:
// each UI thread gets a bridge of its own (Attach, on that thread), and the
// subscriptions can be dropped and taken again from the main thread (Pause,
// Unpause). Bridges are kept for the process and disarmed when detached: the
// event manager may still be dispatching to one after it was unsubscribed.
#include "core/base/EventIds.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace UI_Common {

class UIThreadHelper;

class PageEvents {
public:
    // The handler runs on the UI thread with context as the event's context.
    PageEvents(int subscriber, std::vector<std::uint32_t> events, ::EventHandler handler, void* context);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // UI thread: a new bridge for this thread, subscribed.
    void Attach();
    // Unsubscribed, and no bridge until the next Attach.
    void Detach();
    // Any thread; nothing without a bridge.
    void Subscribe();
    void Unsubscribe();

private:
    // With the lock held and a bridge.
    void UnregisterLocked();

    const int subscriber_;
    const std::vector<std::uint32_t> events_;
    const ::EventHandler handler_;
    void* const context_;
    std::mutex lock_;
    UIThreadHelper* bridge_ = nullptr;
};

} // namespace UI_Common
