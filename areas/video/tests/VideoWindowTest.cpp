// The video page's documents in a window under the X server, over the page's
// model, the video runtime and the stand-in driver, driven by a user's
// pointer through the X server: presets reaching every GPU, the warning of a
// partially supported preset cancelled and confirmed, the custom settings,
// demo mode, restoring the defaults, and the notice that switches video
// quality on.
#include "areas/video/pages/VideoUI.h"

#include "areas/video/runtime/VideoRuntime.h"
#include "areas/video/tests/support/VideoTestSupport.h"
#include "core/base/ServiceLocator.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/Power.h"
#include "platform/SystemNotifications.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VideoTest;
using UI_Video::VideoModel;
using UI_Video::VideoUI;

constexpr const char* kSubgroup = "9596fb26-9850-41fd-ac3e-f7c3c00afd4b";
constexpr const char* kPlayback = "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4";
constexpr const char* kScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kPlaybackGuid = "{34C7B99F-9A6D-4B3C-8DC7-B6693B78CEF4}";
constexpr const char* kQualityInEffect = "{5C67A112-A4C9-483F-B4A7-1D473BECAFDC}";

// The page in a window of its own, as the launcher hosts it.
const QByteArray kWindow = R"(
import QtQuick 2.3
import KXQml 1.0
KXApplicationWindow {
    width: 1000
    height: 900
    visible: true
    color: "black"
    Loader {
        objectName: "pageHost"
        anchors.fill: parent
        source: "qrc:/Qml/Video/Video.qml"
    }
}
)";

class VideoWindow : public ::testing::Test {
protected:
    // The machine's GPUs; qualityInEffect: the system reported that video
    // playback favours quality, so no notice is shown.
    void Open(const std::vector<std::string>& adapters, bool qualityInEffect)
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        machine = std::make_unique<GpuRuntimeTest::RuntimeMachine<Runtime::VideoRuntime>>(
            [adapters] { WriteMachine(adapters); }, &ServiceLocator::GetVideoRuntime);
        machine->Start();
        if (qualityInEffect) {
            const auto guid = Platform::ParseGuid(kQualityInEffect);
            ASSERT_GE(Platform::BroadcastPowerSettingChange(kPlaybackGuid,
                                                            std::vector<std::uint8_t>(guid->bytes.begin(), guid->bytes.end())),
                      1);
            machine->machine.Sync();
        }
        application = std::make_unique<KxTest::GuiApplication>();
        engine = std::make_unique<QQmlEngine>();
        ui = std::make_unique<VideoUI>();
        ASSERT_EQ(ui->ConnectModel(engine->rootContext(), Foundations::LauncherShell), 0);
        model = ui->Model();
        window = KxTest::CreateFromQml<QQuickWindow>(*engine, kWindow, engine->rootContext());
        ASSERT_NE(window, nullptr);
        ui->Show(Foundations::LauncherShell);
        ASSERT_TRUE(KxTest::WaitUntilThePageSlidIn(window.get(), [&](const QString& name) { return Find(name); }));
    }
    void TearDown() override
    {
        if (ui)
            ui->Unload(Foundations::LauncherShell);
        window.reset();
        engine.reset();
        // An event the main thread was handing to the page is let through.
        if (machine)
            SyncWithEvents();
        ui.reset();
        application.reset();
        machine.reset();
    }

    // Waits until the main thread handled what was queued for it, the page's
    // events going on meanwhile.
    void SyncWithEvents()
    {
        std::atomic<bool> done{false};
        std::thread sync([&] {
            machine->machine.Sync();
            done = true;
        });
        KxTest::WaitWithEvents([&] { return done.load(); });
        sync.join();
    }
    QQuickItem* Find(const QString& name)
    {
        for (QQuickItem* item : KxTest::Descendants(window->contentItem()))
            if (item->objectName() == name && item->isVisible())
                return item;
        return nullptr;
    }
    // Where the item's centre is on the screen once it settled.
    QPoint Centre(QQuickItem* item)
    {
        return KxTest::SettledCentre(window.get(), [item] { return item; }).value_or(QPoint());
    }
    // A user's click on the visible item of that object name.
    void Click(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return (item = Find(name)) != nullptr; })) << name.toStdString();
        const QPoint point = Centre(item);
        user.Click(point.x(), point.y());
    }
    // The panel's dialog is shown with that text.
    bool DialogShows(const std::string& text)
    {
        return KxTest::WaitWithEvents([&] {
            QQuickItem* panel = Find("appPanel");
            const QVariant shown = panel ? panel->property("dialogText") : QVariant();
            QQuickItem* button = Find("dialogButton2");
            return shown.toString().toStdString() == text && button;
        });
    }
    bool Until(const std::function<bool()>& done) { return KxTest::WaitWithEvents(done); }
    bool Checked(const char* preset) { return Find(preset) && Find(preset)->property("checked").toBool(); }

    KxTest::XInput user;
    std::unique_ptr<GpuRuntimeTest::RuntimeMachine<Runtime::VideoRuntime>> machine;
    std::unique_ptr<KxTest::GuiApplication> application;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<VideoUI> ui;
    std::unique_ptr<QQuickWindow> window;
    VideoModel* model = nullptr;
};

