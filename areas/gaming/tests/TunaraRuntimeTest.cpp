// GPU tuning: the tuning runtime over the stand-in driver: its lifecycle and
// events, the main switch kept in OverclockEnabled, which GPUs it reads and
// writes, the clock conversion, and the page's calls on the UI thread while
// the main thread applies a game's set.
#include "areas/gaming/runtime/TunaraBackends.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "areas/gaming/tests/support/TunaraTestSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "core/host/TunaraSettings.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <utility>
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

// tuning.json (adapters 0 and 1 of version 5, fan in percent and in RPM; 2
// and 3 of version 6, with the fan controller and relative; 4 without
// tuning) with the first occurrence of each text replaced. The fan of
// adapter 1 reads and is set in RPM only.
void UseTuning(const std::vector<std::pair<std::string, std::string>>& replacements = {})
{
    auto content = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / "tuning.json");
    ASSERT_TRUE(content);
    for (const auto& [from, to] : replacements) {
        const auto at = content->find(from);
        ASSERT_NE(at, std::string::npos) << from;
        content->replace(at, from.size(), to);
    }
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
    explicit Tuning(const std::vector<std::pair<std::string, std::string>>& replacements)
        : RuntimeMachine([&replacements] { UseTuning(replacements); }, &ServiceLocator::GetTunaraRuntime)
    {
    }

    // The memory clocks of a version-5 adapter's current levels, lowest first.
    static std::vector<int> LevelMemoryClocks(int adapterIndex, int n)
    {
        std::vector<int> words(2 + 3 * static_cast<std::size_t>(n));
        words[0] = static_cast<int>(words.size() * sizeof(int));
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, adapterIndex, 0,
                               reinterpret_cast<VyxTunara5PerformanceLevels*>(words.data())),
                  VYX_OK);
        std::vector<int> clocks;
        for (int i = 0; i < n; ++i)
            clocks.push_back(words[2 + 3 * static_cast<std::size_t>(i) + 1]);
        return clocks;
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
    // A GPU without tuning is a normal state: a trace, no error.
    EXPECT_TRUE(Logged(log, "DEBUG\tgpu_tn_runtime_component\tTN version is not supported"));
    EXPECT_FALSE(Logged(log, "ERROR\tgpu_tn_runtime_component\tTN version"));
    EXPECT_FALSE(Logged(log, "WARNING\tgpu_tn_runtime_component\tTN version"));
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

// Values the driver gives that no control can show leave their feature out,
// with a log line; the GPU's other features stay.
TEST(TunaraRuntime, FaultyDriverValuesMakeTheirFeatureUnavailable)
{
    struct Case {
        const char* what;
        std::string from, to;
        int feature;
    } cases[] = {
        {"a power limit of +-2^31 %", "\"powerControl\": { \"min\": -20, \"max\": 20",
         "\"powerControl\": { \"min\": -2147483648, \"max\": 2147483647", POWER_CONTROL_ABS},
        {"a clock range of -21,474,836 MHz", "\"engineClock\": { \"min\": 30000, \"max\": 120000",
         "\"engineClock\": { \"min\": -2147483648, \"max\": -2147483648", GPU_CLOCK_ABS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tuning t({{c.from, c.to}});
        KxTest::CapturedLog log;
        t.Start();
        const auto gpu = t.runtime->GetGpuSettings(Tuning::Bdf(0));
        ASSERT_TRUE(gpu);
        EXPECT_FALSE(gpu->settings.count(c.feature));
        EXPECT_EQ(gpu->settings.size() > 2, true) << "the other features stay";
        EXPECT_TRUE(Logged(log, "feature unavailable"));
        // A value for it is not written either.
        t.control.ClearJournal();
        t.runtime->SetValues(Tuning::Bdf(0), {{c.feature, 10}});
        EXPECT_TRUE(Logged(log, "offers no feature " + std::to_string(c.feature)));
    }
}

// Preload reads every GPU; a GPU change makes the next page read again, and
// every clone reads every GPU (what the driver holds now); Initialize and
// Preload made twice subscribe once; Destroy stops following the events.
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
        EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 2) << "a clone reads every GPU once";
        t.control.ClearJournal();
        EXPECT_TRUE(t.runtime->GetGpuSettings(bdf));
        EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 0) << "a clone leaves the state fresh";
    }

    // One handler per event, however often Initialize and Preload are made;
    // none after Destroy; one again after the next Initialize and Preload.
    Core::EventManager* events = ServiceLocator::GetEventManager();
    const auto handlers = [events](int expected) {
        for (std::uint32_t id : {KX_EVENT_RESTORE_FACTORY_DEFAULTS, KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_HOTPLUG,
                                 KX_EVENT_GD_MULTIGPU})
            EXPECT_EQ(events->HandlerCount(ComponentId::GpuTnRuntime, static_cast<int>(id)), expected) << id;
    };
    handlers(1);
    ASSERT_EQ(t.runtime->Initialize(), 0);
    ASSERT_EQ(t.runtime->Preload(), 1);
    handlers(1);
    t.machine.Sync();
    t.control.ClearJournal();
    t.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_FanSpeedToDefault_Set"), 1) << "the restore handler resets each GPU once";
    t.runtime->Destroy();
    handlers(0);
    ASSERT_EQ(t.runtime->Initialize(), 0);
    ASSERT_EQ(t.runtime->Preload(), 1);
    handlers(1);

    t.runtime->Destroy();
    t.machine.Sync();
    t.control.ClearJournal();
    t.Post(KX_EVENT_GD_HOTPLUG);
    t.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(t.TuningCalls(), std::vector<std::string>{}) << "no handler left after Destroy";
    t.runtime->CloneSettings();
    EXPECT_EQ(t.Calls("Vyx2_Tunara_Caps"), 2) << "Destroy leaves the state stale";
}

