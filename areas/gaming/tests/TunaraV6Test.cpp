// Tuning interface version 6 over the stand-in driver: what is written is
// what the driver keeps (read back through a new library context), relative
// mode, the automatic fan controller, the calls a write makes, the reset, the
// main switch, and reads that fail or answer nonsense leaving their features
// out.
#include "areas/gaming/runtime/TunaraBackends.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "core/host/TunaraSettings.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

void PrintTo(const TunaraSetting& s, std::ostream* out)
{
    *out << "{" << s.featureId << ": " << s.min << ".." << s.max << " step " << s.step << ", current " << s.current
         << ", default " << s.defaultValue << ", actual " << s.actual << ", E" << s.enableDisableValue << " A"
         << s.actualValueVisible << " R" << s.rangeVisible << " S" << s.enableDisableVisible << "}";
}

namespace {

namespace Tunara = Runtime::Tunara;

// A version-6 GPU of tests/support/fixtures/tuning.json: adapter 2 has the
// automatic fan controller (taken away for a plain fan), adapter 3 is in
// relative mode with a plain fan and a memory clock fixed at its maximum.
struct Gpu {
    int adapter;
    bool plainFan;
};
constexpr const char* kTuningFixture = "tuning.json";
constexpr Gpu kAbsolute{2, true};
constexpr Gpu kFanController{2, false};
constexpr Gpu kRelative{3, false};

// A feature map printed by id, in order, for test messages.
std::map<int, TunaraSetting> Sorted(const TunaraFeatureMap& map)
{
    return {map.begin(), map.end()};
}

// The machine file's tuning object of an adapter, changed.
void EditTuning(int adapter, const std::function<void(Platform::JsonValue::Object&)>& edit)
{
    const auto path = VyxSim::MachineFile();
    auto machine = Platform::ParseJson(Platform::ReadFile(path).value_or("")).value_or(Platform::JsonValue::Object{});
    edit(machine.MutableMembers()["adapters"].MutableItems().at(adapter).MutableMembers()["tuning"].MutableMembers());
    ASSERT_TRUE(Platform::WriteFileAtomic(path, Platform::FormatJson(machine)));
}

// A private machine of the fixture with the library bound; `adapter` is the
// GPU under test.
class V6Machine {
public:
    explicit V6Machine(const Gpu& gpu, const char* fixture = kTuningFixture) : adapter(gpu.adapter), machine({})
    {
        VyxTest::UseFixture(fixture);
        if (gpu.plainFan)
            EditTuning(adapter, [](Platform::JsonValue::Object& tuning) { tuning.erase("fanController"); });
        Rebind();
    }
    // A new library context: what the driver keeps, not what a context holds.
    static void Rebind()
    {
        VyxApi::Unload();
        VyxApi::Load();
    }
    TunaraFeatureMap ReadBack() const
    {
        Rebind();
        const TunaraGpuSettings record = Tunara::ReadV6(adapter);
        EXPECT_EQ(record.version, 6);
        return record.settings;
    }
    TunaraFeatureMap Read() const { return Tunara::ReadV6(adapter).settings; }
    int Calls(const std::string& name) { return control.CountCalls(name); }
    int Bdf() const
    {
        for (int bdf : ServiceLocator::GetSystemServices()->GetGPUsBDFs())
            if (ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(bdf) == adapter)
                return bdf;
        ADD_FAILURE() << "no GPU of adapter " << adapter;
        return -1;
    }

