#pragma once
// The game-library runtime: installed games, the user's library and per-game settings. Registered with the lifecycle; the library itself comes with the game page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class GameManagerRuntime final : public BasicRuntime {
public:
    GameManagerRuntime();
};

} // namespace Runtime
