// Tuning: what the adapter's tuning can do.
#include "standins/vyxlib/VyxLibInternal.h"

using namespace VyxLib;

VYX_EXPORT int Vyx2_Tunara_Caps(VyxContext context, int adapterIndex, int* supported, int* enabled, int* version)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, supported, enabled, version);
    if (call.result)
        return call.result;
    if (!supported || !enabled || !version)
        return VYX_ERR_NULL_POINTER;
    *supported = call.adapter->tuningSupported ? 1 : 0;
    *enabled = call.adapter->tuningEnabled ? 1 : 0;
    *version = call.adapter->tuningVersion;
    return VYX_OK;
}
