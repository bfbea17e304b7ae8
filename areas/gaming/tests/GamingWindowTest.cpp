// The gaming page as a user reaches it: its root document in the launcher's
// application canvas, over the real page model of a machine with a GPU and a
// game library, driven by pointer and keys through the X server. The tiles
// open the panel with the entry's page menu, the tile and title menus launch
// and remove games, "Add" browses through the file dialog or scans, and the
// details and multi-display pages show and save the selected game's values.
#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/pages/TunaraModels.h"
#include "areas/gaming/pages/VelarProfileModel.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/GamingPageParts.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "core/base/ComponentId.h"
#include "core/base/RegistryAccess.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/OpenGLDriver.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/SystemNotifications.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/LauncherWindowAccess.h"
#include "tests/support/PlainTextCheck.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/XInput.h"
#include "tools/scene/Scene.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace PageTest;
using KxTest::Descendants;
using KxTest::WaitWithEvents;
using UI_GameManager::AppModel;
using UI_GameManager::GameManager;
using UI_GameManager::GameManagerModel;

// One GPU of the maker with 3D settings and tuning.
void WriteOneGpu()
{
    ASSERT_TRUE(Platform::WriteFileAtomic(
        VyxSim::MachineFile(),
        "{\"adapters\": [{\"bus\": 3, \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", \"present\": 1, "
        "\"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000\", \"aspects\": "
        "\"Velar3D;Tunara5.Desktop\", \"displays\": []}]}"));
}

// A single large surface whose quick setup is available.
struct Surface final : Core::ISingleSurface {
    bool IsWydexEnabled() override { return false; }
    int EnableWydex(int) override { return -1; }
    bool DisableWydex() override { return false; }
    bool IsEasyWydexAvailable(int mode) override { return mode == 1; }
};

RuntimeGame StoreGame(const char* title, const char* exe, const char* arguments, int steam)
{
    RuntimeGame game;
    game.title = QString::fromUtf8(title);
    game.exe_path = QString::fromUtf8(exe);
    game.arguments = QString::fromUtf8(arguments);
    game.steam_id = steam;
    return game;
}

