// The adapters: how many there are, their records, the primary one, and the
// facts of each (aspects, ASIC family, multi-GPU state, the ancillary devices
// of switchable graphics).
#include "standins/vyxlib/VyxLibInternal.h"

#include <cstring>

using namespace VyxLib;

namespace {

// Both adapter-info calls fill their records here, so an adapter looks the same whichever of them
// is used. The record is overwritten whole; nothing the caller put in it is read.
void FillAdapterInfo(VyxAdapterInfo& info, const VyxSim::Adapter& a)
{
    // Must come before the fields are set, iSize included, since it wipes the whole record.
    std::memset(&info, 0, sizeof info);
    info.iSize = sizeof info;
    info.iAdapterIndex = a.index;
    CopyText(info.strUDID, a.udid);
    info.iBusNumber = a.bus;
    info.iDeviceNumber = a.device;
    info.iFunctionNumber = a.function;
    info.iVendorID = a.vendorId;
    CopyText(info.strAdapterName, a.name);
    // Display names count from 1 and adapter indices from 0: index 0 becomes \\.\DISPLAY1. The
    // backslashes are doubled in the source as escapes.
    CopyText(info.strDisplayName, "\\\\.\\DISPLAY" + std::to_string(a.index + 1));
    // iPresent follows the machine file, while iExist is 1 for every adapter listed. An adapter
    // that is not present is therefore still reported, and can be told by iPresent.
    info.iPresent = a.present;
    info.iExist = 1;
    CopyText(info.strDriverPath, a.driverPath);
    CopyText(info.strPNPString, a.pnp);
    info.iOSDisplayIndex = a.index;
}

} // namespace

// Counts every adapter of the machine, present or not, which is the number of records
// Vyx2_Adapter_AdapterInfo_Get writes.
VYX_EXPORT int Vyx2_Adapter_NumberOfAdapters_Get(VyxContext context, int* count)
{
    const Call call = EnterContext(__func__, context, count);
    if (call.result)
        return call.result;
    if (!count)
        return VYX_ERR_NULL_POINTER;
    *count = static_cast<int>(call.machine->adapters.size());
    return VYX_OK;
}

