// Frame-rate targets per GPU: the stand-in driver's frame-rate calls and
// kxdriver's view of them, the shared per-GPU records, and the frame-rate
// runtime over the driver: reads, copies and changes as the driver holds the
// targets now, resets, its records going stale on GPU changes, and the page's
// calls on the UI thread while the main thread applies a game's targets.
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/tests/support/FrameRateTestSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/FramerateSettings.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxFrameRate.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Records print by field in test messages.
void PrintTo(const FramerateSetting& r, std::ostream* out)
{
    *out << "{adapter " << r.adapterIndex_ << ", version " << r.fpsVersion_ << ", supported " << r.acFPSSupported_
         << "/" << r.dcFPSSupported_ << ", size " << r.size_ << ", AC " << r.acFPSEnabled_ << " " << r.acFPSCurrent_
         << " (" << r.acFPSMin_ << "-" << r.acFPSMax_ << "), DC " << r.dcFPSEnabled_ << " " << r.dcFPSCurrent_ << " ("
         << r.dcFPSMin_ << "-" << r.dcFPSMax_ << ")}";
}

namespace {

using Runtime::FramerateRuntime;
constexpr int kAC = FramerateRuntime::kAC;
constexpr int kDC = FramerateRuntime::kDC;
constexpr const char* kSet = "Vyx2_FPS_Settings_Set";

using namespace FrameRateTest;

// A private machine of the fixture with the library bound, the event
// manager running and the frame-rate runtime made.
class FrameRate : public GpuRuntimeTest::RuntimeMachine<FramerateRuntime> {
public:
    explicit FrameRate(const char* fixture = "frame-rate.json")
        : RuntimeMachine([fixture] { VyxTest::UseFixture(fixture); }, &ServiceLocator::GetFramerateRuntime)
    {
    }
    // frame-rate.json changed before the library is bound.
    explicit FrameRate(const std::function<void()>& edit)
        : RuntimeMachine(
              [&edit] {
                  VyxTest::UseFixture("frame-rate.json");
                  edit();
              },
              &ServiceLocator::GetFramerateRuntime)
    {
    }

