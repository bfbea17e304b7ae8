// The system services against the real binding and the stand-in library on
// simulated machines: GPU and display records, the switchable pair, the
// error flags, the stale lists and their events, pause, the operating-system
// facts, bad records, and queries from several threads.
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Core::DisplayRecord;
using Core::GPURecord;
using Core::SystemServices;
using VyxTest::UseFixture;

namespace {

constexpr int kBdf3 = 3 << 8; // bus 3, device 0, function 0
constexpr int kBdf6 = 6 << 8;

class SystemServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::DestroyAll();
        VyxTest::UseProgramFolder();
        // Driver values of earlier tests are gone.
        Platform::Registry::DeleteKey(Platform::Hive::LocalMachine, "SYSTEM\\ControlSet001\\Control\\Class");
        auto content = Platform::ReadFile(Platform::DefaultFixtureDir() / "driver" / "vyxlib.json");
        ASSERT_TRUE(content);
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
    }
    void TearDown() override
    {
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
        ServiceLocator::DestroyAll();
    }
    // Binds the library as the start-up does: a failure sets error flag 2.
    static bool Bind()
    {
        const bool ok = VyxApi::Load();
        if (!ok)
            ServiceLocator::GetErrorFlags()->Set(ErrorFlags::VyxBindingFailed);
        return ok;
    }
    static bool Flag(int index) { return ServiceLocator::GetErrorFlags()->IsSet(index); }
};

// A system services object that takes its subscriptions away before it goes.
struct Services {
    SystemServices services;
    ~Services() { services.Destroy(); }
    SystemServices* operator->() { return &services; }
};

std::vector<std::string> Names(const std::vector<DisplayRecord>& displays)
{
    std::vector<std::string> names;
    for (const auto& d : displays)
        names.push_back(d.name);
    return names;
}

// Counts the events a subscriber sees, and lets a test wait until the queue
// has been worked off up to a point.
struct EventLog {
    std::mutex mutex;
    std::vector<std::uint32_t> ids;
    void Add(std::uint32_t id)
    {
        std::lock_guard lock(mutex);
        ids.push_back(id);
    }
    int Count(std::uint32_t id)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
};

int LogEvent(const EventArgs* args)
{
    static_cast<EventLog*>(args->context)->Add(args->eventId);
    return 0;
}

constexpr std::uint32_t kSyncEvent = 0x9F01;

// Posts a marker and waits until the event window has handled it, so every
// event posted before it has been dispatched.
void Drain(EventLog& log)
{
    const int before = log.Count(kSyncEvent);
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(kSyncEvent, 0, 0));
    ASSERT_TRUE(VyxTest::WaitUntil([&] { return log.Count(kSyncEvent) > before; }));
}

void Listen(EventLog& log)
{
    Core::EventManager* events = ServiceLocator::GetEventManager();
    for (std::uint32_t id : {KX_EVENT_GPUS_DIRTY, KX_EVENT_DISPLAYS_DIRTY, KX_EVENT_GD_HOTPLUG, kSyncEvent})
        events->RegisterEventHandler(ComponentId::DisplayUi, static_cast<int>(id), &LogEvent, &log);
}

