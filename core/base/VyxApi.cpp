/*
 * Loads the display-control library, fills the table of entry points and owns the one library
 * context that calls are made with. Load must come first: it creates the lock, resolves the
 * functions, creates the context and publishes the event registrar; Unload undoes this in an order
 * that keeps pointers usable until their last call. Between the two, SetDirty marks the context
 * stale and GetRefreshedContext refreshes it under the same lock. Buffers handed out by the
 * library come from MemoryAlloc, so the helpers for size, text and freeing rest on malloc.
 */
#include "core/base/VyxApi.h"

#include "core/base/ComponentId.h"
#include "core/base/DriverEvents.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/SemaphoreLock.h"
#include "core/base/ServiceLocator.h"
#include "platform/Diagnostics.h"
#include "platform/DriverLibrary.h"

#include <QtGlobal>

#include <cstdlib>
#include <malloc.h>
#include <optional>

VyxEntryPoints VyxApi::Table;

namespace {

constexpr int kComponent = ComponentId::Vyx;
constexpr const char* kLibraryNames[] = {"vyxlibxx", "vyxlibxy"};

Platform::LibraryHandle g_module = nullptr;
VyxContext g_context = nullptr;
bool g_dirty = false;
std::optional<VyxVersionsInfo> g_versions;
SemaphoreLock* g_lock = nullptr;

// Resolves one entry point into its slot; false when the library lacks it.
template <class F>
bool Resolve(F& slot, const char* name, bool required)
{
    slot = reinterpret_cast<F>(Platform::GetDriverProc(g_module, name));
    if (!slot)
        Log::WriteF(required ? Log::PriorityError : Log::PriorityDebug, kComponent,
                    "Display-control entry point %s not found", name);
    return slot != nullptr;
}

// Resolves the entry points of one kind in table order, stopping at the
// first one missing (those after it stay null).
bool ResolveRequired()
{
    bool ok = true;
#define VYX_RESOLVE_REQUIRED(name) ok = ok && Resolve(VyxApi::Table.name, #name, true);
#define VYX_RESOLVE_OPTIONAL(name) ok = ok && Resolve(VyxApi::Table.name, #name, false);
#define VYX_SKIP(name)
    VYX_ENTRY_POINTS(VYX_RESOLVE_REQUIRED, VYX_SKIP)
    return ok;
}

void ResolveOptional()
{
    bool ok = true;
    VYX_ENTRY_POINTS(VYX_SKIP, VYX_RESOLVE_OPTIONAL)
#undef VYX_RESOLVE_REQUIRED
#undef VYX_RESOLVE_OPTIONAL
#undef VYX_SKIP
}

class Registrar : public Core::DriverEventRegistrar {
public:
    bool CanRegisterEvents() override
    {
        // Both entry points are required together, so no event is registered that could not be
        // unregistered. The context is tested too, because the table can be filled although
        // creating the context failed.
        return g_context && VyxApi::Bound(&VyxEntryPoints::Vyx2_RegisterEventX2) &&
               VyxApi::Bound(&VyxEntryPoints::Vyx2_UnRegisterEventX2);
    }
    int RegisterEvent(int adapterIndex, int clientNumber, int driverEventNumber, int eventFd) override
    {
        if (!CanRegisterEvents())
            return VYX_ERR;
        // The library's view is refreshed first when the machine changed.
        VyxApi::GetRefreshedContext();
        return VyxApi::Call(&VyxEntryPoints::Vyx2_RegisterEventX2, adapterIndex, clientNumber, driverEventNumber,
                            eventFd);
    }
    int UnregisterEvent(int adapterIndex, int clientNumber, int driverEventNumber, int eventFd) override
    {
        if (!CanRegisterEvents())
            return VYX_ERR;
        return VyxApi::Call(&VyxEntryPoints::Vyx2_UnRegisterEventX2, adapterIndex, clientNumber, driverEventNumber,
                            eventFd);
    }
};

Registrar g_registrar;

} // namespace

bool VyxApi::Load()
{
    // Made before the library is tried, so SetDirty and GetRefreshedContext have a lock even when
    // Load returns false; deleting the old one keeps a repeated Load from leaking it.
    delete g_lock;
    g_lock = new SemaphoreLock;

    for (const char* name : kLibraryNames) {
        g_module = Platform::LoadDriverLibrary(name);
        if (g_module) {
            Log::DebugF(kComponent, "Display-control library %s loaded", name);
            break;
        }
    }
    if (!g_module) {
        Log::ErrorF(kComponent, "Neither display-control library (vyxlibxx, vyxlibxy) could be loaded");
        ServiceLocator::GetErrorFlags()->Set(ErrorFlags::VyxLibraryNotFound);
        return false;
    }

    bool result = ResolveRequired();
    if (result) {
        // Only the library's own success counts; any other answer leaves no context.
        const int ret = Table.Vyx2_Main_ControlX2_Create(&VyxApi::MemoryAlloc, 1, &g_context, 1);
        if (ret != VYX_OK) {
            Log::ErrorF(kComponent, "Vyx2_Main_ControlX2_Create failed with result %d", ret);
            g_context = nullptr;
            result = false;
        }
    }
    ResolveOptional();

    // Addressed to the library, which reads it from the process's environment.
    qputenv("VYX_4KWORKAROUND_CANCEL", "true");

    if (result) {
        Core::SetDriverEventRegistrar(&g_registrar);
        // Read here, on the main thread: a thread that outlives the library
        // should not have called into it.
        VyxVersionsInfo versions{};
        if (Call(&VyxEntryPoints::Vyx2_Graphics_Versions_Get, &versions) >= 0)
            g_versions = versions;
        else
            g_versions.reset();
    }
    return result;
}

