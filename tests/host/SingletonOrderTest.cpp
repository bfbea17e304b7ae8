// The host's singletons, all of them, go in their one fixed order, whatever
// order they were made in.
#include "areas/display/pages/DisplayTile.h"
#include "areas/display/pages/WydexTile.h"
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/HdmiUnderscanRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/NewsFeed.h"
#include "areas/home/runtime/Notifications.h"
#include "areas/home/runtime/SystemTray.h"
#include "areas/info/pages/InfoCenterTile.h"
#include "areas/info/runtime/InfoCenter.h"
#include "areas/video/pages/VideoTile.h"
#include "areas/video/runtime/VideoRuntime.h"
#include "core/base/CommandLineArgs.h"
#include "core/base/ErrorFlags.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Lifecycle.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names in the order the locator reported them. It is a global because Record, a plain function,
// has no other place to keep them.
std::vector<std::string> g_destroyed;

// Copies the name, so the list doesn't depend on how long the viewed text lives.
void Record(std::string_view typeName)
{
    g_destroyed.emplace_back(typeName);
}

// The getters are called only to bring the objects into being; their results are dropped. Since
// the making order is the exact reverse of the expected list, a locator that destroyed objects in
// the order they were made would fail here.
TEST(SingletonOrder, DestroyAllDeletesEveryObjectInTheFixedOrder)
{
    // Made in the reverse of the destroy order, with the event manager first.
    ServiceLocator::GetEventManager();
    ServiceLocator::GetLifecycle();
    ServiceLocator::GetDisplayUI();
    ServiceLocator::GetWydexUI();
    ServiceLocator::GetInfoCenterUI();
    ServiceLocator::GetVideoUI();
    ServiceLocator::GetNewsFeed();
    ServiceLocator::GetDriverUpdate();
    ServiceLocator::GetSystemTray();
    ServiceLocator::GetGameManagerRuntime();
    ServiceLocator::GetNotifications();
    ServiceLocator::GetInfoCenter();
    ServiceLocator::GetCommandLineArgs();
    ServiceLocator::GetLocalization();
    ServiceLocator::GetDnDServices();
    ServiceLocator::GetVideoRuntime();
    ServiceLocator::GetHdmiUnderscanRuntime();
    ServiceLocator::GetTunaraRuntime();
    ServiceLocator::GetVirtualResolutionRuntime();
    ServiceLocator::GetGlidraRuntime();
    ServiceLocator::GetFramerateRuntime();
    ServiceLocator::GetDisplayScalingRuntime();
    ServiceLocator::GetVelar3DRuntime();
    ServiceLocator::GetErrorFlags();
    ServiceLocator::GetPreferences();
    ServiceLocator::GetSystemServices();

    // Set before DestroyAll so that no deletion goes unseen, and cleared afterwards so that later
    // ones no longer reach Record.
    ServiceLocator::SetDestroyObserver(&Record);
    ServiceLocator::DestroyAll();
    ServiceLocator::SetDestroyObserver(nullptr);

    // These are the names of the concrete types, not of the getters: GetDisplayUI, for example,
    // answers for UI_Display::DisplayTile. A change to the destroy order has to be repeated here.
    const std::vector<std::string> expected = {
        "Core::SystemServices",
        "Preferences",
        "ErrorFlags",
        "Runtime::Velar3DRuntime",
        "Runtime::DisplayScalingRuntime",
        "Runtime::FramerateRuntime",
        "Runtime::GlidraRuntime",
        "Runtime::VirtualResolutionRuntime",
        "Runtime::TunaraRuntime",
        "Runtime::HdmiUnderscanRuntime",
        "Runtime::VideoRuntime",
        "Runtime::DnDServices",
        "Localization",
        "CommandLineArgs",
        "Runtime::InfoCenter",
        "Runtime::Notifications",
        "Runtime::GameManagerRuntime",
        "SystemTray",
        "Runtime::DriverUpdate",
        "Runtime::NewsFeed",
        "UI_Video::VideoTile",
        "UI_InfoCenter::InfoCenterTile",
        "UI_Wydex::WydexTile",
        "UI_Display::DisplayTile",
        "Core::Lifecycle",
        "Core::EventManager",
    };
    // Comparing the whole lists catches a missing, repeated or extra object as well as a wrong
    // order.
    EXPECT_EQ(g_destroyed, expected);
    // Count has to equal the 26 names above, so a place added to the locator fails the test until
    // its getter call and its name are added here. std::ssize is signed, hence the cast to a
    // signed type.
    EXPECT_EQ(std::ssize(expected), static_cast<std::ptrdiff_t>(ServiceLocator::Place::Count))
        << "every place of the destroy order is checked here";
}

} // namespace
