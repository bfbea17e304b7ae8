/*
 * Keeps an inventory of GPUs, displays, the Swapra GPU pair and a few facts about the operating
 * system, and answers queries from it. Data is read lazily: a stale or pending flag marks what
 * must be fetched again, and Preload or the next query that needs it does the fetching. Events and
 * Pause raise the GPU and display flags and post a "dirty" event so that listeners can ask again.
 * All of this state is shared between threads under lock_, and queries return copies, so a
 * caller's records outlive a later refresh. Destroy must run before the object goes, because the
 * event handlers hold a pointer to it.
 */
#include "core/host/SystemServices.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/SystemUtilities.h"
#include "core/host/EventManager.h"
#include "platform/System.h"

namespace Core {

namespace {

// The wParam values of WM_DEVICECHANGE that HandleEvent acts on; other values of that message are
// ignored.
constexpr std::uint32_t DBT_DEVNODES_CHANGED = 0x0007;
constexpr std::uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr std::uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

} // namespace

SystemServices::SystemServices() = default;

SystemServices::~SystemServices()
{
    // The lifecycle has destroyed the runtime by now; only memory is left.
    ClearGpus();
    ClearDisplays();
}

// ---- Lifecycle -------------------------------------------------------------

int SystemServices::Initialize()
{
    // Nothing is read here; Preload or the first query does that.
    return 0;
}

// Fills every cache ahead of the first query. Returns 1 when the system is a recognised one, at
// least one GPU and one display were found and the Swapra query left nothing stale; otherwise 0.
int SystemServices::Preload()
{
    // Other threads may already query; the refreshes run under the lock.
    SemaphoreLockGuard guard(lock_);
    if (osTypePending_) {
        osType_ = ReadOSType();
        osTypePending_ = false;
    }
    if (is64bitOsPending_) {
        is64bitOs_ = SystemUtilities::Is64BitOS();
        is64bitOsPending_ = false;
    }
    if (detachableGraphicsPending_) {
        std::uint32_t value = 0;
        // A missing value and a stored 0 both mean false. The pending flag is cleared in either
        // case, so a failed read is not repeated.
        detachableGraphics_ = RegistryAccess::ReadMachineDword("SYSTEM\\CurrentControlSet\\services\\ovrinkmdap",
                                                               "DetachGfxPlatform", &value, sizeof value) &&
                              value != 0;
        detachableGraphicsPending_ = false;
    }
    RefreshGPUs();
    if (swapraStale_)
        QuerySwapra();
    RefreshDisplays();
    return osType_ != OsOther && !gpus_.empty() && !swapraStale_ && !displays_.empty() ? 1 : 0;
}

void SystemServices::Unload()
{
}

// Unregisters the handlers that were registered, then empties the inventory and raises the stale
// flags, so that a later use starts from fresh data. The 64-bit and detachable-graphics answers
// are kept.
void SystemServices::Destroy()
{
    SemaphoreLockGuard guard(lock_);
    EventManager* events = ServiceLocator::GetEventManager();
    if (subscribedPause_)
        events->UnregisterEventHandler(ComponentId::SystemServices, static_cast<int>(KX_EVENT_ULVEK_PAUSE), this);
    // One flag stands for both window messages, so they are unregistered together.
    if (subscribedDeviceChanges_) {
        events->UnregisterEventHandler(ComponentId::SystemServices, static_cast<int>(Platform::WM_DEVICECHANGE), this);
        events->UnregisterEventHandler(ComponentId::SystemServices, static_cast<int>(Platform::WM_DISPLAYCHANGE), this);
    }
    if (subscribedHotplug_)
        events->UnregisterEventHandler(ComponentId::SystemServices, static_cast<int>(KX_EVENT_GD_HOTPLUG), this);
    subscribedPause_ = subscribedDeviceChanges_ = subscribedHotplug_ = false;
    osTypePending_ = true;
    ClearGpus();
    gpusStale_ = true;
    swapraStale_ = true;
    powerSavingBdf_ = -1;
    highPerfBdf_ = -1;
    ClearDisplays();
    displaysStale_ = true;
}

void SystemServices::OnActiveUIChanged(int, int, int, int)
{
}

// From here on queries are refused. Marking the lists stale now is what lets Unpause merely clear
// the flag: the next query after it refreshes them.
void SystemServices::Pause()
{
    SemaphoreLockGuard guard(lock_);
    paused_ = true;
    VyxApi::SetDirty();
    MarkGpusStale();
    MarkDisplaysStale();
}

void SystemServices::Unpause()
{
    SemaphoreLockGuard guard(lock_);
    paused_ = false;
}

int SystemServices::GetComponentId() const
{
    return ComponentId::SystemServices;
}

// ---- Queries -----------------------------------------------------------------

bool SystemServices::RefusedWhilePaused(const char* operation)
{
    // Reads paused_, so the caller must hold lock_. Each query picks its own answer for a refusal:
    // an empty list or record, -1, the last known type, or true for the two yes-or-no system
    // queries.
    if (!paused_)
        return false;
    Log::ErrorF(ComponentId::SystemServices, "SystemServices::%s() called while Paused", operation);
    return true;
}

std::vector<GPURecord> SystemServices::GetGPUs()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetGPUs"))
        return {};
    RefreshGPUs();
    std::vector<GPURecord> result;
    result.reserve(gpus_.size());
    for (auto& gpu : gpus_) {
        // This part of a record goes stale separately from the list, so it can be renewed without
        // listing the GPUs again.
        if (gpu->multiGpuStateStale)
            RefreshMultiGpuState(*gpu);
        result.push_back(*gpu);
    }
    return result;
}