const VyxVersionsInfo* VyxApi::GraphicsVersions()
{
    return g_versions ? &*g_versions : nullptr;
}

void VyxApi::Unload()
{
    // Withdrawn while the library is still loaded, so that no new event calls are routed into it
    // during the tear-down.
    Core::SetDriverEventRegistrar(nullptr);
    // Only a context that was created is destroyed.
    if (g_context)
        Call(&VyxEntryPoints::Vyx2_Main_Control_Destroy);
    g_context = nullptr;
    // Cleared only after the destroy call, which looks up its function here, and before the
    // library is freed, so no slot points into unloaded code.
    Table = VyxEntryPoints{};
    if (g_module)
        Platform::FreeDriverLibrary(g_module);
    g_module = nullptr;
    g_dirty = false;
    g_versions.reset();
    delete g_lock;
    g_lock = nullptr;
}

VyxContext VyxApi::GetContext()
{
    return g_context;
}

VyxContext VyxApi::GetRefreshedContext()
{
    SemaphoreLockGuard guard(g_lock);
    // The lock is held through the refresh, so a SetDirty from another thread waits and its mark
    // survives for the next call.
    if (g_dirty) {
        if (g_context && Bound(&VyxEntryPoints::Vyx2_Main_Control_Refresh)) {
            const int ret = Call(&VyxEntryPoints::Vyx2_Main_Control_Refresh);
            if (ret != VYX_OK)
                Log::ErrorF(kComponent, "Vyx2_Main_Control_Refresh failed with result %d", ret);
        }
        // Cleared whether or not the refresh succeeded: a failed refresh is logged and not
        // repeated until the next SetDirty.
        g_dirty = false;
        Platform::OutputDebugString("VyxDirty = false\n");
    }
    return g_context;
}

void VyxApi::SetDirty()
{
    SemaphoreLockGuard guard(g_lock);
    g_dirty = true;
    Platform::OutputDebugString("VyxDirty = true\n");
}

void* VyxApi::MemoryAlloc(int size)
{
    if (size <= 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

std::size_t VyxApi::AllocatedSize(const void* buffer)
{
    // Everything the library returns came from MemoryAlloc, that is malloc.
    return buffer ? malloc_usable_size(const_cast<void*>(buffer)) : 0;
}

std::u16string VyxApi::AllocatedText(const VyxWideChar* text)
{
    // For null the capacity is 0, so the loop does not read through the pointer. Otherwise it
    // stops at a zero unit or at the end of the buffer, rounded down to whole units.
    const std::size_t capacity = AllocatedSize(text) / sizeof(VyxWideChar);
    std::size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return text ? std::u16string(text, length) : std::u16string();
}

void VyxApi::FreeBuffer(void** buffer)
{
    if (!buffer)
        return;
    std::free(*buffer);
    *buffer = nullptr;
}

int VyxApi::PackBDF(int bus, int device, int function)
{
    // Each part is masked to its width, so excess bits are dropped. Bus 3, device 2, function 1
    // gives ((96 | 2) << 3) | 1 = 785, or 0x311.
    return ((((bus & 0xFF) << 5) | (device & 0x1F)) << 3) | (function & 7);
}

Core::DriverEventRegistrar* VyxApi::DriverEvents()
{
    return &g_registrar;
}

bool VyxApi::AdapterBdf(int adapterIndex, int* bdf)
{
    // The library allocates the record and this method frees it, on the failing path too, since a
    // buffer may come back with an error result.
    VyxAdapterInfo* info = nullptr;
    const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_AdapterInfoX3_Get, adapterIndex, nullptr, &info);
    if (ret != VYX_OK || !info) {
        VyxApi::FreeBuffer(&info);
        return false;
    }
    *bdf = VyxApi::PackBDF(info->iBusNumber, info->iDeviceNumber, info->iFunctionNumber);
    VyxApi::FreeBuffer(&info);
    return true;
}

bool VyxDisplayID::Equals(const VyxDisplayID& a, const VyxDisplayID& b)
{
    const bool aKnown = a.displayLogicalIndex >= 0;
    const bool bKnown = b.displayLogicalIndex >= 0;
    // A logical index decides where it is known; if only one side has one, it is compared with the
    // other side's physical index. Logical 2 matches a side with logical -1 and physical 2. With
    // neither known the answer is false, even for two identical ids.
    bool displayMatches;
    if (aKnown && bKnown)
        displayMatches = a.displayLogicalIndex == b.displayLogicalIndex;
    else if (aKnown)
        displayMatches = b.displayPhysicalIndex == a.displayLogicalIndex;
    else if (bKnown)
        displayMatches = a.displayPhysicalIndex == b.displayLogicalIndex;
    else
        displayMatches = false;
    if (!displayMatches)
        return false;
    if (a.physicalAdapterIndex == b.physicalAdapterIndex)
        return true;
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_Adapter_AdapterInfoX3_Get))
        return false;
    int bdfA = 0;
    int bdfB = 0;
    // Different adapter indices can belong to one GPU, so the packed bus addresses decide; if
    // either lookup fails, the displays count as different.
    return VyxApi::AdapterBdf(a.physicalAdapterIndex, &bdfA) && VyxApi::AdapterBdf(b.physicalAdapterIndex, &bdfB) &&
           bdfA == bdfB;
}
