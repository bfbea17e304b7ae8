/*
 * Creates each of the program's singletons on the first call of its getter and deletes them
 * together in one fixed order. The getters all go through one template, which looks up or fills a
 * per-type pointer under a shared recursive lock. DestroyAll takes the same lock and walks the
 * order table, clearing each pointer, so it can run more than once and a later getter call builds
 * a new object. It also runs as an exit handler.
 */
#include "core/ServiceLocator.h"

#include "core/CommandLineArgs.h"
#include "core/ErrorFlags.h"
#include "core/EventManager.h"
#include "core/Lifecycle.h"
#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/SemaphoreLock.h"
#include "runtime/display/DisplayScalingRuntime.h"
#include "runtime/display/DnDServices.h"
#include "runtime/display/GlidraRuntime.h"
#include "runtime/display/HdmiUnderscanRuntime.h"
#include "runtime/display/VirtualResolutionRuntime.h"
#include "runtime/games/GameManagerRuntime.h"
#include "runtime/graphics/FramerateRuntime.h"
#include "runtime/graphics/TunaraRuntime.h"
#include "runtime/graphics/Velar3DRuntime.h"
#include "runtime/home/DriverUpdate.h"
#include "runtime/home/NewsFeed.h"
#include "runtime/home/Notifications.h"
#include "runtime/home/SystemTray.h"
#include "runtime/info/InfoCenter.h"
#include "runtime/video/VideoRuntime.h"
#include "ui/display/DisplayUI.h"
#include "ui/display/WydexUI.h"
#include "ui/info/InfoCenterUI.h"
#include "ui/video/VideoUI.h"
#include "core/SystemServices.h"

#include <cstdlib>
#include <utility>

namespace ServiceLocator {

namespace {

// Made during static initialisation, before any getter can run; the exit
// handler is registered after it, so it runs while the lock still exists.
SemaphoreLock g_lock;

// One pointer per type. constinit makes it null before any dynamic initialiser runs, so no later
// initialisation can overwrite an instance already stored.
template <class T>
constinit T* g_instance = nullptr;

// The object stays owned here: callers must not delete it, nor use a pointer kept from before
// DestroyAll.
template <class T>
T* Get()
{
    // A constructor may ask for another singleton; the lock is recursive.
    SemaphoreLockGuard guard(g_lock);
    // The pointer is stored only once the constructor has returned. If that throws, it stays null
    // and the next call tries again; constructors that ask for each other in a circle would
    // recurse without end.
    if (!g_instance<T>)
        g_instance<T> = new T();
    // The lock is released on return, so it guards the creation, not the use of the object.
    return g_instance<T>;
}

// Takes no lock itself and relies on DestroyAll holding it.
template <class T>
void Destroy()
{
    // The pointer is cleared before the destructor runs, so a getter called from there never
    // returns the dying object. For a type never created this deletes null, which does nothing.
    delete std::exchange(g_instance<T>, nullptr);
}

// The fixed order of DestroyAll; a singleton joins it with its line here and
// its getter below. The event manager goes last, so destructors that
// unsubscribe still find it.
constexpr void (*kDestroyOrder[])() = {
    &Destroy<Core::SystemServices>,
    &Destroy<Preferences>,
    &Destroy<ErrorFlags>,
    &Destroy<Runtime::Velar3DRuntime>,
    &Destroy<Runtime::DisplayScalingRuntime>,
    &Destroy<Runtime::FramerateRuntime>,
    &Destroy<Runtime::GlidraRuntime>,
    &Destroy<Runtime::VirtualResolutionRuntime>,
    &Destroy<Runtime::TunaraRuntime>,
    &Destroy<Runtime::HdmiUnderscanRuntime>,
    &Destroy<Runtime::VideoRuntime>,
    &Destroy<Runtime::DnDServices>,
    &Destroy<Localization>,
    &Destroy<CommandLineArgs>,
    &Destroy<Runtime::InfoCenter>,
    &Destroy<Runtime::Notifications>,
    &Destroy<Runtime::GameManagerRuntime>,
    &Destroy<SystemTray>,
    &Destroy<Runtime::DriverUpdate>,
    &Destroy<Runtime::NewsFeed>,
    &Destroy<UI_Video::VideoUI>,
    &Destroy<UI_InfoCenter::InfoCenterUI>,
    &Destroy<UI_Wydex::WydexUI>,
    &Destroy<UI_Display::DisplayUI>,
    &Destroy<Core::Lifecycle>,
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

Core::Lifecycle* GetLifecycle()
{
    return Get<Core::Lifecycle>();
}

// Deleted second, before the runtimes: a runtime's destructor that calls this gets a newly built
// object, which stays until the next DestroyAll.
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

Runtime::Velar3DRuntime* GetVelar3DRuntime()
{
    return Get<Runtime::Velar3DRuntime>();
}

Runtime::TunaraRuntime* GetTunaraRuntime()
{
    return Get<Runtime::TunaraRuntime>();
}

Runtime::FramerateRuntime* GetFramerateRuntime()
{
    return Get<Runtime::FramerateRuntime>();
}

Runtime::DisplayScalingRuntime* GetDisplayScalingRuntime()
{
    return Get<Runtime::DisplayScalingRuntime>();
}

Runtime::GlidraRuntime* GetGlidraRuntime()
{
    return Get<Runtime::GlidraRuntime>();
}

Runtime::VirtualResolutionRuntime* GetVirtualResolutionRuntime()
{
    return Get<Runtime::VirtualResolutionRuntime>();
}

Runtime::HdmiUnderscanRuntime* GetHdmiUnderscanRuntime()
{
    return Get<Runtime::HdmiUnderscanRuntime>();
}

Runtime::DnDServices* GetDnDServices()
{
    return Get<Runtime::DnDServices>();
}

UI_Wydex::WydexUI* GetWydexUI()
{
    return Get<UI_Wydex::WydexUI>();
}

// The UI objects go after the runtimes, so their destructors must not use a runtime pointer they
// kept.
UI_Display::DisplayUI* GetDisplayUI()
{
    return Get<UI_Display::DisplayUI>();
}

Runtime::GameManagerRuntime* GetGameManagerRuntime()
{
    return Get<Runtime::GameManagerRuntime>();
}

Runtime::VideoRuntime* GetVideoRuntime()
{
    return Get<Runtime::VideoRuntime>();
}

Runtime::InfoCenter* GetInfoCenter()
{
    return Get<Runtime::InfoCenter>();
}

UI_Video::VideoUI* GetVideoUI()
{
    return Get<UI_Video::VideoUI>();
}

UI_InfoCenter::InfoCenterUI* GetInfoCenterUI()
{
    return Get<UI_InfoCenter::InfoCenterUI>();
}

Runtime::Notifications* GetNotifications()
{
    return Get<Runtime::Notifications>();
}

Runtime::DriverUpdate* GetDriverUpdate()
{
    return Get<Runtime::DriverUpdate>();
}

Runtime::NewsFeed* GetNewsFeed()
{
    return Get<Runtime::NewsFeed>();
}

SystemTray* GetSystemTray()
{
    return Get<SystemTray>();
}

void DestroyAll()
{
    // Held for the whole pass: getters on other threads wait, while destructors on this one may
    // still call them.
    SemaphoreLockGuard guard(g_lock);
    for (auto destroy : kDestroyOrder)
        destroy();
}

} // namespace ServiceLocator
