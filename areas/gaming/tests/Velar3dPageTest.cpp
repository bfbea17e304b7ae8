// The 3D settings page in a window of its own under the X server, over the
// stand-in driver with the real page models: a user's pointer changes 3D
// settings, resets them, clears the shader cache, picks a predefined
// multi-GPU profile and sets frame-rate targets, for all applications and
// for one game; the driver, its profile store and the game library file
// show the results.
#include "areas/gaming/pages/GameManager.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/FrameRateTestSupport.h"
#include "areas/gaming/tests/support/GamingPageModel.h"
#include "areas/gaming/tests/support/GamingPageParts.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Foundations.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Shell.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"
#include "tests/support/QmlScriptErrors.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace PageTest;
using FrameRateTest::DriverTargets;
using FrameRateTest::Targets;
using KxTest::WaitWithEvents;
using UI_GameManager::AppModel;
using UI_GameManager::GameManager;
using UI_GameManager::GameManagerModel;

// Setting ids of the page's controls.
constexpr int kMorphologicalFiltering = 6; // a toggle: Off, On
constexpr int kTextureQuality = 9;         // a drop-down: High, Standard, Performance
constexpr int kTandraMode = 15;            // a drop-down whose last entry asks for an application

// The GPU's 3D values: the driver's current ones and its defaults.
const std::map<std::string, std::string> kUmd = {
    {"AntiAlias", "1"}, {"AntiAlias_DEF", "1"}, {"EQAA", "0"}, {"AntiAliasSamples", "0"},
    {"AntiAliasSamples_SET", "0 2 4 8"}, {"AAF", "0"}, {"MLF", "0"}, {"MLF_DEF", "0"}, {"ASTT", "0"},
    {"ASD", "-1"}, {"ASE", "0"}, {"AnisoDegree", "0"}, {"AnisoDegree_SET", "0 2 4 8 16"}, {"TFQ", "1"},
    {"TFQ_DEF", "0"}, {"SurfaceFormatReplacements", "1"}, {"VSyncControl", "1"}, {"EnableTripleBuffering", "0"},
    {"Tessellation_OPTION", "0"}, {"Tessellation", "1"}, {"Tessellation_SET", "1 2 4 8 16 32 64"},
    {"AntiStuttering", "1"}, {"ShaderCache", "1"}, {"TDV", "1"}, {"TDV_SET", "0,1,2,3"}};

// One GPU with 3D values (with these changes), frame-rate targets (mains off
// at 60 within 30-300) and multi-GPU support, and the driver fixtures'
// profile store.
void WriteMachine(const std::map<std::string, std::string>& changes = {})
{
    std::map<std::string, std::string> values = kUmd;
    for (const auto& [name, value] : changes)
        values[name] = value;
    std::string umd;
    for (const auto& [name, value] : values)
        umd += (umd.empty() ? "\"" : ", \"") + name + "\": \"" + value + "\"";
    const std::string machine =
        "{\"primaryAdapter\": 0, \"adapters\": [{\"bus\": 3, \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7900\", "
        "\"present\": 1, \"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000\", "
        "\"aspects\": \"Velar3D\", \"multiGpu\": {\"supported\": true}, \"umd\": {" +
        umd +
        "}, \"fps\": {\"supported\": true, \"version\": 2, "
        "\"ac\": {\"minimum\": 30, \"maximum\": 300, \"target\": 60, \"enabled\": false}, "
        "\"dc\": {\"minimum\": 30, \"maximum\": 144, \"target\": 40, \"enabled\": true}}, \"displays\": []}]}";
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), machine));
    const auto store = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / "profile-store.json");
    ASSERT_TRUE(store);
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), *store));
}

// The value the driver keeps for the GPU.
std::string Umd(const std::string& key)
{
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", key}, &out), 0) << out;
    return out.substr(0, out.find('\n'));
}

// A property of the profile that the driver's store assigns to the
// application of that file name in the user's area; "-" when there is none.
std::string StoredProperty(const std::string& fileName, const std::string& property)
{
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"profiles", "3D_User"}, &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    bool inApplication = false;
    while (std::getline(lines, line)) {
        if (line.rfind("  \"", 0) == 0)
            inApplication = line.rfind("  \"" + fileName + "\"", 0) == 0;
        const std::string prefix = "      " + property + " = \"";
        if (inApplication && line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size(), line.size() - prefix.size() - 1);
    }
    return "-";
}

