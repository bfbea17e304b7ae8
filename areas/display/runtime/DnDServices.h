#pragma once
// The multi-display services: the one service of the single large surface
// ("Wydex", a group of displays of one GPU forming one desktop). They answer
// whether a group can be offered, keep the desktops' topology for the display
// pages and the identify windows, and re-enable, create, disable, delete and
// rearrange groups. Answers are cached until a display or GPU event marks
// them stale; a change made here marks them stale at once. Every public
// operation logs its entry and exit, runs under the class lock (recursive),
// and while paused answers false, -1 or empty after an error line.
// Registered with the lifecycle; called from the UI and the main thread.
#include "areas/display/runtime/WydexManager.h"
#include "areas/display/runtime/WydexTopology.h"
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/base/VyxApi.h"
#include "core/host/DisplayTopology.h"
#include "core/host/FeatureServices.h"
#include "core/host/Foundations.h"

#include <memory>
#include <vector>

namespace Core {
class EventManager;
}

namespace Runtime {

class DnDServices final : public Foundations::IRuntimeLifecycleParticipant, public Core::ISingleSurface {
public:
    DnDServices();
    ~DnDServices();
    DnDServices(const DnDServices&) = delete;
    DnDServices& operator=(const DnDServices&) = delete;

    // mode 1: the quick setup on the quick-setup GPU; else every display.
    // The index of the re-enabled or created group, -1.
    int EnableWydex(int mode) override;
    // The same; result (when given) tells the group's adapter and whether
    // the group was created rather than re-enabled.
    int EnableWydex(int mode, WydexEnableResult* result);
    // Disables every active group; whether every disable succeeded.
    bool DisableWydex() override;
    // Deletes every stored group of every GPU.
    bool DeleteWydex();
    // Deletes one stored group of an adapter.
    bool DeleteWydex(int adapterIndex, int slsMapIndex);
    // Disables one group of an adapter; it stays stored.
    bool DisableWydex(int adapterIndex, int slsMapIndex);
    // Moves the group's displays to the cells order gives: every display of
    // the group once, each in its own cell of the grid.
    bool RearrangeWydex(int slsMapIndex, std::vector<TopologyDisplay> order);
    // A cached desktop carries the index (-1: a desktop in no group).
    bool WydexOK(int slsMapIndex);
    // A copy of the cached desktops.
    std::vector<DesktopTopology> GetTopology();
    // mode 0: the quick setup is possible on the only GPU driving displays;
    // mode 1: a quick-setup GPU exists; other modes: false.
    bool IsEasyWydexAvailable(int mode) override;
    bool IsEnoughDisplaysForWydex();
    bool IsWydexEnabled() override;
    bool IsWydexSupported();

    // Where the display sits; false and an empty record (but for the query's
    // indices) when it is in no desktop.
    bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info);

    // Foundations::IRuntimeLifecycleParticipant
    int Initialize() override { return 0; }
    int Preload() override { return 1; }
    void Unload() override {}
    void Destroy() override;
    void OnActiveUIChanged(int, int, int, int) override {}
    void Pause() override;
    void Unpause() override;
    int GetComponentId() const override;

    static int OnEvent(const EventArgs* args);

private:
    // The entry and exit lines, the lock and the refusal while paused around work.
    template <class R, class F>
    R Frame(const char* name, R refusal, F&& work, const char* refusalName = nullptr);
    int HandleEvent(const EventArgs& args);
    WydexManager& Manager();
    Core::EventManager* Events();
    void RefreshTopology();
    void Subscribe(int eventId, bool& flag);
    void Unsubscribe(int eventId);
    // Unregisters every event subscribed; the flags stay as they are.
    void UnregisterSubscribed();
    void SubscribeDisplayEvents();
    // After a change of groups: the topology and the quick-setup answers.
    void MarkChanged();
    int EnableLocked(int mode, WydexEnableResult* result);
    bool IsEasyWydexAvailableLocked(int mode);

    SemaphoreLock lock_;
    Core::EventManager* events_ = nullptr;
    bool subscribedDisplayChange_ = false;
    bool subscribedGpusDirty_ = false;
    bool subscribedDisplaysDirty_ = false;
    std::unique_ptr<WydexManager> manager_;
    bool paused_ = false;
    std::vector<DesktopTopology> topology_;
    bool topologyStale_ = true;
    bool supported_ = false;
    bool supportedStale_ = true;
    bool enoughDisplays_ = false;
    bool enoughDisplaysStale_ = true;
    bool quickSetupOnSingleGpu_ = false;
    bool quickSetupOnSingleGpuStale_ = true;
    int quickSetupGpu_ = -1;
    bool quickSetupGpuStale_ = true;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DnDServices* GetDnDServices();
}
