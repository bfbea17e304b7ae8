#pragma once
// The destroy order of the host's singletons, the one table of it:
// ServiceLocator::DestroyAll deletes them from the top down, and each getter
// names its line (ServiceLocator::Get<T, Place::...>). The order is fixed:
// the system services and the stored settings go first, the lifecycle and
// the event manager last, so that destructors which unsubscribe or ask the
// lifecycle still find them. A new singleton is one new line, before
// Lifecycle. The lines are names only: this layer includes no area.
namespace ServiceLocator {

enum class Place : int {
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
    VideoUI,      // the video page's tile
    InfoCenterUI, // the system information page's tile
    WydexUI,      // the multi-display page's tile
    DisplayUI,    // the display page's tile
    Lifecycle,
    EventManager,
    Count // the number of places, not a place
};

} // namespace ServiceLocator