// Whether the item and all its ancestors are visible and opaque enough to be seen.
bool Shown(QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

class GamingWindow : public ::testing::Test {
protected:
    GamingWindow()
    {
        KxScene::PrepareScreen(1);
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    ~GamingWindow() override
    {
        delete pageRoot.data();
        scene.reset();
        CloseGamingPage(ui, velar, page);
        Core::SetSingleSurface(nullptr);
        Platform::KeepOpenGLDriverLoaded();
        application.reset();
    }

    // The page over the machine and its games, shown with its list flown in.
    void Open(const std::vector<RuntimeGame>& games, bool surface = false,
              const std::function<void()>& writeMachine = WriteOneGpu)
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        page = std::make_unique<PageMachine>(writeMachine, games);
        velar = ServiceLocator::GetVelar3DRuntime();
        ASSERT_EQ(velar->Initialize(), 0);
        velar->Preload();
        if (surface)
            Core::SetSingleSurface(&singleSurface);
        ui = std::make_unique<GameManager>();
        ui->RegisterQmlTypes();
        scene = std::make_unique<KxScene::Scene>(KxScene::Options{});
        QQmlContext* context = scene->Engine().rootContext();
        ASSERT_EQ(ui->ConnectModel(context, Foundations::LauncherShell), 0);
        model = ui->Model();
        ASSERT_TRUE(scene->Load(QStringLiteral(KX_GAMES_SCENES_DIR "/gaming.qml")));
        ASSERT_TRUE(scene->Activate());
        context->setContextProperty(QStringLiteral("launcherWindow"), scene->Window());

        QQmlComponent component(&scene->Engine(), QUrl(QStringLiteral("qrc:/Qml/GameManager/GameManager.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        pageRoot = qobject_cast<QQuickItem*>(component.create(context));
        ASSERT_NE(pageRoot, nullptr);
        auto* area = scene->Window()->findChild<QQuickItem*>(QStringLiteral("kxAppArea"));
        ASSERT_NE(area, nullptr);
        pageRoot->setParent(area);
        pageRoot->setParentItem(area);

        ui->Show(0);
        ASSERT_TRUE(WaitWithEvents([&] { return ListShown(); }));
        ASSERT_FALSE(model->globalMenu().isEmpty()) << "the machine has a GPU with 3D settings";
    }

    // The item of that object name in the window's item tree (a list's
    // tiles belong to their list, not to the window, as objects).
    QQuickItem* Item(const QString& name)
    {
        for (QQuickItem* item : Descendants(scene->Window()->contentItem()))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    QQuickItem* Item(const char* name) { return Item(QString::fromUtf8(name)); }
    // A pop-up menu of the page: a window of its own.
    QQuickWindow* Menu(const QString& name)
    {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->objectName() == name)
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }

    bool At(const char* name, double y)
    {
        QQuickItem* item = Item(name);
        return item && item->isVisible() && item->y() == y && item->opacity() == 1;
    }
    bool ListShown() { return At("gameList", 0) && !Item("gamePanel")->isVisible(); }
    bool PanelShown() { return At("gamePanel", 0) && !Item("gameList")->isVisible(); }

    // The index of the entry of that title in the application list.
    int Index(const char* title)
    {
        const QList<QObject*> apps = model->apps();
        for (int i = 0; i < apps.size(); ++i)
            if (qobject_cast<AppModel*>(apps[i])->title() == QString::fromUtf8(title))
                return i;
        ADD_FAILURE() << "no entry " << title;
        return -1;
    }
    // The tile of the entry, once the list has laid its tiles out (a list
    // rebuilt a moment ago still has them on top of each other).
    QQuickItem* Tile(const char* title)
    {
        const int count = model->apps().size();
        EXPECT_TRUE(WaitWithEvents([&] {
            std::vector<QPointF> places;
            for (int i = 0; i < count; ++i) {
                QQuickItem* tile = Item(QStringLiteral("gameTile%1").arg(i));
                if (!tile || !Shown(tile))
                    return false;
                const QPointF place = tile->mapToScene(QPointF());
                if (std::find(places.begin(), places.end(), place) != places.end())
                    return false;
                places.push_back(place);
            }
            return true;
        }));
        return Item(QStringLiteral("gameButton%1").arg(Index(title)));
    }

    void ClickAt(QPoint point) { user.Click(point.x(), point.y()); }
    void Click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        ClickAt(KxTest::ScreenCentre(item));
    }

    // The shown button below root whose caption is the text.
    QQuickItem* Captioned(QQuickItem* root, const QString& caption)
    {
        for (QQuickItem* item : Descendants(root))
            if (item->property("caption").toString() == caption && Shown(item))
                return item;
        return nullptr;
    }
    QQuickItem* Captioned(const char* caption)
    {
        return Captioned(scene->Window()->contentItem(), QString::fromUtf8(caption));
    }

    // Clicks the button that opens the menu until the menu shows (a click
    // that comes while the window settles may miss), then its entry.
    // Answers the file dialog from inside its own event loop: once it is the
    // active window with its name field focused, step runs at each tick. A
    // dialog still open after a minute is rejected (dialogGaveUp), which
    // fails the test instead of holding it in the dialog's loop for ever.
    void AnswerFileDialog(const std::function<void(QFileDialog*, QLineEdit*)>& step)
    {
        dialogAnswer = std::make_unique<QTimer>();
        dialogAnswer->setInterval(20);
        dialogPatience.start();
        QObject::connect(dialogAnswer.get(), &QTimer::timeout, [this, step] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (dialogPatience.elapsed() > 60000) {
                ADD_FAILURE() << "the file dialog took no answer";
                dialogGaveUp = true;
                dialog->reject();
                return;
            }
            // The keys go to the dialog once it is the active window.
            if (!dialog->isActiveWindow()) {
                dialog->activateWindow();
                return;
            }
            if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                step(dialog, edit);
        });
        dialogAnswer->start();
    }

    // A tile's menu is made when it is first asked for: it is looked up by
    // its name until it shows.
    void ChooseFromMenu(const std::function<QQuickItem*()>& opener, const QString& menuName, const char* entry)
    {
        QQuickWindow* menu = nullptr;
        ASSERT_TRUE(WaitWithEvents([&] {
            menu = Menu(menuName);
            if (menu && menu->isVisible() && menu->isExposed())
                return true;
            if (!menu || !menu->isVisible())
                Click(opener());
            return false;
        })) << menuName.toStdString();
        QQuickItem* item = nullptr;
        ASSERT_TRUE(WaitWithEvents([&] {
            item = Captioned(menu->contentItem(), QString::fromUtf8(entry));
            return item != nullptr;
        })) << entry;
        Click(item);
        ASSERT_TRUE(WaitWithEvents([&] { return !menu->isVisible(); })) << entry;
    }

    // Opens the entry's panel with a click on its tile.
    void OpenPanel(const char* title)
    {
        Click(Tile(title));
        ASSERT_TRUE(WaitWithEvents([&] { return PanelShown(); })) << title;
    }

    // Chooses a page of the panel's page selector.
    void OpenPage(const char* caption, const char* pageRoot)
    {
        QQuickItem* frame = Item("gamePanelFrame");
        QQuickItem* button = nullptr;
        ASSERT_TRUE(WaitWithEvents([&] { return (button = Captioned(frame, QString::fromUtf8(caption))); }))
            << caption;
        Click(button);
        ASSERT_TRUE(WaitWithEvents([&] { return Item(pageRoot) && Item("pageLoader")->opacity() == 1; })) << caption;
    }

    // The texts that the item's descendants show.
    std::vector<std::string> ShownTexts(QQuickItem* root)
    {
        std::vector<std::string> texts;
        for (QQuickItem* item : Descendants(root))
            if (item->inherits("QQuickText") && Shown(item) && !item->property("text").toString().isEmpty())
                texts.push_back(item->property("text").toString().toStdString());
        return texts;
    }

    KxTest::TempMachine root;
    int argc = 1;
    char name[16] = "gaming_window";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    KxTest::XInput user;
    std::unique_ptr<QTimer> dialogAnswer;
    QElapsedTimer dialogPatience;
    bool dialogGaveUp = false;
    Surface singleSurface;
    std::unique_ptr<PageMachine> page;
    Runtime::Velar3DRuntime* velar = nullptr;
    std::unique_ptr<GameManager> ui;
    std::unique_ptr<KxScene::Scene> scene;
    QPointer<QQuickItem> pageRoot;
    GameManagerModel* model = nullptr;
};

// A click on a tile flies the panel in with the entry's menu: a game's
// pages, or the global pages for the global settings; the back button
// brings the list again. The global entry's title opens no menu; a game's
// title menu launches it.
TEST_F(GamingWindow, ATileOpensThePanelWithItsMenu)
{
    Open({Game("Alpha"), StoreGame("Beta", "C:\\Games\\Beta\\beta.exe", "", 570)});
    struct Case {
        const char* title;
        const char* shownTitle;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"Global Settings", "Global Settings", {"Global Graphics", "Global Tunara"}},
        {"Beta", "Beta", {"Profile Graphics", "Profile Tunara", "Profile Properties"}},
    };
    for (const Case& c : cases) {
        OpenPanel(c.title);
        EXPECT_EQ(model->currentPage(), UI_GameManager::PageMenuItemModel::Velar3D) << c.title;
        std::vector<std::string> pages;
        for (const char* caption : {"Global Graphics", "Global Tunara", "Profile Graphics", "Profile Tunara",
                                    "Profile Options", "Profile Properties"})
            if (Captioned(Item("gamePanelFrame"), QString::fromUtf8(caption)))
                pages.push_back(caption);
        EXPECT_EQ(pages, c.pages) << c.title;
        EXPECT_EQ(Item("titleButton")->property("caption").toString().toStdString(), c.shownTitle);

        Click(Item("backButton"));
        ASSERT_TRUE(WaitWithEvents([&] { return ListShown(); })) << c.title;
        EXPECT_EQ(model->currentPage(), UI_GameManager::PageMenuItemModel::GameList);
    }

    // The global title opens nothing: a click on it, then the back button,
    // and the menu never showed.
    QQuickWindow* titleMenu = Menu(QStringLiteral("appPanelMenu"));
    ASSERT_NE(titleMenu, nullptr);
    bool titleMenuShown = false;
    QObject::connect(titleMenu, &QWindow::visibleChanged, [&](bool visible) { titleMenuShown |= visible; });
    OpenPanel("Global Settings");
    Click(Item("titleButton"));
    Click(Item("backButton"));
    ASSERT_TRUE(WaitWithEvents([&] { return ListShown(); }));
    EXPECT_FALSE(titleMenuShown);

    OpenPanel("Beta");
    ChooseFromMenu([&] { return Item("titleButton"); }, QStringLiteral("appPanelMenu"), "Launch");
    ASSERT_TRUE(WaitWithEvents([] { return !Platform::ShellOpenRecord().empty(); }));
    EXPECT_EQ(Platform::ShellOpenRecord(), std::vector<std::string>{"steam://rungameid/570\t"});
}

// Hiding the page while a panel shows takes the page back to the list and
// flies both out; the model turns invisible afterwards, which empties the
// list and unloads the panel's page. The next show brings the list again.
TEST_F(GamingWindow, HidingClosesThePanelAndShowingBringsTheList)
{
    Open({Game("Alpha"), Game("Beta")});
    OpenPanel("Alpha");
    OpenPage("Profile Properties", "gameDetails");
    ui->Hide(0);
    EXPECT_EQ(model->currentPage(), UI_GameManager::PageMenuItemModel::GameList);
    ASSERT_TRUE(WaitWithEvents([&] { return !model->visible(); }));
    EXPECT_FALSE(Item("gameList")->isVisible());
    EXPECT_FALSE(Item("gamePanel")->isVisible());
    EXPECT_EQ(Item("gameDetails"), nullptr) << "the page is unloaded";
    EXPECT_EQ(Item("gameTile0"), nullptr) << "the tiles go";

    ui->Show(0);
    ASSERT_TRUE(WaitWithEvents([&] { return ListShown(); }));
    EXPECT_EQ(model->currentApp(), QString()) << "nothing is selected";
    OpenPanel("Beta");
    EXPECT_EQ(Item("titleButton")->property("caption").toString(), QStringLiteral("Beta"));
}

// The tile menu: "Launch" starts the game's executable through the shell;
// "Remove Profile" asks first, and "Yes" takes the tile away and keeps the
// game hidden in the library file.
TEST_F(GamingWindow, TheTileMenuLaunchesAndRemoves)
{
    Open({Game("Alpha"), StoreGame("Beta", "C:\\Games\\Beta\\beta.exe", "-fast", -1)});
    const QString betaMenu = QStringLiteral("appMenu%1").arg(Index("Beta"));
    const QString betaButton = QStringLiteral("gameMenuButton%1").arg(Index("Beta"));
    EXPECT_FALSE(Item(QStringLiteral("gameMenuButton0"))->isVisible()) << "the global tile has no menu";

    ChooseFromMenu([&] { Tile("Beta"); return Item(betaButton); }, betaMenu, "Launch");
    ASSERT_TRUE(WaitWithEvents([] { return !Platform::ShellOpenRecord().empty(); }));
    EXPECT_EQ(Platform::ShellOpenRecord(), std::vector<std::string>{"C:\\Games\\Beta\\beta.exe\t-fast\tC:\\Games\\Beta"});

    ChooseFromMenu([&] { Tile("Beta"); return Item(betaButton); }, betaMenu, "Remove Profile");
    QQuickItem* yes = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (yes = Captioned("Yes")); }));
    const std::vector<std::string> asked = ShownTexts(Item("gameList"));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Are you sure you want to remove this profile?"), asked.end());
    Click(yes);
    ASSERT_TRUE(WaitWithEvents([&] { return model->apps().size() == 2; }));
    EXPECT_TRUE(SavedGame("Beta").hidden);
    EXPECT_FALSE(SavedGame("Alpha").hidden);
    ASSERT_TRUE(WaitWithEvents([&] { return Item(QStringLiteral("gameButton2")) == nullptr; }));
    EXPECT_NE(Item(QStringLiteral("gameButton1")), nullptr);
}