std::vector<int> SystemServices::GetGPUsBDFs()
{
    return SelectBDFs("GetGPUsBDFs", {});
}

std::vector<int> SystemServices::GetOvrinGPUsBDFs()
{
    return SelectBDFs("GetOvrinGPUsBDFs", {.ovrinOnly = true});
}

std::vector<int> SystemServices::GetPresentGPUsBDFs()
{
    return SelectBDFs("GetPresentGPUsBDFs", {.presentOnly = true});
}

std::vector<int> SystemServices::GetPresentOvrinGPUsBDFs()
{
    return SelectBDFs("GetPresentOvrinGPUsBDFs", {.presentOnly = true, .ovrinOnly = true});
}

// Shared by the four BDF queries, which differ in the filters they name; query is the name logged
// on a refusal.
std::vector<int> SystemServices::SelectBDFs(const char* query, GpuSelection selection)
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused(query))
        return {};
    RefreshGPUs();
    std::vector<int> result;
    for (const auto& gpu : gpus_) {
        if (selection.presentOnly && gpu->present != 1)
            continue;
        // Another vendor's GPU still passes if it is the power-saving half of a pair whose
        // high-performance half is absent.
        if (selection.ovrinOnly && gpu->vendorId != OvrinVendorId && !PowerSavingAlone(*gpu))
            continue;
        result.push_back(gpu->bdf);
    }
    return result;
}

GPURecord SystemServices::GetGPU(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetGPU"))
        return {};
    RefreshGPUs();
    GPURecord* gpu = FindGpu(bdf);
    if (!gpu)
        return {};
    if (gpu->multiGpuStateStale)
        RefreshMultiGpuState(*gpu);
    return *gpu;
}

int SystemServices::GetGPUAdapterIndex(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetGPUAdapterIndex"))
        return -1;
    RefreshGPUs();
    const GPURecord* gpu = FindGpu(bdf);
    // -1 stands for an unknown BDF as well as for a refusal.
    return gpu ? gpu->adapterIndex : -1;
}

std::vector<DisplayRecord> SystemServices::GetAllDisplays()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetAllDisplays"))
        return {};
    RefreshDisplays();
    std::vector<DisplayRecord> result;
    result.reserve(displays_.size());
    for (const auto& display : displays_)
        result.push_back(*display);
    return result;
}

