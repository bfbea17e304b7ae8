// The stand-in library's tuning calls of both interface versions, through the
// binding as the host calls them: what the host writes read back through a
// new context, writes the driver did not report refused with nothing kept,
// resets, adapters of the other version or without tuning, a faulty driver's
// fixture, and kxdriver's view and changes of the same machine.
#include "core/base/VyxApi.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Adapters of tuning.json.
constexpr int kV5Percent = 0;
// These numbers are the adapters' indexes in the fixture and have to follow it. Adapters 0 and 1
// answer version 5, 2 and 3 answer version 6, and 4 answers neither. The kxdriver tests write the
// same indexes as text.
constexpr int kV5Rpm = 1;
constexpr int kV6Controller = 2;
constexpr int kV6Relative = 3;
constexpr int kNoTuning = 4;
// Passed as a clock to leave it as it is: writing engine 5 with this as the memory clock reads
// back as 5 and 0. The cast fits it to the int fields of the state.
constexpr int kUnchanged = static_cast<int>(VYX_TUNARA6_UNCHANGED);
// Differs from the zeros the buffers start with and from the clocks in the fixtures, so an
// overwritten guard word is noticed.
constexpr int kCanary = 0x5A5A5A5A;

class VyxTuningDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VyxTest::UseProgramFolder();
        // The fixture is in place before the library loads. A test that swaps the machine later
        // calls NewContext afterwards.
        VyxTest::UseFixture("tuning.json");
        ASSERT_TRUE(VyxApi::Load());
    }
    void TearDown() override
    {
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
    }
    // A new context, as a new host process has.
    static void NewContext()
    {
        // Unloading drops what the library held in memory, so later reads have to come from the
        // machine's store. A context fetched earlier with Ctx() must not be used after this.
        VyxApi::Unload();
        // A fatal failure here leaves this function only; the calling test runs on.
        ASSERT_TRUE(VyxApi::Load());
    }
    // Tells whether the driver stored any tuning for the adapter, by looking for its registry key
    // in a freshly loaded machine. It does not look at values, so it proves a refusal only where
    // no earlier write to that adapter was accepted. The adapter must exist, because the result of
    // FindAdapter is dereferenced directly.
    static bool Kept(int adapter)
    {
        const VyxSim::Machine machine = VyxSim::LoadMachine();
        return Platform::Registry::KeyExists(Platform::Hive::LocalMachine,
                                             VyxSim::TuningKey(*machine.FindAdapter(adapter)));
    }

    KxTest::TempMachine machine_;
    // Used where a test passes the entry point or the context itself. Being a reference, it shows
    // the reloaded table after NewContext.
    const VyxEntryPoints& vyx_ = VyxApi::Table;
};

// Fetched anew at each use and not stored, because NewContext replaces the context.
VyxContext Ctx()
{
    return VyxApi::GetContext();
}

// A version-5 level list of n levels in a buffer with room for room levels,
// a canary after the room.
struct Levels5 {
    // n is what the header claims and room is what the memory holds; a negative room means the
    // same as n. The buffer is two header words, three words for each level and the canary, so
    // Levels5(3) has 2 + 9 + 1 = 12 words.
    explicit Levels5(int n, int room = -1) : words(2 + 3 * (room < 0 ? n : room) + 1, 0)
    {
        words.back() = kCanary;
        // Version 5 states its capacity in bytes, header included: 8 + 3 * 12 = 44 for three
        // levels.
        header()->iSize = static_cast<int>(sizeof(VyxTunara5PerformanceLevels) + n * sizeof(VyxTunara5Level));
    }
    VyxTunara5PerformanceLevels* header() { return reinterpret_cast<VyxTunara5PerformanceLevels*>(words.data()); }
    // The levels start right behind the two header words. The index is not checked, and an index
    // equal to the room would already reach the canary.
    VyxTunara5Level& level(int i) { return reinterpret_cast<VyxTunara5Level*>(words.data() + 2)[i]; }
    // header() and level() point into this vector, so those pointers last no longer than the
    // object and would not survive a resize.
    std::vector<int> words;
};

// The version-6 counterpart has three header words and two words for each level, without a
// voltage. Levels6(3, 5) has 3 + 10 + 1 = 14 words.
struct Levels6 {
    explicit Levels6(int n, int room = -1) : words(3 + 2 * (room < 0 ? n : room) + 1, 0)
    {
        words.back() = kCanary;
        // Version 6 states its capacity as a number of levels, not in bytes, so a test can claim a
        // wrong or negative count here whatever the room is.
        header()->iNumberOfPerformanceLevels = n;
    }
    VyxTunara6StateInfo* header() { return reinterpret_cast<VyxTunara6StateInfo*>(words.data()); }
    VyxTunara6Level& level(int i) { return reinterpret_cast<VyxTunara6Level*>(words.data() + 3)[i]; }
    std::vector<int> words;
};

// Reads in two steps, as the interface requires: the parameters give the level count, which sizes
// the buffer for the list. Selector 0 gives the current levels and 1 the defaults. If the first
// call fails, the zeroed count leads to an empty list.
Levels5 Current5(int adapter, int selector = 0)
{
    VyxTunara5Parameters p{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNParameters_Get, adapter, &p), VYX_OK);
    Levels5 l(p.iNumberOfPerformanceLevels);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, adapter, selector, l.header()),
              VYX_OK);
    return l;
}

// The same two steps for version 6: the count comes from the capabilities, and kind chooses
// between the current and the default state.
Levels6 Current6(int adapter, int kind = VYX_TUNARA6_STATE_CURRENT)
{
    VyxTunara6Capabilities caps{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get, adapter, &caps), VYX_OK);
    Levels6 l(caps.iNumberOfPerformanceLevels);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateInfo_Get, adapter, kind, l.header()), VYX_OK);
    return l;
}

