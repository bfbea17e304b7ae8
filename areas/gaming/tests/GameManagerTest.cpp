// The gaming page's controller and models over the stand-in driver and a
// game library: the settings menus per GPU, the application list with its
// flags, launches through the shell, the selection's settings models, and
// the user's actions as the library file keeps them.
#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/GamingPageModel.h"
#include "areas/gaming/tests/support/GamingPageParts.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "core/base/ComponentId.h"
#include "core/host/FeatureServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace PageTest;
using UI_GameManager::AppModel;
using UI_GameManager::GameManager;
using UI_GameManager::GameManagerModel;
using UI_GameManager::PageMenuItemModel;

// One adapter of the machine file.
std::string Adapter(int index, int bus, int vendor, const std::string& name, const std::string& aspects,
                    const std::string& extra = {})
{
    return "{\"bus\": " + std::to_string(bus) + ", \"vendorId\": " + std::to_string(vendor) + ", \"name\": \"" +
           name + "\", \"present\": 1, \"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" +
           std::to_string(index) + "\", \"aspects\": \"" + aspects + "\"" + extra + ", \"displays\": []}";
}

std::function<void()> Machine(const std::vector<std::string>& adapters)
{
    return [adapters] {
        std::string list;
        for (const std::string& adapter : adapters)
            list += (list.empty() ? "" : ", ") + adapter;
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), "{\"adapters\": [" + list + "]}"));
    };
}

const char* const kOvrin = "Ovrin Korvane RX 7600";

std::function<void()> OneGpu()
{
    return Machine({Adapter(0, 3, 1701, kOvrin, "Velar3D;Tunara5.Desktop")});
}

// A single large surface whose quick setup is available, or not.
struct Surface final : Core::ISingleSurface {
    bool available = true;
    bool IsWydexEnabled() override { return false; }
    int EnableWydex(int) override { return -1; }
    bool DisableWydex() override { return false; }
    bool IsEasyWydexAvailable(int mode) override { return available && mode == 1; }
};

// A menu as text: "<page> <caption, its lines joined by ' | '> @<adapter>".
std::vector<std::string> Menu(const QList<QObject*>& items)
{
    std::vector<std::string> lines;
    for (QObject* object : items) {
        auto* item = qobject_cast<PageMenuItemModel*>(object);
        const int adapter = ServiceLocator::GetSystemServices()->GetGPUAdapterIndex(item->bdf());
        lines.push_back(std::to_string(item->menuID()) + " " +
                        item->menuString().replace(QLatin1Char('\n'), QStringLiteral(" | ")).toStdString() + " @" +
                        std::to_string(adapter));
    }
    return lines;
}

RuntimeGame StoreGame(const char* title, int steam, int uplay, int origin, const char* exe = "")
{
    RuntimeGame game;
    game.title = QString::fromUtf8(title);
    game.steam_id = steam;
    game.uplay_id = uplay;
    game.origin_id = origin;
    game.exe_path = QString::fromUtf8(exe);
    return game;
}

class GamingPage : public ::testing::Test {
protected:
    void Open(const std::function<void()>& machine, const std::vector<RuntimeGame>& games = {Game("Alpha"),
                                                                                            Game("Beta")})
    {
        page = std::make_unique<PageMachine>(machine, games);
        velar = ServiceLocator::GetVelar3DRuntime();
        ASSERT_EQ(velar->Initialize(), 0);
        velar->Preload();
        ui = std::make_unique<GameManager>();
        ui->RegisterQmlTypes();
        ASSERT_EQ(ui->ConnectModel(nullptr, Foundations::LauncherShell), 0);
        model = ui->Model();
        ASSERT_NE(model, nullptr);
    }
    ~GamingPage() override
    {
        CloseGamingPage(ui, velar, page);
        Core::SetSingleSurface(nullptr);
    }

    AppModel* Entry(const char* title) { return PageTest::Entry(*model, title); }
    std::vector<std::string> Titles() { return PageTest::Titles(*model); }

