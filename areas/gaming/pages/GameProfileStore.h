#pragma once
// The pages' way to keep a game's changed settings: into every game of the
// user's library that shares its executable, then the library file saved.
namespace Runtime_GameManager {
class RuntimeGame;
}

namespace UI_GameManager {

// A library that is not loaded is logged under componentId; a failed save is
// logged by the library under its own component.
// parts: the RuntimeGameDatabase::ProfilePart values the change is made of;
// the game's other settings stay as the library holds them.
void StoreGameProfile(const Runtime_GameManager::RuntimeGame& game, unsigned parts, int componentId);

} // namespace UI_GameManager
