#pragma once
// The game-library runtime: installed games, the user's library and per-game settings. Registered with the lifecycle.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class GameManagerRuntime final : public BasicRuntime {
public:
    GameManagerRuntime();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::GameManagerRuntime* GetGameManagerRuntime();
}
