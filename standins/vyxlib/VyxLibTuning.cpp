// Tuning: what the adapter's tuning can do, and what both interface versions
// share. What the host writes is kept below "<driver key>\Tunara"
// (VyxTuning.h).
#include "standins/vyxlib/VyxLibTuningCalls.h"

using namespace VyxLib;

namespace VyxLib {

// A failure from entry passes through untouched. The version test runs only while the result is
// still VYX_OK, because that is when the adapter may be dereferenced.
Call ServedTuning(Call call, int version)
{
    if (call.result == VYX_OK && !VyxSim::AnswersTuning(*call.adapter, version))
        call.result = VYX_ERR_NOT_SUPPORTED;
    return call;
}

int AnswerTuningRange(const VyxSim::TuningValue& fact, VyxTunaraRange* range)
{
    if (!range)
        return VYX_ERR_NULL_POINTER;
    if (!fact.present)
        return VYX_ERR_NOT_SUPPORTED;
    *range = VyxTunaraRange{fact.minimum, fact.maximum, fact.step};
    return VYX_OK;
}

// The member pointer picks the field of the persisted state, so one body serves power control,
// target temperature and the fan limit. Neither output is written unless VYX_OK is returned.
int AnswerTuningValue(const Call& call, const VyxSim::TuningValue& fact, int VyxSim::TuningState::*member, int* current,
                      int* defaultValue)
{
    if (!current || !defaultValue)
        return VYX_ERR_NULL_POINTER;
    if (!fact.present)
        return VYX_ERR_NOT_SUPPORTED;
    *current = VyxSim::ReadTuningState(*call.adapter).*member;
    *defaultValue = fact.defaultValue;
    return VYX_OK;
}

int ChangeTuningValue(const Call& call, const VyxSim::TuningValue& fact, int VyxSim::TuningState::*member, int value)
{
    if (!fact.present)
        return VYX_ERR_NOT_SUPPORTED;
    // The range test comes before the state is touched, so a refused value leaves the stored
    // setting as it was.
    if (!VyxSim::InTuningRange(fact, value))
        return VYX_ERR_INVALID_PARAM;
    return VyxSim::ChangeTuningState(*call.adapter, [&](VyxSim::TuningState& s) {
        s.*member = value;
        return VYX_OK;
    });
}

} // namespace VyxLib

// This does not go through ServedTuning, so a host can ask which version applies before it picks
// an interface, and an adapter without tuning still gets an answer.
VYX_EXPORT int Vyx2_Tunara_Caps(VyxContext context, int adapterIndex, int* supported, int* enabled, int* version)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, supported, enabled, version);
    if (call.result)
        return call.result;
    if (!supported || !enabled || !version)
        return VYX_ERR_NULL_POINTER;
    *supported = call.adapter->tuning.supported ? 1 : 0;
    *enabled = call.adapter->tuning.enabled ? 1 : 0;
    *version = call.adapter->tuning.version;
    return VYX_OK;
}