// Values are held to the ranges of the GPU's record while the state is
// fresh, without reading the GPU again; once a GPU change made the state
// stale, to a new read of it.
TEST(TunaraRuntime, ValuesAreHeldToTheRangesOfTheFreshState)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    const int bdf = Tuning::Bdf(0);
    t.control.ClearJournal();
    t.runtime->SetValues(bdf, {{POWER_CONTROL_ABS, 5}});
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_Temperature_Get"), 0) << "the GPU is not read again";
    EXPECT_EQ(TunaraTest::DriverFeature(0, POWER_CONTROL_ABS).current, 5);

    // The driver no longer offers the fan; a hot plug makes the state stale.
    std::string error;
    ASSERT_TRUE(VyxSim::SetTuningFact(0, "fanFlags", 0, &error)) << error;
    t.Post(KX_EVENT_GD_HOTPLUG);
    KxTest::CapturedLog log;
    t.control.ClearJournal();
    t.runtime->SetValues(bdf, {{POWER_CONTROL_ABS, 6}, {FAN_SPEED_PERCENTAGE, 50}});
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_Temperature_Get"), 1) << "the GPU is read once";
    EXPECT_TRUE(Logged(log, "GPU " + std::to_string(bdf) + " offers no feature 10: value 50 skipped"));
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_FanSpeed_Get"), 0);
    EXPECT_EQ(TunaraTest::DriverFeature(0, POWER_CONTROL_ABS).current, 6);
}