// The item of that object name among the visual descendants of root (the
// rows that repeaters and loaders make are not all object children).
QQuickItem* FindItem(QQuickItem* root, const QString& objectName)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = FindItem(child, objectName))
            return found;
    }
    return nullptr;
}

QPoint ScreenCentre(QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

class Velar3dPage : public ::testing::Test {
protected:
    // The page for the entry of that title ("Global Settings" or a game),
    // over the GPU's values with these changes.
    void Open(const char* title, const std::map<std::string, std::string>& changes = {})
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        root = std::make_unique<KxTest::TempMachine>();
        page = std::make_unique<PageMachine>([changes] { WriteMachine(changes); },
                                             std::vector<RuntimeGame>{Game("Alpha"), Game("Beta")});
        velar = ServiceLocator::GetVelar3DRuntime();
        ASSERT_EQ(velar->Initialize(), 0);
        velar->Preload();
        engine = std::make_unique<QQmlApplicationEngine>();
        shell = KxTest::CreateFromQml<QObject>(*engine,
                                               "import QtQml 2.2\nQtObject { property bool isWorkstation: false }");
        ASSERT_TRUE(shell);
        engine->rootContext()->setContextProperty(QStringLiteral("shell"), shell.get());
        ui = std::make_unique<GameManager>();
        ui->RegisterQmlTypes();
        ASSERT_EQ(ui->ConnectModel(engine->rootContext(), Foundations::LauncherShell), 0);
        model = ui->Model();
        ASSERT_NE(model, nullptr);
        const QString guid = Entry(title)->guid();
        model->appChanged(guid);
        ASSERT_NE(model->velarProfile(), nullptr);

        engine->load(QUrl::fromLocalFile(QStringLiteral(KX_GAMES_SCENES_DIR "/velar3d.qml")));
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
        ASSERT_TRUE(
            WaitWithEvents([&] { return FindItem(window->contentItem(), QStringLiteral("framerateACToggle")); }));
    }
    ~Velar3dPage() override
    {
        Close();
        EXPECT_TRUE(scriptErrors.All().isEmpty()) << scriptErrors.All().join('\n').toStdString();
    }
    void Close()
    {
        window = nullptr;
        engine.reset();
        shell.reset();
        CloseGamingPage(ui, velar, page);
        root.reset();
    }

    AppModel* Entry(const char* title) { return PageTest::Entry(*model, title); }
    QQuickItem* Item(const QString& objectName)
    {
        QQuickItem* item = nullptr;
        WaitWithEvents([&] {
            item = FindItem(window->contentItem(), objectName);
            return item && item->isVisible();
        });
        if (!item)
            ADD_FAILURE() << "no item " << objectName.toStdString();
        return item;
    }
    QQuickItem* Setting(int id) { return Item(QStringLiteral("velarSetting%1").arg(id)); }
    QQuickItem* Panel() { return Item(QStringLiteral("gmAppPanel")); }
    QQuickItem* PanelItem(const char* objectName)
    {
        auto* item = Panel()->findChild<QQuickItem*>(QString::fromUtf8(objectName));
        if (!item)
            ADD_FAILURE() << "no item " << objectName;
        return item;
    }
    QQuickItem* ResetButton() { return qvariant_cast<QQuickItem*>(Panel()->property("defaultButton")); }
    // The panel's dialog shows its "Yes" button.
    bool DialogShown() { return PanelItem("dialogButton1")->isVisible(); }
    QString DialogText() { return Panel()->property("dialogText").toString(); }

    // A click as a user gives it: the pointer comes to the item (following
    // it while the layout still places it) and, on a button, rests there
    // until the button shows it under the pointer.
    void Click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        QQuickItem* button = item;
        if (!button->property("isButtonHover").isValid())
            for (QQuickItem* child : item->childItems())
                if (child->property("isButtonHover").isValid())
                    button = child;
        QPoint point = ScreenCentre(item);
        if (button->property("isButtonHover").isValid()) {
            QPoint at(-1, -1);
            EXPECT_TRUE(WaitWithEvents([&] {
                point = ScreenCentre(item);
                if (point != at) {
                    at = point;
                    user.MoveTo(point.x(), point.y());
                    return false;
                }
                return button->property("isButtonHover").toBool();
            })) << button->objectName().toStdString();
        }
        user.Click(point.x(), point.y());
    }
    // Opens a pop-up menu with the button under it, once the menu takes a
    // click again (it ignores one shortly after it closed), and clicks its
    // entry at that index (32 units high each).
    void ChooseFromMenu(QQuickItem* opener, QQuickWindow* menu, int index)
    {
        ASSERT_TRUE(menu);
        QObject* guard = menu->findChild<QObject*>(QStringLiteral("reopenGuard"));
        ASSERT_TRUE(guard);
        ASSERT_TRUE(WaitWithEvents([&] { return !guard->property("running").toBool(); }));
        Click(opener);
        ASSERT_TRUE(WaitWithEvents([&] { return menu->isExposed(); }))
            << "visible " << menu->isVisible() << " active " << window->isActive();
        user.Click(menu->x() + 10, menu->y() + 32 * index + 16);
        ASSERT_TRUE(WaitWithEvents([&] { return !menu->isVisible(); }));
    }
    QQuickWindow* ResetMenu()
    {
        for (QQuickWindow* menu : window->findChildren<QQuickWindow*>())
            if (menu->objectName() == QLatin1String("velarResetMenu"))
                return menu;
        ADD_FAILURE() << "no reset menu";
        return nullptr;
    }
    // Picks the entry of a drop-down setting through its pop-up.
    void Choose(int id, int index)
    {
        QQuickItem* dropDown = Setting(id);
        ASSERT_TRUE(dropDown);
        ChooseFromMenu(dropDown, dropDown->findChild<QQuickWindow*>(), index);
    }
    // Answers the panel's confirmation: "Yes" (button 1) or "No" (button 2).
    void Answer(const char* button)
    {
        ASSERT_TRUE(WaitWithEvents([&] { return PanelItem(button)->isVisible(); }));
        Click(PanelItem(button));
        ASSERT_TRUE(WaitWithEvents([&] { return !PanelItem(button)->isVisible(); }));
    }
    // Tab until the item has the keyboard; false when the tab chain never
    // reaches it.
    bool TabTo(QQuickItem* item)
    {
        for (int step = 0; step < 100; ++step) {
            if (item->hasActiveFocus())
                return true;
            QQuickItem* before = window->activeFocusItem();
            if (!user.Key("Tab"))
                return false;
            if (!WaitWithEvents([&] { return window->activeFocusItem() != before; }))
                return false;
        }
        return item->hasActiveFocus();
    }
    bool WaitForUmd(const std::string& key, const std::string& value)
    {
        return WaitWithEvents([&] { return Umd(key) == value; });
    }
    int Bdf() const { return GpuRuntimeTest::Bdf(0); }
    // The frame-rate targets the library file keeps for the game on the GPU.
    Targets SavedTargets(const char* title) const
    {
        const RuntimeGame game = SavedGame(title);
        const FramerateSetting* saved = game.framerate.Find(Bdf());
        return saved ? FrameRateTest::Of(*saved) : Targets{-1, -1, -1, -1};
    }
    std::string PerGpu(const std::string& value) const
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04x::%s;;", Bdf(), value.c_str());
        return text;
    }

    KxTest::QmlScriptErrors scriptErrors;
    // A machine root of its own for each page opened.
    std::unique_ptr<KxTest::TempMachine> root;
    KxTest::GuiApplication application;
    KxTest::XInput user;
    std::unique_ptr<PageMachine> page;
    Runtime::Velar3DRuntime* velar = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QObject> shell;
    std::unique_ptr<GameManager> ui;
    GameManagerModel* model = nullptr;
    QQuickWindow* window = nullptr;
};

