// Display features: GPU scaling and the scaling mode, variable refresh,
// rendering above the native resolution and underscan support, as the
// machine file describes each display, with the states set since kept in the
// registry (VyxDisplayFeatures.h). A failure set in the machine file
// ("kxdriver fail") makes a write answer it and change nothing.
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxDisplayFeatures.h"

using namespace VyxLib;

namespace {

// The one property type that Vyx2_Display_Property_Get and Vyx2_Display_Property_Set accept.
constexpr int kVirtualResolutionProperty = 11;
// The variable-refresh state bits the driver accepts.
constexpr int kGlidraStateMask = 0x7;

// The opening of a call on one display: the connected display with that
// logical index, or the result to answer.
struct DisplayCall {
    // Its result also carries the outcome of the display lookup, so callers test this one value.
    // When it is 0, display is not null.
    Call call;
    const VyxSim::Display* display = nullptr;
};

// The entry point passes its own __func__ as name, because __func__ in here would name this
// helper. The extra args are just handed on to EnterAdapter: setters give the state asked for,
// while the queries give none of their outputs.
template <class... A>
DisplayCall EnterDisplay(const char* name, VyxContext context, int adapterIndex, int displayIndex, A... args)
{
    DisplayCall d{EnterAdapter(name, context, adapterIndex, displayIndex, args...)};
    if (d.call.result)
        return d;
    // A failed adapter opening has returned already, so the adapter can be used here. An index
    // with no connected display becomes an invalid parameter, not an adapter error.
    d.display = VyxSim::FindConnectedDisplay(*d.call.adapter, displayIndex);
    if (!d.display)
        d.call.result = VYX_ERR_INVALID_PARAM;
    return d;
}

// A refused query's answer; its outputs get the marker first when the test
// control asked for that.
template <class... P>
int RefuseFeatureQuery(const char* name, int result, P*... outputs)
{
    // The fold visits the outputs from left to right and skips null ones, which matters because
    // the queries come here before their own null checks. Both arms are void so that the
    // conditional has one type.
    if (FailureWritesOutputs(name))
        ((outputs ? void(*outputs = kFailureOutputMarker) : void()), ...);
    return result;
}

// Takes several states in one call, so that features which depend on each other are handed to the
// store together.
int StoreFeatureStates(const DisplayCall& d, std::vector<std::pair<std::string, int>> states)
{
    return VyxSim::StoreDisplayFeatures(*d.call.adapter, *d.display, states) ? VYX_OK : VYX_ERR;
}

// A switch's three answers; the outputs stay untouched on failure.
int AnswerSwitch(const VyxSim::FeatureSwitch& feature, int supported, int current, int* supportedOut,
                 int* currentOut, int* defaultOut)
{
    // All three pointers are checked before the first write. A caller with one null output gets
    // the error and no partial answer.
    if (!supportedOut || !currentOut || !defaultOut)
        return VYX_ERR_NULL_POINTER;
    *supportedOut = supported;
    *currentOut = current;
    *defaultOut = feature.defaultValue;
    return VYX_OK;
}

} // namespace

VYX_EXPORT int Vyx2_Display_GlidraState_Get(VyxContext context, int adapterIndex, int displayIndex, int* current,
                                            int* defaultState, int* minimumRefresh, int* maximumRefresh)
{
    // The refusal is handled ahead of the null checks, so a refused query answers its refusal even
    // when an output is null.
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, current, defaultState, minimumRefresh, maximumRefresh);
    if (!current || !defaultState || !minimumRefresh || !maximumRefresh)
        return VYX_ERR_NULL_POINTER;
    // Unlike the scaling queries, which succeed and report supported as 0, this one fails on a
    // display without the feature. It has no output that could say so.
    if (!d.display->glidraSupported)
        return VYX_ERR_NOT_SUPPORTED;
    *current = VyxSim::ReadDisplayFeatures(*d.call.adapter, *d.display, VyxSim::GpuScalingRead::Stored).glidra;
    *defaultState = d.display->glidraDefault;
    *minimumRefresh = d.display->glidraMinimumRefresh;
    *maximumRefresh = d.display->glidraMaximumRefresh;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_GlidraState_Set(VyxContext context, int adapterIndex, int displayIndex, int state,
                                            int reserved)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex, state, reserved);
    if (d.call.result)
        return d.call.result;
    // Asked once the display is known but before support and arguments are checked, so a failure
    // set in the machine file wins over a bad state. The other setters here keep the same order.
    if (int failure = MachineFailure(__func__))
        return failure;
    if (!d.display->glidraSupported)
        return VYX_ERR_NOT_SUPPORTED;
    // States 0 to 7 pass. For example, 5 (binary 101) lies within the mask, while 8 sets the next
    // bit and is refused.
    if (state < 0 || (state & ~kGlidraStateMask) != 0)
        return VYX_ERR_INVALID_PARAM;
    return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kGlidra, state}});
}

