// The gaming area's half in the user-interface module: the gaming page.
#include "ui/games/GameManager.h"
#include "ui/games/GamingModule.h"

namespace {

Foundations::IUIApplicationLifecycleParticipant* CreateApplication(int applicationId)
{
    return applicationId == Foundations::GameManagerApplication ? new UI_GameManager::GameManager() : nullptr;
}

void DestroyApplication(int, Foundations::IUIApplicationLifecycleParticipant* page)
{
    delete static_cast<UI_GameManager::GameManager*>(page);
}

constexpr Core::AreaUserInterface kUserInterface{nullptr, nullptr, &CreateApplication, &DestroyApplication};

} // namespace

extern "C" const Core::AreaUserInterface* KxGamingUserInterface()
{
    return &kUserInterface;
}
