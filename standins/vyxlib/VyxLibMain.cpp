// The library's context: its creation, destruction and refresh, and what it
// tells of the driver as a whole.
#include "standins/vyxlib/VyxLibInternal.h"

#include "platform/MachineRoot.h"

using namespace VyxLib;

// Creates a context by loading a machine snapshot and taking a hold on the event watcher before
// the pointer joins the library's set, which is what makes other calls accept it. Calls then read
// the snapshot, and a refresh swaps in a newly loaded one. Destruction takes the pointer out of
// the set, drops its registrations, deletes it and lets the watcher go.
VYX_EXPORT int Vyx2_Main_ControlX2_Create(VyxMallocCallback callback, int connectedAdaptersOnly, VyxContext* context,
                                          int threadingModel)
{
    if (int r = Enter(__func__, callback ? "callback" : nullptr, connectedAdaptersOnly, context, threadingModel))
        return r;
    if (!callback || !context)
        return VYX_ERR_NULL_POINTER;
    // The machine follows the process's environment at every creation.
    Platform::SetMachineRoot({});
    auto* c = new Context;
    c->alloc = callback;
    c->Reload();
    HoldEventWatcher();
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.contexts.insert(c);
    *context = c;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Main_Control_Destroy(VyxContext context)
{
    if (int r = Enter(__func__, context))
        return r;
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        auto* c = static_cast<Context*>(context);
        if (!lib.contexts.erase(c))
            return VYX_ERR_NOT_INIT;
        // Registrations keep a bare pointer to their context, so they must go under the same lock
        // and before the delete.
        std::erase_if(lib.registrations, [c](const Registration& r) { return r.context == c; });
        delete c;
    }
    // Outside the lock: the watcher's thread takes it to fire events.
    ReleaseEventWatcher();
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Main_Control_Refresh(VyxContext context)
{
    const Call call = EnterContext(__func__, context);
    if (call.result)
        return call.result;
    // Calls already under way keep the old snapshot alive through their own shared pointer.
    call.context->Reload();
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Graphics_Versions_Get(VyxContext context, VyxVersionsInfo* versions)
{
    const Call call = EnterContext(__func__, context, versions);
    if (call.result)
        return call.result;
    if (!versions)
        return VYX_ERR_NULL_POINTER;
    // The texts come from the snapshot this call holds, so a refresh on another thread cannot free
    // them during the copy.
    CopyText(versions->strDriverVersion, call.machine->driverVersion);
    CopyText(versions->strReleaseVersion, call.machine->releaseVersion);
    CopyText(versions->strPackagingVersion, call.machine->packagingVersion);
    return VYX_OK;
}