// A display without support is a normal answer here: caps is 0 and the call succeeds.
VYX_EXPORT int Vyx2_Display_Downscaling_Caps(VyxContext context, int adapterIndex, int displayIndex, int* caps)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, caps);
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    *caps = d.display->virtualResolutionSupported ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_Property_Get(VyxContext context, int adapterIndex, int displayIndex,
                                         VyxDisplayProperty* property)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    // Member addresses are formed only when property is not null. A null property gives three null
    // outputs, which RefuseFeatureQuery skips.
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, property ? &property->iSupported : nullptr,
                                  property ? &property->iCurrent : nullptr, property ? &property->iDefault : nullptr);
    if (!property)
        return VYX_ERR_NULL_POINTER;
    // iSize and iType are inputs that the caller must fill before the query. A mismatch in either
    // returns before the three answers are written.
    if (property->iSize != static_cast<int>(sizeof(VyxDisplayProperty)) ||
        property->iType != kVirtualResolutionProperty)
        return VYX_ERR_INVALID_PARAM;
    // Lack of support is reported in iSupported with a successful result; the current and default
    // values are filled in either way.
    property->iSupported = d.display->virtualResolutionSupported ? 1 : 0;
    property->iCurrent = VyxSim::ReadDisplayFeatures(*d.call.adapter, *d.display, VyxSim::GpuScalingRead::Stored).virtualResolution;
    property->iDefault = d.display->virtualResolutionDefault;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_Property_Set(VyxContext context, int adapterIndex, int displayIndex,
                                         VyxDisplayProperty* property)
{
    // This argument is evaluated before property is checked for null below, so the null case needs
    // a value of its own: -1, which is not a valid state.
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex,
                                       property ? property->iCurrent : -1);
    if (d.call.result)
        return d.call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    if (!property)
        return VYX_ERR_NULL_POINTER;
    // The request is checked before support, the reverse of the other setters: a state of 2 on a
    // display without the feature gives VYX_ERR_INVALID_PARAM here, but VYX_ERR_NOT_SUPPORTED from
    // Vyx2_DFP_GPUScalingEnable_Set.
    if (property->iSize != static_cast<int>(sizeof(VyxDisplayProperty)) ||
        property->iType != kVirtualResolutionProperty || (property->iCurrent != 0 && property->iCurrent != 1))
        return VYX_ERR_INVALID_PARAM;
    if (!d.display->virtualResolutionSupported)
        return VYX_ERR_NOT_SUPPORTED;
    return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kVirtualResolution, property->iCurrent}});
}

VYX_EXPORT int Vyx2_DFP_GPUScalingEnable_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported,
                                             int* current, int* defaultState)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, supported, current, defaultState);
    const VyxSim::FeatureSwitch& feature = d.display->gpuScaling;
    // The read uses the default mode of ReadDisplayFeatures, while the other queries ask for
    // GpuScalingRead::Stored. A display without support reads nothing and answers 0 as its current
    // state.
    const int state = feature.supported ? VyxSim::ReadDisplayFeatures(*d.call.adapter, *d.display).gpuScaling : 0;
    return AnswerSwitch(feature, feature.supported ? 1 : 0, state, supported, current, defaultState);
}

VYX_EXPORT int Vyx2_DFP_GPUScalingEnable_Set(VyxContext context, int adapterIndex, int displayIndex, int enable)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex, enable);
    if (d.call.result)
        return d.call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    // Support is tested before the value, so a display without GPU scaling answers
    // VYX_ERR_NOT_SUPPORTED whatever enable holds.
    if (!d.display->gpuScaling.supported)
        return VYX_ERR_NOT_SUPPORTED;
    if (enable != 0 && enable != 1)
        return VYX_ERR_INVALID_PARAM;
    return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kGpuScaling, enable}});
}