// A tile's menu from the keyboard: Return on the tile's menu button opens
// it below the button, as a pop-up of the launcher's window, with the keys
// in it; Escape closes it, and Down and Return choose its second entry
// ("Remove Profile" asks first; "No" keeps the game).
TEST_F(GamingWindow, ATilesMenuOpensBelowItsButtonAndTakesTheKeys)
{
    Open({Game("Alpha"), Game("Beta")});
    const int beta = Index("Beta");
    const QString menuName = QStringLiteral("appMenu%1").arg(beta);
    Tile("Beta");
    QQuickItem* button = Item(QStringLiteral("gameMenuButton%1").arg(beta));
    ASSERT_NE(button, nullptr);
    QPointer<QQuickWindow> menu;
    // The keyboard on the button (as Tab puts it there), then Return.
    auto openByKey = [&] {
        ASSERT_TRUE(WaitWithEvents([&] { return scene->Window()->isActive(); }));
        button->forceActiveFocus();
        ASSERT_TRUE(WaitWithEvents([&] {
            menu = Menu(menuName);
            QObject* guard = menu ? menu->findChild<QObject*>(QStringLiteral("reopenGuard")) : nullptr;
            return !guard || !guard->property("running").toBool();
        }));
        ASSERT_TRUE(user.Key("Return"));
        ASSERT_TRUE(WaitWithEvents([&] {
            menu = Menu(menuName);
            return menu && menu->isExposed() && menu->activeFocusItem();
        }));
    };

    ASSERT_NO_FATAL_FAILURE(openByKey());
    EXPECT_EQ(menu->transientParent(), scene->Window());
    const QRect window = scene->Window()->geometry();
    const QPoint below = scene->Window()->mapToGlobal(button->mapToScene(QPointF(0, button->height())).toPoint());
    const QRect placed = menu->geometry();
    EXPECT_NEAR(placed.top(), below.y(), 1);
    EXPECT_NEAR(placed.left(), std::max(window.left(), std::min(below.x(), window.x() + window.width() - placed.width())), 1);
    EXPECT_GT(placed.height(), 0);
    ASSERT_TRUE(user.Key("Escape"));
    ASSERT_TRUE(WaitWithEvents([&] { return !menu->isVisible(); }));

    ASSERT_NO_FATAL_FAILURE(openByKey());
    ASSERT_TRUE(user.Key("Down"));
    ASSERT_TRUE(user.Key("Return"));
    QQuickItem* no = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (no = Captioned("No")); }));
    const std::vector<std::string> asked = ShownTexts(Item("gameList"));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Are you sure you want to remove this profile?"), asked.end());
    Click(no);
    ASSERT_TRUE(WaitWithEvents([&] { return Captioned("No") == nullptr; }));
    EXPECT_EQ(model->apps().size(), 3);
    EXPECT_FALSE(SavedGame("Beta").hidden);
}