TEST_F(SystemServicesTest, DefaultMachine)
{
    ASSERT_TRUE(Bind());
    Services s;
    EXPECT_EQ(s->Initialize(), 0);
    EXPECT_EQ(s->GetComponentId(), ComponentId::SystemServices);
    EXPECT_EQ(s->Preload(), 1);
    const std::vector<GPURecord> gpus = s->GetGPUs();
    ASSERT_EQ(gpus.size(), 1u);
    const GPURecord& gpu = gpus[0];
    EXPECT_EQ(gpu.vendorId, 1701);
    EXPECT_EQ(gpu.bdf, kBdf3);
    EXPECT_EQ(gpu.adapterIndex, 0);
    EXPECT_EQ(gpu.present, 1);
    EXPECT_EQ(gpu.aspects, (std::set<int>{Core::AspectMMVideo, Core::AspectVelar3D, Core::AspectTunara5Desktop}));
    EXPECT_EQ(gpu.asicKind, 1);
    EXPECT_TRUE(gpu.tuningSupported);
    EXPECT_FALSE(gpu.multiGpuSupported);
    EXPECT_FALSE(gpu.multiGpuStateStale);
    EXPECT_EQ(gpu.GetAdapterName(), "Ovrin Korvane RX 7600");
    EXPECT_EQ(gpu.GetDriverPath(), "{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_EQ(gpu.GetPnPString(), "PCI\\VEN_1701&DEV_7480&SUBSYS_05101701&REV_C7\\6&1A2B3C4D&0&00000008");

    const std::vector<DisplayRecord> displays = s->GetAllDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(Names(displays), (std::vector<std::string>{"DELL U2720Q", "LG ULTRAGEAR"}));
    EXPECT_EQ(displays[1].gpuBdf, kBdf3);
    EXPECT_EQ(displays[1].vendorId, 1701);
    EXPECT_EQ(displays[1].type, 3);
    EXPECT_EQ(displays[1].connector, 10);
    EXPECT_EQ(displays[1].displayId.displayLogicalIndex, 1);
    EXPECT_EQ(displays[1].displayId.physicalAdapterIndex, 0);
    EXPECT_EQ(s->GetSwapraType(), SystemServices::SwapraNone);
    EXPECT_EQ(s->GetOSType(), SystemServices::OsWindows10);
    EXPECT_TRUE(s->Is64bitOS());
    EXPECT_FALSE(s->IsDetachableGraphics());
    EXPECT_FALSE(ServiceLocator::GetErrorFlags()->IsAnySet());

    // Unknown BDFs give the empty record.
    const GPURecord unknown = s->GetGPU(0x1234);
    EXPECT_EQ(unknown.bdf, -1);
    EXPECT_EQ(unknown.vendorId, -1);
    EXPECT_EQ(s->GetGPUAdapterIndex(0x1234), -1);
    EXPECT_TRUE(s->GetGPUDisplays(0x1234).empty());
}

// Two adapter records with one BDF are one GPU, known by the first adapter.
TEST_F(SystemServicesTest, TwoAdaptersWithOneBdfAreOneGpu)
{
    UseFixture("two-gpus.json");
    ASSERT_TRUE(Bind());
    VyxLibControl control;
    control.ClearJournal();
    Services s;
    EXPECT_EQ(s->GetGPUsBDFs(), (std::vector<int>{kBdf3, kBdf6}));
    EXPECT_EQ(s->GetGPUAdapterIndex(kBdf3), 0);
    EXPECT_EQ(s->GetGPUAdapterIndex(kBdf6), 2);
    const GPURecord first = s->GetGPU(kBdf3);
    EXPECT_TRUE(first.multiGpuEnabled);
    EXPECT_TRUE(first.multiGpuSupported);
    EXPECT_EQ(first.aspects, (std::set<int>{Core::AspectMMVideo, Core::AspectVelar3D, Core::AspectTunara5Desktop}));
    const GPURecord second = s->GetGPU(kBdf6);
    EXPECT_EQ(second.asicKind, 2);
    EXPECT_FALSE(second.tuningSupported);
    EXPECT_EQ(Names(s->GetGPUDisplays(kBdf3)), (std::vector<std::string>{"DELL U2720Q", "LG ULTRAGEAR"}));
    EXPECT_EQ(Names(s->GetGPUDisplays(kBdf6)), (std::vector<std::string>{"BenQ PD2700U"}));
    EXPECT_EQ(s->GetAllOvrinDisplays().size(), 3u);

    // The video switch goes to each GPU; the defaults are restored once, and
    // the marker is written with its real size.
    const auto journal = control.Journal();
    auto count = [&](const std::string& line) { return std::count(journal.begin(), journal.end(), line); };
    EXPECT_EQ(count("Vyx2_Adapter_RegValueString_Set ptr 0 1 \"UMD\\DXVA\" \"QorrNextVideoSettings_NA\" 2 \"0\""), 1);
    EXPECT_EQ(count("Vyx2_Adapter_RegValueString_Set ptr 2 1 \"UMD\\DXVA\" \"QorrNextVideoSettings_NA\" 2 \"0\""), 1);
    EXPECT_EQ(count("Vyx2_Adapter_RegValueString_Set ptr 1 1 \"UMD\\DXVA\" \"QorrNextVideoSettings_NA\" 2 \"0\""), 0);
    EXPECT_EQ(count("Vyx2_Adapter_RegValueString_Set ptr 0 1 null \"Vesk\" 2 \"1\""), 1);
    EXPECT_EQ(count("Vyx2_Adapter_RegValueString_Set ptr 0 1 null \"Vesk\" 2 \"0\""), 1);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_VeskDefaults_Restore"), 2);

    // A later read of the GPUs (after a pause) restores nothing again.
    s->Pause();
    s->Unpause();
    control.ClearJournal();
    EXPECT_EQ(s->GetGPUs().size(), 2u);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_VeskDefaults_Restore"), 0);
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Refresh"), 1) << "the pause marked the context dirty";
}

// Without the optional entry points the older pair of calls reads the adapters.
TEST_F(SystemServicesTest, OlderAdapterCallsWithoutTheOptionalEntryPoints)
{
    UseFixture("two-gpus.json");
    VyxTest::UseLibraryFolder({{"vyxlibxx", "vyxlibxx_nooptional"}});
    ASSERT_TRUE(Bind());
    VyxLibControl control;
    control.ClearJournal();
    Services s;
    EXPECT_EQ(s->GetGPUsBDFs(), (std::vector<int>{kBdf3, kBdf6}));
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_NumberOfAdapters_Get"), 1);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_AdapterInfo_Get"), 1);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_VeskDefaults_Restore"), 0);
}

