#pragma once
// The host's user interface as a module of the program, "sorvekui.so" beside
// it: the UI thread with Qt Quick and the libraries it brings, and the
// user-interface half of each area (its shells and pages, found by the entry
// its module names, core/host/AreaModule.h). The host loads it when it first
// builds a window (HostEntry.cpp), so that its start never waits for them.
// The module's code runs on the program's own services: the program exports
// its symbols, and the module resolves against them first.

namespace Core {
class IUIThreadRunner;
class Lifecycle;
} // namespace Core

struct HostUserInterface {
    Core::IUIThreadRunner* (*createUIThread)(Core::Lifecycle* lifecycle);
};

namespace HostUserInterfaceModule {
// The module's file name without ".so", and its one entry.
inline constexpr const char* Name = "sorvekui";
inline constexpr const char* Entry = "KxHostUserInterface";
} // namespace HostUserInterfaceModule

extern "C" const HostUserInterface* KxHostUserInterface();