// A game with settings of its own: its tile says so, its menu disables the
// profile; "All Profiles", "Reset" asks about all profiles, and "Yes" resets
// them, after which the button goes (no entry has settings of its own).
TEST_F(GamingWindow, ProfileMenusChangeTheProfiles)
{
    RuntimeGame customised = Game("Alpha");
    customised.profileCustomized = true;
    Open({customised, Game("Beta")});
    const int alpha = Index("Alpha");
    const QString alphaButton = QStringLiteral("gameMenuButton%1").arg(alpha);
    // The tile's profile line; empty while it is hidden.
    auto profileLine = [&]() -> std::string {
        for (const std::string& text : ShownTexts(Tile("Alpha")))
            if (text == "Enabled" || text == "Disabled")
                return text;
        return {};
    };
    // What a screen reader says of the tile after its name: the title, and
    // its profile line, which the button's own texts do not carry (a
    // button's inner texts are not read out). Read from the tile's accessible
    // properties, which the accessibility bridge hands out.
    auto heard = [&]() -> std::string {
        if (QQuickItem* button = Tile("Alpha"))
            for (QObject* child : button->children())
                if (child->inherits("QQuickAccessibleAttached"))
                    return child->property("description").toString().toStdString();
        return "no accessible tile";
    };
    EXPECT_EQ(profileLine(), "Enabled");
    EXPECT_EQ(heard(), "Alpha, Enabled");

    ChooseFromMenu([&] { Tile("Alpha"); return Item(alphaButton); }, QStringLiteral("appMenu%1").arg(alpha),
                   "Disable Profile");
    ASSERT_TRUE(WaitWithEvents([&] { return !SavedGame("Alpha").profileEnabled; }));
    ASSERT_TRUE(WaitWithEvents([&] { return profileLine() == "Disabled"; }));
    EXPECT_EQ(heard(), "Alpha, Disabled");

    ChooseFromMenu([&] { return Captioned("All Profiles"); }, QStringLiteral("allProfileMenu"), "Reset");
    QQuickItem* yes = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (yes = Captioned("Yes")); }));
    const std::vector<std::string> asked = ShownTexts(Item("gameList"));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Are you sure you want to reset all profiles?"), asked.end());
    Click(yes);
    ASSERT_TRUE(WaitWithEvents([&] { return !SavedGame("Alpha").profileCustomized; }));
    ASSERT_TRUE(WaitWithEvents([&] { return Captioned("All Profiles") == nullptr; }));
    EXPECT_EQ(profileLine(), "");
    EXPECT_EQ(heard(), "Alpha");
}

// The details page shows the selected entry's values: its title, its
// executable followed by its arguments (a blank without them), and only the
// store ids it has. The panel's own buttons are hidden while it shows.
TEST_F(GamingWindow, TheDetailsPageShowsTheSelectedGame)
{
    Open({Game("Alpha"), StoreGame("Harbor", "C:\\Games\\Harbor\\harbor.exe", "-windowed", 570)});
    using Rows = std::map<std::string, std::string>;
    const std::pair<const char*, Rows> cases[] = {
        {"Harbor",
         {{"Title", "Harbor"}, {"Executable Path", "C:\\Games\\Harbor\\harbor.exe -windowed"}, {"Steam ID", "570"}}},
        {"Alpha", {{"Title", "Alpha"}, {"Executable Path", "C:\\Games\\Alpha.exe "}}},
    };
    for (const auto& [title, expected] : cases) {
        OpenPanel(title);
        OpenPage("Profile Properties", "gameDetails");
        // The rows shown: caption and value.
        Rows rows;
        for (QQuickItem* item : Descendants(Item("gameDetails")))
            if (Shown(item) && item->property("selectedItemString").isValid())
                rows[item->property("caption").toString().toStdString()] =
                    item->property("selectedItemString").toString().toStdString();
        EXPECT_EQ(rows, expected) << title;
        const std::vector<std::string> texts = ShownTexts(Item("gameDetails"));
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Title"), texts.end()) << "the rows are on the screen";
        QQuickItem* frame = Item("gamePanelFrame");
        EXPECT_EQ(frame->property("appDescription").toString(),
                  QStringLiteral("View general information about your game/application profile."));
        for (const char* button : {"Apply", "Discard", "Reset"})
            EXPECT_EQ(Captioned(frame, QString::fromUtf8(button)), nullptr) << button;
        Click(Item("backButton"));
        ASSERT_TRUE(WaitWithEvents([&] { return ListShown(); })) << title;
    }
}