    // The runtime's record of the adapter's GPU, as a copy of its map gives it.
    FramerateSetting Record(int adapterIndex)
    {
        const FramerateSettingsByGpu settings = runtime->CloneSettings();
        const FramerateSetting* record = settings.Find(Bdf(adapterIndex));
        EXPECT_NE(record, nullptr) << "adapter " << adapterIndex;
        return record ? *record : FramerateSetting{};
    }
};

TEST(FramerateSettings, RecordsDefaultAndMapsCopyDeep)
{
    const FramerateSetting fresh;
    EXPECT_EQ(fresh, (FramerateSetting{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    FramerateSettingsByGpu map;
    map.Entry(768).acFPSCurrent_ = 60;
    map.Set(1536, nullptr); // an entry without a record
    FramerateSettingsByGpu copy = map;
    EXPECT_EQ(copy.Size(), 1u) << "the entry without a record is not copied";
    ASSERT_NE(copy.Find(768), nullptr);
    EXPECT_NE(copy.Find(768), map.Find(768));
    copy.Entry(768).acFPSCurrent_ = 90;
    EXPECT_EQ(map.Find(768)->acFPSCurrent_, 60);
    copy = map;
    EXPECT_EQ(copy.Find(768)->acFPSCurrent_, 60);
    EXPECT_EQ(copy.Entry(2048), FramerateSetting{}) << "a GPU read first starts from the defaults";

    FramerateSettingsByGpu moved = std::move(copy);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(moved.Size(), 2u);
}

// The driver's frame-rate calls: caps and targets from the fixture, the
// arguments checked in order, each call journaled with what it was given,
// and a failure set by a test answered before anything is done.
TEST(FrameRateDriver, CallsCheckTheirArgumentsAndAreJournaled)
{
    FrameRate f;
    int supported = -1;
    int version = -1;
    VyxFpsSettings block{};
    const auto input = [](int size, int ac, int dc) { return VyxFpsSettingsInput{size, 1, ac, dc, {}}; };
    const VyxFpsSettingsInput wrongSize = input(36, 60, 40);
    const VyxFpsSettingsInput valid = input(40, 120, 0);
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
        std::string journal;
    };
    const Case cases[] = {
        {"caps", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 0, &supported, &version); }, VYX_OK,
         "Vyx2_FPS_Caps ptr 0 ptr ptr"},
        {"caps of an unsupported adapter",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 2, &supported, &version); }, VYX_OK,
         "Vyx2_FPS_Caps ptr 2 ptr ptr"},
        {"caps without frame-rate caps",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 3, &supported, &version); }, VYX_ERR_NOT_SUPPORTED,
         "Vyx2_FPS_Caps ptr 3 ptr ptr"},
        {"caps without version", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 0, &supported, nullptr); },
         VYX_ERR_NULL_POINTER, "Vyx2_FPS_Caps ptr 0 ptr null"},
        {"get", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, 0, &block); }, VYX_OK,
         "Vyx2_FPS_Settings_Get ptr 0 ptr"},
        {"get of an unsupported adapter",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, 2, &block); }, VYX_ERR_NOT_SUPPORTED,
         "Vyx2_FPS_Settings_Get ptr 2 ptr"},
        {"get without a block", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, 0, nullptr); },
         VYX_ERR_NULL_POINTER, "Vyx2_FPS_Settings_Get ptr 0 null"},
        {"set of the wrong size", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 0, &wrongSize); },
         VYX_ERR_INVALID_PARAM, "Vyx2_FPS_Settings_Set ptr 0 36 60 40"},
        {"set without a block", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 0, nullptr); },
         VYX_ERR_NULL_POINTER, "Vyx2_FPS_Settings_Set ptr 0 null"},
        {"set without frame-rate caps", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 3, &valid); },
         VYX_ERR_NOT_SUPPORTED, "Vyx2_FPS_Settings_Set ptr 3 40 120 0"},
        {"set of an adapter that is not there",
         [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 7, &valid); }, VYX_ERR_INVALID_ADAPTER_INDEX,
         "Vyx2_FPS_Settings_Set ptr 7 40 120 0"},
        {"reset without frame-rate caps", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Reset, 3); },
         VYX_ERR_NOT_SUPPORTED, "Vyx2_FPS_Settings_Reset ptr 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.control.ClearJournal();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(f.control.Journal(), std::vector<std::string>{c.journal});
    }
    EXPECT_EQ(DriverTargets(0), kDefaults0) << "no refused call changed anything";

    // A failure set by a test reaches every call, which then changes nothing.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"Vyx2_FPS_Caps", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 0, &supported, &version); }},
        {"Vyx2_FPS_Settings_Get", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Get, 0, &block); }},
        {"Vyx2_FPS_Settings_Set", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 0, &valid); }},
        {"Vyx2_FPS_Settings_Reset", [&] { return VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Reset, 0); }},
    };
    ChangeBehindTheHost(0, 90, std::nullopt);
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        f.control.FailCall(name, -7);
        EXPECT_EQ(call(), -7);
        f.control.FailCall(nullptr, 0);
    }
    EXPECT_EQ(DriverTargets(0), (Targets{1, 90, 1, 40}));
}

// The driver's rules for new targets, one step after the other on adapter 0
// (AC 30-300, DC 30-144), then its reset to the fixture's defaults.
TEST(FrameRateDriver, SetKeepsTheTargetOfASideSwitchedOffAndRefusesOutOfRange)
{
    FrameRate f;
    int supported = -1;
    int version = -1;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 0, &supported, &version), VYX_OK);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(version, 2);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Caps, 2, &supported, &version), VYX_OK);
    EXPECT_EQ(supported, 0);
    const VyxFpsSettings initial = DriverBlock(0);
    EXPECT_EQ(std::vector<int>({initial.iSize, initial.iACFPSMaximum, initial.iACFPSMinimum, initial.iDCFPSMaximum,
                                initial.iDCFPSMinimum}),
              std::vector<int>({36, 300, 30, 144, 30}));
    EXPECT_EQ(Of(initial), kDefaults0);

    struct Step {
        const char* what;
        int ac;
        int dc;
        int expected;
        Targets after;
    };
    const Step steps[] = {
        {"both off", 0, 0, VYX_OK, {0, 60, 0, 40}},
        {"AC on at 120", 120, 0, VYX_OK, {1, 120, 0, 40}},
        {"AC off, DC on at 50", 0, 50, VYX_OK, {0, 120, 1, 50}},
        {"DC above its range", 120, 145, VYX_ERR_INVALID_PARAM, {0, 120, 1, 50}},
        {"AC below its range", 29, 50, VYX_ERR_INVALID_PARAM, {0, 120, 1, 50}},
        {"both at their limits", 300, 144, VYX_OK, {1, 300, 1, 144}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const VyxFpsSettingsInput input{40, 1, s.ac, s.dc, {}};
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Set, 0, &input), s.expected);
        EXPECT_EQ(DriverTargets(0), s.after);
    }
    EXPECT_EQ(DriverTargets(1), kDefaults1) << "the other adapter keeps its own";
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_FPS_Settings_Reset, 0), VYX_OK);
    EXPECT_EQ(DriverBlock(0).iACFPSCurrent, 60);
    EXPECT_EQ(DriverTargets(0), kDefaults0);
}

