#include "core/base/ServiceLocator.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace ServiceLocator {

namespace {

// Made during static initialisation, before any getter can run; the exit
// handler is registered after it, so it runs while the lock still exists.
SemaphoreLock g_lock;

struct Place {
    std::string_view typeName;
    bool (*exists)() = nullptr;
    void (*destroy)() = nullptr;
};
constinit std::array<Place, Places::Last> g_places{};
constinit DestroyObserver g_observer = nullptr;

// Deletes whatever a getter created after the program's own tear-down.
const bool g_exitHandlerRegistered = std::atexit(&DestroyAll) == 0;

} // namespace

namespace Detail {

SemaphoreLock& Lock()
{
    return g_lock;
}

void Enroll(Rank rank, std::string_view typeName, bool (*exists)(), void (*destroy)())
{
    Place& place = g_places[static_cast<std::size_t>(rank - 1)];
    if (place.exists && place.typeName != typeName) {
        std::fprintf(stderr, "ServiceLocator: %.*s and %.*s both claim destroy place %d\n",
                     static_cast<int>(place.typeName.size()), place.typeName.data(), static_cast<int>(typeName.size()),
                     typeName.data(), rank);
        std::abort();
    }
    place = {typeName, exists, destroy};
}

} // namespace Detail

void DestroyAll()
{
    SemaphoreLockGuard guard(g_lock);
    // A place stays filled once taken; an object that a getter re-creates
    // after the tear-down reuses it.
    for (const Place& place : g_places) {
        if (!place.exists || !place.exists())
            continue;
        if (g_observer)
            g_observer(place.typeName);
        place.destroy();
    }
}

void SetDestroyObserver(DestroyObserver observer)
{
    SemaphoreLockGuard guard(g_lock);
    g_observer = observer;
}

} // namespace ServiceLocator