TEST_F(SystemServicesTest, MissingOrFailingLibrary)
{
    // No library: flag 1 from the binding, 2 from the start-up; nothing is read.
    VyxTest::UseLibraryFolder({});
    ASSERT_FALSE(Bind());
    {
        Services s;
        EXPECT_TRUE(s->GetGPUs().empty());
        EXPECT_TRUE(s->GetAllDisplays().empty());
        EXPECT_EQ(s->GetSwapraType(), SystemServices::SwapraNone);
        EXPECT_EQ(s->Preload(), 0);
        EXPECT_TRUE(Flag(ErrorFlags::VyxLibraryNotFound));
        EXPECT_FALSE(Flag(ErrorFlags::NoGpuFound));
    }
    VyxApi::Unload();
    ServiceLocator::DestroyAll();

    // A build without a required entry point: flag 2, no call into the library.
    VyxTest::UseLibraryFolder({{"vyxlibxx", "vyxlibxx_norequired"}});
    VyxLibControl control;
    ASSERT_FALSE(Bind());
    control.ClearJournal();
    {
        Services s;
        EXPECT_TRUE(s->GetGPUsBDFs().empty());
        EXPECT_EQ(s->Preload(), 0);
        EXPECT_TRUE(control.Journal().empty());
    }
}

TEST_F(SystemServicesTest, NoAdapterSetsFlag3AndIsAskedAgain)
{
    UseFixture("no-adapter.json");
    ASSERT_TRUE(Bind());
    VyxLibControl control;
    control.ClearJournal();
    KxTest::CapturedLog log;
    Services s;
    EXPECT_TRUE(s->GetGPUs().empty());
    EXPECT_TRUE(Flag(ErrorFlags::NoGpuFound));
    EXPECT_TRUE(Flag(ErrorFlags::AspectListEmpty));
    EXPECT_TRUE(s->GetAllDisplays().empty());
    EXPECT_EQ(s->Preload(), 0);
    EXPECT_GE(control.CountCalls("Vyx2_Adapter_AdapterInfoX3_Get"), 3) << "an empty table is read at every query";
    // A machine without the maker's driver is said once, as a warning.
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARNING\tsystem_services_component\tAspects list is empty"), 1);

    // A GPU appears: the next query finds it and clears the flags.
    UseFixture("two-gpus.json");
    VyxApi::SetDirty();
    EXPECT_EQ(s->GetGPUs().size(), 2u);
    EXPECT_FALSE(Flag(ErrorFlags::NoGpuFound));
    EXPECT_FALSE(Flag(ErrorFlags::AspectListEmpty));
}