TEST(FrameRateDriver, KxdriverShowsAndSetsTheTargets)
{
    FrameRate f;
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fps", "0"}, &shown), 0);
    EXPECT_EQ(shown, "adapter 0  frame-rate targets supported  version 2\n"
                     "  ac  off  target 60  range 30-300  default 60 off\n"
                     "  dc  on   target 40  range 30-144  default 40 on\n");
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fps", "0", "ac", "90"}, &shown), 0);
    EXPECT_NE(shown.find("  ac  on   target 90  range 30-300  default 60 off\n"), std::string::npos) << shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fps", "0", "dc", "off"}), 0);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 90, 0, 40})) << "the library sees what kxdriver set";

    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } refusals[] = {
        {{"fps", "0", "ac", "301"}, 1, "outside ac's range 30-300"},
        {{"fps", "0", "dc", "29"}, 1, "outside dc's range 30-144"},
        {{"fps", "2", "ac", "60"}, 1, "does not support"},
        {{"fps", "3"}, 1, "has no frame-rate targets"},
        {{"fps", "9"}, 1, "no adapter 9"},
        {{"fps", "0", "xc", "60"}, 2, "bad side"},
        {{"fps", "0", "ac", "-5"}, 2, "bad target"},
        {{"fps", "0", "ac"}, 2, "fps needs"},
        {{"fps", "x"}, 2, "bad adapter"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args.size() > 2 ? r.args[1] + " " + r.args[2] : r.args[1]);
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxdriver", r.args, &output), r.exitCode);
        EXPECT_NE(output.find(r.message), std::string::npos) << output;
    }
    EXPECT_EQ(DriverTargets(0), (Targets{1, 90, 0, 40}));

    // The default machine's adapter has frame-rate targets.
    const auto content = Platform::ReadFile(Platform::DefaultFixtureDir() / "driver" / "vyxlib.json");
    ASSERT_TRUE(content);
    std::string error;
    const auto machine = VyxSim::ParseMachine(*content, &error);
    ASSERT_TRUE(machine && !machine->adapters.empty());
    EXPECT_TRUE(machine->adapters[0].fps.supported);
    EXPECT_LT(machine->adapters[0].fps.ac.minimum, machine->adapters[0].fps.ac.maximum);
}

// What Preload reads of every GPU: caps, targets and ranges of a supported
// GPU, zero targets of one the driver reports unsupported, and an all-zero
// record where the capability query fails. The DC support flag is always 0.
TEST(FramerateRuntime, PreloadReadsEveryGpu)
{
    FrameRate f;
    f.Start();
    const FramerateSettingsByGpu settings = f.runtime->CloneSettings();
    const struct {
        int adapter;
        FramerateSetting record;
    } expected[] = {
        {0, {0, 2, 1, 0, 36, 0, 1, 60, 40, 300, 30, 144, 30}},
        {1, {1, 1, 1, 0, 36, 1, 0, 75, 30, 165, 40, 60, 30}},
        {2, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    EXPECT_EQ(settings.Size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.adapter);
        const FramerateSetting* record = settings.Find(FrameRate::Bdf(e.adapter));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(*record, e.record);
    }
    // A copy is the caller's own.
    FramerateSettingsByGpu mine = f.runtime->CloneSettings();
    mine.Entry(FrameRate::Bdf(0)).acFPSCurrent_ = 999;
    mine.Remove(FrameRate::Bdf(1));
    EXPECT_EQ(f.runtime->CloneSettings(), settings);
}

// Values the driver gives that no control can show (a target far out of its
// range, a reversed or negative range, a range past any frame rate) leave
// the GPU without frame-rate targets, with a log line, rather than shown
// as they came.
TEST(FramerateRuntime, FaultyDriverValuesMakeTheTargetsUnavailable)
{
    struct Case {
        const char* what;
        const char* side;
        const char* member;
        qint64 value;
        bool usable;
    } cases[] = {
        {"an AC target of -2^31", "ac", "target", -2147483648LL, false},
        {"a DC target above its range", "dc", "target", 145, false},
        {"an AC minimum above its maximum", "ac", "minimum", 301, false},
        {"a negative DC minimum", "dc", "minimum", -21474836, false},
        {"an AC maximum of 2^31 - 1", "ac", "maximum", 2147483647LL, false},
        {"an AC target at its maximum", "ac", "target", 300, true},
        {"no DC target set", "dc", "target", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRate f([&c] {
            VyxTest::EditAdapter(0, [&](QJsonObject& adapter) {
                QJsonObject fps = adapter.value("fps").toObject();
                QJsonObject side = fps.value(c.side).toObject();
                side.insert(c.member, double(c.value));
                fps.insert(c.side, side);
                adapter.insert("fps", fps);
            });
        });
        KxTest::CapturedLog log;
        f.Start();
        const FramerateSetting record = f.Record(0);
        EXPECT_EQ(record.acFPSSupported_ != 0, c.usable);
        const auto lines = log.Lines();
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.find("targets unavailable") != std::string::npos; }),
                  !c.usable);
        EXPECT_EQ(f.Record(1).acFPSSupported_, 1) << "the other GPU's values are its own";
    }
}

