// The launcher's model (its members, its start from the registry, its
// toggles and navigation) and the home tiles (their order, the workstation
// tile, the start of the advanced-settings program, the QML type).
#include "areas/home/pages/DriverUpdateModel.h"
#include "areas/home/pages/Launcher.h"
#include "areas/home/pages/LauncherModel.h"
#include "areas/home/pages/NotificationViewModel.h"
#include "areas/home/runtime/NewsFeedDocument.h"
#include "areas/home/runtime/NotificationMessage.h"
#include "areas/home/runtime/Notifications.h"
#include "areas/home/tests/InstallerAnswer.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Foundations.h"
#include "core/host/Lifecycle.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/support/EventLoopThread.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "ui/common/AppViewModel.h"
#include "ui/common/ShellUrlHandler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

using Platform::Hive;
using Platform::RegValue;

namespace {

// The same key path serves both hives: machine-wide values such as ShowSocials sit under
// LocalMachine, the user's preferences under CurrentUser.
constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX";

// ASSERT_TRUE returns only from this helper: a failed write marks the test as failed, but the
// caller goes on to its next statement.
void SetString(Hive hive, const char* key, const char* name, const std::string& text)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, key, name, RegValue::String(text)));
}

// A number, unlike the preferences, which are stored as text. Call it before the code under test
// asks which product runs; tests that switch in the middle destroy the services first.
void MakeWorkstation()
{
    ASSERT_TRUE(Platform::Registry::SetValue(Hive::LocalMachine, kKey, "OverrideIsWS", RegValue::Dword(1)));
}

// The program counts as installed once this package has a location; it points at the directory of
// the test binaries, so a start leads there and leaves its line in the log that PellorLog reads.
void InstallPellor()
{
    SetString(Hive::LocalMachine, "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static", "Location",
              KxTest::BinDir().string());
}

// A log that does not exist yet reads as empty text, so a test can poll for the first start
// without a separate check for the file.
std::string PellorLog()
{
    return Platform::ReadFile(Platform::MachineRoot() / "programs" / "Pellor.log").value_or("");
}

// The member order matters: the machine is made first and goes last, so the application and
// everything a test makes live entirely within it.
class LauncherModelTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the services go while the application and
    // the temporary machine still exist. The members of a derived fixture are already gone by
    // then.
    ~LauncherModelTest() override { ServiceLocator::DestroyAll(); }

    KxTest::TempMachine machine_;
    // QCoreApplication keeps a reference to the count and the pointer to the arguments, so these
    // three members have to be declared before it and outlive it.
    int argc_ = 1;
    // 19 characters and the closing NUL fill the 20 bytes exactly; a longer name needs a larger
    // array.
    char name_[20] = "launcher_model_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_{argc_, argv_};
};

// Starting at methodOffset leaves out what QObject itself declares. The meta-object lists signals
// first, then slots, then invokables, each group in declaration order, so the result shows a moved
// declaration as well as a new one.
std::vector<std::string> OwnMethods(const QMetaObject& meta)
{
    std::vector<std::string> names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names.push_back(meta.method(i).methodSignature().toStdString());
    return names;
}

// Both lists are compared whole, so adding, renaming or moving a property, signal, slot or
// invokable in the model means changing the expected list at the same position.
TEST_F(LauncherModelTest, MembersComeInTheirOrder)
{
    // The static meta-object is enough here: no model is made and the registry plays no part.
    const QMetaObject& meta = UI_Launcher::LauncherModel::staticMetaObject;
    std::vector<std::string> properties;
    // The offset skips QObject's own objectName.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        properties.push_back(meta.property(i).name());
    const std::vector<std::string> expectedProperties = {
        "showSystemTray", "alwaysOnTop",  "allowWebBanner", "isWorkstation",    "showHelp",
        "showSocials",    "isQorrInstalled", "isInstallVisible", "companyName", "facebookUrl",
        "twitterUrl",     "googleUrl",    "youtubeUrl",     "pinterestUrl",     "instagramUrl",
        "logoUrl",        "problemReportUrl", "sorvekVersion", "brandingVersion", "oemLogo",
        "oemLogoUrl",     "staticBannerUrl",
    };
    EXPECT_EQ(properties, expectedProperties);
    // A constant property has no change signal, which is why neither version appears among the
    // expected signals below; bindings in QML read such a value once.
    for (const char* constant : {"sorvekVersion", "brandingVersion"}) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(constant));
        EXPECT_TRUE(property.isConstant() && !property.isWritable()) << constant;
    }
    // The signal's name cannot be derived from the property's name here, so a connection made by
    // text has to use exactly this spelling.
    const QMetaProperty pinterest = meta.property(meta.indexOfProperty("pinterestUrl"));
    EXPECT_EQ(pinterest.notifySignal().name(), "pinteresUrlChanged");

    const std::vector<std::string> expectedMethods = {
        "navigateToDefault()", "navigateToApp(int)", "showSystemTrayChanged(bool)", "alwaysOnTopChanged(bool)",
        "allowWebBannerChanged(bool)", "isWorkstationChanged(bool)", "showHelpChanged(bool)",
        "showSocialsChanged(bool)", "isQorrInstalledChanged(bool)", "isInstallVisibleChanged(bool)",
        "companyNameChanged(QString)", "facebookUrlChanged(QString)", "twitterUrlChanged(QString)",
        "googleUrlChanged(QString)", "youtubeUrlChanged(QString)", "pinteresUrlChanged(QString)",
        "instagramUrlChanged(QString)", "logoUrlChanged(QString)", "problemReportUrlChanged(QString)",
        "navigateToPrefPage(int)", "oemLogoChanged(QString)", "oemLogoUrlChanged(QString)",
        "staticBannerUrlChanged(QString)",
        // slots
        "goHome()", "launchInstallDownloadQorr()", "reportIssue()", "toggleShowSystemTray(bool)",
        "toggleAlwaysOnTop(bool)", "toggleAllowWebBanner(bool)", "toggleShowHelp(bool)", "restoreFactory()",
        // invokables
        "IsDriverUpdateVisible()", "IsDriverUpdateRuntimeAvailable()", "IsNotificationUIComponentSupported()",
    };
    EXPECT_EQ(OwnMethods(meta), expectedMethods);
}