// Fills a buffer the caller owns. bufferSize is in bytes, not records, and must hold all the
// adapters: there is no partial answer.
VYX_EXPORT int Vyx2_Adapter_AdapterInfo_Get(VyxContext context, VyxAdapterInfo* buffer, int bufferSize)
{
    const Call call = EnterContext(__func__, context, buffer, bufferSize);
    if (call.result)
        return call.result;
    if (!buffer)
        return VYX_ERR_NULL_POINTER;
    const auto& adapters = call.machine->adapters;
    // The negative test has to come before the cast, which would turn -1 into a huge size that
    // passes. With two adapters the buffer needs twice sizeof(VyxAdapterInfo); a larger one is
    // accepted and its rest left untouched.
    if (bufferSize < 0 || static_cast<size_t>(bufferSize) < adapters.size() * sizeof(VyxAdapterInfo))
        return VYX_ERR_INVALID_PARAM;
    for (size_t i = 0; i < adapters.size(); ++i)
        FillAdapterInfo(buffer[i], adapters[i]);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_AdapterInfoX3_Get(VyxContext context, int adapterIndex, int* count, VyxAdapterInfo** list)
{
    // Not an adapter-level opening: -1 asks for every adapter.
    const Call call = EnterContext(__func__, context, adapterIndex, count, list);
    if (call.result)
        return call.result;
    // Only list is required; a null count is allowed and skipped at the end. The list is cleared
    // next, so the index failure below leaves the caller with a null pointer instead of a stale
    // one.
    if (!list)
        return VYX_ERR_NULL_POINTER;
    *list = nullptr;
    // Holds pointers into the machine's own adapter list, not copies, so that list must not change
    // until the records are filled.
    std::vector<const VyxSim::Adapter*> chosen;
    for (const VyxSim::Adapter& a : call.machine->adapters)
        if (adapterIndex == -1 || a.index == adapterIndex)
            chosen.push_back(&a);
    // Finding nothing is an error just when one adapter was asked for. With -1 on a machine
    // without adapters the call goes on with a length of zero.
    if (adapterIndex != -1 && chosen.empty())
        return VYX_ERR_INVALID_ADAPTER_INDEX;
    if (int r = AllocateList(*call.context, chosen.size(), list))
        return r;
    for (size_t i = 0; i < chosen.size(); ++i)
        FillAdapterInfo((*list)[i], *chosen[i]);
    if (count)
        *count = static_cast<int>(chosen.size());
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_Primary_Get(VyxContext context, int* adapterIndex)
{
    const Call call = EnterContext(__func__, context, adapterIndex);
    if (call.result)
        return call.result;
    if (!adapterIndex)
        return VYX_ERR_NULL_POINTER;
    // The primary index is kept apart from the adapter list and may name an adapter that is not in
    // it. The call then fails and leaves the output alone.
    if (!call.machine->FindAdapter(call.machine->primaryAdapter))
        return VYX_ERR;
    *adapterIndex = call.machine->primaryAdapter;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_Aspects_Get(VyxContext context, int adapterIndex, char* buffer, int bufferSize)
{
    // The buffer goes in as an untyped pointer because it is an output: it need not hold a
    // terminated text yet, and a char* could be read as one.
    const Call call = EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(buffer), bufferSize);
    if (call.result)
        return call.result;
    if (!buffer)
        return VYX_ERR_NULL_POINTER;
    const std::string& aspects = call.adapter->aspects;
    // The extra 1 is for the terminator: 10 characters need a bufferSize of 11. A text that does
    // not fit is refused, not cut. Testing for less than 1 first keeps negative sizes away from
    // the cast.
    if (bufferSize < 1 || aspects.size() + 1 > static_cast<size_t>(bufferSize))
        return VYX_ERR_INVALID_PARAM;
    // c_str() ends in a NUL, so size() + 1 bytes copy the terminator too.
    std::memcpy(buffer, aspects.c_str(), aspects.size() + 1);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_ASICFamilyType_Get(VyxContext context, int adapterIndex, int* type, int* valid)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, type, valid);
    if (call.result)
        return call.result;
    if (!type || !valid)
        return VYX_ERR_NULL_POINTER;
    *type = call.adapter->asicType;
    *valid = call.adapter->asicValid;
    return VYX_OK;
}

// The combination is passed to EnterAdapter and not used after that: the status is the adapter's
// own, the same for any combination, and a null combination is not refused here.
VYX_EXPORT int Vyx2_Adapter_TandraX2_Get(VyxContext context, int adapterIndex, const VyxTandraCombination* combination,
                                         VyxTandraStatus* status)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, combination, status);
    if (call.result)
        return call.result;
    if (!status)
        return VYX_ERR_NULL_POINTER;
    status->iSize = sizeof *status;
    status->iEnabled = call.adapter->multiGpuEnabled ? 1 : 0;
    status->iSupported = call.adapter->multiGpuSupported ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Swapra_AncillaryDevices_Get(VyxContext context, int adapterIndex, int* count,
                                                VyxAncillaryDevice** list)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, count, list);
    if (call.result)
        return call.result;
    if (!count || !list)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    const auto& devices = call.adapter->ancillaryDevices;
    // The count was set to 0 above, so a failed allocation leaves it at 0; the real number is
    // written once the records are filled.
    if (int r = AllocateList(*call.context, devices.size(), list))
        return r;
    for (size_t i = 0; i < devices.size(); ++i) {
        const VyxSim::AncillaryDevice& d = devices[i];
        (*list)[i] = VyxAncillaryDevice{d.bus, d.device, d.function, d.vendorId};
    }
    *count = static_cast<int>(devices.size());
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_MemoryInfo2_Get(VyxContext context, int adapterIndex, VyxMemoryInfo2* info)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, info);
    if (call.result)
        return call.result;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    const auto& memory = call.adapter->memory;
    // Memory facts are optional in the machine file. This test guards the reads through memory
    // below and leaves info untouched when there are none.
    if (!memory)
        return VYX_ERR_NOT_SUPPORTED;
    std::memset(info, 0, sizeof *info);
    info->iMemorySize = memory->size;
    CopyText(info->strMemoryType, memory->type);
    info->iMemoryBandwidth = memory->bandwidth;
    return VYX_OK;
}