// All applications: a toggle and a drop-down change the GPU's values; the
// Reset button offers graphics settings and shader cache; "No" keeps
// everything, "Yes" brings the driver's defaults back and switches the
// frame-rate target off.
TEST_F(Velar3dPage, GlobalSettingsChangeAndResetInTheDriver)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    EXPECT_TRUE(Panel()->property("appDescription").toString().startsWith(
        "Configure default graphics settings for your games/applications."));
    EXPECT_TRUE(ResetButton()->isVisible());
    EXPECT_FALSE(qvariant_cast<QQuickItem*>(Panel()->property("applyButton"))->isVisible());

    QQuickItem* filtering = Setting(kMorphologicalFiltering);
    ASSERT_TRUE(filtering);
    EXPECT_FALSE(filtering->property("checked").toBool());
    Click(filtering);
    EXPECT_TRUE(WaitForUmd("MLF", "1"));
    EXPECT_TRUE(WaitWithEvents([&] { return filtering->property("checked").toBool(); }));
    // The same toggle by keys: Tab to it, then Space and Return.
    ASSERT_TRUE(TabTo(filtering));
    ASSERT_TRUE(user.Key("space"));
    EXPECT_TRUE(WaitForUmd("MLF", "0"));
    ASSERT_TRUE(user.Key("Return"));
    EXPECT_TRUE(WaitForUmd("MLF", "1"));
    Choose(kTextureQuality, 2);
    EXPECT_TRUE(WaitForUmd("TFQ", "2"));
    EXPECT_EQ(Setting(kTextureQuality)->property("currentIndex").toInt(), 2);
    Click(Item("framerateACToggle"));
    EXPECT_TRUE(WaitWithEvents([&] { return DriverTargets(0) == Targets{1, 60, 1, 40}; })) << DriverTargets(0);

    // "No" writes nothing.
    ChooseFromMenu(ResetButton(), ResetMenu(), 0);
    EXPECT_EQ(DialogText(), "Are you sure you want to reset graphics settings?");
    Answer("dialogButton2");
    EXPECT_EQ(Umd("MLF"), "1");
    EXPECT_EQ(Umd("TFQ"), "2");

    ChooseFromMenu(ResetButton(), ResetMenu(), 0);
    Answer("dialogButton1");
    EXPECT_TRUE(WaitForUmd("MLF", "0"));
    EXPECT_TRUE(WaitForUmd("TFQ", "0"));
    EXPECT_TRUE(WaitWithEvents([&] { return DriverTargets(0) == Targets{0, 60, 1, 40}; })) << DriverTargets(0);
    EXPECT_TRUE(WaitWithEvents([&] { return !filtering->property("checked").toBool(); }));
    EXPECT_FALSE(Item("framerateACToggle")->property("checked").toBool());
}