TEST_F(SystemServicesTest, FailingCallsLeaveDefaults)
{
    ASSERT_TRUE(Bind());
    VyxLibControl control;
    control.FailCall("Vyx2_Adapter_Aspects_Get", -1);
    control.FailCall("Vyx2_Adapter_ASICFamilyType_Get", -1);
    control.FailCall("Vyx2_Tunara_Caps", -8);
    control.FailCall("Vyx2_Adapter_RegValueString_Set", -1);
    {
        Services s;
        const GPURecord gpu = s->GetGPU(kBdf3);
        EXPECT_TRUE(gpu.aspects.empty());
        EXPECT_EQ(gpu.asicKind, 0);
        EXPECT_FALSE(gpu.tuningSupported);
        EXPECT_TRUE(Flag(ErrorFlags::AspectListEmpty)) << "the aspect list is empty";
        EXPECT_FALSE(Flag(ErrorFlags::NoGpuFound));
        EXPECT_EQ(s->GetAllDisplays().size(), 2u);
        s->Destroy();
    }
    control.FailCall(nullptr, 0);
    control.FailCall("Vyx2_Display_DisplayInfo_Get", -1);
    {
        Services s;
        EXPECT_FALSE(s->GetGPU(kBdf3).aspects.empty());
        EXPECT_FALSE(Flag(ErrorFlags::AspectListEmpty));
        EXPECT_TRUE(s->GetAllDisplays().empty());
    }
    control.FailCall(nullptr, 0);
}

// Records with a bad adapter index, no display index, or names that fill
// their field without a terminator.
TEST_F(SystemServicesTest, BadRecords)
{
    UseFixture("bad-records.json");
    ASSERT_TRUE(Bind());
    Services s;
    const std::vector<GPURecord> gpus = s->GetGPUs();
    ASSERT_EQ(gpus.size(), 2u) << "the record with adapter index 99 is skipped";
    EXPECT_EQ(gpus[0].adapterIndex, 0);
    EXPECT_EQ(gpus[1].adapterIndex, 2);
    EXPECT_EQ(gpus[1].adapterName, std::string(256, 'X'));
    EXPECT_TRUE(gpus[1].aspects.empty());
    const std::vector<DisplayRecord> displays = s->GetAllDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, std::string(256, 'X'));
}

TEST_F(SystemServicesTest, SwitchableGraphics)
{
    struct Case {
        const char* fixture;
        int type;
        int highPerf;
        int powerSaving;
    };
    const Case cases[] = {
        {"switchable.json", SystemServices::SwapraOvrinWithOtherGpu, 1 << 8, (0 << 8) | (2 << 3)},
        {"switchable-ovrin.json", SystemServices::SwapraTwoOvrinGpus, 1 << 8, 1 << 3},
        {"other-vendor.json", SystemServices::SwapraNone, -1, -1},
    };
    ASSERT_TRUE(Bind());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        UseFixture(c.fixture);
        VyxApi::SetDirty();
        Services s;
        EXPECT_EQ(s->GetSwapraType(), c.type);
        EXPECT_EQ(s->GetSwapraHighPerfGPU().bdf, c.highPerf);
        EXPECT_EQ(s->GetSwapraPowerSavingGPU().bdf, c.powerSaving);
    }

    // The maker's GPU is powered off; the other vendor's GPU stands alone.
    UseFixture("switchable.json");
    VyxApi::SetDirty();
    Services s;
    EXPECT_EQ(s->Preload(), 1);
    const int iGpu = (0 << 8) | (2 << 3);
    const int dGpu = 1 << 8;
    const GPURecord highPerf = s->GetSwapraHighPerfGPU();
    EXPECT_EQ(highPerf.vendorId, 1701);
    EXPECT_EQ(highPerf.present, 0);
    EXPECT_EQ(highPerf.asicKind, 1);
    EXPECT_EQ(highPerf.adapterIndex, 0);
    EXPECT_TRUE(s->IsSwapraPowerSavingGPUAlone(s->GetGPU(iGpu)));
    EXPECT_FALSE(s->IsSwapraPowerSavingGPUAlone(highPerf));
    EXPECT_EQ(s->GetOvrinGPUsBDFs(), (std::vector<int>{iGpu, dGpu}));
    EXPECT_EQ(s->GetPresentOvrinGPUsBDFs(), (std::vector<int>{iGpu}));
    EXPECT_EQ(s->GetPresentGPUsBDFs(), (std::vector<int>{iGpu}));
    // The display is filed under the high-performance GPU.
    const std::vector<DisplayRecord> displays = s->GetGPUDisplays(iGpu);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].gpuBdf, dGpu);
    EXPECT_EQ(displays[0].vendorId, 1701);
    EXPECT_EQ(s->GetAllOvrinDisplays().size(), 1u);
}