    const int adapter;
    HomeTest::Machine machine;
    VyxLibControl control;
};

// Another value of the feature the driver takes: its maximum, or a step
// below when it is set already.
int OtherValue(const TunaraSetting& s)
{
    return s.current != s.max ? s.max : s.max - s.step;
}

const TunaraSetting& Feature(const TunaraFeatureMap& map, int id)
{
    static const TunaraSetting missing{-1};
    const auto it = map.find(id);
    EXPECT_NE(it, map.end()) << "feature " << id;
    return it == map.end() ? missing : it->second;
}

// While it lives, one entry point of the table answers as the stand-in does
// and then as `alter` makes it, the way a faulty driver would answer.
template <auto Entry, class Function = std::remove_reference_t<decltype(VyxApi::Table.*Entry)>>
class Altered;

template <auto Entry, class... A>
class Altered<Entry, int (*)(VyxContext, A...)> {
public:
    using Alter = std::function<int(int result, A... args)>;
    explicit Altered(Alter alter) : saved_(VyxApi::Table.*Entry)
    {
        real_ = saved_;
        alter_ = std::move(alter);
        VyxApi::Table.*Entry = &Answer;
    }
    ~Altered()
    {
        VyxApi::Table.*Entry = saved_;
        alter_ = nullptr;
    }
    Altered(const Altered&) = delete;
    Altered& operator=(const Altered&) = delete;

private:
    static int Answer(VyxContext context, A... args) { return alter_(real_(context, args...), args...); }
    using Function = int (*)(VyxContext, A...);
    static inline Function real_ = nullptr;
    static inline Alter alter_;
    Function saved_;
};

// Written values and switches read back from the driver: each case changes
// one feature of one GPU; the map read through a new context is the one
// before with that change, and nothing else.
TEST(TunaraV6, WhatIsWrittenIsWhatTheDriverKeeps)
{
    using Change = std::function<void(int adapter, const TunaraSetting& before, TunaraFeatureMap& expected)>;
    struct Case {
        const char* what;
        Gpu gpu;
        int feature;
        Change change;
    };
    const auto value = [](int id) {
        return [id](int adapter, const TunaraSetting& before, TunaraFeatureMap& expected) {
            const int v = OtherValue(before);
            Tunara::WriteValuesV6(adapter, {{id, v}});
            expected[id].current = v;
        };
    };
    // The relative state is both the current and the default value.
    const auto relative = [](int id) {
        return [id](int adapter, const TunaraSetting& before, TunaraFeatureMap& expected) {
            const int v = OtherValue(before);
            Tunara::WriteValuesV6(adapter, {{id, v}});
            expected[id].current = expected[id].defaultValue = v;
        };
    };
    // A fan under user control shows the speed set as its current and measured speed.
    const auto fanSpeed = [](int adapter, const TunaraSetting& before, TunaraFeatureMap& expected) {
        Tunara::WriteSwitchesV6(adapter, {{before.featureId, true}});
        const int v = before.current != before.max ? before.max : before.min;
        Tunara::WriteValuesV6(adapter, {{before.featureId, v}});
        TunaraSetting& fan = expected[before.featureId];
        fan.current = fan.defaultValue = fan.actual = v;
        fan.enableDisableValue = true;
    };
    const auto fanToManual = [](int adapter, const TunaraSetting& before, TunaraFeatureMap& expected) {
        Tunara::WriteSwitchesV6(adapter, {{FAN_SPEEND_ATUOMANUAL_SWITCH, true}});
        expected[before.featureId].enableDisableValue = true;
    };
    const auto mainSwitch = [](int adapter, const TunaraSetting&, TunaraFeatureMap& expected) {
        Tunara::WriteSwitchesV6(adapter, {{TUNARA_ENABLE_DISABLE_SWITCH, true}});
        expected[TUNARA_ENABLE_DISABLE_SWITCH].enableDisableValue = true;
    };
    const Case cases[] = {
        {"GPU clock", kAbsolute, GPU_CLOCK_ABS, value(GPU_CLOCK_ABS)},
        {"memory clock", kAbsolute, MEMORY_CLOCK_ABS, value(MEMORY_CLOCK_ABS)},
        {"power control", kAbsolute, POWER_CONTROL_ABS, value(POWER_CONTROL_ABS)},
        {"target temperature", kAbsolute, GPU_TEMPERATURE_ABS, value(GPU_TEMPERATURE_ABS)},
        {"fan speed", kAbsolute, FAN_SPEED_PERCENTAGE, fanSpeed},
        {"fan to manual", kAbsolute, FAN_SPEED_PERCENTAGE, fanToManual},
        {"main switch", kAbsolute, TUNARA_ENABLE_DISABLE_SWITCH, mainSwitch},
        {"fan limit", kFanController, FAN_SPEED_FUZZY_ABS, value(FAN_SPEED_FUZZY_ABS)},
        {"relative GPU clock", kRelative, GPU_CLOCK_PERCENTAGE, relative(GPU_CLOCK_PERCENTAGE)},
        {"relative power", kRelative, POWER_CONTROL_PERCENTAGE, relative(POWER_CONTROL_PERCENTAGE)},
        {"fan speed in relative mode", kRelative, FAN_SPEED_PERCENTAGE, fanSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V6Machine m(c.gpu);
        const TunaraFeatureMap before = m.ReadBack();
        TunaraFeatureMap expected = before;
        c.change(m.adapter, Feature(before, c.feature), expected);
        EXPECT_EQ(Sorted(m.ReadBack()), Sorted(expected));
    }

    // Back to the automatic fan after manual.
    V6Machine m(kAbsolute);
    Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, true}});
    EXPECT_TRUE(Feature(m.ReadBack(), FAN_SPEED_PERCENTAGE).enableDisableValue);
    Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, false}});
    EXPECT_FALSE(Feature(m.ReadBack(), FAN_SPEED_PERCENTAGE).enableDisableValue);
}