// Targets set through the runtime are the driver's: read back through a
// new context they equal the runtime's records; a side that is off stays
// off when the other side's target changes; targets out of range change
// nothing.
TEST(FramerateRuntime, TargetsSetAreTheDriversAfterANewContext)
{
    struct Case {
        const char* what;
        std::function<void(FramerateRuntime&, int bdf0, int bdf1)> act;
        Targets gpu0;
        Targets gpu1;
    };
    const auto gameTargets = [](int bdf0, int bdf1) {
        FramerateSettingsByGpu map;
        map.Entry(bdf0) = FramerateSetting{0, 0, 1, 1, 0, 1, 0, 120, 99, 0, 0, 0, 0};
        map.Entry(bdf1) = FramerateSetting{0, 0, 1, 1, 0, 0, 1, 160, 50, 0, 0, 0, 0};
        map.Entry(4242).acFPSEnabled_ = 1; // a GPU the runtime does not know
        map.Set(4243, nullptr);
        return map;
    };
    const Case cases[] = {
        {"AC on at its target",
         [](FramerateRuntime& r, int b, int) { r.SetEnabled(b, kAC, true); },
         {1, 60, 1, 40},
         kDefaults1},
        {"a new AC target switches AC on",
         [](FramerateRuntime& r, int b, int) { r.SetValue(b, kAC, 144); },
         {1, 144, 1, 40},
         kDefaults1},
        {"DC off keeps its target",
         [](FramerateRuntime& r, int b, int) { r.SetEnabled(b, kDC, false); },
         {0, 60, 0, 40},
         kDefaults1},
        {"DC off and on again restores its target",
         [](FramerateRuntime& r, int b, int) {
             r.SetEnabled(b, kDC, false);
             r.SetEnabled(b, kDC, true);
         },
         {0, 60, 1, 40},
         kDefaults1},
        {"a new DC target leaves AC off",
         [](FramerateRuntime& r, int b, int) { r.SetValue(b, kDC, 100); },
         {0, 60, 1, 100},
         kDefaults1},
        {"on the other GPU, a side switched off stays off",
         [](FramerateRuntime& r, int, int b) {
             r.SetValue(b, kAC, 90);
             r.SetEnabled(b, kAC, false);
             r.SetValue(b, kDC, 45);
         },
         kDefaults0,
         {0, 90, 1, 45}},
        {"targets out of range",
         [](FramerateRuntime& r, int b0, int b1) {
             r.SetValue(b0, kAC, 301);
             r.SetValue(b0, kDC, 29);
             r.SetValue(b1, kAC, 39);
         },
         kDefaults0, kDefaults1},
        {"a game's targets applied",
         [&](FramerateRuntime& r, int b0, int b1) {
             FramerateSettingsByGpu map = gameTargets(b0, b1);
             r.ApplySettings(std::move(map));
             EXPECT_TRUE(map.Empty()) << "the map is consumed";
         },
         {1, 120, 0, 40},
         {0, 75, 1, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRate f;
        f.Start();
        const int bdf0 = FrameRate::Bdf(0);
        const int bdf1 = FrameRate::Bdf(1);
        const FramerateSettingsByGpu before = f.runtime->CloneSettings();
        c.act(*f.runtime, bdf0, bdf1);
        EXPECT_EQ(DriverTargets(0), c.gpu0);
        EXPECT_EQ(DriverTargets(1), c.gpu1);
        // The runtime holds the same, and nothing but the targets changed.
        const FramerateSettingsByGpu after = f.runtime->CloneSettings();
        for (const auto& [bdf, targets] : {std::pair{bdf0, c.gpu0}, std::pair{bdf1, c.gpu1}}) {
            FramerateSetting expected = *before.Find(bdf);
            expected.acFPSEnabled_ = targets.acEnabled;
            expected.acFPSCurrent_ = targets.acCurrent;
            expected.dcFPSEnabled_ = targets.dcEnabled;
            expected.dcFPSCurrent_ = targets.dcCurrent;
            EXPECT_EQ(*after.Find(bdf), expected);
        }
        EXPECT_EQ(after.Size(), before.Size());
    }
}

// What each change sends: nothing when the driver holds the target asked for
// already, a side that is off as 0, and the side not changed as the driver
// holds it, also when another program changed it since the runtime read it.
// The results are those the page relies on: SetEnabled false, SetValue true
// only when nothing had to change. A copy then holds what the driver holds,
// also after the driver refused.
TEST(FramerateRuntime, ChangesSendBothSidesOnlyWhenSomethingChanges)
{
    enum Call { Value, Enable }; // SetValue(target) or SetEnabled(value != 0)
    constexpr int kUnknownGpu = 4242;
    struct Case {
        const char* what;
        Call call;
        bool knownGpu;
        int kind;
        int value;
        bool driverRefuses;
        bool result;
        std::vector<std::string> sent;
        Targets driver;
        // Set by another program after the runtime read the GPU.
        std::optional<int> acBehind = std::nullopt;
        std::optional<int> dcBehind = std::nullopt;
    };
    const Case cases[] = {
        {"AC already at 60", Value, true, kAC, 60, false, true, {}, kDefaults0},
        {"DC already at 40", Value, true, kDC, 40, false, true, {}, kDefaults0},
        {"AC to 61", Value, true, kAC, 61, false, false, {"Vyx2_FPS_Settings_Set ptr 0 40 61 40"}, {1, 61, 1, 40}},
        {"DC off while AC is off", Enable, true, kDC, 0, false, false, {"Vyx2_FPS_Settings_Set ptr 0 40 0 0"},
         {0, 60, 0, 40}},
        {"AC on", Enable, true, kAC, 1, false, false, {"Vyx2_FPS_Settings_Set ptr 0 40 60 40"}, {1, 60, 1, 40}},
        {"AC on, refused", Enable, true, kAC, 1, true, false, {"Vyx2_FPS_Settings_Set ptr 0 40 60 40"}, kDefaults0},
        {"AC to 90, refused", Value, true, kAC, 90, true, false, {"Vyx2_FPS_Settings_Set ptr 0 40 90 40"}, kDefaults0},
        {"AC out of range", Value, true, kAC, 500, false, false, {"Vyx2_FPS_Settings_Set ptr 0 40 500 40"},
         kDefaults0},
        {"AC on after another program set DC to 45", Enable, true, kAC, 1, false, false,
         {"Vyx2_FPS_Settings_Set ptr 0 40 60 45"}, {1, 60, 1, 45}, std::nullopt, 45},
        {"AC to 70 after another program switched DC off", Value, true, kAC, 70, false, false,
         {"Vyx2_FPS_Settings_Set ptr 0 40 70 0"}, {1, 70, 0, 40}, std::nullopt, 0},
        {"AC to 60 after another program set it to 90", Value, true, kAC, 60, false, false,
         {"Vyx2_FPS_Settings_Set ptr 0 40 60 40"}, {1, 60, 1, 40}, 90},
        {"AC to 90 after another program set it to 90", Value, true, kAC, 90, false, true, {}, {1, 90, 1, 40}, 90},
        {"a GPU without a record", Value, false, kAC, 90, false, false, {}, kDefaults0},
        {"a GPU without a record switched", Enable, false, kAC, 1, false, false, {}, kDefaults0},
        {"no such side", Value, true, 3, 90, false, false, {}, kDefaults0},
        {"no such side switched", Enable, true, 0, 1, false, false, {}, kDefaults0},
    };
    FrameRate f;
    f.Start();
    const int bdf0 = FrameRate::Bdf(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.runtime->Reset(bdf0);
        if (c.acBehind || c.dcBehind)
            ChangeBehindTheHost(0, c.acBehind, c.dcBehind);
        f.control.ClearJournal();
        if (c.driverRefuses)
            f.control.FailCall(kSet, VYX_ERR);
        const int bdf = c.knownGpu ? bdf0 : kUnknownGpu;
        EXPECT_EQ(c.call == Value ? f.runtime->SetValue(bdf, c.kind, c.value)
                                  : f.runtime->SetEnabled(bdf, c.kind, c.value != 0),
                  c.result);
        f.control.FailCall(nullptr, 0);
        EXPECT_EQ(f.CallsOf(kSet), c.sent);
        EXPECT_EQ(DriverTargets(0), c.driver);
        EXPECT_EQ(Of(f.Record(0)), c.driver);
    }
}

// Every reset gives the fixture's defaults, in the driver and in a freshly
// read map: one GPU's, all of them, and the restore of factory defaults.
TEST(FramerateRuntime, ResetsGiveTheDriversDefaults)
{
    struct Case {
        const char* what;
        std::function<void(FrameRate&)> reset;
        Targets gpu0;
    };
    const Case cases[] = {
        {"the other GPU", [](FrameRate& f) { f.runtime->Reset(FrameRate::Bdf(1)); }, {1, 120, 1, 40}},
        {"every GPU", [](FrameRate& f) { f.runtime->ResetAll(); }, kDefaults0},
        {"restore factory defaults", [](FrameRate& f) { f.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS); }, kDefaults0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRate f;
        f.Start();
        f.runtime->SetValue(FrameRate::Bdf(0), kAC, 120);
        f.runtime->SetValue(FrameRate::Bdf(1), kDC, 50);
        ASSERT_EQ(DriverTargets(1), (Targets{1, 75, 1, 50}));
        f.control.ClearJournal();
        c.reset(f);
        EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 4) << "every GPU is read again";
        EXPECT_EQ(DriverTargets(0), c.gpu0);
        EXPECT_EQ(DriverTargets(1), kDefaults1);
        EXPECT_EQ(Of(f.Record(0)), c.gpu0);
        EXPECT_EQ(Of(f.Record(1)), kDefaults1);
    }
}

// A copy is what the driver holds now: a change another program made shows
// at once, with or without a GPU change, and every GPU is read for it.
TEST(FramerateRuntime, ACopyIsWhatTheDriverHoldsNow)
{
    FrameRate f;
    f.Start();
    const struct {
        const char* what;
        std::optional<std::uint32_t> event;
        int target;
    } cases[] = {
        {"no event", std::nullopt, 100},
        {"GPUs dirty", KX_EVENT_GPUS_DIRTY, 110},
        {"hot plug", KX_EVENT_GD_HOTPLUG, 120},
        {"no event again", std::nullopt, 130},
        {"multi-GPU change", KX_EVENT_GD_MULTIGPU, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeBehindTheHost(0, c.target, std::nullopt);
        f.control.ClearJournal();
        if (c.event)
            f.Post(*c.event);
        EXPECT_EQ(f.Record(0).acFPSCurrent_, c.target);
        EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 4);
    }
}

// Unload stops following the GPU changes; Preload reads every GPU again and
// follows them again, once. A GPU change marks the records stale, so the
// next change reads every GPU before it writes.
TEST(FramerateRuntime, UnloadAndPreloadFollowTheGpuChangesOnce)
{
    FrameRate f;
    f.Start();
    Core::EventManager* events = ServiceLocator::GetEventManager();
    const auto handlers = [events](int expected) {
        for (std::uint32_t id : {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_HOTPLUG, KX_EVENT_GD_MULTIGPU})
            EXPECT_EQ(events->HandlerCount(ComponentId::FramerateRuntime, static_cast<int>(id)), expected) << id;
    };
    handlers(1);
    f.runtime->Unload();
    handlers(0);
    f.control.ClearJournal();
    ASSERT_EQ(f.runtime->Preload(), 1);
    f.machine.Sync();
    EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 4);
    ASSERT_EQ(f.runtime->Preload(), 1);
    handlers(1);

    const int bdf0 = FrameRate::Bdf(0);
    f.control.ClearJournal();
    f.runtime->SetValue(bdf0, kAC, 90);
    EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 0) << "the records are fresh";
    f.Post(KX_EVENT_GD_HOTPLUG);
    f.control.ClearJournal();
    f.runtime->SetValue(bdf0, kAC, 91);
    EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 4) << "a GPU change made them stale";

    // One Unload withdraws every subscription: a GPU change is not seen.
    f.runtime->Unload();
    f.machine.Sync();
    f.runtime->CloneSettings();
    f.Post(KX_EVENT_GD_HOTPLUG);
    f.Post(KX_EVENT_GPUS_DIRTY);
    f.control.ClearJournal();
    f.runtime->SetValue(bdf0, kAC, 92);
    EXPECT_EQ(f.Calls("Vyx2_FPS_Caps"), 0);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 92, 1, 40}));
}