// Each case prepares a machine, makes a model and looks at its properties straight after
// construction. A case lists only the properties it is about; the others go unchecked.
TEST_F(LauncherModelTest, StartsFromTheRegistry)
{
    // Longer than the 259 characters the model is expected to keep, so the last case sees the cut.
    const std::string longVersion(600, '7');
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::pair<const char*, QVariant>> expected;
    };
    const std::vector<Case> cases = {
        {"defaults", [] {},
         {{"showSystemTray", true}, {"alwaysOnTop", false}, {"allowWebBanner", true}, {"isWorkstation", false},
          {"showHelp", false}, {"showSocials", true}, {"isQorrInstalled", false}, {"isInstallVisible", true},
          {"sorvekVersion", QStringLiteral("26.10.2.1240")}, {"brandingVersion", QString()}}},
        {"no installed version",
         [] {
             // A fresh test machine already has an installed version, as the defaults case shows,
             // so the value must be deleted to get the empty text.
             Platform::Registry::DeleteValue(Hive::LocalMachine, "SOFTWARE\\Brenn Technologies\\Install\\sorvek",
                                             "ProductVersion");
         },
         {{"sorvekVersion", QString()}}},
        {"stored preferences",
         [] {
             // Preferences are the texts "true" and "false" in the user's hive. Each is the
             // opposite of its default, so a model that ignored the registry would fail.
             SetString(Hive::CurrentUser, kKey, "SystemTray", "false");
             SetString(Hive::CurrentUser, kKey, "LauncherAlwaysOnTop", "true");
             SetString(Hive::CurrentUser, kKey, "AllowWebContent", "false");
         },
         {{"showSystemTray", false}, {"alwaysOnTop", true}, {"allowWebBanner", false}}},
        {"socials off",
         [] {
             // The machine's switch outweighs the user's addresses: both stored addresses read as
             // empty text. The Twitter address is not stored and is empty in either case.
             SetString(Hive::LocalMachine, kKey, "ShowSocials", "false");
             SetString(Hive::CurrentUser, kKey, "FaceBookUrl", "https://example.com/fb");
             SetString(Hive::CurrentUser, kKey, "InstagramUrl", "https://example.com/ig");
         },
         {{"showSocials", false}, {"facebookUrl", QString()}, {"instagramUrl", QString()},
          {"twitterUrl", QString()}}},
        {"socials on", [] { SetString(Hive::CurrentUser, kKey, "FaceBookUrl", "https://example.com/fb"); },
         {{"showSocials", true}, {"facebookUrl", QStringLiteral("https://example.com/fb")}}},
        {"workstation with the advanced-settings program",
         [] {
             // Two independent facts: the product kind comes from the override, the installed flag
             // from the package's location.
             MakeWorkstation();
             InstallPellor();
         },
         {{"isWorkstation", true}, {"isQorrInstalled", true}}},
        {"not an administrator",
         [] {
             // The user's rights come from the machine's description file, not from the registry.
             // Without them the install entry is hidden, although the driver-update page itself is
             // not switched off.
             ASSERT_TRUE(
                 Platform::WriteFileAtomic(Platform::MachineRoot() / "system.json", R"({"user": {"isAdmin": false}})"));
         },
         {{"isInstallVisible", false}}},
        {"driver-update page switched off",
         [] { SetString(Hive::LocalMachine, kKey, "driverupdate_ui_component_NA", "true"); },
         {{"isInstallVisible", false}}},
        {"versions",
         [] {
             SetString(Hive::LocalMachine, "SOFTWARE\\Brenn Technologies\\Install\\sorvek", "ProductVersion", "24.1.1");
             // An empty value of the user does not count as a branding version, so the machine's
             // B-7 is the one expected.
             SetString(Hive::CurrentUser, kKey, "BrandingVersion", "");
             SetString(Hive::LocalMachine, kKey, "BrandingVersion", "B-7");
         },
         {{"sorvekVersion", QStringLiteral("24.1.1")}, {"brandingVersion", QStringLiteral("B-7")}}},
        {"overlong version cut to the buffer",
         [&] { SetString(Hive::CurrentUser, kKey, "BrandingVersion", longVersion); },
         {{"brandingVersion", QString(259, '7')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine; // a fresh registry per case
        // Services left from the previous case go before the new model is made, so nothing they
        // hold from that case's registry reaches this one.
        ServiceLocator::DestroyAll();
        c.setUp();
        // It has to come after setUp, because the expectations are on the values the model starts
        // with.
        UI_Launcher::LauncherModel model;
        for (const auto& [property, value] : c.expected)
            EXPECT_EQ(model.property(property), value)
                << property << ": " << model.property(property).toString().toStdString();
    }
}

// Every switch is turned to the opposite of its start value and back, each time on a new model,
// and must signal once, change its property and, where it has a stored value, write it.
TEST_F(LauncherModelTest, TogglesStoreThePreferenceAndTellTheWindow)
{
    struct Case {
        // The bare name, as QMetaObject::invokeMethod takes it; the signal below needs its
        // parameter types, which SIGNAL() supplies.
        const char* slot;
        const char* property;
        const char* signal;
        const char* valueName; // nullptr: nothing is stored
    };
    const Case cases[] = {
        {"toggleShowSystemTray", "showSystemTray", SIGNAL(showSystemTrayChanged(bool)), "SystemTray"},
        {"toggleAlwaysOnTop", "alwaysOnTop", SIGNAL(alwaysOnTopChanged(bool)), "LauncherAlwaysOnTop"},
        {"toggleAllowWebBanner", "allowWebBanner", SIGNAL(allowWebBannerChanged(bool)), "AllowWebContent"},
        {"toggleShowHelp", "showHelp", SIGNAL(showHelpChanged(bool)), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // The temporary model is gone at the end of the statement; it only gives the start value
        // before anything is stored.
        const bool initial = UI_Launcher::LauncherModel().property(c.property).toBool();
        // For the tray icon this stores "false", then "true". Going back to the start value leaves
        // the preference as the test found it in effect.
        for (bool value : {!initial, initial}) {
            // A new model starts from what the last round stored. Help is not stored, so its
            // second round starts with help off and switches it off again: the slot has to signal
            // even though nothing changes.
            UI_Launcher::LauncherModel model;
            QSignalSpy spy(&model, c.signal);
            // The call fails when no slot of that name takes a bool, so a renamed slot is caught
            // here and not as a signal that never came.
            ASSERT_TRUE(QMetaObject::invokeMethod(&model, c.slot, Q_ARG(bool, value)));
            // Fatal, because the next line reads the first recorded signal and would reach past
            // the end of an empty spy.
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toBool(), value);
            EXPECT_EQ(model.property(c.property).toBool(), value);
            if (c.valueName) {
                EXPECT_EQ(Platform::Registry::GetValue(Hive::CurrentUser, kKey, c.valueName),
                          RegValue::String(value ? "true" : "false"));
            }
        }
    }
    // A write from QML stores and tells only a change.
    UI_Launcher::LauncherModel model;
    QSignalSpy spy(&model, SIGNAL(companyNameChanged(QString)));
    // Writing the current text back is the case without a change. Of the two writes only "Other"
    // may signal, so the spy ends with one entry, where the toggle slots would have given two.
    const QString company = model.property("companyName").toString();
    model.setProperty("companyName", company);
    model.setProperty("companyName", QStringLiteral("Other"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Other"));
}

// Going to an application switches help off before the navigation signal, even when help is off
// already. Going home sends its own signal alone and leaves help as it is.
TEST_F(LauncherModelTest, NavigationLeavesHelpFirst)
{
    // Declared before the launcher, so the engine is still there when the launcher is unloaded and
    // destroyed.
    QQmlEngine engine;
    UI_Launcher::Launcher launcher;
    QQmlContext* context = nullptr;
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    // The model is reached as QML reaches it, by its name in the context. A property of another
    // type gives a null pointer, which the assertion stops.
    auto* model = qobject_cast<UI_Launcher::LauncherModel*>(context->contextProperty("shell").value<QObject*>());
    ASSERT_TRUE(model);
    std::vector<std::string> heard;
    // Sender and receiver share this thread, so each handler runs inside the emission and the
    // entries stand in the order in which the signals were sent.
    QObject::connect(model, &UI_Launcher::LauncherModel::showHelpChanged,
                     [&](bool value) { heard.push_back(value ? "help on" : "help off"); });
    QObject::connect(model, &UI_Launcher::LauncherModel::navigateToApp,
                     [&](int id) { heard.push_back("app " + std::to_string(id)); });
    QObject::connect(model, &UI_Launcher::LauncherModel::navigateToDefault, [&] { heard.push_back("home"); });
    // Help is off at the start and "help off" still comes before "app 47". After the toggle,
    // "home" follows "help on" directly, and only the step to 13 brings "help off" again.
    launcher.NavigateToApp(47);
    model->toggleShowHelp(true);
    launcher.NavigateToDefault();
    launcher.NavigateToApp(13);
    EXPECT_EQ(heard, (std::vector<std::string>{"help off", "app 47", "help on", "home", "help off", "app 13"}));
    launcher.Unload();
}

// The same slot starts the program in both products; only a workstation adds the argument that
// names its page.
TEST_F(LauncherModelTest, DashboardStartFollowsTheProduct)
{
    InstallPellor();
    UI_Launcher::LauncherModel consumer;
    consumer.launchInstallDownloadQorr();
    // The start returns before the program has written its line, so the log is polled.
    ASSERT_TRUE(KxTest::WaitUntil([] { return !PellorLog().empty(); }));
    EXPECT_EQ(PellorLog(), "start dashboard\n");

    // New services are needed for the second half, so that the product kind is looked up again
    // after the override is written.
    ServiceLocator::DestroyAll();
    MakeWorkstation();
    UI_Launcher::LauncherModel workstation;
    workstation.launchInstallDownloadQorr();
    // The first line, "start dashboard" with its newline, is 16 characters long, so a longer log
    // means the second start has written. Waiting for a log that is not empty would end at once.
    ASSERT_TRUE(KxTest::WaitUntil([] { return PellorLog().size() > 16; }));
    EXPECT_EQ(PellorLog(), "start dashboard\nstart dashboard LeafName=Leaf_WorkstationConfig2\n");
}

// Nothing is installed here, and the test machine's user is an administrator by default. The slot
// then starts no program and asks for preferences page 1 in the same call, so no waiting is
// needed.
TEST_F(LauncherModelTest, WithoutTheProgramAnAdministratorGetsTheDriverUpdatePage)
{
    UI_Launcher::LauncherModel model;
    QSignalSpy spy(&model, SIGNAL(navigateToPrefPage(int)));
    model.launchInstallDownloadQorr();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

// An available application page as the lifecycle lists it.
class Page final : public Foundations::IUIApplicationLifecycleParticipant, public Foundations::IApplication {
public:
    // The id is all that tells the pages apart: title and icon are derived from it.
    explicit Page(int id) : id_(id) {}
    void RegisterQmlTypes() override {}
    void Pause() override {}
    void Unpause() override {}
    std::vector<int> GetPrerequisiteRuntimes() const override { return {}; }
    int ConnectModel(QQmlContext*, int) override { return 0; }
    void Show(int) override {}
    void Hide(int) override {}
    QString GetQmlUrl(int) const override { return {}; }
    // The page is both the participant and its application, so the lifecycle and the tile list get
    // pointers to the same object, which the test owns.
    Foundations::IApplication* GetApplication() override { return this; }
    int GetApplicationId() const override { return id_; }
    std::vector<int> GetHostShellIds() const override { return {12}; }
    void Unload(int) override {}
    // Available without condition, so a page can be absent from the tiles only because the test
    // did not add it.
    bool IsAvailable() const override { return true; }
    // For id 13 this gives "qrc:/img/13.png" and the title "Page 13", the texts the tile list test
    // looks for.
    QString GetIconUrl() const override { return QStringLiteral("qrc:/img/%1.png").arg(id_); }
    QString GetTitle() const override { return QStringLiteral("Page %1").arg(id_); }

private:
    int id_;
};

// Reads the id by property name, as QML does. An object without such a property would show up as 0
// and not stop the test.
std::vector<int> Ids(const QList<QObject*>& tiles)
{
    std::vector<int> ids;
    for (QObject* tile : tiles)
        ids.push_back(tile->property("id").toInt());
    return ids;
}

// The sort is a static function over a plain list, so neither services nor a view model are
// needed.
TEST_F(LauncherModelTest, TilesComeInTheFixedOrder)
{
    struct Case {
        std::vector<int> listed; // in the lifecycle's order
        std::vector<int> sorted;
    };
    // The rank is a fixed list and not the numeric order: 17 comes after 47, and 35 before 13 and
    // 14. In the third case 36 has no rank and stays in front, while 35 moves ahead of 13.
    const Case cases[] = {
        {{17, 47, 13}, {13, 47, 17}},
        {{40, 16, 35, 15, 14}, {35, 14, 15, 16, 40}},
        {{36, 13, 35}, {36, 35, 13}}, // unknown ids keep their order, first
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The pages are owned here and live on the heap, so the plain pointers in the second list
        // stay valid while this vector grows.
        std::vector<std::unique_ptr<Page>> pages;
        std::vector<Foundations::IApplication*> apps;
        for (int id : c.listed)
            apps.push_back(pages.emplace_back(std::make_unique<Page>(id)).get());
        std::vector<int> ids;
        for (Foundations::IApplication* app : UI_Common::AppViewModel::SortedForTiles(apps))
            ids.push_back(app->GetApplicationId());
        EXPECT_EQ(ids, c.sorted);
    }
}

// The view takes its tiles from the pages added to the lifecycle, in the fixed order, and a
// workstation gets one more tile at the end.
TEST_F(LauncherModelTest, TileListIsBuiltOnceFromTheLifecycle)
{
    struct Case {
        bool workstation;
        std::vector<int> available;
        std::vector<int> tiles;
    };
    // With pages 40 and 17 on a workstation the result is 17, 40, 40: page 40 at its rank, then
    // the extra tile, which has the same id. The extra tile comes even when no page is available.
    const Case cases[] = {
        {false, {17, 47, 13}, {13, 47, 17}},
        {true, {40, 17}, {17, 40, 40}},
        {false, {}, {}},
        {true, {}, {40}},
    };
    for (const Case& c : cases) {
        KxTest::TempMachine machine;
        ServiceLocator::DestroyAll();
        if (c.workstation)
            MakeWorkstation();
        // The lifecycle is given plain pointers into this vector, so it has to be destroyed before
        // the pages at the end of each round.
        std::vector<std::unique_ptr<Page>> pages;
        for (int id : c.available)
            ServiceLocator::GetLifecycle()->AddApplicationUI(pages.emplace_back(std::make_unique<Page>(id)).get());
        // Made only after the product kind and the pages are in place, since its list is not built
        // a second time.
        UI_Common::AppViewModel view;
        EXPECT_EQ(view.appCount(), static_cast<int>(c.tiles.size()));
        const QList<QObject*> tiles = view.appList();
        EXPECT_EQ(Ids(tiles), c.tiles);
        // The lists hold pointers, so equality means the very same objects; new tiles with the
        // same contents would not pass.
        EXPECT_EQ(view.appList(), tiles) << "the same tiles on every read";
        if (c.workstation) {
            EXPECT_EQ(tiles.back()->property("title").toString(), QStringLiteral("KORVANE"));
            EXPECT_EQ(tiles.back()->property("image").toString(), QStringLiteral("qrc:/img/advance-icon.png"));
        } else if (!tiles.isEmpty()) {
            // The only case here without a workstation tile that has tiles at all puts page 13
            // first.
            EXPECT_EQ(tiles.front()->property("title").toString(), QStringLiteral("Page 13"));
            EXPECT_EQ(tiles.front()->property("image").toString(), QStringLiteral("qrc:/img/13.png"));
        }
        ServiceLocator::DestroyAll(); // before the pages go
    }
}

// The tile is made directly, without the view model, to see what a click does before and after the
// program is installed.
TEST_F(LauncherModelTest, AdvancedSettingsTileStartsTheProgramWhenInstalled)
{
    MakeWorkstation();
    UI_Common::AppItemModel tile(QStringLiteral("KORVANE"), {}, 40, nullptr);
    tile.ShowAppication(); // not installed: nothing
    InstallPellor();
    // The services of the first click go, so that the second one looks for the program afresh.
    ServiceLocator::DestroyAll();
    tile.ShowAppication();
    ASSERT_TRUE(KxTest::WaitUntil([] { return !PellorLog().empty(); }));
    // Exactly one line: the click before the installation must not have started anything. The
    // argument is there because the machine is a workstation.
    EXPECT_EQ(PellorLog(), "start dashboard LeafName=Leaf_WorkstationConfig2\n");
}

TEST_F(LauncherModelTest, TheLauncherRegistersTheTileModelForQml)
{
    UI_Launcher::Launcher launcher;
    launcher.RegisterQmlTypes();
    launcher.RegisterQmlTypes(); // once per process
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The text stands in for a QML file and is compiled with an empty base address; it works only
    // if the launcher has registered the type under this module, version and name.
    component.setData("import KXQml 1.0\nApplications {}\n", QUrl());
    // Created without a parent, so the test owns the object. An error gives a null pointer, and
    // the component then has the reason.
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    EXPECT_TRUE(qobject_cast<UI_Common::AppViewModel*>(made.get()));
    // The scenes' stand-in cannot take the name in this process.
    EXPECT_FALSE(UI_Common::ClaimApplicationsTypeName("KxScene::SceneApplications"));
    // The name belongs to the first class that claims it in the process; the same class may claim
    // it again, another one may not.
    EXPECT_TRUE(UI_Common::ClaimApplicationsTypeName("UI_Common::AppViewModel"));
}

} // namespace

namespace {

// The shell connected on this thread (the UI thread) while the event manager
// runs its loop on another, as the host's main thread does.
class LauncherEventsTest : public LauncherModelTest {
protected:
    // The loop runs before the shell connects. The checks are EXPECT, because the fatal assertions
    // return from their function, which a constructor does not allow.
    LauncherEventsTest()
    {
        EXPECT_TRUE(loop_.Start(KX_EVENT_LAUNCHER_SECTION, 30000, 99));
        EXPECT_EQ(launcher_.ConnectModel(&engine_, &context_), 0);
        model_ = qobject_cast<UI_Launcher::LauncherModel*>(context_->contextProperty("shell").value<QObject*>());
        // The list has no lock: the model belongs to this thread, and the tests read the list here
        // as well.
        QObject::connect(model_, &UI_Launcher::LauncherModel::navigateToPrefPage,
                         [this](int page) { pages_.push_back(page); });
    }
    // The shell is unloaded first, while the loop still runs, and the loop is stopped next. The
    // base class destroys the services only after both.
    ~LauncherEventsTest() override
    {
        launcher_.Unload();
        // The loop may be waiting for this thread to take an event over.
        loop_.Stop();
    }

    // Returns before the event is handled. Use WaitWithEvents after it and not WaitUntil: the
    // other thread hands the event over to this one, which has to process its own events
    // meanwhile.
    void Post(std::uint32_t id, Platform::WParam wParam, Platform::LParam lParam)
    {
        EXPECT_TRUE(ServiceLocator::GetEventManager()->PostEvent(id, wParam, lParam));
    }

    // The engine comes first and is destroyed last of these members, as the launcher's context
    // belongs to it.
    QQmlEngine engine_;
    UI_Launcher::Launcher launcher_;
    QQmlContext* context_ = nullptr;
    UI_Launcher::LauncherModel* model_ = nullptr;
    std::vector<int> pages_;
    KxTest::EventLoopThread loop_;
};

TEST_F(LauncherEventsTest, EventsReachTheModelInOrder)
{
    // Just past the last page; pages 0 to 3 are the ones that the tests here see arrive.
    Post(KX_EVENT_LAUNCHER_SECTION, 4, 0);
    // Turns into the largest unsigned value and must not count as a page.
    Post(KX_EVENT_LAUNCHER_SECTION, static_cast<Platform::WParam>(-1), 0);
    // The low 32 bits are all zero, so a value cut to an int before the range check would open
    // page 0.
    Post(KX_EVENT_LAUNCHER_SECTION, static_cast<Platform::WParam>(std::uint64_t{1} << 32), 0);
    Post(KX_EVENT_LAUNCHER_SECTION, 2, 0);
    // The state is in the second parameter: off, on and off again, with page changes in between,
    // so the icon ends switched off.
    Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 0);
    Post(KX_EVENT_LAUNCHER_SECTION, 0, 0);
    Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 1);
    Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 0);
    // Also the marker: events are handled in order, so once page 3 has arrived the tray switches
    // before it are done.
    Post(KX_EVENT_LAUNCHER_SECTION, 3, 0);
    ASSERT_TRUE(KxTest::WaitWithEvents([this] { return pages_.size() == 3; }));
    EXPECT_EQ(pages_, (std::vector<int>{2, 0, 3}));
    EXPECT_FALSE(model_->property("showSystemTray").toBool());

    // The tray switch of the preferences page comes back as the tray's event.
    QSignalSpy tray(model_, SIGNAL(showSystemTrayChanged(bool)));
    // The first signal comes from the slot itself, before it returns; the second when the event it
    // posted has gone through the loop and back.
    model_->toggleShowSystemTray(true);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return tray.count() == 2; }));
    EXPECT_TRUE(tray.at(1).at(0).toBool());
}

