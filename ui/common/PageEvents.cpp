/*
 * Ties a list of event ids to one bridge object at a time. Attach swaps in a fresh bridge and
 * registers it for the ids, while Subscribe and Unsubscribe only switch the registrations of the
 * current one. One mutex covers bridge_ together with its registrations.
 */
#include "ui/common/PageEvents.h"

#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "ui/common/UIThreadHelper.h"

namespace UI_Common {

PageEvents::PageEvents(int subscriber, std::vector<std::uint32_t> events, ::EventHandler handler, void* context)
    : subscriber_(subscriber), events_(std::move(events)), handler_(handler), context_(context)
{
}

PageEvents::~PageEvents()
{
    Detach();
}

void PageEvents::Attach()
{
    Detach();
    {
        // The block releases the lock before Subscribe, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard guard(lock_);
        bridge_ = UIThreadHelper::CreateKept(handler_, context_);
    }
    Subscribe();
}

void PageEvents::Detach()
{
    // One hold of the lock: a Subscribe from another thread in between would
    // register the old bridge again, for good.
    std::lock_guard guard(lock_);
    if (!bridge_)
        return;
    // Unregistering needs bridge_ to name the registrations, so it comes before the pointer is
    // cleared.
    UnregisterLocked();
    bridge_->Disarm();
    bridge_ = nullptr;
}

void PageEvents::Subscribe()
{
    std::lock_guard guard(lock_);
    if (!bridge_)
        return;
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->RegisterEventHandler(subscriber_, static_cast<int>(id),
                                                                &UIThreadHelper::EventHandler, bridge_);
}

void PageEvents::Unsubscribe()
{
    std::lock_guard guard(lock_);
    if (bridge_)
        UnregisterLocked();
}

void PageEvents::UnregisterLocked()
{
    for (std::uint32_t id : events_)
        ServiceLocator::GetEventManager()->UnregisterEventHandler(subscriber_, static_cast<int>(id), bridge_);
}

} // namespace UI_Common
