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
namespace Core {
class EventManager;
class SystemServices;
}

namespace ServiceLocator {

Core::SystemServices* GetSystemServices();
Core::EventManager* GetEventManager();
Preferences* GetPreferences();
ErrorFlags* GetErrorFlags();
Localization* GetLocalization();
CommandLineArgs* GetCommandLineArgs();

void DestroyAll();

} // namespace ServiceLocator