// The event alone must lead to the start; no slot of the model is called here.
TEST_F(LauncherEventsTest, RestoreStartsTheProgramsFactoryReset)
{
    InstallPellor();
    Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0);
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return !PellorLog().empty(); }));
    EXPECT_EQ(PellorLog(), "start icomponent factory\n");
}

// The check's answers as the runtime posts them, in a row: the builds on
// offer come from the installer's last answer on disk.
TEST_F(LauncherEventsTest, DriverUpdateAnswersReachTheModelInOrder)
{
    // Has to be on disk before the first answer is posted: the answer itself only says that
    // something is available.
    LauncherFixtures::WriteInstallerAnswerWithTwoBuilds();
    auto* model = qobject_cast<UI_Launcher::DriverUpdateModel*>(context_->contextProperty("driverUpdate").value<QObject*>());
    ASSERT_TRUE(model);
    std::vector<std::string> heard;
    QObject::connect(model, &UI_Launcher::DriverUpdateModel::buildDetailsListChanged,
                     [&] { heard.push_back("list " + std::to_string(model->BuildListCount())); });
    QObject::connect(model, &UI_Launcher::DriverUpdateModel::isUpdateAvailable,
                     [&](bool available) { heard.push_back(available ? "available" : "none"); });
    QObject::connect(model, &UI_Launcher::DriverUpdateModel::isError,
                     [&](const QString& text) { heard.push_back("error " + text.toStdString()); });

    // The first parameter says whether a newer build exists; when it is 0, the second is the error
    // code, with 0 for no error.
    Post(KX_EVENT_DRIVER_RESPONSE, 1, 0);
    Post(KX_EVENT_DRIVER_RESPONSE, 0, 7); // no message of its own: the last one again
    Post(KX_EVENT_DRIVER_RESPONSE, 0, 404);
    Post(KX_EVENT_DRIVER_RESPONSE, 0, 404);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return heard.size() == 5; }));
    const std::string offline = "error Unable to connect to the server and check for updates.";
    // Four answers give five signals, as the positive one updates the list before it tells of
    // availability. Code 7 comes before any message was set, so its text is empty. The repeated
    // 404 is signalled again although the text is the same.
    EXPECT_EQ(heard, (std::vector<std::string>{"list 2", "available", "error ", offline, offline}));

    // An error leaves the builds of the last positive answer.
    ASSERT_EQ(model->BuildListCount(), 2);
    const struct {
        const char* version;
        const char* build;
        const char* notes;
    } builds[] = {{"16.2", "WHQL", "https://example.com/16.2"}, {"16.3", "Beta", "https://example.com/16.3"}};
    for (int i = 0; i < 2; ++i) {
        QObject* item = model->buildDetailsList().at(i);
        EXPECT_EQ(item->property("versionNumber").toString(), QLatin1String(builds[i].version));
        EXPECT_EQ(item->property("buildName").toString(), QLatin1String(builds[i].build));
        EXPECT_EQ(item->property("releaseNote").toString(), QLatin1String(builds[i].notes));
    }

    // Nothing newer: no build is on offer any more.
    heard.clear();
    // Neither a build nor an error. The list is emptied before the signal, so a page that reacts
    // to "none" already sees no builds.
    Post(KX_EVENT_DRIVER_RESPONSE, 0, 0);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"list 0", "none"}));
    EXPECT_FALSE(model->updateAvailable());
}

