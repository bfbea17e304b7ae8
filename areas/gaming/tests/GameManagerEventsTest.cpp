// The gaming page's events: the games list changing (0x8083), posted by
// another process to the host's event window, rebuilds the shown page's list
// on the UI thread while the library is written from another thread; a page
// not shown yet is rebuilt when it is shown. A game's 3D profile follows what
// another program writes to the driver's profile store.
#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/pages/VelarProfileModel.h"
#include "areas/gaming/pages/VelarSettingTable.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/GamingPageModel.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "areas/gaming/tests/support/StoredGameProfile.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "tests/support/MarkedEvents.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <optional>
#include <utility>
#include <string>
#include <thread>

namespace {

using namespace PageTest;
using UI_GameManager::AppModel;
using UI_GameManager::GameManager;
using UI_GameManager::GameManagerModel;

// An event of no one else's, posted after another to see that it was handled.
constexpr std::uint32_t kMarker = 0x9F02;

class GamingPageEvents : public ::testing::Test {
protected:
    GamingPageEvents() : page("other-vendor.json", {Game("Alpha")})
    {
        events.emplace(kMarker);
        velar = ServiceLocator::GetVelar3DRuntime();
        EXPECT_EQ(velar->Initialize(), 0);
        velar->Preload();
        ui.RegisterQmlTypes();
        EXPECT_EQ(ui.ConnectModel(nullptr, Foundations::LauncherShell), 0);
        model = ui.Model();
    }
    ~GamingPageEvents() override
    {
        ui.Unload(Foundations::LauncherShell);
        ReleaseDeferred();
        events.reset();
        velar->Destroy();
    }

    // Another process posts the event to the host's event window; the UI
    // thread runs until the page has handled it.
    void PostFromAnotherProcess(std::uint32_t eventId) { events->PostFromAnotherProcess(eventId); }
    // A game found by a detection, added to the library by a worker thread.
    void Detect(const char* title)
    {
        std::thread worker([&] {
            auto game = std::make_unique<RuntimeGame>(Game(title));
            EXPECT_EQ(page.library->GetGameDatabase()->AddGame(game, false), 0);
        });
        worker.join();
    }
    // The shown 3D setting of that id, and the position of its choice (-1
    // when not shown).
    const UI_GameManager::VelarSettingModel* Shown(int id) const
    {
        const auto* profile = qobject_cast<UI_GameManager::VelarProfileModel*>(model->velarProfile());
        if (!profile)
            return nullptr;
        using UI_GameManager::VelarList;
        for (VelarList list : {VelarList::Aa, VelarList::Texture, VelarList::FrameRate, VelarList::Tess})
            for (QObject* object : profile->List(list))
                if (const auto* setting = qobject_cast<UI_GameManager::VelarSettingModel*>(object);
                    setting && setting->id() == id)
                    return setting;
        return nullptr;
    }
    int ShownChoice(int id) const
    {
        const UI_GameManager::VelarSettingModel* setting = Shown(id);
        return setting ? setting->currentIndex() : -1;
    }
    std::vector<std::string> Titles() const { return PageTest::Titles(*model); }
    // The shown setting's choice of that position taken, as the page's
    // control does.
    void Choose(const QString& path, int id, int position)
    {
        const UI_GameManager::VelarSettingModel* setting = Shown(id);
        ASSERT_NE(setting, nullptr);
        ASSERT_LT(position, setting->availableValues().size());
        const auto* choice =
            qobject_cast<UI_GameManager::VelarValueModel*>(setting->availableValues()[position]);
        ASSERT_NE(choice, nullptr);
        auto* profile = qobject_cast<UI_GameManager::VelarProfileModel*>(model->velarProfile());
        profile->velarSettingChanged(path, model->currentGPU(), id, choice->ivalue(), choice->svalue());
    }

    int argc = 1;
    char name[16] = "gaming_events";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv}; // this thread is the UI thread
    PageMachine page;
    Runtime::Velar3DRuntime* velar = nullptr;
    GameManager ui;
    GameManagerModel* model = nullptr;
    std::optional<KxTest::MarkedEvents> events;
};

// Another program changes a 3D value while the global settings are shown:
// the page shows the driver's value, on the same setting objects, and a
// choice made then keeps it.
TEST_F(GamingPageEvents, TheShownSettingsFollowTheDriver)
{
    ui.Show(Foundations::LauncherShell);
    model->appChanged(QStringLiteral(":global"));
    QObject* shown = model->velarProfile();
    ASSERT_NE(shown, nullptr);
    const QObject* vsync = Shown(UI_GameManager::VelarSettingId::WaitForVerticalRefresh);
    ASSERT_NE(vsync, nullptr);
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", "VSyncControl", "3"}), 0);
    EXPECT_TRUE(KxTest::RunEventsUntil(
        [&] { return ShownChoice(UI_GameManager::VelarSettingId::WaitForVerticalRefresh) == 3; }, 60000));
    EXPECT_EQ(model->velarProfile(), shown);
    EXPECT_EQ(Shown(UI_GameManager::VelarSettingId::WaitForVerticalRefresh), vsync);
}

