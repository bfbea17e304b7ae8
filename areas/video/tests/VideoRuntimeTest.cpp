// The video runtime over the stand-in driver: the features merged over the
// GPUs, one set of values written to every GPU that takes it, battery video
// quality in the GPUs or in every power scheme, restoring defaults, the
// multimedia loaders, and the video-on-battery probe with its wait timer.
#include "areas/video/runtime/VideoRuntime.h"

#include "areas/video/tests/support/VideoTestSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime::VideoRuntime;
using namespace VideoTest;
using Core::PresetSupport;
using Platform::Hive;
namespace Registry = Platform::Registry;

constexpr const char* kSubgroup = "9596fb26-9850-41fd-ac3e-f7c3c00afd4b";
constexpr const char* kPlayback = "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4";
constexpr const char* kPowerSource = "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}";
constexpr const char* kPlaybackGuid = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
constexpr const char* kQualityInEffect = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";
constexpr const char* kSchemes[] = {"381b4222-f694-41f0-9685-ff5bb260df2e", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"};

const std::string kAllPresets = R"({ "presetMask": 255 })";
// "Default" and "Vivid" only; Stabilo and colour unsupported; Smoothra on by default.
const std::string kTwoPresets = R"({ "presetMask": 9, "stabilo": { "supported": false },
    "smoothra": { "default": true }, "color": { "supported": false } })";

// A private machine of the adapters with the library bound, the event manager
// running and the video runtime made.
class Video : public GpuRuntimeTest::RuntimeMachine<VideoRuntime> {
public:
    explicit Video(const std::vector<std::string>& adapters)
        : RuntimeMachine([adapters] { WriteMachine(adapters); }, &ServiceLocator::GetVideoRuntime,
                         {WMKX_SHOW, KX_EVENT_VIDEO_PLAYING_ON_BATTERY, KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE})
    {
    }

    static int Value(int adapter, const char* name) { return VideoTest::DriverValue(adapter, name); }
    static void DriverRefresh() { VideoTest::DriverRefresh(); }
    void PowerSetting(const char* guid, const std::string& data)
    {
        const auto parsed = Platform::ParseGuid(data);
        std::vector<std::uint8_t> bytes;
        if (parsed)
            bytes.assign(parsed->bytes.begin(), parsed->bytes.end());
        else
            bytes = {static_cast<std::uint8_t>(std::stoi(data)), 0, 0, 0};
        EXPECT_GE(Platform::BroadcastPowerSettingChange(guid, bytes), 1);
        machine.Sync();
    }
};

int Bit(int presetId)
{
    return *VideoRuntime::PresetToDriverBit(presetId);
}

// The presets' support merged over the GPUs that answer, and the features
// taken from the first GPU that offers them; a GPU that stops answering
// takes its presets and features with it at the next refresh.
TEST(VideoRuntimeMerge, PresetsAndFeaturesOverTheGpus)
{
    constexpr PresetSupport S = Core::Supported, P = Core::PartiallySupported, N = Core::NotSupported;
    struct Case {
        const char* what;
        std::vector<std::string> adapters;
        std::map<int, PresetSupport> presets;
        bool stabilo;
        bool stabiloDefault;
        bool smoothraDefault;
        bool color;
    };
    const Case cases[] = {
        {"all presets on both", {AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)},
         {{0, S}, {1, S}, {2, S}, {3, S}, {4, S}, {5, S}, {6, S}, {7, S}}, true, false, false, true},
        {"Default and Vivid on the second only",
         {AdapterJson(3, kAllPresets), AdapterJson(6, kTwoPresets)},
         {{0, S}, {1, P}, {2, P}, {3, P}, {4, P}, {5, P}, {6, S}, {7, P}}, true, false, false, true},
        {"a toggle only the second GPU offers takes its default",
         {AdapterJson(3, kTwoPresets), AdapterJson(6, R"({ "presetMask": 1, "stabilo": { "default": true } })")},
         {{0, S}, {1, N}, {2, N}, {3, N}, {4, N}, {5, N}, {6, P}, {7, N}}, true, true, true, true},
        {"a mask beyond the table and an empty one",
         {AdapterJson(3, R"({ "presetMask": 65535 })"), AdapterJson(6, R"({ "presetMask": 0 })")},
         {{0, P}, {1, P}, {2, P}, {3, P}, {4, P}, {5, P}, {6, P}, {7, P}}, true, false, false, true},
        {"no GPU answers", {AdapterJson(3, ""), AdapterJson(6, "")},
         {{0, N}, {1, N}, {2, N}, {3, N}, {4, N}, {5, N}, {6, N}, {7, N}}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v(c.adapters);
        v.Start();
        EXPECT_EQ(v.runtime->GetPresets().presets, c.presets);
        EXPECT_EQ(v.runtime->GetToggleFeature(VYX_MMD_STABILO).supported, c.stabilo);
        EXPECT_EQ(v.runtime->GetToggleFeature("stabilo").defaultValue, c.stabiloDefault);
        EXPECT_EQ(v.runtime->GetToggleFeature(VYX_MMD_SMOOTHRA).defaultValue, c.smoothraDefault);
        EXPECT_EQ(v.runtime->GetRangeFeature(VYX_MMD_COLOR).supported, c.color);
        EXPECT_EQ(v.runtime->GetRangeFeature("Hue"), Runtime::VideoRangeFeature{});
        EXPECT_EQ(v.runtime->GetToggleFeature(VYX_MMD_COLOR), Runtime::VideoToggleFeature{});
    }

    // The second GPU alone offered Stabilo; once it stops answering Stabilo
    // goes, and the first GPU's presets are all supported again.
    Video v({AdapterJson(3, R"({ "presetMask": 255, "stabilo": { "supported": false } })"), AdapterJson(6, kAllPresets)});
    v.Start();
    ASSERT_TRUE(v.runtime->GetToggleFeature(VYX_MMD_STABILO).supported);
    WriteMachine({AdapterJson(3, R"({ "presetMask": 9, "stabilo": { "supported": false } })"), AdapterJson(6, "")});
    Video::DriverRefresh();
    v.Post(KX_EVENT_GPUS_DIRTY);
    EXPECT_FALSE(v.runtime->GetToggleFeature(VYX_MMD_STABILO).supported);
    const auto presets = v.runtime->GetPresets().presets;
    EXPECT_EQ(presets.at(0), Core::Supported);
    EXPECT_EQ(presets.at(6), Core::Supported);
    EXPECT_EQ(presets.at(5), Core::NotSupported);
}