// The release notes open through the shell only as an http or https
// address; any other scheme is ignored.
TEST_F(LauncherEventsTest, ReleaseNotesOpenOnlyAsWebAddresses)
{
    UI_Common::ShellUrlHandler::Install();
    // Addresses of other schemes that reached QDesktopServices would be
    // recorded too, not handed to the desktop's opener.
    UI_Common::ShellUrlHandler others;
    const char* const schemes[] = {"file", "javascript", "ftp", "smb", "mailto", "data"};
    // These registrations hold for the whole process and point at the local handler, so they are
    // taken back at the end of the test.
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &others, "open");
    // The first build's notes are a local file, the second's a web page
    // (which of the other schemes reach the check is the address test's).
    std::string answer = LauncherFixtures::kTwoBuildsAnswer;
    // The closing tag is part of the searched text, so the whole address is replaced and the
    // second build's notes stay as they are.
    const std::string first = "https://example.com/16.2</ReleaseNotes>";
    answer.replace(answer.find(first), first.size(), "file:///etc/passwd</ReleaseNotes>");
    ASSERT_TRUE(Platform::WriteFileAtomic(
        Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData) / "SoftwareUpdateTemp.xml", answer));
    auto* model = qobject_cast<UI_Launcher::DriverUpdateModel*>(context_->contextProperty("driverUpdate").value<QObject*>());
    ASSERT_TRUE(model);
    Post(KX_EVENT_DRIVER_RESPONSE, 1, 0);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return model->BuildListCount() == 2; }));
    const auto before = Platform::ShellOpenRecord();
    // 2 is one past the last build and -1 lies before the first; neither may reach the list or the
    // shell.
    for (const int index : {0, 2, -1}) // a file, no such build, no such build
        model->openReleaseNotes(index);
    EXPECT_EQ(Platform::ShellOpenRecord(), before);
    // The second build kept its web address, so exactly one entry joins the record; the check of
    // the size comes before the last entry is read.
    model->openReleaseNotes(1);
    const auto after = Platform::ShellOpenRecord();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "https://example.com/16.3\t");

    // The addresses that count as web addresses.
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://example.com/16.2", true}, {"http://example.com/notes?a=1", true}, {"HTTPS://example.com/", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},          {"ftp://example.com/notes", false},
        {"smb://server/share/setup.exe", false}, {"mailto:help@example.com", false}, {"data:text/html,hi", false},
        {"/usr/bin/xterm", false},          {"https://", false},                     {"", false},
    };
    // The scheme counts in upper case too, but a scheme without a host does not, and neither does
    // a plain path or an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(Runtime::NewsFeedDocument::IsWebAddress(QString::fromLatin1(c.address)), c.web) << c.address;
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The page of the answers may be made after them: the model tells which came
// last, an availability or an error, whichever way it came.
TEST_F(LauncherEventsTest, TheModelKeepsWhichAnswerCameLast)
{
    using Model = UI_Launcher::DriverUpdateModel;
    auto* model = qobject_cast<Model*>(context_->contextProperty("driverUpdate").value<QObject*>());
    ASSERT_TRUE(model);
    // Before any check the model says so with a value of its own, so a page can tell "not asked
    // yet" from "nothing newer".
    EXPECT_EQ(model->property("lastAnswer").toInt(), Model::NoAnswer);
    int answers = 0;
    QObject::connect(model, &Model::isUpdateAvailable, [&] { ++answers; });
    QObject::connect(model, &Model::isError, [&] { ++answers; });
    // The steps alternate between error and availability, so each one has to change the kind and a
    // value left from the step before cannot pass. Two come as events, two through the setters.
    const struct {
        const char* step;
        std::function<void()> answer;
        int last;
    } steps[] = {
        {"failed check", [&] { Post(KX_EVENT_DRIVER_RESPONSE, 0, 404); }, Model::ErrorAnswer},
        {"nothing newer", [&] { Post(KX_EVENT_DRIVER_RESPONSE, 0, 0); }, Model::AvailabilityAnswer},
        {"error set", [&] { model->setError(QStringLiteral("set")); }, Model::ErrorAnswer},
        {"availability set", [&] { model->setUpdateAvailable(true); }, Model::AvailabilityAnswer},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // Taken before the step, because a setter signals inside the call while a posted answer
        // signals only during the wait.
        const int before = answers;
        step.answer();
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return answers == before + 1; }));
        EXPECT_EQ(model->property("lastAnswer").toInt(), step.last);
    }
}