    int argc = 1;
    char name[16] = "gaming_page";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::unique_ptr<PageMachine> page;
    Runtime::Velar3DRuntime* velar = nullptr;
    std::unique_ptr<GameManager> ui;
    GameManagerModel* model = nullptr;
};

// The settings menus follow the GPUs: captions name the GPU on a second line
// only when there are several, with its bus (or bus, device and function)
// where another GPU has its name; on switchable graphics of type 2 the
// power-saving GPU's 3D entries carry the high-performance GPU's name and end
// the 3D pass, on type 1 the high-performance GPU has its 3D entries once,
// also when it was not listed with them; tuning
// entries go to the maker's GPUs with tuning; the options entry only when the
// single surface's quick setup is available. The first 3D GPU is selected.
TEST_F(GamingPage, MenusFollowTheGpus)
{
    const std::string integrated = Adapter(0, 0, 1701, "Ovrin Korvane Graphics", "Swapra;Velar3D",
                                           ", \"device\": 1, \"ancillaryDevices\": [{\"bus\": 1}]");
    const std::string other = Adapter(0, 0, 5555, "Other Graphics 630", "Swapra;Velar3D",
                                      ", \"device\": 2, \"ancillaryDevices\": [{\"bus\": 1, \"vendorId\": 1701}]");
    const std::string discrete = Adapter(1, 1, 1701, "Ovrin Korvane RX 7600M", "Velar3D;Tunara5.Desktop");
    struct Case {
        const char* name;
        std::function<void()> machine;
        bool surface;
        std::vector<std::string> global;
        std::vector<std::string> app;
        int selectedAdapter;
    };
    const Case cases[] = {
        {"one GPU", OneGpu(), false,
         {"1 Global Graphics @0", "2 Global Tunara @0"},
         {"1 Profile Graphics @0", "2 Profile Tunara @0", "8 Profile Properties @0"}, 0},
        {"one GPU, quick setup available", OneGpu(), true,
         {"1 Global Graphics @0", "2 Global Tunara @0"},
         {"1 Profile Graphics @0", "2 Profile Tunara @0", "7 Profile Options @0", "8 Profile Properties @0"}, 0},
        {"two GPUs",
         Machine({Adapter(0, 3, 1701, "Ovrin Korvane RX 7900", "Velar3D;Tunara5.Desktop"),
                  Adapter(1, 6, 1701, "Ovrin Korvane RX 6600", "Velar3D")}),
         false,
         {"1 Global Graphics | (Ovrin Korvane RX 7900) @0", "1 Global Graphics | (Ovrin Korvane RX 6600) @1",
          "2 Global Tunara | (Ovrin Korvane RX 7900) @0"},
         {"1 Profile Graphics | (Ovrin Korvane RX 7900) @0", "1 Profile Graphics | (Ovrin Korvane RX 6600) @1",
          "2 Profile Tunara | (Ovrin Korvane RX 7900) @0", "8 Profile Properties @0"},
         0},
        {"two GPUs of one chipset, told apart by their buses",
         Machine({Adapter(0, 3, 1701, kOvrin, "Velar3D;Tunara5.Desktop"),
                  Adapter(1, 6, 1701, kOvrin, "Velar3D;Tunara5.Desktop")}),
         false,
         {"1 Global Graphics | (Ovrin Korvane RX 7600 #3) @0", "1 Global Graphics | (Ovrin Korvane RX 7600 #6) @1",
          "2 Global Tunara | (Ovrin Korvane RX 7600 #3) @0", "2 Global Tunara | (Ovrin Korvane RX 7600 #6) @1"},
         {"1 Profile Graphics | (Ovrin Korvane RX 7600 #3) @0", "1 Profile Graphics | (Ovrin Korvane RX 7600 #6) @1",
          "2 Profile Tunara | (Ovrin Korvane RX 7600 #3) @0", "2 Profile Tunara | (Ovrin Korvane RX 7600 #6) @1",
          "8 Profile Properties @0"},
         0},
        {"two GPUs of one chipset on one bus, told apart by device and function",
         Machine({Adapter(0, 3, 1701, kOvrin, "Velar3D"), Adapter(1, 3, 1701, kOvrin, "Velar3D", ", \"function\": 1")}),
         false,
         {"1 Global Graphics | (Ovrin Korvane RX 7600 #3:0.0) @0",
          "1 Global Graphics | (Ovrin Korvane RX 7600 #3:0.1) @1"},
         {"1 Profile Graphics | (Ovrin Korvane RX 7600 #3:0.0) @0",
          "1 Profile Graphics | (Ovrin Korvane RX 7600 #3:0.1) @1", "8 Profile Properties @0"},
         0},
        {"switchable graphics of two maker's GPUs (type 1): one entry per GPU", Machine({integrated, discrete}), false,
         {"1 Global Graphics | (Ovrin Korvane Graphics) @0", "1 Global Graphics | (Ovrin Korvane RX 7600M) @1",
          "2 Global Tunara | (Ovrin Korvane RX 7600M) @1"},
         {"1 Profile Graphics | (Ovrin Korvane Graphics) @0", "1 Profile Graphics | (Ovrin Korvane RX 7600M) @1",
          "2 Profile Tunara | (Ovrin Korvane RX 7600M) @1", "8 Profile Properties @0"},
         0},
        {"switchable graphics whose high-performance GPU is listed without 3D settings (type 1)",
         Machine({integrated, Adapter(1, 1, 1701, "Ovrin Korvane RX 7600M", "Tunara5.Desktop")}), false,
         {"1 Global Graphics | (Ovrin Korvane Graphics) @0", "1 Global Graphics | (Ovrin Korvane RX 7600M) @1",
          "2 Global Tunara | (Ovrin Korvane RX 7600M) @1"},
         {"1 Profile Graphics | (Ovrin Korvane Graphics) @0", "1 Profile Graphics | (Ovrin Korvane RX 7600M) @1",
          "2 Profile Tunara | (Ovrin Korvane RX 7600M) @1", "8 Profile Properties @0"},
         0},
        {"switchable graphics with another make's GPU (type 2)", Machine({other, discrete}), false,
         {"1 Global Graphics | (Ovrin Korvane RX 7600M) @0", "2 Global Tunara | (Ovrin Korvane RX 7600M) @1"},
         {"1 Profile Graphics | (Ovrin Korvane RX 7600M) @0", "2 Profile Tunara | (Ovrin Korvane RX 7600M) @1",
          "8 Profile Properties @0"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface;
        surface.available = c.surface;
        Core::SetSingleSurface(&surface);
        Open(c.machine);
        EXPECT_EQ(Menu(model->globalMenu()), c.global);
        EXPECT_EQ(Menu(model->appMenu()), c.app);
        EXPECT_EQ(model->currentGPU(), GpuRuntimeTest::Bdf(c.selectedAdapter));
        CloseGamingPage(ui, velar, page);
        Core::SetSingleSurface(nullptr);
    }
}

// Without a GPU both menus are empty, "No GPU" is logged, no GPU is selected
// and no settings models are made; the list still shows the games, without
// the global settings, which would open nothing.
TEST_F(GamingPage, WithoutGpuTheListStaysAndNoSettingsAreShown)
{
    KxTest::CapturedLog log;
    Open(Machine({}));
    EXPECT_TRUE(model->globalMenu().isEmpty());
    EXPECT_TRUE(model->appMenu().isEmpty());
    EXPECT_TRUE(Logged(log, "No GPU"));
    EXPECT_EQ(model->currentGPU(), -1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    model->appChanged(Entry("Alpha")->guid());
    EXPECT_EQ(model->velarProfile(), nullptr);
    EXPECT_EQ(model->tunaraProfile(), nullptr);
    EXPECT_EQ(model->frameRateProfile(), nullptr);
}

// The list: the global entry first, then the installed, shown games by
// title, case-blind; each entry's icon, ids, 3D profile key and flag as the
// record gives them.
TEST_F(GamingPage, TheListShowsTheInstalledGamesByTitle)
{
    RuntimeGame hidden = Game("Hidden");
    hidden.hidden = true;
    RuntimeGame gone = Game("Gone");
    gone.uninstalled = true;
    RuntimeGame custom = Game("cobalt");
    custom.profileCustomized = true;
    RuntimeGame off = Game("Delta");
    off.profileCustomized = true;
    off.profileEnabled = false;
    RuntimeGame pictured = Game("Echo");
    pictured.image_info = QStringLiteral("C:\\Games\\Echo\\echo.ico");
    pictured.wydex_enabled = pictured.useWydex = true;
    Open(OneGpu(), {Game("beta"), hidden, gone, custom, off, pictured, StoreGame("Arc", 570, -1, -1),
                    StoreGame("Forge", -1, 12, -1), StoreGame("Grove", -1, -1, 3)});

    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Arc", "beta", "cobalt", "Delta", "Echo",
                                                  "Forge", "Grove"}));
    struct Expected {
        const char* title;
        const char* icon;
        const char* ids; // steam/uplay/origin
        const char* profilePath;
        int flag;
        bool launchWydex;
    };
    const Expected expected[] = {
        {"Global Settings", ":global", "//", ":global", 0, false},
        {"Arc", "file:///", "570//", "steamappid:570", 0, false},
        {"beta", "file:///C:\\Games\\beta.exe", "//", "C:\\Games\\beta.exe", 0, false},
        {"cobalt", "file:///C:\\Games\\cobalt.exe", "//", "C:\\Games\\cobalt.exe", 1, false},
        // Switched off, and its 3D profile holds nothing of its own.
        {"Delta", "file:///C:\\Games\\Delta.exe", "//", "C:\\Games\\Delta.exe", 2, false},
        {"Echo", "file:///C:\\Games\\Echo\\echo.ico", "//", "C:\\Games\\Echo.exe", 0, true},
        {"Forge", "file:///", "/12/", "upc_product_id:12", 0, false},
        {"Grove", "file:///", "//3", "contentid:3", 0, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.title);
        const AppModel* app = Entry(e.title);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->icon().toStdString(), e.icon);
        EXPECT_EQ((app->steamID() + "/" + app->uplayID() + "/" + app->originID()).toStdString(), e.ids);
        EXPECT_EQ(app->profilePath().toStdString(), e.profilePath);
        EXPECT_EQ(app->profileFlag(), e.flag);
        EXPECT_EQ(app->launchWydex(), e.launchWydex);
    }
    EXPECT_EQ(Entry("Global Settings")->guid(), QStringLiteral(":global"));
    EXPECT_TRUE(model->hasCustomizedApps());
}

