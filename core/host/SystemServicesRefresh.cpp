/*
 * Fills three caches on demand from the display-control library: the GPU table, the
 * switchable-graphics pair and the connected displays. The pair and the displays both build on the
 * GPU table, so QuerySwapra and RefreshDisplays run RefreshGPUs before they look at it. A list
 * that is filled and not stale is left alone, and an unusable library leaves the old GPU and
 * display lists standing. Reading GPUs also writes to the driver, sets or clears host error flags
 * and subscribes to change events. Nothing here takes lock_, so callers have to hold it while the
 * tables are rebuilt.
 */
#include "core/host/SystemServices.h"

#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "platform/Types.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// What the system services read from the display-control library and the
// system: the GPUs with their adapters, the switchable-graphics pair and the
// displays, each list read again once it has been marked stale.

namespace Core {

namespace {

// More than any machine has; a larger count from the library is not trusted.
constexpr int kMaxAdapters = 256;
// Bounds the list of one GPU, not the sum over the machine.
constexpr int kMaxDisplays = 256;
constexpr int kAspectsBufferSize = 4096;
constexpr int kDriverValueSize = 256;


// A text field of a library record, never read past its 256 bytes.
std::string FieldText(const char* field)
{
    return std::string(field, strnlen(field, VYX_MAX_PATH));
}

// Splits the text at semicolons and commas and keeps the names it knows. The match is exact, case
// and blanks included: "MMVideo;Swapra,Other" gives {0, 2}, while " Swapra" with a leading blank
// gives nothing.
std::set<int> ParseAspects(const char* text)
{
    static const std::pair<const char*, int> kTokens[] = {
        {"MMVideo", AspectMMVideo},
        {"Velar3D", AspectVelar3D},
        {"Swapra", AspectSwapra},
        {"Tunara5.Desktop", AspectTunara5Desktop},
    };
    std::set<int> aspects;
    const std::string all(text);
    size_t start = 0;
    // The bound includes the size itself, because a trailing separator puts start there: "Swapra;"
    // has size 7, so the second round begins at 7, where substr still accepts the position and
    // yields an empty token that matches nothing. The break then ends the loop.
    while (start <= all.size()) {
        const size_t end = all.find_first_of(";,", start);
        const std::string token = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const auto& [name, id] : kTokens)
            if (token == name)
                aspects.insert(id);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return aspects;
}

// Several bits may be set at once, and the first test that hits decides, so the order is a
// ranking: a GPU flagged both workstation and discrete is kind 2, not 1. With none of these bits
// the kind is 0.
int AsicKind(int bits)
{
    if (bits & VYX_ASIC_FIREMV)
        return 4;
    if (bits & VYX_ASIC_WORKSTATION)
        return 2;
    if (bits & VYX_ASIC_DISCRETE)
        return 1;
    if (bits & VYX_ASIC_EMBEDDED)
        return 3;
    if (bits & VYX_ASIC_APU)
        return 5;
    return 0;
}

ErrorFlags* Flags()
{
    return ServiceLocator::GetErrorFlags();
}

// The library can be called: the binding worked and has a context.
bool LibraryUsable()
{
    // The flag is tested first, so no context is requested once the binding has failed.
    return !Flags()->IsSet(ErrorFlags::VyxBindingFailed) && VyxApi::GetContext() != nullptr;
}

} // namespace

// ---- Refresh -------------------------------------------------------------------

GPURecord* SystemServices::FindGpu(int bdf)
{
    // The pointer is borrowed from gpus_ and is good until the next ClearGpus. Adding GPUs does
    // not move a record, since the vector holds pointers to them.
    auto it = gpusByBdf_.find(bdf);
    return it == gpusByBdf_.end() ? nullptr : it->second;
}

void SystemServices::ClearGpus()
{
    // The index goes first because it holds plain pointers to the records that gpus_ owns.
    gpusByBdf_.clear();
    gpus_.clear();
}

void SystemServices::ClearDisplays()
{
    displays_.clear();
}

// Prefers the call that hands back a list with its count; where it is not bound, the count is
// asked first and a buffer of that size is filled. The caller gets a copy and the library's buffer
// is released on success and failure alike. On false, *adapters is untouched.
bool SystemServices::ReadAdapters(std::vector<VyxAdapterInfo>* adapters)
{
    int count = 0;
    VyxAdapterInfo* list = nullptr;
    // The library's view is refreshed first when the machine changed.
    VyxApi::GetRefreshedContext();
    if (VyxApi::Bound(&VyxEntryPoints::Vyx2_Adapter_AdapterInfoX3_Get)) {
        const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_AdapterInfoX3_Get, -1, &count, &list);
        if (ret != VYX_OK) {
            Log::ErrorF(ComponentId::SystemServices, "Vyx2_Adapter_AdapterInfoX3_Get failed with result %d", ret);
            VyxApi::FreeBuffer(&list);
            return false;
        }
    } else {
        const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_NumberOfAdapters_Get, &count);
        if (ret != VYX_OK || count < 1) {
            if (ret != VYX_OK)
                Log::ErrorF(ComponentId::SystemServices, "Vyx2_Adapter_NumberOfAdapters_Get failed with result %d",
                            ret);
            return false;
        }
        // Checked before the size is computed, so that the multiplication below stays within an
        // int.
        if (count > kMaxAdapters) {
            Log::ErrorF(ComponentId::SystemServices, "The display-control library reports %d adapters; ignored", count);
            return false;
        }
        const int size = count * static_cast<int>(sizeof(VyxAdapterInfo));
        list = static_cast<VyxAdapterInfo*>(VyxApi::MemoryAlloc(size));
        if (!list)
            return false;
        // A field the library leaves unwritten then reads as zero or as an empty text.
        std::memset(list, 0, static_cast<size_t>(size));
        const int infoRet = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_AdapterInfo_Get, list, size);
        if (infoRet != VYX_OK) {
            Log::ErrorF(ComponentId::SystemServices, "Vyx2_Adapter_AdapterInfo_Get failed with result %d", infoRet);
            VyxApi::FreeBuffer(&list);
            return false;
        }
    }
    // Guards both ways of reading. A count of 0 with a null list passes and gives an empty result,
    // which counts as success.
    if (count < 0 || count > kMaxAdapters || (count > 0 && !list)) {
        Log::ErrorF(ComponentId::SystemServices,
                    "The display-control library returned a bad adapter list (%d adapters)", count);
        VyxApi::FreeBuffer(&list);
        return false;
    }
    adapters->assign(list, list + count);
    VyxApi::FreeBuffer(&list);
    return true;
}