// Reads the list, changes its last level and writes the whole list back, since a list with fewer
// levels than the driver's is refused. The lower levels and the voltage go back as they were read.
int SetTop5(int adapter, int engine, int memory)
{
    Levels5 l = Current5(adapter);
    // Turns the byte size back into a count: (44 - 8) / 12 = 3, so the highest level is at index
    // 2.
    const int n = static_cast<int>((l.header()->iSize - 8) / 12);
    l.level(n - 1).iEngineClock = engine;
    l.level(n - 1).iMemoryClock = memory;
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, adapter, l.header());
}

// Works like SetTop5, but the count stands in the header. The 1 is the state type that State_Set
// accepts; the refusal test tries 4.
int SetTop6(int adapter, int engine, int memory)
{
    Levels6 l = Current6(adapter);
    const int n = l.header()->iNumberOfPerformanceLevels;
    l.level(n - 1).iEngineClock = engine;
    l.level(n - 1).iMemoryClock = memory;
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Set, adapter, 1, l.header());
}

// The type goes in with the record and selects the unit the speed is returned in. The flags are
// handed out only to callers that ask for them.
int Fan5(int adapter, int type, int* flags = nullptr)
{
    VyxTunara5FanSpeedValue v{0, type, 0, 0};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Get, adapter, 0, &v), VYX_OK);
    if (flags)
        *flags = v.iFlags;
    return v.iFanSpeed;
}

// Unlike version 5 no unit is asked for: one record carries percent and RPM, and iSpeedType tells
// which are valid and whether the host set the speed.
VyxTunara6FanSpeed Fan6(int adapter)
{
    VyxTunara6FanSpeed v{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Get, adapter, &v), VYX_OK);
    return v;
}

// The current and default of a (current, default) read.
std::pair<int, int> Pair(const std::function<int(int*, int*)>& read)
{
    // Both start at -1 because 0 is a genuine default in these tests, so a value the call left
    // unwritten would not pass for one.
    int current = -1;
    int def = -1;
    EXPECT_EQ(read(&current, &def), VYX_OK);
    return {current, def};
}

// Takes the raw entry point and adds the context at the time of the read, which is after
// NewContext in the round-trip test. The result is a vector so that it compares directly with
// Case::expected.
std::vector<int> PairOf(int (*read)(VyxContext, int, int*, int*), int adapter)
{
    auto [current, def] = Pair([&](int* c, int* d) { return read(Ctx(), adapter, c, d); });
    return {current, def};
}

// Addresses thermal controller 0; another index is refused, as the refusal test shows.
int SetFan5(int adapter, int type, int speed)
{
    const VyxTunara5FanSpeedValue s{0, type, speed, 0};
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, adapter, 0, &s);
}

// The version-5 fan's speed in that unit and its flags.
std::vector<int> ReadFan5(int adapter, int type)
{
    // Starts at -1, so that flags of 0, which mean a fan the host has not set, are told from flags
    // never written.
    int flags = -1;
    const int speed = Fan5(adapter, type, &flags);
    return {speed, flags};
}

// The version-6 relative state: engine, memory, power.
std::vector<int> RelativeState(int adapter)
{
    VyxTunara6StateEx s{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Get, adapter, 1, &s), VYX_OK);
    return {s.iEngineClock, s.iMemoryClock, s.iPowerControl};
}

// The trailing pair is passed as zeros. The type defaults to the one that is accepted, and the
// refusal test overrides it with 4.
int SetRelative(int adapter, int engine, int memory, int power, int type = 1)
{
    const VyxTunara6StateEx s{engine, memory, power, {0, 0}};
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Set, adapter, type, &s);
}

