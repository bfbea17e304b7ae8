// The video page's controller and models over the video runtime and the
// stand-in driver: the offered presets, the user's writes reaching every
// GPU, refreshes that only store what the driver holds, the notices that
// switch battery video quality on, and the page following the GPUs' support.
#include "areas/video/pages/VideoUI.h"

#include "areas/video/pages/VideoTile.h"
#include "areas/video/runtime/VideoRuntime.h"
#include "areas/video/tests/support/VideoTestSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MarkedEvents.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace VideoTest;
using UI_Video::ProfileModel;
using UI_Video::RangeFeatureModel;
using UI_Video::ToggleFeatureModel;
using UI_Video::VideoModel;
using UI_Video::VideoUI;

constexpr std::uint32_t kMarker = 0x9F02;
constexpr const char* kSubgroup = "9596fb26-9850-41fd-ac3e-f7c3c00afd4b";
constexpr const char* kPlayback = "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4";
constexpr const char* kScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";

const std::string kAllPresets = R"({ "presetMask": 255, "sharpness": { "min": 0, "max": 3, "default": 1 } })";
const std::string kTwoPresets = R"({ "presetMask": 9, "stabilo": { "supported": false } })";

// The page's preset list as "<id> <name> <support>".
std::vector<std::string> Presets(const VideoModel& model)
{
    std::vector<std::string> lines;
    for (QObject* object : model.presets()) {
        auto* preset = qobject_cast<ProfileModel*>(object);
        lines.push_back(std::to_string(preset->profileIndex()) + " " + preset->name().toStdString() + " " +
                        std::to_string(preset->supported()));
    }
    return lines;
}

class VideoPage : public ::testing::Test {
protected:
    void Open(const std::vector<std::string>& adapters)
    {
        machine = std::make_unique<GpuRuntimeTest::RuntimeMachine<Runtime::VideoRuntime>>(
            [adapters] { WriteMachine(adapters); }, &ServiceLocator::GetVideoRuntime);
        machine->Start();
        events.emplace(kMarker);
        ui = std::make_unique<VideoUI>();
        ASSERT_EQ(ui->ConnectModel(nullptr, Foundations::LauncherShell), 0);
        model = ui->Model();
        ASSERT_NE(model, nullptr);
    }
    ~VideoPage() override { Close(); }

    // Unloads the page; an event the main thread was handing to the page
    // meanwhile is let through before the machine goes.
    void Close()
    {
        if (ui) {
            ui->Unload(Foundations::LauncherShell);
            Post(kMarker);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui.reset();
        events.reset();
        machine.reset();
    }

    // Posts the event; the UI thread runs until the page has handled it.
    void Post(std::uint32_t eventId) { events->Post(eventId); }
    int Writes() { return machine->Calls("Vyx2_MMD_FeatureValues_Set"); }

    int argc = 1;
    char name[16] = "video_page";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::unique_ptr<GpuRuntimeTest::RuntimeMachine<Runtime::VideoRuntime>> machine;
    std::unique_ptr<VideoUI> ui;
    VideoModel* model = nullptr;
    std::optional<KxTest::MarkedEvents> events;
};

// The offered presets in preset order with their support; a preset no GPU
// offers is not listed; the partial ones are known to the page.
TEST(VideoPresetNames, EightNamesByPresetId)
{
    const char* expected[] = {"Default", "Cinema Classic", "Enhanced", "Home Video",
                              "Outdoor", "Sports",         "Vivid",    "Custom"};
    ASSERT_EQ(Core::VideoPresetCount, 8);
    for (int i = 0; i < Core::VideoPresetCount; ++i)
        EXPECT_STREQ(Core::VideoPresetNames[i], expected[i]);
}

TEST_F(VideoPage, PresetsTheGpusOffer)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kTwoPresets)});
    EXPECT_EQ(Presets(*model), (std::vector<std::string>{"0 Default 0", "1 Cinema Classic 1", "2 Enhanced 1",
                                                        "3 Home Video 1", "4 Outdoor 1", "5 Sports 1", "6 Vivid 0",
                                                        "7 Custom 1"}));
    const struct {
        int index;
        bool partial;
    } cases[] = {{0, false}, {1, true}, {6, false}, {7, true}, {-1, false}, {99, false}};
    for (const auto& c : cases)
        EXPECT_EQ(model->IsPresetPartiallySupported(c.index), c.partial) << c.index;
    EXPECT_TRUE(model->demoModeSupported());
    ASSERT_NE(model->stabiloModel(), nullptr);
    EXPECT_TRUE(model->stabiloModel()->supported()) << "the first GPU offers it";
    ASSERT_NE(model->sharpnessModel(), nullptr);
    EXPECT_EQ(model->sharpnessModel()->maximum(), 3);
    EXPECT_EQ(model->sharpnessModel()->current(), 1);
    EXPECT_EQ(model->brightnessModel()->minimum(), -20);
}

