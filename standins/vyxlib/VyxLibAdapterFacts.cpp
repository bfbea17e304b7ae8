// What an adapter reports about itself for the system-information page: its
// video BIOS, observed clocks, bus, configuration state, multi-GPU
// combinations, and the compute API's version. A fact the machine file does
// not give makes its call fail.
#include "standins/vyxlib/VyxLibInternal.h"

#include <cstring>

using namespace VyxLib;

// The context and adapter are checked first, then info for null, then whether the machine gives a
// BIOS at all. Those three exits come before the first write, so a failed call leaves info as the
// caller had it.
VYX_EXPORT int Vyx2_Adapter_VideoBiosInfo_Get(VyxContext context, int adapterIndex, VyxBiosInfo* info)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, info);
    if (call.result)
        return call.result;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    if (!call.adapter->bios)
        return VYX_ERR_NOT_SUPPORTED;
    // Cleared first so that nothing the caller left in the record survives beside the three texts.
    std::memset(info, 0, sizeof *info);
    CopyText(info->strPartNumber, call.adapter->bios->partNumber);
    CopyText(info->strVersion, call.adapter->bios->version);
    CopyText(info->strDate, call.adapter->bios->date);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_ObservedClockInfo_Get(VyxContext context, int adapterIndex, int* coreClock,
                                                  int* memoryClock)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, coreClock, memoryClock);
    if (call.result)
        return call.result;
    if (!coreClock || !memoryClock)
        return VYX_ERR_NULL_POINTER;
    // By this point both pointers are known to be good and the fact is there, so the caller gets
    // both clocks or neither.
    if (!call.adapter->clocks)
        return VYX_ERR_NOT_SUPPORTED;
    *coreClock = call.adapter->clocks->core;
    *memoryClock = call.adapter->clocks->memory;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_ChipSetInfo_Get(VyxContext context, int adapterIndex, VyxChipSetInfo* info)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, info);
    if (call.result)
        return call.result;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    if (!call.adapter->chipset)
        return VYX_ERR_NOT_SUPPORTED;
    // The record below is filled by position, so its values must stay in the field order of
    // VyxChipSetInfo. The one agpSpeed fills both of the last two fields.
    const VyxSim::ChipSet& c = *call.adapter->chipset;
    *info = VyxChipSetInfo{c.busType, c.speedType, c.maxLanes, c.currentLanes, c.agpSpeed, c.agpSpeed};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_ConfigureState_Get(VyxContext context, int adapterIndex, int* defaultState,
                                               int* currentState)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, defaultState, currentState);
    if (call.result)
        return call.result;
    if (!defaultState || !currentState)
        return VYX_ERR_NULL_POINTER;
    // The state is held as a pair: first is the default, second the current one. Swapping them
    // would compile without complaint, both going out as int.
    if (!call.adapter->configureState)
        return VYX_ERR_NOT_SUPPORTED;
    *defaultState = call.adapter->configureState->first;
    *currentState = call.adapter->configureState->second;
    return VYX_OK;
}

// Hands out one record for each combination. preferred is an index into that list: 0 for the
// first, or -1 when there are none. count is the list's length unless the adapter has a
// reportedCombinationCount, which replaces it: two combinations with a reported count of 5 answer
// 5, while the list still holds two records.
VYX_EXPORT int Vyx2_Adapter_Tandra_Caps(VyxContext context, int adapterIndex, int* preferred, int* count,
                                        VyxTandraCombination** list)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, preferred, count, list);
    if (call.result)
        return call.result;
    if (!preferred || !count || !list)
        return VYX_ERR_NULL_POINTER;
    const auto& combinations = call.adapter->combinations;
    // Comes before the writes to preferred and count, so both keep their old values when the
    // allocation fails.
    if (int r = AllocateList(*call.context, combinations.size(), list))
        return r;
    for (size_t i = 0; i < combinations.size(); ++i) {
        VyxTandraCombination& record = (*list)[i];
        // Unused index slots stay -1, as 0 is a real adapter index. Adapters 0 and 1 combined give
        // a size of 2 and the indices 0, 1, -1.
        record = VyxTandraCombination{static_cast<int>(combinations[i].size()), {-1, -1, -1}};
        // The bound of 3 keeps the copy within the slots set above, however long the combination
        // is.
        for (size_t k = 0; k < combinations[i].size() && k < 3; ++k)
            record.iAdapterIndex[k] = combinations[i][k];
    }
    *preferred = combinations.empty() ? -1 : 0;
    *count = call.adapter->reportedCombinationCount.value_or(static_cast<int>(combinations.size()));
    return VYX_OK;
}

// The version belongs to the machine and not to an adapter, so the call opens on the context
// alone.
VYX_EXPORT int Vyx2_Graphics_OmbrelVersion_Get(VyxContext context, int* version)
{
    const Call call = EnterContext(__func__, context, version);
    if (call.result)
        return call.result;
    if (!version)
        return VYX_ERR_NULL_POINTER;
    if (!call.machine->ombrelVersion)
        return VYX_ERR_NOT_SUPPORTED;
    *version = *call.machine->ombrelVersion;
    return VYX_OK;
}
