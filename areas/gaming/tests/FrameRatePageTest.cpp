// The frame-rate page's models over the stand-in driver: the global entry
// reads and writes the driver and follows what others set there, and its
// changes outlive a game running meanwhile; a game shows the driver's ranges
// with its own targets and keeps changes in the library file; a GPU without
// a record and slot calls for another GPU, side or range are logged and
// change nothing.
#include "areas/gaming/pages/FrameRateUI.h"

#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/tests/support/FrameRateTestSupport.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "core/base/EventIds.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace FrameRateTest;
using namespace PageTest;
using UI_GameManager::FrameRateDataModel;
using UI_GameManager::FrameRateProfileModel;
using UI_GameManager::FrameRateUI;

constexpr int kAC = Runtime::FramerateRuntime::kAC;
constexpr int kDC = Runtime::FramerateRuntime::kDC;

// What the page shows, in the same form.
Targets Shown(const FrameRateDataModel& d)
{
    return {d.framerateACEnable, d.framerateACCurrent, d.framerateDCEnable, d.framerateDCCurrent};
}

class FrameRatePage : public ::testing::Test {
protected:
    FrameRatePage() : page("frame-rate.json") {}
    static int Bdf(int adapterIndex) { return GpuRuntimeTest::Bdf(adapterIndex); }
    FrameRateProfileModel* Show(RuntimeGame* game, int bdf) { return ui.CreateProfileModel(page.models.get(), game, bdf); }

    PageMachine page;
    FrameRateUI ui;
};

// The global entry shows the driver's targets and ranges and writes changes
// to the driver; its reset gives the driver's defaults back and shows them
// at once, also after the page cleared both switches before the reset.
TEST_F(FrameRatePage, GlobalChangesReachTheDriver)
{
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    const FrameRateDataModel* data = model->Data();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->framerateACSupport);
    EXPECT_EQ(data->framerateACName, QStringLiteral("Frame Rate Target"));
    EXPECT_EQ(data->framerateACMin, 30);
    EXPECT_EQ(data->framerateACMax, 300);
    EXPECT_EQ(Shown(*data), (Targets{0, 60, 0, 0})) << "the battery side is not filled";
    EXPECT_FALSE(data->framerateDCSupport);

    model->frBoolSettingChanged(Bdf(0), kAC, true);
    model->frIntSettingChanged(Bdf(0), kAC, 144);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 144, 1, 40}));
    EXPECT_EQ(Shown(*data), (Targets{1, 144, 0, 0}));

    model->frReset(Bdf(0));
    EXPECT_EQ(DriverTargets(0), kDefaults0);
    EXPECT_EQ(Shown(*data), (Targets{0, 60, 0, 0}));

    // A GPU whose default target is on: the page switches it off, then its
    // reset clears both switches on the page before the model's reset, as
    // the page's document does.
    FrameRateProfileModel* second = Show(nullptr, Bdf(1));
    FrameRateDataModel* secondData = second->Data();
    ASSERT_NE(secondData, nullptr);
    second->frBoolSettingChanged(Bdf(1), kAC, false);
    ASSERT_EQ(DriverTargets(1).acEnabled, 0);
    secondData->setProperty("framerateACEnable", false);
    secondData->setProperty("framerateDCEnable", false);
    second->frReset(Bdf(1));
    EXPECT_EQ(DriverTargets(1), kDefaults1);
    EXPECT_EQ(Shown(*secondData), (Targets{1, 75, 0, 0}));
}