// Relative mode: the GPU clock and the power limit are relative settings;
// the absolute GPU clock is only shown and there is no absolute power
// control. A memory clock whose lower bound (the level below the highest)
// is its maximum is shown without a range.
TEST(TunaraV6, RelativeModeOffersRelativeClockAndPower)
{
    const TunaraFeatureMap map = V6Machine(kRelative).ReadBack();
    EXPECT_TRUE(map.count(GPU_CLOCK_PERCENTAGE)) << testing::PrintToString(Sorted(map));
    EXPECT_TRUE(map.count(POWER_CONTROL_PERCENTAGE));
    EXPECT_FALSE(map.count(POWER_CONTROL_ABS));
    EXPECT_FALSE(Feature(map, GPU_CLOCK_ABS).rangeVisible);
    EXPECT_TRUE(Feature(map, GPU_CLOCK_ABS).actualValueVisible);
    EXPECT_FALSE(Feature(map, MEMORY_CLOCK_ABS).rangeVisible);
    EXPECT_EQ(Feature(map, MEMORY_CLOCK_ABS).max, 1750);
    EXPECT_TRUE(Feature(map, FAN_SPEED_PERCENTAGE).rangeVisible);
    EXPECT_TRUE(Feature(map, FAN_SPEED_PERCENTAGE).enableDisableVisible);

    const TunaraFeatureMap plain = V6Machine(kAbsolute).ReadBack();
    EXPECT_FALSE(plain.count(GPU_CLOCK_PERCENTAGE));
    EXPECT_FALSE(plain.count(POWER_CONTROL_PERCENTAGE));
    EXPECT_TRUE(plain.count(POWER_CONTROL_ABS));
    EXPECT_TRUE(Feature(plain, GPU_CLOCK_ABS).rangeVisible);
    EXPECT_TRUE(Feature(plain, MEMORY_CLOCK_ABS).rangeVisible);
}

