#pragma once
// The frame-rate runtime: frame-rate targets on mains (AC) and battery (DC)
// power, per GPU. It keeps every GPU's caps and targets as the driver gives
// them, changes and resets them through the display-control library, and
// reads them again after a GPU change. Other programs change the targets
// too: a copy handed out is read from the driver at that moment, and a change
// sends the side it does not touch as the driver holds it. The lifecycle and
// the per-game switch call it on the main thread, the frame-rate page on the
// UI thread: the map and its stale mark are only touched under the runtime's
// lock.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/FramerateSettings.h"


namespace Runtime {

class FramerateRuntime final : public BasicRuntime {
public:
    // The power source of SetEnabled and SetValue.
    static constexpr int kAC = 1;
    static constexpr int kDC = 2;

    FramerateRuntime();
    ~FramerateRuntime();

    // Lifecycle (main thread). Initialize follows the restore of factory
    // defaults when the feature is switched on; Preload reads every GPU and
    // follows the GPU changes; Unload stops that and marks the map stale.
    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;

    // Follows the GPU changes (once).
    void SubscribeChangeEvents();
    // Reads every GPU when the map is stale.
    void Refresh();
    // Replaces the GPU's record with a fresh read from the driver.
    void ReadGpu(int bdf);
    // A deep copy of every GPU's record as the driver holds it now: every
    // GPU is read again.
    FramerateSettingsByGpu CloneSettings();
    // Writes the enable flags and targets of every GPU in the map that this
    // runtime has a record of, reading the GPUs first when stale (also before
    // Preload); nothing while the feature is switched off. The map is
    // consumed: it is empty afterwards.
    void ApplySettings(FramerateSettingsByGpu&& settings);
    // Writes a saved whole state back: as ApplySettings, and the targets of
    // the sides that are off too, so the driver holds that state again.
    void RestoreSettings(FramerateSettingsByGpu&& settings);
    // Switches a side (kAC, kDC) on or off; a side that is off goes to the
    // driver as target 0. Always false.
    bool SetEnabled(int bdf, int kind, bool enabled);
    // Sets a side's target; true only when it had that target already
    // (nothing is sent), else false.
    bool SetValue(int bdf, int kind, int fps);
    // The driver's defaults for one GPU, or every GPU; the map is read again.
    void Reset(int bdf);
    void ResetAll();

    // The handler of every subscription; its context is the runtime.
    static int OnEvent(const EventArgs* args);

private:
    void UnsubscribeChangeEvents();
    // The feature is switched on (asked each time: a snapshot may come back
    // before Initialize).
    static bool TakesValues();
    // The GPU's record when kind names a side, else null, with the targets
    // the driver holds now; under the lock.
    FramerateSetting* SideRecord(int bdf, int kind);
    // Copies the targets the driver holds now into the record; a failed read
    // leaves it as it was.
    static void ReadTargets(FramerateSetting& record, int bdf);
    // Sends both targets of the record, a side that is off as 0, the side
    // kind (when not 0) as fps instead, then copies what the driver holds
    // back into the record; a refusal is logged and leaves the driver's.
    void Send(FramerateSetting& record, int bdf, int kind = 0, int fps = 0);
    // The driver's defaults for the GPU; a refusal is logged.
    static void ResetGpu(int bdf);

    SemaphoreLock lock_;
    FramerateSettingsByGpu settings_;
    bool settingsStale_ = true;
    // Main thread only.
    bool changeEventsSubscribed_ = false;
    bool restoreSubscribed_ = false;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::FramerateRuntime* GetFramerateRuntime();
}