TEST_F(SystemServicesTest, OperatingSystemType)
{
    struct Case {
        int major, minor, servicePack, type;
    };
    const Case cases[] = {
        {10, 0, 0, 4}, {11, 0, 0, 4}, {6, 3, 0, 3}, {6, 3, 1, 0}, {6, 2, 0, 2},
        {6, 1, 1, 1},  {6, 1, 0, 0},  {6, 0, 2, 0},
    };
    const auto systemFile = Platform::MachineRoot() / "system.json";
    auto original = Platform::ReadFile(systemFile);
    ASSERT_TRUE(original);
    for (const Case& c : cases) {
        const std::string facts = "{ \"os\": { \"major\": " + std::to_string(c.major) +
                                  ", \"minor\": " + std::to_string(c.minor) +
                                  ", \"servicePackMajor\": " + std::to_string(c.servicePack) + " } }";
        ASSERT_TRUE(Platform::WriteFileAtomic(systemFile, facts));
        SystemServices s;
        EXPECT_EQ(s.GetOSType(), c.type) << c.major << "." << c.minor << " SP" << c.servicePack;
    }
    ASSERT_TRUE(Platform::WriteFileAtomic(systemFile, *original));
}

TEST_F(SystemServicesTest, DetachableGraphics)
{
    const char* key = "SYSTEM\\CurrentControlSet\\services\\ovrinkmdap";
    for (std::uint32_t value : {0u, 1u}) {
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, "DetachGfxPlatform",
                                                 Platform::RegValue::Dword(value)));
        SystemServices s;
        EXPECT_EQ(s.IsDetachableGraphics(), value != 0);
        // Asked once.
        Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, key, "DetachGfxPlatform");
        EXPECT_EQ(s.IsDetachableGraphics(), value != 0);
    }
    SystemServices s;
    EXPECT_FALSE(s.IsDetachableGraphics());
}

TEST_F(SystemServicesTest, PausedQueriesAreRefused)
{
    ASSERT_TRUE(Bind());
    EventLog log;
    VyxTest::RunningEventManager running;
    Listen(log);
    Services s;
    ASSERT_EQ(s->Preload(), 1);

    std::vector<std::string> lines;
    {
        KxTest::CapturedLog captured;
        s->Pause();
        s->Pause();
        EXPECT_TRUE(s->GetGPUs().empty());
        EXPECT_TRUE(s->GetGPUsBDFs().empty());
        EXPECT_EQ(s->GetGPU(kBdf3).bdf, -1);
        EXPECT_EQ(s->GetGPUAdapterIndex(kBdf3), -1);
        EXPECT_TRUE(s->GetAllDisplays().empty());
        EXPECT_TRUE(s->GetGPUDisplays(kBdf3).empty());
        EXPECT_EQ(s->GetSwapraType(), SystemServices::SwapraNone);
        EXPECT_EQ(s->GetSwapraHighPerfGPU().bdf, -1);
        EXPECT_EQ(s->GetOSType(), 0);
        EXPECT_TRUE(s->Is64bitOS());
        EXPECT_TRUE(s->IsDetachableGraphics());
        for (const std::string& text : captured.Texts())
            if (text.find("called while Paused") != std::string::npos)
                lines.push_back(text);
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_NE(lines[0].find("SystemServices::GetGPUs() called while Paused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[10].find("SystemServices::IsDetachableGraphics() called while Paused"), std::string::npos);
    Drain(log);
    // Both lists went stale once: one event each, however often it pauses.
    EXPECT_EQ(log.Count(KX_EVENT_GPUS_DIRTY), 1);
    EXPECT_EQ(log.Count(KX_EVENT_DISPLAYS_DIRTY), 1);

    s->Unpause();
    EXPECT_EQ(s->GetGPUAdapterIndex(kBdf3), 0);
    EXPECT_EQ(s->GetAllDisplays().size(), 2u);
}

// A display unplugged with kxdriver: Windows' display and device changes and
// the driver's hot-plug event reach the host; each list announces that it
// went stale once, and the next enumeration costs exactly one refresh.
TEST_F(SystemServicesTest, DisplayChangeMarksDirtyAndCostsOneRefresh)
{
    ASSERT_TRUE(Bind());
    EventLog log;
    VyxTest::RunningEventManager running;
    Listen(log);
    Services s;
    VyxLibControl control;
    EXPECT_EQ(s->GetAllDisplays().size(), 2u);
    EXPECT_EQ(control.RegisteredEvents(VYX_EVENT_HOTPLUG), 1) << "the hot-plug event is registered with the library";

    // A display change alone only marks the context dirty.
    ASSERT_TRUE(Platform::PostMessage(ServiceLocator::GetEventManager()->GetEventWindow(), Platform::WM_DISPLAYCHANGE,
                                      32, 0));
    Drain(log);
    EXPECT_EQ(log.Count(KX_EVENT_DISPLAYS_DIRTY), 0);
    control.ClearJournal();
    EXPECT_EQ(s->GetAllDisplays().size(), 2u);
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Refresh"), 0) << "the list is not stale";

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"unplug", "0", "1"}), 0);
    ASSERT_TRUE(VyxTest::WaitUntil([&] {
        return log.Count(KX_EVENT_GD_HOTPLUG) == 1 && log.Count(KX_EVENT_GPUS_DIRTY) == 1 &&
               log.Count(KX_EVENT_DISPLAYS_DIRTY) == 1;
    }));
    // A second device change before any query posts nothing more.
    ASSERT_TRUE(Platform::PostMessage(ServiceLocator::GetEventManager()->GetEventWindow(), Platform::WM_DEVICECHANGE,
                                      0x8000, 0));
    Drain(log);
    EXPECT_EQ(log.Count(KX_EVENT_GPUS_DIRTY), 1);
    EXPECT_EQ(log.Count(KX_EVENT_DISPLAYS_DIRTY), 1);

    control.ClearJournal();
    EXPECT_EQ(Names(s->GetAllDisplays()), (std::vector<std::string>{"DELL U2720Q"}));
    EXPECT_EQ(s->GetGPUs().size(), 1u);
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Refresh"), 1);

    // Read again, the lists announce the next change again.
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"plug", "0", "1"}), 0);
    ASSERT_TRUE(VyxTest::WaitUntil([&] {
        return log.Count(KX_EVENT_GD_HOTPLUG) == 2 && log.Count(KX_EVENT_DISPLAYS_DIRTY) == 2;
    }));
    EXPECT_EQ(s->GetAllDisplays().size(), 2u);
}