// The three questions are independent: one that fails leaves its fields at the record's defaults
// (not supported, no aspects, kind 0) and the others are still asked.
void SystemServices::ReadPresentAdapter(const VyxAdapterInfo& info, GPURecord& gpu)
{
    const int index = info.iAdapterIndex;

    VyxTandraStatus status{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_TandraX2_Get, index, nullptr, &status) == VYX_OK) {
        gpu.multiGpuEnabled = status.iEnabled == 1;
        gpu.multiGpuSupported = status.iSupported == 1;
    }

    std::vector<char> aspects(kAspectsBufferSize, '\0');
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Aspects_Get, index, aspects.data(), kAspectsBufferSize) == VYX_OK) {
        // ParseAspects reads up to a terminator, so one is forced into the last byte in case the
        // library filled the whole buffer.
        aspects.back() = '\0';
        gpu.aspects = ParseAspects(aspects.data());
    }

    int type = 0;
    int valid = 0;
    // A bit counts when it is set in both words: type 6 with valid 2 leaves 2.
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_ASICFamilyType_Get, index, &type, &valid) == VYX_OK)
        gpu.asicKind = AsicKind(type & valid);
}

// Re-reads just the enabled state, not whether it is supported. The stale mark is cleared before
// the checks, so a GPU that is not present keeps its last value and is not asked again until
// marked anew. A failed call counts as not enabled.
void SystemServices::RefreshMultiGpuState(GPURecord& gpu)
{
    gpu.multiGpuStateStale = false;
    if (gpu.present != 1 || !LibraryUsable())
        return;
    VyxTandraStatus status{};
    gpu.multiGpuEnabled =
        VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_TandraX2_Get, gpu.adapterIndex, nullptr, &status) == VYX_OK &&
        status.iEnabled == 1;
}

// The size 2 covers the character "0" and its terminator. A failure is logged and the refresh goes
// on.
void SystemServices::SetVideoInDriver(int adapterIndex)
{
    const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, adapterIndex, VYX_REG_DRIVER_PATH,
                                 "UMD\\DXVA", "QorrNextVideoSettings_NA", 2, "0");
    if (ret != VYX_OK)
        Log::ErrorF(ComponentId::SystemServices,
                    "SystemServices::SetVideoInDriver(int adapterIndex_) failed with result: %d", ret);
}