VYX_EXPORT int Vyx2_Display_PreservedAspectRatio_Get(VyxContext context, int adapterIndex, int displayIndex,
                                                     int* supported, int* current, int* defaultState)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, supported, current, defaultState);
    // The support flag and the default come from the machine file, and the current state from the
    // stored features. Without support the state is 0 and the call still succeeds.
    const VyxSim::FeatureSwitch& feature = d.display->preservedAspectRatio;
    const int state =
        feature.supported ? VyxSim::ReadDisplayFeatures(*d.call.adapter, *d.display, VyxSim::GpuScalingRead::Stored).preservedAspectRatio : 0;
    return AnswerSwitch(feature, feature.supported ? 1 : 0, state, supported, current, defaultState);
}

// Keeping the aspect ratio scales the image too: image expansion comes on with it.
VYX_EXPORT int Vyx2_Display_PreservedAspectRatio_Set(VyxContext context, int adapterIndex, int displayIndex,
                                                     int enable)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex, enable);
    if (d.call.result)
        return d.call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    // Switching on also stores image expansion, so the display must support both. The test covers
    // switching off as well.
    if (!d.display->preservedAspectRatio.supported || !d.display->imageExpansion.supported)
        return VYX_ERR_NOT_SUPPORTED;
    if (enable != 0 && enable != 1)
        return VYX_ERR_INVALID_PARAM;
    // Switching off writes this state alone. From aspect ratio 1 and expansion 1 it leads to 0 and
    // 1: the image stays expanded and fills the panel.
    if (enable == 0)
        return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kPreservedAspectRatio, 0}});
    return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kPreservedAspectRatio, 1}, {VyxSim::DisplayFeature::kImageExpansion, 1}});
}

// The driver reports image expansion as available while the image is
// expanded; a centred image reports it unavailable.
VYX_EXPORT int Vyx2_Display_ImageExpansion_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported,
                                               int* current, int* defaultState)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    if (d.call.result)
        return RefuseFeatureQuery(__func__, d.call.result, supported, current, defaultState);
    const VyxSim::FeatureSwitch& feature = d.display->imageExpansion;
    const int state = feature.supported ? VyxSim::ReadDisplayFeatures(*d.call.adapter, *d.display, VyxSim::GpuScalingRead::Stored).imageExpansion : 0;
    // Support here depends on the state as well. A display that can expand answers supported 1 and
    // current 1 while expanded, but 0 and 0 when centred, so a supported of 0 does not prove that
    // the feature is missing.
    return AnswerSwitch(feature, feature.supported && state == 1 ? 1 : 0, state, supported, current, defaultState);
}

// Expanding the image fills the panel (the aspect ratio is no longer kept);
// switching it off centres the image.
VYX_EXPORT int Vyx2_Display_ImageExpansion_Set(VyxContext context, int adapterIndex, int displayIndex, int enable)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex, enable);
    if (d.call.result)
        return d.call.result;
    if (int failure = MachineFailure(__func__))
        return failure;
    // Tests the display's own flag, not the answer of Vyx2_Display_ImageExpansion_Get. Otherwise a
    // centred image, reported as unavailable, could not be expanded again.
    if (!d.display->imageExpansion.supported)
        return VYX_ERR_NOT_SUPPORTED;
    if (enable != 0 && enable != 1)
        return VYX_ERR_INVALID_PARAM;
    // The aspect ratio state is cleared for both values of enable. From expansion 1 and aspect
    // ratio 1, enabling again gives 1 and 0, a full panel; disabling gives 0 and 0, a centred
    // image.
    return StoreFeatureStates(d, {{VyxSim::DisplayFeature::kImageExpansion, enable}, {VyxSim::DisplayFeature::kPreservedAspectRatio, 0}});
}

VYX_EXPORT int Vyx2_Display_UnderscanSupport_Get(VyxContext context, int adapterIndex, int displayIndex,
                                                 int* supported)
{
    const DisplayCall d = EnterDisplay(__func__, context, adapterIndex, displayIndex);
    // Returns the result directly, without RefuseFeatureQuery, so no marker is written to
    // supported on this path.
    if (d.call.result)
        return d.call.result;
    if (!supported)
        return VYX_ERR_NULL_POINTER;
    *supported = d.display->underscanSupported ? 1 : 0;
    return VYX_OK;
}