// Version 5: what the runtime writes is what the driver holds afterwards.
// The fan's switch acts alike in percent (10) and in RPM (9): off gives the
// fan back to the driver, on keeps its speed under the user's control.
TEST(TunaraVersion5, WritesAreTheDriversAfterANewContext)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    StoreSwitch(Platform::Hive::CurrentUser, 0);
    using Switches = std::unordered_map<int, bool>;
    using Values = std::unordered_map<int, int>;
    const struct {
        int adapter;
        Switches switches;
        Values values;
        int feature;
        std::optional<int> current;
        std::optional<bool> on;
    } cases[] = {
        {0, {}, {{GPU_CLOCK_ABS, 1000}}, GPU_CLOCK_ABS, 1000, std::nullopt},
        {0, {}, {{MEMORY_CLOCK_ABS, 1300}}, MEMORY_CLOCK_ABS, 1300, std::nullopt},
        {0, {}, {{GPU_CLOCK_ABS, 1100}, {MEMORY_CLOCK_ABS, 1400}}, MEMORY_CLOCK_ABS, 1400, std::nullopt},
        {0, {}, {{POWER_CONTROL_ABS, 15}}, POWER_CONTROL_ABS, 15, std::nullopt},
        {0, {}, {{POWER_CONTROL_ABS, -20}}, POWER_CONTROL_ABS, -20, std::nullopt},
        {0, {{FAN_SPEED_PERCENTAGE, true}}, {}, FAN_SPEED_PERCENTAGE, std::nullopt, true},
        {0, {}, {{FAN_SPEED_PERCENTAGE, 60}}, FAN_SPEED_PERCENTAGE, 60, std::nullopt},
        {0, {{FAN_SPEED_PERCENTAGE, false}}, {}, FAN_SPEED_PERCENTAGE, std::nullopt, false},
        {0, {{TUNARA_ENABLE_DISABLE_SWITCH, true}}, {}, TUNARA_ENABLE_DISABLE_SWITCH, std::nullopt, true},
        {1, {{FAN_SPEED_ABS, true}}, {}, FAN_SPEED_ABS, std::nullopt, true},
        {1, {}, {{FAN_SPEED_ABS, 2000}}, FAN_SPEED_ABS, 2000, std::nullopt},
        {1, {{FAN_SPEED_ABS, false}}, {}, FAN_SPEED_ABS, std::nullopt, false},
        {1, {}, {{GPU_CLOCK_ABS, 1150}}, GPU_CLOCK_ABS, 1150, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("adapter " + std::to_string(c.adapter) + " feature " + std::to_string(c.feature));
        const int bdf = Tuning::Bdf(c.adapter);
        if (!c.switches.empty())
            t.runtime->SetSwitches(bdf, c.switches);
        if (!c.values.empty())
            t.runtime->SetValues(bdf, c.values);
        const TunaraSetting feature = TunaraTest::DriverFeature(c.adapter, c.feature);
        if (c.current) {
            EXPECT_EQ(feature.current, *c.current);
        }
        if (c.on) {
            EXPECT_EQ(feature.enableDisableValue, *c.on);
        }
    }
}

// The fan by its info flags: in percent (10) when it reads in percent,
// whatever the other bits say; else in RPM (9) when the user can set its
// speed, with a range when it takes RPM; no fan otherwise. The fixture's
// RPM-only fan (adapter 1) is offered as it is.
TEST(TunaraVersion5, TheFanAsItsInfoFlagsDescribeIt)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    const struct {
        int adapter;
        std::optional<int> flags; // none: as the fixture has them
        std::optional<int> feature;
        bool range;
    } cases[] = {
        {1, std::nullopt, FAN_SPEED_ABS, true},
        {1, VYX_FAN_INFO_USER_CONTROL | VYX_FAN_INFO_RPM_READ, FAN_SPEED_ABS, false},
        {1, VYX_FAN_INFO_RPM_READ | VYX_FAN_INFO_RPM_WRITE, std::nullopt, false},
        {0, std::nullopt, FAN_SPEED_PERCENTAGE, true},
        {0, VYX_FAN_INFO_PERCENT_READ, FAN_SPEED_PERCENTAGE, false},
        {0, 0xF, FAN_SPEED_PERCENTAGE, true},
        {0, 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("adapter " + std::to_string(c.adapter) + " flags " + std::to_string(c.flags.value_or(-1)));
        std::string error;
        if (c.flags) {
            ASSERT_TRUE(VyxSim::SetTuningFact(c.adapter, "fanFlags", *c.flags, &error)) << error;
        }
        const int bdf = Tuning::Bdf(c.adapter);
        t.runtime->ReadGpu(bdf);
        const auto record = t.runtime->GetGpuSettings(bdf);
        ASSERT_TRUE(record);
        for (int id : {FAN_SPEED_ABS, FAN_SPEED_PERCENTAGE})
            EXPECT_EQ(record->settings.count(id), c.feature == id ? 1u : 0u) << id;
        if (c.feature && record->settings.count(*c.feature)) {
            const TunaraSetting& fan = record->settings.at(*c.feature);
            EXPECT_EQ(fan.rangeVisible, c.range);
            EXPECT_TRUE(fan.enableDisableVisible);
        }
    }
}

