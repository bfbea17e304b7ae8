#pragma once
// Component ids: one numbering 0-47 of the host's parts. The same number is
// the log component of a line, the key of a runtime, shell or application in
// the lifecycle, an event subscriber's id and the value of the window
// property "UIComponentId". 48 is not a component: it ends id lists.
#include <QtGlobal>

namespace ComponentId {

inline constexpr int Unknown = 0;
inline constexpr int SystemServices = 1;
inline constexpr int Lifecycle = 2;
inline constexpr int DndRuntime = 3;
inline constexpr int GameManagerRuntime = 4;
inline constexpr int GpuTnRuntime = 5;
inline constexpr int VideoRuntime = 6;
inline constexpr int Velar3dRuntime = 7;
inline constexpr int InfocenterRuntime = 8;
inline constexpr int HdmiUnderscanRuntime = 9;
inline constexpr int NotificationsRuntime = 10;
inline constexpr int WebUpdateRuntime = 11;
inline constexpr int LauncherUi = 12;
inline constexpr int GameManagerUi = 13;
inline constexpr int VideoUi = 14;
inline constexpr int HdmiUnderscanUi = 15;
inline constexpr int SimpleWydexUi = 16;
inline constexpr int InfocenterUi = 17;
inline constexpr int NotificationsUi = 18;
inline constexpr int PopupNotificationUi = 19;
inline constexpr int Vyx = 20;
inline constexpr int AppProfiles = 21;
inline constexpr int CmdInterface = 22;
inline constexpr int Foundations = 23;
inline constexpr int NamingServices = 24;
inline constexpr int Configurations = 25;
inline constexpr int Utilities = 26;
inline constexpr int AppDetector = 27;
inline constexpr int UiControls = 28;
inline constexpr int Localization = 29;
inline constexpr int EventManager = 30;
inline constexpr int Log = 31;
inline constexpr int PopupUi = 32;
inline constexpr int HiddenPreload = 33;
inline constexpr int VirtualResolutionRuntime = 34;
inline constexpr int VirtualResolutionUi = 35;
inline constexpr int GlidraRuntime = 36;
inline constexpr int GlidraUi = 37;
inline constexpr int DisplayScalingRuntime = 38;
inline constexpr int DisplayScalingUi = 39;
inline constexpr int QorrSlim = 40;
inline constexpr int SystemTrayRuntime = 41;
inline constexpr int FramerateRuntime = 42;
inline constexpr int FramerateUi = 43;
inline constexpr int DriverUpdateRuntime = 44;
inline constexpr int NewsFeedRuntime = 45;
inline constexpr int DriverUpdateUi = 46;
inline constexpr int DisplayUi = 47;

// Number of components (ids 0 to Count - 1).
inline constexpr int Count = 48;
// Ends a list of component ids.
inline constexpr int ListEnd = 48;

constexpr bool IsValid(int id)
{
    return id >= 0 && id < Count;
}

// The component's name ("system_services_component" for 1); any id outside
// 0-47 gets the name of id 0, "component_id_unknown".
const char* Name(int id);

} // namespace ComponentId

// The eight video-preset names by preset id: English source texts, translated
// where they are shown (in the context "VideoPresets").
inline constexpr int VideoPresetCount = 8;
inline constexpr const char* VideoPresetNames[VideoPresetCount] = {
    QT_TRANSLATE_NOOP("VideoPresets", "Default"),
    QT_TRANSLATE_NOOP("VideoPresets", "Cinema Classic"),
    QT_TRANSLATE_NOOP("VideoPresets", "Enhanced"),
    QT_TRANSLATE_NOOP("VideoPresets", "Home Video"),
    QT_TRANSLATE_NOOP("VideoPresets", "Outdoor"),
    QT_TRANSLATE_NOOP("VideoPresets", "Sports"),
    QT_TRANSLATE_NOOP("VideoPresets", "Vivid"),
    QT_TRANSLATE_NOOP("VideoPresets", "Custom"),
};