// The driver's pause event re-reads only the multi-GPU state.
TEST_F(SystemServicesTest, DriverPauseMarksTheMultiGpuStateStale)
{
    UseFixture("two-gpus.json");
    ASSERT_TRUE(Bind());
    EventLog log;
    VyxTest::RunningEventManager running;
    Listen(log);
    Services s;
    EXPECT_EQ(s->GetGPUs().size(), 2u);
    VyxLibControl control;
    control.ClearJournal();
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_PAUSE, 0, 0));
    Drain(log);
    EXPECT_EQ(log.Count(KX_EVENT_GPUS_DIRTY), 1);
    EXPECT_EQ(log.Count(KX_EVENT_DISPLAYS_DIRTY), 0) << "the display list was never read";
    EXPECT_TRUE(s->GetGPU(kBdf3).multiGpuEnabled);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_TandraX2_Get"), 1);
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_AdapterInfoX3_Get"), 0) << "the table itself is not read again";
    s->GetGPUs();
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_TandraX2_Get"), 2);
}

// Queries on several threads while the main thread preloads and changes
// come in; the lock keeps each of them whole.
TEST_F(SystemServicesTest, ConcurrentQueries)
{
    UseFixture("two-gpus.json");
    ASSERT_TRUE(Bind());
    VyxTest::RunningEventManager running;
    Services s;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // A fixed amount of work each: the lock is not fair, so nothing waits
    // for another thread to give up.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const auto gpus = s->GetGPUs();
                const auto displays = s->GetAllDisplays();
                if (gpus.size() != 2 || displays.size() != 3 || s->GetGPUAdapterIndex(kBdf6) != 2)
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(s->Preload(), 1);
        const EventArgs change{Platform::WM_DEVICECHANGE, 0x8004, 0, &s.services};
        SystemServices::OnEvent(&change);
        const EventArgs pause{KX_EVENT_ULVEK_PAUSE, 0, 0, &s.services};
        SystemServices::OnEvent(&pause);
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