// A launch goes through the shell's "open": a store id first (Steam, then
// Origin, then Uplay), else the executable with its arguments in its folder.
// The global entry and an unknown guid launch nothing.
TEST_F(GamingPage, LaunchesGoThroughTheStoreOrTheExecutable)
{
    RuntimeGame withArguments = Game("Harbor");
    withArguments.exe_path = QStringLiteral("C:\\Games\\Harbor\\harbor.exe");
    withArguments.arguments = QStringLiteral("-windowed -fps 60");
    Open(OneGpu(), {StoreGame("Steam and exe", 570, -1, -1, "C:\\Games\\a.exe"),
                    StoreGame("Uplay and exe", -1, 12, -1, "C:\\Games\\b.exe"),
                    StoreGame("Origin and Uplay", -1, 13, 3), StoreGame("Every store", 1, 2, 4), withArguments});
    const std::pair<const char*, const char*> cases[] = {
        {"Steam and exe", "steam://rungameid/570\t"},
        {"Uplay and exe", "uplay://launch/12/0\t"},
        {"Origin and Uplay", "origin://launchgame/3\t"},
        {"Every store", "steam://rungameid/1\t"},
        {"Harbor", "C:\\Games\\Harbor\\harbor.exe\t-windowed -fps 60\tC:\\Games\\Harbor"},
    };
    for (const auto& [title, line] : cases) {
        model->launchGame(Entry(title)->guid());
        const auto record = Platform::ShellOpenRecord();
        ASSERT_FALSE(record.empty()) << title;
        EXPECT_EQ(record.back(), line) << title;
    }
    KxTest::CapturedLog log;
    model->launchGame(QStringLiteral(":global"));
    model->launchGame(QStringLiteral("{not-a-game}"));
    EXPECT_EQ(Platform::ShellOpenRecord().size(), std::size(cases));
    EXPECT_TRUE(Logged(log, "Attempting to launch unknown game :global"));
    EXPECT_TRUE(Logged(log, "Attempting to launch unknown game {not-a-game}"));
}

