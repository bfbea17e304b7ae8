#pragma once
// The host's process-wide singletons. Each getter lives beside its class
// (ServiceLocator::GetPreferences in Preferences.h, ...) and is made with
// ServiceLocator::Get: it creates its object on the first request, under one
// process-wide recursive lock, and returns the same pointer afterwards;
// callable from any thread. DestroyAll deletes the objects in the fixed order
// of their places (Rank below); it runs at the program's tear-down and once more at
// process exit, and a getter called after it creates a fresh object.
#include "core/base/SemaphoreLock.h"

#include <string_view>
#include <utility>

namespace ServiceLocator {

// A singleton's place in the destroy order: DestroyAll deletes place 1
// first. The base and host layers' singletons have their places here; an
// area's singleton names its own beside its getter, so this layer names no
// area. Places are unique; the event manager goes last, so destructors that
// unsubscribe still find it.
using Rank = int;
namespace Places {
inline constexpr Rank SystemServices = 1;
inline constexpr Rank Preferences = 2;
inline constexpr Rank ErrorFlags = 3;
inline constexpr Rank Localization = 13;
inline constexpr Rank CommandLineArgs = 14;
inline constexpr Rank Lifecycle = 25;
inline constexpr Rank EventManager = 26;
// The last place there is.
inline constexpr Rank Last = 26;
} // namespace Places

namespace Detail {

// The locator lock; made during static initialisation, before any getter runs.
SemaphoreLock& Lock();
// Puts the object's destroy function in its place (under the lock); a
// place that another type holds already is a fault of the program, which
// ends it with a message rather than lose an object at the tear-down.
void Enroll(Rank rank, std::string_view typeName, bool (*exists)(), void (*destroy)());

template <class T, Rank R>
struct Slot {
    static inline constinit T* instance = nullptr;
    static bool Exists() { return instance != nullptr; }
    static void Destroy() { delete std::exchange(instance, nullptr); }
};

// The type's name as the compiler spells it, for the destroy observer.
template <class T>
constexpr std::string_view TypeName()
{
    std::string_view name = __PRETTY_FUNCTION__;
    const auto start = name.find("T = ") + 4;
    return name.substr(start, name.find_first_of(";]", start) - start);
}

} // namespace Detail

// The body of every getter. A constructor may ask for another singleton; the
// lock is recursive.
template <class T, Rank R>
T* Get()
{
    static_assert(R >= 1 && R <= Places::Last, "a singleton's place is between 1 and Places::Last");
    SemaphoreLockGuard guard(Detail::Lock());
    using Slot = Detail::Slot<T, R>;
    if (!Slot::instance) {
        Detail::Enroll(R, Detail::TypeName<T>(), &Slot::Exists, &Slot::Destroy);
        Slot::instance = new T();
    }
    return Slot::instance;
}

void DestroyAll();

// Told the name of each object just before DestroyAll deletes it; for tests.
using DestroyObserver = void (*)(std::string_view typeName);
void SetDestroyObserver(DestroyObserver observer);

} // namespace ServiceLocator
