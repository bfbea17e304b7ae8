/*
 * Keeps a map of event entries, one per id, filled in the constructor. Signal counts up towards an
 * entry's target and sets its event, which WaitAll blocks on. Targets belong before the
 * signalling, because only Signal compares them with the count.
 */
#include "core/base/EventSet.h"

EventSet::EventSet(const std::vector<int>& componentIds)
{
    for (int id : componentIds)
        if (!entries_.contains(id))
            entries_.emplace(id, Entry{std::make_unique<Platform::Event>(true, false)});
}

void EventSet::SetTargetCount(int id, int count)
{
    if (auto it = entries_.find(id); it != entries_.end())
        it->second.targetCount = count;
}

bool EventSet::Signal(int id)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    Entry& entry = it->second;
    // With a target of 3 the third signal sets the event; a fourth only raises the count, since
    // the test is for equality.
    if (++entry.signalCount == entry.targetCount)
        entry.event->Set();
    return true;
}

std::map<int, int> EventSet::Outstanding() const
{
    std::map<int, int> outstanding;
    for (const auto& [id, entry] : entries_)
        if (entry.signalCount < entry.targetCount)
            outstanding.emplace(id, entry.targetCount - entry.signalCount);
    return outstanding;
}

bool EventSet::WaitAll(int milliseconds)
{
    if (entries_.empty())
        return true;
    std::vector<Platform::Event*> events;
    events.reserve(entries_.size());
    for (auto& [id, entry] : entries_)
        events.push_back(entry.event.get());
    return Platform::WaitForAll(events, milliseconds);
}

int EventSet::PendingFd() const
{
    // The map is ordered, so the lowest unset id wins.
    for (const auto& [id, entry] : entries_)
        if (!entry.event->IsSet())
            return entry.event->Fd();
    return -1;
}