TEST(FramerateRuntime, SwitchedOffItFailsToInitializeAndKeepsTheDriversTargets)
{
    FrameRate f;
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                             "framerate_runtime_component_NA", Platform::RegValue::String("True")));
    KxTest::CapturedLog log;
    EXPECT_EQ(f.runtime->Initialize(), 1);
    const auto texts = log.WrittenTexts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) {
                                return t.find("Initialize (FRAMERATE NOT SUPPORTED)") != std::string::npos;
                            }),
              1);
    ChangeBehindTheHost(0, 120, std::nullopt);
    f.control.ClearJournal();
    f.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(f.Calls("Vyx2_FPS_Settings_Reset"), 0);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 120, 1, 40}));
}

// The page's calls on the UI thread (here the test's thread) while the main
// thread applies a game's targets and handles GPU changes and the restore
// event. Every change reads the driver back under the runtime's lock, so
// once both are done the map equals what the driver holds.
constexpr std::uint32_t kApplyEvent = 0x9F20;

struct MainThreadWork {
    FramerateRuntime* runtime;
    FramerateSettingsByGpu game;
};

int ApplyOnMainThread(const EventArgs* args)
{
    auto* work = static_cast<MainThreadWork*>(args->context);
    work->runtime->ApplySettings(FramerateSettingsByGpu(work->game));
    return 0;
}