// What another program writes: the application's value of a 3D setting in
// its profile in the driver's store (the user's area), on the GPU of that BDF.
void WriteStoredValue(const char* fileName, const char* key, int bdf, const char* value)
{
    char perGpu[32];
    std::snprintf(perGpu, sizeof perGpu, "0x%04x::%s;;", bdf, value);
    ASSERT_EQ(SetStoredGameValue(fileName, key, perGpu), 1) << "no stored " << key << " of " << fileName;
}

// Another program changes a game's own 3D value in the driver's store while
// the game's page shows: the page shows it, on the same model; shown again
// after a hide, it shows at once what the store holds then.
TEST_F(GamingPageEvents, AGamesShownProfileFollowsTheStore)
{
    using UI_GameManager::VelarSettingId::WaitForVerticalRefresh;
    ui.Show(Foundations::LauncherShell);
    AppModel* alpha = Entry(*model, "Alpha");
    ASSERT_NE(alpha, nullptr);
    model->appChanged(alpha->guid());
    QObject* shown = model->velarProfile();
    ASSERT_NE(shown, nullptr);
    const int bdf = model->currentGPU();
    // The game's first choice (another than the global one) stores its profile.
    const int first = ShownChoice(WaitForVerticalRefresh) == 0 ? 1 : 0;
    ASSERT_NO_FATAL_FAILURE(Choose(alpha->profilePath(), WaitForVerticalRefresh, first));
    ASSERT_EQ(ShownChoice(WaitForVerticalRefresh), first);

    ASSERT_NO_FATAL_FAILURE(WriteStoredValue("Alpha.exe", "VSyncControl", bdf, "3"));
    EXPECT_TRUE(KxTest::RunEventsUntil([&] { return ShownChoice(WaitForVerticalRefresh) == 3; }, 60000))
        << ShownChoice(WaitForVerticalRefresh);
    EXPECT_EQ(model->velarProfile(), shown);

    ui.Hide(Foundations::LauncherShell);
    ASSERT_NO_FATAL_FAILURE(WriteStoredValue("Alpha.exe", "VSyncControl", bdf, "2"));
    ui.Show(Foundations::LauncherShell);
    EXPECT_EQ(ShownChoice(WaitForVerticalRefresh), 2);
    EXPECT_EQ(model->velarProfile(), shown);
}

TEST_F(GamingPageEvents, AChangedGamesListRebuildsTheShownPageOnTheUIThread)
{
    std::vector<QThread*> rebuiltOn;
    QObject::connect(model, &GameManagerModel::appListChanged,
                     [&] { rebuiltOn.push_back(QThread::currentThread()); });

    // Not shown yet: the page is only marked for a rebuild.
    Detect("Beta");
    PostFromAnotherProcess(KX_EVENT_GAMES_LIST_CHANGED);
    EXPECT_TRUE(rebuiltOn.empty());
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Alpha"}));
    ui.Show(Foundations::LauncherShell);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Alpha", "Beta"}));

    // Shown: rebuilt at once, on this thread.
    rebuiltOn.clear();
    Detect("Gamma");
    PostFromAnotherProcess(KX_EVENT_GAMES_LIST_CHANGED);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Alpha", "Beta", "Gamma"}));
    ASSERT_FALSE(rebuiltOn.empty());
    for (QThread* thread : rebuiltOn)
        EXPECT_EQ(thread, application.thread());
}

// The restore of factory defaults rebuilds the shown page at once, with the
// 3D values the runtime restored. The 3D settings changed behind the page
// (0x807C) give the shown entry a new 3D model at once. Pausing (on the main
// thread) drops the events until the page is taken back.
TEST_F(GamingPageEvents, RestoresRebuildThePageAndPausedPagesMissEvents)
{
    for (const auto& [key, value] : {std::pair{"TFQ_DEF", "0"}, std::pair{"TFQ", "2"}})
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", key, value}), 0);
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        return velar->GetGlobalProfile()->values.value(QStringLiteral("TFQ")).value(0x100) == QLatin1String("2");
    }));
    ui.Show(Foundations::LauncherShell);
    model->appChanged(QStringLiteral(":global"));
    ASSERT_EQ(ShownChoice(UI_GameManager::VelarSettingId::TextureFilteringQuality), 2);
    int rebuilds = 0;
    QObject::connect(model, &GameManagerModel::appListChanged, [&] { ++rebuilds; });
    PostFromAnotherProcess(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(ShownChoice(UI_GameManager::VelarSettingId::TextureFilteringQuality), 0);
    ui.Show(Foundations::LauncherShell);
    EXPECT_EQ(rebuilds, 1);

    QObject* before = model->velarProfile();
    ASSERT_NE(before, nullptr);
    PostFromAnotherProcess(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED);
    EXPECT_NE(model->velarProfile(), before);
    EXPECT_NE(model->velarProfile(), nullptr);

    std::thread([&] { ui.Pause(); }).join();
    Detect("Beta");
    PostFromAnotherProcess(KX_EVENT_GAMES_LIST_CHANGED);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Alpha"}));
    std::thread([&] { ui.Unpause(); }).join();
    ui.Show(Foundations::LauncherShell);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Alpha", "Beta"}));
}

} // namespace