// An executable on the machine's disk is started with its arguments, in its folder.
TEST_F(GamingPage, ALaunchedExecutableRuns)
{
    RuntimeGame runner = Game("Runner");
    runner.exe_path = QStringLiteral("C:\\Games\\Runner\\run.exe");
    runner.arguments = QStringLiteral("one two");
    Open(OneGpu(), {runner});
    const fs::path folder = Platform::MachineRoot() / "Games" / "Runner";
    fs::create_directories(folder);
    const fs::path program = folder / "run.exe";
    ASSERT_TRUE(Platform::WriteFileAtomic(program, "#!/bin/sh\necho \"$(pwd) $@\" > \"$(dirname \"$0\")/ran.txt\"\n"));
    fs::permissions(program, fs::perms::owner_all);
    model->launchGame(Entry("Runner")->guid());
    ASSERT_EQ(Platform::ShellOpenRecord(),
              std::vector<std::string>{"C:\\Games\\Runner\\run.exe\tone two\tC:\\Games\\Runner"});
    // Started in its own folder.
    const std::string expected = fs::canonical(folder).string() + " one two\n";
    ASSERT_TRUE(KxTest::WaitUntil([&] { return Platform::ReadFile(folder / "ran.txt").value_or("") == expected; }))
        << Platform::ReadFile(folder / "ran.txt").value_or("(nothing)");
}