// The multi-display page's toggle saves the game's choice in the library
// file, both ways, and shows what the game holds.
TEST_F(GamingWindow, TheMultiDisplayToggleSavesTheChoice)
{
    Open({Game("Alpha"), Game("Beta")}, true);
    OpenPanel("Alpha");
    OpenPage("Profile Options", "gameWydex");
    QQuickItem* toggle = Item("launchWydexToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->property("checked").toBool());
    for (bool expected : {true, false}) {
        Click(toggle);
        ASSERT_TRUE(WaitWithEvents([&] { return SavedGame("Alpha").useWydex == expected; })) << expected;
        EXPECT_EQ(SavedGame("Alpha").wydex_enabled, expected);
        EXPECT_FALSE(SavedGame("Beta").useWydex);
        EXPECT_EQ(toggle->property("checked").toBool(), expected);
    }
}

// "Add", "Browse" asks for the program in the file dialog: the path typed
// there and accepted adds the game, which gets its tile.
TEST_F(GamingWindow, BrowsingAddsTheChosenProgram)
{
    Open({Game("Alpha")});
    const fs::path folder = Platform::MachineRoot() / "Games";
    fs::create_directories(folder);
    const fs::path program = folder / "lantern.exe";
    ASSERT_TRUE(Platform::WriteFileAtomic(program, "MZ"));

    // Types the path once, then presses Return until the dialog has gone.
    bool typed = false;
    AnswerFileDialog([&](QFileDialog*, QLineEdit* edit) {
        if (!typed) {
            typed = true;
            edit->clear();
            EXPECT_TRUE(user.Type(program.string()));
            return;
        }
        if (edit->text() == QString::fromStdString(program.string())) {
            EXPECT_TRUE(user.Key("Return"));
        }
    });
    ChooseFromMenu([&] { return Captioned("Add"); }, QStringLiteral("addMenu"), "Browse");
    ASSERT_TRUE(WaitWithEvents([&] { return model->apps().size() == 3; }));
    dialogAnswer.reset();
    EXPECT_TRUE(typed);
    EXPECT_EQ(SavedGame("lantern").exe_path, QStringLiteral("C:\\Games\\lantern.exe"));
    ASSERT_TRUE(WaitWithEvents([&] { return Item(QStringLiteral("gameButton%1").arg(Index("lantern"))); }));
}

// The file dialog, closed by Return (the program added) and by Escape
// (nothing added), gives the keyboard back to the page's window on an X
// server without a window manager: a Tab then moves the focus there.
TEST_F(GamingWindow, TheKeyboardIsBackOnThePageAfterTheFileDialog)
{
    Open({Game("Alpha")});
    const fs::path folder = Platform::MachineRoot() / "Games";
    fs::create_directories(folder);
    const fs::path program = folder / "lantern.exe";
    ASSERT_TRUE(Platform::WriteFileAtomic(program, "MZ"));
    QQuickWindow* window = scene->Window();

    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "closed by Return" : "closed by Escape");
        const std::size_t entries = model->apps().size();
        bool typed = false;
        QElapsedTimer sinceKey;
        AnswerFileDialog([&](QFileDialog*, QLineEdit* edit) {
            if (!typed) {
                typed = true;
                sinceKey.start();
                if (accept) {
                    edit->clear();
                    EXPECT_TRUE(user.Type(program.string()));
                } else {
                    EXPECT_TRUE(user.Key("Escape"));
                }
                return;
            }
            // Return again only while the dialog stays (its completer may
            // take the first), never so soon that one lands on the page.
            if (accept && edit->text() == QString::fromStdString(program.string()) && sinceKey.elapsed() > 500) {
                sinceKey.restart();
                EXPECT_TRUE(user.Key("Return"));
            }
        });
        ChooseFromMenu([&] { return Captioned("Add"); }, QStringLiteral("addMenu"), "Browse");
        ASSERT_TRUE(WaitWithEvents([&] { return typed && !QApplication::activeModalWidget(); }, 90000));
        dialogAnswer.reset();
        ASSERT_FALSE(dialogGaveUp);
        EXPECT_EQ(model->apps().size(), accept ? entries + 1 : entries);
        ASSERT_TRUE(WaitWithEvents([&] { return QGuiApplication::focusWindow() == window; }, 10000))
            << "the keyboard is not back on the page's window";
        QQuickItem* before = window->activeFocusItem();
        ASSERT_TRUE(user.Key("Tab"));
        EXPECT_TRUE(WaitWithEvents([&] { return window->activeFocusItem() && window->activeFocusItem() != before; }))
            << "Tab moved nothing";
    }
}

// The names of the frames a screen reader finds shown in the object and
// all it holds.
void ShownFrameNames(QAccessibleInterface* object, QStringList& names, int depth = 0)
{
    if (!object || depth > 50 || object->state().invisible)
        return;
    if (object->role() == QAccessible::Border)
        names.append(object->text(QAccessible::Name));
    for (int i = 0; i < object->childCount(); ++i)
        ShownFrameNames(object->child(i), names, depth + 1);
}

// Qt's "File not found" box over the file dialog, answered by keys on an X
// server without a window manager: the dialog has the keyboard again by
// itself, and the right path typed there adds the game.
TEST_F(GamingWindow, TheFileDialogTakesTheKeyboardBackAfterFileNotFound)
{
    Open({Game("Alpha")});
    const fs::path folder = Platform::MachineRoot() / "Games";
    fs::create_directories(folder);
    const fs::path program = folder / "lantern.exe";
    ASSERT_TRUE(Platform::WriteFileAtomic(program, "MZ"));
    const std::string missing = (folder / "missing.exe").string();

    enum class Stage { TypeMissing, AnswerBox, TypeRight, Accept, Done };
    Stage stage = Stage::TypeMissing;
    QString boxText;
    QTimer answer;
    answer.setInterval(20);
    QElapsedTimer patience;
    patience.start();
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (patience.elapsed() > 60000) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                ADD_FAILURE() << "the file dialog took no answer (stage " << static_cast<int>(stage) << ")";
                dialogGaveUp = true;
                dialog->reject();
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (stage != Stage::AnswerBox || !box->isVisible())
                return;
            // The box's own showing is not what is looked at here.
            if (!box->isActiveWindow()) {
                box->activateWindow();
                return;
            }
            boxText = box->text();
            EXPECT_TRUE(user.Key("Return"));
            stage = Stage::TypeRight;
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || !dialog->isVisible())
            return;
        // The dialog's first showing gets help; after the box, none.
        if (stage == Stage::TypeMissing && !dialog->isActiveWindow()) {
            dialog->activateWindow();
            return;
        }
        auto* edit = dialog->isActiveWindow() ? qobject_cast<QLineEdit*>(QApplication::focusWidget()) : nullptr;
        if (!edit)
            return;
        if (stage == Stage::TypeMissing) {
            edit->clear();
            EXPECT_TRUE(user.Type(missing));
            stage = Stage::AnswerBox;
            EXPECT_TRUE(user.Key("Return"));
        } else if (stage == Stage::TypeRight) {
            edit->clear();
            EXPECT_TRUE(user.Type(program.string()));
            stage = Stage::Accept;
        } else if (stage == Stage::Accept && edit->text() == QString::fromStdString(program.string())) {
            EXPECT_TRUE(user.Key("Return"));
            stage = Stage::Done;
        }
    });
    answer.start();
    ChooseFromMenu([&] { return Captioned("Add"); }, QStringLiteral("addMenu"), "Browse");
    ASSERT_TRUE(WaitWithEvents([&] { return model->apps().size() == 3 || dialogGaveUp; }, 90000));
    answer.stop();
    EXPECT_TRUE(boxText.contains(QStringLiteral("File not found"))) << boxText.toStdString();
    EXPECT_EQ(stage, Stage::Done);
    EXPECT_EQ(SavedGame("lantern").exe_path, QStringLiteral("C:\\Games\\lantern.exe"));
}