// Runs on the loop's thread. The context is the pointer given at registration, here the test's own
// vector.
int CountCheckRequest(const EventArgs* args)
{
    auto* requests = static_cast<std::vector<Platform::WParam>*>(args->context);
    requests->push_back(args->wParam);
    return 0;
}

TEST_F(LauncherEventsTest, CheckForUpdateAsksTheRuntime)
{
    // Filled on the loop's thread without a lock; the test reads it only after the marker event
    // posted later has arrived.
    std::vector<Platform::WParam> requests;
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::Utilities, KX_EVENT_CHECK_DRIVER_UPDATE,
                                                            &CountCheckRequest, &requests);
    auto* model = qobject_cast<UI_Launcher::DriverUpdateModel*>(context_->contextProperty("driverUpdate").value<QObject*>());
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "checkForUpdate"));
    // The check request is handled on the loop's thread before this marker.
    Post(KX_EVENT_LAUNCHER_SECTION, 1, 0);
    ASSERT_TRUE(KxTest::WaitWithEvents([this] { return pages_.size() == 1; }));
    // One request with 1 as its first parameter: neither a second request nor an empty one may go
    // out.
    EXPECT_EQ(requests, (std::vector<Platform::WParam>{1}));
    // Named by the same component, event and context as at registration, and done before the
    // vector goes out of scope.
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::Utilities, KX_EVENT_CHECK_DRIVER_UPDATE,
                                                              &requests);
}

