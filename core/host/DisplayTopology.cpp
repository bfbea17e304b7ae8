/*
 * Forwards display queries to a lookup function kept in an atomic pointer.
 */
#include "core/host/DisplayTopology.h"

#include <atomic>

namespace Core {

namespace {

std::atomic<DisplayTopologyLookup> g_lookup{nullptr};

} // namespace

void SetDisplayTopologyLookup(DisplayTopologyLookup lookup)
{
    g_lookup = lookup;
}

bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    // Loaded once, so a removal meanwhile cannot null the tested pointer.
    if (const DisplayTopologyLookup lookup = g_lookup.load())
        return lookup(display, info);
    info = {};
    return false;
}

} // namespace Core
