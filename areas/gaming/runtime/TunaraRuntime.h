#pragma once
// The GPU tuning runtime: clocks, power, temperature and fans of every GPU
// through the tuning interface version the GPU reports (5 or 6). It keeps the
// last state read per GPU, writes switches and values, resets GPUs to their
// defaults (also on the restore of factory defaults) and applies whole saved
// sets. Called on the main thread (lifecycle, events, a game's switch-in) and
// on the UI thread (the tuning page): the map and its stale mark are only
// touched under the runtime's lock, and only copies of records leave it.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/TunaraSettings.h"

#include <optional>
#include <unordered_map>

namespace Runtime {

class TunaraRuntime final : public BasicRuntime {
public:
    TunaraRuntime();
    ~TunaraRuntime();

    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // 5 or 6 when the GPU's tuning is supported, else 0.
    int GetTunaraVersion(int bdf);
    // Reads a GPU of the machine again; another BDF is ignored.
    void ReadGpu(int bdf);
    // Reads every GPU when the state is stale.
    void RefreshAll();
    // A copy of the GPU's state (read first when stale); none when the GPU has no tuning.
    std::optional<TunaraGpuSettings> GetGpuSettings(int bdf);
    // A copy of every GPU's state as the driver holds it now: every GPU is
    // read again.
    TunaraSettingsByGpu CloneSettings();

    // Writes on/off values and values by feature id, or the driver's
    // defaults; a BDF that is not a GPU of the machine writes nothing. Each
    // write the driver refuses is logged and keeps what the driver held; the
    // answer is the first refusal, 0 when the driver took every write.
    int SetSwitches(int bdf, const std::unordered_map<int, bool>& switches);
    int SetValues(int bdf, const std::unordered_map<int, int>& values);
    int ResetToDefaults(int bdf);
    void ResetAllToDefaults();
    // Writes a whole saved set, switches then values per GPU. Always 0.
    int ApplySettings(TunaraSettingsByGpu settings);
    // The main switch kept in OverclockEnabled; false when it cannot be written.
    bool SetOverclockEnabled(bool on);

    static int OnEvent(const EventArgs* args);

private:
    // The GPU's adapter index when the BDF is one of the machine's GPUs.
    static std::optional<int> AdapterOf(int bdf);
    void ReadGpuLocked(int bdf);
    void SubscribeChangeEvents();
    void UnsubscribeChangeEvents();

    SemaphoreLock lock_;
    TunaraSettingsByGpu settings_;
    bool dirty_ = true;
    // Main thread only.
    bool changeEventsSubscribed_ = false;
    bool restoreSubscribed_ = false;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::TunaraRuntime* GetTunaraRuntime();
}