// With the automatic fan controller the fan speed is shown only; its limit
// is the setting.
TEST(TunaraV6, FanControllerShowsTheFanAndOffersItsLimit)
{
    const TunaraFeatureMap map = V6Machine(kFanController).ReadBack();
    ASSERT_TRUE(map.count(FAN_SPEED_FUZZY_ABS)) << testing::PrintToString(Sorted(map));
    EXPECT_TRUE(Feature(map, FAN_SPEED_FUZZY_ABS).rangeVisible);
    EXPECT_FALSE(Feature(map, FAN_SPEED_PERCENTAGE).rangeVisible);
    EXPECT_FALSE(Feature(map, FAN_SPEED_PERCENTAGE).enableDisableVisible);
    EXPECT_TRUE(Feature(map, FAN_SPEED_PERCENTAGE).actualValueVisible);

    const TunaraFeatureMap plain = V6Machine(kAbsolute).ReadBack();
    EXPECT_FALSE(plain.count(FAN_SPEED_FUZZY_ABS));
    EXPECT_TRUE(Feature(plain, FAN_SPEED_PERCENTAGE).rangeVisible);
    EXPECT_TRUE(Feature(plain, FAN_SPEED_PERCENTAGE).enableDisableVisible);
}

// A clock value calls the driver only when it changes the highest level.
TEST(TunaraV6, ClockWritesOnlyWhatChanges)
{
    V6Machine m(kAbsolute);
    const int v = OtherValue(Feature(m.Read(), GPU_CLOCK_ABS));
    const char* stateSet = "Vyx2_Tunara6_State_Set";
    m.control.ClearJournal();
    Tunara::WriteValuesV6(m.adapter, {{GPU_CLOCK_ABS, v}});
    EXPECT_EQ(m.Calls(stateSet), 1);
    EXPECT_EQ(m.Calls("Vyx2_Tunara6_StateEx_Set"), 0) << "the memory clock did not change";
    m.control.ClearJournal();
    Tunara::WriteValuesV6(m.adapter, {{GPU_CLOCK_ABS, v}});
    EXPECT_EQ(m.Calls(stateSet), 0);
    EXPECT_EQ(Feature(m.ReadBack(), GPU_CLOCK_ABS).current, v);
}

// A value outside the range the driver gives now (a set saved on another
// card) is not sent: a log line, no call that sets it, nothing changed. Nor
// is a target temperature whose range could not be read.
TEST(TunaraV6, ValuesOutsideTheDriversRangeAreNotSent)
{
    struct Case {
        Gpu gpu;
        int feature;
        const char* set;
    };
    const Case cases[] = {
        {kAbsolute, GPU_CLOCK_ABS, "Vyx2_Tunara6_State_Set"},
        {kAbsolute, MEMORY_CLOCK_ABS, "Vyx2_Tunara6_State_Set"},
        {kAbsolute, POWER_CONTROL_ABS, "Vyx2_Tunara6_PowerControl_Set"},
        {kAbsolute, GPU_TEMPERATURE_ABS, "Vyx2_Tunara6_TargetTemperatureData_Set"},
        {kAbsolute, FAN_SPEED_PERCENTAGE, "Vyx2_Tunara6_FanSpeed_Set"},
        {kFanController, FAN_SPEED_FUZZY_ABS, "Vyx2_Tunara6_FanPWMLimitData_Set"},
        {kRelative, GPU_CLOCK_PERCENTAGE, "Vyx2_Tunara6_StateEx_Set"},
        {kRelative, POWER_CONTROL_PERCENTAGE, "Vyx2_Tunara6_StateEx_Set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        V6Machine m(c.gpu);
        Runtime::TunaraRuntime* runtime = ServiceLocator::GetTunaraRuntime();
        Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEEND_ATUOMANUAL_SWITCH, true}}); // a fan speed may be set
        const TunaraFeatureMap before = m.ReadBack();
        const TunaraSetting s = Feature(before, c.feature);
        for (int outside : {s.max + 1, s.min - 1, INT_MAX, INT_MIN}) {
            SCOPED_TRACE(outside);
            KxTest::CapturedLog log;
            m.control.ClearJournal();
            runtime->SetValues(m.Bdf(), {{c.feature, outside}});
            EXPECT_EQ(m.Calls(c.set), 0);
            EXPECT_FALSE(log.Lines().empty());
        }
        EXPECT_EQ(Sorted(m.ReadBack()), Sorted(before));
    }

    V6Machine m(kAbsolute);
    const TunaraSetting target = Feature(m.ReadBack(), GPU_TEMPERATURE_ABS);
    m.control.FailCall("Vyx2_Tunara6_TargetTemperatureRangeInfo_Get", VYX_ERR);
    m.control.ClearJournal();
    ServiceLocator::GetTunaraRuntime()->SetValues(m.Bdf(), {{GPU_TEMPERATURE_ABS, OtherValue(target)}});
    m.control.FailCall(nullptr, 0);
    EXPECT_EQ(m.Calls("Vyx2_Tunara6_TargetTemperatureData_Set"), 0);
    EXPECT_EQ(Feature(m.ReadBack(), GPU_TEMPERATURE_ABS), target);
}

