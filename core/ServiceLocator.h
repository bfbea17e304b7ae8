#pragma once
// The host's process-wide singletons. Each getter creates its object on the
// first request, under one process-wide recursive lock, and returns the same
// pointer afterwards; callable from any thread. DestroyAll deletes them in one
// fixed order; it runs at the program's tear-down and once more at process
// exit, and a getter called after it creates a fresh object.
class CommandLineArgs;
class ErrorFlags;
class Localization;
class Preferences;
class SystemTray;
namespace Core {
class EventManager;
class Lifecycle;
class SystemServices;
}
namespace Runtime {
class DisplayScalingRuntime;
class DnDServices;
class DriverUpdate;
class FramerateRuntime;
class GameManagerRuntime;
class GlidraRuntime;
class HdmiUnderscanRuntime;
class InfoCenter;
class NewsFeed;
class Notifications;
class TunaraRuntime;
class Velar3DRuntime;
class VideoRuntime;
class VirtualResolutionRuntime;
}
namespace UI_Display {
class DisplayUI;
}
namespace UI_InfoCenter {
class InfoCenterUI;
}
namespace UI_Video {
class VideoUI;
}
namespace UI_Wydex {
class WydexUI;
}

namespace ServiceLocator {

Core::SystemServices* GetSystemServices();
Core::EventManager* GetEventManager();
Core::Lifecycle* GetLifecycle();
Preferences* GetPreferences();
ErrorFlags* GetErrorFlags();
Localization* GetLocalization();
CommandLineArgs* GetCommandLineArgs();
Runtime::Velar3DRuntime* GetVelar3DRuntime();
Runtime::TunaraRuntime* GetTunaraRuntime();
Runtime::FramerateRuntime* GetFramerateRuntime();
Runtime::DisplayScalingRuntime* GetDisplayScalingRuntime();
Runtime::GlidraRuntime* GetGlidraRuntime();
Runtime::VirtualResolutionRuntime* GetVirtualResolutionRuntime();
Runtime::HdmiUnderscanRuntime* GetHdmiUnderscanRuntime();
Runtime::DnDServices* GetDnDServices();
UI_Wydex::WydexUI* GetWydexUI();
UI_Display::DisplayUI* GetDisplayUI();
Runtime::GameManagerRuntime* GetGameManagerRuntime();
Runtime::VideoRuntime* GetVideoRuntime();
Runtime::InfoCenter* GetInfoCenter();
UI_Video::VideoUI* GetVideoUI();
UI_InfoCenter::InfoCenterUI* GetInfoCenterUI();
Runtime::Notifications* GetNotifications();
Runtime::DriverUpdate* GetDriverUpdate();
Runtime::NewsFeed* GetNewsFeed();
SystemTray* GetSystemTray();

void DestroyAll();

} // namespace ServiceLocator
