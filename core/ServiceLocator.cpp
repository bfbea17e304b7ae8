#include "core/ServiceLocator.h"

#include "core/CommandLineArgs.h"
#include "core/ErrorFlags.h"
#include "core/EventManager.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/SemaphoreLock.h"
#include "core/SystemServices.h"

#include <cstdlib>
#include <utility>

namespace ServiceLocator {

namespace {

// Made during static initialisation, before any getter can run; the exit
// handler is registered after it, so it runs while the lock still exists.
SemaphoreLock g_lock;

template <class T>
constinit T* g_instance = nullptr;

template <class T>
T* Get()
{
    // A constructor may ask for another singleton; the lock is recursive.
    SemaphoreLockGuard guard(g_lock);
    if (!g_instance<T>)
        g_instance<T> = new T();
    return g_instance<T>;
}

template <class T>
void Destroy()
{
    delete std::exchange(g_instance<T>, nullptr);
}

// The fixed order of DestroyAll; a singleton joins it with its line here and
// its getter below. The event manager goes last, so destructors that
// unsubscribe still find it.
constexpr void (*kDestroyOrder[])() = {
    &Destroy<Core::SystemServices>,
    &Destroy<Preferences>,
    &Destroy<ErrorFlags>,
    // Runtime::Velar3DRuntime
    // Runtime::DisplayScalingRuntime
    // Runtime::FramerateRuntime
    // Runtime::GlidraRuntime
    // Runtime::VirtualResolutionRuntime
    // Runtime::TunaraRuntime
    // Runtime::HdmiUnderscanRuntime
    // Runtime::VideoRuntime
    // Runtime::DnDServices
    &Destroy<Localization>,
    &Destroy<CommandLineArgs>,
    // Runtime::InfoCenter
    // Runtime::Notifications
    // Runtime::GameManagerRuntime
    // SystemTray
    // Runtime::DriverUpdate
    // Runtime::NewsFeed
    // UI_Video::VideoUI
    // UI_InfoCenter::InfoCenterUI
    // UI_Wydex::WydexUI
    // UI_Display::DisplayUI
    // Core::Lifecycle
    &Destroy<Core::EventManager>,
};

// Deletes whatever a getter created after the program's own tear-down.
const bool g_exitHandlerRegistered = std::atexit(&DestroyAll) == 0;

} // namespace

Core::SystemServices* GetSystemServices()
{
    return Get<Core::SystemServices>();
}

Core::EventManager* GetEventManager()
{
    return Get<Core::EventManager>();
}

Preferences* GetPreferences()
{
    return Get<Preferences>();
}

ErrorFlags* GetErrorFlags()
{
    return Get<ErrorFlags>();
}

Localization* GetLocalization()
{
    return Get<Localization>();
}

CommandLineArgs* GetCommandLineArgs()
{
    return Get<CommandLineArgs>();
}

void DestroyAll()
{
    SemaphoreLockGuard guard(g_lock);
    for (auto destroy : kDestroyOrder)
        destroy();
}

} // namespace ServiceLocator