// The notification list with the notifications runtime started as the host
// starts it; notifications raised as another part of the host raises them.
class NotificationListTest : public LauncherEventsTest {
protected:
    // The shell is already connected when the runtime starts, so the list is there for the first
    // notification. Preload comes after Initialize, and a test that writes stored values itself
    // calls it again.
    NotificationListTest()
    {
        runtime_ = ServiceLocator::GetNotifications();
        EXPECT_EQ(runtime_->Initialize(), 0);
        runtime_->Preload();
        model_ = qobject_cast<UI_Launcher::NotificationViewModel*>(
            context_->contextProperty("notificationModel").value<QObject*>());
        QObject::connect(model_, &UI_Launcher::NotificationViewModel::unreadItemCountChanged, [this] { ++counts_; });
    }
    // The runtime ends first; only then does the base class unload the shell and stop the loop.
    ~NotificationListTest() override { runtime_->Destroy(); }

    // Raises the notification and waits until the list has it at the front.
    void Raise(int id)
    {
        // The id travels in the second parameter. Do not raise the id that is already in front:
        // the wait below would be satisfied before the event is handled.
        Post(Runtime::Notifications::RaiseEvent, 0, id);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return !Ids().empty() && Ids().front() == id; })) << id;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (QObject* item : model_->notificationList())
            ids.push_back(item->property("msgId").toInt());
        return ids;
    }
    // Each notification is one value in the user's hive, named by its id in decimal; only its
    // presence is looked at.
    static bool Stored(int id)
    {
        return Platform::Registry::GetValue(Hive::CurrentUser, Runtime::Notifications::StorageKey,
                                            std::to_string(id))
            .has_value();
    }

    Runtime::Notifications* runtime_ = nullptr;
    // Hides the launcher model of the same name in the base class; in these tests the name means
    // the notification list.
    UI_Launcher::NotificationViewModel* model_ = nullptr;
    int counts_ = 0;
};