// Each write within what the driver reported is kept: a new context reads
// it back, the defaults unchanged.
TEST_F(VyxTuningDriverTest, WritesReadBackThroughANewContext)
{
    const VyxEntryPoints& v = vyx_;
    // read runs after a new context was made, so both functions must fetch what they need when
    // called and not when the table is built.
    struct Case {
        const char* what;
        std::function<int()> write;
        std::function<std::vector<int>()> read;
        std::vector<int> expected;
    };
    // The cases share one machine and nothing is reset between them, so an expected value may rest
    // on an earlier write. The last case writes engine 0 and power 0 over the 5 and -10 of the one
    // before and expects {0, -5, 0}.
    const Case cases[] = {
        {"v5 highest level",
         [] { return SetTop5(kV5Percent, 100000, 140000); },
         [] {
             // Besides the two new clocks this checks what must stay: the voltage 1100, the memory
             // clock of the level below, and the default engine clock 94700.
             Levels5 now = Current5(kV5Percent);
             Levels5 def = Current5(kV5Percent, 1);
             return std::vector<int>{now.level(2).iEngineClock, now.level(2).iMemoryClock, now.level(2).iVddc,
                                     now.level(1).iMemoryClock, def.level(2).iEngineClock};
         },
         {100000, 140000, 1100, 125000, 94700}},
        {"v5 power control",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Set, kV5Percent, -15); },
         [&] { return PairOf(v.Vyx2_Tunara5_PowerControl_Get, kV5Percent); },
         {-15, 0}},
        {"v5 fan in percent",
         [] { return SetFan5(kV5Percent, VYX_FAN_SPEED_PERCENT, 60); },
         [] { return ReadFan5(kV5Percent, VYX_FAN_SPEED_PERCENT); },
         {60, VYX_FAN_SPEED_USER_DEFINED}},
        {"v5 fan in RPM",
         [] { return SetFan5(kV5Rpm, VYX_FAN_SPEED_RPM, 2000); },
         [] { return ReadFan5(kV5Rpm, VYX_FAN_SPEED_RPM); },
         {2000, VYX_FAN_SPEED_USER_DEFINED}},
        {"v6 highest level",
         [] { return SetTop6(kV6Controller, 150000, 210000); },
         [] {
             // Index 2 is the level written. Index 1 must keep 91500 and the default list must
             // keep 134000.
             Levels6 now = Current6(kV6Controller);
             Levels6 def = Current6(kV6Controller, VYX_TUNARA6_STATE_DEFAULT);
             return std::vector<int>{now.level(2).iEngineClock, now.level(2).iMemoryClock, now.level(1).iEngineClock,
                                     def.level(2).iEngineClock};
         },
         {150000, 210000, 91500, 134000}},
        {"v6 power control",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_PowerControl_Set, kV6Controller, 25); },
         [&] { return PairOf(v.Vyx2_Tunara6_PowerControl_Get, kV6Controller); },
         {25, 0}},
        {"v6 target temperature",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_TargetTemperatureData_Set, kV6Controller, 80); },
         [&] { return PairOf(v.Vyx2_Tunara6_TargetTemperatureData_Get, kV6Controller); },
         {80, 75}},
        {"v6 fan limit",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanPWMLimitData_Set, kV6Controller, 70); },
         [&] { return PairOf(v.Vyx2_Tunara6_FanPWMLimitData_Get, kV6Controller); },
         {70, 60}},
        {"v6 fan in RPM",
         [&] {
             const VyxTunara6FanSpeedValue s{VYX_FAN_SPEED_RPM, 2500, {0, 0}};
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Set, kV6Controller, &s);
         },
         [] {
             // The user-defined bit joins the two unit bits once the host has set a speed. The RPM
             // becomes 2500, while the percentage stays at the fixture's 40.
             const VyxTunara6FanSpeed s = Fan6(kV6Controller);
             return std::vector<int>{s.iSpeedType, s.iFanSpeedRPM, s.iFanSpeedPercent};
         },
         {VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM | VYX_FAN6_SPEED_USER_DEFINED, 2500, 40}},
        {"v6 relative state, memory unchanged",
         [] { return SetRelative(kV6Relative, 5, kUnchanged, -10); },
         [] { return RelativeState(kV6Relative); },
         {5, 0, -10}},
        {"v6 relative memory",
         [] { return SetRelative(kV6Relative, 0, -5, 0); },
         [] { return RelativeState(kV6Relative); },
         {0, -5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fatal, because reading back a write that was refused would say nothing about storage.
        ASSERT_EQ(c.write(), VYX_OK);
        NewContext();
        EXPECT_EQ(c.read(), c.expected);
    }
}