// The caps' ranges come from the first GPU that supports them; brightness
// floats are truncated, and floats that are not numbers read as 0 or the
// ends of the int range; a step below one (a "nan" reads as 0) is one, the
// least whole step. Counts beyond the records are read only so far.
TEST(VideoRuntimeMerge, RangesFromTheDriverAndBadRecords)
{
    Video v({AdapterJson(3, R"({ "presetMask": 255, "capsCount": 1000000, "sharpness": { "min": 1, "max": 3, "default": 3 },
                                  "brightness": { "min": -20.7, "max": "inf", "step": "nan", "default": 0.9 } })"),
             AdapterJson(6, R"({ "presetMask": 255, "capsCount": -3 })")});
    v.Start();
    EXPECT_EQ(v.runtime->GetRangeFeature(VYX_MMD_SHARPNESS), (Runtime::VideoRangeFeature{true, 1, 3, 1, 3, 3}));
    EXPECT_EQ(v.runtime->GetRangeFeature(VYX_MMD_BRIGHTNESS),
              (Runtime::VideoRangeFeature{true, -20, std::numeric_limits<int>::max(), 1, 0, 0}));
    EXPECT_EQ(v.runtime->GetPresets().presets.at(3), Core::Supported) << "the GPU with a negative count did not answer";
}