const std::string kAllPresets = R"({ "presetMask": 255 })";
// "Default" and "Vivid" only, without Stabilo.
const std::string kTwoPresets = R"({ "presetMask": 9, "stabilo": { "supported": false } })";

TEST_F(VideoWindow, PresetsByPointerReachEveryGpu)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kTwoPresets)}, true);
    EXPECT_FALSE(Find("errorPage"));
    EXPECT_FALSE(Find("dialogBox")) << "video quality is in effect on every GPU";
    ASSERT_TRUE(Checked("preset0"));

    // A preset every GPU offers.
    Click("preset6");
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_PRESET) == 0x08 && DriverValue(1, VYX_MMD_PRESET) == 0x08; }));
    EXPECT_EQ(model->currentPresetIndex(), 6);

    // A partially supported one: its warning cancelled, nothing changes.
    Click("preset5");
    ASSERT_TRUE(DialogShows("The selected preset is partially supported, only compatible GPUs will be impacted."));
    Click("dialogButton2");
    ASSERT_TRUE(Until([&] { return !Find("dialogButton2"); }));
    EXPECT_EQ(model->currentPresetIndex(), 6);
    EXPECT_TRUE(Checked("preset6"));
    EXPECT_FALSE(Checked("preset5"));
    EXPECT_EQ(DriverValue(0, VYX_MMD_PRESET), 0x08);

    // Confirmed, it reaches the GPUs that offer it.
    Click("preset5");
    ASSERT_TRUE(DialogShows("The selected preset is partially supported, only compatible GPUs will be impacted."));
    Click("dialogButton1");
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_PRESET) == 0x04; }));
    EXPECT_EQ(DriverValue(1, VYX_MMD_PRESET), 0x08) << "not the second GPU's";
    EXPECT_EQ(model->currentPresetIndex(), 5);
    EXPECT_TRUE(Checked("preset5"));
    EXPECT_FALSE(Checked("preset6"));
    EXPECT_FALSE(Find("customEditFlowControl"));
}

TEST_F(VideoWindow, CustomDemoAndRestoreByPointer)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)}, true);

    // "Custom" shows the custom settings; Stabilo by pointer reaches both GPUs.
    Click("preset7");
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_PRESET) == 0x80 && DriverValue(1, VYX_MMD_PRESET) == 0x80; }));
    ASSERT_TRUE(Until([&] { return Find("customEditFlowControl") != nullptr; }));
    Click("stabiloToggle");
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_STABILO) == 1 && DriverValue(1, VYX_MMD_STABILO) == 1; }));
    EXPECT_TRUE(Find("stabiloToggle")->property("checked").toBool());

    // Demo mode from the panel's button.
    QQuickItem* panel = Find("appPanel");
    QQuickItem* demo = qvariant_cast<QQuickItem*>(panel->property("customButton"));
    ASSERT_NE(demo, nullptr);
    const QPoint demoPoint = Centre(demo);
    user.Click(demoPoint.x(), demoPoint.y());
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_DEMO_MODE) == 1 && DriverValue(1, VYX_MMD_DEMO_MODE) == 1; }));
    EXPECT_EQ(panel->property("customButtonText").toString().toStdString(), "Demo On");

    // Restore: the question, "Yes", the defaults on every GPU.
    QQuickItem* reset = qvariant_cast<QQuickItem*>(panel->property("defaultButton"));
    const QPoint resetPoint = Centre(reset);
    user.Click(resetPoint.x(), resetPoint.y());
    ASSERT_TRUE(DialogShows("Are you sure you want to reset video settings?"));
    Click("dialogButton1");
    ASSERT_TRUE(Until([] {
        return DriverValue(0, VYX_MMD_PRESET) == 0x01 && DriverValue(1, VYX_MMD_PRESET) == 0x01 &&
               DriverValue(0, VYX_MMD_STABILO) == 0 && DriverValue(1, VYX_MMD_DEMO_MODE) == 0;
    }));
    ASSERT_TRUE(Until([&] { return Checked("preset0") && !Find("customEditFlowControl"); }));
    EXPECT_FALSE(model->demoModeChecked());
}