// Uses the driver value "Vesk" as a progress mark, so that the restore does not run at each
// refresh: "1" is written before it and "0" after it. A failed read counts as no mark and starts
// the restore; "0" means it is done and nothing happens; "1" is only reset to "0".
void SystemServices::RestoreAdapterDefaults(int adapterIndex)
{
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_Adapter_VeskDefaults_Restore))
        return;
    // Each text goes with its real size, terminator included.
    auto write = [&](const char* text) {
        VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, adapterIndex, VYX_REG_DRIVER_PATH, nullptr,
                     "Vesk", static_cast<int>(std::strlen(text) + 1), text);
    };
    char value[kDriverValueSize] = {};
    const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, adapterIndex, VYX_REG_DRIVER_PATH,
                                 nullptr, "Vesk", kDriverValueSize, value);
    value[kDriverValueSize - 1] = '\0';
    if (ret != VYX_OK) {
        write("1");
        VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_VeskDefaults_Restore, adapterIndex);
        write("0");
    } else if (strcasecmp(value, "1") == 0) {
        // A restore that was interrupted: it is not repeated.
        write("0");
    }
}

// The GPU an adapter record stands for, added to the table.
void SystemServices::AddGpu(const VyxAdapterInfo& info, int bdf)
{
    auto gpu = std::make_unique<GPURecord>();
    gpu->vendorId = info.iVendorID;
    gpu->bdf = bdf;
    // For a present GPU the state is read just below, so it starts out fresh; an absent one stays
    // at not enabled.
    gpu->multiGpuStateStale = false;
    gpu->adapterIndex = info.iAdapterIndex;
    gpu->present = info.iPresent;
    gpu->adapterName = FieldText(info.strAdapterName);
    gpu->driverPath = FieldText(info.strDriverPath);
    gpu->pnpString = FieldText(info.strPNPString);
    if (info.iPresent == 1)
        ReadPresentAdapter(info, *gpu);
    int supported = 0;
    int enabled = 0;
    int version = 0;
    // The capability counts only if the call succeeded; the enabled and version results are not
    // used.
    gpu->tuningSupported = VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara_Caps, info.iAdapterIndex, &supported, &enabled,
                                        &version) == VYX_OK &&
                           supported != 0;
    // The plain pointer must be taken before the move empties gpu; the record itself stays at the
    // same address.
    gpusByBdf_[bdf] = gpu.get();
    gpus_.push_back(std::move(gpu));
    SetVideoInDriver(info.iAdapterIndex);
    if (info.iPresent == 1)
        RestoreAdapterDefaults(info.iAdapterIndex);
}

// With GPUs found: the pause and device-change events are followed (once).
// Without: the host notes that it found none.
void SystemServices::NoteGpusFound()
{
    // Without a GPU no event is subscribed here. A later change is still noticed, because
    // RefreshGPUs reads an empty table again whatever its stale mark says.
    if (gpus_.empty()) {
        Flags()->Set(ErrorFlags::NoGpuFound);
        return;
    }
    Subscribe(static_cast<int>(KX_EVENT_ULVEK_PAUSE), &subscribedPause_);
    // This runs after each table read, so the flag keeps the two handlers from being registered
    // again.
    if (!subscribedDeviceChanges_) {
        EventManager* events = ServiceLocator::GetEventManager();
        events->RegisterEventHandler(ComponentId::SystemServices, static_cast<int>(Platform::WM_DEVICECHANGE),
                                     &SystemServices::OnEvent, this);
        events->RegisterEventHandler(ComponentId::SystemServices, static_cast<int>(Platform::WM_DISPLAYCHANGE),
                                     &SystemServices::OnEvent, this);
        subscribedDeviceChanges_ = true;
    }
    Flags()->Clear(ErrorFlags::NoGpuFound);
}

// One GPU with one aspect is enough to clear the flag. An empty table counts as having none, so a
// machine without GPUs gets this flag along with NoGpuFound.
void SystemServices::NoteAspects()
{
    const bool anyAspect = std::any_of(gpus_.begin(), gpus_.end(), [](const auto& g) { return !g->aspects.empty(); });
    if (anyAspect) {
        Flags()->Clear(ErrorFlags::AspectListEmpty);
        return;
    }
    // No driver of the maker answers on this machine: a state the host
    // shows the user, said once when it begins rather than at every
    // query that reads the empty table again.
    if (!Flags()->IsSet(ErrorFlags::AspectListEmpty))
        Log::WarningF(ComponentId::SystemServices, "Aspects list is empty");
    Flags()->Set(ErrorFlags::AspectListEmpty);
}