// A setting that its mode makes meaningless is hidden and takes no place;
// it comes back, to be chosen, when the mode allows it.
TEST_F(Velar3dPage, ASettingShowsOnlyWhileItsModeAllowsIt)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    constexpr int kMode = 2;  // a toggle without EQAA: application settings or override
    constexpr int kLevel = 3; // the samples, a drop-down while the mode overrides
    const auto shown = [&](int id) {
        QQuickItem* item = FindItem(window->contentItem(), QStringLiteral("velarSetting%1").arg(id));
        return item && item->isVisible() && item->width() > 0;
    };
    EXPECT_FALSE(shown(kLevel));
    Click(Setting(kMode));
    EXPECT_TRUE(WaitForUmd("AntiAlias", "2"));
    ASSERT_TRUE(WaitWithEvents([&] { return shown(kLevel); }));
    EXPECT_EQ(Setting(kLevel)->property("model").toList().size(), 3);
    Choose(kLevel, 1);
    EXPECT_TRUE(WaitForUmd("AntiAliasSamples", "4"));
    Click(Setting(kMode));
    EXPECT_TRUE(WaitForUmd("AntiAlias", "1"));
    EXPECT_TRUE(WaitWithEvents([&] { return !shown(kLevel); }));
}

// A value that none of a setting's choices stands for shows as it is, one
// more entry of a drop-down (also where one choice and it make two), and
// showing the page writes nothing; the user's pick writes the choice, after
// which the setting is a toggle again.
TEST_F(Velar3dPage, AValueNoChoiceStandsForShowsAsItIs)
{
    constexpr int kFilter = 4; // with 4X anti-aliasing: "Box" alone
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings", {{"MLF", "2"},
                                                     {"AntiAlias", "2"},
                                                     {"AntiAliasSamples", "4"},
                                                     {"AAF", "1"},
                                                     {"AAF_Value_SET", "Box:0,Narrow:1"},
                                                     {"AAF_Mapping_SET", "2(Box:a,Narrow:b)4(Box:a)"}}));
    QQuickItem* filtering = Setting(kMorphologicalFiltering);
    ASSERT_TRUE(filtering);
    EXPECT_EQ(filtering->property("currentText").toString(), QStringLiteral("Custom (2)"));
    EXPECT_EQ(filtering->property("model").toList().size(), 3);
    QQuickItem* filter = Setting(kFilter);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->property("currentText").toString(), QStringLiteral("Custom (1)"));
    EXPECT_TRUE(filter->property("model").isValid()) << "a drop-down, not a toggle";
    EXPECT_EQ(Umd("MLF"), "2");
    EXPECT_EQ(Umd("AAF"), "1");

    Choose(kMorphologicalFiltering, 1);
    EXPECT_TRUE(WaitForUmd("MLF", "1"));
    EXPECT_EQ(Umd("AAF"), "1");
    QQuickItem* toggle = nullptr;
    EXPECT_TRUE(WaitWithEvents([&] {
        toggle = FindItem(window->contentItem(), QStringLiteral("velarSetting%1").arg(kMorphologicalFiltering));
        return toggle && toggle->property("checked").isValid() && toggle->property("checked").toBool();
    })) << "a toggle, on";
}

