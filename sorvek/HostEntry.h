#pragma once
// The program's entry and its two roles. With the word "atlogon" in its
// command line the program becomes the resident host of the desktop: it
// refuses to start when a host already runs, builds every core service,
// runtime and user interface, runs the event window's message loop until the
// host is told to exit, and tears everything down in a fixed order. Without
// it the program forwards: it brings the launcher window to the front, or
// asks jxcmd to show the launcher, and ends at once. The exit code is 0 in
// both roles.

#include "core/host/AreaModule.h"

#include <memory>
#include <string>
#include <vector>

namespace Core {
class DeferredApplication;
class DeferredShell;
class EventManager;
class Lifecycle;
class SystemServices;
} // namespace Core

// An area of the host with the shells and pages that the start-up made for
// it: they stand for the area's real ones until the user-interface module is
// loaded.
struct HostArea {
    std::unique_ptr<Core::IAreaModule> module;
    std::vector<Core::DeferredShell*> shells;       // owned by the entry
    std::vector<Core::DeferredApplication*> pages;  // owned by the entry
};

// What the start-up builds and the entry keeps until the end.
struct HostComponents {
    Core::EventManager* eventManager = nullptr;     // owned by the service locator
    Core::Lifecycle* lifecycle = nullptr;           // owned by the service locator
    Core::SystemServices* systemServices = nullptr; // owned by the service locator
    // The areas in the order of the host's module list.
    std::vector<HostArea> areas;
};

namespace HostEntry {

// The word that makes the host; a case-sensitive substring of the command tail.
inline constexpr const char* HostWord = "atlogon";
// The companion program beside this one.
inline constexpr const char* CompanionProgram = "jxcmd";
// The machine-wide claim that the resident host holds for its whole life.
inline constexpr const char* HostClaimName = "sorvek";

// The entry: the command tail is the command line after the program's name.
// Always 0.
int WinMain(const char* commandTail);

// Fills the record in the start-up order; always 0.
int HostStartup(HostComponents& components);

// A window of class "KXEventWindowClass" exists on the desktop.
bool HostEventWindowExists();
// Starts jxcmd from the program's folder with "show launcher"; nothing
// happens when it is not there.
void ShowLauncherThroughJxcmd();

} // namespace HostEntry
