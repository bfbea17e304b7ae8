// The home area's half in the user-interface module: the launcher shell.
#include "areas/home/HomeModule.h"
#include "areas/home/pages/Launcher.h"

namespace {

Foundations::IUIShellLifecycleParticipant* CreateShell(int shellId)
{
    return shellId == Foundations::LauncherShell ? new UI_Launcher::Launcher() : nullptr;
}

void DestroyShell(Foundations::IUIShellLifecycleParticipant* shell)
{
    delete static_cast<UI_Launcher::Launcher*>(shell);
}

constexpr Core::AreaUserInterface kUserInterface{&CreateShell, &DestroyShell, nullptr, nullptr};

} // namespace

extern "C" const Core::AreaUserInterface* KxHomeUserInterface()
{
    return &kUserInterface;
}
