#pragma once
// The common frame of the per-display feature runtimes (GPU scaling,
// variable refresh, virtual resolution): a list of one record per display of
// the maker's GPUs that is part of the current desktop, rebuilt on the next
// query after a display change marked it stale (or while it is empty), and
// the lifecycle around it.
//
// The list is rebuilt by whichever thread asks (the main thread preloading,
// the UI thread's page models) while the other may read or set, so the list,
// the rebuild and the setters run under one lock, and queries hand out
// copies. The event handler runs on the main thread and only marks the list
// stale (an atomic flag) or clears the once-only notice marker.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/base/VyxApi.h"
#include "core/host/Foundations.h"

#include <atomic>
#include <optional>
#include <vector>

namespace Core {
struct DisplayRecord;
}

namespace Runtime {

// The display's identity as the display runtimes and the page use it: the
// library's identity with an unknown logical adapter (-1) replaced by the
// adapter index of the display's GPU.
VyxDisplayID CompletedDisplayId(const Core::DisplayRecord& display);

template <class Record>
class PerDisplayRuntime : public Foundations::IRuntimeLifecycleParticipant {
public:
    PerDisplayRuntime(const PerDisplayRuntime&) = delete;
    PerDisplayRuntime& operator=(const PerDisplayRuntime&) = delete;

    // Rebuilds the list when it is stale or empty.
    void Refresh();
    // Refresh, then a copy of the record at that index; none when the index
    // is negative or past the end. Callers ask 0, 1, 2, ... until none.
    std::optional<Record> GetDisplay(int index);
    // Refresh, then a copy of the whole list, taken at one moment.
    std::vector<Record> GetDisplays();
    // Refresh, then a copy of the first record whose identity equals id
    // (VyxDisplayID::Equals); none when no record matches.
    std::optional<Record> FindDisplay(const VyxDisplayID& id);
    // The list is stale: the next query rebuilds it.
    void MarkDirty() { dirty_.store(true); }

    // Foundations::IRuntimeLifecycleParticipant
    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void OnActiveUIChanged(int, int, int, int) override {}
    void Pause() override;
    void Unpause() override;
    int GetComponentId() const override { return componentId_; }

    // The handler subscribed to the runtime's events, the runtime as context.
    static int OnEvent(const EventArgs* args);

protected:
    // featureName: the name in "Initialize (<NAME> NOT SUPPORTED)";
    // events: the ids the runtime listens to while preloaded.
    PerDisplayRuntime(int componentId, const char* featureName, std::vector<int> events);
    ~PerDisplayRuntime() = default;

    // The runtime's own reads for one display of the desktop; id is complete.
    virtual Record ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display) = 0;
    // After a rebuild that saw at least one display, under the lock.
    virtual void AfterRebuild(const std::vector<Record>&) {}
    // Any other event than the display change (which only marks the list stale).
    virtual void OnOtherEvent(const EventArgs&) {}

    // Under the lock, with the list fresh: the first record whose identity
    // equals id, null when none.
    Record* FindLocked(const VyxDisplayID& id);
    // Refresh, with the lock held.
    void RefreshLocked();

    SemaphoreLock lock_;

private:
    void Subscribe();
    void Unsubscribe();

    const int componentId_;
    const char* const featureName_;
    const std::vector<int> events_;
    std::vector<Record> records_;
    std::atomic<bool> dirty_{true};
    // Lifecycle calls come on the main thread only. Preloaded: from Preload
    // to Unload or Destroy; only then does Unpause subscribe.
    bool preloaded_ = false;
    bool subscribed_ = false;
};

} // namespace Runtime
