#pragma once
// The binding of the graphics driver's display-control library: loaded by
// name at start-up ("vyxlibxx", else "vyxlibxy"), its entry points resolved
// once into one table, one library context for the whole process, and a dirty
// flag that makes the next refreshed use of the context re-read the driver's
// view of the machine. The lock guards only that flag and the refresh; calls
// into the library are not serialised here.
#include "interfaces/VyxLib.h"

#include <cstddef>
#include <string>

namespace Core {
class DriverEventRegistrar;
}

// The identity of one display in library calls; -1 in an index means "not known".
struct VyxDisplayID {
    int displayLogicalIndex = -1;
    int displayPhysicalIndex = -1;
    int logicalAdapterIndex = -1;
    int physicalAdapterIndex = -1;

    // The same display: the display indices match (a side whose logical index
    // is unknown matches by its physical index) and both sit on the same
    // adapter, or on adapters of the same GPU.
    static bool Equals(const VyxDisplayID& a, const VyxDisplayID& b);
};

// One pointer per entry point, in resolution order; null until resolved.
struct VyxEntryPoints {
#define VYX_TABLE_ENTRY(name) decltype(&::name) name = nullptr;
    VYX_ENTRY_POINTS(VYX_TABLE_ENTRY, VYX_TABLE_ENTRY)
#undef VYX_TABLE_ENTRY
};

class VyxApi {
public:
    static constexpr int RequiredEntryPoints = 109;
    static constexpr int OptionalEntryPoints = 11;

    // At start-up on the main thread, once. False when neither library could
    // be loaded (error flag 1), a required entry point is missing or the
    // context could not be created; the host then runs on without GPUs.
    static bool Load();
    // At exit, after every user of the binding is gone.
    static void Unload();

    // The context without refresh; null when none was created.
    static VyxContext GetContext();
    // Refreshes the library's view first when the dirty flag is set.
    static VyxContext GetRefreshedContext();
    // Display or device changes (any thread).
    static void SetDirty();
    // The graphics software's versions as the library told them when it was
    // loaded; null when it could not.
    static const VyxVersionsInfo* GraphicsVersions();

    // The memory callback through which the library allocates what it returns.
    static void* MemoryAlloc(int size);
    // The bytes a buffer of the memory callback may be read in (0 for null):
    // the bound of lists and texts whose own counts cannot be trusted.
    static std::size_t AllocatedSize(const void* buffer);
    // A zero-terminated UTF-16 text of the memory callback, read at most to
    // the end of its buffer; null is the empty text.
    static std::u16string AllocatedText(const VyxWideChar* text);
    // Frees such a buffer and nulls the pointer.
    static void FreeBuffer(void** buffer);
    template <class T>
    static void FreeBuffer(T** buffer)
    {
        void* p = *buffer;
        FreeBuffer(&p);
        *buffer = nullptr;
    }

    // Bus in bits 8-15, device in bits 3-7, function in bits 0-2.
    static int PackBDF(int bus, int device, int function);
    // The BDF of the GPU behind an adapter index; false when the library gives no record.
    static bool AdapterBdf(int adapterIndex, int* bdf);

    // How the event manager registers driver events with the library.
    static Core::DriverEventRegistrar* DriverEvents();

    // Calls an entry point of the table with the context first; VYX_ERR when
    // the library lacks it.
    template <class F, class... A>
    static int Call(F VyxEntryPoints::*entry, A... args)
    {
        const F function = Table.*entry;
        return function ? function(GetContext(), args...) : VYX_ERR;
    }
    // Whether the library has the entry point: for callers that act on its
    // presence, not only on a call's answer.
    template <class F>
    static bool Bound(F VyxEntryPoints::*entry)
    {
        return Table.*entry != nullptr;
    }
    // The entry points as resolved: what the binding fills and tests replace.
    // Calls go through Call.
    static VyxEntryPoints Table;
};
