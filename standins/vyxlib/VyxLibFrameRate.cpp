// Frame-rate targets on mains and battery power: caps from the adapter's
// "fps" fixture, the targets the host sets kept below its driver key
// ("<driver key>\FPS", VyxFrameRate.h).
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxFrameRate.h"

#include <optional>

using namespace VyxLib;

namespace {

// Vyx2_FPS_Settings_Get writes this size as the first member of the block it fills.
constexpr int kFpsSettingsSize = static_cast<int>(sizeof(VyxFpsSettings));
// Vyx2_FPS_Settings_Set compares the caller's iSize with this and takes no other size.
constexpr int kFpsInputSize = static_cast<int>(sizeof(VyxFpsSettingsInput));

// Whether the opened call may go on: the adapter answers the frame-rate
// calls (supportedOnly: and supports the feature) and has a driver key.
Call ServedFps(Call call, bool supportedOnly)
{
    // The result is tested first because the adapter is used only for a call that opened well. An
    // earlier error passes through unchanged and is not replaced by VYX_ERR_NOT_SUPPORTED.
    if (call.result == VYX_OK && !VyxSim::AnswersFrameRate(*call.adapter, supportedOnly))
        call.result = VYX_ERR_NOT_SUPPORTED;
    return call;
}

} // namespace

VYX_EXPORT int Vyx2_FPS_Caps(VyxContext context, int adapterIndex, int* supported, int* version)
{
    // With false, an adapter that answers these calls but lacks the feature still gets through, so
    // the caller reads supported as 0 instead of getting an error.
    const Call call = ServedFps(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(supported),
                                             static_cast<const void*>(version)),
                                false);
    if (call.result)
        return call.result;
    if (!supported || !version)
        return VYX_ERR_NULL_POINTER;
    *supported = call.adapter->fps.supported ? 1 : 0;
    *version = call.adapter->fps.version;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_FPS_Settings_Get(VyxContext context, int adapterIndex, VyxFpsSettings* settings)
{
    const Call call =
        ServedFps(EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(settings)), true);
    if (call.result)
        return call.result;
    if (!settings)
        return VYX_ERR_NULL_POINTER;
    const VyxSim::Adapter& adapter = *call.adapter;
    // The targets are read again at each call, while the limits come from the adapter's fixture.
    // The block is filled by position: for AC and then DC, the maximum goes before the minimum.
    const VyxSim::FrameRateTargets targets = VyxSim::ReadFrameRateTargets(adapter);
    *settings = VyxFpsSettings{kFpsSettingsSize,       targets.acEnabled ? 1 : 0, targets.dcEnabled ? 1 : 0,
                               targets.acTarget,       targets.dcTarget,          adapter.fps.ac.maximum,
                               adapter.fps.ac.minimum, adapter.fps.dc.maximum,    adapter.fps.dc.minimum};
    return VYX_OK;
}

VYX_EXPORT int Vyx2_FPS_Settings_Set(VyxContext context, int adapterIndex, const VyxFpsSettingsInput* settings)
{
    // Journaled with the block's size and both targets.
    const Call opened = settings ? EnterAdapter(__func__, context, adapterIndex, settings->iSize,
                                                settings->iACFPSCurrent, settings->iDCFPSCurrent)
                                 : EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(nullptr));
    // A null block is journaled as a null pointer, since its fields cannot be read. It is refused
    // only further down, so an error of the call itself is returned before VYX_ERR_NULL_POINTER.
    const Call call = FailableWrite(__func__, ServedFps(opened, true));
    if (call.result)
        return call.result;
    if (!settings)
        return VYX_ERR_NULL_POINTER;
    if (settings->iSize != kFpsInputSize)
        return VYX_ERR_INVALID_PARAM;
    // A target out of range is the caller's mistake and gives VYX_ERR_INVALID_PARAM; a failed
    // write leaves the switch and ends in the general VYX_ERR.
    switch (VyxSim::SetFrameRateTargets(*call.adapter, settings->iACFPSCurrent, settings->iDCFPSCurrent)) {
    case VyxSim::FrameRateChange::Done:
        return VYX_OK;
    case VyxSim::FrameRateChange::OutOfRange:
        return VYX_ERR_INVALID_PARAM;
    case VyxSim::FrameRateChange::WriteFailed:
        break;
    }
    return VYX_ERR;
}

VYX_EXPORT int Vyx2_FPS_Settings_Reset(VyxContext context, int adapterIndex)
{
    const Call call = FailableWrite(__func__, ServedFps(EnterAdapter(__func__, context, adapterIndex), true));
    if (call.result)
        return call.result;
    // There is only success or failure here, so each failed reset gives the general VYX_ERR.
    return VyxSim::ResetFrameRateTargets(*call.adapter) ? VYX_OK : VYX_ERR;
}
