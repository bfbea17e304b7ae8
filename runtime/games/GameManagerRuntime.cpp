#include "runtime/games/GameManagerRuntime.h"

#include "core/ComponentId.h"

namespace Runtime {

GameManagerRuntime::GameManagerRuntime() : BasicRuntime(ComponentId::GameManagerRuntime, nullptr)
{
}

} // namespace Runtime
