#pragma once
// The host's user interface as a module of the program, "sorvekui.so" beside
// it: the UI thread and the launcher shell, with Qt Quick and the libraries
// it brings, and the application pages with models of their own. The host loads it when it first builds a window (HostEntry.cpp),
// so that its start never waits for them. The module's code runs on the
// program's own services: the program exports its symbols, and the module
// resolves against them first.

namespace Core {
class IUIThreadRunner;
class Lifecycle;
} // namespace Core
namespace Foundations {
class IUIApplicationLifecycleParticipant;
class IUIShellLifecycleParticipant;
} // namespace Foundations

struct HostUserInterface {
    Core::IUIThreadRunner* (*createUIThread)(Core::Lifecycle* lifecycle);
    Foundations::IUIShellLifecycleParticipant* (*createLauncher)();
    void (*destroyLauncher)(Foundations::IUIShellLifecycleParticipant* launcher);
    // The page of an application whose page lives in the module; null for
    // any other application id.
    Foundations::IUIApplicationLifecycleParticipant* (*createApplication)(int applicationId);
    void (*destroyApplication)(int applicationId, Foundations::IUIApplicationLifecycleParticipant* page);
};

namespace HostUserInterfaceModule {
// The module's file name without ".so", and its one entry.
inline constexpr const char* Name = "sorvekui";
inline constexpr const char* Entry = "KxHostUserInterface";
} // namespace HostUserInterfaceModule

extern "C" const HostUserInterface* KxHostUserInterface();
