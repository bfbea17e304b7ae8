/*
 * Builds a runtime under its component id, with no behaviour beyond the base class, and finds it
 * through the service locator.
 */
#include "runtime/games/GameManagerRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

namespace Runtime {

GameManagerRuntime::GameManagerRuntime() : BasicRuntime(ComponentId::GameManagerRuntime, nullptr)
{
}

} // namespace Runtime

Runtime::GameManagerRuntime* ServiceLocator::GetGameManagerRuntime()
{
    return Get<Runtime::GameManagerRuntime, Rank::GameManagerRuntime>();
}