TEST(FramerateRuntime, PageCallsWhileTheMainThreadAppliesAGame)
{
    FrameRate f;
    f.Start();
    const int bdf0 = FrameRate::Bdf(0);
    const int bdf1 = FrameRate::Bdf(1);
    MainThreadWork work{f.runtime, {}};
    work.game.Entry(bdf0) = FramerateSetting{0, 0, 1, 1, 0, 1, 1, 144, 60, 0, 0, 0, 0};
    work.game.Entry(bdf1) = FramerateSetting{0, 0, 1, 1, 0, 0, 1, 75, 45, 0, 0, 0, 0};
    Core::EventManager* events = ServiceLocator::GetEventManager();
    events->RegisterEventHandler(ComponentId::GameManagerRuntime, kApplyEvent, &ApplyOnMainThread, &work);
    f.machine.Sync();

    constexpr int kRounds = 20;
    // Each round ends with a read of every GPU (the restore) and an apply,
    // so the map compared at the end is the runtime's own, not a fresh read.
    GpuRuntimeTest::WhileTheMainThreadWorks(
        kRounds,
        {KX_EVENT_GPUS_DIRTY, kApplyEvent, KX_EVENT_GD_HOTPLUG, KX_EVENT_RESTORE_FACTORY_DEFAULTS, kApplyEvent},
        [&](int i) {
            const FramerateSettingsByGpu copy = f.runtime->CloneSettings();
            EXPECT_EQ(copy.Size(), 4u);
            f.runtime->SetEnabled(bdf0, kDC, i % 2 == 0);
            f.runtime->SetValue(bdf1, kAC, 40 + i);
            f.runtime->SetValue(bdf0, kDC, 30 + i);
            if (i % 5 == 0)
                f.runtime->Reset(bdf1);
        });
    f.machine.Sync();
    events->UnregisterEventHandler(ComponentId::GameManagerRuntime, kApplyEvent, &work);

    EXPECT_EQ(Of(f.Record(0)), DriverTargets(0));
    EXPECT_EQ(Of(f.Record(1)), DriverTargets(1));
}

} // namespace
