#pragma once
// The 3D settings runtime. The driver keeps the global value of each 3D
// setting in each GPU's driver values (subkey "UMD"); the runtime reads them
// through the display-control library into a cache, which a change of a
// GPU's driver key (a registry watch per GPU, made at Preload) marks stale.
// It offers the three quality presets of the tray menu.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/FeatureServices.h"

#include <QString>

#include <atomic>
#include <map>
#include <set>
#include <utility>

namespace Runtime {

class Velar3DRuntime final : public BasicRuntime, public Core::IGraphicsPresets {
public:
    // The result of GetSimpleProfile besides the presets 0-2.
    static constexpr int CustomProfile = 3;
    static constexpr int NoGpuProfile = 4;

    Velar3DRuntime();
    ~Velar3DRuntime();

    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // 0 and the value on success, else the library's error (value untouched).
    int ReadAdapterValue(int bdf, const QString& subKey, const QString& valueName, QString& value);
    int WriteAdapterValue(int bdf, const QString& subKey, const QString& valueName, const QString& value);

    // Core::IGraphicsPresets (main thread).
    int GetSimpleProfile() override;
    // Also posts KX_EVENT_GAME_MANAGER_PROFILE_CHANGED; a preset outside 0-2 writes nothing.
    void ApplySimpleProfile(int preset) override;

    static int OnEvent(const EventArgs* args);

private:
    using ValueKey = std::pair<int, QString>; // BDF, value name
    int PresetOf(int bdf);
    void SubscribeWatches();
    void UnsubscribeWatches();

    SemaphoreLock lock_;
    std::set<unsigned> watches_;
    std::map<ValueKey, QString> valueCache_;
    std::atomic<bool> valuesStale_{true};
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::Velar3DRuntime* GetVelar3DRuntime();
}
