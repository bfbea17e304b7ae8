#pragma once
// What the tuning calls of both interface versions share: the opening that
// refuses an adapter without tuning of that version, and the answers of a
// value with its range (power control, target temperature, fan limit).
#include "standins/vyxlib/VyxLibInternal.h"
#include "standins/vyxlib/VyxTuning.h"

#include <cstddef>

namespace VyxLib {

// Whether the opened call may go on: the adapter has tuning of that version
// and a driver key; VYX_ERR_NOT_SUPPORTED otherwise.
Call ServedTuning(Call call, int version);

// The range of a value the driver reports.
int AnswerTuningRange(const VyxSim::TuningValue& fact, VyxTunaraRange* range);
// The value in force and the default.
int AnswerTuningValue(const Call& call, const VyxSim::TuningValue& fact, int VyxSim::TuningState::*member, int* current,
                      int* defaultValue);
// Sets the value; VYX_ERR_INVALID_PARAM outside the range or off its step.
int ChangeTuningValue(const Call& call, const VyxSim::TuningValue& fact, int VyxSim::TuningState::*member, int value);

// Level i of a variable-length list: the levels follow the header in the
// caller's buffer.
template <class Level, class Header>
char* LevelAt(Header* list, size_t i)
{
    return reinterpret_cast<char*>(list) + sizeof(Header) + i * sizeof(Level);
}
template <class Level, class Header>
const char* LevelAt(const Header* list, size_t i)
{
    return reinterpret_cast<const char*>(list) + sizeof(Header) + i * sizeof(Level);
}

} // namespace VyxLib