TEST_F(VideoPage, NoPresetOfferedGivesAnEmptyList)
{
    Open({AdapterJson(3, R"({ "presetMask": 0 })")});
    EXPECT_TRUE(model->presets().isEmpty());
}

// What the user changes reaches every GPU that takes it, once; the page
// writes nothing for an index or a value the drivers do not have, nor for
// the value it already shows.
TEST_F(VideoPage, TheUsersChangesReachEveryGpu)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    machine->control.ClearJournal();
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* feature;
        int value; // on both GPUs
        int writes;
    };
    const Case cases[] = {
        {"a preset from the page", [&] { model->setProperty("currentPresetIndex", 6); }, VYX_MMD_PRESET, 0x08, 2},
        {"the same preset again", [&] { model->setProperty("currentPresetIndex", 6); }, VYX_MMD_PRESET, 0x08, 0},
        {"no preset -1", [&] { model->setCurrentPresetIndex(-1, true); }, VYX_MMD_PRESET, 0x08, 0},
        {"no preset 99", [&] { model->setProperty("currentPresetIndex", 99); }, VYX_MMD_PRESET, 0x08, 0},
        {"demo mode", [&] { model->setProperty("demoModeChecked", true); }, VYX_MMD_DEMO_MODE, 1, 2},
        {"sharpness", [&] { model->SetSharpnessValue(3); }, VYX_MMD_SHARPNESS, 3, 2},
        {"sharpness outside the range", [&] { model->SetSharpnessValue(4); }, VYX_MMD_SHARPNESS, 3, 0},
        {"colour", [&] { model->SetColorValue(0); }, VYX_MMD_COLOR, 0, 2},
        {"brightness", [&] { model->SetBrightnessValue(-12); }, VYX_MMD_BRIGHTNESS, -12, 2},
        {"Stabilo", [&] { model->SetStabiloStatus(true); }, VYX_MMD_STABILO, 1, 2},
        {"Smoothra unchanged", [&] { model->SetSmoothraVideoStatus(false); }, VYX_MMD_SMOOTHRA, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = Writes();
        c.change();
        EXPECT_EQ(Writes() - before, c.writes);
        EXPECT_EQ(DriverValue(0, c.feature), c.value);
        EXPECT_EQ(DriverValue(1, c.feature), c.value);
    }
    EXPECT_EQ(model->currentPresetIndex(), 6);
    EXPECT_EQ(model->sharpnessModel()->current(), 3);

    // Restoring the defaults writes them and shows them.
    model->RestoreToDefault();
    EXPECT_EQ(DriverValue(1, VYX_MMD_SHARPNESS), 1);
    EXPECT_EQ(model->sharpnessModel()->current(), 1);
    EXPECT_EQ(model->currentPresetIndex(), 0);
    EXPECT_FALSE(model->stabiloModel()->current());
}

// A write the driver refuses (as `kxdriver fail` makes it) is logged, and
// the page shows what the driver kept: a range, a switch and a preset.
TEST_F(VideoPage, ARefusedWriteIsLoggedAndShowsWhatTheDriverKept)
{
    Open({AdapterJson(3, kAllPresets)});
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* feature;
        std::function<int()> shown;
    };
    const Case cases[] = {
        {"brightness", [&] { model->SetBrightnessValue(-12); }, VYX_MMD_BRIGHTNESS,
         [&] { return model->brightnessModel()->current(); }},
        {"Stabilo", [&] { model->SetStabiloStatus(!model->stabiloModel()->current()); }, VYX_MMD_STABILO,
         [&] { return model->stabiloModel()->current() ? 1 : 0; }},
        {"a preset", [&] { model->setProperty("currentPresetIndex", 6); }, VYX_MMD_PRESET,
         [&] { return model->currentPresetIndex(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int kept = DriverValue(0, c.feature);
        const int shown = c.shown(); // what the driver holds, as the page shows it
        std::string error;
        ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_MMD_FeatureValues_Set", -3, &error)) << error;
        KxTest::CapturedLog log;
        c.change();
        ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_MMD_FeatureValues_Set", 0, &error)) << error;
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("The driver refused the video feature " + std::string(c.feature) + " of adapter 0 (-3)") !=
                   std::string::npos;
        }));
        EXPECT_EQ(DriverValue(0, c.feature), kept);
        EXPECT_EQ(c.shown(), shown);
    }
}

