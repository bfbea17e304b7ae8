/*
 * Gathers what the system page shows into records kept behind lock_: one for each Ovrin GPU, one
 * of software versions and one of the machine. Preload fills them in an order that matters, as the
 * software pass uses what the hardware pass left behind. The getters hand out copies. GPU and
 * display events only mark the hardware stale, and the next GetHWInfo reads it again. The
 * processor's name comes from a child process run on a thread of its own, which merges the answer
 * into the machine record and then calls the listener.
 */
#include "areas/info/runtime/InfoCenter.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/SystemUtilities.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/Installer.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace Runtime {

namespace {

constexpr int kComponent = ComponentId::InfocenterRuntime;
constexpr std::uint32_t kInfoEvents[] = {KX_EVENT_GPUS_DIRTY, KX_EVENT_DISPLAYS_DIRTY, KX_EVENT_GD_MULTIGPU};
constexpr const char* kClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";
// Registry texts are read into 520-byte buffers of UTF-16: 259 characters
// and the terminating NUL.
constexpr int kRegistryTextChars = 259;
// What the processor tool may print that is kept; the rest is read and dropped.
constexpr int kToolOutputKept = 64 * 1024;
constexpr int kProcessorNameChars = 256;

// Atomic because it may be set while the query thread reads it. A query reads it once, before it
// starts the tool, so a change counts from the next query on.
std::atomic<int> g_processorQueryTimeoutMs{30000};

QString TranslatedBus(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// A fixed text field of a driver record, up to its NUL or its end.
QString FieldText(const char* field, std::size_t size)
{
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}

// A registry text as the host reads it: the user's value, else the
// machine's, at most what a 520-byte buffer holds; empty when missing.
QString ReadRegistryText(const std::string& key, const char* value)
{
    std::string text;
    if (!RegistryAccess::ReadString(key.c_str(), value, &text))
        return {};
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    // Cut after decoding, so the limit counts UTF-16 units and not bytes: 300 two-byte letters end
    // as 259.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).left(kRegistryTextChars);
}

Core::EventManager* Events()
{
    return ServiceLocator::GetEventManager();
}

} // namespace

InfoCenter::InfoCenter() : BasicRuntime(ComponentId::InfocenterRuntime, "INFORMATION")
{
}

InfoCenter::~InfoCenter()
{
    // The query thread uses this object and lock_, so it has to end before either goes. A
    // std::thread destroyed while still joinable would also end the process.
    StopProcessorQuery();
    lock_.Close();
}

int InfoCenter::Preload()
{
    // First, because it sets driverPath_ and anyGpuPresent_, which EnsureSWInfoCache copies. In
    // the other order the driver key would have no adapter part, and the Ombrel version would not
    // be asked for.
    EnsureHWInfoCache();
    EnsureSWInfoCache();
    GetOSAndMachineInfo();
    return 1;
}

void InfoCenter::Unload()
{
    Log::DebugF(kComponent, "Unload");
}

void InfoCenter::Destroy()
{
    StopProcessorQuery();
    Subscribe(false);
    ClearHWCache();
}

void InfoCenter::Pause()
{
    Log::DebugF(kComponent, "Pause");
    Subscribe(false);
}

void InfoCenter::Unpause()
{
    Log::DebugF(kComponent, "Unpause");
    Subscribe(true);
}

// Keeps subscribed_ in step with the registrations, both under lock_. EnsureHWInfoCache reads the
// flag so as not to register a second time when Unpause came first.
void InfoCenter::Subscribe(bool on)
{
    SemaphoreLockGuard guard(lock_);
    for (std::uint32_t id : kInfoEvents) {
        if (on)
            Events()->RegisterEventHandler(kComponent, static_cast<int>(id), &OnEvent, this);
        else
            Events()->UnregisterEventHandler(kComponent, static_cast<int>(id), this);
    }
    subscribed_ = on;
}

// Makes no driver calls itself; it only marks the cache. Several events before the next GetHWInfo
// therefore cost one rebuild.
int InfoCenter::OnEvent(const EventArgs* args)
{
    auto* self = static_cast<InfoCenter*>(args->context);
    if (!self)
        return 0;
    switch (args->eventId) {
    case KX_EVENT_GD_MULTIGPU:
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_DISPLAYS_DIRTY: {
        SemaphoreLockGuard guard(self->lock_);
        self->stale_ = true;
        break;
    }
    default:
        break;
    }
    return 0;
}

void InfoCenter::ClearHWCache()
{
    SemaphoreLockGuard guard(lock_);
    hwCache_.clear();
    stale_ = true;
}

// EnsureHWInfoCache takes lock_ again while it is held here, so this relies on a lock that one
// thread may enter twice. Holding it over both steps keeps other threads from changing the records
// between the refresh and the copy.
HWInfoList InfoCenter::GetHWInfo()
{
    SemaphoreLockGuard guard(lock_);
    EnsureHWInfoCache();
    return hwCache_;
}

std::optional<SWInfo> InfoCenter::GetSWInfo()
{
    SemaphoreLockGuard guard(lock_);
    if (!swInfo_)
        return std::nullopt;
    return *swInfo_;
}

// May come back without the processor's name: the record exists as soon as GetOSAndMachineInfo has
// stored the system's name, while the query may still be running. The listener tells when to ask
// again.
std::optional<MachineInfo> InfoCenter::GetMachineInfo()
{
    SemaphoreLockGuard guard(lock_);
    if (!machineInfo_)
        return std::nullopt;
    return *machineInfo_;
}

// Takes the second backslash section and reads its KEY_VALUE pieces.
// "PCI\VEN_1701&DEV_2204&SUBSYS_12AB1701&REV_A1\4" gives vendor 1701, device 2204, subsystem 12AB
// with subsystem vendor 1701, and revision A1. Other keys and pieces without an underscore are
// skipped; a text without a second section sets no part.
PnPParts InfoCenter::ParsePnPString(const QString& pnp)
{
    PnPParts parts;
    if (pnp.isEmpty())
        return parts;
    const QStringList sections = pnp.split(QLatin1Char('\\'));
    if (sections.size() < 2)
        return parts;
    for (const QString& piece : sections[1].split(QLatin1Char('&'))) {
        const QStringList elements = piece.split(QLatin1Char('_'));
        if (elements.size() < 2)
            continue;
        const QString& key = elements[0];
        const QString& value = elements[1];
        if (key == QLatin1String("VEN")) {
            parts.vendor = value;
        } else if (key == QLatin1String("DEV")) {
            parts.device = value;
        } else if (key == QLatin1String("REV")) {
            parts.revision = value;
        } else if (key == QLatin1String("SUBSYS")) {
            parts.subSysId = value.left(4);
            parts.subSysVendor = value.right(4);
        }
    }
    return parts;
}

// The bus type alone decides the type text, while the settings text also depends on speed and
// lanes. Bus type 4 with speed type 3 and 8 of 16 lanes gives "PCI Express 3.0" and "PCI Express
// 2.0 x8". A speed type without a case leaves the generation empty for bus types 3 and 4, and then
// no settings text is made, whatever the lanes.
BusTexts InfoCenter::BusTextsOf(int busType, int speedType, int maxLanes, int currentLanes, int agpSpeed)
{
    BusTexts texts;
    QString generation;
    QString lanes;
    const QString laneSuffix = QStringLiteral(" x%1");
    const auto pcieGeneration = [speedType] {
        switch (speedType) {
        case 3:
            return TranslatedBus("PCI Express 2.0");
        case 4:
            return TranslatedBus("PCI Express 3.0");
        default:
            return QString();
        }
    };
    switch (busType) {
    case 0:
        texts.type = TranslatedBus("PCI");
        generation = TranslatedBus("PCI");
        break;
    case 1:
        texts.type = TranslatedBus("AGP");
        generation = TranslatedBus("AGP");
        lanes = laneSuffix.arg(agpSpeed);
        break;
    case 2:
        texts.type = TranslatedBus("PCI Express");
        generation = TranslatedBus("PCI Express");
        // For this bus type the lanes are named only when fewer run than could: 8 of 16 adds "
        // x8", 16 of 16 adds nothing.
        if (currentLanes < maxLanes)
            lanes = laneSuffix.arg(currentLanes);
        break;
    case 3:
    case 4:
        texts.type = busType == 3 ? TranslatedBus("PCI Express 2.0") : TranslatedBus("PCI Express 3.0");
        generation = pcieGeneration();
        // Here a full link names its lanes too, so 16 of 16 adds " x16"; a current count above the
        // maximum adds nothing.
        if (currentLanes <= maxLanes)
            lanes = laneSuffix.arg(currentLanes);
        break;
    default:
        texts.type = QStringLiteral("Unknown Bus Type");
        break;
    }
    if (!generation.isEmpty())
        texts.settings = generation + lanes;
    return texts;
}

// Whole units, rounded down, in GB from 1048576 KB upwards: 16500000 KB gives "15 GB", and 1048575
// KB gives "1023 MB".
QString InfoCenter::SystemMemoryText(std::uint64_t kilobytes)
{
    if (kilobytes >= (std::uint64_t{1} << 20))
        return QStringLiteral("%1 GB").arg(kilobytes >> 20);
    return QStringLiteral("%1 MB").arg(kilobytes >> 10);
}

QString InfoCenter::ProcessorNameOf(const QByteArray& toolOutput)
{
    // Only text is a name: output that is not UTF-8, or holds control
    // characters other than line ends and tabs, gives none.
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(toolOutput.constData(), toolOutput.size(), &state);
    if (state.invalidChars > 0)
        return {};
    for (const QChar c : qAsConst(text)) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7F)
            return {};
    }
    // Takes out the heading the tool prints above the value; simplified then folds line ends and
    // padding. "Name", a line end and "Fast CPU 9   " end as "Fast CPU 9".
    text.remove(QStringLiteral("Name"));
    return text.simplified().left(kProcessorNameChars);
}