// A preset, a range or a toggle set is written to every GPU that answered;
// a GPU that does not offer the preset refuses it and keeps its own; ids
// outside the table change nothing; "Custom" with every custom value at its
// default opens the video page.
TEST(VideoRuntimeWrites, ValuesReachEveryWritableGpu)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kTwoPresets)});
    v.Start();
    EXPECT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}, {1, true}}));

    v.runtime->SetPreset(6);
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(6));
    EXPECT_EQ(Video::Value(1, VYX_MMD_PRESET), Bit(6));
    v.runtime->SetPreset(5);
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(5));
    EXPECT_EQ(Video::Value(1, VYX_MMD_PRESET), Bit(6)) << "Sports is not the second GPU's";
    for (int bad : {-1, 8, 99}) {
        v.runtime->SetPreset(bad);
        EXPECT_EQ(v.runtime->GetPresets().current, 5) << bad;
    }
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(5));

    v.runtime->SetRangeFeature(VYX_MMD_SHARPNESS, 3);
    v.runtime->SetRangeFeature(VYX_MMD_BRIGHTNESS, -7);
    v.runtime->SetToggleFeature(VYX_MMD_SMOOTHRA, false);
    v.runtime->SetRangeFeature(VYX_MMD_SHARPNESS, 99); // outside the range: the drivers refuse it
    for (int adapter : {0, 1}) {
        SCOPED_TRACE(adapter);
        EXPECT_EQ(Video::Value(adapter, VYX_MMD_SHARPNESS), 3);
        EXPECT_EQ(Video::Value(adapter, VYX_MMD_BRIGHTNESS), -7);
        EXPECT_EQ(Video::Value(adapter, VYX_MMD_SMOOTHRA), 0);
    }

    // Values a new context reads back are the ones written; kxdriver shows them.
    VyxApi::Unload();
    VyxApi::Load();
    EXPECT_EQ(Video::Value(1, VYX_MMD_BRIGHTNESS), -7);
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"video", "1"}, &shown), 0);
    for (const char* line : {"adapter 1  video presets  Default  Vivid\n", "  Preset 8  default 1\n",
                             "  Stabilo 0  not supported  default 0\n", "  Smoothra 0  default 1\n",
                             "  Sharpness 3  range 0..3 step 1  default 2\n",
                             "  Brightness -7  range -20..20 step 1  default 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"video", "7"}), 1);

    const auto shows = [&v] { return v.machine.Log().Of(WMKX_SHOW).size(); };
    v.runtime->SetPreset(7);
    v.machine.Sync();
    EXPECT_EQ(shows(), 0u) << "custom values changed";
    v.runtime->RestoreToDefault();
    v.runtime->SetPreset(7);
    v.machine.Sync();
    ASSERT_EQ(shows(), 1u);
    EXPECT_EQ(v.machine.Log().Of(WMKX_SHOW)[0].wParam, 12u);
    EXPECT_EQ(v.machine.Log().Of(WMKX_SHOW)[0].lParam, 14);
}

// Values changed in a GPU's driver from outside, without an event of the
// driver: the runtime announces the change once until it reads the values
// again, and its next query reads them.
TEST(VideoRuntimeWrites, AnOutsideChangeIsAnnouncedAndReadAgain)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    v.Start();
    ASSERT_EQ(v.runtime->GetPresets().current, 0);
    const auto announced = [&v] {
        v.machine.Sync();
        return v.machine.Log().Of(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE).size();
    };
    const std::string key = VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0));
    const auto driverHolds = [&](const char* name, std::uint32_t value) {
        ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, key, name, Platform::RegValue::Dword(value)));
    };
    ASSERT_EQ(announced(), 0u);

    driverHolds(VYX_MMD_PRESET, Bit(6));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return announced() == 1; }));
    driverHolds(VYX_MMD_SHARPNESS, 1);
    EXPECT_EQ(v.runtime->GetPresets().current, 6);
    EXPECT_EQ(v.runtime->GetRangeFeature(VYX_MMD_SHARPNESS).current, 1);
    EXPECT_EQ(Video::Value(1, VYX_MMD_PRESET), Bit(6)) << "brought in line";

    // Read: the next change is announced again.
    driverHolds(VYX_MMD_PRESET, Bit(5));
    ASSERT_TRUE(KxTest::WaitUntil([&] { return announced() >= 2; }));
    EXPECT_EQ(v.runtime->GetPresets().current, 5);
}

// Before a GPU answered, writes only change the runtime's values; a GPU whose
// value read fails while the values are brought in line leaves at the next
// write.
TEST(VideoRuntimeWrites, GpusThatDoNotAnswerAreNotWritten)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    v.control.FailCall("Vyx2_MMD_FeatureValues_Get", -1);
    v.runtime->SetPreset(4);
    EXPECT_TRUE(v.runtime->WritableGpus().empty());
    EXPECT_EQ(v.Calls("Vyx2_MMD_FeatureValues_Set"), 0);
    v.control.FailCall(nullptr, 0);

    v.Start();
    ASSERT_EQ(v.runtime->WritableGpus().size(), 2u);
    // The second GPU stops answering; the next read marks it.
    WriteMachine({AdapterJson(3, kAllPresets), AdapterJson(6, "")});
    Video::DriverRefresh();
    v.Post(KX_EVENT_GPUS_DIRTY);
    EXPECT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}, {1, false}}));
    v.control.ClearJournal();
    v.runtime->SetPreset(2);
    EXPECT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}}));
    EXPECT_EQ(v.Calls("Vyx2_MMD_FeatureValues_Set"), 1) << "the first GPU only";
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(2));
}