// Selecting an entry builds its 3D, tuning and frame-rate models for the
// selected GPU; selecting what is selected already changes nothing.
TEST_F(GamingPage, SelectionBuildsTheSettingsModels)
{
    Open(OneGpu());
    EXPECT_EQ(model->velarProfile(), nullptr) << "nothing is selected yet";
    QSignalSpy velarChanged(model, &GameManagerModel::velarProfileChanged);
    QSignalSpy appChanged(model, &GameManagerModel::currentAppChanged);
    model->appChanged(QStringLiteral(":global"));
    EXPECT_NE(model->velarProfile(), nullptr);
    EXPECT_NE(model->tunaraProfile(), nullptr);
    EXPECT_NE(model->frameRateProfile(), nullptr);
    EXPECT_EQ(velarChanged.count(), 1);
    QObject* global3d = model->velarProfile();

    model->appChanged(QStringLiteral(":global"));
    model->gpuChanged(model->currentGPU());
    EXPECT_EQ(velarChanged.count(), 1);
    EXPECT_EQ(appChanged.count(), 1);

    model->appChanged(Entry("Alpha")->guid());
    EXPECT_NE(model->velarProfile(), global3d);
    EXPECT_EQ(ui->GameCopy(Entry("Alpha")->guid())->title, QStringLiteral("Alpha"));
}