// "Shader Cache" of the Reset menu asks first; "Yes" removes both caches.
TEST_F(Velar3dPage, TheShaderCacheIsClearedAfterConfirmation)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    const fs::path local = Platform::KnownFolderPath(Platform::KnownFolder::LocalAppData);
    const std::vector<fs::path> caches = {local / "Ovrin" / "DxCache",
                                          local.parent_path() / "LocalLow" / "Ovrin" / "DxCache"};
    for (const fs::path& cache : caches)
        ASSERT_TRUE(Platform::WriteFileAtomic(cache / "shader.bin", "compiled"));

    ChooseFromMenu(ResetButton(), ResetMenu(), 1);
    EXPECT_EQ(DialogText(), "Are you sure you want to clear the shader cache?");
    Answer("dialogButton2");
    for (const fs::path& cache : caches)
        EXPECT_TRUE(fs::exists(cache / "shader.bin"));

    ChooseFromMenu(ResetButton(), ResetMenu(), 1);
    Answer("dialogButton1");
    for (const fs::path& cache : caches)
        EXPECT_FALSE(fs::exists(cache)) << cache;
    EXPECT_EQ(Umd("MLF"), "0") << "the 3D settings stay";
}

// One game: choices go into the game's profile in the driver's store, the
// global values stay; the frame-rate target is kept in the game library
// file, not in the driver; the Reset button asks at once and restores both.
TEST_F(Velar3dPage, AGamesSettingsGoToItsProfileAndItsLibraryRecord)
{
    ASSERT_NO_FATAL_FAILURE(Open("Alpha"));
    EXPECT_TRUE(Panel()->property("appDescription").toString().startsWith(
        "Configure custom graphics settings for this game/application."));

    Click(Setting(kMorphologicalFiltering));
    EXPECT_TRUE(WaitWithEvents([&] { return StoredProperty("Alpha.exe", "MLF") == PerGpu("1"); }))
        << StoredProperty("Alpha.exe", "MLF");
    Choose(kTextureQuality, 2);
    EXPECT_TRUE(WaitWithEvents([&] { return StoredProperty("Alpha.exe", "TFQ") == PerGpu("2"); }));
    EXPECT_EQ(Umd("MLF"), "0");
    EXPECT_EQ(Umd("TFQ"), "1");

    // The mains target on for the game only.
    Click(Item("framerateACToggle"));
    ASSERT_TRUE(WaitWithEvents([&] { return SavedTargets("Alpha").acEnabled == 1; }));
    EXPECT_EQ(DriverTargets(0), (Targets{0, 60, 1, 40}));

    // No menu for a game: the question comes at once.
    Click(ResetButton());
    ASSERT_TRUE(WaitWithEvents([&] { return DialogShown(); }));
    EXPECT_FALSE(ResetMenu()->isVisible());
    Answer("dialogButton1");
    EXPECT_TRUE(WaitWithEvents([&] { return StoredProperty("Alpha.exe", "MLF") == "-"; }));
    EXPECT_TRUE(WaitWithEvents([&] { return SavedTargets("Alpha").acEnabled == 0; }));
    EXPECT_EQ(SavedTargets("Alpha").acCurrent, 60) << "the target stays";
    EXPECT_FALSE(Setting(kMorphologicalFiltering)->property("checked").toBool());
}

