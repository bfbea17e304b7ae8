// The gaming area's half in the user-interface module: the gaming page.
#include "areas/gaming/GamingModule.h"
#include "areas/gaming/pages/GameManager.h"

extern "C" const Core::AreaUserInterface* KxGamingUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::GameManagerApplication, UI_GameManager::GameManager>;
}