// The chip's vendor is judged first, then the board's. Any text but the exact id, an empty one
// included, counts as another vendor.
QString InfoCenter::ManufacturerOf(const QString& vendorId, const QString& subSysVendorId, bool workstation)
{
    if (vendorId != QLatin1String("1701"))
        return QStringLiteral("Non-Ovrin Graphics Adapter");
    if (subSysVendorId != QLatin1String("1701"))
        return QStringLiteral("Powered by Ovrin");
    return workstation ? QStringLiteral("Designed and Built by Ovrin") : QStringLiteral("Built by Ovrin");
}

// The names are relative to the system folder. Windows 8 has no case of its own and shares the
// default audio name with Windows 7. The bits follow the system's number directly, so 64-bit
// Windows 8.1 gives "BrennHDAudio8164.sys".
InfoCenter::DriverFiles InfoCenter::DriverFilesFor(bool is64bit, int osType)
{
    DriverFiles files;
    files.kernelDriver = QStringLiteral("drivers/ovrinkmdap.sys");
    files.direct3D = is64bit ? QStringLiteral("ovumdva64.dll") : QStringLiteral("ovumdva32.dll");
    files.openGL = is64bit ? QStringLiteral("ovoglxx64.dll") : QStringLiteral("ovoglxx32.dll");
    files.openCL = QStringLiteral("OpenCL.dll");
    files.ombrel = is64bit ? QStringLiteral("ombrel64.dll") : QStringLiteral("ombrel32.dll");
    const QString bits = is64bit ? QStringLiteral("64") : QString();
    switch (osType) {
    case Core::SystemServices::OsWindows10:
        files.audio = QStringLiteral("drivers/BrennHDAudio%1.sys").arg(bits);
        break;
    case Core::SystemServices::OsWindows81:
        files.audio = QStringLiteral("drivers/BrennHDAudio81%1.sys").arg(bits);
        break;
    default:
        files.audio = QStringLiteral("drivers/BrennHDAudio7%1.sys").arg(bits);
        break;
    }
    return files;
}