// A GPU change renews what the runtime knows per GPU: a removed GPU leaves
// the writable GPUs (no write to it fails), and the power options are read
// again, so a new GPU that keeps battery video quality itself gets it.
TEST(VideoRuntimeWrites, AGpuChangeRenewsTheWritableGpusAndThePowerOptions)
{
    const std::string vq = R"({ "presetMask": 255, "batteryAllVQSupported": true, "batteryAllVQDefault": false })";
    Video v({AdapterJson(3, vq, R"({ "NoOSPowerOptions": "0" })"), AdapterJson(6, vq, R"({ "NoOSPowerOptions": "0" })")});
    v.Start();
    ASSERT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}, {1, true}}));
    v.runtime->SetBatteryVideoQuality(true); // fills the power options of these GPUs

    // The second GPU goes; the first is replaced by one that keeps battery
    // video quality itself.
    WriteMachine({AdapterJson(7, vq, R"({ "NoOSPowerOptions": "1" })")});
    // The system reports it; the host announces the GPUs' change.
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED, 0));
    v.machine.Sync();
    v.machine.Sync();
    ASSERT_EQ(ServiceLocator::GetSystemServices()->GetGPUsBDFs().size(), 1u);
    EXPECT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}}));

    KxTest::CapturedLog log;
    v.control.ClearJournal();
    const std::uint32_t activations = Platform::PowerActivationCount();
    v.runtime->SetPreset(2);
    v.runtime->SetBatteryVideoQuality(true);
    EXPECT_EQ(v.Calls("Vyx2_MMD_FeatureValues_Set"), 2) << "the preset and BatteryAllVQ, on the one GPU";
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(2));
    EXPECT_EQ(Video::Value(0, VYX_MMD_BATTERY_ALL_VQ), 1);
    EXPECT_EQ(Platform::PowerActivationCount(), activations) << "no GPU leaves it to the system any more";
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
}

// A GPU still listed but no longer present (powered off) leaves the writable
// GPUs at the change as a removed one does: nothing is written to it.
TEST(VideoRuntimeWrites, AGpuNoLongerPresentIsNotWritten)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    v.Start();
    ASSERT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}, {1, true}}));
    std::string off = AdapterJson(6, kAllPresets);
    const std::string present = R"("present": 1)";
    ASSERT_NE(off.find(present), std::string::npos);
    off.replace(off.find(present), present.size(), R"("present": 0)");
    WriteMachine({AdapterJson(3, kAllPresets), off});
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED, 0));
    v.machine.Sync();
    v.machine.Sync();
    const auto gpus = ServiceLocator::GetSystemServices()->GetGPUs();
    ASSERT_EQ(gpus.size(), 2u) << "still listed";
    ASSERT_EQ(gpus[1].present, 0);
    EXPECT_EQ(v.runtime->WritableGpus(), (std::map<int, bool>{{0, true}}));
    v.control.ClearJournal();
    v.runtime->SetPreset(2);
    const auto sets = v.CallsOf("Vyx2_MMD_FeatureValues_Set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(2));
    EXPECT_NE(Video::Value(1, VYX_MMD_PRESET), Bit(2));
}

// A preset bit the table does not know, read from the driver, keeps the
// current preset (and the other GPU is not written for it).
TEST(VideoRuntimeWrites, AnUnknownPresetBitKeepsTheCurrentPreset)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    v.Start();
    v.runtime->SetPreset(6);
    for (std::uint32_t bit : {0x100u, 0x03u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bit);
        ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0)),
                                       VYX_MMD_PRESET, Platform::RegValue::Dword(bit)));
        v.Post(KX_EVENT_GD_QUERYVIDEOVALUES);
        EXPECT_EQ(v.runtime->GetPresets().current, 6);
        EXPECT_EQ(Video::Value(1, VYX_MMD_PRESET), Bit(6));
    }
}

// Battery video quality: GPUs whose "NoOSPowerOptions" is "1" keep it
// themselves (BatteryAllVQ), for the others every power scheme's video
// playback setting is written and the active scheme applied again. A GPU
// whose value cannot be read counts as leaving it to the system.
TEST(VideoRuntimePower, BatteryVideoQualityInTheGpusOrTheSchemes)
{
    const std::string vq = R"({ "presetMask": 255, "batteryAllVQSupported": true, "batteryAllVQDefault": false })";
    const std::string kept = R"({ "NoOSPowerOptions": "1" })";
    const std::string osKept = R"({ "NoOSPowerOptions": "0" })";
    struct Case {
        const char* what;
        std::vector<std::string> adapters;
        bool on;
        std::vector<int> batteryAllVQ; // per adapter
        int schemeIndex;               // -1: the schemes are not written
    };
    const Case cases[] = {
        {"both GPUs keep it, on", {AdapterJson(3, vq, kept), AdapterJson(6, vq, kept)}, true, {1, 1}, -1},
        {"both GPUs keep it, off", {AdapterJson(3, vq, kept), AdapterJson(6, vq, kept)}, false, {0, 0}, -1},
        {"the system keeps it, on", {AdapterJson(3, vq, osKept), AdapterJson(6, vq, osKept)}, true, {0, 0}, 0},
        {"the system keeps it, off", {AdapterJson(3, vq, osKept), AdapterJson(6, vq, osKept)}, false, {0, 0}, 2},
        {"the first keeps it, the second's value is missing",
         {AdapterJson(3, vq, kept), AdapterJson(6, vq)}, true, {1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v(c.adapters);
        for (const char* scheme : kSchemes)
            ASSERT_TRUE(Platform::PowerWriteValueIndex(scheme, kSubgroup, kPlayback, true, 1));
        v.Start();
        const std::uint32_t activations = Platform::PowerActivationCount();
        v.runtime->SetBatteryVideoQuality(c.on);
        for (int adapter : {0, 1})
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_BATTERY_ALL_VQ), c.batteryAllVQ[static_cast<size_t>(adapter)])
                << adapter;
        for (const char* scheme : kSchemes)
            for (bool ac : {true, false})
                EXPECT_EQ(Platform::PowerReadValueIndex(scheme, kSubgroup, kPlayback, ac, 99),
                          c.schemeIndex < 0 ? (ac ? 1u : 99u) : static_cast<std::uint32_t>(c.schemeIndex))
                    << scheme << (ac ? " AC" : " DC");
        EXPECT_EQ(Platform::PowerActivationCount(), activations + (c.schemeIndex < 0 ? 0 : 1));
    }
}