// The frame-rate toggle and slider: for all applications they reach the
// driver, for a game its record in the library file and not the driver. The
// toggle's text follows the slider at once; the wheel never moves the
// slider; switching off keeps the target.
TEST_F(Velar3dPage, FrameRateTargetsReachTheDriverOrTheGame)
{
    struct Case {
        const char* entry;
        bool global;
    };
    for (const Case& c : {Case{"Global Settings", true}, Case{"Beta", false}}) {
        SCOPED_TRACE(c.entry);
        ASSERT_NO_FATAL_FAILURE(Open(c.entry));
        const auto kept = [&] { return c.global ? DriverTargets(0) : SavedTargets(c.entry); };
        QQuickItem* toggle = Item("framerateACToggle");
        QQuickItem* slider = Item("framerateACSlider");
        EXPECT_FALSE(toggle->property("checked").toBool());
        EXPECT_FALSE(slider->isEnabled());
        EXPECT_EQ(toggle->property("checkedOffText").toString(), "Disabled");
        EXPECT_EQ(slider->property("value").toInt(), 60);
        EXPECT_FALSE(FindItem(window->contentItem(), QStringLiteral("framerateDCToggle"))->isVisible())
            << "the driver reports no battery target";

        Click(toggle);
        ASSERT_TRUE(WaitWithEvents([&] { return kept().acEnabled == 1; })) << kept();
        EXPECT_EQ(kept().acCurrent, 60);
        EXPECT_TRUE(WaitWithEvents([&] { return slider->isEnabled(); }));
        EXPECT_EQ(toggle->property("checkedOnText").toString(), "60 FPS");

        const QPoint groove = slider->mapToGlobal(QPointF(slider->width() * 0.75, slider->height() / 2)).toPoint();
        user.Click(groove.x(), groove.y());
        ASSERT_TRUE(WaitWithEvents([&] { return slider->property("value").toInt() > 60; }));
        const int target = slider->property("value").toInt();
        EXPECT_EQ(toggle->property("checkedOnText").toString(), QString::number(target) + " FPS");
        EXPECT_TRUE(WaitWithEvents([&] { return kept().acCurrent == target; })) << kept();
        EXPECT_EQ(DriverTargets(0).acCurrent, c.global ? target : 60);

        user.Wheel(groove.x(), groove.y(), 3);
        Click(toggle);
        ASSERT_TRUE(WaitWithEvents([&] { return kept().acEnabled == 0; })) << kept();
        EXPECT_EQ(kept().acCurrent, target);
        EXPECT_EQ(slider->property("value").toInt(), target);
        EXPECT_FALSE(toggle->property("checked").toBool());
        Close();
    }
}