void InfoCenter::SetProcessorQueryTimeout(int milliseconds)
{
    g_processorQueryTimeoutMs = milliseconds;
}

namespace {

// What names the adapter: its chipset, bus, PnP ids, maker and driver key.
void ReadAdapterIdentity(const Core::GPURecord& gpu, bool workstation, const std::string& driverPath, HWInfo& info)
{
    info.Chipset_ = QString::fromStdString(gpu.GetAdapterName());
    // Bits 8 to 15 of bdf hold the bus: 0x0301 gives 3.
    info.BusNumber_ = (gpu.bdf >> 8) & 0xFF;

    const PnPParts pnp = InfoCenter::ParsePnPString(QString::fromStdString(gpu.GetPnPString()));
    // A part missing from the id leaves the field at its default.
    const auto take = [](QString& field, const QString& part) {
        if (!part.isEmpty())
            field = part;
    };
    take(info.VendorId_, pnp.vendor);
    take(info.DeviceId_, pnp.device);
    take(info.SubSysId_, pnp.subSysId);
    take(info.SubSysVendorId_, pnp.subSysVendor);
    take(info.RevisionId_, pnp.revision);
    info.Manufacturer_ = InfoCenter::ManufacturerOf(info.VendorId_, info.SubSysVendorId_, workstation);
    info.DriverFilePath_ = QStringLiteral("/REGISTRY/MACHINE/SYSTEM/ControlSet001/Control/Class/") +
                           QString::fromStdString(driverPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The adapter's video BIOS: part number, version, date.
void ReadAdapterBios(int adapter, HWInfo& info)
{
    VyxBiosInfo bios{};
    // A negative result is a failure, here and in the other driver calls. The fields then keep
    // their defaults, so one failed call costs only its own values.
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_VideoBiosInfo_Get, adapter, &bios) >= 0) {
        info.BiosPartNumber_ = FieldText(bios.strPartNumber, sizeof bios.strPartNumber);
        info.BiosVersion_ = FieldText(bios.strVersion, sizeof bios.strVersion);
        info.BiosDate_ = FieldText(bios.strDate, sizeof bios.strDate);
    } else {
        Log::DebugF(kComponent, "EnsureHWInfoCache - WARNING - Failed to fetch BIOS info");
    }
}

// The core and memory clocks the driver observes.
void ReadAdapterClocks(int adapter, HWInfo& info)
{
    int coreClock = 0;
    int memoryClock = 0;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_ObservedClockInfo_Get, adapter, &coreClock, &memoryClock) >= 0) {
        info.CoreClock_ = coreClock;
        info.MemClock_ = memoryClock;
    } else {
        Log::DebugF(kComponent, "EnsureHWInfoCache - WARNING - Failed to fetch clock info");
    }
}

