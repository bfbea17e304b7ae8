#include "core/base/ComponentId.h"

#include <array>

namespace ComponentId {

namespace {

constexpr std::array<const char*, Count> kNames = {
    "component_id_unknown",
    "system_services_component",
    "lifecycle_component",
    "dnd_runtime_component",
    "game_manager_runtime_component",
    "gpu_tn_runtime_component",
    "video_runtime_component",
    "velar3d_runtime_component",
    "infocenter_runtime_component",
    "hdmi_underscan_runtime_component",
    "notifications_runtime_component",
    "web_update_runtime_component",
    "launcher_ui_component",
    "game_manager_ui_component",
    "video_ui_component",
    "hdmi_underscan_ui_component",
    "simple_wydex_ui_component",
    "infocenter_ui_component",
    "notifications_ui_component",
    "popup_notification_ui_component",
    "vyx_component",
    "app_profiles_component",
    "cmd_interface_component",
    "foundations_component",
    "naming_services_component",
    "configurations_component",
    "utilities_component",
    "app_detector_component",
    "ui_controls_component",
    "localization_component",
    "eventmanager_component",
    "log_component",
    "popup_ui_component",
    "hidden_preload_component",
    "virtualresolution_runtime_component",
    "virtualresolution_ui_component",
    "glidra_runtime_component",
    "glidra_ui_component",
    "displayscaling_runtime_component",
    "displayscaling_ui_component",
    "qorr_slim_component",
    "systemtray_runtime_component",
    "framerate_runtime_component",
    "framerate_ui_component",
    "driverupdate_runtime_component",
    "news_feed_runtime_component",
    "driverupdate_ui_component",
    "display_ui_component",
};

} // namespace

const char* Name(int id)
{
    return IsValid(id) ? kNames[static_cast<std::size_t>(id)] : kNames[Unknown];
}

} // namespace ComponentId
