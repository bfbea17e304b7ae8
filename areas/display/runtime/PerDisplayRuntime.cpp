/*
 * Keeps one record per desktop display for a feature runtime and rebuilds the list lazily.
 * Display-change and driver-key events mark the list stale; the next query takes the lock, and
 * RefreshLocked matches the displays against the desktops, has the derived class read each match
 * and may raise the once-only notice. Preload fills the list and subscribes the handlers, Pause
 * and Unpause remove and restore them, and Unload or Destroy ends the subscription. The handlers
 * are static and reach their runtime through the context pointer, so they must be unregistered
 * before the object goes away.
 */
#include "areas/display/runtime/PerDisplayRuntime.h"

#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/OnceNotice.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"

#include <algorithm>
#include <string>

namespace Runtime {

namespace {

// Where each GPU's driver key lies, followed by its driver path.
constexpr const char* kGpuClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";

} // namespace

VyxDisplayID CompletedDisplayId(const Core::DisplayRecord& display)
{
    VyxDisplayID id = display.displayId;
    if (id.logicalAdapterIndex == -1)
        id.logicalAdapterIndex = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(display.gpuBdf);
    return id;
}

template <class Record>
PerDisplayRuntime<Record>::PerDisplayRuntime(int componentId, const char* featureName,
                                             std::optional<DisplayFeatureNotice> notice)
    : componentId_(componentId), featureName_(featureName), notice_(notice),
      events_(notice ? std::vector<int>{WM_DISPLAYCHANGE_GROUPED, KX_EVENT_RESTORE_FACTORY_DEFAULTS}
                     : std::vector<int>{WM_DISPLAYCHANGE_GROUPED})
{
}

template <class Record>
void PerDisplayRuntime<Record>::Refresh()
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
}

template <class Record>
void PerDisplayRuntime<Record>::RefreshLocked()
{
    // An empty list is rebuilt on every query even when not stale, so with no display listed each
    // query reads the system again.
    if (!records_.empty() && !dirty_.load())
        return;
    // Cleared before the reads: a display change during the rebuild marks
    // the new list stale again.
    dirty_.store(false);
    records_.clear();
    const std::vector<Core::DisplayRecord> displays = ServiceLocator::GetSystemServices()->GetAllOvrinDisplays();
    records_.reserve(displays.size());
    // The desktops once per rebuild; a display outside them gets no record.
    const std::vector<DesktopTopology> desktops = ServiceLocator::GetDnDServices()->GetTopology();
    const auto inDesktop = [&desktops](const VyxDisplayID& id) {
        for (const DesktopTopology& desktop : desktops)
            for (const TopologyDisplay& d : desktop.displays)
                if (VyxDisplayID::Equals(d.display, id))
                    return true;
        return false;
    };
    for (const Core::DisplayRecord& display : displays) {
        const VyxDisplayID id = CompletedDisplayId(display);
        if (!inDesktop(id))
            continue;
        Record record = ReadDisplay(id, display);
        // Set here for every record type, as ReadDisplay may leave the id unset; FindLocked
        // compares against this completed id, not the one with adapter -1.
        record.id = id;
        records_.push_back(record);
    }
    // Evaluated on every rebuild; the stored marker, not this class, keeps a second rebuild from
    // raising the notification again.
    if (notice_ &&
        std::any_of(records_.begin(), records_.end(), [this](const Record& r) { return HasNoticedFeature(r); }))
        RaiseNotificationOnce(notice_->markerKey, notice_->notificationId);
}

template <class Record>
std::optional<Record> PerDisplayRuntime<Record>::GetDisplay(int index)
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    // With two records, indexes 0 and 1 give a copy and 2 gives none. Each call may rebuild the
    // list, so a walk by index can span two lists where GetDisplays cannot.
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size())
        return std::nullopt;
    return records_[static_cast<std::size_t>(index)];
}

template <class Record>
std::vector<Record> PerDisplayRuntime<Record>::GetDisplays()
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    return records_;
}

template <class Record>
std::optional<Record> PerDisplayRuntime<Record>::FindDisplay(const VyxDisplayID& id)
{
    SemaphoreLockGuard guard(lock_);
    RefreshLocked();
    // The copy is made while the lock is held, because the pointer goes into records_ and the next
    // rebuild clears that.
    if (const Record* record = FindLocked(id))
        return *record;
    return std::nullopt;
}

template <class Record>
Record* PerDisplayRuntime<Record>::FindLocked(const VyxDisplayID& id)
{
    for (Record& record : records_)
        if (VyxDisplayID::Equals(record.id, id))
            return &record;
    return nullptr;
}

template <class Record>
int PerDisplayRuntime<Record>::Initialize()
{
    // A local copy, since the call takes a pointer to a plain int and componentId_ is const. Here
    // 0 reports an available component and 1 an unsupported one.
    int id = componentId_;
    if (ServiceLocator::GetPreferences()->IsComponentAvailable(&id))
        return 0;
    Log::ErrorF(componentId_, "Initialize (%s NOT SUPPORTED)", featureName_);
    return 1;
}