// Whether video quality is in effect: the system's last notified
// video-playback setting for GPUs that leave it to the system, BatteryAllVQ
// on battery for those that keep it.
TEST(VideoRuntimePower, VideoQualityInEffect)
{
    const std::string vq = R"({ "presetMask": 255, "batteryAllVQSupported": true, "batteryAllVQDefault": false })";
    Video v({AdapterJson(3, vq, R"({ "NoOSPowerOptions": "1" })"), AdapterJson(6, vq)});
    v.Start();
    EXPECT_TRUE(v.runtime->IsVideoQualityAvailable()) << "on mains power";
    EXPECT_FALSE(v.runtime->IsVideoQualityAvailableOnAllGpus()) << "nothing notified yet";
    v.PowerSetting(kPowerSource, "1");
    EXPECT_FALSE(v.runtime->IsVideoQualityAvailable()) << "on battery with BatteryAllVQ off";
    // Records of the wrong length are no notification.
    v.PowerSetting(kPowerSource, kQualityInEffect);
    v.PowerSetting(kPlaybackGuid, "1");
    EXPECT_FALSE(v.runtime->IsVideoQualityAvailable()) << "still on battery";
    EXPECT_FALSE(v.runtime->IsVideoQualityAvailableOnAllGpus()) << "still nothing notified";
    v.PowerSetting(kPlaybackGuid, kQualityInEffect);
    v.runtime->SetToggleFeature(VYX_MMD_BATTERY_ALL_VQ, true);
    EXPECT_TRUE(v.runtime->IsVideoQualityAvailable());
    EXPECT_TRUE(v.runtime->IsVideoQualityAvailableOnAllGpus());
    v.PowerSetting(kPlaybackGuid, "{00000000-0000-0000-0000-000000000001}");
    EXPECT_FALSE(v.runtime->IsVideoQualityAvailableOnAllGpus());
}

// Restoring defaults: every value that differs from its default is written
// back, the preset last, then the system's defaults of the video-playback
// setting into every scheme that has them; the factory-defaults event does
// the same.
TEST(VideoRuntimeRestore, DefaultsComeBack)
{
    struct Case {
        const char* what;
        std::function<void(Video&)> restore;
    };
    const Case cases[] = {
        {"RestoreToDefault", [](Video& v) { v.runtime->RestoreToDefault(); }},
        {"the factory-defaults event", [](Video& v) { v.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v({AdapterJson(3, R"({ "presetMask": 255, "defaultPresetBit": 16, "currentPresetBit": 16 })"),
                 AdapterJson(6, R"({ "presetMask": 255, "defaultPresetBit": 16, "currentPresetBit": 16 })")});
        ASSERT_TRUE(Platform::PowerWriteDefaultIndex(kSchemes[0], kSubgroup, kPlayback, true, 1));
        ASSERT_TRUE(Platform::PowerWriteDefaultIndex(kSchemes[0], kSubgroup, kPlayback, false, 2));
        ASSERT_TRUE(Platform::PowerWriteValueIndex(kSchemes[1], kSubgroup, kPlayback, true, 0));
        v.Start();
        v.runtime->SetPreset(6);
        v.runtime->SetRangeFeature(VYX_MMD_COLOR, 0);
        v.runtime->SetRangeFeature(VYX_MMD_BRIGHTNESS, 11);
        v.runtime->SetToggleFeature(VYX_MMD_STABILO, true);
        v.runtime->SetBatteryVideoQuality(false);
        v.control.ClearJournal();
        c.restore(v);
        for (int adapter : {0, 1}) {
            SCOPED_TRACE(adapter);
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_PRESET), 0x10);
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_COLOR), 2);
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_BRIGHTNESS), 0);
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_STABILO), 0);
        }
        EXPECT_EQ(v.CallsOf("Vyx2_MMD_FeatureValues_Set").size(), 8u) << "four values on two GPUs, nothing else";
        EXPECT_EQ(Platform::PowerReadValueIndex(kSchemes[0], kSubgroup, kPlayback, true, 99), 1u);
        EXPECT_EQ(Platform::PowerReadValueIndex(kSchemes[0], kSubgroup, kPlayback, false, 99), 2u);
        EXPECT_EQ(Platform::PowerReadValueIndex(kSchemes[1], kSubgroup, kPlayback, true, 99), 2u)
            << "a scheme without defaults keeps its index";
    }
}