// What another part of the host or the driver changed is shown by the next
// refresh, which writes nothing back: not the preset, not demo mode.
TEST_F(VideoPage, ARefreshStoresWhatTheDriverHoldsAndWritesNothing)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    QSignalSpy presetSpy(model, &VideoModel::currentPresetIndexChanged);
    QSignalSpy demoSpy(model, &VideoModel::demoModeChanged);
    // The tray applies a preset and switches demo mode on behind the page.
    Runtime::VideoRuntime* runtime = ServiceLocator::GetVideoRuntime();
    runtime->SetPreset(5);
    runtime->SetToggleFeature(VYX_MMD_DEMO_MODE, true);
    runtime->SetRangeFeature(VYX_MMD_COLOR, 1);
    machine->control.ClearJournal();
    Post(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE);
    EXPECT_EQ(model->currentPresetIndex(), 5);
    EXPECT_TRUE(model->demoModeChecked());
    EXPECT_EQ(model->colorModel()->current(), 1);
    EXPECT_EQ(presetSpy.count(), 1);
    EXPECT_EQ(demoSpy.count(), 1);
    EXPECT_EQ(Writes(), 0);

    // Values another program wrote into the drivers arrive with the driver's event.
    for (int adapter : {0, 1})
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                                 VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(adapter)),
                                                 VYX_MMD_DEMO_MODE, Platform::RegValue::Dword(0)));
    machine->control.ClearJournal();
    Post(KX_EVENT_VIDEO_VALUES);
    EXPECT_FALSE(model->demoModeChecked());
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(DriverValue(0, VYX_MMD_DEMO_MODE), 0);
}

// Values changed in the driver from outside, with no event of the driver:
// the page follows them while it shows, and reads them as it shows again
// after a change while it was hidden. It writes nothing back.
TEST_F(VideoPage, OutsideChangesReachThePageShownAndHidden)
{
    Open({AdapterJson(3, kAllPresets)});
    const std::string key = VyxSim::MultimediaKey(*VyxSim::LoadMachine().FindAdapter(0));
    const auto driverHolds = [&](const char* name, std::uint32_t value) {
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, name,
                                                 Platform::RegValue::Dword(value)));
    };
    ui->Show(Foundations::LauncherShell);
    ASSERT_EQ(model->currentPresetIndex(), 0);
    machine->control.ClearJournal();

    driverHolds(VYX_MMD_PRESET, 0x08);
    driverHolds(VYX_MMD_SHARPNESS, 3);
    EXPECT_TRUE(KxTest::RunEventsUntil(
        [&] { return model->currentPresetIndex() == 6 && model->sharpnessModel()->current() == 3; }, 60000))
        << "shown: preset " << model->currentPresetIndex() << ", sharpness " << model->sharpnessModel()->current();

    ui->Hide(Foundations::LauncherShell);
    driverHolds(VYX_MMD_PRESET, 0x04);
    driverHolds(VYX_MMD_STABILO, 1);
    ui->Show(Foundations::LauncherShell);
    EXPECT_EQ(model->currentPresetIndex(), 5) << "read as it shows";
    EXPECT_TRUE(model->stabiloModel()->current());
    Post(kMarker);
    EXPECT_EQ(Writes(), 0);
}

// The error page and the question: a refresh shows them without writing;
// the user clearing either (false) switches battery video quality on, which
// for GPUs that leave it to the system writes every power scheme's
// video-playback setting; setting them writes nothing.
TEST_F(VideoPage, ClearingTheNoticesSwitchesBatteryVideoQualityOn)
{
    const struct {
        const char* property;
        bool value;
        bool written;
    } cases[] = {
        {"errorPageVisible", true, false},
        {"errorPageVisible", false, true},
        {"enableVQVisible", true, false},
        {"enableVQVisible", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + (c.value ? " true" : " false"));
        Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
        ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, kSubgroup, kPlayback, true, 2));
        // Nothing notified yet: video quality is not in effect.
        EXPECT_TRUE(model->errorPageVisible());
        EXPECT_TRUE(model->enableVQVisible());
        if (c.value) {
            // Shown again after the user cleared it.
            model->setProperty(c.property, false);
            ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, kSubgroup, kPlayback, true, 2));
        }
        const std::uint32_t activations = Platform::PowerActivationCount();
        model->setProperty(c.property, c.value);
        EXPECT_EQ(model->property(c.property).toBool(), c.value);
        EXPECT_EQ(Platform::PowerReadValueIndex(kScheme, kSubgroup, kPlayback, true, 99), c.written ? 0u : 2u);
        EXPECT_EQ(Platform::PowerActivationCount(), activations + (c.written ? 1 : 0));
        Close();
    }
}