// The memory's size, type and bandwidth.
void ReadAdapterMemory(int adapter, HWInfo& info)
{
    VyxMemoryInfo2 memory{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_MemoryInfo2_Get, adapter, &memory) < 0)
        return;
    // A size the driver cannot mean (negative, or more megabytes than an
    // int holds) counts as unknown.
    const long long megabytes = memory.iMemorySize / 1024 / 1024;
    info.MemSize_ =
        megabytes >= 0 && megabytes <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(megabytes) : 0;
    const QString type = FieldText(memory.strMemoryType, sizeof memory.strMemoryType);
    info.MemType_ = type == QLatin1String("HBM") ? QStringLiteral("High Bandwidth Memory (HBM)") : type;
    // Keeps the low 32 bits. The view model reads them back as unsigned, so values up to
    // 4294967295 survive the signed field.
    info.MemBandwidth_ =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(memory.iMemoryBandwidth)));
}

// The bus the adapter sits on, with its speed and lanes.
void ReadAdapterBus(int adapter, HWInfo& info)
{
    VyxChipSetInfo chipset{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_ChipSetInfo_Get, adapter, &chipset) >= 0) {
        const BusTexts bus = InfoCenter::BusTextsOf(chipset.iBusType, chipset.iBusSpeedType, chipset.iMaxPCIELaneWidth,
                                                    chipset.iCurrentPCIELaneWidth, chipset.iSupportedAGPSpeeds);
        info.BusType_ = bus.type;
        if (!bus.settings.isEmpty())
            info.BusSettings_ = bus.settings;
    } else {
        Log::DebugF(kComponent, "EnsureHWInfoCache - WARNING  - Failed to fetch chipset info");
    }
}

} // namespace