// A fan the driver runs by itself (not under user control) gets no speed.
TEST(TunaraV6, AutomaticFanGetsNoSpeed)
{
    V6Machine m(kAbsolute);
    Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, false}});
    const TunaraSetting fan = Feature(m.ReadBack(), FAN_SPEED_PERCENTAGE);
    ASSERT_FALSE(fan.enableDisableValue);
    m.control.ClearJournal();
    Tunara::WriteValuesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, OtherValue(fan)}});
    EXPECT_EQ(m.Calls("Vyx2_Tunara6_FanSpeed_Set"), 0);
    EXPECT_EQ(Feature(m.ReadBack(), FAN_SPEED_PERCENTAGE), fan);
}

// The reset: every setting back to the driver's default; with the fan
// controller its limit is set back and the fan is not reset.
TEST(TunaraV6, ResetSetsDefaultsBack)
{
    {
        V6Machine m(kFanController);
        const TunaraSetting limit = Feature(m.ReadBack(), FAN_SPEED_FUZZY_ABS);
        Tunara::WriteValuesV6(m.adapter, {{FAN_SPEED_FUZZY_ABS, OtherValue(limit)}});
        ASSERT_NE(Feature(m.ReadBack(), FAN_SPEED_FUZZY_ABS).current, limit.defaultValue);
        Tunara::SetMainSwitch(true);
        m.control.ClearJournal();
        Tunara::ResetV6(m.adapter);
        EXPECT_EQ(m.Calls("Vyx2_Tunara6_FanSpeed_Reset"), 0);
        EXPECT_EQ(m.Calls("Vyx2_Tunara6_State_Reset"), 1);
        EXPECT_EQ(Feature(m.ReadBack(), FAN_SPEED_FUZZY_ABS).current, limit.defaultValue);
        EXPECT_FALSE(Tunara::MainSwitchOn());
    }

    // Without the controller: the fan back to automatic, clocks, power and
    // target temperature at their defaults.
    V6Machine m(kAbsolute);
    Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, true}});
    const TunaraFeatureMap before = m.ReadBack();
    std::unordered_map<int, int> values;
    for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, POWER_CONTROL_ABS, GPU_TEMPERATURE_ABS})
        values[id] = OtherValue(Feature(before, id));
    Tunara::WriteValuesV6(m.adapter, values);
    const TunaraFeatureMap changed = m.ReadBack();
    m.control.ClearJournal();
    Tunara::ResetV6(m.adapter);
    EXPECT_EQ(m.Calls("Vyx2_Tunara6_FanSpeed_Reset"), 1);
    const TunaraFeatureMap reset = m.ReadBack();
    for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, POWER_CONTROL_ABS, GPU_TEMPERATURE_ABS}) {
        SCOPED_TRACE(id);
        EXPECT_NE(Feature(changed, id).current, Feature(changed, id).defaultValue);
        EXPECT_EQ(Feature(reset, id).current, Feature(reset, id).defaultValue);
    }
    EXPECT_FALSE(Feature(reset, FAN_SPEED_PERCENTAGE).enableDisableValue);
}

