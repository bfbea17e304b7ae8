#pragma once
// Delivering an event to a page on this thread (the UI thread) and knowing
// that it has been handled: the event is posted, then a marker event of no
// one else's, and this thread runs its events until the marker has come
// through the event manager. The manager hands events on in order, so the
// page has handled the event by then. The marker is subscribed while the
// object lives.
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "platform/Types.h"
#include "tests/support/TempMachine.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace KxTest {

class MarkedEvents {
public:
    // marker: an event id that nothing else of the test handles.
    explicit MarkedEvents(std::uint32_t marker, int subscriber = ComponentId::DisplayUi)
        : marker_(marker), subscriber_(subscriber)
    {
        ServiceLocator::GetEventManager()->RegisterEventHandler(subscriber_, marker_, &Mark, this);
    }
    ~MarkedEvents() { ServiceLocator::GetEventManager()->UnregisterEventHandler(subscriber_, marker_, this); }
    MarkedEvents(const MarkedEvents&) = delete;
    MarkedEvents& operator=(const MarkedEvents&) = delete;


    // Posts the event through the event manager, then the marker, and waits
    // for the marker.
    void Post(std::uint32_t eventId, Platform::WParam wParam = 0, Platform::LParam lParam = 0)
    {
        const int target = marks_.load() + 1;
        ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(eventId, wParam, lParam));
        ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(marker_, 0, 0));
        ASSERT_TRUE(KxTest::RunEventsUntil([&] { return marks_.load() >= target; }, kWaitMs));
    }

    // The same from another process: kxdesktop posts the event, then the
    // marker, to the host's event window.
    void PostFromAnotherProcess(std::uint32_t eventId)
    {
        const int target = marks_.load() + 1;
        for (std::uint32_t id : {eventId, marker_}) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", id);
            std::string output;
            ASSERT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", text, "0", "0"}, &output), 0) << output;
        }
        ASSERT_TRUE(KxTest::RunEventsUntil([&] { return marks_.load() >= target; }, kWaitMs));
    }

private:
    static constexpr int kWaitMs = 60000;

    static int Mark(const EventArgs* args)
    {
        ++static_cast<MarkedEvents*>(args->context)->marks_;
        return 0;
    }

    const std::uint32_t marker_;
    const int subscriber_;
    std::atomic<int> marks_{0};
};

} // namespace KxTest