std::vector<DisplayRecord> SystemServices::GetAllOvrinDisplays()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetAllOvrinDisplays"))
        return {};
    RefreshDisplays();
    std::vector<DisplayRecord> result;
    for (const auto& display : displays_)
        if (display->vendorId == OvrinVendorId)
            result.push_back(*display);
    return result;
}

std::vector<DisplayRecord> SystemServices::GetGPUDisplays(int bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetGPUDisplays"))
        return {};
    RefreshDisplays();
    int owner = bdf;
    // Displays are looked up under the absent partner when the power-saving GPU is alone. If that
    // GPU has BDF 2 and the missing high-performance one 256, asking for 2 returns the displays
    // whose gpuBdf is 256.
    if (const GPURecord* gpu = FindGpu(bdf); gpu && PowerSavingAlone(*gpu))
        owner = highPerfBdf_;
    std::vector<DisplayRecord> result;
    for (const auto& display : displays_)
        if (display->gpuBdf == owner)
            result.push_back(*display);
    return result;
}

int SystemServices::GetSwapraType()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetSwapraType"))
        return swapraType_;
    if (swapraStale_)
        QuerySwapra();
    return swapraType_;
}

GPURecord SystemServices::GetSwapraHighPerfGPU()
{
    return SwapraGpu("GetSwapraHighPerfGPU", &SystemServices::highPerfBdf_);
}

GPURecord SystemServices::GetSwapraPowerSavingGPU()
{
    return SwapraGpu("GetSwapraPowerSavingGPU", &SystemServices::powerSavingBdf_);
}

// Takes a pointer to the member, not its value, because QuerySwapra may change the BDF. The field
// is thus read under the lock and after the refresh. An unknown BDF gives a default record.
GPURecord SystemServices::SwapraGpu(const char* caller, int SystemServices::*bdf)
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused(caller))
        return {};
    if (swapraStale_)
        QuerySwapra();
    const GPURecord* gpu = FindGpu(this->*bdf);
    return gpu ? *gpu : GPURecord{};
}

int SystemServices::GetOSType()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("GetOSType"))
        return OsOther;
    if (osTypePending_) {
        osType_ = ReadOSType();
        osTypePending_ = false;
    }
    return osType_;
}

bool SystemServices::Is64bitOS()
{
    SemaphoreLockGuard guard(lock_);
    // A refusal answers true here, unlike the empty results of the list queries, so true alone
    // does not prove that the system was examined.
    if (RefusedWhilePaused("Is64bitOS"))
        return true;
    if (is64bitOsPending_) {
        is64bitOs_ = SystemUtilities::Is64BitOS();
        is64bitOsPending_ = false;
    }
    return is64bitOs_;
}

bool SystemServices::IsDetachableGraphics()
{
    SemaphoreLockGuard guard(lock_);
    if (RefusedWhilePaused("IsDetachableGraphics"))
        return true;
    if (detachableGraphicsPending_) {
        std::uint32_t value = 0;
        detachableGraphics_ = RegistryAccess::ReadMachineDword("SYSTEM\\CurrentControlSet\\services\\ovrinkmdap",
                                                               "DetachGfxPlatform", &value, sizeof value) &&
                              value != 0;
        detachableGraphicsPending_ = false;
    }
    return detachableGraphics_;
}

// Takes the lock for outside callers; PowerSavingAlone expects it to be held already.
bool SystemServices::IsSwapraPowerSavingGPUAlone(const GPURecord& gpu)
{
    SemaphoreLockGuard guard(lock_);
    RefusedWhilePaused("GetSwapraType");
    return PowerSavingAlone(gpu);
}

bool SystemServices::PowerSavingAlone(const GPURecord& gpu) const
{
    if (swapraType_ != SwapraOvrinWithOtherGpu || gpu.bdf != powerSavingBdf_)
        return false;
    auto it = gpusByBdf_.find(highPerfBdf_);
    // The partner counts as absent both when it is not in the map and when its present field is
    // anything but 1.
    return it == gpusByBdf_.end() || it->second->present != 1;
}

