/*
 * Hands the changed parts of one game's settings to the loaded game library and saves it in the
 * same call, so each call costs a save. Without a library the change is logged and dropped.
 */
#include "areas/gaming/pages/GameProfileStore.h"

#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/Log.h"

namespace UI_GameManager {

void StoreGameProfile(const Runtime_GameManager::RuntimeGame& game, unsigned parts, int componentId)
{
    const auto library = ServiceLocator::GetGameManagerRuntime()->GetGameDatabase();
    if (!library) {
        Log::ErrorF(componentId, "No game library: the settings of \"%s\" are not kept",
                    game.title.toUtf8().constData());
        return;
    }
    library->UpdateGameProfile(game, parts);
    library->Save();
}

} // namespace UI_GameManager