HWInfo InfoCenter::BuildRecord(const Core::GPURecord& gpu, bool workstation)
{
    Core::SystemServices* services = ServiceLocator::GetSystemServices();
    HWInfo info;
    info.AdapterIndex_ = gpu.adapterIndex;
    info.GPUStatus_ = gpu.present == 1;
    const int adapter = info.AdapterIndex_;
    // Active means present with at least one display; an adapter that is not present is not asked
    // for displays.
    if (info.GPUStatus_)
        info.ActiveGPU_ = !services->GetGPUDisplays(gpu.bdf).empty();

    int defaultState = 0;
    int currentState = 0;
    // Headless needs the bit in both the default and the current state; one of them alone does not
    // count.
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_ConfigureState_Get, adapter, &defaultState, &currentState) >= 0 &&
        (defaultState & 4) && (currentState & 4))
        info.Headless_ = true;

    // Overwritten for each adapter, so EnsureSWInfoCache works with the key of the last one built.
    // The caller holds lock_, which guards this member.
    driverPath_ = gpu.GetDriverPath();
    ReadAdapterIdentity(gpu, workstation, driverPath_, info);
    ReadAdapterBios(adapter, info);
    ReadAdapterClocks(adapter, info);
    ReadAdapterMemory(adapter, info);

    // An adapter that is not present yet reports memory counts as linked, so the memory has to be
    // read before this line. MarkLinkedAdapters later adds those the driver reports as combined.
    info.LinkedAdapter_ = info.MemSize_ != 0 && !info.GPUStatus_;
    Log::DebugF(kComponent, " LinkedAdapter_ is %d ", info.LinkedAdapter_ ? 1 : 0);
    Log::DebugF(kComponent, " MemSize_ is %d ", info.MemSize_);
    Log::DebugF(kComponent, "hwInfo->GPUStatus_ %d ", info.GPUStatus_ ? 1 : 0);
    Log::DebugF(kComponent, "hwInfo->ActiveGPU_ %d ", info.ActiveGPU_ ? 1 : 0);

    ReadAdapterBus(adapter, info);
    return info;
}

void InfoCenter::EnsureHWInfoCache()
{
    SemaphoreLockGuard guard(lock_);
    if (!hwCache_.empty() && !stale_)
        return;
    const bool firstFill = hwCache_.empty();
    hwCache_.clear();
    // Stays set until the rebuild is complete, so the early return below leaves the next call to
    // try again.
    stale_ = true;

    const std::vector<Core::GPURecord> gpus = ServiceLocator::GetSystemServices()->GetGPUs();
    if (gpus.empty())
        return;
    // Counts adapters of any vendor, whereas the loop below makes records for Ovrin ones only.
    anyGpuPresent_ = false;
    for (const Core::GPURecord& gpu : gpus)
        anyGpuPresent_ = anyGpuPresent_ || gpu.present == 1;

    const bool workstation = ServiceLocator::GetPreferences()->GetProductType() == 2;
    for (const Core::GPURecord& gpu : gpus) {
        if (gpu.vendorId != Core::SystemServices::OvrinVendorId)
            continue;
        hwCache_.emplace_back(gpu.bdf, BuildRecord(gpu, workstation));
    }

    // When no record has the index the driver gives, none is marked as primary, and the overview
    // page then leaves out its graphics rows.
    int primary = -1;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Primary_Get, &primary) >= 0) {
        for (auto& [bdf, info] : hwCache_)
            if (info.AdapterIndex_ == primary) {
                info.PrimaryGPU_ = true;
                break;
            }
    } else {
        Log::DebugF(kComponent, "EnsureHWInfoCache - WARNING  - Failed to fetch Primary GPU inforamtion ");
    }

    // Needs the whole cache, as a combination may name an adapter whose record comes later in the
    // list.
    MarkLinkedAdapters();
    stale_ = false;
    // The first fill also starts listening, since the events are what makes a filled cache stale.
    // Refreshing a filled cache does not, so it cannot undo a Pause.
    if (firstFill && !subscribed_)
        Subscribe(true);
}