// A new memory clock goes to the lower levels too only on GDDR5 memory
// whose default levels share one memory clock, or when the driver asks for
// it; otherwise only the highest level changes.
TEST(TunaraVersion5, MemoryClockOfTheLowerLevels)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fixture;
        const char* driverValue;
        bool lowerFollow;
    } cases[] = {
        {"GDDR5, differing defaults", {}, nullptr, false},
        {"GDDR5, driver asks", {}, "1", true},
        {"GDDR5, driver value 0", {}, "0", false},
        {"GDDR5, shared defaults", {{"\"memory\": 15000", "\"memory\": 125000"}}, nullptr, true},
        {"GDDR5X, driver asks", {{"\"GDDR5\"", "\"GDDR5X\""}}, "1", false},
    };
    int mhz = 1300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tuning t(c.fixture);
        t.Start();
        const VyxSim::Machine machine = VyxSim::LoadMachine();
        ASSERT_NE(machine.FindAdapter(0), nullptr);
        const std::string key = VyxSim::DriverValueKey(*machine.FindAdapter(0), "");
        if (c.driverValue)
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key,
                                                     "PP_EnableDualACTemplateForTN",
                                                     Platform::RegValue::String(c.driverValue)));
        else
            Platform::Registry::DeleteValue(Platform::Hive::LocalMachine, key, "PP_EnableDualACTemplateForTN");
        const std::vector<int> before = Tuning::LevelMemoryClocks(0, 3);
        mhz += 20;
        t.runtime->SetValues(Tuning::Bdf(0), {{MEMORY_CLOCK_ABS, mhz}});
        const std::vector<int> after = Tuning::LevelMemoryClocks(0, 3);
        const int clock = mhz * 100;
        EXPECT_EQ(after, (c.lowerFollow ? std::vector<int>{clock, clock, clock}
                                        : std::vector<int>{before[0], before[1], clock}));
    }
}

// A reset gives the highest level's default clocks back, keeps the lower
// levels, and sets power, fan and the main switch back.
TEST(TunaraVersion5, ResetGivesTheDefaultsBackAndKeepsTheLowerLevels)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                             VyxSim::DriverValueKey(*machine.FindAdapter(0), ""),
                                             "PP_EnableDualACTemplateForTN", Platform::RegValue::String("1")));
    const int bdf = Tuning::Bdf(0);
    t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, true}, {FAN_SPEED_PERCENTAGE, true}});
    t.runtime->SetValues(bdf, {{GPU_CLOCK_ABS, 1100}, {MEMORY_CLOCK_ABS, 1400}, {POWER_CONTROL_ABS, 10},
                               {FAN_SPEED_PERCENTAGE, 70}});
    ASSERT_EQ(Tuning::LevelMemoryClocks(0, 3), (std::vector<int>{140000, 140000, 140000}));

    t.runtime->ResetToDefaults(bdf);
    const TunaraGpuSettings driver = TunaraTest::Driver(0);
    for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, POWER_CONTROL_ABS}) {
        ASSERT_TRUE(driver.settings.count(id)) << id;
        EXPECT_EQ(driver.settings.at(id).current, driver.settings.at(id).defaultValue) << id;
    }
    EXPECT_EQ(driver.settings.at(GPU_CLOCK_ABS).current, 947);
    EXPECT_EQ(driver.settings.at(POWER_CONTROL_ABS).current, 0);
    EXPECT_FALSE(driver.settings.at(FAN_SPEED_PERCENTAGE).enableDisableValue);
    EXPECT_FALSE(driver.settings.at(TUNARA_ENABLE_DISABLE_SWITCH).enableDisableValue);
    EXPECT_EQ(Tuning::LevelMemoryClocks(0, 3), (std::vector<int>{140000, 140000, 125000}));

    // A memory clock below the lower levels that the earlier write raised is
    // still within the driver's range, so it is written (a saved state going
    // back after a game).
    t.runtime->SetValues(bdf, {{MEMORY_CLOCK_ABS, 1300}});
    EXPECT_EQ(Tuning::LevelMemoryClocks(0, 3), (std::vector<int>{130000, 130000, 130000}));
}

