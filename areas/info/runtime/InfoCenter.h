#pragma once
// The system-information runtime: the facts behind the system page, in three
// records. The hardware record (HWInfo), one per GPU of the maker, is rebuilt
// on request when the driver or the host reported a GPU or display change;
// the software record (SWInfo: versions of the driver's parts) and the machine
// record (MachineInfo: Windows, memory, processor, edition) are filled by
// every preload, the processor and edition when the processor tool answers. The records are built under the runtime's lock and handed
// out as copies, so the page reads them while the main thread rebuilds.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "platform/Event.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Core {
struct GPURecord;
}

namespace Runtime {

inline const QString kNotAvailable = QStringLiteral("Not Available");

struct HWInfo {
    bool ActiveGPU_ = false;
    bool LinkedAdapter_ = false;
    bool Headless_ = false;
    bool PrimaryGPU_ = false;
    bool GPUStatus_ = false;
    std::int32_t AdapterIndex_ = -1;
    std::int32_t BusNumber_ = -1;
    std::int32_t MemSize_ = 0;      // MB
    std::int32_t MemClock_ = 0;     // MHz
    std::int32_t CoreClock_ = 0;    // MHz
    std::int32_t MemBandwidth_ = 0; // MB/s, the low 32 bits of the driver's value
    QString Manufacturer_ = kNotAvailable;
    QString Chipset_ = kNotAvailable;
    QString DeviceId_ = kNotAvailable;
    QString RevisionId_ = kNotAvailable;
    QString VendorId_ = kNotAvailable;
    QString SubSysId_ = kNotAvailable;
    QString SubSysVendorId_ = kNotAvailable;
    QString BusType_ = kNotAvailable;
    QString BusSettings_ = kNotAvailable;
    QString BiosVersion_ = kNotAvailable;
    QString BiosPartNumber_ = kNotAvailable;
    QString BiosDate_ = kNotAvailable;
    QString MemType_ = kNotAvailable;
    QString DriverFilePath_ = kNotAvailable;
};

struct SWInfo {
    std::int32_t OmbrelApiVersion_ = 0;
    QString PackagingVersion_ = kNotAvailable;
    QString Provider_ = kNotAvailable;
    QString DriverVersion_ = kNotAvailable;
    QString Direct3DVersion_ = kNotAvailable;
    QString OpenGLVersion_ = kNotAvailable;
    QString OpenCLVersion_ = kNotAvailable;
    QString OmbrelVersion_ = kNotAvailable;
    QString AudioDriverVersion_ = kNotAvailable;
    QString SettingsVersion_ = kNotAvailable;
    QString SettingsReleaseVersion_ = kNotAvailable;
};

struct MachineInfo {
    QString OSName_;
    QString SystemMemory_;
    QString CPUName_;
    QString SoftwareEdition_;
    QString SoftwareVersion_;
};

// A copy of the hardware records: the BDF of each GPU with its record, in the
// order of the host's GPU list.
using HWInfoList = std::vector<std::pair<int, HWInfo>>;

// The parts of a Plug and Play id's hardware id ("PCI\VEN_1701&DEV_7480&
// SUBSYS_05101701&REV_C7\..."); a part not found stays empty.
struct PnPParts {
    QString vendor;
    QString device;
    QString subSysId;
    QString subSysVendor;
    QString revision;
};

// The bus texts of a chipset record: the type, and the current settings
// (empty when there is nothing to show).
struct BusTexts {
    QString type;
    QString settings;
};

class InfoCenter final : public BasicRuntime {
public:
    InfoCenter();
    ~InfoCenter();
    InfoCenter(const InfoCenter&) = delete;
    InfoCenter& operator=(const InfoCenter&) = delete;

    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // The hardware records after a rebuild when they were stale.
    HWInfoList GetHWInfo();
    // Nothing before the first preload.
    std::optional<SWInfo> GetSWInfo();
    std::optional<MachineInfo> GetMachineInfo();

    void EnsureHWInfoCache();
    void EnsureSWInfoCache();
    void GetOSAndMachineInfo();

    static PnPParts ParsePnPString(const QString& pnp);
    // From a chipset record: bus type, bus speed type, maximum and current
    // lane count, AGP speed.
    static BusTexts BusTextsOf(int busType, int speedType, int maxLanes, int currentLanes, int agpSpeed);
    // Installed memory in kilobytes as the overview shows it.
    static QString SystemMemoryText(std::uint64_t kilobytes);
    // What the processor tool printed, as the processor's name: "Name"
    // removed, white space simplified, at most 256 characters.
    static QString ProcessorNameOf(const QByteArray& toolOutput);
    // The manufacturer text of a GPU's vendor and subsystem vendor.
    static QString ManufacturerOf(const QString& vendorId, const QString& subSysVendorId, bool workstation);
    // The driver component files (below the system folder) whose versions fill
    // the software record, by role; chosen by bitness and OS type.
    struct DriverFiles {
        QString kernelDriver;
        QString direct3D;
        QString openGL;
        QString openCL;
        QString ombrel;
        QString audio;
    };
    static DriverFiles DriverFilesFor(bool is64bit, int osType);

    static int OnEvent(const EventArgs* args);

    // How long the processor tool may run; 30 s unless a test sets it.
    static void SetProcessorQueryTimeout(int milliseconds);

    // The processor tool runs on a thread of its own, so that no caller
    // waits for it: the machine record gains the processor's name and the
    // edition texts when it answers, and nothing when it gives up. The
    // listener is called on that thread after every query (none: cleared);
    // clearing it waits for a call in progress.
    void SetMachineInfoListener(std::function<void()> listener);
    // Waits until no processor query runs.
    void WaitProcessorQuery();

private:
    void Subscribe(bool on);
    void ClearHWCache();
    void MarkLinkedAdapters();
    HWInfo BuildRecord(const Core::GPURecord& gpu, bool workstation);
    // The tool's answer with the driver keys of the GPUs for the edition
    // texts; on the query's thread.
    void QueryProcessor(std::vector<std::string> driverKeys, bool workstation);
    // The query stopped (its tool killed) and its thread joined.
    void StopProcessorQuery();

    SemaphoreLock lock_;
    // The hardware cache in the order of the host's GPU list.
    HWInfoList hwCache_;
    std::unique_ptr<SWInfo> swInfo_;
    std::unique_ptr<MachineInfo> machineInfo_;
    std::string driverPath_ = "Unknown";
    bool stale_ = true;
    bool anyGpuPresent_ = false;
    bool subscribed_ = false;

    std::mutex queryMutex_; // the query's thread
    std::thread query_;
    std::atomic<bool> queryRunning_{false};
    Platform::Event cancelQuery_;
    std::mutex listenerMutex_;
    std::function<void()> listener_;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::InfoCenter* GetInfoCenter();
}
