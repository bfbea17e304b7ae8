#pragma once
// Runs a function on the thread of an event manager's loop, as a message of
// its own, and waits until it has returned: every message posted before it
// has been handled by then.
#include "core/base/ComponentId.h"
#include "core/host/EventManager.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace KxTest {

inline constexpr std::uint32_t kEventLoopCallEvent = 0x9F01;

inline void RunOnEventLoop(Core::EventManager& manager, const std::function<void()>& fn)
{
    struct Call {
        const std::function<void()>* fn;
        std::atomic<bool> done{false};
    } call{&fn};
    const EventHandler run = [](const EventArgs* args) {
        auto* c = reinterpret_cast<Call*>(args->lParam);
        (*c->fn)();
        c->done.store(true);
        return 0;
    };
    // One handler per manager, registered again at will.
    manager.RegisterEventHandler(ComponentId::Utilities, static_cast<int>(kEventLoopCallEvent), run, &manager);
    // Before the event window exists the post is refused; try again.
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.PostEvent(kEventLoopCallEvent, 0, reinterpret_cast<Platform::LParam>(&call)); }));
    // No deadline: the call refers to this frame, so it must have run before
    // the frame goes. A loop that never gets to it is a hang, which the
    // test's time limit ends.
    while (!call.done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace KxTest