// The item's accessible attachment: what Qt's accessible object of the item
// answers with (its role, name and description; the value it says is the
// item's own "value").
QObject* AccessibleOf(QQuickItem* item)
{
    for (QObject* child : item->children())
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

// A screen reader hears each frame-rate row as it shows: the toggle tells
// the text it shows, and the slider, which takes the keyboard, is named
// after its row and says the target the row shows, on mains and on battery
// (shown here through the page's values: the driver's battery target is
// not read).
TEST_F(Velar3dPage, EachFrameRateSliderSaysTheTargetItsRowShows)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    Click(Item("framerateACToggle"));
    ASSERT_TRUE(WaitWithEvents([&] { return Item("framerateACSlider")->isEnabled(); }));
    QObject* shown = model->property("frameRateProfile").value<QObject*>();
    ASSERT_TRUE(shown);
    shown = shown->property("profileData").value<QObject*>();
    ASSERT_TRUE(shown);
    for (const auto& [name, value] : std::map<const char*, QVariant>{
             {"framerateDCName", "Frame Rate Target (On Battery)"}, {"framerateDCMin", 30},
             {"framerateDCMax", 144}, {"framerateDCCurrent", 48}, {"framerateDCEnable", true},
             {"framerateDCSupport", true}})
        ASSERT_TRUE(shown->setProperty(name, value)) << name;

    struct Row {
        const char* side;
        const char* name;
        int target;
    };
    for (const Row row : {Row{"AC", "Frame Rate Target", 60}, Row{"DC", "Frame Rate Target (On Battery)", 48}}) {
        SCOPED_TRACE(row.side);
        QQuickItem* toggle = Item(QStringLiteral("framerate%1Toggle").arg(row.side));
        QQuickItem* slider = Item(QStringLiteral("framerate%1Slider").arg(row.side));
        ASSERT_TRUE(toggle && slider);
        ASSERT_TRUE(WaitWithEvents([&] { return slider->isEnabled(); }));
        const QString text = QString::number(row.target) + " FPS";
        EXPECT_EQ(toggle->property("checkedOnText").toString().toStdString(), text.toStdString())
            << "the row shows the target";
        QObject* toggleAccess = AccessibleOf(toggle);
        ASSERT_TRUE(toggleAccess);
        EXPECT_EQ(toggleAccess->property("description").toString().toStdString(), text.toStdString());
        QObject* sliderAccess = AccessibleOf(slider);
        ASSERT_TRUE(sliderAccess);
        EXPECT_EQ(sliderAccess->property("role").value<QAccessible::Role>(), QAccessible::Slider);
        EXPECT_EQ(sliderAccess->property("name").toString().toStdString(), std::string("framerate ") + row.name + " slider");
        EXPECT_TRUE(slider->activeFocusOnTab()) << "the slider itself takes the keyboard";
        EXPECT_EQ(slider->property("value").toDouble(), row.target);
        EXPECT_EQ(sliderAccess->property("description").toString().toStdString(), std::to_string(row.target));
    }
}

// While the selection has no 3D or frame-rate model the page shows no
// setting and no target; the Reset button still asks, and its answer
// touches nothing that is missing.
TEST_F(Velar3dPage, WithoutModelsThePageShowsNothingAndStaysQuiet)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    ASSERT_TRUE(Setting(kMorphologicalFiltering));
    model->setVelarProfile(nullptr);
    model->setFrameRateProfile(nullptr);
    EXPECT_TRUE(WaitWithEvents([&] {
        return !FindItem(window->contentItem(), QStringLiteral("velarSetting%1").arg(kMorphologicalFiltering)) &&
               !FindItem(window->contentItem(), QStringLiteral("framerateACToggle"))->isVisible();
    }));
    Click(ResetButton());
    ASSERT_TRUE(WaitWithEvents([&] { return DialogShown(); }));
    EXPECT_EQ(DialogText(), "Are you sure you want to reset graphics settings?");
    Answer("dialogButton1");
    EXPECT_EQ(Umd("MLF"), "0");
    EXPECT_EQ(DriverTargets(0), (Targets{0, 60, 1, 40}));
}