// A write outside the range, off the step, of another unit or count, or
// without its record is refused, and the driver keeps nothing.
TEST_F(VyxTuningDriverTest, RefusesWritesTheDriverDidNotReport)
{
    // Leaves adapter and unit open, so that a unit the fan does not have, or none at all, can be
    // tried.
    const auto fan6 = [&](int adapter, int type, int speed) {
        const VyxTunara6FanSpeedValue s{type, speed, {0, 0}};
        return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Set, adapter, &s);
    };
    struct Case {
        const char* what;
        int adapter;
        std::function<int()> write;
        int result;
    };
    // Each case departs from an acceptable write in one point. The engine range of adapter 0 is
    // 30000 to 120000 in steps of 100: 120100 is on the grid but one step too high, and 100050 is
    // inside the range but between two steps. Its memory clock moves in steps of 500, so 125100
    // fails as well.
    const Case cases[] = {
        {"v5 engine above the range", kV5Percent, [] { return SetTop5(kV5Percent, 120100, 125000); },
         VYX_ERR_INVALID_PARAM},
        {"v5 engine off the step", kV5Percent, [] { return SetTop5(kV5Percent, 100050, 125000); },
         VYX_ERR_INVALID_PARAM},
        {"v5 memory off the step", kV5Percent, [] { return SetTop5(kV5Percent, 94700, 125100); },
         VYX_ERR_INVALID_PARAM},
        {"v5 fewer levels than the driver's", kV5Percent,
         [&] {
             Levels5 l = Current5(kV5Percent);
             // 44 - 12 = 32 bytes describe two well-formed levels, but the driver has three.
             l.header()->iSize -= 12;
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, kV5Percent, l.header());
         },
         VYX_ERR_INVALID_PARAM},
        {"v5 a size between levels", kV5Percent,
         [&] {
             Levels5 l = Current5(kV5Percent);
             // 44 - 4 = 40 bytes lie between two levels (32) and three (44), so no whole number of
             // levels fits.
             l.header()->iSize -= 4;
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, kV5Percent, l.header());
         },
         VYX_ERR_INVALID_PARAM},
        {"v5 power above the range", kV5Percent,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Set, kV5Percent, 21); },
         VYX_ERR_INVALID_PARAM},
        {"v5 power without power control", kV5Rpm,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Set, kV5Rpm, 0); },
         VYX_ERR_NOT_SUPPORTED},
        {"v5 fan below the range", kV5Percent, [&] { return SetFan5(kV5Percent, VYX_FAN_SPEED_PERCENT, 19); },
         VYX_ERR_INVALID_PARAM},
        {"v5 fan in RPM on a percent fan", kV5Percent, [&] { return SetFan5(kV5Percent, VYX_FAN_SPEED_RPM, 1000); },
         VYX_ERR_INVALID_PARAM},
        {"v5 fan in percent on an RPM fan", kV5Rpm, [&] { return SetFan5(kV5Rpm, VYX_FAN_SPEED_PERCENT, 50); },
         VYX_ERR_INVALID_PARAM},
        {"v5 thermal controller 1", kV5Percent,
         [&] {
             // 50 percent is within this fan's 20 to 100, which leaves the controller index 1 as
             // the reason for the refusal.
             const VyxTunara5FanSpeedValue s{0, VYX_FAN_SPEED_PERCENT, 50, 0};
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, kV5Percent, 1, &s);
         },
         VYX_ERR_INVALID_PARAM},
        {"v5 null levels", kV5Percent,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, kV5Percent, nullptr); },
         VYX_ERR_NULL_POINTER},
        {"v5 null fan", kV5Percent,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, kV5Percent, 0, nullptr); },
         VYX_ERR_NULL_POINTER},
        {"v6 engine off the step", kV6Controller, [] { return SetTop6(kV6Controller, 134050, 200000); },
         VYX_ERR_INVALID_PARAM},
        {"v6 memory above the range", kV6Controller, [] { return SetTop6(kV6Controller, 134000, 225500); },
         VYX_ERR_INVALID_PARAM},
        {"v6 another state type", kV6Controller,
         [&] {
             // The levels are the driver's own, unchanged, so the state type 4 is what is refused.
             Levels6 l = Current6(kV6Controller);
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Set, kV6Controller, 4, l.header());
         },
         VYX_ERR_INVALID_PARAM},
        {"v6 another level count", kV6Controller,
         [&] {
             Levels6 l = Current6(kV6Controller);
             // The buffer still holds three levels; only the count in the header is wrong.
             l.header()->iNumberOfPerformanceLevels = 2;
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Set, kV6Controller, 1, l.header());
         },
         VYX_ERR_INVALID_PARAM},
        {"v6 target below the range", kV6Controller,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_TargetTemperatureData_Set, kV6Controller, 59); },
         VYX_ERR_INVALID_PARAM},
        {"v6 fan limit above the range", kV6Controller,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanPWMLimitData_Set, kV6Controller, 101); },
         VYX_ERR_INVALID_PARAM},
        {"v6 power below the range", kV6Controller,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_PowerControl_Set, kV6Controller, -51); },
         VYX_ERR_INVALID_PARAM},
        {"v6 fan above the range", kV6Controller, [&] { return fan6(kV6Controller, VYX_FAN_SPEED_RPM, 4001); },
         VYX_ERR_INVALID_PARAM},
        {"v6 fan in RPM on a percent fan", kV6Relative, [&] { return fan6(kV6Relative, VYX_FAN_SPEED_RPM, 1000); },
         VYX_ERR_INVALID_PARAM},
        {"v6 fan of no unit", kV6Controller, [&] { return fan6(kV6Controller, 3, 50); }, VYX_ERR_INVALID_PARAM},
        {"v6 relative state off relative mode", kV6Controller,
         [&] {
             // This adapter does not report VYX_TUNARA6_RELATIVE, so the answer is that the call
             // is not supported, not that a parameter is wrong.
             const VyxTunara6StateEx s{0, kUnchanged, 0, {0, 0}};
             return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Set, kV6Controller, 1, &s);
         },
         VYX_ERR_NOT_SUPPORTED},
        {"v6 relative engine above the range", kV6Relative, [&] { return SetRelative(kV6Relative, 21, kUnchanged, 0); },
         VYX_ERR_INVALID_PARAM},
        {"v6 relative power off the step", kV6Relative, [&] { return SetRelative(kV6Relative, 0, kUnchanged, 3); },
         VYX_ERR_INVALID_PARAM},
        {"v6 relative memory off the step", kV6Relative, [&] { return SetRelative(kV6Relative, 0, 7, 0); },
         VYX_ERR_INVALID_PARAM},
        {"v6 relative state type 4", kV6Relative, [&] { return SetRelative(kV6Relative, 0, kUnchanged, 0, 4); },
         VYX_ERR_INVALID_PARAM},
        {"v6 null state", kV6Controller,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Set, kV6Controller, 1, nullptr); },
         VYX_ERR_NULL_POINTER},
        {"v6 null fan", kV6Controller,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Set, kV6Controller, nullptr); },
         VYX_ERR_NULL_POINTER},
        {"v6 null relative state", kV6Relative,
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Set, kV6Relative, 1, nullptr); },
         VYX_ERR_NULL_POINTER},
        // Last: the fan's flags stay changed.
        {"v5 fan the user cannot control", kV5Rpm,
         [] {
             // Narrows the fan's flags to reading and writing RPM. 2000 RPM is within the fan's
             // 800 to 3200 and is accepted with the fixture's own flags, so the changed flags
             // cause the refusal. The running library sees them without a reload.
             std::string error;
             EXPECT_TRUE(VyxSim::SetTuningFact(kV5Rpm, "fanFlags", VYX_FAN_INFO_RPM_READ | VYX_FAN_INFO_RPM_WRITE,
                                               &error))
                 << error;
             return SetFan5(kV5Rpm, VYX_FAN_SPEED_RPM, 2000);
         },
         VYX_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.write(), c.result);
        // A single write accepted by mistake would also fail the later cases on the same adapter,
        // so the first failure is the one to look at.
        EXPECT_FALSE(Kept(c.adapter));
    }
}