// The user's actions as the library file keeps them: hiding a game first
// takes its settings away; a reset keeps the saved values switched off;
// enable/disable all reach every game with settings and pass over the rest
// (the global entry too); running on the single surface and the display
// scaling mark are saved.
TEST_F(GamingPage, ActionsReachTheLibraryFile)
{
    auto customised = [](const char* title) {
        RuntimeGame game = Game(title);
        game.profileCustomized = true;
        TunaraSettingsByGpu tuning;
        tuning[0x300].settings[GPU_CLOCK_ABS].current = 1200;
        game.SetTunaraSettings(true, std::move(tuning));
        FramerateSettingsByGpu rates;
        rates.Entry(0x300).acFPSCurrent_ = 90;
        game.SetFramerateSettings(true, std::move(rates));
        game.wydex_enabled = game.useWydex = true;
        return game;
    };
    Open(OneGpu(), {customised("Alpha"), customised("Beta"), customised("Gamma"), Game("Plain")});

    const QString alphaGuid = Entry("Alpha")->guid();
    model->appChanged(alphaGuid);
    model->hideGame(alphaGuid);
    RuntimeGame alpha = SavedGame("Alpha");
    EXPECT_TRUE(alpha.hidden);
    EXPECT_FALSE(alpha.tunara_enabled);
    EXPECT_FALSE(alpha.framerate_enabled);
    EXPECT_FALSE(alpha.profileCustomized);
    EXPECT_EQ(model->currentApp(), alphaGuid) << "the model keeps the old selection until the next refresh";
    model->refresh();
    EXPECT_EQ(model->currentApp(), QString());
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "Beta", "Gamma", "Plain"}));

    model->resetProfile(Entry("Beta")->guid());
    RuntimeGame beta = SavedGame("Beta");
    EXPECT_FALSE(beta.tunara_enabled);
    EXPECT_FALSE(beta.framerate_enabled);
    EXPECT_FALSE(beta.wydex_enabled);
    EXPECT_FALSE(beta.profileCustomized);
    ASSERT_NE(beta.framerate.Find(0x300), nullptr);
    EXPECT_EQ(beta.framerate.Find(0x300)->acFPSCurrent_, 90) << "the values stay";
    EXPECT_EQ(beta.tuning[0x300].settings[GPU_CLOCK_ABS].current, 1200);
    EXPECT_EQ(Entry("Beta")->profileFlag(), 0);

    const std::string before = Platform::ReadFile(LibraryFile().toStdString()).value_or("");
    model->toggleProfileEnabled(Entry("Plain")->guid(), false);
    EXPECT_EQ(Platform::ReadFile(LibraryFile().toStdString()).value_or(""), before)
        << "a game without settings of its own is left alone";

    model->disableAll();
    EXPECT_FALSE(SavedGame("Gamma").profileEnabled);
    EXPECT_TRUE(SavedGame("Plain").profileEnabled);
    model->enableAll();
    EXPECT_TRUE(SavedGame("Gamma").profileEnabled);

    AppModel* plain = Entry("Plain");
    QSignalSpy wydexChanged(plain, &AppModel::launchWydexChanged);
    plain->toggleLaunchWydex(true);
    plain->toggleLaunchWydex(true);
    EXPECT_EQ(wydexChanged.count(), 2) << "announced whether or not it changed";
    plain->setLaunchWydex(true);
    EXPECT_EQ(wydexChanged.count(), 2) << "a document's write of the same value is not";
    EXPECT_TRUE(SavedGame("Plain").wydex_enabled);
    EXPECT_TRUE(SavedGame("Plain").useWydex);
    plain->setAppDisplayScalingValue();
    EXPECT_TRUE(SavedGame("Plain").appDisplayScalingSet);

    model->resetAll();
    EXPECT_FALSE(SavedGame("Gamma").tunara_enabled);
    EXPECT_FALSE(model->hasCustomizedApps());
}

