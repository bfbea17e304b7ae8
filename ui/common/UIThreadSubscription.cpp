#include "ui/common/UIThreadSubscription.h"

#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "ui/common/UIThreadHelper.h"

#include <QPointer>

#include <memory>
#include <mutex>

namespace UI_Common {

struct UIThreadSubscription::Target {
    QPointer<QObject> owner; // read and cleared on the UI thread only
    Handler handler;
    UIThreadHelper bridge;

    Target(QObject* owner_, Handler handler_) : owner(owner_), handler(handler_), bridge(&Dispatch, this) {}

    static int Dispatch(const EventArgs* args)
    {
        auto* target = static_cast<Target*>(args->context);
        QObject* owner = target->owner;
        return owner ? target->handler(owner, args) : 0;
    }
};

namespace {

// Every bridge made, kept for the process: a dispatch already under way may
// still reach one after its subscription ended.
std::mutex& KeptLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::unique_ptr<UIThreadSubscription::Target>>& Kept()
{
    static std::vector<std::unique_ptr<UIThreadSubscription::Target>> kept;
    return kept;
}

} // namespace

UIThreadSubscription::UIThreadSubscription(int subscriber, std::initializer_list<std::uint32_t> events, QObject* owner,
                                           Handler handler)
    : subscriber_(subscriber), events_(events)
{
    auto target = std::make_unique<Target>(owner, handler);
    target_ = target.get();
    {
        std::lock_guard guard(KeptLock());
        Kept().push_back(std::move(target));
    }
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->RegisterEventHandler(subscriber_, static_cast<int>(id),
                                                                &UIThreadHelper::EventHandler, &target_->bridge);
}

UIThreadSubscription::~UIThreadSubscription()
{
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->UnregisterEventHandler(subscriber_, static_cast<int>(id), &target_->bridge);
    // What the event manager still dispatches is dropped.
    target_->owner = nullptr;
    target_->bridge.Disarm();
}

} // namespace UI_Common