// "Add", "Browse" opens the file dialog on the simulated machine: in the
// user's desktop there (made when the machine has none yet) with no name
// typed, the machine's drive and the user's folders at its side; a folder
// outside the machine typed in leads back into the machine. A screen reader
// finds its frame named after its title.
TEST_F(GamingWindow, BrowsingStartsOnTheMachinesDesktop)
{
    Open({Game("Alpha")});
    const QString root = QDir::cleanPath(QString::fromStdString(Platform::MachineRoot().string()));
    const QString desktop = root + "/Users/" + QString::fromStdString(Platform::UserName()) + "/Desktop";
    fs::remove_all(desktop.toStdString());

    QString started;
    QString name = QStringLiteral("<not read>");
    QList<QUrl> places;
    QStringList frames;
    QString title;
    QString afterLeaving;
    bool typed = false;
    AnswerFileDialog([&](QFileDialog* dialog, QLineEdit* edit) {
        if (started.isEmpty()) {
            started = dialog->directory().absolutePath();
            name = edit->text();
            places = dialog->sidebarUrls();
            title = dialog->windowTitle();
            ShownFrameNames(QAccessible::queryAccessibleInterface(dialog), frames);
        }
        if (!typed) {
            typed = true;
            edit->clear();
            EXPECT_TRUE(user.Type("/"));
            EXPECT_TRUE(user.Key("Return"));
            return;
        }
        if (QDir::cleanPath(dialog->directory().absolutePath()) == root) {
            afterLeaving = root;
            dialog->reject();
        }
    });
    ChooseFromMenu([&] { return Captioned("Add"); }, QStringLiteral("addMenu"), "Browse");
    ASSERT_TRUE(WaitWithEvents([&] { return !afterLeaving.isEmpty() || dialogGaveUp; }, 90000));
    dialogAnswer.reset();
    EXPECT_EQ(afterLeaving, root) << "the dialog stays on the machine";
    EXPECT_EQ(QDir::cleanPath(started), desktop);
    EXPECT_TRUE(QFileInfo(desktop).isDir());
    EXPECT_EQ(name, QString()) << "no folder name typed as a file name";
    EXPECT_EQ(title, QStringLiteral("Select an application"));
    EXPECT_FALSE(frames.isEmpty()) << "the file views' frame";
    for (const QString& frame : frames)
        EXPECT_EQ(frame, title) << "a frame is named after the dialog";
    ASSERT_FALSE(places.isEmpty());
    EXPECT_EQ(QDir::cleanPath(places.first().toLocalFile()), root) << "drive C: first";
    EXPECT_TRUE(places.contains(QUrl::fromLocalFile(desktop)));
    for (const QUrl& place : places) {
        const QString path = QDir::cleanPath(place.toLocalFile());
        EXPECT_TRUE(path == root || path.startsWith(root + "/")) << path.toStdString();
    }
    EXPECT_EQ(model->apps().size(), 2) << "nothing added";
}

// "Add", "Scan" runs a detection of the installed games.
TEST_F(GamingWindow, ScanningRunsADetection)
{
    Open({Game("Alpha")});
    ASSERT_EQ(page->library->Preload(), 1) << "the known games are read";
    page->library->WaitForDetection();
    auto library = page->library->GetGameDatabase();
    const std::uint64_t before = library->GetLastDetectionTime();
    ChooseFromMenu([&] { return Captioned("Add"); }, QStringLiteral("addMenu"), "Scan");
    ASSERT_TRUE(WaitWithEvents([&] { return library->GetLastDetectionTime() != before; }));
    page->library->WaitForDetection();
}

// A game's title holding markup (an uninstall entry's DisplayName is any
// text): the tile, the panel's title and the details page show it as it
// came, and nothing it names is fetched.
TEST_F(GamingWindow, ATitleIsShownAsPlainText)
{
    const KxTest::TestHttpServer server;
    const std::string title = KxTest::MarkupText(server, "title");
    Open({StoreGame(title.c_str(), "C:\\Games\\Harbor\\harbor.exe", "", 570)});
    const auto shownTitles = [&] {
        std::vector<QQuickItem*> items;
        for (QQuickItem* item : Descendants(scene->Window()->contentItem()))
            if (item->inherits("QQuickText") && Shown(item) &&
                item->property("text").toString() == QString::fromStdString(title))
                items.push_back(item);
        return items;
    };
    const auto expectLiteral = [&](const char* where) {
        const auto items = shownTitles();
        EXPECT_FALSE(items.empty()) << where;
        for (QQuickItem* item : items)
            EXPECT_TRUE(KxTest::ShownLiterally(item)) << where;
    };
    expectLiteral("tile");
    OpenPanel(title.c_str());
    expectLiteral("panel");
    OpenPage("Profile Properties", "gameDetails");
    expectLiteral("details");
    EXPECT_TRUE(server.Requests().empty());
}

// A flood of GPU changes (any local process can post them) while the user
// clicks a tile: the click is answered while the flood goes on, and a flood
// in which nothing changed builds neither the list nor the menus again; one
// that follows a change of the library builds the list once.
int CountFloodEnd(const EventArgs* args)
{
    ++*static_cast<std::atomic<int>*>(args->context);
    return 0;
}

