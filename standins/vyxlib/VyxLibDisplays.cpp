// The displays of an adapter.
#include "standins/vyxlib/VyxLibInternal.h"

#include <cstring>

using namespace VyxLib;

namespace {

// controllerIndex is the display's position in the adapter's list, which the caller passes in; it
// is not a value from the machine file.
void FillDisplayInfo(VyxDisplayInfo& info, const VyxSim::Display& d, int controllerIndex)
{
    std::memset(&info, 0, sizeof info);
    info.displayID = VyxDisplayIDRecord{d.logicalIndex, d.physicalIndex, d.logicalAdapterIndex, d.physicalAdapterIndex};
    info.iDisplayControllerIndex = controllerIndex;
    CopyText(info.strDisplayName, d.name);
    CopyText(info.strDisplayManufacturerName, d.manufacturer);
    info.iDisplayType = d.type;
    info.iDisplayOutputType = d.outputType;
    info.iDisplayConnector = d.connector;
    // The mask names the bits that the value below answers for. A connected display sets both; a
    // disconnected one is still listed, with the same mask and a value of 0.
    info.iDisplayInfoMask = VYX_DISPLAY_CONNECTED | VYX_DISPLAY_MAPPED;
    info.iDisplayInfoValue = d.connected ? (VYX_DISPLAY_CONNECTED | VYX_DISPLAY_MAPPED) : 0;
}

} // namespace

// forceDetect is handed to EnterAdapter and does not change which displays are listed.
VYX_EXPORT int Vyx2_Display_DisplayInfo_Get(VyxContext context, int adapterIndex, int* count, VyxDisplayInfo** list,
                                            int forceDetect)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, count, list, forceDetect);
    if (call.result)
        return call.result;
    if (!count || !list)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    // An adapter that is not present drives nothing.
    const size_t n = call.adapter->present == 1 ? call.adapter->displays.size() : 0;
    // The count is still 0 here, so a failed allocation does not announce records.
    if (int r = AllocateList(*call.context, n, list))
        return r;
    for (size_t i = 0; i < n; ++i)
        FillDisplayInfo((*list)[i], call.adapter->displays[i], static_cast<int>(i));
    *count = static_cast<int>(n);
    return VYX_OK;
}