// A write of the global entry that the driver refuses (as `kxdriver fail`
// makes it) is logged, and the page shows what the driver kept: a target
// the slider moved to is set back, a switch, and the reset.
TEST_F(FrameRatePage, RefusedWritesAreLoggedAndShowWhatTheDriverKept)
{
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    FrameRateDataModel* data = model->Data();
    ASSERT_NE(data, nullptr);
    int announced = 0;
    QObject::connect(data, &FrameRateDataModel::framerateACCurrentChanged, [&] { ++announced; });
    QObject::connect(data, &FrameRateDataModel::framerateACEnableChanged, [&] { ++announced; });
    struct Row {
        const char* what;
        const char* call;
        std::function<void()> before; // works: the state the row starts from
        std::function<void()> act;    // refused
        const char* logged;
    };
    const Row rows[] = {
        {"a target", "Vyx2_FPS_Settings_Set", [] {},
         [&] {
             data->setProperty("framerateACCurrent", 144); // as the slider does
             model->frIntSettingChanged(Bdf(0), kAC, 144);
         },
         "The driver refused the frame-rate targets 144 (AC)"},
        {"a switch", "Vyx2_FPS_Settings_Set", [] {},
         [&] {
             data->setProperty("framerateACEnable", true); // as the toggle does
             model->frBoolSettingChanged(Bdf(0), kAC, true);
         },
         "The driver refused the frame-rate targets 60 (AC)"},
        {"the reset", "Vyx2_FPS_Settings_Reset", [&] { model->frIntSettingChanged(Bdf(0), kAC, 90); },
         [&] { model->frReset(Bdf(0)); }, "The driver refused the default frame-rate targets of GPU"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        const Targets kept = DriverTargets(0);
        std::string error;
        ASSERT_TRUE(VyxSim::SetCallFailure(row.call, -3, &error)) << error;
        KxTest::CapturedLog log;
        announced = 0;
        row.act();
        ASSERT_TRUE(VyxSim::SetCallFailure(row.call, 0, &error)) << error;
        EXPECT_TRUE(Logged(log, row.logged));
        EXPECT_EQ(DriverTargets(0), kept);
        EXPECT_EQ(Shown(*data), (Targets{kept.acEnabled, kept.acCurrent, 0, 0}));
        EXPECT_GT(announced, 0) << "the control is told to show the driver's value";
    }
}

// The shown targets follow the driver: a change another program made shows
// when the page follows the driver, which announces only what changed (a
// slider being moved is not set back), and on a page built anew; a game
// with targets of its own keeps showing them over the driver's ranges.
TEST_F(FrameRatePage, TheShownTargetsFollowTheDriver)
{
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    FrameRateDataModel* data = model->Data();
    ASSERT_NE(data, nullptr);
    int targets = 0;
    int others = 0;
    QObject::connect(data, &FrameRateDataModel::framerateACCurrentChanged, [&] { ++targets; });
    for (auto signal : {&FrameRateDataModel::framerateACMinChanged, &FrameRateDataModel::framerateACMaxChanged,
                        &FrameRateDataModel::framerateACNameChanged, &FrameRateDataModel::framerateACSupportChanged})
        QObject::connect(data, signal, [&] { ++others; });

    ChangeBehindTheHost(0, 75, std::nullopt);
    ui.FollowDriver();
    EXPECT_EQ(Shown(*data), (Targets{1, 75, 0, 0}));
    EXPECT_EQ(targets, 1);
    EXPECT_EQ(others, 0) << "unchanged values are not announced";
    ui.FollowDriver();
    EXPECT_EQ(targets, 1);

    ChangeBehindTheHost(0, 90, std::nullopt);
    EXPECT_EQ(Shown(*Show(nullptr, Bdf(0))->Data()), (Targets{1, 90, 0, 0})) << "a page built anew";

    RuntimeGame own = page.LibraryGame("Alpha");
    FramerateSettingsByGpu saved;
    saved.Entry(Bdf(0)) = FramerateSetting{0, 0, 1, 1, 0, 1, 0, 120, 50, 0, 0, 0, 0};
    own.SetFramerateSettings(true, std::move(saved));
    RuntimeGame plain = page.LibraryGame("Beta");
    for (const auto& [game, shown] : {std::pair{&own, Targets{1, 120, 0, 0}}, std::pair{&plain, Targets{0, 100, 0, 0}}}) {
        SCOPED_TRACE(game->title.toStdString());
        FrameRateProfileModel* gameModel = Show(game, Bdf(0));
        ChangeBehindTheHost(0, 100, std::nullopt);
        ChangeBehindTheHost(0, 0, std::nullopt);
        ui.FollowDriver();
        EXPECT_EQ(Shown(*gameModel->Data()), shown);
    }
}

// A change on the global page writes the power source it changed; the
// other goes to the driver as the driver holds it, whoever set it.
TEST_F(FrameRatePage, AChangeSendsTheOtherSideAsTheDriverHoldsIt)
{
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    ChangeBehindTheHost(0, std::nullopt, 45);
    model->frBoolSettingChanged(Bdf(0), kAC, true);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 60, 1, 45}));
    ChangeBehindTheHost(0, std::nullopt, 0);
    model->frIntSettingChanged(Bdf(0), kAC, 90);
    EXPECT_EQ(DriverTargets(0), (Targets{1, 90, 0, 45}));
}