template <class Record>
int PerDisplayRuntime<Record>::Preload()
{
    preloaded_ = true;
    Refresh();
    Subscribe();
    return 1;
}

template <class Record>
void PerDisplayRuntime<Record>::Unload()
{
    preloaded_ = false;
    Unsubscribe();
    // Without handlers a display change would go unnoticed, so the list is left stale and the next
    // query reads it anew.
    MarkDirty();
}

template <class Record>
void PerDisplayRuntime<Record>::Destroy()
{
    preloaded_ = false;
    Unsubscribe();
    MarkDirty();
}

template <class Record>
void PerDisplayRuntime<Record>::Pause()
{
    Unsubscribe();
}

// The lifecycle resumes every runtime it knows, also one it never preloaded
// (its Initialize failed) or has unloaded: only a preloaded runtime listens
// again, as nothing would remove the subscription of any other.
template <class Record>
void PerDisplayRuntime<Record>::Unpause()
{
    if (preloaded_)
        Subscribe();
}

template <class Record>
void PerDisplayRuntime<Record>::Subscribe()
{
    // Makes a repeated call harmless: an Unpause right after Preload does not register the
    // handlers a second time.
    if (subscribed_)
        return;
    Core::EventManager* events = ServiceLocator::GetEventManager();
    for (int eventId : events_)
        events->RegisterEventHandler(componentId_, eventId, &PerDisplayRuntime::OnEvent, this);
    subscribed_ = true;
    WatchDriverKeys();
}

template <class Record>
void PerDisplayRuntime<Record>::WatchDriverKeys()
{
    Core::EventManager* events = ServiceLocator::GetEventManager();
    for (const Core::GPURecord& gpu : ServiceLocator::GetSystemServices()->GetGPUs()) {
        // An empty path would leave the bare class key, which belongs to no single GPU.
        if (gpu.GetDriverPath().empty())
            continue;
        const std::string key = kGpuClassKey + gpu.GetDriverPath();
        unsigned watch = 0;
        // Nonzero means the watch was not made; only this GPU goes unwatched and the loop carries
        // on with the others.
        if (events->CreateRegistryEvent(Platform::Hive::LocalMachine, key.c_str(), &watch) != 0) {
            Log::WarningF(componentId_, "Cannot follow the driver's values under %s", key.c_str());
            continue;
        }
        const int id = static_cast<int>(watch);
        // GPUs may yield the same watch id when they share a key; the handler is registered once
        // per id, so one change is not announced twice by this runtime.
        if (std::find(watches_.begin(), watches_.end(), id) != watches_.end())
            continue;
        watches_.push_back(id);
        events->RegisterEventHandler(componentId_, id, &PerDisplayRuntime::OnDriverKeyEvent, this);
    }
}

template <class Record>
void PerDisplayRuntime<Record>::Unsubscribe()
{
    if (!subscribed_)
        return;
    Core::EventManager* events = ServiceLocator::GetEventManager();
    for (int eventId : events_)
        events->UnregisterEventHandler(componentId_, eventId, this);
    // The watches stay made: another runtime may share them.
    for (int watch : watches_)
        events->UnregisterEventHandler(componentId_, watch, this);
    // Must be emptied along with the handlers: an id left here would be found by WatchDriverKeys
    // on the next Subscribe and skipped, leaving that key without a handler.
    watches_.clear();
    subscribed_ = false;
}

template <class Record>
int PerDisplayRuntime<Record>::OnEvent(const EventArgs* args)
{
    if (!args || !args->context)
        return 0;
    auto* self = static_cast<PerDisplayRuntime*>(args->context);
    if (args->eventId == WM_DISPLAYCHANGE_GROUPED)
        self->MarkDirty();
    else if (args->eventId == KX_EVENT_RESTORE_FACTORY_DEFAULTS)
        self->ForgetNotice();
    return 0;
}

template <class Record>
int PerDisplayRuntime<Record>::OnDriverKeyEvent(const EventArgs* args)
{
    if (!args || !args->context)
        return 0;
    auto* self = static_cast<PerDisplayRuntime*>(args->context);
    // Every change, also one while the list is stale already: a page in view
    // reads the features for each.
    self->MarkDirty();
    // The component id travels as the first parameter, so a listener can tell which runtime's
    // features changed. The list is marked stale before posting, so a listener that queries in
    // response gets a rebuild.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_DISPLAY_FEATURES_CHANGED,
                                                 static_cast<Platform::WParam>(self->componentId_), 0);
    return 0;
}

template <class Record>
void PerDisplayRuntime<Record>::ForgetNotice()
{
    if (!notice_)
        return;
    RegistryAccess::DeleteValue(notice_->markerKey, OnceNoticeMarker);
    // Deleting the marker alone raises nothing, because the notice is considered only during a
    // rebuild; marking the list stale makes the next query do one.
    MarkDirty();
}

// The member bodies live in this source file rather than the header, so each record type needs its
// instantiation here; a runtime with a new record type would otherwise fail to link.
template class PerDisplayRuntime<DisplayScalingState>;
template class PerDisplayRuntime<GlidraDisplayState>;
template class PerDisplayRuntime<DravexDisplayState>;

} // namespace Runtime