TEST_F(NotificationListTest, RaisedNotificationsComeFirstOncePerIdAndCountAsUnread)
{
    Raise(109);
    EXPECT_EQ(model_->unreaditemCount(), 1);
    // Once after the old item of the id left, once after the new one came.
    EXPECT_EQ(counts_, 2);
    Raise(105);
    Raise(109);
    // The second 109 replaces the first and moves to the front, so two items remain and the unread
    // count is 2, not 3.
    EXPECT_EQ(Ids(), (std::vector<int>{109, 105}));
    EXPECT_EQ(model_->unreaditemCount(), 2);

    // The page's first opening builds the list from the runtime, newest first.
    model_->setVisible(true);
    EXPECT_EQ(Ids(), (std::vector<int>{109, 105}));
    auto* item = model_->notificationList().front();
    EXPECT_FALSE(item->property("title").toString().isEmpty());
    EXPECT_FALSE(item->property("description").toString().isEmpty());
    EXPECT_FALSE(item->property("isLinkAvailable").toBool());

    // Closing the page marks everything read.
    EXPECT_TRUE(model_->MarkAllAsRead());
    EXPECT_EQ(model_->unreaditemCount(), 0);
    for (const auto& record : runtime_->GetRecords())
        EXPECT_TRUE(record.isRead) << record.id;
}

