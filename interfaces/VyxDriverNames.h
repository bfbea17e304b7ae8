#pragma once
// The numbers and names the host and the graphics driver's display-control
// library (interfaces/VyxLib.h) agree on outside the entry points' records:
// the driver event numbers that the library signals, and the identifiers of
// the multimedia features of its Vyx2_MMD_* calls.

extern "C" {

// Driver event numbers, as Vyx2_RegisterEventX2 takes them. The host
// registers its KX_EVENT_GD_* ids under these (core/host/EventManager.cpp).
enum {
    VYX_EVENT_GAMMARAMP = 5,
    VYX_EVENT_HALVO = 6,
    VYX_EVENT_TUNARA = 7,
    VYX_EVENT_OTM = 8,
    VYX_EVENT_VIDEOMODE = 9,
    // A display was connected or removed.
    VYX_EVENT_HOTPLUG = 10,
    VYX_EVENT_MULTIGPU = 11,
    VYX_EVENT_QUERYVIDEOCAPS = 12,
    VYX_EVENT_GLSYNC = 13,
    // The multimedia feature values changed.
    VYX_EVENT_QUERYVIDEOVALUES = 14,
    // An application of a profile started, or ended.
    VYX_EVENT_QORRSTART = 15,
    VYX_EVENT_QORRSTOP = 16,
};

} // extern "C"

// Multimedia feature identifiers (VyxMMDFeatureCaps / VyxMMDFeatureValue
// strFeatureName): ASCII, at most 15 characters, compared without regard to
// case.
// The video preset: caps carry the offered presets' bits and the default's,
// values the current preset's bit.
inline constexpr const char* VYX_MMD_PRESET = "Preset";
// Toggles.
inline constexpr const char* VYX_MMD_DEMO_MODE = "DemoMode";
inline constexpr const char* VYX_MMD_STABILO = "Stabilo";
inline constexpr const char* VYX_MMD_SMOOTHRA = "Smoothra";
// Video quality on battery power, kept by the GPU itself.
inline constexpr const char* VYX_MMD_BATTERY_ALL_VQ = "BatteryAllVQ";
// Ranges: integers, "Brightness" a float in the driver's records.
inline constexpr const char* VYX_MMD_COLOR = "Color";
inline constexpr const char* VYX_MMD_SHARPNESS = "Sharpness";
inline constexpr const char* VYX_MMD_BRIGHTNESS = "Brightness";
// The video-on-battery probe, a value only (an int): idle, armed by the
// host, and video played while armed (the driver's report).
inline constexpr const char* VYX_MMD_VIDEO_PROBE = "VideoProbe";
enum {
    VYX_MMD_PROBE_IDLE = 0,
    VYX_MMD_PROBE_ARMED = 1,
    VYX_MMD_PROBE_REPORTED = 2,
};
