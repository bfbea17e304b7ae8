// GPU tuning: the tuning runtime over the stand-in driver: its lifecycle and
// events, the main switch kept in OverclockEnabled, which GPUs it reads and
// writes, the clock conversion, and the page's calls on the UI thread while
// the main thread applies a game's set.
#include "runtime/graphics/TunaraRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "core/host/TunaraSettings.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "runtime/graphics/TunaraBackends.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/runtime/graphics/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime::TunaraRuntime;
constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr const char* kMainSwitch = "OverclockEnabled";

// two-gpus.json with the tuning version of adapter 0 replaced: adapter 0
// has tuning, adapter 2 has none.
void UseTwoGpus(int version)
{
    auto content = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / "two-gpus.json");
    ASSERT_TRUE(content);
    const std::string from = "\"version\": 6";
    const auto at = content->find(from);
    ASSERT_NE(at, std::string::npos);
    content->replace(at, from.size(), "\"version\": " + std::to_string(version));
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
}

std::optional<std::uint32_t> StoredSwitch(Platform::Hive hive)
{
    const auto value = Platform::Registry::GetValue(hive, kHostKey, kMainSwitch);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(value->number);
}

void StoreSwitch(Platform::Hive hive, std::uint32_t value)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, kHostKey, kMainSwitch, Platform::RegValue::Dword(value)));
}

// A private machine of two-gpus.json with the library bound, the event
// manager running and the tuning runtime made.
class Tuning : public GpuRuntimeTest::RuntimeMachine<TunaraRuntime> {
public:
    explicit Tuning(int version = 5)
        : RuntimeMachine([version] { UseTwoGpus(version); }, &ServiceLocator::GetTunaraRuntime)
    {
    }

    // Every tuning call the driver saw.
    std::vector<std::string> TuningCalls() { return CallsOf("Vyx2_Tunara"); }
};

bool Logged(KxTest::CapturedLog& log, const std::string& text)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Driver clocks are MHz x 100; the host's MHz truncate toward zero, relative
// (negative) values included, and a write never overflows.
TEST(TunaraClocks, ConvertWithTruncationTowardZero)
{
    const struct {
        int driver;
        int mhz;
    } reads[] = {{0, 0},     {99, 0},         {100, 1},       {199, 1},           {185050, 1850},
                 {-1, 0},    {-99, 0},        {-100, -1},     {-150, -1},         {-2550, -25},
                 {INT_MAX, 21474836}, {INT_MIN, -21474836}};
    for (const auto& c : reads)
        EXPECT_EQ(Runtime::Tunara::ClockToMHz(c.driver), c.mhz) << c.driver;
    const struct {
        int mhz;
        int driver;
    } writes[] = {{0, 0}, {1, 100}, {1850, 185000}, {-25, -2500}, {21474836, 2147483600},
                  {21474837, INT_MAX}, {-21474837, INT_MIN}};
    for (const auto& c : writes)
        EXPECT_EQ(Runtime::Tunara::MHzToClock(c.mhz), c.driver) << c.mhz;
}

// OverclockEnabled: 1 is on, anything else off; the user's value before the
// machine's; written to the user's hive; feature 0 of every read shows it.
TEST(TunaraMainSwitch, ReadFromTheUserElseTheMachineAndWrittenForTheUser)
{
    Tuning t;
    t.Start();
    const int bdf = Tuning::Bdf(0);
    const struct {
        const char* what;
        std::optional<std::uint32_t> user;
        std::optional<std::uint32_t> machine;
        bool on;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt, false},
        {"machine 1", std::nullopt, 1, true},
        {"user 0 over machine 1", 0, 1, false},
        {"user 1", 1, 0, true},
        {"user 2", 2, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, kMainSwitch);
        Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, kHostKey, kMainSwitch);
        if (c.user)
            StoreSwitch(Platform::Hive::CurrentUser, *c.user);
        if (c.machine)
            StoreSwitch(Platform::Hive::LocalMachine, *c.machine);
        EXPECT_EQ(Runtime::Tunara::MainSwitchOn(), c.on);
        t.runtime->ReadGpu(bdf);
        const auto record = t.runtime->GetGpuSettings(bdf);
        ASSERT_TRUE(record);
        ASSERT_TRUE(record->settings.count(TUNARA_ENABLE_DISABLE_SWITCH));
        const TunaraSetting& feature = record->settings.at(TUNARA_ENABLE_DISABLE_SWITCH);
        EXPECT_EQ(feature.enableDisableValue, c.on);
        EXPECT_TRUE(feature.enableDisableVisible);
    }

    Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, kMainSwitch);
    StoreSwitch(Platform::Hive::LocalMachine, 0);
    EXPECT_TRUE(t.runtime->SetOverclockEnabled(true));
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 1u);
    EXPECT_EQ(StoredSwitch(Platform::Hive::LocalMachine), 0u);

    // The switch of feature 0 writes only when it differs.
    t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, false}});
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 0u);
    t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, true}});
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 1u);

    // A reset and the restore of factory defaults both leave it off.
    t.runtime->ResetToDefaults(bdf);
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 0u);
    t.runtime->SetOverclockEnabled(true);
    t.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 0u);
}

