#pragma once
// Component ids: one numbering of the host's parts. The same number is the
// log component of a line, the key of a runtime, shell or application in the
// lifecycle, an event subscriber's id and the value of the window property
// "UIComponentId"; the name is the log's and the feature switch's
// ("<name>_NA"). Ids 0-47 are fixed (other programs send them); 48 is not a
// component: it ends id lists (the log-enable record).

// One line per id, in id order: X(constant, name). A new component is one
// line at the end; it takes the next number after ListEnd. At most 64 ids
// (0-63), checked below.
#define KX_COMPONENT_IDS(X) \
    X(Unknown,                  "component_id_unknown") \
    X(SystemServices,           "system_services_component") \
    X(Lifecycle,                "lifecycle_component") \
    X(DndRuntime,               "dnd_runtime_component") \
    X(GameManagerRuntime,       "game_manager_runtime_component") \
    X(GpuTnRuntime,             "gpu_tn_runtime_component") \
    X(VideoRuntime,             "video_runtime_component") \
    X(Velar3dRuntime,           "velar3d_runtime_component") \
    X(InfocenterRuntime,        "infocenter_runtime_component") \
    X(HdmiUnderscanRuntime,     "hdmi_underscan_runtime_component") \
    X(NotificationsRuntime,     "notifications_runtime_component") \
    X(WebUpdateRuntime,         "web_update_runtime_component") \
    X(LauncherUi,               "launcher_ui_component") \
    X(GameManagerUi,            "game_manager_ui_component") \
    X(VideoUi,                  "video_ui_component") \
    X(HdmiUnderscanUi,          "hdmi_underscan_ui_component") \
    X(SimpleWydexUi,            "simple_wydex_ui_component") \
    X(InfocenterUi,             "infocenter_ui_component") \
    X(NotificationsUi,          "notifications_ui_component") \
    X(PopupNotificationUi,      "popup_notification_ui_component") \
    X(Vyx,                      "vyx_component") \
    X(AppProfiles,              "app_profiles_component") \
    X(CmdInterface,             "cmd_interface_component") \
    X(Foundations,              "foundations_component") \
    X(NamingServices,           "naming_services_component") \
    X(Configurations,           "configurations_component") \
    X(Utilities,                "utilities_component") \
    X(AppDetector,              "app_detector_component") \
    X(UiControls,               "ui_controls_component") \
    X(Localization,             "localization_component") \
    X(EventManager,             "eventmanager_component") \
    X(Log,                      "log_component") \
    X(PopupUi,                  "popup_ui_component") \
    X(HiddenPreload,            "hidden_preload_component") \
    X(VirtualResolutionRuntime, "virtualresolution_runtime_component") \
    X(VirtualResolutionUi,      "virtualresolution_ui_component") \
    X(GlidraRuntime,            "glidra_runtime_component") \
    X(GlidraUi,                 "glidra_ui_component") \
    X(DisplayScalingRuntime,    "displayscaling_runtime_component") \
    X(DisplayScalingUi,         "displayscaling_ui_component") \
    X(QorrSlim,                 "qorr_slim_component") \
    X(SystemTrayRuntime,        "systemtray_runtime_component") \
    X(FramerateRuntime,         "framerate_runtime_component") \
    X(FramerateUi,              "framerate_ui_component") \
    X(DriverUpdateRuntime,      "driverupdate_runtime_component") \
    X(NewsFeedRuntime,          "news_feed_runtime_component") \
    X(DriverUpdateUi,           "driverupdate_ui_component") \
    X(DisplayUi,                "display_ui_component") \
    X(ListEnd,                  nullptr) \
    /* a new component: one line above this one */

namespace ComponentId {

namespace Detail {
#define KX_COMPONENT_INDEX(constant, name) constant,
enum Index : int { KX_COMPONENT_IDS(KX_COMPONENT_INDEX) Count };
#undef KX_COMPONENT_INDEX
} // namespace Detail

#define KX_COMPONENT_CONSTANT(constant, name) inline constexpr int constant = Detail::constant;
KX_COMPONENT_IDS(KX_COMPONENT_CONSTANT)
#undef KX_COMPONENT_CONSTANT

// The number of ids (0 to Count - 1, ListEnd among them).
inline constexpr int Count = Detail::Count;
static_assert(ListEnd == 48, "ids 0-47 are fixed: a new component goes at the end of the table");
static_assert(Count <= 64, "at most 64 ids: the log's filter of components keeps one bit per id (core/base/Log.h)");

constexpr bool IsValid(int id)
{
    return id >= 0 && id < Count && id != ListEnd;
}

// The component's name ("system_services_component" for 1); any id that is
// no component gets the name of id 0, "component_id_unknown".
const char* Name(int id);

} // namespace ComponentId