// Service packs matter below version 10: 6.1 with service pack 1 is OsWindows7Sp1, but 6.1 without
// it stays OsOther, which makes Preload return 0. Windows 11 also numbers itself 10.0 and so lands
// in OsWindows10.
int SystemServices::ReadOSType()
{
    const Platform::OsVersion os = Platform::GetOsVersion();
    int type = OsOther;
    if (os.major > 10 || (os.major == 10 && os.minor >= 0))
        type = OsWindows10;
    else if (os.major == 6 && os.minor == 3 && os.servicePackMajor == 0)
        type = OsWindows81;
    else if (os.major == 6 && os.minor == 2 && os.servicePackMajor == 0)
        type = OsWindows8;
    else if (os.major == 6 && os.minor == 1 && os.servicePackMajor == 1)
        type = OsWindows7Sp1;
    Log::DebugF(ComponentId::SystemServices, "OS type: %d", type);
    return type;
}

// ---- Events ----------------------------------------------------------------------

void SystemServices::Subscribe(int eventId, bool* flag)
{
    // The flag prevents a second registration and tells Destroy what to unregister.
    if (*flag)
        return;
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::SystemServices, eventId,
                                                            &SystemServices::OnEvent, this);
    *flag = true;
}

void SystemServices::Post(std::uint32_t eventId)
{
    ServiceLocator::GetEventManager()->PostEvent(eventId, 0, 0);
}

// Posts on the change from fresh to stale only, so a burst of device events gives one notice while
// the flag stays set. Callers hold lock_.
void SystemServices::MarkGpusStale()
{
    if (gpusStale_)
        return;
    gpusStale_ = true;
    Post(KX_EVENT_GPUS_DIRTY);
}

void SystemServices::MarkDisplaysStale()
{
    if (displaysStale_)
        return;
    // Set before posting, so that a listener that queries in answer finds the list stale and gets
    // a refresh.
    displaysStale_ = true;
    Post(KX_EVENT_DISPLAYS_DIRTY);
}

// Static entry point for the event manager: the context is the object that Subscribe registered,
// and a call without one is ignored.
int SystemServices::OnEvent(const EventArgs* args)
{
    if (!args || !args->context)
        return 0;
    return static_cast<SystemServices*>(args->context)->HandleEvent(*args);
}

int SystemServices::HandleEvent(const EventArgs& args)
{
    switch (args.eventId) {
    // Marks nothing stale here and so needs no lock.
    case Platform::WM_DISPLAYCHANGE:
        VyxApi::SetDirty();
        break;
    case Platform::WM_DEVICECHANGE:
        if (args.wParam == DBT_DEVNODES_CHANGED || args.wParam == DBT_DEVICEARRIVAL ||
            args.wParam == DBT_DEVICEREMOVECOMPLETE) {
            SemaphoreLockGuard guard(lock_);
            VyxApi::SetDirty();
            MarkGpusStale();
            MarkDisplaysStale();
        }
        break;
    case KX_EVENT_GD_HOTPLUG: {
        SemaphoreLockGuard guard(lock_);
        // A hotplug concerns the displays; the GPU list stays valid.
        MarkDisplaysStale();
        break;
    }
    case KX_EVENT_ULVEK_PAUSE: {
        SemaphoreLockGuard guard(lock_);
        // Remembers whether any record was fresh, so that the event is posted once for all GPUs
        // and not at all on a repeat. With one fresh and one stale GPU it is posted; a second
        // pause event straight after finds both stale and posts nothing for them.
        bool anyFresh = false;
        for (auto& gpu : gpus_) {
            // Must read the flag before the next line overwrites it.
            anyFresh = anyFresh || !gpu->multiGpuStateStale;
            gpu->multiGpuStateStale = true;
        }
        if (anyFresh)
            Post(KX_EVENT_GPUS_DIRTY);
        MarkDisplaysStale();
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace Core

// Stands after the close of namespace Core because ServiceLocator is not a member of it.
Core::SystemServices* ServiceLocator::GetSystemServices()
{
    return Get<Core::SystemServices, Place::SystemServices>();
}
