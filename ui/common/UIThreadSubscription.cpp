#include "ui/common/UIThreadSubscription.h"

#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "ui/common/UIThreadHelper.h"

#include <QPointer>

#include <memory>

namespace UI_Common {

struct UIThreadSubscription::Target {
    QPointer<QObject> owner; // read on the UI thread only
    Handler handler;

    static int Dispatch(const EventArgs* args)
    {
        auto* target = static_cast<Target*>(args->context);
        QObject* owner = target->owner;
        return owner ? target->handler(owner, args) : 0;
    }
};

UIThreadSubscription::UIThreadSubscription(int subscriber, std::initializer_list<std::uint32_t> events, QObject* owner,
                                           Handler handler)
    : subscriber_(subscriber), events_(events), target_(std::make_unique<Target>(Target{owner, handler})),
      bridge_(UIThreadHelper::CreateKept(&Target::Dispatch, target_.get()))
{
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->RegisterEventHandler(subscriber_, static_cast<int>(id),
                                                                &UIThreadHelper::EventHandler, bridge_);
}

UIThreadSubscription::~UIThreadSubscription()
{
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->UnregisterEventHandler(subscriber_, static_cast<int>(id), bridge_);
    // What the event manager still dispatches is dropped by the bridge, which
    // stays for the process; the target goes with this object.
    bridge_->Disarm();
}

} // namespace UI_Common