// The table is rebuilt from nothing, so GPURecord pointers taken earlier are invalid after a
// re-read. If reading the adapters fails, the table stays empty and the flags are set accordingly.
void SystemServices::RefreshGPUs()
{
    if ((!gpus_.empty() && !gpusStale_) || !LibraryUsable())
        return;
    ClearGpus();

    std::vector<VyxAdapterInfo> adapters;
    if (ReadAdapters(&adapters)) {
        const int count = static_cast<int>(adapters.size());
        for (int i = 0; i < count; ++i) {
            const VyxAdapterInfo& info = adapters[static_cast<size_t>(i)];
            // Indexes must lie in 0 to count - 1: with 4 adapters, index 4 is refused and 3 is
            // accepted. The remaining records are still read.
            if (info.iAdapterIndex < 0 || info.iAdapterIndex >= count) {
                Log::ErrorF(ComponentId::SystemServices, "Adapter record %d has a bad adapter index %d; skipped", i,
                            info.iAdapterIndex);
                continue;
            }
            // Adapters at the same bus, device and function pack to the same BDF. If records 0 and
            // 1 do, one GPU results, carrying the adapter index of record 0.
            const int bdf = VyxApi::PackBDF(info.iBusNumber, info.iDeviceNumber, info.iFunctionNumber);
            // The first adapter of a GPU stands for it.
            if (!FindGpu(bdf))
                AddGpu(info, bdf);
        }
    }
    NoteGpusFound();
    NoteAspects();
    // Also without a GPU: an empty table is read again at every query.
    gpusStale_ = false;
}

// Works out the type and the two BDFs, starting from the first GPU that reports the Swapra aspect.
// It does not look at swapraStale_ itself, so the caller decides when to ask. Without such a GPU,
// or when the library call fails, the type is none and both BDFs are -1.
void SystemServices::QuerySwapra()
{
    RefreshGPUs();
    auto found = std::find_if(gpus_.begin(), gpus_.end(),
                              [](const auto& g) { return g->aspects.count(AspectSwapra) != 0; });
    if (found == gpus_.end() || !LibraryUsable()) {
        swapraType_ = SwapraNone;
        highPerfBdf_ = powerSavingBdf_ = -1;
        swapraStale_ = false;
        return;
    }
    const GPURecord& swapraGpu = **found;
    int count = 0;
    VyxAncillaryDevice* list = nullptr;
    const int ret =
        VyxApi::Call(&VyxEntryPoints::Vyx2_Swapra_AncillaryDevices_Get, swapraGpu.adapterIndex, &count, &list);
    if (ret != VYX_OK) {
        Log::DebugF(ComponentId::SystemServices, "Vyx2_Swapra_AncillaryDevices_Get failed with return:%d", ret);
        VyxApi::FreeBuffer(&list);
        swapraType_ = SwapraNone;
        highPerfBdf_ = powerSavingBdf_ = -1;
        swapraStale_ = false;
        return;
    }
    // The call succeeded but named no second device, so the roles are dealt by vendor: a GPU of
    // vendor 1701 becomes the high-performance one, another vendor's the power-saving one. With
    // several of a kind the last in the table wins; a missing kind stays -1.
    if (count < 1 || !list) {
        VyxApi::FreeBuffer(&list);
        highPerfBdf_ = -1;
        powerSavingBdf_ = -1;
        for (const auto& gpu : gpus_) {
            if (gpu->vendorId == OvrinVendorId)
                highPerfBdf_ = gpu->bdf;
            else
                powerSavingBdf_ = gpu->bdf;
        }
        swapraType_ = SwapraOvrinWithOtherGpu;
        swapraStale_ = false;
        return;
    }
    const int bdf = VyxApi::PackBDF(list[0].iBusNumber, list[0].iDeviceNumber, list[0].iFunctionNumber);
    const int adapterIndex = swapraGpu.adapterIndex;
    VyxApi::FreeBuffer(&list);
    if (!FindGpu(bdf)) {
        // The high-performance GPU is powered off: it stands in the table, not present.
        auto gpu = std::make_unique<GPURecord>();
        gpu->vendorId = OvrinVendorId;
        gpu->bdf = bdf;
        gpu->multiGpuStateStale = false;
        // No adapter record describes this GPU, so it borrows the index of the GPU that reported
        // it, and its texts stay empty. Two records then share one adapter index, which
        // RefreshDisplays has to allow for.
        gpu->adapterIndex = adapterIndex;
        gpu->present = 0;
        gpu->asicKind = 1;
        gpusByBdf_[bdf] = gpu.get();
        gpus_.push_back(std::move(gpu));
    }
    highPerfBdf_ = bdf;
    auto other = std::find_if(gpus_.begin(), gpus_.end(), [bdf](const auto& g) { return g->bdf != bdf; });
    if (other == gpus_.end())
        return; // asked again next time
    // The partner is the first GPU in the table with a different BDF. If its vendor is 1701 the
    // type is 1, otherwise 2.
    powerSavingBdf_ = (*other)->bdf;
    swapraType_ = (*other)->vendorId == OvrinVendorId ? SwapraTwoOvrinGpus : SwapraOvrinWithOtherGpu;
    swapraStale_ = false;
}