// Reads fill no more than the caller's buffer says it holds; a list that
// does not fit is refused.
TEST_F(VyxTuningDriverTest, LevelReadsStayWithinTheCallersBuffer)
{
    // The header claims 8 + 2 * 12 = 32 bytes, while the three levels of this adapter need 44.
    Levels5 small5(2, 2);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, kV5Percent, 0, small5.header()),
              VYX_ERR_INVALID_PARAM);
    // The canary sits right behind the second level, where a third one would have been written.
    EXPECT_EQ(small5.words.back(), kCanary);
    Levels5 header5(0, 0);
    // 4 bytes are less than the header itself, so no level count can be worked out from the size.
    header5.header()->iSize = 4;
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, kV5Percent, 1, header5.header()),
              VYX_ERR_INVALID_PARAM);
    // The buffer has the right size, so the selector 2 is at fault. The temporary list lives until
    // the full expression ends, which covers the call.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, kV5Percent, 2,
                           Current5(kV5Percent).header()),
              VYX_ERR_INVALID_PARAM);
    Levels6 small6(2, 2);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateInfo_Get, kV6Controller, VYX_TUNARA6_STATE_CURRENT,
                           small6.header()),
              VYX_ERR_INVALID_PARAM);
    EXPECT_EQ(small6.words.back(), kCanary);
    // The header claims -1 levels over a buffer of three header words and the canary. Taken as
    // unsigned, that count would look like ample room.
    Levels6 negative(-1, 0);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateInfo_Get, kV6Controller, VYX_TUNARA6_STATE_DEFAULT,
                           negative.header()),
              VYX_ERR_INVALID_PARAM);
    EXPECT_EQ(negative.words.back(), kCanary);
    // Room for more than the driver has: its levels, the rest untouched.
    Levels6 large(3, 5);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateInfo_Get, kV6Controller, VYX_TUNARA6_STATE_DEFAULT,
                           large.header()),
              VYX_OK);
    // The default engine clock of the highest of the three levels, which shows the list was filled
    // to its end.
    EXPECT_EQ(large.level(2).iEngineClock, 134000);
    // Index 3 is the first place behind the driver's levels, words 9 and 10, and must keep the
    // zero it started with.
    EXPECT_EQ(large.level(3).iEngineClock, 0);
    EXPECT_EQ(large.words.back(), kCanary);
}

// What each version reports from the fixture, as the host reads it.
TEST_F(VyxTuningDriverTest, ReportsTheFixture)
{
    // The expected numbers are those of tuning.json, so a change to that fixture has to be made
    // here too.
    VyxTunara5Parameters p{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNParameters_Get, kV5Percent, &p), VYX_OK);
    EXPECT_EQ(p.iNumberOfPerformanceLevels, 3);
    // Clocks are in hundredths of a MHz: 120000 is 1200 MHz and a step of 100 is 1 MHz. The
    // refusal test takes its limits from these ranges.
    EXPECT_EQ((std::vector<int>{p.sEngineClock.iMin, p.sEngineClock.iMax, p.sEngineClock.iStep, p.sMemoryClock.iStep}),
              (std::vector<int>{30000, 120000, 100, 500}));
    VyxTunara5Activity a{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_CurrentActivity_Get, kV5Percent, &a), VYX_OK);
    EXPECT_EQ((std::vector<int>{a.iEngineClock, a.iMemoryClock, a.iActivityPercent}),
              (std::vector<int>{50000, 125000, 12}));
    VyxTunara5Temperature t{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_Temperature_Get, kV5Percent, 0, &t), VYX_OK);
    // Thousandths of a degree: 65500 is 65.5 degrees, which kxdriver shows as 65.
    EXPECT_EQ(t.iTemperature, 65500);
    VyxTunara5FanSpeedInfo info{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeedInfo_Get, kV5Rpm, 0, &info), VYX_OK);
    // The range of 800 to 3200 RPM is why the round-trip test may set this fan to 2000.
    EXPECT_EQ((std::vector<int>{info.iFlags, info.iMinRPM, info.iMaxRPM}), (std::vector<int>{14, 800, 3200}));
    EXPECT_EQ(Fan5(kV5Rpm, VYX_FAN_SPEED_RPM), 1250);
    int supported = -1;
    // Without power control the query itself is answered as not supported, not as success with a
    // 0.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Caps, kV5Rpm, &supported), VYX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Caps, kV5Percent, &supported), VYX_OK);
    EXPECT_EQ(supported, 1);

    VyxTunara6CapabilitiesEx ex{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_CapabilitiesEx_Get, kV6Relative, &ex), VYX_OK);
    // The relative range of -20 to 20 and the power step of 5 are what make engine 21 and power 3
    // fail in the refusal test.
    EXPECT_EQ((std::vector<int>{ex.iCapabilities, ex.sEngineClock.iMin, ex.sEngineClock.iMax, ex.sPowerControl.iStep}),
              (std::vector<int>{VYX_TUNARA6_RELATIVE, -20, 20, 5}));
    // ex still holds the non-zero capabilities of the previous adapter, so the 0 below must have
    // been written by this call.
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_CapabilitiesEx_Get, kV6Controller, &ex), VYX_OK);
    EXPECT_EQ(ex.iCapabilities, 0);
    VyxTunara6CurrentStatus status{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_CurrentStatus_Get, kV6Controller, &status), VYX_OK);
    EXPECT_EQ((std::vector<int>{status.iEngineClock, status.iMemoryClock, status.iActivityPercent}),
              (std::vector<int>{134000, 200000, 57}));
    VyxTunara6ThermalControllerCaps thermal{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_ThermalController_Caps, kV6Controller, &thermal), VYX_OK);
    // The highest speed of 4000 RPM is the limit that 4001 oversteps in the refusal test.
    EXPECT_EQ((std::vector<int>{thermal.iFlags, thermal.iFanMaxPercent, thermal.iFanMaxRPM}),
              (std::vector<int>{0x701, 100, 4000}));
    for (const auto& [adapter, fuzzy] : {std::pair{kV6Controller, 1}, std::pair{kV6Relative, 0}}) {
        // Starts at -1, so that the 0 expected for the second adapter is an answer and not an
        // untouched variable.
        int present = -1;
        ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FuzzyController_Caps, adapter, &present), VYX_OK);
        EXPECT_EQ(present, fuzzy);
    }
    // The adapter without the fuzzy controller has no fan limit either, yet it still reports a
    // range for the target temperature.
    VyxTunaraRange range{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanPWMLimitRangeInfo_Get, kV6Relative, &range),
              VYX_ERR_NOT_SUPPORTED);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_TargetTemperatureRangeInfo_Get, kV6Relative, &range), VYX_OK);
    EXPECT_EQ((std::vector<int>{range.iMin, range.iMax, range.iStep}), (std::vector<int>{70, 95, 1}));
    const VyxTunara6FanSpeed fan = Fan6(kV6Controller);
    // No user-defined bit here, since nothing has been written. The round-trip test expects the
    // same two unit bits with that bit added.
    EXPECT_EQ((std::vector<int>{fan.iSpeedType, fan.iFanSpeedPercent, fan.iFanSpeedRPM}),
              (std::vector<int>{VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM, 40, 1600}));
}