TEST_F(GamingWindow, AFloodOfGpuChangesBuildsOnceAndLetsAClickThrough)
{
    constexpr std::uint32_t kFloodEnd = 0x9F03;
    constexpr int kPosts = 200;
    Open({Game("Alpha"), Game("Beta")});
    int listBuilds = 0;
    int menuBuilds = 0;
    QObject::connect(model, &GameManagerModel::appListChanged, [&] { ++listBuilds; });
    QObject::connect(model, &GameManagerModel::globalMenuChanged, [&] { ++menuBuilds; });
    QObject::connect(model, &GameManagerModel::appMenuChanged, [&] { ++menuBuilds; });
    Core::EventManager* events = ServiceLocator::GetEventManager();
    std::atomic<int> ends{0};
    std::atomic<int> handled{0};
    events->RegisterEventHandler(ComponentId::DisplayUi, kFloodEnd, &CountFloodEnd, &ends);
    events->RegisterEventHandler(ComponentId::DisplayUi, KX_EVENT_GPUS_DIRTY, &CountFloodEnd, &handled);
    // Keeps the event queue full (a backlog of 50) until the flood has its
    // size and, when asked, the click's answer was waited for; then the end
    // marker.
    std::atomic<bool> clicked{false};
    auto flood = [&](bool untilClicked) {
        return std::thread([&, untilClicked] {
            const int before = handled.load();
            for (int posted = 0; posted < kPosts || (untilClicked && !clicked);) {
                if (posted - (handled.load() - before) >= 50) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                events->PostEvent(KX_EVENT_GPUS_DIRTY, 0, 0);
                ++posted;
            }
            events->PostEvent(kFloodEnd, 0, 0);
        });
    };

    QQuickItem* beta = Tile("Beta");
    std::thread poster = flood(true);
    Click(beta);
    const bool answered = WaitWithEvents([&] { return PanelShown(); });
    clicked = true;
    EXPECT_TRUE(answered) << "the click is answered during the flood";
    EXPECT_EQ(model->currentApp(), qobject_cast<AppModel*>(model->apps()[Index("Beta")])->guid());
    EXPECT_TRUE(WaitWithEvents([&] { return ends.load() == 1; }, 300000));
    poster.join();
    EXPECT_EQ(listBuilds, 0);
    EXPECT_EQ(menuBuilds, 0);

    // A game joins the library, then the flood: the list is built once.
    {
        auto game = std::make_unique<RuntimeGame>(Game("Gamma"));
        ASSERT_EQ(page->library->GetGameDatabase()->AddGame(game, false), 0);
    }
    poster = flood(false);
    EXPECT_TRUE(WaitWithEvents([&] { return ends.load() == 2; }, 300000));
    poster.join();
    // A change at the end of a burst is followed when the burst is over.
    EXPECT_TRUE(WaitWithEvents([&] { return model->apps().size() == 4; }));
    EXPECT_EQ(listBuilds, 1);
    EXPECT_EQ(menuBuilds, 0);
    events->UnregisterEventHandler(ComponentId::DisplayUi, KX_EVENT_GPUS_DIRTY, &handled);
    events->UnregisterEventHandler(ComponentId::DisplayUi, kFloodEnd, &ends);
}

// Every GPU has one tab of each kind, named so that GPUs of one name are
// told apart by their bus as the System page does; a click on a GPU's tab
// shows that GPU's 3D settings.
struct GpuTabsCase {
    const char* name;
    void (*writeMachine)();
    std::vector<std::string> tabs; // the global panel's tabs, left to right
    std::size_t clicked;           // the tab clicked
    int adapter;                   // the GPU whose settings it shows
};

void PrintTo(const GpuTabsCase& c, std::ostream* out)
{
    *out << c.name;
}

void WriteSwitchable()
{
    const auto fixture = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / "switchable-ovrin.json");
    ASSERT_TRUE(fixture);
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *fixture));
}

void WriteTwoOfOneChipset()
{
    std::string adapters;
    for (int i : {0, 1})
        adapters += std::string(i ? ", " : "") + "{\"bus\": " + (i ? "6" : "3") +
                    ", \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", \"present\": 1, \"driverPath\": "
                    "\"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" +
                    std::to_string(i) + "\", \"aspects\": \"Velar3D;Tunara5.Desktop\", \"displays\": []}";
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), "{\"adapters\": [" + adapters + "]}"));
}

class GamingWindowGpuTabs : public GamingWindow, public ::testing::WithParamInterface<GpuTabsCase> {
protected:
    // The global panel's tabs once laid out side by side, left to right.
    std::vector<QQuickItem*> Tabs(std::size_t count)
    {
        std::vector<QQuickItem*> tabs;
        EXPECT_TRUE(WaitWithEvents([&] {
            tabs.clear();
            for (QQuickItem* item : Descendants(Item("gamePanelFrame")))
                if (item->property("caption").toString().startsWith(QStringLiteral("Global ")) && Shown(item))
                    tabs.push_back(item);
            std::sort(tabs.begin(), tabs.end(), [](QQuickItem* a, QQuickItem* b) {
                return KxTest::ScreenCentre(a).x() < KxTest::ScreenCentre(b).x();
            });
            for (std::size_t i = 1; i < tabs.size(); ++i)
                if (KxTest::ScreenCentre(tabs[i - 1]).x() == KxTest::ScreenCentre(tabs[i]).x())
                    return false;
            return tabs.size() >= count;
        }));
        return tabs;
    }
};

TEST_P(GamingWindowGpuTabs, OneTabPerGpuToldApart)
{
    const GpuTabsCase& c = GetParam();
    Open({Game("Alpha")}, false, c.writeMachine);
    OpenPanel("Global Settings");
    std::vector<QQuickItem*> tabs = Tabs(c.tabs.size());
    std::vector<std::string> captions;
    for (QQuickItem* tab : tabs)
        captions.push_back(tab->property("caption").toString().toStdString());
    EXPECT_EQ(captions, c.tabs);
    ASSERT_GT(tabs.size(), c.clicked);

    const int bdf = GpuRuntimeTest::Bdf(c.adapter);
    Click(tabs[c.clicked]);
    EXPECT_TRUE(WaitWithEvents([&] {
        const auto* shown = qobject_cast<UI_GameManager::VelarProfileModel*>(model->velarProfile());
        return model->currentGPU() == bdf && shown && shown->Bdf() == bdf && Item("velarSettingsView") &&
               Item("pageLoader")->opacity() == 1;
    })) << "the settings of the GPU of the tab clicked";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GamingWindowGpuTabs,
    ::testing::Values(
        GpuTabsCase{"Switchable",
                    WriteSwitchable,
                    {"Global Graphics\n(Ovrin Korvane Graphics)", "Global Graphics\n(Ovrin Korvane RX 7600M)",
                     "Global Tunara\n(Ovrin Korvane RX 7600M)"},
                    1,
                    1},
        GpuTabsCase{"TwoOfOneChipset",
                    WriteTwoOfOneChipset,
                    {"Global Graphics\n(Ovrin Korvane RX 7600 #3)", "Global Graphics\n(Ovrin Korvane RX 7600 #6)",
                     "Global Tunara\n(Ovrin Korvane RX 7600 #3)", "Global Tunara\n(Ovrin Korvane RX 7600 #6)"},
                    1,
                    1}),
    [](const ::testing::TestParamInfo<GpuTabsCase>& info) { return std::string(info.param.name); });

