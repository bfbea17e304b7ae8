/*
 * Answers questions about groups of displays that form one desktop and changes those groups,
 * handing the work to a WydexManager and caching what it returns. Queries and group changes run
 * inside Frame, which takes the lock and refuses them while paused. Each cached answer has a stale
 * flag: a query refills the answer when the flag is set, then subscribes to an event that will set
 * it again. Changes made here set the topology and quick-setup flags themselves through
 * MarkChanged. Pause and Unpause drop and restore the event registrations, using the subscribed
 * flags as the record of what to restore.
 */
#include "areas/display/runtime/DnDServices.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"

#include <climits>
#include <set>
#include <string>
#include <utility>

namespace Runtime {

namespace {

constexpr int kDnd = ComponentId::DndRuntime;
constexpr int kLogDebug = 0;
constexpr int kLogError = 2;

// Absolute position of a display: its desktop's origin plus its offset.
std::pair<long long, long long> DndPlace(const DesktopTopology& desktop, const TopologyDisplay& d)
{
    // Widened before adding, so a sum beyond the int range stays exact: 2,000,000,000 plus
    // 200,000,000 gives 2,200,000,000 instead of overflowing.
    return {static_cast<long long>(desktop.originX) + d.offsetX, static_cast<long long>(desktop.originY) + d.offsetY};
}

} // namespace

DnDServices::DnDServices() = default;

DnDServices::~DnDServices() = default;

// Runs work under the lock and returns its result, or returns refusal without running it while
// paused. The exit line is written before the guard releases the lock, so nested calls log as
// nested pairs. refusalName replaces name in the error line only.
template <class R, class F>
R DnDServices::Frame(const char* name, R refusal, F&& work, const char* refusalName)
{
    Log::WriteF(kLogDebug, kDnd, "%s %s", "ENTER:", name);
    SemaphoreLockGuard guard(lock_);
    R result = refusal;
    if (paused_)
        Log::WriteF(kLogError, kDnd, "DnDServices::%s() called while Paused", refusalName ? refusalName : name);
    else
        result = work();
    Log::WriteF(kLogDebug, kDnd, "%s %s", "EXIT: ", name);
    return result;
}

int DnDServices::GetComponentId() const
{
    return kDnd;
}

// Creates the manager on first use. Callers hold the lock, which keeps two threads from both
// creating one.
WydexManager& DnDServices::Manager()
{
    if (!manager_)
        manager_ = std::make_unique<WydexManager>();
    return *manager_;
}

Core::EventManager* DnDServices::Events()
{
    if (!events_)
        events_ = ServiceLocator::GetEventManager();
    return events_;
}

// Registers the handler once per event: flag is the caller's subscribed member for that event, and
// queries may call this after every refill without registering twice.
void DnDServices::Subscribe(int eventId, bool& flag)
{
    if (flag)
        return;
    Events()->RegisterEventHandler(kDnd, eventId, &DnDServices::OnEvent, this);
    flag = true;
}

void DnDServices::Unsubscribe(int eventId)
{
    Events()->UnregisterEventHandler(kDnd, eventId, this);
}

// Leaves the flags set because Unpause reads them to know which events to register again; Destroy
// clears them itself.
void DnDServices::UnregisterSubscribed()
{
    if (subscribedDisplayChange_)
        Unsubscribe(static_cast<int>(Platform::WM_DISPLAYCHANGE));
    if (subscribedGpusDirty_)
        Unsubscribe(static_cast<int>(KX_EVENT_GPUS_DIRTY));
    if (subscribedDisplaysDirty_)
        Unsubscribe(static_cast<int>(KX_EVENT_DISPLAYS_DIRTY));
}

void DnDServices::SubscribeDisplayEvents()
{
    Subscribe(static_cast<int>(Platform::WM_DISPLAYCHANGE), subscribedDisplayChange_);
    Subscribe(static_cast<int>(KX_EVENT_GPUS_DIRTY), subscribedGpusDirty_);
    Subscribe(static_cast<int>(KX_EVENT_DISPLAYS_DIRTY), subscribedDisplaysDirty_);
}

// Callers must hold the lock. An empty list counts as not yet read, so while no desktop is found
// every call asks the manager again, even with the stale flag clear.
void DnDServices::RefreshTopology()
{
    WydexManager& manager = Manager();
    if (!topology_.empty() && !topologyStale_)
        return;
    topology_ = manager.GetTopology();
    topologyStale_ = false;
    Subscribe(static_cast<int>(Platform::WM_DISPLAYCHANGE), subscribedDisplayChange_);
}

// Only flags are set: topology_ keeps its contents until the next refresh, so pointers into it
// stay valid for the rest of a locked operation. The supported and enough-displays answers are
// left to the GPU and display events.
void DnDServices::MarkChanged()
{
    // The library's own view too: the display change it announces may not
    // have arrived yet.
    VyxApi::SetDirty();
    topologyStale_ = true;
    quickSetupOnSingleGpuStale_ = true;
    quickSetupGpuStale_ = true;
}

int DnDServices::EnableWydex(int mode)
{
    return EnableWydex(mode, nullptr);
}

int DnDServices::EnableWydex(int mode, WydexEnableResult* result)
{
    // Cleared before Frame, so a refusal while paused or a failed enable leaves the caller with
    // default values, not those of an earlier call.
    if (result)
        *result = {};
    return Frame("EnableWydex", -1, [&] { return EnableLocked(mode, result); });
}

int DnDServices::EnableLocked(int mode, WydexEnableResult* result)
{
    // Goes through the public method, taking the lock a second time, which the recursive lock
    // allows. The call also refills quickSetupGpu_ when stale, so it has to come before the read
    // below.
    if (mode == 1 && !IsEasyWydexAvailable(1))
        return -1;
    const int gpu = quickSetupGpu_;
    // Null means no restriction to one GPU, which is what modes other than 1 get. The pointer
    // refers to the local copy, which outlives both manager calls.
    const int* restriction = mode == 1 ? &gpu : nullptr;
    int adapter = -1;
    int index = Manager().EnableExistingSLS(restriction, &adapter);
    bool created = false;
    // Here -1 means no stored group was re-enabled, so one is created from the current desktops. A
    // refusal has its own value and must not reach this branch; it is turned into -1 for the
    // caller below.
    if (index == -1) {
        RefreshTopology();
        index = Manager().CreateSLS(restriction, topology_, &adapter);
        created = index != -1;
    } else if (index == WydexManager::kEnableRefused) {
        // The driver keeps the stored group of these displays as it is: a
        // second group of them is not made behind its back.
        index = -1;
    }
    // Whatever the library did, the desktops are read again at the next query.
    MarkChanged();
    if (result && index != -1)
        *result = {index, adapter, created};
    return index;
}

bool DnDServices::DisableWydex()
{
    return Frame("DisableWydex", false, [&] {
        // DisableSLS works from the desktops passed to it, so a stale list is read again first.
        // The change is marked whether or not the call succeeds.
        RefreshTopology();
        const bool ok = Manager().DisableSLS(topology_);
        MarkChanged();
        return ok;
    });
}

bool DnDServices::DeleteWydex()
{
    return Frame("DeleteWydex", false, [&] {
        const bool ok = Manager().DeleteSLS();
        MarkChanged();
        return ok;
    });
}

bool DnDServices::DeleteWydex(int adapterIndex, int slsMapIndex)
{
    return Frame("DeleteWydex", false, [&] {
        const bool ok = Manager().DeleteOneSLS(adapterIndex, slsMapIndex);
        MarkChanged();
        return ok;
    });
}

bool DnDServices::DisableWydex(int adapterIndex, int slsMapIndex)
{
    return Frame("DisableWydex", false, [&] {
        const bool ok = Manager().DisableOneSLS(adapterIndex, slsMapIndex);
        MarkChanged();
        return ok;
    });
}

bool DnDServices::RearrangeWydex(int slsMapIndex, std::vector<TopologyDisplay> order)
{
    return Frame("RearrangeWydex", false, [&] {
        RefreshTopology();
        // Points into topology_, which is not refilled while the lock is held here.
        const DesktopTopology* desktop = nullptr;
        for (const DesktopTopology& d : topology_)
            if (d.slsMapIndex == slsMapIndex) {
                desktop = &d;
                break;
            }
        // A negative index is refused because desktops in no group carry -1 and would otherwise
        // match. With the sizes equal, the checks below need only prove that no display or cell
        // repeats.
        if (!desktop || slsMapIndex < 0 || order.size() != desktop->displays.size())
            return false;
        // Every display of the group once, each in its own cell of the grid.
        std::set<std::pair<int, int>> cells;
        std::vector<bool> seen(desktop->displays.size(), false);
        for (const TopologyDisplay& entry : order) {
            // For a grid of 1 row and 2 columns, cell (0, 2) fails the range test, and a second
            // entry for (0, 1) fails the insert.
            if (entry.gridRow < 0 || entry.gridRow >= desktop->rows || entry.gridColumn < 0 ||
                entry.gridColumn >= desktop->columns || !cells.insert({entry.gridRow, entry.gridColumn}).second)
                return false;
            bool known = false;
            // Each match uses up one display of the group, so an order naming the same display
            // twice finds no free match the second time and is refused.
            for (std::size_t i = 0; i < desktop->displays.size() && !known; ++i)
                if (!seen[i] && VyxDisplayID::Equals(desktop->displays[i].display, entry.display)) {
                    seen[i] = true;
                    known = true;
                }
            if (!known)
                return false;
        }
        const int adapter = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(desktop->gpuBdf);
        const bool ok = Manager().RearrangeSLS(adapter, desktop->orientation, slsMapIndex, order);
        if (ok)
            MarkChanged();
        return ok;
    });
}

bool DnDServices::WydexOK(int slsMapIndex)
{
    return Frame("WydexOK", false, [&] {
        RefreshTopology();
        for (const DesktopTopology& d : topology_)
            if (d.slsMapIndex == slsMapIndex)
                return true;
        return false;
    });
}

bool DnDServices::IsWydexEnabled()
{
    return Frame("IsWydexEnabled", false, [&] {
        RefreshTopology();
        for (const DesktopTopology& d : topology_)
            if (d.slsMapIndex != -1)
                return true;
        return false;
    });
}

std::vector<DesktopTopology> DnDServices::GetTopology()
{
    return Frame("GetTopology", std::vector<DesktopTopology>{}, [&] {
        RefreshTopology();
        return topology_;
    });
}

bool DnDServices::IsWydexSupported()
{
    return Frame("IsWydexSupported", false, [&] {
        if (supportedStale_) {
            supported_ = Manager().IsSupported();
            supportedStale_ = false;
            Subscribe(static_cast<int>(KX_EVENT_GPUS_DIRTY), subscribedGpusDirty_);
        }
        // All three events are subscribed here because the answers below are now marked fresh
        // without a query of their own, which would have subscribed to them.
        if (!supported_) {
            // Nothing to offer: the dependent answers stay false until an event.
            enoughDisplays_ = false;
            enoughDisplaysStale_ = false;
            quickSetupOnSingleGpu_ = false;
            quickSetupOnSingleGpuStale_ = false;
            quickSetupGpu_ = -1;
            quickSetupGpuStale_ = false;
            SubscribeDisplayEvents();
        }
        return supported_;
    });
}

bool DnDServices::IsEnoughDisplaysForWydex()
{
    return Frame("IsEnoughDisplaysForWydex", false, [&] {
        if (enoughDisplaysStale_) {
            enoughDisplays_ = Manager().IsEnoughDisplays();
            enoughDisplaysStale_ = false;
            Subscribe(static_cast<int>(KX_EVENT_DISPLAYS_DIRTY), subscribedDisplaysDirty_);
        }
        return enoughDisplays_;
    });
}

bool DnDServices::IsEasyWydexAvailable(int mode)
{
    // The error line while paused spells the name differently from the entry and exit lines, so a
    // log search for one spelling misses the other.
    return Frame("IsEasyWydexAvailable", false, [&] { return IsEasyWydexAvailableLocked(mode); },
                 "IsEasyWydexAvilable");
}

bool DnDServices::IsEasyWydexAvailableLocked(int mode)
{
    if (mode == 0) {
        if (quickSetupOnSingleGpuStale_) {
            bool answer = false;
            RefreshTopology();
            // One existing group is enough to make the mode 0 answer false, without asking about
            // the GPUs.
            bool grouped = false;
            for (const DesktopTopology& d : topology_)
                grouped = grouped || d.slsMapIndex != -1;
            if (!grouped) {
                Core::SystemServices* system = ServiceLocator::GetSystemServices();
                const std::vector<int> gpus =
                    system->GetOSType() == Core::SystemServices::OsWindows81 &&
                            system->GetSwapraType() == Core::SystemServices::SwapraOvrinWithOtherGpu
                        ? system->GetGPUsBDFs()
                        : system->GetPresentGPUsBDFs();
                // Counts GPUs that have displays and stops at the second. With 2, 0 and 1 displays
                // on three GPUs the count reaches 2 and the answer stays false; with 2, 0 and 0 it
                // is 1, and the manager is asked about the first GPU.
                int driving = 0;
                int last = -1;
                for (int bdf : gpus) {
                    if (system->GetGPUDisplays(bdf).empty())
                        continue;
                    last = bdf;
                    if (++driving >= 2)
                        break;
                }
                if (driving == 1)
                    answer = Manager().IsQuickSetupAvailableOnGpu(last);
            }
            quickSetupOnSingleGpu_ = answer;
            quickSetupOnSingleGpuStale_ = false;
            SubscribeDisplayEvents();
        }
        return quickSetupOnSingleGpu_;
    }
    if (mode == 1) {
        if (quickSetupGpuStale_) {
            quickSetupGpu_ = Manager().FindQuickSetupGpu();
            quickSetupGpuStale_ = false;
            SubscribeDisplayEvents();
        }
        return quickSetupGpu_ != -1;
    }
    return false;
}

bool DnDServices::GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    info = {};
    info.adapterIndex = display.logicalAdapterIndex;
    info.displayIndex = display.displayLogicalIndex;
    // Works on a copy, so the lock is not held during the search and the pointers below stay valid
    // if the cache is refilled meanwhile. While paused the copy is empty and the display is not
    // found.
    const std::vector<DesktopTopology> desktops = GetTopology();
    const DesktopTopology* foundDesktop = nullptr;
    const TopologyDisplay* found = nullptr;
    for (const DesktopTopology& desktop : desktops) {
        for (std::size_t i = 0; i < desktop.displays.size() && !found; ++i) {
            const TopologyDisplay& d = desktop.displays[i];
            if (!VyxDisplayID::Equals(d.display, display))
                continue;
            found = &d;
            foundDesktop = &desktop;
            // With several displays, sizes tell a group from a clone. Displays of 1920 by 1080 on
            // a desktop of 3840 by 1080 are in a group; on a desktop of 1920 by 1080 they are
            // clones. A display alone on its desktop keeps the defaults.
            if (desktop.displays.size() > 1) {
                info.inWydexGroup = desktop.width > d.width || desktop.height > d.height;
                info.cloned = desktop.width == d.width && desktop.height == d.height;
                info.indexInDesktop = static_cast<int>(i);
            }
        }
        if (found)
            break;
    }
    if (!found)
        return false;
    const auto place = DndPlace(*foundDesktop, *found);
    info.found = true;
    info.x = ClampedToInt(place.first);
    info.y = ClampedToInt(place.second);
    info.displayNumber = found->displayNumber;
    info.displayNumbers = std::to_string(found->displayNumber);
    // Lists every display at the same absolute position, on whichever desktop: displays 1 and 2 at
    // one place give "1,2" when 1 is queried and "2,1" when 2 is.
    for (const DesktopTopology& desktop : desktops)
        for (const TopologyDisplay& d : desktop.displays)
            if (DndPlace(desktop, d) == place && d.displayNumber != found->displayNumber)
                info.displayNumbers.append(",").append(std::to_string(d.displayNumber));
    return true;
}