// Marks each adapter that belongs to a combination the driver reports as both enabled and
// supported. Negative indexes, and those without a record in the cache, are passed over.
void InfoCenter::MarkLinkedAdapters()
{
    const auto markAdapter = [this](int adapterIndex) {
        for (auto& [bdf, info] : hwCache_)
            if (info.AdapterIndex_ == adapterIndex) {
                info.LinkedAdapter_ = true;
                return;
            }
    };
    for (std::size_t r = 0; r < hwCache_.size(); ++r) {
        const int adapter = hwCache_[r].second.AdapterIndex_;
        int preferred = -1;
        int count = 0;
        VyxTandraCombination* list = nullptr;
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Tandra_Caps, adapter, &preferred, &count, &list) >= 0 &&
            count > 0 && list) {
            // The reported count is trusted only as far as the list's buffer goes.
            const std::size_t available = VyxApi::AllocatedSize(list) / sizeof(VyxTandraCombination);
            // A count of 10 over a buffer with room for 4 entries gives 4.
            const std::size_t combinations = std::min<std::size_t>(static_cast<std::size_t>(count), available);
            for (std::size_t c = 0; c < combinations; ++c) {
                VyxTandraStatus status{};
                if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_TandraX2_Get, adapter,
                                 static_cast<const VyxTandraCombination*>(&list[c]), &status) < 0)
                    continue;
                if (status.iEnabled != 1 || status.iSupported != 1)
                    continue;
                for (int index : list[c].iAdapterIndex)
                    if (index >= 0)
                        markAdapter(index);
            }
        }
        // Released for each adapter asked, after the last use of the list and also when the call
        // failed. The pointer lives only for one round of the loop, so a buffer not freed here
        // would be lost.
        VyxApi::FreeBuffer(&list);
    }
}

namespace {

// The host's version and the driver's settings release, where the registry
// has them.
void ReadSettingsVersions(const std::string& driverPath, SWInfo& info)
{
    if (const QString v = ReadRegistryText("SOFTWARE\\Brenn Technologies\\Install\\sorvek", "ProductVersion");
        !v.isEmpty())
        info.SettingsVersion_ = v;
    // The prefix has 35 characters, so at most 988 of the path are used and the key stays within
    // 1023. With no adapter recorded the path is empty, and the key is the prefix alone.
    const std::string driverKey = kClassKey + driverPath.substr(0, 1023 - std::strlen(kClassKey));
    if (const QString v = ReadRegistryText(driverKey, "KorvaneVersion"); !v.isEmpty())
        info.SettingsReleaseVersion_ = v;
}

// The versions of the driver's files in the system folder, and the kernel
// driver's maker.
void ReadDriverFileVersions(const InfoCenter::DriverFiles& files, SWInfo& info)
{
    const std::filesystem::path systemDir = Platform::HostPath(Platform::SystemDirectory());
    // Sets the field only when the file exists, so a missing file leaves the earlier text. The
    // result lets the maker's name be read only when the kernel driver is there.
    const auto version = [&systemDir](const QString& file, QString& field) {
        const QString path = QString::fromStdString((systemDir / file.toStdString()).string());
        if (!SystemUtilities::FileExists(path))
            return false;
        field = SystemUtilities::GetFileVersion(path);
        return true;
    };
    if (version(files.kernelDriver, info.DriverVersion_))
        info.Provider_ = SystemUtilities::GetFileCompanyName(
            QString::fromStdString((systemDir / files.kernelDriver.toStdString()).string()));
    version(files.direct3D, info.Direct3DVersion_);
    version(files.openGL, info.OpenGLVersion_);
    version(files.openCL, info.OpenCLVersion_);
    version(files.ombrel, info.OmbrelVersion_);
    version(files.audio, info.AudioDriverVersion_);
}

} // namespace