// A set cloned from the driver, then changed, then applied: the driver holds
// the cloned set again on every GPU, the main switch included.
TEST(TunaraRuntime, AnAppliedCloneIsTheDriversStateAgain)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    StoreSwitch(Platform::Hive::CurrentUser, 1);
    t.Start();
    const TunaraSettingsByGpu clone = t.runtime->CloneSettings();
    ASSERT_EQ(clone.size(), 4u) << "the GPU without tuning has no record";
    for (const auto& [bdf, gpu] : clone) {
        std::unordered_map<int, int> changes;
        std::unordered_map<int, bool> switches{{TUNARA_ENABLE_DISABLE_SWITCH, false}};
        for (const auto& [id, feature] : gpu.settings) {
            if (feature.rangeVisible && feature.max > feature.min)
                changes[id] = feature.current == feature.max ? feature.min : feature.max;
            if (feature.enableDisableVisible && id != TUNARA_ENABLE_DISABLE_SWITCH)
                switches[id] = !feature.enableDisableValue;
        }
        t.runtime->SetSwitches(bdf, switches);
        t.runtime->SetValues(bdf, changes);
    }
    ASSERT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 0u);
    // A clone now holds the changed values, which the runtime wrote and
    // never read back.
    const TunaraSettingsByGpu changed = t.runtime->CloneSettings();
    for (int adapter : {0, 1, 2, 3}) {
        const TunaraGpuSettings driver = TunaraTest::Driver(adapter);
        for (const auto& [id, feature] : changed.at(Tuning::Bdf(adapter)).settings) {
            SCOPED_TRACE("changed: adapter " + std::to_string(adapter) + " feature " + std::to_string(id));
            ASSERT_TRUE(driver.settings.count(id));
            EXPECT_EQ(feature.current, driver.settings.at(id).current);
            EXPECT_EQ(feature.enableDisableValue, driver.settings.at(id).enableDisableValue);
        }
    }

    EXPECT_EQ(t.runtime->ApplySettings(clone), 0);
    for (int adapter : {0, 1, 2, 3}) {
        const TunaraGpuSettings& cloned = clone.at(Tuning::Bdf(adapter));
        const TunaraGpuSettings driver = TunaraTest::Driver(adapter);
        for (const auto& [id, feature] : cloned.settings) {
            SCOPED_TRACE("adapter " + std::to_string(adapter) + " feature " + std::to_string(id));
            ASSERT_TRUE(driver.settings.count(id));
            EXPECT_EQ(driver.settings.at(id).current, feature.current);
            EXPECT_EQ(driver.settings.at(id).enableDisableValue, feature.enableDisableValue);
        }
    }
    EXPECT_EQ(StoredSwitch(Platform::Hive::CurrentUser), 1u);
}

// A set saved on another card: values of features the GPU does not offer and
// values outside its ranges today are skipped one by one, logged, and never
// reach the driver; the others are written.
TEST(TunaraRuntime, ValuesTheGpuCannotTakeAreSkipped)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    KxTest::CapturedLog log;
    const int bdf = Tuning::Bdf(0);
    TunaraSettingsByGpu saved;
    TunaraFeatureMap& features = saved[bdf].settings;
    features[GPU_CLOCK_ABS].current = 5000;     // above 1200 (the range 500..1200)
    features[MEMORY_CLOCK_ABS].current = 100;   // below the driver's range (150..1500)
    features[POWER_CONTROL_ABS].current = 12;
    features[FAN_SPEED_FUZZY_ABS].current = 50; // a version-6 controller
    features[77].current = 3;
    t.control.ClearJournal();
    t.runtime->ApplySettings(saved);
    EXPECT_EQ(t.Calls("Vyx2_Tunara5_TNPerformanceLevels_Set"), 0);
    EXPECT_EQ(t.CallsOf("Vyx2_Tunara5_PowerControl_Set"), std::vector<std::string>{"Vyx2_Tunara5_PowerControl_Set ptr 0 12"});
    EXPECT_TRUE(Logged(log, "GPU " + std::to_string(bdf) + " feature 4: value 5000 outside 500..1200 skipped"));
    EXPECT_TRUE(Logged(log, "memory clock 100 MHz outside the driver's range, not written"));
    EXPECT_TRUE(Logged(log, "GPU " + std::to_string(bdf) + " offers no feature 11: value 50 skipped"));
    EXPECT_TRUE(Logged(log, "GPU " + std::to_string(bdf) + " offers no feature 77: value 3 skipped"));
    EXPECT_EQ(TunaraTest::DriverFeature(0, GPU_CLOCK_ABS).current, 947);
    EXPECT_EQ(TunaraTest::DriverFeature(0, POWER_CONTROL_ABS).current, 12);
}