// The multimedia loaders: when the caps call fails, the loader of the
// switchable-graphics type is started by its full path (blanks and all) with
// "-h -i" and the call made again; without switchable graphics nothing is
// started and every query asks again. A loader whose command line would not
// fit 260 characters is logged and not started.
TEST(VideoRuntimeLoader, StartsTheLoaderWhenTheDriverDoesNotAnswer)
{
    const std::string needsLoader = R"({ "presetMask": 255, "needsLoader": true })";
    const auto started = [](const char* loader) {
        return Platform::ReadFile(Platform::MachineRoot() / "programs" / (std::string(loader) + ".log")).value_or("");
    };
    // The host's programs in a folder of the machine, the loaders among them.
    const auto programs = [](const std::string& folder) {
        const auto dir = Platform::MachineRoot() / folder;
        std::filesystem::create_directories(dir);
        for (const char* loader : {"Pendrel", "PendrelSwapraDiscrete"}) {
            std::error_code error;
            std::filesystem::create_symlink(KxTest::BinDir() / loader, dir / loader, error);
            EXPECT_FALSE(error) << error.message();
        }
        ServiceLocator::GetPreferences()->SetApplicationDirectory(QString::fromStdString(dir.string()));
        return dir;
    };
    {
        Video v({AdapterJson(3, needsLoader)});
        programs("Program Files/KX");
        v.Start();
        EXPECT_EQ(started("Pendrel"), "");
        EXPECT_EQ(started("PendrelSwapraDiscrete"), "");
        EXPECT_EQ(v.runtime->GetPresets().presets.at(0), Core::NotSupported);
        v.control.ClearJournal();
        v.runtime->GetPresets();
        EXPECT_EQ(v.Calls("Vyx2_MMD_Features_Caps"), 2) << "stale caps are asked again, twice for the failure";
    }
    {
        Video v({AdapterJson(3, needsLoader, "{}", "Swapra;MMVideo")});
        programs("Program Files/KX");
        v.Start();
        EXPECT_TRUE(KxTest::WaitUntil([&] { return started("PendrelSwapraDiscrete") == "-h -i\n"; }))
            << started("PendrelSwapraDiscrete");
        EXPECT_EQ(started("Pendrel"), "");
        // The caps are asked again until the loader's work shows.
        EXPECT_TRUE(KxTest::WaitUntil([&] { return v.runtime->GetPresets().presets.at(0) == Core::Supported; }));
        v.control.ClearJournal();
        v.runtime->GetPresets();
        EXPECT_EQ(v.Calls("Vyx2_MMD_Features_Caps"), 0) << "answered caps are kept";
    }
    // "<folder>/PendrelSwapraDiscrete -h -i" of 259 characters fits, of 260 not.
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits" : "too long");
        Video v({AdapterJson(3, needsLoader, "{}", "Swapra;MMVideo")});
        const std::string base = Platform::MachineRoot().string() + "/";
        const std::size_t tail = std::string("/PendrelSwapraDiscrete -h -i").size();
        const std::size_t length = (fits ? 259 : 260) - tail - base.size();
        ASSERT_LT(length, 255u) << "the machine root's own path is too long for this test";
        std::string folder(length, 'p');
        folder[length / 2] = '/'; // two names, each within a file name's limit
        const auto dir = programs(folder);
        ASSERT_EQ((dir / "PendrelSwapraDiscrete").string().size() + std::string(" -h -i").size(), fits ? 259u : 260u);
        KxTest::CapturedLog log;
        v.Start();
        if (fits) {
            EXPECT_TRUE(KxTest::WaitUntil([&] { return started("PendrelSwapraDiscrete") == "-h -i\n"; }))
                << started("PendrelSwapraDiscrete");
        }
        bool logged = false;
        for (const std::string& line : log.Lines())
            logged = logged || line.find("Load PendrelSwapraDiscrete failed: the path is longer than 259 characters") !=
                                   std::string::npos;
        EXPECT_EQ(logged, !fits);
        if (!fits) {
            EXPECT_EQ(started("PendrelSwapraDiscrete"), "") << "not started";
        }
    }
}

