#pragma once
// The pages' way to keep a game's changed settings: into every game of the
// user's library that shares its executable, then the library file saved.
namespace Runtime_GameManager {
class RuntimeGame;
}

namespace UI_GameManager {

// False (logged under componentId) when the library is not loaded or cannot be saved.
bool StoreGameProfile(const Runtime_GameManager::RuntimeGame& game, int componentId);

} // namespace UI_GameManager