// Faulty driver answers drop the group they feed, logged; nothing is read
// past a buffer (the sanitizers watch); the other groups stay.
TEST(TunaraVersion5, FaultyAnswersDropTheirGroup)
{
    const std::string engine = "\"engineClock\": { \"min\": 30000, \"max\": 120000, \"step\": 100 }";
    const std::string memory = "\"memoryClock\": { \"min\": 15000, \"max\": 150000, \"step\": 500 }";
    const std::string power = "\"powerControl\": { \"min\": -20, \"max\": 20, \"step\": 1, \"default\": 0 }";
    const std::string version = "\"version\": 5,";
    const std::vector<int> clocks = {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE};
    const struct {
        const char* what;
        std::pair<std::string, std::string> fault;
        std::vector<int> missing;
        const char* line;
    } cases[] = {
        {"no levels", {version, version + " \"levelCount\": 0,"}, clocks, "0 performance levels"},
        {"1000 levels", {version, version + " \"levelCount\": 1000,"}, clocks, "1000 performance levels"},
        {"fewer levels than reported", {version, version + " \"levelCount\": 4,"}, clocks, "4 reported"},
        {"engine min above max", {engine, "\"engineClock\": { \"min\": 130000, \"max\": 120000, \"step\": 100 }"},
         clocks, "GPU clock range 130000..120000/100 refused"},
        {"memory step 0", {memory, "\"memoryClock\": { \"min\": 15000, \"max\": 150000, \"step\": 0 }"}, clocks,
         "memory clock range 15000..150000/0 refused"},
        {"power step 0", {power, "\"powerControl\": { \"min\": -20, \"max\": 20, \"step\": 0, \"default\": 0 }"},
         {POWER_CONTROL_ABS}, "power range -20..20/0 refused"},
        {"negative temperature", {"\"temperature\": 65500", "\"temperature\": -5999"}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tuning t({c.fault});
        KxTest::CapturedLog log;
        t.Start();
        const auto record = t.runtime->GetGpuSettings(Tuning::Bdf(0));
        ASSERT_TRUE(record);
        for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE, POWER_CONTROL_ABS,
                       FAN_SPEED_PERCENTAGE, GPU_TEMPERATURE_ABS, TUNARA_ENABLE_DISABLE_SWITCH}) {
            const bool dropped = std::find(c.missing.begin(), c.missing.end(), id) != c.missing.end();
            EXPECT_EQ(record->settings.count(id), dropped ? 0u : 1u) << id;
        }
        if (c.line)
            EXPECT_TRUE(Logged(log, c.line));
        else
            EXPECT_EQ(record->settings.at(GPU_TEMPERATURE_ABS).actual, -5);
        // Nothing of a dropped group is written.
        t.control.ClearJournal();
        t.runtime->SetValues(Tuning::Bdf(0), {{GPU_CLOCK_ABS, 1000}});
        EXPECT_EQ(t.Calls("Vyx2_Tunara5_TNPerformanceLevels_Set"), c.missing == clocks ? 0 : 1);
    }
}