// Resets: the fan back under the driver, the levels and relative state back
// to the fixture's defaults.
TEST_F(VyxTuningDriverTest, ResetsGiveTheDefaultsBack)
{
    // 80 differs from the fixture's 35, so the reads below can succeed only if the host's speed
    // was dropped.
    const VyxTunara5FanSpeedValue fan5{0, VYX_FAN_SPEED_PERCENT, 80, 0};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, kV5Percent, 0, &fan5), VYX_OK);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeedToDefault_Set, kV5Percent, 0), VYX_OK);
    int flags = -1;
    EXPECT_EQ(Fan5(kV5Percent, VYX_FAN_SPEED_PERCENT, &flags), 35);
    EXPECT_EQ(flags, 0);

    // Puts levels, relative state, fan and power control all off their defaults first, so that
    // each reset has something to undo or to leave alone.
    ASSERT_EQ(SetTop6(kV6Relative, 180000, 175000), VYX_OK);
    const VyxTunara6StateEx rel{10, 5, 20, {0, 0}};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Set, kV6Relative, 1, &rel), VYX_OK);
    const VyxTunara6FanSpeedValue fan6{VYX_FAN_SPEED_PERCENT, 90, {0, 0}};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Set, kV6Relative, &fan6), VYX_OK);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_PowerControl_Set, kV6Relative, 30), VYX_OK);
    // State type 2 is refused. The reset that follows uses 1, the type the writes are made with.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Reset, kV6Relative, 2), VYX_ERR_INVALID_PARAM);
    // One call takes back both the levels and the relative state. The fan needs its own reset on
    // the next line.
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_State_Reset, kV6Relative, 1), VYX_OK);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FanSpeed_Reset, kV6Relative), VYX_OK);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_ThermalLimitUnlock_Set, kV6Relative, 1, 1), VYX_OK);
    // The resets must hold in the store as well, not only in the library that made them.
    NewContext();
    // This adapter has two levels, so SetTop6 had written 180000 to index 1, and 172500 is the
    // default coming back.
    EXPECT_EQ(Current6(kV6Relative).level(1).iEngineClock, 172500);
    VyxTunara6StateEx now{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateEx_Get, kV6Relative, 1, &now), VYX_OK);
    // The power of 20 written with the relative state is back at 0, while the power control set by
    // its own call still reads 30 below: the two are stored apart.
    EXPECT_EQ((std::vector<int>{now.iEngineClock, now.iMemoryClock, now.iPowerControl}), (std::vector<int>{0, 0, 0}));
    const VyxTunara6FanSpeed fan = Fan6(kV6Relative);
    // The missing user-defined bit shows that the driver has the fan again.
    EXPECT_EQ((std::vector<int>{fan.iSpeedType, fan.iFanSpeedPercent}), (std::vector<int>{VYX_FAN_SPEED_PERCENT, 30}));
    // State_Reset leaves the power control; the host sets it back itself.
    auto [power, def] = Pair([&](int* c, int* d) {
        return VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_PowerControl_Get, kV6Relative, c, d);
    });
    EXPECT_EQ(power, 30);
    EXPECT_EQ(def, 0);
}

