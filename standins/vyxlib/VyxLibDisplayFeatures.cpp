// Display features: variable refresh and rendering above the native
// resolution, as the machine file describes each display.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

namespace {

constexpr int kVirtualResolutionProperty = 11;

const VyxSim::Display* FindDisplay(const VyxSim::Adapter& adapter, int displayIndex)
{
    for (const VyxSim::Display& display : adapter.displays)
        if (display.logicalIndex == displayIndex && display.connected)
            return &display;
    return nullptr;
}

} // namespace

VYX_EXPORT int Vyx2_Display_GlidraState_Get(VyxContext context, int adapterIndex, int displayIndex, int* current,
                                            int* defaultState, int* minimumRefresh, int* maximumRefresh)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, displayIndex);
    if (call.result)
        return call.result;
    if (!current || !defaultState || !minimumRefresh || !maximumRefresh)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Display* display = FindDisplay(*call.adapter, displayIndex);
    if (!display)
        return VYX_ERR_INVALID_PARAM;
    if (!display->glidraSupported)
        return VYX_ERR_NOT_SUPPORTED;
    *current = display->glidraCurrent;
    *defaultState = display->glidraDefault;
    *minimumRefresh = display->glidraMinimumRefresh;
    *maximumRefresh = display->glidraMaximumRefresh;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_Downscaling_Caps(VyxContext context, int adapterIndex, int displayIndex, int* caps)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, displayIndex);
    if (call.result)
        return call.result;
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Display* display = FindDisplay(*call.adapter, displayIndex);
    if (!display)
        return VYX_ERR_INVALID_PARAM;
    *caps = display->virtualResolutionSupported ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_Property_Get(VyxContext context, int adapterIndex, int displayIndex,
                                         VyxDisplayProperty* property)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, displayIndex);
    if (call.result)
        return call.result;
    if (!property)
        return VYX_ERR_NULL_POINTER;
    if (property->iSize != static_cast<int>(sizeof(VyxDisplayProperty)) ||
        property->iType != kVirtualResolutionProperty)
        return VYX_ERR_INVALID_PARAM;
    const VyxSim::Display* display = FindDisplay(*call.adapter, displayIndex);
    if (!display)
        return VYX_ERR_INVALID_PARAM;
    property->iSupported = display->virtualResolutionSupported ? 1 : 0;
    property->iCurrent = display->virtualResolutionCurrent;
    property->iDefault = display->virtualResolutionDefault;
    return VYX_OK;
}
