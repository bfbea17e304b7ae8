#pragma once
// The events of a model that lives on the UI thread: subscribed for it with
// the event manager and carried over to the UI thread (UIThreadHelper), where
// the handler runs while the model lives. The subscription ends with this
// object (PageEvents: its bridge stays for the process, disarmed).
// Made and destroyed on the UI thread.
#include "core/base/EventIds.h"
#include "ui/common/PageEvents.h"

#include <QObject>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace UI_Common {

class UIThreadSubscription {
public:
    // Runs on the UI thread with the living owner; its result goes back to
    // the event manager.
    using Handler = int (*)(QObject* owner, const EventArgs* args);

    UIThreadSubscription(int subscriber, std::initializer_list<std::uint32_t> events, QObject* owner, Handler handler);
    ~UIThreadSubscription();
    UIThreadSubscription(const UIThreadSubscription&) = delete;
    UIThreadSubscription& operator=(const UIThreadSubscription&) = delete;

private:
    struct Target;

    std::unique_ptr<Target> target_;
    PageEvents events_;
};

} // namespace UI_Common