// The switch alone decides the main switch: a saved set whose feature 0 is
// switched on with the value 0 (as every read gives it) leaves it on.
TEST(TunaraV6, TheSwitchAloneDecidesTheMainSwitch)
{
    V6Machine m(kAbsolute);
    Tunara::SetMainSwitch(false);
    Tunara::WriteSwitchesV6(m.adapter, {{TUNARA_ENABLE_DISABLE_SWITCH, true}});
    Tunara::WriteValuesV6(m.adapter, {{TUNARA_ENABLE_DISABLE_SWITCH, 0}});
    EXPECT_TRUE(Tunara::MainSwitchOn());
    Tunara::WriteSwitchesV6(m.adapter, {{TUNARA_ENABLE_DISABLE_SWITCH, false}});
    Tunara::WriteValuesV6(m.adapter, {{TUNARA_ENABLE_DISABLE_SWITCH, 1}});
    EXPECT_FALSE(Tunara::MainSwitchOn());

    // Through the runtime, as a game's saved set is applied.
    Runtime::TunaraRuntime* runtime = ServiceLocator::GetTunaraRuntime();
    const int bdf = m.Bdf();
    std::optional<TunaraGpuSettings> read = runtime->GetGpuSettings(bdf);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->version, 6);
    TunaraGpuSettings saved = *read;
    TunaraSetting& main = saved.settings[TUNARA_ENABLE_DISABLE_SWITCH];
    main.enableDisableValue = true;
    main.current = 0;
    runtime->ApplySettings({{bdf, saved}});
    EXPECT_TRUE(Tunara::MainSwitchOn());
    EXPECT_TRUE(Feature(m.ReadBack(), TUNARA_ENABLE_DISABLE_SWITCH).enableDisableValue);
}

// A read that fails leaves out the features it feeds; the rest of the map is
// as it was.
TEST(TunaraV6, AFailedReadLeavesItsFeaturesOut)
{
    using Expect = std::function<void(TunaraFeatureMap&)>;
    const auto without = [](std::vector<int> ids) {
        return [ids](TunaraFeatureMap& map) {
            for (int id : ids)
                map.erase(id);
        };
    };
    const auto noTarget = [](TunaraFeatureMap& map) {
        TunaraSetting& t = map[GPU_TEMPERATURE_ABS];
        t.min = t.max = t.step = t.current = t.defaultValue = 0;
        t.rangeVisible = false;
    };
    const Expect clocksOut = without({GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE});
    struct Case {
        const char* call;
        Gpu gpu;
        Expect expect;
    };
    const Case cases[] = {
        {"Vyx2_Tunara6_CurrentStatus_Get", kAbsolute,
         [](TunaraFeatureMap& map) {
             map.erase(GPU_ACTIVILITY_PERCENTAGE);
             for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS}) {
                 map[id].actual = 0;
                 map[id].actualValueVisible = false;
             }
         }},
        {"Vyx2_Tunara6_Capabilities_Get", kAbsolute, clocksOut},
        {"Vyx2_Tunara6_StateInfo_Get", kAbsolute, clocksOut},
        {"Vyx2_Tunara6_Temperature_Get", kAbsolute,
         [](TunaraFeatureMap& map) {
             map[GPU_TEMPERATURE_ABS].actual = 0;
             map[GPU_TEMPERATURE_ABS].actualValueVisible = false;
         }},
        {"Vyx2_Tunara6_TargetTemperatureRangeInfo_Get", kAbsolute, noTarget},
        {"Vyx2_Tunara6_TargetTemperatureData_Get", kAbsolute, noTarget},
        {"Vyx2_Tunara6_PowerControlInfo_Get", kAbsolute, without({POWER_CONTROL_ABS})},
        {"Vyx2_Tunara6_PowerControl_Get", kAbsolute, without({POWER_CONTROL_ABS})},
        {"Vyx2_Tunara6_ThermalController_Caps", kAbsolute, without({FAN_SPEED_PERCENTAGE})},
        {"Vyx2_Tunara6_FanSpeed_Get", kAbsolute, without({FAN_SPEED_PERCENTAGE})},
        {"Vyx2_Tunara6_StateEx_Get", kRelative, without({GPU_CLOCK_PERCENTAGE, POWER_CONTROL_PERCENTAGE})},
        {"Vyx2_Tunara6_FanPWMLimitRangeInfo_Get", kFanController, without({FAN_SPEED_FUZZY_ABS})},
        {"Vyx2_Tunara6_FanPWMLimitData_Get", kFanController, without({FAN_SPEED_FUZZY_ABS})},
        // Without the controller's answer the fan is the page's to set.
        {"Vyx2_Tunara6_FuzzyController_Caps", kFanController,
         [](TunaraFeatureMap& map) {
             map.erase(FAN_SPEED_FUZZY_ABS);
             map[FAN_SPEED_PERCENTAGE].rangeVisible = true;
             map[FAN_SPEED_PERCENTAGE].enableDisableVisible = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        V6Machine m(c.gpu);
        TunaraFeatureMap expected = m.ReadBack();
        c.expect(expected);
        m.control.FailCall(c.call, VYX_ERR);
        EXPECT_EQ(Sorted(m.Read()), Sorted(expected));
        m.control.FailCall(nullptr, 0);
    }
}

