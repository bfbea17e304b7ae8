// The gaming area's half in the user-interface module: the gaming page.
#include "ui/games/GameManager.h"
#include "ui/games/GamingModule.h"

extern "C" const Core::AreaUserInterface* KxGamingUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::GameManagerApplication, UI_GameManager::GameManager>;
}
