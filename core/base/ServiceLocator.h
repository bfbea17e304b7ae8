#pragma once
// The host's process-wide singletons. Each getter lives beside its class
// (ServiceLocator::GetPreferences in Preferences.h, ...) and is made with
// ServiceLocator::Get: it creates its object on the first request, under one
// process-wide recursive lock, and returns the same pointer afterwards;
// callable from any thread. DestroyAll deletes the objects in the fixed order
// of their ranks below; it runs at the program's tear-down and once more at
// process exit, and a getter called after it creates a fresh object.
#include "core/base/SemaphoreLock.h"

#include <string_view>
#include <utility>

namespace ServiceLocator {

// The destroy order. The event manager goes last, so destructors that
// unsubscribe still find it.
enum class Rank {
    SystemServices,
    Preferences,
    ErrorFlags,
    Velar3DRuntime,
    DisplayScalingRuntime,
    FramerateRuntime,
    GlidraRuntime,
    VirtualResolutionRuntime,
    TunaraRuntime,
    HdmiUnderscanRuntime,
    VideoRuntime,
    DnDServices,
    Localization,
    CommandLineArgs,
    InfoCenter,
    Notifications,
    GameManagerRuntime,
    SystemTray,
    DriverUpdate,
    NewsFeed,
    VideoUI,
    InfoCenterUI,
    WydexUI,
    DisplayUI,
    Lifecycle,
    EventManager,
    Count
};

namespace Detail {

// The locator lock; made during static initialisation, before any getter runs.
SemaphoreLock& Lock();
// Puts the object's destroy function in its rank's place (under the lock).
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
