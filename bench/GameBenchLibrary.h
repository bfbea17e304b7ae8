#pragma once
// The user's game library of the gaming benchmarks, written to the machine's
// data folder before the runtimes start.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/tests/support/RandomLibrary.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

#include <iterator>
#include <memory>

namespace KxBench {

// Games of every kind, all installed and shown; with customised set, each
// with its own settings switched on. False when it could not be written.
inline bool WriteGameLibrary(int games, bool customised)
{
    int result = -1;
    Runtime_GameManager::RuntimeGameDatabase library(
        ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmdb.blb"), &result);
    KxTest::RandomLibrary random(1);
    for (int n = 0; n < games; ++n) {
        auto game = std::make_unique<Runtime_GameManager::RuntimeGame>(random.Game(n));
        game->hidden = game->uninstalled = false;
        if (customised) {
            game->profileCustomized = game->profileEnabled = game->tunara_enabled = true;
            // Values of one GPU: a library of 10,000 stays below the size the loader reads.
            if (game->tuning.size() > 1)
                game->tuning.erase(std::next(game->tuning.begin()), game->tuning.end());
            game->framerate.Clear();
        }
        library.AddGame(game, false);
    }
    return library.Save() == 0;
}

} // namespace KxBench
