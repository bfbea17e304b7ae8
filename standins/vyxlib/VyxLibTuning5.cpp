// Tuning, version 5.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

VYX_EXPORT int Vyx2_Tunara5_TNParameters_Get(VyxContext context, int adapterIndex, VyxTunara5Parameters*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_TNPerformanceLevels_Get(VyxContext context, int adapterIndex, int, VyxTunara5PerformanceLevels*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_TNPerformanceLevels_Set(VyxContext context, int adapterIndex, const VyxTunara5PerformanceLevels*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_CurrentActivity_Get(VyxContext context, int adapterIndex, VyxTunara5Activity*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControl_Caps(VyxContext context, int adapterIndex, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControl_Get(VyxContext context, int adapterIndex, int*, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_PowerControl_Set(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeedInfo_Get(VyxContext context, int adapterIndex, int, VyxTunara5FanSpeedInfo*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeed_Get(VyxContext context, int adapterIndex, int, VyxTunara5FanSpeedValue*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeed_Set(VyxContext context, int adapterIndex, int, const VyxTunara5FanSpeedValue*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_FanSpeedToDefault_Set(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara5_Temperature_Get(VyxContext context, int adapterIndex, int, VyxTunara5Temperature*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}