// Every call of a family answers not-supported on an adapter of the other
// version or without tuning, and reads nothing from its pointers.
TEST_F(VyxTuningDriverTest, OtherVersionsAndAdaptersWithoutTuningAreNotServed)
{
    const VyxEntryPoints& v = vyx_;
    // One context serves the whole test because nothing here reloads the library.
    VyxContext c = Ctx();
    // n and r merely receive results, and their values are not checked. Most other pointers are
    // null: on an adapter of the right version that can give VYX_ERR_NULL_POINTER, so the answer
    // expected here shows that the adapter is checked before the pointers.
    int n = 0;
    VyxTunaraRange r{};
    // Each call is reduced to a function of the adapter, so that one loop can try it on several.
    struct Family {
        int version;
        std::vector<std::function<int(int)>> calls;
    };
    const Family families[] = {
        {5,
         {[&](int a) { return v.Vyx2_Tunara5_TNParameters_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_TNPerformanceLevels_Get(c, a, 0, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_TNPerformanceLevels_Set(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_CurrentActivity_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_PowerControl_Caps(c, a, &n); },
          [&](int a) { return v.Vyx2_Tunara5_PowerControlInfo_Get(c, a, &r); },
          [&](int a) { return v.Vyx2_Tunara5_PowerControl_Get(c, a, &n, &n); },
          [&](int a) { return v.Vyx2_Tunara5_PowerControl_Set(c, a, 0); },
          [&](int a) { return v.Vyx2_Tunara5_FanSpeedInfo_Get(c, a, 0, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_FanSpeed_Get(c, a, 0, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_FanSpeed_Set(c, a, 0, nullptr); },
          [&](int a) { return v.Vyx2_Tunara5_FanSpeedToDefault_Set(c, a, 0); },
          [&](int a) { return v.Vyx2_Tunara5_Temperature_Get(c, a, 0, nullptr); }}},
        {6,
         {[&](int a) { return v.Vyx2_Tunara6_CurrentStatus_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_CapabilitiesEx_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_StateEx_Get(c, a, 1, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_StateEx_Set(c, a, 1, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_Capabilities_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_StateInfo_Get(c, a, 4, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_State_Set(c, a, 1, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_State_Reset(c, a, 1); },
          [&](int a) { return v.Vyx2_Tunara6_Temperature_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_TargetTemperatureRangeInfo_Get(c, a, &r); },
          [&](int a) { return v.Vyx2_Tunara6_TargetTemperatureData_Get(c, a, &n, &n); },
          [&](int a) { return v.Vyx2_Tunara6_TargetTemperatureData_Set(c, a, 75); },
          [&](int a) { return v.Vyx2_Tunara6_PowerControlInfo_Get(c, a, &r); },
          [&](int a) { return v.Vyx2_Tunara6_PowerControl_Get(c, a, &n, &n); },
          [&](int a) { return v.Vyx2_Tunara6_PowerControl_Set(c, a, 0); },
          [&](int a) { return v.Vyx2_Tunara6_FuzzyController_Caps(c, a, &n); },
          [&](int a) { return v.Vyx2_Tunara6_FanPWMLimitRangeInfo_Get(c, a, &r); },
          [&](int a) { return v.Vyx2_Tunara6_FanPWMLimitData_Get(c, a, &n, &n); },
          [&](int a) { return v.Vyx2_Tunara6_FanPWMLimitData_Set(c, a, 60); },
          [&](int a) { return v.Vyx2_Tunara6_ThermalController_Caps(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_FanSpeed_Get(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_FanSpeed_Set(c, a, nullptr); },
          [&](int a) { return v.Vyx2_Tunara6_FanSpeed_Reset(c, a); },
          [&](int a) { return v.Vyx2_Tunara6_ThermalLimitUnlock_Set(c, a, 1, 1); }}},
    };
    for (const Family& f : families) {
        // Version-5 calls go to an adapter of version 6, and version-6 calls to one of version 5.
        const int other = f.version == 5 ? kV6Controller : kV5Percent;
        for (size_t i = 0; i < f.calls.size(); ++i) {
            // The index counts from 0 in the order of the list above, which is how a failing call
            // is found.
            SCOPED_TRACE("version " + std::to_string(f.version) + " call " + std::to_string(i));
            EXPECT_EQ(f.calls[i](other), VYX_ERR_NOT_SUPPORTED);
            EXPECT_EQ(f.calls[i](kNoTuning), VYX_ERR_NOT_SUPPORTED);
        }
    }
    // The lists include the write and reset calls, and none of them may have left anything in the
    // store.
    EXPECT_FALSE(Kept(kV5Percent));
    EXPECT_FALSE(Kept(kV6Controller));
}

// A faulty driver's facts are answered as they are, and no write lands on
// a range that holds nothing.
TEST_F(VyxTuningDriverTest, FaultyFixtureIsAnsweredAsItIs)
{
    // This fixture numbers its adapters differently: 0 answers version 5 and 1 answers version 6,
    // so the constants at the top do not apply.
    VyxTest::UseFixture("tuning-faulty.json");
    NewContext();
    VyxTunara5Parameters p{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNParameters_Get, 0, &p), VYX_OK);
    EXPECT_EQ(p.iNumberOfPerformanceLevels, 1000);
    // A list shorter than the count it reports: its levels, the rest untouched.
    Levels5 levels(1000);
    // The buffer is made for the 1000 levels reported, 8 + 12000 = 12008 bytes, so a library that
    // trusted the count would still stay inside it.
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Get, 0, 0, levels.header()), VYX_OK);
    EXPECT_EQ(levels.level(1).iEngineClock, 105000);
    // The driver really has two levels, so index 2 must keep its initial zero.
    EXPECT_EQ(levels.level(2).iEngineClock, 0);
    EXPECT_EQ(levels.words.back(), kCanary);
    // The engine range's minimum lies above its maximum: no clock is accepted.
    Levels5 two(2);
    two.level(0) = VyxTunara5Level{30000, 15000, 0};
    // 105000 is the engine clock the driver itself reports for this level, and even that is
    // refused.
    two.level(1) = VyxTunara5Level{105000, 115000, 0};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_TNPerformanceLevels_Set, 0, two.header()),
              VYX_ERR_INVALID_PARAM);
    VyxTunara5Temperature t{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_Temperature_Get, 0, 0, &t), VYX_OK);
    // Minus five degrees is passed on as it is, neither clamped nor turned into an error.
    EXPECT_EQ(t.iTemperature, -5000);

    VyxTunara6Capabilities caps{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_Capabilities_Get, 1, &caps), VYX_OK);
    EXPECT_EQ(caps.iNumberOfPerformanceLevels, 0);
    // Room for no level at all: three header words and the canary. Reading an empty list is a
    // success and writes nothing behind the header.
    Levels6 none(0);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_StateInfo_Get, 1, VYX_TUNARA6_STATE_CURRENT, none.header()),
              VYX_OK);
    EXPECT_EQ(none.words.back(), kCanary);
    // Three targets spread over plausible temperatures, so that the refusal does not hang on one
    // unlucky value.
    for (int target : {60, 75, 90})
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_TargetTemperatureData_Set, 1, target),
                  VYX_ERR_INVALID_PARAM);
    // The speed type is handed on exactly as the fixture has it, without masking.
    EXPECT_EQ(Fan6(1).iSpeedType, 72);
}