// Without video quality in effect the error notice stands in for the
// settings; "Proceed" switches battery video quality on in every power
// scheme and shows the settings.
TEST_F(VideoWindow, ProceedOnTheNoticeSwitchesVideoQualityOn)
{
    Open({AdapterJson(3, kAllPresets), AdapterJson(6, kAllPresets)}, false);
    ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, kSubgroup, kPlayback, true, 2));
    EXPECT_TRUE(Find("errorPage"));
    EXPECT_FALSE(Find("settingsPage"));
    ASSERT_TRUE(DialogShows("Video settings are currently not available. Click Proceed to enable them."));
    const std::uint32_t activations = Platform::PowerActivationCount();
    Click("dialogButton2");
    ASSERT_TRUE(Until([&] { return Find("settingsPage") != nullptr; }));
    EXPECT_EQ(Platform::PowerReadValueIndex(kScheme, kSubgroup, kPlayback, true, 99), 0u);
    EXPECT_EQ(Platform::PowerReadValueIndex(kScheme, kSubgroup, kPlayback, false, 99), 0u);
    EXPECT_EQ(Platform::PowerActivationCount(), activations + 1);
    EXPECT_FALSE(model->errorPageVisible());

    // The system announced the setting the activation applied: the page's
    // next refresh keeps the settings.
    SyncWithEvents();
    ui->Hide(Foundations::LauncherShell);
    ui->Unpause();
    ui->Show(Foundations::LauncherShell);
    EXPECT_FALSE(model->errorPageVisible());
    EXPECT_FALSE(model->enableVQVisible());
    EXPECT_TRUE(Until([&] { return Find("settingsPage") && !Find("errorPage"); }));
}

// The question above the settings when a GPU leaves video quality to the
// system: "No" only hides it until the model shows it again, "Yes" switches
// video quality on in the GPU that keeps it and in every power scheme.
TEST_F(VideoWindow, TheQuestionAboveTheSettings)
{
    const std::string vq = R"({ "presetMask": 255, "batteryAllVQSupported": true, "batteryAllVQDefault": false })";
    Open({AdapterJson(3, vq, R"({ "NoOSPowerOptions": "1" })"), AdapterJson(6, kAllPresets)}, false);
    ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, kSubgroup, kPlayback, true, 2));
    EXPECT_FALSE(Find("errorPage"));
    ASSERT_TRUE(Find("dialogBox"));
    const std::uint32_t activations = Platform::PowerActivationCount();
    Click("enableVQNo");
    ASSERT_TRUE(Until([&] { return !Find("dialogBox"); }));
    EXPECT_EQ(Platform::PowerActivationCount(), activations);
    EXPECT_TRUE(model->enableVQVisible());
    model->setEnableVQVisible(false, false);
    model->setEnableVQVisible(true, false);
    ASSERT_TRUE(Until([&] { return Find("dialogBox") != nullptr; }));

    Click("enableVQYes");
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_BATTERY_ALL_VQ) == 1; }));
    EXPECT_EQ(Platform::PowerReadValueIndex(kScheme, kSubgroup, kPlayback, true, 99), 0u);
    EXPECT_EQ(Platform::PowerActivationCount(), activations + 1);
    ASSERT_TRUE(Until([&] { return !Find("dialogBox"); }));
}

// The brightness slider's accessible steps go where a drag goes, through
// the model, and keep the slider bound to it; a refresh that moves its
// bounds (and so its value) writes nothing back.
TEST_F(VideoWindow, BrightnessStepsKeepTheBindingAndARefreshWritesNothing)
{
    const auto video = [](int minimum, int maximum) {
        return R"({ "presetMask": 255, "brightness": { "min": )" + std::to_string(minimum) + R"(, "max": )" +
               std::to_string(maximum) + R"(, "step": 1, "default": )" + std::to_string(minimum + 10) + " } }";
    };
    Open({AdapterJson(3, video(0, 100)), AdapterJson(6, video(0, 100))}, true);
    Click("preset7");
    ASSERT_TRUE(Until([&] { return Find("brightnessSlider") != nullptr; }));
    QQuickItem* slider = Find("brightnessSlider");
    ASSERT_EQ(slider->property("value").toInt(), 10);

    // The actions as an assistive technology invokes them: the signals of
    // the slider's accessible attachment.
    QObject* accessible = nullptr;
    for (QObject* child : slider->children())
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickAccessibleAttached"))
            accessible = child;
    ASSERT_NE(accessible, nullptr);
    for (const char* action : {"increaseAction", "increaseAction", "decreaseAction"})
        ASSERT_TRUE(QMetaObject::invokeMethod(accessible, action)) << action;
    ASSERT_TRUE(
        Until([] { return DriverValue(0, VYX_MMD_BRIGHTNESS) == 11 && DriverValue(1, VYX_MMD_BRIGHTNESS) == 11; }));
    EXPECT_EQ(model->brightnessModel()->current(), 11);
    EXPECT_EQ(slider->property("value").toInt(), 11);
    // Still bound: a value the model takes from elsewhere moves the slider.
    model->brightnessModel()->setCurrent(25);
    EXPECT_EQ(slider->property("value").toInt(), 25);
    model->brightnessModel()->setCurrent(11);

    // New bounds that leave the value behind: the refresh clamps the slider
    // on its way, and writes nothing.
    WriteMachine({AdapterJson(3, video(60, 90)), AdapterJson(6, video(60, 90))});
    DriverRefresh();
    const int writes = machine->Calls("Vyx2_MMD_FeatureValues_Set");
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_GPUS_DIRTY, 0, 0));
    SyncWithEvents();
    ui->Hide(Foundations::LauncherShell);
    ui->Unpause();
    ui->Show(Foundations::LauncherShell);
    SyncWithEvents();
    ASSERT_TRUE(Until([&] { return (slider = Find("brightnessSlider")) != nullptr; }));
    EXPECT_EQ(slider->property("minimumValue").toInt(), 60);
    EXPECT_EQ(slider->property("value").toInt(), 60) << "clamped to the new bounds";
    EXPECT_EQ(machine->Calls("Vyx2_MMD_FeatureValues_Set"), writes) << "a refresh only reads";
    EXPECT_EQ(DriverValue(0, VYX_MMD_BRIGHTNESS), 11);
    EXPECT_EQ(DriverValue(1, VYX_MMD_BRIGHTNESS), 11);
}