// While a game's own values are in the driver (a snapshot is pending), each
// change on the global page is kept in the snapshot too, so the game's end
// keeps it: the side switched, the target set, the GPU's reset.
TEST_F(FrameRatePage, GlobalChangesWhileAGameRunsAreKeptForItsEnd)
{
    const auto snapshot = [] {
        QFile file(ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmrevert.blb"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        int result = -1;
        const RuntimeGame game = RuntimeGame::FromJson(QJsonDocument::fromJson(file.readAll()).object(), &result);
        EXPECT_EQ(result, 0);
        const FramerateSetting* record = game.framerate.Find(Bdf(0));
        return record ? Of(*record) : Targets{-1, -1, -1, -1};
    };
    ASSERT_TRUE(page.library->SaveGlobalSettings());
    ASSERT_EQ(snapshot(), kDefaults0);
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    model->frBoolSettingChanged(Bdf(0), kAC, true);
    EXPECT_EQ(snapshot(), (Targets{1, 60, 1, 40}));
    ChangeBehindTheHost(0, 200, 100); // a game's values switched in
    model->frIntSettingChanged(Bdf(0), kAC, 90);
    EXPECT_EQ(snapshot(), (Targets{1, 90, 1, 40})) << "the battery side stays as it was before the game";
    model->frBoolSettingChanged(Bdf(0), kAC, false);
    EXPECT_EQ(snapshot(), (Targets{0, 90, 1, 40}));
    model->frReset(Bdf(0));
    EXPECT_EQ(snapshot(), kDefaults0);
}

// The restore of factory defaults reaches the shown model on the UI thread
// after the runtime has reset the driver: it shows the driver's defaults.
TEST_F(FrameRatePage, RestoringFactoryDefaultsShowsTheDriversDefaults)
{
    int argc = 1;
    char name[] = "framerate_page";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv); // this thread is the UI thread
    FrameRateProfileModel* model = Show(nullptr, Bdf(0));
    model->frBoolSettingChanged(Bdf(0), kAC, true);
    model->frIntSettingChanged(Bdf(0), kAC, 144);
    ASSERT_EQ(Shown(*model->Data()), (Targets{1, 144, 0, 0}));

    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0));
    EXPECT_TRUE(KxTest::RunEventsUntil([&] { return Shown(*model->Data()) == Targets{0, 60, 0, 0}; }, 60000));
    EXPECT_EQ(DriverTargets(0), kDefaults0);
}

