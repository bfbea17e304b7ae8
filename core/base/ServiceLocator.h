#pragma once
// The host's process-wide singletons. Each getter lives beside its class
// (ServiceLocator::GetPreferences in Preferences.h, ...) and is made with
// ServiceLocator::Get: it creates its object on the first request, under one
// process-wide recursive lock, and returns the same pointer afterwards;
// callable from any thread. DestroyAll deletes the objects in the fixed order
// of their places (core/base/DestroyOrder.h); it runs at the program's
// tear-down and once more at process exit, and a getter called after it
// creates a fresh object.
#include "core/base/DestroyOrder.h"
#include "core/base/SemaphoreLock.h"

#include <string_view>
#include <utility>

namespace ServiceLocator {

namespace Detail {

// The locator lock; made during static initialisation, before any getter runs.
SemaphoreLock& Lock();
// Puts the object's destroy function in its place (under the lock); a
// place that another type holds already is a fault of the program, which
// ends it with a message rather than lose an object at the tear-down.
void Enroll(Place place, std::string_view typeName, bool (*exists)(), void (*destroy)());

template <class T, Place P>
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
template <class T, Place P>
T* Get()
{
    static_assert(P >= Place{} && P < Place::Count, "a singleton's place is a line of the destroy order");
    SemaphoreLockGuard guard(Detail::Lock());
    using Slot = Detail::Slot<T, P>;
    if (!Slot::instance) {
        Detail::Enroll(P, Detail::TypeName<T>(), &Slot::Exists, &Slot::Destroy);
        Slot::instance = new T();
    }
    return Slot::instance;
}

void DestroyAll();

// Told the name of each object just before DestroyAll deletes it; for tests.
using DestroyObserver = void (*)(std::string_view typeName);
void SetDestroyObserver(DestroyObserver observer);

} // namespace ServiceLocator
