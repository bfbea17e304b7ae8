// Frame-rate targets on mains and battery power.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

VYX_EXPORT int Vyx2_FPS_Caps(VyxContext context, int adapterIndex, int* supported, int* version)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(supported),
                                   static_cast<const void*>(version));
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_FPS_Settings_Get(VyxContext context, int adapterIndex, VyxFpsSettings*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_FPS_Settings_Set(VyxContext context, int adapterIndex, const VyxFpsSettingsInput*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_FPS_Settings_Reset(VyxContext context, int adapterIndex)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}