// A game without targets of its own shows the driver's; its first change
// keeps the whole copy for the game in the library file and sets its
// framerate_enabled; the driver is left alone. A new page shows the game's
// targets; the game's reset switches both sides off and keeps the targets.
TEST_F(FrameRatePage, GameChangesAreKeptInTheLibraryFileNotTheDriver)
{
    RuntimeGame game = page.LibraryGame("Alpha");
    FrameRateProfileModel* model = Show(&game, Bdf(0));
    EXPECT_EQ(Shown(*model->Data()), (Targets{0, 60, 0, 0}));

    model->frIntSettingChanged(Bdf(0), kAC, 90);
    model->frBoolSettingChanged(Bdf(0), kAC, true);
    EXPECT_EQ(DriverTargets(0), kDefaults0);
    RuntimeGame saved = SavedGame("Alpha");
    EXPECT_TRUE(saved.framerate_enabled);
    EXPECT_TRUE(saved.profileCustomized);
    ASSERT_NE(saved.framerate.Find(Bdf(0)), nullptr);
    EXPECT_EQ(Of(*saved.framerate.Find(Bdf(0))), (Targets{1, 90, 1, 40}));
    ASSERT_NE(saved.framerate.Find(Bdf(1)), nullptr) << "the whole copy is kept";
    EXPECT_FALSE(SavedGame("Beta").framerate_enabled);

    FrameRateUI again;
    FrameRateProfileModel* shown = again.CreateProfileModel(page.models.get(), &saved, Bdf(0));
    EXPECT_EQ(Shown(*shown->Data()), (Targets{1, 90, 0, 0}));
    EXPECT_EQ(shown->Data()->framerateACMax, 300) << "the ranges stay the driver's";

    shown->frReset(Bdf(0));
    EXPECT_EQ(Of(*SavedGame("Alpha").framerate.Find(Bdf(0))), (Targets{0, 90, 0, 40}));
    EXPECT_EQ(Shown(*shown->Data()), (Targets{0, 90, 0, 0}));
    EXPECT_EQ(DriverTargets(0), kDefaults0);
}

// A GPU the runtime has no record of, or no GPU, shows nothing; slot calls
// for such a GPU, for another GPU than the shown one, for an unknown side or
// with a target outside the range are logged and change neither the driver
// nor the library.
TEST_F(FrameRatePage, BadSlotCallsAreLoggedAndChangeNothing)
{
    RuntimeGame game = page.LibraryGame("Alpha");
    for (int bdf : {-1, 0, 0x7F00}) {
        KxTest::CapturedLog log;
        FrameRateProfileModel* model = Show(&game, bdf);
        EXPECT_EQ(model->ProfileData(), nullptr) << bdf;
        model->frBoolSettingChanged(bdf, kAC, true);
        model->frIntSettingChanged(bdf, kAC, 90);
        model->frReset(bdf);
        EXPECT_TRUE(Logged(log, "no shown frame-rate record")) << bdf;
    }

    struct Row {
        const char* what;
        int bdf;
        int id;
        int value;
        const char* logged;
    };
    for (RuntimeGame* entry : {static_cast<RuntimeGame*>(nullptr), &game}) {
        FrameRateProfileModel* model = Show(entry, Bdf(0));
        const Row rows[] = {
            {"another GPU", Bdf(1), kAC, 90, "no shown frame-rate record"},
            {"no GPU", -1, kAC, 90, "no shown frame-rate record"},
            {"unknown side", Bdf(0), 3, 90, "unknown power source 3"},
            {"side -1", Bdf(0), -1, 90, "unknown power source -1"},
            {"above the range", Bdf(0), kAC, 301, "outside 30..300"},
            {"below the range", Bdf(0), kDC, 29, "outside 30..144"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << (entry ? "game: " : "global: ") << row.what);
            KxTest::CapturedLog log;
            model->frIntSettingChanged(row.bdf, row.id, row.value);
            if (row.value == 90)
                model->frBoolSettingChanged(row.bdf, row.id, true);
            if (row.bdf != Bdf(0))
                model->frReset(row.bdf);
            EXPECT_TRUE(Logged(log, row.logged));
            EXPECT_EQ(Shown(*model->Data()), (Targets{0, 60, 0, 0}));
        }
    }
    EXPECT_EQ(DriverTargets(0), kDefaults0);
    EXPECT_EQ(DriverTargets(1), kDefaults1);
    EXPECT_FALSE(SavedGame("Alpha").framerate_enabled);
}

} // namespace