TEST_F(NotificationListTest, DeletingTakesTheNotificationFromListRuntimeAndRegistry)
{
    Raise(109);
    Raise(501);
    // Checked first, so that a value found absent after the deletion was really taken away by it.
    ASSERT_TRUE(Stored(109));
    ASSERT_TRUE(Stored(501));
    model_->DeleteNotification(109);
    EXPECT_EQ(Ids(), (std::vector<int>{501}));
    EXPECT_FALSE(Stored(109));
    EXPECT_TRUE(Stored(501));
    EXPECT_EQ(model_->unreaditemCount(), 1);

    model_->DeleteAllNotification();
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(model_->unreaditemCount(), 0);
    EXPECT_FALSE(Stored(501));
    EXPECT_TRUE(runtime_->GetRecords().empty());
    // Nothing left: nothing to mark, but the runtime is still told.
    EXPECT_FALSE(model_->MarkAllAsRead());
}

// Another program deletes a stored notification while the page lists it:
// marking it (or all) read takes it off the list and stores nothing again.
TEST_F(NotificationListTest, MarkingReadWhatAnotherProgramDeletedTakesItOffTheList)
{
    // The second round repeats the steps with the call that marks the whole list.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "one");
        Raise(109);
        Raise(501);
        model_->setVisible(true);
        ASSERT_EQ(Ids(), (std::vector<int>{501, 109}));
        // Written past the runtime, which still has its record of the notification when the
        // marking begins.
        ASSERT_TRUE(Platform::Registry::DeleteValue(Hive::CurrentUser, Runtime::Notifications::StorageKey, "109"));
        if (all)
            EXPECT_TRUE(model_->MarkAllAsRead());
        else
            model_->MarkAsRead(109);
        EXPECT_EQ(Ids(), (std::vector<int>{501}));
        EXPECT_FALSE(Stored(109));
        // Marking all also reads 501 and leaves 0 unread; marking only 109 leaves 501 unread.
        EXPECT_EQ(model_->unreaditemCount(), all ? 0 : 1);
        // Clears the list and the registry, so the second round's raises start from an empty list,
        // as the wait in Raise needs.
        model_->DeleteAllNotification();
    }
}

// Stored notifications whose ids the catalogue does not know have no text:
// the list leaves them out (their values stay stored) and counts them nowhere.
TEST_F(NotificationListTest, StoredIdsUnknownToTheCatalogueAreNotListed)
{
    // All four ids get the same well-formed text, so only the id can be the reason for leaving one
    // out.
    const std::string stored = Runtime::FormatStoredNotification(QDateTime::currentDateTime(), false).toStdString();
    for (const char* id : {"109", "7777", "0", "-5"})
        ASSERT_TRUE(Platform::Registry::SetValue(Hive::CurrentUser, Runtime::Notifications::StorageKey, id,
                                                 Platform::RegValue::String(stored)));
    // The fixture loaded the stored notifications before these values were written, so they are
    // loaded again.
    runtime_->Preload();
    model_->setVisible(true);
    EXPECT_EQ(Ids(), (std::vector<int>{109}));
    for (QObject* item : model_->notificationList())
        EXPECT_FALSE(item->property("description").toString().isEmpty());
    EXPECT_TRUE(Stored(7777));
}

TEST_F(NotificationListTest, AClickedToastMarksItsNotificationAndExpiryWaitsForTheNextOpening)
{
    Raise(109);
    Raise(105);
    model_->setVisible(true);
    // The event carries the id of the clicked notification. 109 was raised first, so it is the
    // last item of the list, and the unread count falls from 2 to 1.
    Post(KX_POPUP_NOTIFICATION_UPDATE, 0, 109);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return model_->unreaditemCount() == 1; }));
    EXPECT_TRUE(model_->notificationList().back()->property("isRead").toBool());

    // Expired notifications leave the open page's list only when it opens again.
    const int before = static_cast<int>(Ids().size());
    // Taken from the runtime directly, so the list on the open page still has the item.
    runtime_->Delete(105, false);
    Post(KX_NOTIFICATION_CLEANUP, 0, 0);
    Post(KX_EVENT_LAUNCHER_SECTION, 2, 0); // a marker behind it
    // Events keep their order, so when the marker's page arrives the cleanup before it has been
    // handled, and an unchanged size means something.
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return !pages_.empty(); }));
    EXPECT_EQ(static_cast<int>(Ids().size()), before);
    // The page has to close first: the list is built anew from the runtime on opening, and only
    // then is 105 gone.
    model_->setVisible(false);
    model_->setVisible(true);
    EXPECT_EQ(Ids(), (std::vector<int>{109}));
}

} // namespace