// Adding a file: an executable the known games list takes its title there,
// another its file name; a shortcut is resolved; a path of this machine's
// disk is taken as its Windows path. A folder, an empty shortcut, a path
// with ".." or outside the machine add nothing.
TEST_F(GamingPage, AddingAFileTakesWhatItDescribes)
{
    Open(OneGpu(), {});
    ASSERT_EQ(page->library->Preload(), 1) << "the known games are read";
    page->library->WaitForDetection();
    const fs::path games = Platform::MachineRoot() / "Games";
    fs::create_directories(games / "Folder.exe");
    ASSERT_TRUE(Platform::WriteFileAtomic(games / "lantern.exe", "MZ"));
    ASSERT_TRUE(Platform::WriteFileAtomic(games / "TinkerValley64.exe", "MZ"));
    ASSERT_TRUE(Platform::WriteFileAtomic(games / "Empty.lnk", ""));
    ASSERT_TRUE(Platform::WriteFileAtomic(games / "Store.url",
                                          "[InternetShortcut]\r\nURL=steam://rungameid/440\r\n"));

    KxTest::CapturedLog log;
    for (const char* refused : {"C:\\Games\\Folder.exe", "C:\\Games\\Empty.lnk", "C:\\Games\\..\\Games\\lantern.exe",
                                "/nowhere/else.exe"})
        model->addGame(QString::fromUtf8(refused));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings"}));
    EXPECT_TRUE(Logged(log, "not a path of this machine"));

    model->addGame(QStringLiteral("file:///C:/Games/lantern.exe"));
    model->addGame(QStringLiteral("C:\\Games\\TinkerValley64.exe"));
    model->addGame(QString::fromStdString((games / "Store.url").string()));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Global Settings", "lantern", "Store", "Tinker Valley"}));
    EXPECT_EQ(SavedGame("lantern").exe_path, QStringLiteral("C:\\Games\\lantern.exe"));
    EXPECT_EQ(SavedGame("Tinker Valley").ovrinId, 1007);
    EXPECT_EQ(SavedGame("Tinker Valley").exe_path, QStringLiteral("C:\\Games\\TinkerValley64.exe"));
    EXPECT_EQ(SavedGame("Store").steam_id, 440);
}

// The settings models go with the selected game: once it is hidden (or gone
// from the list) the page shows none, rather than models that would change
// the global settings. An unknown entry gets none either.
TEST_F(GamingPage, SettingsModelsGoWithTheirGame)
{
    Open(OneGpu());
    const int gpu = model->currentGPU();
    model->appChanged(Entry("Alpha")->guid());
    ASSERT_NE(model->frameRateProfile(), nullptr);
    ASSERT_NE(model->tunaraProfile(), nullptr);
    model->hideGame(Entry("Alpha")->guid());
    EXPECT_EQ(model->velarProfile(), nullptr);
    EXPECT_EQ(model->tunaraProfile(), nullptr);
    EXPECT_EQ(model->frameRateProfile(), nullptr);

    model->appChanged(QStringLiteral("{not-a-game}"));
    model->gpuChanged(-1);
    model->gpuChanged(gpu);
    EXPECT_EQ(model->tunaraProfile(), nullptr);
    EXPECT_EQ(model->frameRateProfile(), nullptr);
}

// Actions on entries the page does not list, and the global entry's (it has
// no record), change nothing in the library file.
TEST_F(GamingPage, UnknownEntriesChangeNothing)
{
    Open(OneGpu());
    const std::string before = Platform::ReadFile(LibraryFile().toStdString()).value_or("");
    for (const QString& guid : {QStringLiteral("{not-a-game}"), QString(), QStringLiteral(":global")}) {
        model->hideGame(guid);
        model->resetProfile(guid);
        model->toggleProfileEnabled(guid, false);
        model->launchGame(guid);
    }
    Entry("Global Settings")->toggleLaunchWydex(true);
    Entry("Global Settings")->setAppDisplayScalingValue();
    EXPECT_EQ(Platform::ReadFile(LibraryFile().toStdString()).value_or(""), before);
    EXPECT_TRUE(Platform::ShellOpenRecord().empty());
}