// A GPU reports its version through the caps call; a GPU without tuning and a
// BDF that is not a GPU of the machine get no record, and nothing is
// written to them: no call reaches the driver with adapter -1.
TEST(TunaraRuntime, OnlyTheMachinesGpusWithTuningAreReadAndWritten)
{
    Tuning t;
    KxTest::CapturedLog log;
    t.Start();
    const int tuned = Tuning::Bdf(0);
    const int plain = Tuning::Bdf(2);
    EXPECT_EQ(t.runtime->GetTunaraVersion(tuned), 5);
    EXPECT_EQ(t.runtime->GetTunaraVersion(plain), 0);
    EXPECT_TRUE(t.runtime->GetGpuSettings(tuned));
    EXPECT_FALSE(t.runtime->GetGpuSettings(plain));
    EXPECT_TRUE(Logged(log, "TN version is not supported"));
    const TunaraSettingsByGpu all = t.runtime->CloneSettings();
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.count(tuned), 1u);

    StoreSwitch(Platform::Hive::CurrentUser, 0);
    TunaraSettingsByGpu game;
    game[0x7F00].settings[TUNARA_ENABLE_DISABLE_SWITCH].enableDisableValue = true;
    game[0x7F00].settings[GPU_CLOCK_ABS].current = 1500;
    for (int bdf : {-1, 0x7F00}) {
        SCOPED_TRACE(bdf);
        t.control.ClearJournal();
        t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, true}, {FAN_SPEED_PERCENTAGE, false}});
        t.runtime->SetValues(bdf, {{GPU_CLOCK_ABS, 1500}, {POWER_CONTROL_ABS, 10}});
        t.runtime->ResetToDefaults(bdf);
        t.runtime->ReadGpu(bdf);
        EXPECT_FALSE(t.runtime->GetGpuSettings(bdf));
        EXPECT_EQ(t.TuningCalls(), std::vector<std::string>{});
        EXPECT_TRUE(Logged(log, "SetSwitches: " + std::to_string(bdf) + " is not a GPU of the machine"));
        EXPECT_TRUE(Logged(log, "SetValues: " + std::to_string(bdf) + " is not a GPU of the machine"));
    }
    t.control.ClearJournal();
    EXPECT_EQ(t.runtime->ApplySettings(game), 0);
    EXPECT_EQ(t.TuningCalls(), std::vector<std::string>{});
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 0u) << "a set for a GPU not there switches nothing";
}

