// Tuning, version 6.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

VYX_EXPORT int Vyx2_Tunara6_CurrentStatus_Get(VyxContext context, int adapterIndex, VyxTunara6CurrentStatus*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_CapabilitiesEx_Get(VyxContext context, int adapterIndex, VyxTunara6CapabilitiesEx*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_StateEx_Get(VyxContext context, int adapterIndex, int, VyxTunara6StateEx*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_StateEx_Set(VyxContext context, int adapterIndex, int, const VyxTunara6StateEx*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_Capabilities_Get(VyxContext context, int adapterIndex, VyxTunara6Capabilities*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_StateInfo_Get(VyxContext context, int adapterIndex, int, VyxTunara6StateInfo*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_State_Set(VyxContext context, int adapterIndex, int, const VyxTunara6StateInfo*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_State_Reset(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_Temperature_Get(VyxContext context, int adapterIndex, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureData_Get(VyxContext context, int adapterIndex, int*, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_TargetTemperatureData_Set(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_PowerControl_Get(VyxContext context, int adapterIndex, int*, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_PowerControl_Set(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FuzzyController_Caps(VyxContext context, int adapterIndex, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitData_Get(VyxContext context, int adapterIndex, int*, int*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanPWMLimitData_Set(VyxContext context, int adapterIndex, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_ThermalController_Caps(VyxContext context, int adapterIndex, VyxTunara6ThermalControllerCaps*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Get(VyxContext context, int adapterIndex, VyxTunara6FanSpeed*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Set(VyxContext context, int adapterIndex, const VyxTunara6FanSpeedValue*)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_FanSpeed_Reset(VyxContext context, int adapterIndex)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}

VYX_EXPORT int Vyx2_Tunara6_ThermalLimitUnlock_Set(VyxContext context, int adapterIndex, int, int)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex);
    return call.result ? call.result : VYX_ERR_NOT_SUPPORTED;
}
