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
// stale (an atomic flag), tells of it, or clears the once-only notice marker.
//
// The driver keeps the display features below each GPU's driver key, where
// another program may change them too: while preloaded, the runtime watches
// those keys, and a change marks the list stale and is announced as
// KX_EVENT_DISPLAY_FEATURES_CHANGED with the runtime's component id, so that
// a page in view reads the features again.
//
// A runtime may tell the user once (OnceNotice.h) when a rebuild lists a
// display that has its feature; restoring factory defaults forgets that the
// notice was given, and the runtime then also listens to that event.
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

// The once-only notice of a runtime: the key of its marker and the
// notification raised.
struct DisplayFeatureNotice {
    const char* markerKey;
    int notificationId;
};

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
    // notice: the runtime's once-only notice, if it gives one.
    PerDisplayRuntime(int componentId, const char* featureName,
                      std::optional<DisplayFeatureNotice> notice = std::nullopt);
    ~PerDisplayRuntime() = default;

    // The runtime's own reads for one display of the desktop; id is complete.
    virtual Record ReadDisplay(const VyxDisplayID& id, const Core::DisplayRecord& display) = 0;
    // With a notice: whether the record's display has the feature the notice
    // tells of. A rebuild that saw at least one display and lists such a
    // record gives the notice, unless it was given before.
    virtual bool HasNoticedFeature(const Record&) const { return false; }

    // Under the lock, with the list fresh: the first record whose identity
    // equals id, null when none.
    Record* FindLocked(const VyxDisplayID& id);
    // Refresh, with the lock held.
    void RefreshLocked();

    SemaphoreLock lock_;

private:
    void Subscribe();
    void Unsubscribe();
    // Watches every GPU's driver key (a watch of the key already made is
    // shared) and listens to it.
    void WatchDriverKeys();
    // The handler of those watches: the list is stale, and that is said.
    static int OnDriverKeyEvent(const EventArgs* args);
    // Restoring factory defaults: the notice is given again when due.
    void ForgetNotice();

    const int componentId_;
    const char* const featureName_;
    const std::optional<DisplayFeatureNotice> notice_;
    // The ids the runtime listens to while preloaded.
    const std::vector<int> events_;
    // The registry watches of the GPUs' driver keys it listens to while
    // subscribed (main thread only).
    std::vector<int> watches_;
    std::vector<Record> records_;
    std::atomic<bool> dirty_{true};
    // Lifecycle calls come on the main thread only. Preloaded: from Preload
    // to Unload or Destroy; only then does Unpause subscribe.
    bool preloaded_ = false;
    bool subscribed_ = false;
};

} // namespace Runtime