// The first two adapters of the tuning fixture (version 5, their own measured
// activity each) with 3D settings too, or of them the one of that index
// alone (the other unplugged).
const char* const kTuningGpus[] = {"Ovrin Korvane R9 290", "Ovrin Korvane HD 7770"};
const char* const kTuningActivity[] = {"12%", "3%"};

void WriteTuningGpus(int only = -1)
{
    const auto fixture = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / "tuning.json");
    ASSERT_TRUE(fixture);
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(*fixture)).object()["adapters"].toArray();
    QJsonArray adapters;
    for (int i = 0; i < 2; ++i) {
        QJsonObject adapter = all[i].toObject();
        ASSERT_EQ(adapter["name"].toString().toStdString(), kTuningGpus[i]);
        adapter["aspects"] = QStringLiteral("Velar3D;Tunara5.Desktop");
        adapter["driverPath"] = QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}\\000%1").arg(adapters.size());
        if (only == -1 || only == i)
            adapters.append(adapter);
    }
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(),
                                          QJsonDocument(QJsonObject{{"adapters", adapters}}).toJson().toStdString()));
}

// A GPU goes while the panel shows a page of the second GPU: the selector
// marks the entry of the page shown and of a GPU that is still there (the GPU
// shown when it stayed, else the first), and the page shows that GPU's values.
struct GpuGoneCase {
    const char* name;
    const char* shownPage; // caption of the second GPU's entry, without the GPU
    const char* pageRoot;
    int unplugged;         // index of the adapter that goes
    const char* marked;    // the entry marked afterwards
};

class GamingWindowGpuGone : public GamingWindow, public ::testing::WithParamInterface<GpuGoneCase> {
protected:
    // The captions of the selector's entries drawn as marked, in the theme's red.
    std::vector<std::string> Marked()
    {
        QQuickItem* frame = Item("gamePanelFrame");
        const QString red = frame->property("kxstyle").value<QObject*>()->property("redColor").toString();
        std::vector<std::string> marked;
        for (QQuickItem* item : Descendants(frame)) {
            const QString caption = item->property("caption").toString();
            if (caption.startsWith(QStringLiteral("Global ")) && Shown(item) &&
                item->property("bgColor").toString() == red)
                marked.push_back(caption.toStdString());
        }
        return marked;
    }
};

TEST_P(GamingWindowGpuGone, TheSelectorMarksThePageShown)
{
    const GpuGoneCase& c = GetParam();
    Open({Game("Alpha")}, false, [] { WriteTuningGpus(); });
    // The tuning agreement was accepted before.
    ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey, "EulaAccepted", "true"));
    const int bdfs[] = {GpuRuntimeTest::Bdf(0), GpuRuntimeTest::Bdf(1)};
    OpenPanel("Global Settings");
    // The selector has laid its four entries out side by side.
    ASSERT_TRUE(WaitWithEvents([&] {
        std::vector<QPoint> places;
        for (QQuickItem* item : Descendants(Item("gamePanelFrame")))
            if (item->property("caption").toString().startsWith(QStringLiteral("Global ")) && Shown(item)) {
                const QPoint place = KxTest::ScreenCentre(item);
                if (std::find(places.begin(), places.end(), place) != places.end())
                    return false;
                places.push_back(place);
            }
        return places.size() == 4;
    }));
    const QString second = QStringLiteral("\n(%1)").arg(QString::fromUtf8(kTuningGpus[1]));
    OpenPage((QString::fromUtf8(c.shownPage) + second).toUtf8().constData(), c.pageRoot);
    ASSERT_TRUE(WaitWithEvents([&] { return model->currentGPU() == bdfs[1] && Item("pageLoader")->opacity() == 1; }));
    ASSERT_EQ(Marked(), std::vector<std::string>{(QString::fromUtf8(c.shownPage) + second).toStdString()});

    // Unplugged as the system tells it: the machine changes, then the
    // device-change broadcast.
    const int kept = 1 - c.unplugged;
    WriteTuningGpus(kept);
    ASSERT_TRUE(
        ServiceLocator::GetEventManager()->PostEvent(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED, 0));
    ASSERT_TRUE(WaitWithEvents([&] { return model->globalMenu().size() == 2; }));
    EXPECT_EQ(model->currentGPU(), bdfs[kept]);

    EXPECT_TRUE(WaitWithEvents([&] { return Marked() == std::vector<std::string>{c.marked}; }))
        << testing::PrintToString(Marked());
    EXPECT_EQ(Item("pageLoader")->opacity(), 1);
    ASSERT_NE(Item(c.pageRoot), nullptr) << "the page shown stays";
    if (std::string(c.pageRoot) == "tunaraScroll") {
        const QString activity = QStringLiteral("tunaraGaugeValue%1").arg(GPU_ACTIVILITY_PERCENTAGE);
        EXPECT_TRUE(WaitWithEvents([&] {
            QQuickItem* value = Item(activity);
            return value && value->property("text").toString() == QString::fromUtf8(kTuningActivity[kept]);
        })) << "the values of the GPU that stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GamingWindowGpuGone,
    ::testing::Values(GpuGoneCase{"TuningOfTheSecondWhichGoes", "Global Tunara", "tunaraScroll", 1, "Global Tunara"},
                      GpuGoneCase{"TuningOfTheSecondTheFirstGoes", "Global Tunara", "tunaraScroll", 0, "Global Tunara"},
                      GpuGoneCase{"GraphicsOfTheSecondTheFirstGoes", "Global Graphics", "velarSettingsView", 0,
                                  "Global Graphics"}),
    [](const ::testing::TestParamInfo<GpuGoneCase>& info) { return std::string(info.param.name); });

} // namespace