// With GPUs of both kinds (one keeps battery video quality itself, one leaves
// it to the system), the system announcing that video playback favours
// quality clears the question too, whatever refresh came before; nothing is
// written for it.
TEST_F(VideoPage, TheSystemsAnnouncementClearsTheQuestion)
{
    const std::string vq = R"({ "presetMask": 255, "batteryAllVQSupported": true, "batteryAllVQDefault": true })";
    Open({AdapterJson(3, vq, R"({ "NoOSPowerOptions": "1" })"), AdapterJson(6, vq, R"({ "NoOSPowerOptions": "0" })")});
    ASSERT_TRUE(model->enableVQVisible()) << "nothing announced yet";
    // The page's subscriptions take effect through a posted event, and the
    // announcement, handed over as Windows sends it, goes before posted
    // events: the page is subscribed once the marker has come through.
    Post(kMarker);
    machine->control.ClearJournal();
    const std::uint32_t activations = Platform::PowerActivationCount();
    const auto quality = Platform::ParseGuid("{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}");
    ASSERT_GE(Platform::PostPowerSettingChange("{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}",
                                                    std::vector<std::uint8_t>(quality->bytes.begin(), quality->bytes.end())),
              1);
    // The announcement reaches the page through the runtime, not in line with
    // the test's own posts: wait for it.
    EXPECT_TRUE(KxTest::RunEventsUntil([&] { return !model->enableVQVisible(); }, 60000));
    Post(kMarker);
    EXPECT_FALSE(model->errorPageVisible());
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Platform::PowerActivationCount(), activations);
}

// When the GPUs' support changes the preset list and the ranges' bounds are
// built anew; the current preset follows the driver.
TEST_F(VideoPage, ThePageFollowsTheGpusSupport)
{
    Open({AdapterJson(3, R"({ "presetMask": 9, "sharpness": { "supported": false } })"),
          AdapterJson(6, R"({ "presetMask": 255, "sharpness": { "min": 0, "max": 2, "default": 2 } })")});
    ASSERT_EQ(Presets(*model).size(), 8u);
    EXPECT_EQ(model->sharpnessModel()->maximum(), 2);
    QSignalSpy listSpy(model, &VideoModel::presetListChanged);
    QSignalSpy sharpnessSpy(model, &VideoModel::sharpnessChanged);

    WriteMachine({AdapterJson(3, R"({ "presetMask": 9, "currentPresetBit": 8 })"), AdapterJson(6, "")});
    DriverRefresh();
    Post(KX_EVENT_GPUS_DIRTY);
    EXPECT_EQ(Presets(*model), (std::vector<std::string>{"0 Default 0", "6 Vivid 0"}));
    EXPECT_EQ(listSpy.count(), 1);
    EXPECT_EQ(model->currentPresetIndex(), 6);
    EXPECT_EQ(model->sharpnessModel()->maximum(), 3) << "the remaining GPU's range";
    EXPECT_GE(sharpnessSpy.count(), 1);
    EXPECT_FALSE(model->IsPresetPartiallySupported(6));

    // The same support keeps the list.
    Post(KX_EVENT_GPUS_DIRTY);
    EXPECT_EQ(listSpy.count(), 1);
}

TEST_F(VideoPage, LifecycleAnswers)
{
    Open({AdapterJson(3, kAllPresets)});
    EXPECT_EQ(ui->GetApplicationId(), 14);
    EXPECT_EQ(ui->GetHostShellIds(), std::vector<int>{12});
    EXPECT_EQ(ui->GetPrerequisiteRuntimes(), std::vector<int>{6});
    EXPECT_EQ(ui->GetQmlUrl(12).toStdString(), "qrc:/Qml/Video/Video.qml");
    EXPECT_TRUE(ui->GetQmlUrl(13).isEmpty());
    EXPECT_EQ(ui->GetApplication()->GetTitle().toStdString(), "Video");
    EXPECT_TRUE(ui->GetApplication()->IsAvailable());
    ui->Show(13);
    EXPECT_FALSE(model->visible());
    ui->Show(12);
    EXPECT_TRUE(model->visible());
    ui->Hide(12);
    EXPECT_FALSE(model->visible());
    QSignalSpy closed(model, &VideoModel::doClose);
    ui->Unload(12);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(ui->Model(), nullptr);
    Post(kMarker);
}

// While paused the page hears nothing; after Unpause it catches up with
// what changed meanwhile when it is next shown or hears an event.
TEST_F(VideoPage, APausedPageCatchesUp)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)});
    ui->Pause();
    ServiceLocator::GetVideoRuntime()->SetPreset(3);
    Post(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE);
    EXPECT_EQ(model->currentPresetIndex(), 0) << "paused";
    ui->Unpause();
    machine->control.ClearJournal();
    ui->Show(Foundations::LauncherShell);
    EXPECT_EQ(model->currentPresetIndex(), 3);
    EXPECT_EQ(Writes(), 0);
}

} // namespace