// kxdriver shows the state with what the host wrote, in the host's units,
// and a fact it changes reaches a running library at its next read.
TEST_F(VyxTuningDriverTest, KxdriverShowsAndChangesTheTuning)
{
    // Written through the library in this process and read below by kxdriver in another, so the
    // values have to pass through the shared store.
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_PowerControl_Set, kV5Percent, 10), VYX_OK);
    const VyxTunara5FanSpeedValue fan{0, VYX_FAN_SPEED_PERCENT, 55, 0};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara5_FanSpeed_Set, kV5Percent, 0, &fan), VYX_OK);
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"tuning", "0"}, &shown), 0);
    // These are searched for as parts of the output. kxdriver turns the library's units into whole
    // ones, 94700 into 947 MHz and 65500 into 65 degrees. The fan measured at 35 % and the 55 %
    // set by the host are separate facts and both appear.
    for (const char* line : {"adapter 0  tuning version 5  supported  enabled\n",
                             "  level 2  engine 947 MHz  memory 1250 MHz  vddc 1100  default 947 MHz / 1250 MHz\n",
                             "  power control 10 %  range -20..20 step 1  default 0 %\n",
                             "range 20..100 %  0..0 RPM  set by the host 55 %\n",
                             "  measured  activity 12 %  engine 500 MHz  memory 1250 MHz  level 0  temperature 65 "
                             "degrees  fan 35 % 0 RPM\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;

    // The value is text because it goes to the tool as an argument, and it is in the library's raw
    // units: 120000 for 1200 MHz, -3000 for minus three degrees.
    struct Change {
        const char* name;
        const char* value;
        std::function<int()> read;
    };
    const Change changes[] = {
        {"temperature", "-3000",
         [&] {
             int t = 0;
             EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_Temperature_Get, kV6Controller, &t), VYX_OK);
             return t;
         }},
        {"activity", "99",
         [&] {
             VyxTunara6CurrentStatus s{};
             EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_CurrentStatus_Get, kV6Controller, &s), VYX_OK);
             return s.iActivityPercent;
         }},
        {"fanRpm", "2100", [] { return Fan6(kV6Controller).iFanSpeedRPM; }},
        {"engineClock", "120000",
         [&] {
             VyxTunara6CurrentStatus s{};
             EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_CurrentStatus_Get, kV6Controller, &s), VYX_OK);
             return s.iEngineClock;
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // "2" is kV6Controller. No new context follows, so the read after this is made by the
        // library that was already running.
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"tuning", "2", "set", c.name, c.value}), 0);
        EXPECT_EQ(c.read(), std::stoi(c.value));
    }

    struct Bad {
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    // Exit code 2 means the arguments cannot be used: an unknown fact, a value that is no number,
    // or a missing value. Exit code 1 means they were understood, but the adapter does not exist
    // or has no tuning.
    const Bad bad[] = {
        {{"tuning", "2", "set", "clock", "1"}, 2, "unknown tuning fact 'clock'"},
        {{"tuning", "2", "set", "activity", "lots"}, 2, "bad value: 'lots'"},
        {{"tuning", "2", "set", "activity"}, 2, "tuning needs ADAPTER"},
        {{"tuning", "4"}, 1, "adapter 4 has no tuning"},
        {{"tuning", "4", "set", "activity", "5"}, 1, "adapter 4 has no tuning"},
        {{"tuning", "9"}, 1, "no adapter 9"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        std::string out;
        EXPECT_EQ(KxTest::RunTool("kxdriver", b.args, &out), b.exit);
        // Looks for the message anywhere in the captured output, so the text around it may change.
        EXPECT_NE(out.find(b.says), std::string::npos) << out;
    }
}

// The default machine's GPU answers version 6 with every group the host
// reads: levels, power control, target temperature, the automatic fan
// controller and a fan in percent and RPM.
TEST_F(VyxTuningDriverTest, DefaultMachineHasFullVersion6Tuning)
{
    auto content = Platform::ReadFile(Platform::DefaultFixtureDir() / "driver" / "vyxlib.json");
    ASSERT_TRUE(content);
    // Overwrites the machine SetUp put in place with the default one, whose adapter 0 is the GPU
    // tested here.
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
    NewContext();
    int supported = 0, enabled = 0, version = 0;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara_Caps, 0, &supported, &enabled, &version), VYX_OK);
    EXPECT_EQ((std::vector<int>{supported, enabled, version}), (std::vector<int>{1, 1, 6}));
    EXPECT_EQ(Current6(0).level(2).iEngineClock, 262500);
    // Its levels lie on the clocks' step grid, so a user's clock is taken.
    EXPECT_EQ(SetTop6(0, 265000, 230000), VYX_OK);
    // Read back in the same context, without a reload, so a library must see its own write at
    // once.
    EXPECT_EQ(Current6(0).level(2).iMemoryClock, 230000);
    VyxTunaraRange range{};
    // The three entry points share one signature, so a loop can call them. They are raw pointers
    // and need the context passed in.
    for (auto info : {vyx_.Vyx2_Tunara6_PowerControlInfo_Get, vyx_.Vyx2_Tunara6_TargetTemperatureRangeInfo_Get,
                      vyx_.Vyx2_Tunara6_FanPWMLimitRangeInfo_Get})
        EXPECT_EQ(info(Ctx(), 0, &range), VYX_OK);
    int fuzzy = 0;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_FuzzyController_Caps, 0, &fuzzy), VYX_OK);
    EXPECT_EQ(fuzzy, 1);
    VyxTunara6ThermalControllerCaps thermal{};
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Tunara6_ThermalController_Caps, 0, &thermal), VYX_OK);
    // Compared for equality, so an additional flag would fail the test as well as a missing one.
    EXPECT_EQ(thermal.iFlags,
              VYX_THERMAL_FAN_PRESENT | VYX_THERMAL_FAN_PERCENT | VYX_THERMAL_FAN_RANGE | VYX_THERMAL_FAN_RPM);
    // No user-defined bit: setting the levels above must not have taken the fan away from the
    // driver.
    EXPECT_EQ(Fan6(0).iSpeedType, VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM);
}

} // namespace