// A rebuild (a detection ended, the GPUs or displays changed) keeps the GPU
// the user selected while it still has pages.
TEST_F(GamingPage, ARebuildKeepsTheSelectedGpu)
{
    Open(Machine({Adapter(0, 3, 1701, "Ovrin Korvane RX 7900", "Velar3D"),
                  Adapter(1, 6, 1701, "Ovrin Korvane RX 6600", "Velar3D")}));
    const int second = GpuRuntimeTest::Bdf(1);
    model->appChanged(QStringLiteral(":global"));
    model->gpuChanged(second);
    model->refresh();
    EXPECT_EQ(model->currentGPU(), second);
}

// Another program assigns a game's own 3D settings in the driver's store,
// switches them off and removes them; the store announces nothing. The
// list's mark ("Enabled", "Disabled", none) and the offer of "All Profiles"
// follow while the page shows, and a page hidden meanwhile shows the store's
// state as it is shown again. The game's library record has its settings
// switched off, so the store's switch decides.
TEST_F(GamingPage, TheListsMarksFollowTheStore)
{
    RuntimeGame arc = StoreGame("Arc", 570, -1, -1);
    arc.profileEnabled = false;
    Open(OneGpu(), {arc});
    ui->Show(Foundations::LauncherShell);
    AppModel* entry = Entry("Arc");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->profileFlag(), AppModel::NoProfile);
    ASSERT_FALSE(model->hasCustomizedApps());

    const QString key = QStringLiteral("steamappid:570");
    Runtime::VelarAppProfile own;
    own.values[QStringLiteral("MLF")][GpuRuntimeTest::Bdf(0)] = QStringLiteral("1");
    struct Step {
        const char* what;
        bool shown; // the page shows while the store changes
        std::function<int()> write;
        int flag;
    };
    const Step steps[] = {
        {"assigned", true, [&] { return velar->ReplaceApplicationProfile(key, QString(), own, false); },
         AppModel::ProfileInForce},
        {"switched off", true, [&] { return velar->ReplaceApplicationProfile(key, QString(), own, true); },
         AppModel::ProfileSwitchedOff},
        {"removed", true, [&] { return velar->RemoveApplication(key, QString()); }, AppModel::NoProfile},
        {"assigned while hidden", false,
         [&] { return velar->ReplaceApplicationProfile(key, QString(), own, false); }, AppModel::ProfileInForce},
        {"switched off while hidden", false,
         [&] { return velar->ReplaceApplicationProfile(key, QString(), own, true); }, AppModel::ProfileSwitchedOff},
        {"removed while hidden", false, [&] { return velar->RemoveApplication(key, QString()); },
         AppModel::NoProfile},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.shown)
            ui->Hide(Foundations::LauncherShell);
        ASSERT_EQ(step.write(), 0);
        if (step.shown) {
            EXPECT_TRUE(KxTest::WaitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    return entry->profileFlag() == step.flag;
                },
                60000))
                << entry->profileFlag();
        } else {
            ui->Show(Foundations::LauncherShell);
            EXPECT_EQ(entry->profileFlag(), step.flag) << "shown again";
        }
        EXPECT_EQ(Entry("Arc"), entry) << "the entry stays, with its tile";
        EXPECT_EQ(model->hasCustomizedApps(), step.flag != AppModel::NoProfile);
    }
}

// The page shown and idle: each second it asks the store once whether its
// assignments changed, and reads no game's profile while they did not,
// whatever the library's size.
TEST_F(GamingPage, AnIdlePageReadsNoGamesProfile)
{
    std::vector<RuntimeGame> games;
    for (int n = 0; n < 40; ++n)
        games.push_back(StoreGame(("Game " + std::to_string(n)).c_str(), 30000 + n, -1, -1));
    Open(OneGpu(), games);
    ui->Show(Foundations::LauncherShell);
    ASSERT_EQ(Titles().size(), 41u);
    page->control.ClearJournal();
    EXPECT_TRUE(KxTest::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return page->Calls("Vyx2_ApplicationProfiles_Applications_Get") >= 3;
        },
        60000));
    EXPECT_EQ(page->Calls("Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search"), 0);
}

} // namespace