// The multi-GPU mode's last entry asks for one of the driver's applications
// instead of writing; "Cancel" leaves the mode; a picked application is
// written with the mode. The list filters by type and by a search that is
// a case-blind pattern.
TEST_F(Velar3dPage, APredefinedMultiGpuProfileIsPickedFromTheList)
{
    ASSERT_NO_FATAL_FAILURE(Open("Beta"));
    QQuickItem* mode = Setting(kTandraMode);
    ASSERT_TRUE(mode);
    const int modes = mode->property("model").toList().size();
    ASSERT_GE(modes, 2);

    Choose(kTandraMode, modes - 1);
    QQuickItem* entry = Item("tandraApp_any.exe");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(Panel()->property("appDescription").toString().startsWith("Select from available"));
    EXPECT_FALSE(ResetButton()->isVisible());
    EXPECT_EQ(Panel()->property("customButtonText").toString(), "Cancel");
    EXPECT_EQ(mode->property("currentIndex").toInt(), 1) << "the mode shown stays";
    EXPECT_EQ(entry->property("selectedItemString").toString(), "DirectX");

    // Filters: the type check box and the search box.
    Click(Item("tandraDxToggle"));
    EXPECT_TRUE(WaitWithEvents([&] { return !entry->isVisible(); }));
    Click(Item("tandraDxToggle"));
    EXPECT_TRUE(WaitWithEvents([&] { return entry->isVisible(); }));
    QQuickItem* search = Item("tandraSearchBox");
    const struct {
        const char* text;
        bool shown;
    } searches[] = {{"ANY", true}, {"NOTHING", false}, {"(", false}, {".", true}, {"y\\.EXE", true}};
    for (const auto& s : searches) {
        SCOPED_TRACE(s.text);
        search->setProperty("text", QString::fromUtf8(s.text));
        EXPECT_TRUE(WaitWithEvents([&] { return entry->isVisible() == s.shown; }));
    }
    Click(search);
    ASSERT_TRUE(user.Key("BackSpace"));
    EXPECT_TRUE(WaitWithEvents([&] { return search->property("text").toString() == "y\\.EX"; }));

    // Cancel: nothing written; a new opening starts afresh.
    Click(qvariant_cast<QQuickItem*>(Panel()->property("customButton")));
    EXPECT_TRUE(WaitWithEvents([&] { return !FindItem(window->contentItem(), QStringLiteral("tandraApp_any.exe")); }));
    EXPECT_TRUE(ResetButton()->isVisible());
    EXPECT_EQ(StoredProperty("any.exe", "TDV"), "-");
    EXPECT_EQ(StoredProperty("Beta.exe", "TDV"), "-");
    Choose(kTandraMode, modes - 1);
    EXPECT_EQ(Item("tandraSearchBox")->property("text").toString(), "");

    Click(Item("tandraApp_any.exe"));
    EXPECT_TRUE(WaitWithEvents([&] { return StoredProperty("Beta.exe", "TDV_EXE") == "any.exe"; }))
        << StoredProperty("Beta.exe", "TDV_EXE");
    EXPECT_EQ(StoredProperty("Beta.exe", "TDV"), "4");
    EXPECT_TRUE(WaitWithEvents([&] { return Setting(kTandraMode)->property("currentIndex").toInt() == modes - 1; }));
    EXPECT_TRUE(Panel()->property("appDescription").toString().startsWith("Configure custom graphics settings"));
    EXPECT_TRUE(ResetButton()->isVisible());
}

// The panel keeps the page while the user moves between the global
// settings and a game: the description follows the entry shown, and a
// game's open list of multi-GPU profiles does not stay for the next entry.
TEST_F(Velar3dPage, TheDescriptionFollowsTheEntryShown)
{
    ASSERT_NO_FATAL_FAILURE(Open("Global Settings"));
    const auto description = [&] { return Panel()->property("appDescription").toString().toStdString(); };
    const auto starts = [&](const std::string& start) {
        return WaitWithEvents([&] { return description().compare(0, start.size(), start) == 0; });
    };
    EXPECT_TRUE(starts("Configure default graphics settings for your games/applications.")) << description();
    model->appChanged(Entry("Beta")->guid());
    EXPECT_TRUE(starts("Configure custom graphics settings for this game/application.")) << description();
    QQuickItem* mode = nullptr;
    ASSERT_TRUE(WaitWithEvents([&] { return (mode = Setting(kTandraMode)) != nullptr; }));
    Choose(kTandraMode, mode->property("model").toList().size() - 1);
    ASSERT_TRUE(starts("Select from available")) << description();
    model->appChanged(Entry("Global Settings")->guid());
    EXPECT_TRUE(starts("Configure default graphics settings for your games/applications.")) << description();
    EXPECT_TRUE(WaitWithEvents([&] { return !FindItem(window->contentItem(), QStringLiteral("tandraApp_any.exe")); }));
    EXPECT_TRUE(ResetButton()->isVisible());
}

} // namespace
