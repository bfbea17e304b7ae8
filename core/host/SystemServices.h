#pragma once
// The host's one source of truth about the machine's graphics hardware: the
// GPUs with their identity and capabilities, the connected displays, the
// switchable-graphics pair and three facts about the operating system. Read
// through the display-control library and the registry, cached, marked stale
// when Windows or the driver reports a change (announced once per change with
// KX_EVENT_GPUS_DIRTY / KX_EVENT_DISPLAYS_DIRTY) and re-read at the next query.
// Towards the user interface a GPU is known by its BDF. One instance, from
// ServiceLocator::GetSystemServices; every query may come from any thread.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/base/VyxApi.h"
#include "core/host/Foundations.h"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Core {

// Aspects a GPU's driver reports.
enum GpuAspect : int { AspectMMVideo = 0, AspectVelar3D = 1, AspectSwapra = 2, AspectTunara5Desktop = 3 };

// One GPU. A default-constructed record is the empty record a query answers
// for an unknown GPU.
struct GPURecord {
    int vendorId = -1; // 1701 for the maker's GPUs
    int bdf = -1;
    bool multiGpuSupported = false;
    bool tuningSupported = false;
    bool multiGpuEnabled = false;
    bool multiGpuStateStale = true;
    int adapterIndex = -1; // the library's index of the GPU's first adapter
    int present = -1;      // 1 = present
    std::set<int> aspects;
    int asicKind = 0; // 0-5
    std::string adapterName;
    std::string driverPath; // below SYSTEM\ControlSet001\Control\Class
    std::string pnpString;

    const std::string& GetAdapterName() const { return adapterName; }
    const std::string& GetDriverPath() const { return driverPath; }
    const std::string& GetPnPString() const { return pnpString; }
};

// One connected display.
struct DisplayRecord {
    int gpuBdf = -1;
    int vendorId = -1;
    VyxDisplayID displayId;
    std::string name;
    int type = -1; // 0-4, else -1
    int connector = 0;
};

class SystemServices final : public Foundations::IRuntimeLifecycleParticipant {
public:
    static constexpr int OvrinVendorId = 1701;
    // Switchable-graphics types.
    static constexpr int SwapraNone = 0;
    static constexpr int SwapraTwoOvrinGpus = 1;
    static constexpr int SwapraOvrinWithOtherGpu = 2;
    // Operating-system types.
    static constexpr int OsOther = 0;
    static constexpr int OsWindows7Sp1 = 1;
    static constexpr int OsWindows8 = 2;
    static constexpr int OsWindows81 = 3;
    static constexpr int OsWindows10 = 4;

    SystemServices();
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    // Queries; while paused each logs that it was refused and answers empty.
    std::vector<GPURecord> GetGPUs();
    std::vector<int> GetGPUsBDFs();
    std::vector<int> GetOvrinGPUsBDFs();
    std::vector<int> GetPresentGPUsBDFs();
    std::vector<int> GetPresentOvrinGPUsBDFs();
    GPURecord GetGPU(int bdf);
    int GetGPUAdapterIndex(int bdf);
    std::vector<DisplayRecord> GetAllDisplays();
    std::vector<DisplayRecord> GetAllOvrinDisplays();
    std::vector<DisplayRecord> GetGPUDisplays(int bdf);
    int GetSwapraType();
    GPURecord GetSwapraHighPerfGPU();
    GPURecord GetSwapraPowerSavingGPU();
    int GetOSType();
    bool Is64bitOS();
    bool IsDetachableGraphics();
    // The switchable type is 2, the GPU is the power-saving one and the
    // high-performance GPU is not present.
    bool IsSwapraPowerSavingGPUAlone(const GPURecord& gpu);

    // Foundations::IRuntimeLifecycleParticipant
    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void OnActiveUIChanged(int previousShellId, int previousApplicationId, int shellId, int applicationId) override;
    void Pause() override;
    void Unpause() override;
    int GetComponentId() const override;

    // The event handler, subscribed with the object as context.
    static int OnEvent(const EventArgs* args);

private:
    int HandleEvent(const EventArgs& args);
    bool RefusedWhilePaused(const char* operation);
    void RefreshGPUs();
    void RefreshDisplays();
    void RefreshMultiGpuState(GPURecord& gpu);
    void QuerySwapra();
    // The BDFs of the GPUs a query selects, in adapter order.
    struct GpuSelection {
        bool presentOnly = false;
        bool ovrinOnly = false;
    };
    std::vector<int> SelectBDFs(const char* query, GpuSelection selection);
    // One of the switchable-graphics GPUs, by the member that holds its BDF.
    GPURecord SwapraGpu(const char* caller, int SystemServices::*bdf);
    bool ReadAdapters(std::vector<VyxAdapterInfo>* adapters);
    void ReadPresentAdapter(const VyxAdapterInfo& info, GPURecord& gpu);
    void AddGpu(const VyxAdapterInfo& info, int bdf);
    void NoteGpusFound();
    void NoteAspects();
    void RestoreAdapterDefaults(int adapterIndex);
    void SetVideoInDriver(int adapterIndex);
    int ReadOSType();
    void Subscribe(int eventId, bool* flag);
    void MarkGpusStale();
    void MarkDisplaysStale();
    void Post(std::uint32_t eventId);
    GPURecord* FindGpu(int bdf);
    bool PowerSavingAlone(const GPURecord& gpu) const;
    void ClearGpus();
    void ClearDisplays();

    SemaphoreLock lock_;
    bool paused_ = false;

    bool subscribedPause_ = false;
    bool subscribedDeviceChanges_ = false;
    bool subscribedHotplug_ = false;

    int osType_ = 0;
    bool osTypePending_ = true;
    bool is64bitOs_ = false;
    bool is64bitOsPending_ = true;
    bool detachableGraphics_ = false;
    bool detachableGraphicsPending_ = true;

    // The GPU table in adapter order, with its index by BDF.
    std::vector<std::unique_ptr<GPURecord>> gpus_;
    std::unordered_map<int, GPURecord*> gpusByBdf_;
    bool gpusStale_ = true;

    int swapraType_ = SwapraNone;
    bool swapraStale_ = true;
    int powerSavingBdf_ = 0;
    int highPerfBdf_ = 0;

    std::vector<std::unique_ptr<DisplayRecord>> displays_;
    bool displaysStale_ = true;
};

} // namespace Core

namespace ServiceLocator {
Core::SystemServices* GetSystemServices();
}
