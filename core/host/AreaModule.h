#pragma once
// An area of the host (home, gaming, display, video, info) as the host's
// entry sees it: one front door per area. The entry keeps the one ordered
// list of the areas' modules and, through them, registers each area's
// runtimes, shells and pages, lends the services that other areas reach
// through the host's seams, and loads each area's user-interface half from
// the user-interface module when it first builds a window.
//
// An area's singletons are the service locator's: each names its destroy
// place beside its getter (core/base/ServiceLocator.h).
#include "core/host/Foundations.h"

#include <functional>
#include <span>
#include <vector>

namespace Core {

// A runtime of an area with the component id it is started under. The
// participant may be null (a runtime that could not be made registers a null
// participant, which the lifecycle skips).
struct AreaRuntime {
    int componentId = 0;
    Foundations::IRuntimeLifecycleParticipant* runtime = nullptr;
};

// A shell of an area: its id and the runtimes it needs preloaded, asked each
// time the lifecycle asks.
struct AreaShell {
    int shellId = 0;
    std::function<std::vector<int>()> prerequisiteRuntimes;
};

// A page of an area as the host knows it before its user interface is
// loaded: its launcher tile (the area's, living as long as the area's module
// or longer), the runtimes it needs preloaded and the shells it shows in.
struct AreaPage {
    Foundations::IApplication* tile = nullptr;
    std::vector<int> prerequisiteRuntimes;
    std::vector<int> hostShellIds;
};

// The user-interface half of an area, in the host's user-interface module:
// it builds and deletes the area's real shells and pages. A function an area
// has no use for is null; a create function answers null for an id that is
// not its area's.
struct AreaUserInterface {
    Foundations::IUIShellLifecycleParticipant* (*createShell)(int shellId) = nullptr;
    void (*destroyShell)(Foundations::IUIShellLifecycleParticipant* shell) = nullptr;
    Foundations::IUIApplicationLifecycleParticipant* (*createApplication)(int applicationId) = nullptr;
    void (*destroyApplication)(int applicationId, Foundations::IUIApplicationLifecycleParticipant* page) = nullptr;
};
// The type of the user-interface module's entry of an area (extern "C").
using AreaUserInterfaceEntry = const AreaUserInterface* (*)();

// The user-interface half of an area of one page, Page, of that application id.
template <int ApplicationId, class Page>
inline constexpr AreaUserInterface OnePageUserInterface{
    nullptr, nullptr,
    [](int applicationId) -> Foundations::IUIApplicationLifecycleParticipant* {
        return applicationId == ApplicationId ? new Page() : nullptr;
    },
    [](int, Foundations::IUIApplicationLifecycleParticipant* page) { delete static_cast<Page*>(page); }};

class IAreaModule {
public:
    virtual ~IAreaModule() = default;

    // The area's one name: its folder (areas/<name>/) and its library
    // (kx<name>). Its classes keep the host's namespaces and its documents
    // their pages' resource paths, which other names.
    virtual const char* Name() const = 0;
    // The symbol of the area's entry in the user-interface module (an
    // AreaUserInterfaceEntry); null for an area without a user interface.
    virtual const char* UserInterfaceEntry() const = 0;

    // The area's runtimes, made by their getters (main thread, once, at
    // start-up).
    virtual std::vector<AreaRuntime> Runtimes() = 0;
    // Lends the area's services to the host's seams through which the other
    // areas reach them; after every area's runtimes are made.
    virtual void Connect() {}
    // Takes them back; at the tear-down, before the singletons go.
    virtual void Disconnect() {}
    // The lifecycle has started (main thread, before the message loop runs).
    virtual void Started() {}

    // The area's shells and pages, in their registration order.
    virtual std::vector<AreaShell> Shells() { return {}; }
    virtual std::vector<AreaPage> Pages() { return {}; }
};

// The areas' runtimes in start order: first those named in startOrder (by
// component id), in its order, then the others in module order. The start
// order is a contract of the lifecycle, kept by the host's entry.
std::vector<AreaRuntime> RuntimesInStartOrder(const std::vector<IAreaModule*>& modules,
                                              std::span<const int> startOrder);

} // namespace Core