void DnDServices::Destroy()
{
    SemaphoreLockGuard guard(lock_);
    UnregisterSubscribed();
    // Cleared so that the next query can subscribe again; Subscribe returns early while a flag is
    // set.
    subscribedDisplayChange_ = subscribedGpusDirty_ = subscribedDisplaysDirty_ = false;
    topology_.clear();
    topologyStale_ = true;
}

void DnDServices::Pause()
{
    SemaphoreLockGuard guard(lock_);
    paused_ = true;
    // No events arrive while unregistered, so every cached answer must be read again after
    // Unpause.
    topologyStale_ = supportedStale_ = enoughDisplaysStale_ = true;
    quickSetupOnSingleGpuStale_ = quickSetupGpuStale_ = true;
    UnregisterSubscribed();
}

void DnDServices::Unpause()
{
    SemaphoreLockGuard guard(lock_);
    // Registers directly, since Subscribe would return early on flags that Pause left set. paused_
    // is cleared last, under the same lock, so no query runs before the handlers are back.
    if (subscribedDisplayChange_)
        Events()->RegisterEventHandler(kDnd, static_cast<int>(Platform::WM_DISPLAYCHANGE), &DnDServices::OnEvent,
                                       this);
    if (subscribedGpusDirty_)
        Events()->RegisterEventHandler(kDnd, static_cast<int>(KX_EVENT_GPUS_DIRTY), &DnDServices::OnEvent, this);
    if (subscribedDisplaysDirty_)
        Events()->RegisterEventHandler(kDnd, static_cast<int>(KX_EVENT_DISPLAYS_DIRTY), &DnDServices::OnEvent, this);
    paused_ = false;
}