// A driver that reports a brightness step of 0 still gets whole values: the
// slider dragged by the pointer shows and writes whole numbers only.
TEST_F(VideoWindow, ABrightnessStepOfZeroStillShowsWholeValues)
{
    const std::string video =
        R"({ "presetMask": 255, "brightness": { "min": 0, "max": 100000, "step": 0, "default": 5 } })";
    Open({AdapterJson(3, video), AdapterJson(6, video)}, true);
    Click("preset7");
    ASSERT_TRUE(Until([&] { return Find("brightnessSlider") != nullptr; }));
    QQuickItem* slider = Find("brightnessSlider");
    EXPECT_EQ(slider->property("stepSize").toDouble(), 1.0);
    // A drag from the handle to somewhere in the middle of the groove.
    Centre(slider);
    const auto at = [&](double fraction) {
        return slider->mapToGlobal(QPointF(slider->width() * fraction, slider->height() / 2)).toPoint();
    };
    const QPoint from = at(0.0) + QPoint(8, 0);
    const QPoint to = at(0.537);
    user.Press(from.x(), from.y());
    user.MoveTo((from.x() + to.x()) / 2, to.y());
    user.MoveTo(to.x(), to.y());
    user.Release(to.x(), to.y());
    ASSERT_TRUE(Until([&] { return model->brightnessModel()->current() > 1000; }));
    ASSERT_TRUE(Until([&] { return DriverValue(0, VYX_MMD_BRIGHTNESS) == model->brightnessModel()->current(); }));
    const QString shown = Find("controllerText")->property("text").toString();
    EXPECT_EQ(shown, QString::number(model->brightnessModel()->current())) << shown.toStdString();
}

// The drop-downs list the texts of their range's values: entry i is the
// value minimum + i both ways; a range of one value lists nothing.
TEST_F(VideoWindow, DropDownsOfRangesNotStartingAtZero)
{
    const std::string ranges = R"({ "presetMask": 255, "sharpness": { "min": 1, "max": 3, "default": 2 },
                                     "color": { "min": 2, "max": 2, "default": 2 } })";
    Open({AdapterJson(3, ranges), AdapterJson(6, ranges)}, true);
    Click("preset7");
    ASSERT_TRUE(Until([&] { return Find("customEditFlowControl") != nullptr; }));
    QQuickItem* sharpness = Find("sharpnessEditor");
    ASSERT_NE(sharpness, nullptr);
    const QVariantList entries = sharpness->property("model").toList();
    std::vector<std::string> texts;
    for (const QVariant& entry : entries)
        texts.push_back(qvariant_cast<QObject*>(entry)->property("name").toString().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Low", "Medium", "High"}));
    EXPECT_EQ(sharpness->property("currentIndex").toInt(), 1) << "the value 2";
    sharpness->setProperty("currentIndex", 2);
    ASSERT_TRUE(Until([] { return DriverValue(0, VYX_MMD_SHARPNESS) == 3 && DriverValue(1, VYX_MMD_SHARPNESS) == 3; }));
    EXPECT_EQ(model->sharpnessModel()->current(), 3);
    QQuickItem* color = Find("colorEditor");
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->property("model").toList().isEmpty());
}

} // namespace