// Preload reads every GPU; a GPU change makes the next page read and the next
// clone read again; Initialize and Preload made twice follow each event once;
// Destroy stops following them.
TEST(TunaraRuntime, GpuChangesMakeTheNextReadFresh)
{
    Tuning t;
    // The machine's services know the GPUs before the runtime starts.
    const int bdf = Tuning::Bdf(0);
    t.control.ClearJournal();
    t.Start();
    EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 2) << "each GPU asked once";

    const struct {
        const char* what;
        std::optional<std::uint32_t> event;
        int pageReads; // caps calls of two page reads
    } cases[] = {
        {"no event", std::nullopt, 0},
        {"hot plug", KX_EVENT_GD_HOTPLUG, 2},
        {"multi-GPU change", KX_EVENT_GD_MULTIGPU, 2},
        {"GPUs dirty", KX_EVENT_GPUS_DIRTY, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.event)
            t.Post(*c.event);
        t.control.ClearJournal();
        EXPECT_TRUE(t.runtime->GetGpuSettings(bdf));
        EXPECT_TRUE(t.runtime->GetGpuSettings(bdf));
        EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), c.pageReads) << "a page read leaves the state stale";
        t.control.ClearJournal();
        t.runtime->CloneSettings();
        EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), c.event ? 2 : 0) << "a clone reads every GPU once";
        t.control.ClearJournal();
        t.runtime->CloneSettings();
        EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 0);
    }

    // Made twice, the restore handler resets each GPU once.
    ASSERT_EQ(t.runtime->Initialize(), 0);
    ASSERT_EQ(t.runtime->Preload(), 1);
    t.machine.Sync();
    t.control.ClearJournal();
    t.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_FanSpeedToDefault_Set"), 1);

    t.runtime->Destroy();
    t.machine.Sync();
    t.control.ClearJournal();
    t.Post(KX_EVENT_GD_HOTPLUG);
    t.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(t.TuningCalls(), std::vector<std::string>{}) << "no handler left after Destroy";
    t.runtime->CloneSettings();
    EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 2) << "Destroy leaves the state stale";
}

// The page's calls on the UI thread (here the test's thread) while the main
// thread applies a game's set, clones, and handles GPU changes and the
// restore event.
constexpr std::uint32_t kApplyEvent = 0x9F21;

struct MainThreadWork {
    TunaraRuntime* runtime;
    TunaraSettingsByGpu game;
    int clones = 0;
};

int ApplyOnMainThread(const EventArgs* args)
{
    auto* work = static_cast<MainThreadWork*>(args->context);
    const TunaraSettingsByGpu saved = work->runtime->CloneSettings();
    work->clones += static_cast<int>(saved.size());
    work->runtime->ApplySettings(work->game);
    return 0;
}

TEST(TunaraRuntime, PageCallsWhileTheMainThreadAppliesAGame)
{
    Tuning t;
    t.Start();
    const int bdf = Tuning::Bdf(0);
    MainThreadWork work{t.runtime, {}, 0};
    TunaraGpuSettings& game = work.game[bdf];
    game.settings[TUNARA_ENABLE_DISABLE_SWITCH].enableDisableValue = true;
    game.settings[FAN_SPEED_PERCENTAGE].enableDisableValue = false;
    Core::EventManager* events = ServiceLocator::GetEventManager();
    events->RegisterEventHandler(ComponentId::GameManagerRuntime, kApplyEvent, &ApplyOnMainThread, &work);
    t.machine.Sync();

    constexpr int kRounds = 20;
    const std::uint32_t mainThreadEvents[] = {KX_EVENT_GPUS_DIRTY, kApplyEvent, KX_EVENT_GD_HOTPLUG,
                                              KX_EVENT_RESTORE_FACTORY_DEFAULTS, kApplyEvent};
    std::thread poster([&] {
        for (int i = 0; i < kRounds; ++i)
            for (std::uint32_t id : mainThreadEvents)
                events->PostEvent(id, 0, 0);
    });
    for (int i = 0; i < kRounds; ++i) {
        t.runtime->ReadGpu(bdf);
        const auto record = t.runtime->GetGpuSettings(bdf);
        EXPECT_TRUE(record);
        t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, i % 2 == 0}});
        t.runtime->SetValues(bdf, {{GPU_CLOCK_ABS, 1000 + i}});
        if (i % 5 == 0)
            t.runtime->ResetToDefaults(bdf);
    }
    poster.join();
    // The last word is the main thread's apply: the game's switch is on.
    t.Post(kApplyEvent);
    events->UnregisterEventHandler(ComponentId::GameManagerRuntime, kApplyEvent, &work);

    EXPECT_EQ(work.clones, 2 * kRounds + 1);
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 1u);
    t.runtime->ReadGpu(bdf);
    const auto record = t.runtime->GetGpuSettings(bdf);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->settings.at(TUNARA_ENABLE_DISABLE_SWITCH).enableDisableValue);
}

} // namespace