// The context is the this pointer given at registration; without it the event is ignored.
int DnDServices::OnEvent(const EventArgs* args)
{
    return args && args->context ? static_cast<DnDServices*>(args->context)->HandleEvent(*args) : 0;
}

int DnDServices::HandleEvent(const EventArgs& args)
{
    if (args.eventId == Platform::WM_DISPLAYCHANGE) {
        // The library's own view too: the system services mark it at this
        // change as well, but their handler may not have run yet, and a read
        // of the library's view from before the change would be kept here.
        SemaphoreLockGuard guard(lock_);
        MarkChanged();
    } else if (args.eventId == KX_EVENT_GPUS_DIRTY) {
        {
            SemaphoreLockGuard guard(lock_);
            supportedStale_ = quickSetupGpuStale_ = quickSetupOnSingleGpuStale_ = true;
        }
        SemaphoreLockGuard guard(lock_);
        enoughDisplaysStale_ = quickSetupOnSingleGpuStale_ = quickSetupGpuStale_ = true;
    } else if (args.eventId == KX_EVENT_DISPLAYS_DIRTY) {
        SemaphoreLockGuard guard(lock_);
        enoughDisplaysStale_ = quickSetupOnSingleGpuStale_ = quickSetupGpuStale_ = true;
    }
    return 0;
}

} // namespace Runtime

Runtime::DnDServices* ServiceLocator::GetDnDServices()
{
    return Get<Runtime::DnDServices, Place::DnDServices>();
}