// Asks each GPU not marked absent for its displays. An empty list is read again at the next query,
// whatever its stale mark says. A GPU whose call fails or whose list is bad is passed over, and
// the others are still read.
void SystemServices::RefreshDisplays()
{
    if ((!displays_.empty() && !displaysStale_) || !LibraryUsable())
        return;
    ClearDisplays();
    RefreshGPUs();
    for (const auto& gpu : gpus_) {
        if (gpu->present == 0)
            continue;
        int count = 0;
        VyxDisplayInfo* list = nullptr;
        const int ret =
            VyxApi::Call(&VyxEntryPoints::Vyx2_Display_DisplayInfo_Get, gpu->adapterIndex, &count, &list, 1);
        if (ret != VYX_OK) {
            Log::DebugF(ComponentId::SystemServices, "Vyx2_Display_DisplayInfo_Get(%d) failed with result %d",
                        gpu->adapterIndex, ret);
            VyxApi::FreeBuffer(&list);
            continue;
        }
        if (count < 0 || count > kMaxDisplays || (count > 0 && !list)) {
            Log::ErrorF(ComponentId::SystemServices,
                        "The display-control library returned a bad display list (%d displays)", count);
            VyxApi::FreeBuffer(&list);
            continue;
        }
        // Judged by the switchable pair as last read; this function does not refresh the pair
        // itself.
        const bool alone = PowerSavingAlone(*gpu);
        for (int i = 0; i < count; ++i) {
            const VyxDisplayInfo& info = list[i];
            if (!(info.iDisplayInfoValue & VYX_DISPLAY_CONNECTED))
                continue;
            const VyxDisplayIDRecord& id = info.displayID;
            // One index is enough: logical -1 with physical 0 is kept.
            if (id.iDisplayLogicalIndex < 0 && id.iDisplayPhysicalIndex < 0) {
                Log::ErrorF(ComponentId::SystemServices,
                            "Display record %d of adapter %d has no display index; skipped", i, gpu->adapterIndex);
                continue;
            }
            auto display = std::make_unique<DisplayRecord>();
            display->gpuBdf = gpu->bdf;
            display->vendorId = gpu->vendorId;
            if (alone) {
                // Filed under the GPU that drives it, the high-performance one.
                display->gpuBdf = -1;
                display->vendorId = -1;
                for (const auto& owner : gpus_) {
                    // The BDF test is needed because a powered-off GPU's record shares the adapter
                    // index of the GPU being read; by index alone the search could stop at that
                    // same GPU. If no other record matches, the display keeps -1 for both fields.
                    if (owner->adapterIndex == id.iDisplayPhysicalAdapterIndex && owner->bdf != gpu->bdf) {
                        display->gpuBdf = owner->bdf;
                        display->vendorId = owner->vendorId;
                        break;
                    }
                }
            }
            // Filled by position: logical before physical, display indexes before adapter indexes.
            display->displayId = VyxDisplayID{id.iDisplayLogicalIndex, id.iDisplayPhysicalIndex,
                                              id.iDisplayLogicalAdapterIndex, id.iDisplayPhysicalAdapterIndex};
            display->name = FieldText(info.strDisplayName);
            display->type = info.iDisplayType >= 0 && info.iDisplayType <= 4 ? info.iDisplayType : -1;
            display->connector = info.iDisplayConnector;
            displays_.push_back(std::move(display));
        }
        VyxApi::FreeBuffer(&list);
    }
    // Reached even when no display was found; the flag records that the subscription has been
    // made.
    Subscribe(static_cast<int>(KX_EVENT_GD_HOTPLUG), &subscribedHotplug_);
    displaysStale_ = false;
}

} // namespace Core