// A single failed read leaves the features it feeds out of the record, with
// a line naming what was not read; when every read fails, a line says that
// the GPU's tuning is unavailable.
TEST(TunaraVersion5, AFailedReadLeavesItsFeaturesOut)
{
    Tuning t(std::vector<std::pair<std::string, std::string>>{});
    t.Start();
    const std::vector<int> clocks = {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE};
    const struct {
        const char* call;
        std::vector<int> missing;
        const char* logged;
    } cases[] = {
        {"Vyx2_Tunara5_TNParameters_Get", clocks, "clock parameters not read"},
        {"Vyx2_Tunara5_TNPerformanceLevels_Get", clocks, "level list not read"},
        {"Vyx2_Tunara5_CurrentActivity_Get", clocks, "activity not read"},
        {"Vyx2_Tunara5_PowerControl_Caps", {POWER_CONTROL_ABS}, "power control caps not read"},
        {"Vyx2_Tunara5_PowerControlInfo_Get", {POWER_CONTROL_ABS}, "power control range not read"},
        {"Vyx2_Tunara5_PowerControl_Get", {POWER_CONTROL_ABS}, "power control not read"},
        {"Vyx2_Tunara5_FanSpeedInfo_Get", {FAN_SPEED_PERCENTAGE}, "fan not read"},
        {"Vyx2_Tunara5_FanSpeed_Get", {FAN_SPEED_PERCENTAGE}, "fan speed not read"},
        {"Vyx2_Tunara5_Temperature_Get", {GPU_TEMPERATURE_ABS}, "temperature not read"},
    };
    const int bdf = Tuning::Bdf(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        KxTest::CapturedLog log;
        t.control.FailCall(c.call, VYX_ERR);
        t.runtime->ReadGpu(bdf);
        t.control.FailCall(c.call, 0);
        EXPECT_TRUE(Logged(log, std::string("adapter 0: ") + c.logged));
        EXPECT_FALSE(Logged(log, "tuning unavailable"));
        const auto record = t.runtime->GetGpuSettings(bdf);
        ASSERT_TRUE(record);
        for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE, POWER_CONTROL_ABS,
                       FAN_SPEED_PERCENTAGE, GPU_TEMPERATURE_ABS, TUNARA_ENABLE_DISABLE_SWITCH}) {
            const bool dropped = std::find(c.missing.begin(), c.missing.end(), id) != c.missing.end();
            EXPECT_EQ(record->settings.count(id), dropped ? 0u : 1u) << id;
        }
    }

    // A feature the GPU does not offer is left out too, as a matter of course: no error.
    {
        KxTest::CapturedLog log;
        t.control.FailCall("Vyx2_Tunara5_PowerControl_Caps", VYX_ERR_NOT_SUPPORTED);
        t.runtime->ReadGpu(bdf);
        t.control.FailCall("Vyx2_Tunara5_PowerControl_Caps", 0);
        EXPECT_TRUE(
            Logged(log, "DEBUG\tgpu_tn_runtime_component\tadapter 0: power control caps not offered, left out"));
        EXPECT_FALSE(Logged(log, "ERROR\t"));
        const auto record = t.runtime->GetGpuSettings(bdf);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->settings.count(POWER_CONTROL_ABS), 0u);
        EXPECT_EQ(record->settings.count(GPU_CLOCK_ABS), 1u);
    }

    KxTest::CapturedLog log;
    for (const auto& c : cases)
        t.control.FailCall(c.call, VYX_ERR);
    t.runtime->ReadGpu(bdf);
    for (const auto& c : cases)
        t.control.FailCall(c.call, 0);
    const auto record = t.runtime->GetGpuSettings(bdf);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->settings.size(), 1u) << "the main switch alone";
    EXPECT_TRUE(Logged(log, "Adapter 0: no tuning value of interface version 5 could be read: tuning unavailable"));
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
    GpuRuntimeTest::WhileTheMainThreadWorks(
        kRounds,
        {KX_EVENT_GPUS_DIRTY, kApplyEvent, KX_EVENT_GD_HOTPLUG, KX_EVENT_RESTORE_FACTORY_DEFAULTS, kApplyEvent},
        [&](int i) {
            t.runtime->ReadGpu(bdf);
            const auto record = t.runtime->GetGpuSettings(bdf);
            EXPECT_TRUE(record);
            t.runtime->SetSwitches(bdf, {{TUNARA_ENABLE_DISABLE_SWITCH, i % 2 == 0}});
            t.runtime->SetValues(bdf, {{GPU_CLOCK_ABS, 1000 + i}});
            if (i % 5 == 0)
                t.runtime->ResetToDefaults(bdf);
        });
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