// Answers no driver should give: skipped per feature with a log line, no
// list made for them, nothing read past a buffer.
TEST(TunaraV6, NonsenseFromTheDriverIsSkippedPerFeature)
{
    {
        // A faulty driver's fixture: no levels, the target range upside
        // down, fan speed bits of no known unit.
        V6Machine m({1, false}, "tuning-faulty.json");
        KxTest::CapturedLog log;
        m.control.ClearJournal();
        const TunaraFeatureMap map = m.Read();
        for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, GPU_ACTIVILITY_PERCENTAGE, FAN_SPEED_PERCENTAGE, FAN_SPEED_ABS})
            EXPECT_FALSE(map.count(id)) << id;
        EXPECT_FALSE(Feature(map, GPU_TEMPERATURE_ABS).rangeVisible);
        EXPECT_EQ(m.Calls("Vyx2_Tunara6_StateInfo_Get"), 0);
        EXPECT_GE(log.Lines().size(), 3u);
    }

    V6Machine m(kAbsolute);
    const TunaraFeatureMap good = m.Read();
    for (int n : {0, -1, 1000, INT_MAX}) {
        SCOPED_TRACE(n);
        KxTest::CapturedLog log;
        Altered<&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get> caps([n](int result, int, VyxTunara6Capabilities* c) {
            c->iNumberOfPerformanceLevels = n;
            return result;
        });
        m.control.ClearJournal();
        const TunaraFeatureMap map = m.Read();
        EXPECT_FALSE(map.count(GPU_CLOCK_ABS));
        EXPECT_FALSE(map.count(MEMORY_CLOCK_ABS));
        EXPECT_FALSE(map.count(GPU_ACTIVILITY_PERCENTAGE));
        EXPECT_TRUE(map.count(POWER_CONTROL_ABS));
        EXPECT_EQ(m.Calls("Vyx2_Tunara6_StateInfo_Get"), 0);
        EXPECT_FALSE(log.Lines().empty());
        m.control.ClearJournal();
        Tunara::WriteValuesV6(m.adapter, {{GPU_CLOCK_ABS, Feature(good, GPU_CLOCK_ABS).current + 1}});
        EXPECT_EQ(m.Calls("Vyx2_Tunara6_State_Set"), 0);
    }

    {
        // A driver that fills fewer levels than it reports: the clocks are
        // left out, never read from levels it left as they were.
        Altered<&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get> caps([](int result, int, VyxTunara6Capabilities* c) {
            ++c->iNumberOfPerformanceLevels;
            return result;
        });
        KxTest::CapturedLog log;
        const TunaraFeatureMap map = m.Read();
        EXPECT_FALSE(map.count(GPU_CLOCK_ABS));
        EXPECT_FALSE(map.count(MEMORY_CLOCK_ABS));
        EXPECT_TRUE(map.count(POWER_CONTROL_ABS));
        EXPECT_FALSE(log.Lines().empty());
    }

    // Ranges upside down or without a step: that feature alone is left out
    // (the target temperature keeps the measured value, without a range).
    {
        // Below every level: the GPU clock's lower bound lies above it.
        Altered<&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get> caps([](int result, int, VyxTunara6Capabilities* c) {
            c->sEngineClock.iMax = 1;
            return result;
        });
        const TunaraFeatureMap map = m.Read();
        EXPECT_FALSE(map.count(GPU_CLOCK_ABS));
        EXPECT_EQ(Feature(map, MEMORY_CLOCK_ABS), Feature(good, MEMORY_CLOCK_ABS));
    }
    {
        Altered<&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get> caps([](int result, int, VyxTunara6Capabilities* c) {
            c->sEngineClock.iStep = 0;
            return result;
        });
        EXPECT_FALSE(m.Read().count(GPU_CLOCK_ABS));
    }
    const auto range = [](int min, int max, int step) {
        return [=](int result, int, VyxTunaraRange* r) {
            *r = {min, max, step};
            return result;
        };
    };
    {
        Altered<&VyxEntryPoints::Vyx2_Tunara6_PowerControlInfo_Get> power(range(20, -20, 1));
        const TunaraFeatureMap map = m.Read();
        EXPECT_FALSE(map.count(POWER_CONTROL_ABS));
        EXPECT_TRUE(map.count(GPU_CLOCK_ABS));
    }
    {
        Altered<&VyxEntryPoints::Vyx2_Tunara6_PowerControlInfo_Get> power(range(0, 0, 0));
        EXPECT_FALSE(m.Read().count(POWER_CONTROL_ABS));
    }
    {
        Altered<&VyxEntryPoints::Vyx2_Tunara6_TargetTemperatureRangeInfo_Get> target(range(60, 90, 0));
        const TunaraSetting t = Feature(m.Read(), GPU_TEMPERATURE_ABS);
        EXPECT_FALSE(t.rangeVisible);
        EXPECT_EQ(t.max, 0);
        EXPECT_TRUE(t.actualValueVisible);
    }

    // Temperatures below zero and fractions of a degree truncate toward zero.
    const std::pair<int, int> temperatures[] = {{-1500, -1}, {-999, 0}, {0, 0}, {999, 0}, {45999, 45}, {-40000, -40}};
    for (const auto& [thousandths, degrees] : temperatures) {
        SCOPED_TRACE(thousandths);
        Altered<&VyxEntryPoints::Vyx2_Tunara6_Temperature_Get> temperature([t = thousandths](int result, int, int* v) {
            *v = t;
            return result;
        });
        EXPECT_EQ(Feature(m.Read(), GPU_TEMPERATURE_ABS).actual, degrees);
    }

    // A fan speed with no unit the host knows: the fan is left out and a
    // switch to manual sends nothing.
    for (int type : {0x1001, 0x100, 0, 0x40000000}) {
        SCOPED_TRACE(type);
        Altered<&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Get> fan([type](int result, int, VyxTunara6FanSpeed* speed) {
            speed->iSpeedType = type;
            return result;
        });
        EXPECT_FALSE(m.Read().count(FAN_SPEED_PERCENTAGE));
        if (!(type & (VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM))) {
            m.control.ClearJournal();
            Tunara::WriteSwitchesV6(m.adapter, {{FAN_SPEED_PERCENTAGE, true}});
            EXPECT_EQ(m.Calls("Vyx2_Tunara6_FanSpeed_Set"), 0);
        }
    }
}

} // namespace