void InfoCenter::EnsureSWInfoCache()
{
    Core::SystemServices* services = ServiceLocator::GetSystemServices();
    std::string driverPath;
    bool anyGpuPresent = false;
    SWInfo info;
    {
        // Held just for the copies, so that the getters need not wait for the driver, registry and
        // file reads below. Starting from the previous record keeps the earlier value of whatever
        // cannot be read this time.
        SemaphoreLockGuard guard(lock_);
        if (swInfo_)
            info = *swInfo_;
        driverPath = driverPath_;
        anyGpuPresent = anyGpuPresent_;
    }
    const bool is64bit = services->Is64bitOS();

    VyxVersionsInfo versions{};
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Graphics_Versions_Get, &versions) >= 0)
        info.PackagingVersion_ = FieldText(versions.strDriverVersion, sizeof versions.strDriverVersion);
    else
        Log::DebugF(kComponent, "EnsureSWInfoCache - WARNING  - Failed to fetch release version information");

    ReadSettingsVersions(driverPath, info);
    ReadDriverFileVersions(InfoCenter::DriverFilesFor(is64bit, services->GetOSType()), info);

    if (anyGpuPresent) {
        int ombrel = 0;
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_Graphics_OmbrelVersion_Get, &ombrel) >= 0)
            info.OmbrelApiVersion_ = ombrel;
        else
            Log::DebugF(kComponent, "EnsureSWInfoCache - WARNING  - Failed to fetch Ombrel info");
    }

    // The finished record replaces the old one in a single step under the lock, so a getter sees
    // one or the other and not a mixture.
    SemaphoreLockGuard guard(lock_);
    swInfo_ = std::make_unique<SWInfo>(std::move(info));
}

void InfoCenter::GetOSAndMachineInfo()
{
    Core::SystemServices* services = ServiceLocator::GetSystemServices();
    MachineInfo info;
    switch (services->GetOSType()) {
    case Core::SystemServices::OsWindows10:
        info.OSName_ = QStringLiteral("Windows 10");
        break;
    case Core::SystemServices::OsWindows81:
        info.OSName_ = QStringLiteral("Windows 8.1");
        break;
    case Core::SystemServices::OsWindows8:
        info.OSName_ = QStringLiteral("Windows 8");
        break;
    case Core::SystemServices::OsWindows7Sp1:
        info.OSName_ = QStringLiteral("Windows 7 (Service Pack 1)");
        break;
    default:
        info.OSName_ = QStringLiteral("Unknown");
        break;
    }
    const auto kilobytes = Platform::InstalledMemoryKilobytes();
    if (kilobytes)
        info.SystemMemory_ = SystemMemoryText(*kilobytes);
    {
        // Only what this call found: a query still running fills the rest.
        SemaphoreLockGuard guard(lock_);
        if (!machineInfo_)
            machineInfo_ = std::make_unique<MachineInfo>();
        machineInfo_->OSName_ = info.OSName_;
        if (kilobytes)
            machineInfo_->SystemMemory_ = info.SystemMemory_;
    }

    // The processor's name from the management tool, on a thread of its own:
    // it may take as long as its time limit. A query still running answers
    // for this call too.
    std::lock_guard<std::mutex> queryGuard(queryMutex_);
    if (queryRunning_)
        return;
    // The earlier query is over but its thread is still joinable; assigning a new thread over it
    // would end the process.
    if (query_.joinable())
        query_.join();
    // Keys of adapters of any vendor, gathered on this thread and moved into the query, which then
    // needs no access to the system services.
    std::vector<std::string> driverKeys;
    for (const Core::GPURecord& gpu : services->GetGPUs())
        driverKeys.push_back(kClassKey + gpu.GetDriverPath());
    const bool workstation = ServiceLocator::GetPreferences()->GetProductType() == 2;
    // Set before the thread starts. Set afterwards, it could overwrite the false a quick query had
    // already written, and later requests would then take that query as still running.
    queryRunning_ = true;
    try {
        query_ = std::thread(&InfoCenter::QueryProcessor, this, std::move(driverKeys), workstation);
    } catch (const std::system_error& error) {
        // No thread to be had: the next request tries again.
        Log::ErrorF(kComponent, "Cannot start the thread of the processor query: %s", error.what());
        queryRunning_ = false;
    }
}

