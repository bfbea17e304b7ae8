/*
 * Answers desktop-topology and Wydex requests with fixed negative results and changes no display.
 * Pause and Unpause flip a flag that affects only logging: three of the Wydex calls report an
 * error while it is set.
 */
#include "runtime/display/DnDServices.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

DnDServices::DnDServices() : BasicRuntime(ComponentId::DndRuntime, nullptr)
{
}

bool DnDServices::GetDisplayTopologyInfo(const VyxDisplayID&, DisplayTopologyInfo& info)
{
    // The desktops' topology is not read yet: no display is in one.
    info = {};
    return false;
}

void DnDServices::Pause()
{
    paused_ = true;
}

void DnDServices::Unpause()
{
    paused_ = false;
}

// Logs and returns true while paused. The callers here ignore the result, because they give the
// same refusal either way.
bool DnDServices::RefusedWhilePaused(const char* name) const
{
    if (!paused_)
        return false;
    Log::ErrorF(ComponentId::DndRuntime, "DnDServices::%s() called while Paused", name);
    return true;
}

bool DnDServices::IsWydexEnabled()
{
    RefusedWhilePaused("IsWydexEnabled");
    return false;
}

int DnDServices::EnableWydex(int)
{
    RefusedWhilePaused("EnableWydex");
    return -1;
}

bool DnDServices::DisableWydex()
{
    RefusedWhilePaused("DisableWydex");
    return false;
}

bool DnDServices::IsEasyWydexAvailable(int)
{
    return false;
}

} // namespace Runtime

Runtime::DnDServices* ServiceLocator::GetDnDServices()
{
    return Get<Runtime::DnDServices, Rank::DnDServices>();
}
