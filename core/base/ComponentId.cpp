/*
 * Looks up component names in an array generated from the id table, so index and id agree.
 */
#include "core/base/ComponentId.h"

namespace ComponentId {

namespace {

#define KX_COMPONENT_NAME(constant, name) name,
constexpr const char* kNames[] = {KX_COMPONENT_IDS(KX_COMPONENT_NAME)};
#undef KX_COMPONENT_NAME

} // namespace

const char* Name(int id)
{
    // IsValid also turns away 48, whose entry is null.
    return IsValid(id) ? kNames[id] : kNames[Unknown];
}

} // namespace ComponentId
