#include "core/base/ServiceLocator.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace ServiceLocator {

namespace {

// Made during static initialisation, before any getter can run; the exit
// handler is registered after it, so it runs while the lock still exists.
SemaphoreLock g_lock;

struct Entry {
    std::string_view typeName;
    bool (*exists)() = nullptr;
    void (*destroy)() = nullptr;
};
constinit std::array<Entry, static_cast<std::size_t>(Place::Count)> g_places{};
constinit DestroyObserver g_observer = nullptr;

// Deletes whatever a getter created after the program's own tear-down.
const bool g_exitHandlerRegistered = std::atexit(&DestroyAll) == 0;

} // namespace

namespace Detail {

SemaphoreLock& Lock()
{
    return g_lock;
}

void Enroll(Place place, std::string_view typeName, bool (*exists)(), void (*destroy)())
{
    Entry& slot = g_places[static_cast<std::size_t>(place)];
    if (slot.exists && slot.typeName != typeName) {
        std::fprintf(stderr, "ServiceLocator: %.*s and %.*s both claim destroy place %d\n",
                     static_cast<int>(slot.typeName.size()), slot.typeName.data(), static_cast<int>(typeName.size()),
                     typeName.data(), static_cast<int>(place) + 1);
        std::abort();
    }
    slot = {typeName, exists, destroy};
}

} // namespace Detail

void DestroyAll()
{
    SemaphoreLockGuard guard(g_lock);
    // A place stays filled once taken; an object that a getter re-creates
    // after the tear-down reuses it.
    for (const Entry& slot : g_places) {
        if (!slot.exists || !slot.exists())
            continue;
        if (g_observer)
            g_observer(slot.typeName);
        slot.destroy();
    }
}

void SetDestroyObserver(DestroyObserver observer)
{
    SemaphoreLockGuard guard(g_lock);
    g_observer = observer;
}

} // namespace ServiceLocator