// Runs on query_. It must not take queryMutex_, because WaitProcessorQuery and StopProcessorQuery
// hold that mutex while they join this thread.
void InfoCenter::QueryProcessor(std::vector<std::string> driverKeys, bool workstation)
{
    // One limit for the tool's start and its output. Only the first
    // characters of its output are kept; its errors are dropped and its input
    // is empty, so neither can hold it or the host. A plain child process and
    // pipe: this thread needs no event loop.
    const Platform::CapturedRun tool =
        Platform::RunCaptured(Platform::SystemProgramPath("wmic"), {"cpu", "get", "name"},
                              static_cast<std::size_t>(kToolOutputKept), g_processorQueryTimeoutMs.load(),
                              cancelQuery_.Fd());
    if (!tool.started || !tool.finished) {
        Log::DebugF(kComponent, "GetOSAndMachineInfo - WARNING - the processor query gave no answer");
    } else {
        // The edition texts of this call, then merged into the record as it
        // is now: the first GPU whose key holds a value wins, and values
        // found by an earlier call remain.
        const QString name = ProcessorNameOf(QByteArray::fromStdString(tool.output));
        if (name.isEmpty() && !tool.output.empty())
            Log::WarningF(kComponent, "GetOSAndMachineInfo - the processor tool's output is not text; no name");
        const char* editionValue = workstation ? "SteloSoftwareEdition" : "VelarSoftwareEdition";
        const char* versionValue = workstation ? "SteloSoftwareVersion" : "VelarSoftwareVersion";
        QString edition;
        QString version;
        // Each text is looked for on its own, so the edition may come from the first key and the
        // version from the second.
        for (const std::string& key : driverKeys) {
            if (edition.isEmpty())
                edition = ReadRegistryText(key, editionValue);
            if (version.isEmpty())
                version = ReadRegistryText(key, versionValue);
        }
        // Taken only now, so the getters are not held up while the tool runs or the registry is
        // read.
        SemaphoreLockGuard guard(lock_);
        if (!machineInfo_)
            machineInfo_ = std::make_unique<MachineInfo>();
        machineInfo_->CPUName_ = name;
        if (machineInfo_->SoftwareEdition_.isEmpty())
            machineInfo_->SoftwareEdition_ = edition;
        if (machineInfo_->SoftwareVersion_.isEmpty())
            machineInfo_->SoftwareVersion_ = version;
    }
    queryRunning_ = false;
    // Held during the call, so SetMachineInfoListener returns only when the old listener is no
    // longer running. A listener must not call that method itself, as it would lock the same mutex
    // twice. It is called even when the tool gave no answer.
    std::lock_guard<std::mutex> guard(listenerMutex_);
    if (listener_)
        listener_();
}

void InfoCenter::SetMachineInfoListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> guard(listenerMutex_);
    listener_ = std::move(listener);
}

// Does not cancel, so it may last as long as the tool's time limit. New requests wait on
// queryMutex_ meanwhile.
void InfoCenter::WaitProcessorQuery()
{
    std::lock_guard<std::mutex> guard(queryMutex_);
    if (query_.joinable())
        query_.join();
}

// Ends a running query early through cancelQuery_, whose descriptor the tool's run was given. With
// no thread left to join it returns at once, so the destructor may call it again after Destroy.
void InfoCenter::StopProcessorQuery()
{
    std::lock_guard<std::mutex> guard(queryMutex_);
    if (!query_.joinable())
        return;
    cancelQuery_.Set();
    query_.join();
    // Left set, it would cancel the next query as well. The join comes first, so that the old
    // query cannot miss the signal.
    cancelQuery_.Reset();
}

} // namespace Runtime

Runtime::InfoCenter* ServiceLocator::GetInfoCenter()
{
    return Get<Runtime::InfoCenter, Place::InfoCenter>();
}