TEST(VideoRuntimeProbe, WaitAfterAReport)
{
    const struct {
        double hours;
        unsigned ms;
    } cases[] = {
        {0, 86400000u},
        {-1, 86400000u},
        {std::numeric_limits<double>::quiet_NaN(), 86400000u},
        {std::numeric_limits<double>::infinity(), 0x7FFFFFFFu},
        {1e300, 0x7FFFFFFFu},
        {0.5, 1800000u},
        {1e-9, 1u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoRuntime::ProbeWaitMs(c.hours), c.ms) << c.hours;
}

// The probe: armed on battery with video quality in effect (1), the driver's
// report (2) posts the notification event once, disarms it (0) and starts the
// wait; after the wait the probe is armed again, and a second report starts
// a new wait. A value outside the three states is no report. On mains power
// the probe stays idle.
TEST(VideoRuntimeProbe, ArmedReportedAndArmedAgainAfterTheWait)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    // 0.2 s in hours: long enough to see the wait, short enough for a test.
    ASSERT_TRUE(Registry::SetValue(Hive::CurrentUser, RegistryAccess::kHostKey, "KX_VideoProbe_Interval",
                                   Platform::RegValue::String("0.0000555")));
    v.Start();
    v.PowerSetting(kPlaybackGuid, kQualityInEffect);
    EXPECT_EQ(v.runtime->ProbeState(), 0) << "on mains power";
    v.PowerSetting(kPowerSource, "1");
    ASSERT_EQ(v.runtime->ProbeState(), 1);
    EXPECT_EQ(Video::Value(0, VYX_MMD_VIDEO_PROBE), 1);
    EXPECT_EQ(Video::Value(1, VYX_MMD_VIDEO_PROBE), 1);

    // A value the driver should not report changes nothing.
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0)),
                                   VYX_MMD_VIDEO_PROBE, Platform::RegValue::Dword(7)));
    v.Post(KX_EVENT_GD_QUERYVIDEOVALUES);
    EXPECT_EQ(v.runtime->ProbeState(), 1);

    const auto reports = [&v] { return v.machine.Log().Of(KX_EVENT_VIDEO_PLAYING_ON_BATTERY).size(); };
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"video-played"}), 0);
    ASSERT_TRUE(KxTest::WaitUntil([&] { return reports() == 1; }));
    // Armed again once the wait is over.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return v.runtime->ProbeState() == 1 && !v.runtime->ProbeTimerRunning(); }));
    EXPECT_EQ(Video::Value(1, VYX_MMD_VIDEO_PROBE), 1);
    EXPECT_EQ(reports(), 1u);
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"video-played"}), 0);
    ASSERT_TRUE(KxTest::WaitUntil([&] { return reports() == 2; }));

    // Mains power ends the wait; Destroy disarms the drivers' probe.
    v.PowerSetting(kPowerSource, "0");
    EXPECT_FALSE(v.runtime->ProbeTimerRunning());
    v.PowerSetting(kPowerSource, "1");
    EXPECT_EQ(v.runtime->ProbeState(), 1);
    v.runtime->Destroy();
    EXPECT_EQ(Video::Value(0, VYX_MMD_VIDEO_PROBE), 0);
    EXPECT_FALSE(v.runtime->ProbeTimerRunning());
}

// The probe is armed only while the machine runs on battery with video
// quality in effect; when either ends, an armed probe is disarmed in the
// drivers too, so no video on battery asks to switch off what is off.
// Switching to battery where battery favours power saving leaves it idle:
// the system's new video-playback value comes ahead of the source change.
TEST(VideoRuntimeProbe, DisarmedWhenTheConditionsEnd)
{
    const std::string saving = Platform::PowerVideoPlaybackValueGuid(2);
    struct Case {
        const char* what;
        std::uint32_t batteryIndex; // the schemes' DC index of the video-playback setting
        std::function<void(Video&)> change;
    };
    const Case cases[] = {
        {"battery favours power saving", 2,
         [](Video&) { ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kPowerSource, "1"}), 0); }},
        {"on battery, power saving announced", 0,
         [&saving](Video& v) {
             ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kPowerSource, "1"}), 0);
             v.machine.Sync();
             ASSERT_EQ(v.runtime->ProbeState(), 1);
             ASSERT_EQ(Video::Value(1, VYX_MMD_VIDEO_PROBE), 1);
             v.PowerSetting(kPlaybackGuid, saving);
         }},
        {"on battery, back on mains", 0,
         [](Video& v) {
             v.PowerSetting(kPowerSource, "1");
             ASSERT_EQ(v.runtime->ProbeState(), 1);
             ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", kPowerSource, "0"}), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
        for (const char* scheme : kSchemes) {
            ASSERT_TRUE(Platform::PowerWriteValueIndex(scheme, kSubgroup, kPlayback, true, 0));
            ASSERT_TRUE(Platform::PowerWriteValueIndex(scheme, kSubgroup, kPlayback, false, c.batteryIndex));
        }
        v.Start();
        v.PowerSetting(kPlaybackGuid, kQualityInEffect);
        ASSERT_EQ(v.runtime->ProbeState(), 0) << "on mains power";
        c.change(v);
        v.machine.Sync();
        EXPECT_EQ(v.runtime->ProbeState(), 0);
        for (int adapter : {0, 1})
            EXPECT_EQ(Video::Value(adapter, VYX_MMD_VIDEO_PROBE), 0) << adapter;
        EXPECT_FALSE(v.runtime->ProbeTimerRunning());
    }
}

