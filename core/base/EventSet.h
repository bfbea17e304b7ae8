#pragma once
// Lets one thread wait until others have signalled: one manual-reset event per
// component id, set once the id has been signalled its target number of
// times. The entries are made before the threads start; one thread signals
// and another waits.
#include "platform/Event.h"

#include <map>
#include <memory>
#include <vector>

class EventSet {
public:
    // One entry per distinct id, unsignalled, with target count 1.
    explicit EventSet(const std::vector<int>& componentIds);

    // Unknown ids are ignored.
    void SetTargetCount(int id, int count);
    // Counts one signal; sets the id's event when the count reaches the
    // target. False for an unknown id.
    bool Signal(int id);
    // How many signals each id still lacks; only ids not yet at their target.
    std::map<int, int> Outstanding() const;
    // Waits until every event is set; milliseconds < 0 waits forever. False on
    // time-out; an empty set returns true at once.
    bool WaitAll(int milliseconds);
    // The descriptor of an event not set yet (readable once it is set); -1
    // when every event is set. Any thread.
    int PendingFd() const;

private:
    struct Entry {
        std::unique_ptr<Platform::Event> event;
        int signalCount = 0;
        int targetCount = 1;
    };
    std::map<int, Entry> entries_;
};
