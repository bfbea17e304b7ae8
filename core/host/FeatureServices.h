#pragma once
// What the home area (the tray and the notifications) uses of the 3D and
// video runtimes, and the game library of the multi-display services. The
// runtimes implement these interfaces; the program installs them at
// start-up, so that those areas reach them without depending on the other
// areas. Until then, and after they were removed (null), the getters answer
// null.
#include <QtGlobal>

#include <map>

namespace Core {

// The three quality presets of the global 3D profile.
class IGraphicsPresets {
public:
    // 0-2: the preset every GPU's profile equals; 3: custom; 4: no GPU.
    virtual int GetSimpleProfile() = 0;
    // Writes preset 0-2 to every GPU.
    virtual void ApplySimpleProfile(int preset) = 0;

protected:
    ~IGraphicsPresets() = default;
};

// How a video preset is offered by the GPUs.
enum PresetSupport : int { Supported = 0, PartiallySupported = 1, NotSupported = 2 };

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

struct VideoPresetList {
    std::map<int, PresetSupport> presets; // preset id 0-7 -> support
    int current = 0;
    int defaultPreset = 0;
};

// The video presets and the battery video quality.
class IVideoPresets {
public:
    // Decides once, while GPUs exist, whether video features are supported.
    virtual void UpdateVideoSupport() = 0;
    virtual bool IsVideoSupported() = 0;
    virtual VideoPresetList GetPresets() = 0;
    virtual void SetPreset(int presetId) = 0;
    // Any thread.
    virtual void SetBatteryVideoQuality(bool on) = 0;

protected:
    ~IVideoPresets() = default;
};

// The single large surface over several displays (mode 1: its quick setup).
class ISingleSurface {
public:
    // Whether a single large surface is active.
    virtual bool IsWydexEnabled() = 0;
    // Sets one up; its group index, or -1.
    virtual int EnableWydex(int mode) = 0;
    // Disables every active one; whether it did.
    virtual bool DisableWydex() = 0;
    // Whether a GPU for the quick setup has been chosen.
    virtual bool IsEasyWydexAvailable(int mode) = 0;

protected:
    ~ISingleSurface() = default;
};

// Installed once by the program; any thread.
void SetGraphicsPresets(IGraphicsPresets* presets);
IGraphicsPresets* GetGraphicsPresets();
void SetVideoPresets(IVideoPresets* presets);
IVideoPresets* GetVideoPresets();
void SetSingleSurface(ISingleSurface* surface);
ISingleSurface* GetSingleSurface();

} // namespace Core