// Without an interval preference the wait after a report is 24 hours;
// Destroy while it runs kills its timer and disarms the drivers' probe.
TEST(VideoRuntimeProbe, TheDefaultWaitEndsWithDestroy)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    v.Start();
    v.PowerSetting(kPlaybackGuid, kQualityInEffect);
    v.PowerSetting(kPowerSource, "1");
    ASSERT_EQ(v.runtime->ProbeState(), 1);
    EXPECT_EQ(v.runtime->ProbeTimerMs(), 0u);
    const auto reports = [&v] { return v.machine.Log().Of(KX_EVENT_VIDEO_PLAYING_ON_BATTERY).size(); };
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"video-played"}), 0);
    ASSERT_TRUE(KxTest::WaitUntil([&] { return v.runtime->ProbeTimerRunning() && reports() == 1; }));
    v.machine.Sync();
    EXPECT_EQ(v.runtime->ProbeTimerMs(), 86400000u);
    EXPECT_EQ(v.runtime->ProbeState(), 0);
    EXPECT_EQ(reports(), 1u);

    // Another report during the wait is not taken: the drivers' probe is not
    // armed, and a report the driver makes anyway raises nothing.
    EXPECT_NE(KxTest::RunTool("kxdriver", {"video-played"}), 0) << "no adapter's probe is armed";
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0)),
                                   VYX_MMD_VIDEO_PROBE, Platform::RegValue::Dword(2)));
    v.Post(KX_EVENT_GD_QUERYVIDEOVALUES);
    v.machine.Sync();
    EXPECT_EQ(reports(), 1u);
    EXPECT_EQ(v.runtime->ProbeState(), 0);
    EXPECT_EQ(Video::Value(1, VYX_MMD_VIDEO_PROBE), 0);
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0)),
                                   VYX_MMD_VIDEO_PROBE, Platform::RegValue::Dword(0)));

    // Destroy kills the wait's timer itself: it is no longer there to kill.
    const int timer = v.runtime->ProbeTimerId();
    ASSERT_NE(timer, 0);
    v.runtime->Destroy();
    EXPECT_FALSE(v.runtime->ProbeTimerRunning());
    EXPECT_EQ(v.runtime->ProbeTimerMs(), 0u);
    EXPECT_EQ(ServiceLocator::GetEventManager()->HandlerCount(static_cast<int>(ComponentId::VideoRuntime), timer), 0);
    EXPECT_EQ(ServiceLocator::GetEventManager()->KillTimerEvent(timer), 1) << "the timer still ran";
    for (int adapter : {0, 1})
        EXPECT_EQ(Video::Value(adapter, VYX_MMD_VIDEO_PROBE), 0) << adapter;
}

// Page calls on the UI thread while the main thread handles the driver's
// and the power events.
TEST(VideoRuntimeThreads, PageCallsWhileEventsArrive)
{
    Video v({AdapterJson(3, kAllPresets), AdapterJson(6, kTwoPresets)});
    v.Start();
    GpuRuntimeTest::WhileTheMainThreadWorks(
        40, {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_QUERYVIDEOVALUES, KX_EVENT_VIDEO_VALUES}, [&v](int round) {
            v.runtime->SetPreset(round % 2 ? 6 : 0);
            v.runtime->SetRangeFeature(VYX_MMD_SHARPNESS, round % 4);
            EXPECT_EQ(v.runtime->GetPresets().presets.size(), 8u);
            v.runtime->IsVideoQualityAvailableOnAllGpus();
        });
    v.machine.Sync();
    EXPECT_EQ(Video::Value(0, VYX_MMD_PRESET), Bit(6));
    EXPECT_EQ(Video::Value(1, VYX_MMD_SHARPNESS), 3);
}

} // namespace
