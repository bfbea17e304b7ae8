// The launcher window on the host's real UI thread, under a private X server:
// the preference panel driven by another process, the menu bar, the
// preferences page, the tile bar and the two layouts.
#include "tests/support/PropertyWatch.h"
#include "areas/home/tests/support/QmlParticipants.h"
#include "tests/support/TempMachine.h"
#include "tests/support/ThreadSleep.h"
#include "tests/support/XInput.h"

#include "areas/home/pages/NewsFeedModel.h"
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/NewsFeedDownloadManager.h"
#include "areas/home/runtime/Notifications.h"
#include "areas/home/tests/InstallerAnswer.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Toast.h"
#include "tests/support/PlainTextCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace KxTest;
using Platform::Hive;
using Platform::RegValue;

constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX";

void SetString(Hive hive, const char* key, const char* name, const std::string& value)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, key, name, RegValue::String(value)));
}

std::string PellorLog()
{
    return Platform::ReadFile(Platform::MachineRoot() / "programs" / "Pellor.log").value_or("");
}

// The screen's DPI factor, as the ctest entry sets it.
double ScreenDpi()
{
    const char* fontDpi = std::getenv("QT_FONT_DPI");
    return fontDpi ? std::atof(fontDpi) / 96.0 : 1.0;
}

class LauncherWindowTest : public ::testing::Test {
protected:
    // Builds everything at start and keeps it, so that hiding and showing
    // reuse the window.
    // Benchmark mode: without animations the UI thread sleeps as soon as it
    // has handled something, so that only the input itself can wake it.
    void Start(const Layout* layout = nullptr)
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        SetString(Hive::CurrentUser, kKey, "Benchmark", "true");
        AddParticipants(h, layout ? *layout : DefaultLayout(documents));
        h.Start();
        h.Request(WMKX_SHOW, 12, 0);
        ASSERT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
        // On the screen, where the X server sends the input.
        ASSERT_TRUE(WaitUntil([&] {
            bool exposed = false;
            OnWindow([&](UI_Common::KXApplicationWindow* window) { exposed = window->isExposed(); });
            return exposed;
        }));
        // Once the hidden preload window has hidden itself, nothing draws.
        ASSERT_TRUE(WaitUntil([&] {
            bool drawing = true;
            OnUiThread(h, [&] {
                const QWindowList windows = QGuiApplication::topLevelWindows();
                drawing = std::any_of(windows.begin(), windows.end(), [](QWindow* window) {
                    return window->objectName() == QLatin1String(Core::UIThread::PreloadWindowObjectName) &&
                           window->isVisible();
                });
            });
            return !drawing;
        }));
    }

    // Runs fn with the launcher window on the UI thread.
    void OnWindow(const std::function<void(UI_Common::KXApplicationWindow*)>& fn)
    {
        ASSERT_TRUE(OnUiThread(h, [&] {
            if (UI_Common::KXApplicationWindow* window = LauncherWindow())
                fn(window);
        }));
    }

    // A property of the window, or of its item of that object name.
    QVariant Read(const char* objectName, const char* property)
    {
        QVariant value;
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            QObject* object = objectName ? Find(window, objectName) : window;
            if (object)
                value = object->property(property);
        });
        return value;
    }
    bool WaitFor(const char* objectName, const char* property, const QVariant& expected)
    {
        return WaitUntil([&] { return Read(objectName, property) == expected; });
    }
    int PrefPage() { return Read(nullptr, "showPrefPage").toInt(); }
    // Clicks a build's button of the driver-update page until the flow has it
    // selected: while the flow still moves its buttons, a click may miss.
    void SelectBuild(int index)
    {
        const std::string button = "newDriverButton" + std::to_string(index);
        ASSERT_TRUE(WaitUntil([&] {
            Click(button.c_str());
            return Read("flowControl", "currentItemIndex").toInt() == index;
        }));
    }

    // The build's menu, open: a click on the build's button opens it, and a
    // click while it closes (or one that missed) leaves it closed.
    void OpenBuildMenu(int index)
    {
        SelectBuild(index);
        const std::string button = "newDriverButton" + std::to_string(index);
        ASSERT_TRUE(WaitUntil([&] {
            if (Read("driverUpdateMenu", "visible").toBool())
                return true;
            Click(button.c_str());
            return false;
        }));
    }
    // The screen point at the centre of the open menu's entry.
    QPoint MenuEntryCentre(int entry)
    {
        QPoint point(-1, -1);
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            auto* menu = window->findChild<QQuickWindow*>(QStringLiteral("driverUpdateMenu"));
            if (!menu)
                return;
            std::vector<QQuickItem*> entries;
            for (QQuickItem* item : Items(menu->contentItem()))
                if (QByteArray(item->metaObject()->className()).startsWith("TextButton"))
                    entries.push_back(item);
            std::sort(entries.begin(), entries.end(), [](QQuickItem* a, QQuickItem* b) {
                return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
            });
            if (entry < static_cast<int>(entries.size()))
                point = ScreenCentre(entries[entry]);
        });
        EXPECT_NE(point, QPoint(-1, -1)) << "no menu entry " << entry;
        return point;
    }

    // The runtime with the installer's answer of two builds, the update page
    // open, and the question whether to install the build asked (its menu's
    // second entry).
    void AskToInstall(Runtime::DriverUpdate* runtime, int build)
    {
        h.OnLoop([&] { ASSERT_EQ(runtime->Initialize(), 0); });
        LauncherFixtures::SendInstallerAnswerWithTwoBuilds(ServiceLocator::GetEventManager()->GetEventWindow());
        OpenPage(1);
        ASSERT_TRUE(WaitFor("driverText", "text", QStringLiteral("New Software Update Available")));
        SelectBuild(build);
        OnWindow([](UI_Common::KXApplicationWindow* window) {
            QObject* menu = window->findChild<QObject*>(QStringLiteral("driverUpdateMenu"));
            QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, 1));
        });
        ASSERT_TRUE(WaitFor("dialogBox", "visible", true));
    }

    // Opens a page as another process would, and waits until the panel has
    // flown in.
    void OpenPage(int page)
    {
        Post("0x8082", std::to_string(page));
        ASSERT_TRUE(WaitUntil([&] { return PrefPage() == page; }));
        ASSERT_TRUE(WaitFor("prefPanel", "y", 40.0));
    }
    // A model of the window's context ("shell", "notificationModel", ...).
    QVariant ReadModel(const char* model, const char* property)
    {
        QVariant value;
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            if (QObject* object = qmlContext(window)->contextProperty(QLatin1String(model)).value<QObject*>())
                value = object->property(property);
        });
        return value;
    }

    // Calls a method (a signal, a slot or a QML function) of the item.
    void Invoke(const char* objectName, const char* method)
    {
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            QObject* object = Find(window, objectName);
            ASSERT_TRUE(object) << objectName;
            ASSERT_TRUE(QMetaObject::invokeMethod(object, method)) << objectName << "." << method;
        });
    }

    // A left click at the centre of the item, as the window system gives it.
    void Click(const char* objectName)
    {
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            auto* item = qobject_cast<QQuickItem*>(Find(window, objectName));
            ASSERT_TRUE(item) << objectName;
            mouse.Click(item);
        });
    }

    // The object that a name stands for: "@name" a model of the window's
    // context, else an item's path as Find takes it, or the window itself
    // (UI thread).
    static QObject* Target(UI_Common::KXApplicationWindow* window, const char* name)
    {
        if (!name)
            return window;
        if (name[0] == '@')
            return qmlContext(window)->contextProperty(QLatin1String(name + 1)).value<QObject*>();
        return Find(window, name);
    }

    // The screen point at the centre of the item.
    QPoint CentreOf(const char* objectName)
    {
        QPoint point(-1, -1);
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            if (auto* item = qobject_cast<QQuickItem*>(Find(window, objectName)))
                point = ScreenCentre(item);
        });
        EXPECT_NE(point, QPoint(-1, -1)) << objectName;
        return point;
    }

    // Sends the input through the X server, then waits until the object's
    // property holds the value. Nothing but the input wakes the UI thread
    // meanwhile: the watch hears the change on the UI thread itself.
    bool AwaitAfter(const std::function<void()>& input, const char* objectName, const char* property,
                    const QVariant& expected)
    {
        std::unique_ptr<PropertyWatch> watch;
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            if (QObject* object = Target(window, objectName))
                watch = std::make_unique<PropertyWatch>(object, property, expected);
        });
        if (!watch || !watch->Valid()) {
            ADD_FAILURE() << "nothing to watch: " << (objectName ? objectName : "the window") << "." << property;
            OnWindow([&](UI_Common::KXApplicationWindow*) { watch.reset(); });
            return false;
        }
        SettleUI();
        // A value held before the input would prove nothing.
        EXPECT_FALSE(watch->Wait(0)) << (objectName ? objectName : "the window") << "." << property
                                     << " holds the value before the input";
        input();
        const bool reached = watch->Wait(kUserInputWaitMs);
        OnWindow([&](UI_Common::KXApplicationWindow*) { watch.reset(); });
        return reached;
    }
    // Waits until the UI thread sleeps as an idle host's does: no timer of
    // its own due before the input's wait is over (a button's press-and-hold
    // or tooltip timer that a step before started, Qt's picture cache
    // growing old), and not woken for a quarter of a second by what another
    // thread set going (a picture loaded, a list filled). Whatever woke the
    // thread would handle the input too, which would then prove nothing.
    void SettleUI()
    {
        using Clock = std::chrono::steady_clock;
        using std::chrono::milliseconds;
        pid_t ui = 0;
        // Woken by the call, the thread reckons its next wake-up anew: no
        // wait it begins afterwards ends before its time-out from now.
        const auto wake = [&] {
            const Clock::time_point now = Clock::now();
            EXPECT_TRUE(OnUiThread(h, [&] { ui = gettid(); }));
            return now;
        };
        Clock::time_point woken = wake();
        const Clock::time_point end = woken + std::chrono::minutes(1);
        while (ui != 0 && Clock::now() < end) {
            const long before = VoluntarySwitches(ui);
            const std::optional<long> timeout = PollTimeoutMs(ui);
            std::this_thread::sleep_for(milliseconds(250));
            if (!timeout || VoluntarySwitches(ui) != before)
                continue;
            const Clock::time_point due = woken + milliseconds(*timeout);
            if (*timeout < 0 || due > Clock::now() + milliseconds(kUserInputWaitMs))
                return;
            std::this_thread::sleep_until(due);
            woken = wake();
        }
        ADD_FAILURE() << "the UI thread never sleeps for " << kUserInputWaitMs << " ms";
    }

    // Starts with the document as page 13 of the launcher and shows it.
    void ShowProbePage(const char* document)
    {
        ASSERT_TRUE(probeFolder.isValid());
        QFile page(probeFolder.filePath(QStringLiteral("page13.qml")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(document);
        page.close();
        Layout layout = DefaultLayout(documents);
        layout.page13Url = QUrl::fromLocalFile(page.fileName()).toString();
        Start(&layout);
        h.Request(WMKX_SHOW, 12, 13);
        ASSERT_TRUE(
            h.WaitOnLoop([&] { return h.lifecycle->GetApplicationState(13, 12) == Core::LifecycleState::Shown; }));
        ASSERT_TRUE(WaitFor("page13", "visible", true));
    }

    // A user's left click at the centre of the item, then the wait.
    bool UserClick(const char* item, const char* objectName, const char* property, const QVariant& expected)
    {
        const QPoint point = CentreOf(item);
        return AwaitAfter([&] { user.Click(point.x(), point.y()); }, objectName, property, expected);
    }
    // A user's key, then the wait.
    bool UserKey(const char* keysym, const char* objectName, const char* property, const QVariant& expected)
    {
        return AwaitAfter([&] { EXPECT_TRUE(user.Key(keysym)) << keysym; }, objectName, property, expected);
    }

    // Another process posts to the host's event window.
    static void Post(const char* message, const std::string& wParam, const std::string& lParam = "0")
    {
        std::string output;
        ASSERT_EQ(RunTool("kxdesktop", {"post", "KXEventWindowClass", message, wParam, lParam}, &output), 0) << output;
    }

    // Real input wakes the UI thread at once; far longer than any frame.
    // Nothing else is due to wake the thread before it is over (SettleUI).
    static constexpr int kUserInputWaitMs = 10000;

    TempMachine machine;
    QTemporaryDir probeFolder;
    Documents documents;
    MouseClicks mouse;
    XInput user;
    LifecycleHarness h{{0, 300}, false, LifecycleHarness::UI::QtThread};
};

TEST_F(LauncherWindowTest, AnotherProcessOpensAndClosesThePreferencePages)
{
    Start();
    const struct {
        const char* wParam;
        int page;
    } steps[] = {
        {"1", 1}, {"3", 3}, {"2", 2},
        // No page: the open one stays.
        {"4", 2}, {"0xFFFFFFFFFFFFFFFF", 2}, {"4294967296", 2},
        {"0", 0},
    };
    bool tray = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.wParam);
        Post("0x8082", step.wParam);
        // The tray icon switch behind it, as a marker: once the window's
        // model has it, the step has been handled too.
        tray = !tray;
        Post("0x8079", "0", tray ? "1" : "0");
        ASSERT_TRUE(WaitUntil([&] { return ReadModel("shell", "showSystemTray").toBool() == tray; }));
        EXPECT_EQ(PrefPage(), step.page);
        EXPECT_EQ(Read("prefPanel", "enabled").toBool(), step.page != 0);
        EXPECT_EQ(Read("driverPage", "enabled").toBool(), step.page == 1);
        EXPECT_EQ(Read("prefPage", "enabled").toBool(), step.page == 2);
        EXPECT_EQ(Read("notificationPage", "enabled").toBool(), step.page == 3);
    }
}

TEST_F(LauncherWindowTest, ShowingTheLauncherClosesAnOpenPage)
{
    Start();
    Post("0x8082", "2");
    ASSERT_TRUE(WaitUntil([&] { return PrefPage() == 2; }));
    h.Request(WMKX_HIDE, 12, 0);
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_TRUE(WaitUntil([&] { return PrefPage() == 0; }));

    // A page asked for after the show stays open.
    Post("0x8082", "3");
    EXPECT_TRUE(WaitUntil([&] { return PrefPage() == 3; }));
}

TEST_F(LauncherWindowTest, TheMenuBarOpensItsPagesAndDoneClosesThem)
{
    SetString(Hive::LocalMachine, kKey, "driverupdate_runtime_component_NA", "true");
    Start();
    // "Updates" does nothing while the driver-update runtime is unavailable.
    Click("driverUpdateButton");
    EXPECT_EQ(PrefPage(), 0);
    // The pointer over a button lights it.
    const QPoint prefButton = CentreOf("prefButton");
    EXPECT_TRUE(AwaitAfter([&] { user.MoveTo(prefButton.x(), prefButton.y()); }, "prefButton", "isButtonHover", true));
    ASSERT_TRUE(UserClick("prefButton", nullptr, "showPrefPage", 2));
    ASSERT_TRUE(WaitFor("prefPanel", "y", 40.0));
    ASSERT_TRUE(UserClick("backButton", nullptr, "showPrefPage", 0));

    // "Done" on the notification page makes its model invisible first.
    ASSERT_TRUE(WaitFor("prefPanel", "opacity", 0.0));
    ASSERT_TRUE(UserClick("notifyButton", nullptr, "showPrefPage", 3));
    ASSERT_TRUE(WaitFor("prefPanel", "y", 40.0));
    OnWindow([](UI_Common::KXApplicationWindow* window) {
        QObject* model = qmlContext(window)->contextProperty(QStringLiteral("notificationModel")).value<QObject*>();
        ASSERT_TRUE(model);
        model->setProperty("visible", true);
    });
    Click("backButton");
    ASSERT_TRUE(WaitUntil([&] { return PrefPage() == 0; }));
    EXPECT_FALSE(ReadModel("notificationModel", "visible").toBool());
}

// The menu bar marks the button of the page that shows, wherever the focus
// is: after a click inside the page took it, and after the preferences'
// "Install Now" opened the updates page. No other button is marked.
TEST_F(LauncherWindowTest, TheMenuBarMarksThePageThatShows)
{
    Start();
    const auto marks = [&] {
        std::string shown;
        for (const char* mark : {"driverUpdateButton/pageMark", "prefButton/pageMark", "notifyButton/pageMark"})
            shown += Read(mark, "visible").toBool() ? '1' : '0';
        return shown;
    };
    EXPECT_EQ(marks(), "000");
    ASSERT_TRUE(UserClick("prefButton", nullptr, "showPrefPage", 2));
    EXPECT_TRUE(WaitUntil([&] { return marks() == "010"; })) << marks();
    ASSERT_TRUE(WaitFor("prefPanel", "y", 40.0));
    ASSERT_TRUE(UserClick("trayToggle", "trayToggle", "activeFocus", true));
    EXPECT_FALSE(Read("prefButton", "activeFocus").toBool());
    EXPECT_EQ(marks(), "010") << "after a click inside the page";
    ASSERT_EQ(Read("advancedButton", "selectedItemString").toString(), QStringLiteral("Install Now"));
    ASSERT_TRUE(UserClick("advancedButton", nullptr, "showPrefPage", 1));
    EXPECT_TRUE(WaitUntil([&] { return marks() == "100"; })) << marks();
    ASSERT_TRUE(UserClick("backButton", nullptr, "showPrefPage", 0));
    EXPECT_TRUE(WaitUntil([&] { return marks() == "000"; })) << marks();
}

TEST_F(LauncherWindowTest, ACheckBoxAsksTheModelAndFollowsIt)
{
    Start();
    OpenPage(2);
    ASSERT_TRUE(WaitFor("trayToggle", "checked", true));
    // A click turns the box over before the page hears of it, an accessible
    // action does not: either way the model gets the opposite of its value.
    const struct {
        const char* how;
        bool stored;
    } steps[] = {{"click", false}, {"click", true}, {"accessible", false}, {"accessible", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how);
        if (std::string(step.how) == "click")
            ASSERT_TRUE(UserClick("trayToggle", "trayToggle", "checked", step.stored));
        else
            Invoke("trayToggle", "buttonClicked");
        ASSERT_TRUE(WaitUntil([&] {
            return Platform::Registry::GetValue(Hive::CurrentUser, kKey, "SystemTray") ==
                   RegValue::String(step.stored ? "true" : "false");
        }));
        EXPECT_TRUE(WaitFor("trayToggle", "checked", step.stored));
    }
}

TEST_F(LauncherWindowTest, RestoreFactoryDefaultsAsksFirstThenResetsAndTellsTheProgram)
{
    SetString(Hive::CurrentUser, kKey, "SystemTray", "false");
    SetString(Hive::CurrentUser, kKey, "LauncherAlwaysOnTop", "true");
    SetString(Hive::LocalMachine, "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static", "Location", BinDir().string());
    Start();
    OpenPage(2);
    ASSERT_TRUE(WaitFor("trayToggle", "checked", false));
    ASSERT_TRUE(WaitFor("topToggle", "checked", true));

    // "No" only closes the question: the first button has the focus, Tab
    // goes from button to button, Return presses the one with the focus.
    ASSERT_TRUE(UserClick("restoreButton", "restoreFactoryDialogBox", "visible", true));
    EXPECT_TRUE(WaitFor("restoreFactoryDialogBox/dialogButton1", "activeFocus", true));
    ASSERT_TRUE(UserKey("Tab", "restoreFactoryDialogBox/dialogButton2", "activeFocus", true));
    ASSERT_TRUE(UserKey("Tab", "restoreFactoryDialogBox/dialogButton1", "activeFocus", true));
    ASSERT_TRUE(UserKey("Tab", "restoreFactoryDialogBox/dialogButton2", "activeFocus", true));
    ASSERT_TRUE(UserKey("Return", "restoreFactoryDialogBox", "visible", false));

    // Leaving the page closes a dialog; coming back shows none.
    Click("restoreButton");
    ASSERT_TRUE(WaitFor("restoreFactoryDialogBox", "visible", true));
    Click("backButton");
    ASSERT_TRUE(WaitFor("restoreFactoryDialogBox", "visible", false));
    ASSERT_TRUE(WaitFor("prefPanel", "opacity", 0.0));
    OpenPage(2);
    EXPECT_FALSE(Read("restoreFactoryDialogBox", "visible").toBool());
    EXPECT_EQ(PellorLog(), "");

    ASSERT_TRUE(UserClick("restoreButton", "restoreFactoryDialogBox", "visible", true));
    ASSERT_TRUE(UserClick("restoreFactoryDialogBox/dialogButton1", "restoreFactoryDialogBox", "visible", false));
    ASSERT_TRUE(WaitUntil([] { return PellorLog().find("start icomponent factory") != std::string::npos; }))
        << PellorLog();
    EXPECT_TRUE(WaitFor("trayToggle", "checked", true));
    EXPECT_TRUE(WaitFor("topToggle", "checked", false));
    EXPECT_EQ(Platform::Registry::GetValue(Hive::CurrentUser, kKey, "SystemTray"), std::nullopt);
}

TEST_F(LauncherWindowTest, ATileShowsItsPageAndTheTileBarMovesDown)
{
    Start();
    // The tile of page 47, clicked by the user.
    QPoint tile(-1, -1);
    OnWindow([&](UI_Common::KXApplicationWindow* window) {
        for (QQuickItem* item : Items(window->contentItem())) {
            auto* model = item->property("tile").value<QObject*>();
            if (model && model->property("id").toInt() == 47 && !item->childItems().isEmpty()) {
                tile = ScreenCentre(item->childItems().first());
                return;
            }
        }
    });
    ASSERT_NE(tile, QPoint(-1, -1)) << "no tile for page 47";
    ASSERT_TRUE(AwaitAfter([&] { user.Click(tile.x(), tile.y()); }, "uiRoot", "state", QStringLiteral("showApp")));
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetApplicationState(47, 12) == Core::LifecycleState::Shown; }));
    ASSERT_TRUE(WaitFor("uiRoot", "state", QStringLiteral("showApp")));
    EXPECT_EQ(Read(nullptr, "showAppId").toInt(), 47);
    EXPECT_FALSE(Read("footerPanel", "enabled").toBool());
    EXPECT_TRUE(WaitFor("bannerArea", "visible", false));

    h.Request(WMKX_SHOW, 12, 0);
    ASSERT_TRUE(WaitFor("uiRoot", "state", QStringLiteral("showMain")));
    EXPECT_EQ(Read(nullptr, "showAppId").toInt(), -1);
    EXPECT_TRUE(WaitFor("appListPanel", "y", 0.0));
}

// A page that shows what input reached it: a long list for the wheel and an
// area that knows whether the pointer is over it.
constexpr const char* kInputProbePage = R"(import QtQuick 2.3
import KXQml 1.0
KXApplicationItem {
    applicationId: 13
    objectName: "page13"
    width: 400; height: 300
    Flickable {
        objectName: "probeList"
        width: 200; height: 300
        contentHeight: 10000
    }
    MouseArea {
        objectName: "probeArea"
        x: 200; width: 200; height: 300
        hoverEnabled: true
    }
    Component.onCompleted: NotifyLifecyclePreloadComplete()
}
)";

// Each kind of input the X server sends wakes the UI thread by itself: the
// page hears it while nothing else happens in the host.
TEST_F(LauncherWindowTest, RealInputReachesThePageAtOnce)
{
    // The pointer away from the window, wherever the X server or a case
    // before left it.
    user.MoveTo(0, 0);
    ASSERT_NO_FATAL_FAILURE(ShowProbePage(kInputProbePage));

    const QPoint list = CentreOf("probeList");
    const QPoint area = CentreOf("probeArea");
    EXPECT_TRUE(AwaitAfter([&] { user.MoveTo(area.x(), area.y()); }, "probeArea", "containsMouse", true));
    EXPECT_TRUE(AwaitAfter([&] { user.MoveTo(list.x(), list.y()); }, "probeArea", "containsMouse", false));
    EXPECT_TRUE(AwaitAfter([&] { user.Wheel(list.x(), list.y(), -3); }, "probeList", "contentY", {}));
    EXPECT_TRUE(AwaitAfter([&] { user.Click(area.x(), area.y()); }, "probeArea", "pressed", true));

    // An expose of the window reaches it.
    WId id = 0;
    std::unique_ptr<EventWatch> exposed;
    OnWindow([&](UI_Common::KXApplicationWindow* window) {
        id = window->winId();
        exposed = std::make_unique<EventWatch>(window, QEvent::Expose);
    });
    ASSERT_TRUE(exposed);
    SettleUI();
    user.ExposeWindow(id);
    EXPECT_TRUE(exposed->Wait(kUserInputWaitMs));
    OnWindow([&](UI_Common::KXApplicationWindow*) { exposed.reset(); });
}

// A page with a button of the control library that counts its clicks, in a
// scroll view as the pages hold their controls.
constexpr const char* kButtonPage = R"(import QtQuick 2.3
import QtQuick.Controls 1.3
import KXQml 1.0
import "qrc:/Qml/Common"
KXApplicationItem {
    id: probePage
    applicationId: 13
    objectName: "page13"
    width: 400; height: 300
    property int clicks: 0
    KXStyles { id: kxstyle }
    ScrollView {
        anchors.fill: parent
        Item {
            width: 300; height: 200
            TextButton {
                objectName: "probeButton"
                x: 100; y: 100; width: 120
                caption: "Probe"
                onButtonClicked: probePage.clicks++
            }
        }
    }
    Component.onCompleted: NotifyLifecyclePreloadComplete()
}
)";

// A click gives the keyboard to what was clicked, out of the menu bar that
// held it: the following Space presses the clicked button again, not one of
// the bar's.
TEST_F(LauncherWindowTest, AClickGivesTheKeyboardToTheClickedControl)
{
    ASSERT_NO_FATAL_FAILURE(ShowProbePage(kButtonPage));

    // The keyboard in the launcher's own controls first, as Tab puts it there.
    ASSERT_TRUE(UserKey("Tab", nullptr, "keyboardUsed", true));
    ASSERT_TRUE(UserClick("probeButton", "page13", "clicks", 1));
    ASSERT_TRUE(UserKey("space", "page13", "clicks", 2));
    EXPECT_EQ(Read(nullptr, "showAppId").toInt(), 13);
    EXPECT_EQ(Read("uiRoot", "state").toString(), QStringLiteral("showApp"));
}

// Light where the silver tile bar is drawn, left of the selected tile.
bool SilverAt(const QImage& image, int y)
{
    const QColor colour = image.pixelColor(image.width() / 4, y);
    return colour.red() > 140 && colour.green() > 140 && colour.blue() > 140;
}

TEST_F(LauncherWindowTest, BothLayoutsAtAnyDpi)
{
    const double dpi = ScreenDpi();
    Start();
    QSize minimum;
    OnWindow([&](UI_Common::KXApplicationWindow* window) { minimum = window->minimumSize(); });
    EXPECT_EQ(minimum, QSize(static_cast<int>(500 * dpi), static_cast<int>(450 * dpi)));

    // The tile bar in window pixels, and the window's picture.
    const auto look = [&](const char* name, QRectF* bar) {
        QImage image;
        EXPECT_TRUE(WaitUntil([&] {
            OnWindow([&](UI_Common::KXApplicationWindow* window) {
                auto* panel = qobject_cast<QQuickItem*>(Find(window, "appListPanel"));
                *bar = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
                if (window->isExposed())
                    image = window->grabWindow();
            });
            return !image.isNull();
        }));
        // Kept in the test's machine root for a look at a failed run.
        image.save(QString::fromStdString((Platform::MachineRoot() / name).string()));
        return image;
    };
    ASSERT_TRUE(WaitFor("appListPanel", "y", 0.0));
    ASSERT_TRUE(WaitFor("uiRoot", "opacity", 1.0));
    QRectF bar;
    const QImage home = look("launcher-home.png", &bar);
    ASSERT_EQ(home.size(), QSize(static_cast<int>(1000 * dpi), static_cast<int>(480 * dpi)));
    // Under the caption, 40 units high.
    EXPECT_NEAR(bar.height(), 40 * dpi, 1);
    EXPECT_LT(bar.top(), 48 * dpi);
    EXPECT_TRUE(SilverAt(home, static_cast<int>(bar.center().y())));
    EXPECT_FALSE(SilverAt(home, home.height() - static_cast<int>(16 * dpi)));

    h.Request(WMKX_SHOW, 12, 47);
    ASSERT_TRUE(WaitFor("uiRoot", "state", QStringLiteral("showApp")));
    double bottom = 0;
    OnWindow([&](UI_Common::KXApplicationWindow* window) {
        auto* panel = qobject_cast<QQuickItem*>(Find(window, "appListPanel"));
        bottom = panel->parentItem()->height() - panel->height();
    });
    ASSERT_TRUE(WaitFor("appListPanel", "y", bottom));
    const QRectF top = bar;
    const QImage app = look("launcher-app.png", &bar);
    // At the bottom edge, over the menu bar.
    EXPECT_NEAR(bar.bottom(), app.height(), 1);
    EXPECT_FALSE(SilverAt(app, static_cast<int>(top.center().y())));
    EXPECT_TRUE(SilverAt(app, static_cast<int>(bar.center().y())));
}

TEST_F(LauncherWindowTest, TheFollowTextGivesWayOnANarrowMenuBarAtAnyDpi)
{
    const double dpi = ScreenDpi();
    for (const char* name : {"FaceBookUrl", "TwitterUrl", "GoogleUrl", "YoutubeUrl", "PinterestUrl", "InstagramUrl"})
        SetString(Hive::CurrentUser, kKey, name, "https://example.com/social");
    Start();
    ASSERT_TRUE(WaitFor("followtext", "visible", true));
    const struct {
        int width;
        bool followText;
    } steps[] = {{500, false}, {1000, true}, {1200, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            window->resize(static_cast<int>(step.width * dpi), window->height());
        });
        EXPECT_TRUE(WaitFor("followtext", "visible", step.followText));
        EXPECT_TRUE(WaitFor("driverUpdateButton", "width", static_cast<double>(std::min(step.width / 6, 200))));
    }
}

TEST_F(LauncherWindowTest, SocialLinksGoToTheShell)
{
    SetString(Hive::CurrentUser, kKey, "FaceBookUrl", "https://example.com/fb");
    SetString(Hive::CurrentUser, kKey, "TwitterUrl", "hide");
    Start();
    EXPECT_TRUE(WaitFor("twitterUrl", "visible", false));
    Click("facebookUrl");
    EXPECT_TRUE(WaitUntil([] {
        const std::vector<std::string> record = Platform::ShellOpenRecord();
        return std::find(record.begin(), record.end(), "https://example.com/fb\t") != record.end();
    }));
}

TEST_F(LauncherWindowTest, TheDriverUpdatePageShowsTheAnswersAndEachBuildsMenu)
{
    LauncherFixtures::WriteInstallerAnswerWithTwoBuilds();
    Start();
    OpenPage(1);
    ASSERT_TRUE(WaitFor("driverPage", "visible", true));
    // Before a check: the installed version and the check button only.
    EXPECT_EQ(Read("driverText", "text").toString(), QString());
    EXPECT_EQ(Read("currentDriverButton", "selectedItemString"), ReadModel("driverUpdate", "currentVersion"));
    EXPECT_FALSE(Read("newDriverButton0", "visible").isValid());

    Click("searchButtonID");
    EXPECT_EQ(Read("driverText", "text").toString(), QStringLiteral("Checking for Updates..."));
    EXPECT_TRUE(Read("busyIndication", "visible").toBool());

    // The runtime's answers, as another process would post them.
    Post("0x807D", "0", "404");
    EXPECT_TRUE(WaitFor("driverText", "text", QStringLiteral("Unable to connect to the server and check for updates.")));
    EXPECT_FALSE(Read("busyIndication", "visible").toBool());
    Post("0x807D", "1", "0");
    ASSERT_TRUE(WaitFor("driverText", "text", QStringLiteral("New Software Update Available")));
    EXPECT_EQ(Read("newDriverButton1", "selectedItemString").toString(), QStringLiteral("16.3 (Beta)"));
    // The menu bar's button tells of the update.
    EXPECT_EQ(Read("driverUpdateButton", "caption").toString(), QStringLiteral("New Update"));
    EXPECT_EQ(Read("driverUpdateButton", "icon").toString(), QStringLiteral("qrc:/img/warning-icon.png"));

    // The second build's menu: its release notes, then the installer after a question.
    // The menu itself, a window of its own, is the control library's; here
    // its choices are made for the build that opened it.
    SelectBuild(1);
    OnWindow([](UI_Common::KXApplicationWindow* window) {
        QObject* menu = window->findChild<QObject*>(QStringLiteral("driverUpdateMenu"));
        QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, 0));
    });
    EXPECT_TRUE(WaitUntil([] {
        const std::vector<std::string> record = Platform::ShellOpenRecord();
        return std::find(record.begin(), record.end(), "https://example.com/16.3\t") != record.end();
    }));
    // The user opens the menu and takes its second entry.
    OpenBuildMenu(1);
    const QPoint install = MenuEntryCentre(1);
    ASSERT_TRUE(AwaitAfter([&] { user.Click(install.x(), install.y()); }, "dialogBox", "visible", true));
    EXPECT_FALSE(Read("driverUpdateMenu", "visible").toBool());
    ASSERT_TRUE(UserClick("dialogBox/dialogButton2", "dialogBox", "visible", false));

    // A later answer without update lists no build and keeps the warning icon.
    Post("0x807D", "0", "0");
    EXPECT_TRUE(WaitFor("driverText", "text", QStringLiteral("Your software is up to date.")));
    EXPECT_FALSE(Read("newDriverButton0", "visible").isValid());
    EXPECT_EQ(Read("driverUpdateButton", "caption").toString(), QStringLiteral("Updates"));
    EXPECT_EQ(Read("driverUpdateButton", "icon").toString(), QStringLiteral("qrc:/img/warning-icon.png"));
}

// A build name of the installer's answer (any local process can send one)
// holding markup is shown as it came, and nothing it names is fetched.
TEST_F(LauncherWindowTest, ABuildNameIsShownAsPlainText)
{
    const KxTest::TestHttpServer server;
    const std::string name = KxTest::MarkupText(server, "build");
    std::string attribute;
    for (const char c : name)
        attribute += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '\'' ? "&apos;" : std::string(1, c);
    ASSERT_TRUE(Platform::WriteFileAtomic(
        Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData) / "SoftwareUpdateTemp.xml",
        "<DriverUpdate><Available>True</Available><BuidInfo Name=\"" + attribute +
            "\"><HasUpdate>True</HasUpdate><Version>16.2</Version>"
            "<ReleaseNotes>https://example.com/16.2</ReleaseNotes></BuidInfo></DriverUpdate>"));
    Start();
    OpenPage(1);
    ASSERT_TRUE(WaitFor("driverPage", "visible", true));
    Click("searchButtonID");
    Post("0x807D", "1", "0");
    ASSERT_TRUE(WaitFor("driverText", "text", QStringLiteral("New Software Update Available")));
    const QString shown = QStringLiteral("16.2 (%1)").arg(QString::fromStdString(name));
    ASSERT_EQ(Read("newDriverButton0", "selectedItemString").toString(), shown);
    bool found = false;
    OnWindow([&](UI_Common::KXApplicationWindow* window) {
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && item->property("text").toString().trimmed() == shown) {
                found = true;
                EXPECT_TRUE(KxTest::ShownLiterally(item));
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
    });
    EXPECT_TRUE(found);
    EXPECT_TRUE(server.Requests().empty());
}

// The driver-update page is made when it is first opened, and shows the
// answer that came before.
TEST_F(LauncherWindowTest, ADriverUpdatePageOpenedAfterAnAnswerShowsIt)
{
    Start();
    EXPECT_FALSE(Read("driverPage", "enabled").isValid()) << "made before it was opened";
    const QString offline = QStringLiteral("Unable to connect to the server and check for updates.");
    Post("0x807D", "0", "404");
    ASSERT_TRUE(WaitUntil([&] { return ReadModel("driverUpdate", "Error").toString() == offline; }));
    OpenPage(1);
    EXPECT_TRUE(WaitFor("driverPage", "visible", true));
    EXPECT_EQ(Read("driverText", "text").toString(), offline);
}

// "Proceed" on a build's question starts the installer elevated for that
// build and ends the host (the machine's system is 32-bit: the "bin" folder).
TEST_F(LauncherWindowTest, ProceedStartsTheInstallerForTheBuildAndEndsTheHost)
{
    Platform::Registry::SetValue(Hive::LocalMachine, "SOFTWARE\\Brenn Technologies\\Install\\Brenn Korvane Setora",
                                 "InstallDir", Platform::RegValue::String(KxTest::BinDir().string()));
    Start();
    Runtime::DriverUpdate* runtime = ServiceLocator::GetDriverUpdate();
    AskToInstall(runtime, 1);
    ASSERT_TRUE(UserClick("dialogBox/dialogButton1", "dialogBox", "visible", false));

    const std::string program = (KxTest::BinDir() / "bin" / "SetoraAPP").string();
    ASSERT_TRUE(WaitUntil([] { return !Platform::ShellRunAsRecord().empty(); }));
    EXPECT_EQ(Platform::ShellRunAsRecord()[0], program + "\t /UPDATEDWNLDFRMKX /BETA\tstarted");
    EXPECT_TRUE(WaitUntil([] { return ServiceLocator::GetEventManager()->GetEventWindow() == 0; }))
        << "the host ends";
    runtime->Destroy();
}

// Without the installer's folder (a machine whose installer never recorded
// it), "Proceed" answers with the page's error line and the host stays.
TEST_F(LauncherWindowTest, ProceedWithoutTheInstallersFolderShowsTheError)
{
    Start();
    Runtime::DriverUpdate* runtime = ServiceLocator::GetDriverUpdate();
    AskToInstall(runtime, 0);
    Click("dialogBox/dialogButton1");

    EXPECT_TRUE(WaitFor("driverText", "text",
                        QStringLiteral("Unable to launch Installer. Check that it is installed and try again.")));
    EXPECT_FALSE(Read("dialogBox", "visible").toBool());
    EXPECT_FALSE(Read("busyIndication", "visible").toBool());
    EXPECT_TRUE(Platform::ShellRunAsRecord().empty());
    // Still on offer: the host runs on and the builds stay.
    EXPECT_NE(ServiceLocator::GetEventManager()->GetEventWindow(), 0);
    EXPECT_EQ(Read("newDriverButton1", "selectedItemString").toString(), QStringLiteral("16.3 (Beta)"));
    EXPECT_TRUE(ReadModel("driverUpdate", "UpdateAvailable").toBool());
    h.OnLoop([&] { runtime->Destroy(); });
}

TEST_F(LauncherWindowTest, TheNotificationPageListsActsDeletesAndMarksRead)
{
    Runtime::Notifications* runtime = ServiceLocator::GetNotifications();
    ASSERT_EQ(runtime->Initialize(), 0);
    runtime->Preload();
    Start();
    OpenPage(3);
    EXPECT_TRUE(WaitFor("emptyRectId", "visible", true));
    Click("clearAllButton"); // nothing to clear, nothing breaks
    Click("backButton");
    ASSERT_TRUE(WaitUntil([&] { return PrefPage() == 0; }));

    // Raised by another process while the page is closed: the badge counts them.
    for (const char* id : {"109", "105"})
        Post("0x8486", "0", id);
    ASSERT_TRUE(WaitFor("indicatorText", "text", QStringLiteral("2")));
    EXPECT_TRUE(Read("indicatorRect", "visible").toBool());

    ASSERT_TRUE(WaitFor("prefPanel", "opacity", 0.0));
    OpenPage(3);
    ASSERT_TRUE(WaitFor("notificationList", "count", 2));
    EXPECT_TRUE(Read("unread0", "visible").toBool());
    // The long message of 105 opens and closes; the one line of 109 has no button.
    EXPECT_TRUE(Read("more0", "visible").toBool());
    EXPECT_FALSE(Read("more1", "visible").toBool());
    const double oneLine = Read("notification0", "height").toDouble();
    ASSERT_TRUE(UserClick("more0", "more0", "caption", QStringLiteral("less...")));
    EXPECT_TRUE(WaitUntil([&] { return Read("notification0", "height").toDouble() > oneLine; }));
    Click("more0");
    EXPECT_EQ(Read("more0", "caption").toString(), QStringLiteral("more..."));
    EXPECT_TRUE(WaitFor("notification0", "height", oneLine));
    ASSERT_TRUE(UserClick("delete1", "notificationList", "count", 1)); // 109, the older one
    EXPECT_FALSE(
        Platform::Registry::GetValue(Hive::CurrentUser, Runtime::Notifications::StorageKey, "109").has_value());

    // Closing marks read; the next opening shows the dot gone.
    Click("backButton");
    ASSERT_TRUE(WaitFor("prefPanel", "opacity", 0.0));
    ASSERT_TRUE(WaitFor("indicatorRect", "visible", false));
    OpenPage(3);
    EXPECT_TRUE(WaitFor("unread0", "visible", false));

    // A click on the notification performs its action: 105 opens the display page.
    Click("notification0");
    EXPECT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetApplicationState(47, 12) == Core::LifecycleState::Shown; }));

    // "Clear All" over the page: nothing is left, in the list or stored.
    OpenPage(3);
    Click("clearAllButton");
    EXPECT_TRUE(WaitFor("emptyRectId", "visible", true));
    EXPECT_TRUE(runtime->GetRecords().empty());
    EXPECT_FALSE(
        Platform::Registry::GetValue(Hive::CurrentUser, Runtime::Notifications::StorageKey, "105").has_value());
    runtime->Destroy();
}

// A click on a toast while no launcher is built: the show that the click
// asks for builds the launcher, and the page that the notification names
// (109: the driver-update page), asked for right behind that show, opens
// once it is built instead of being dropped on the way.
TEST(ColdLauncherTest, AToastClickOpensThePageTheNotificationNames)
{
    TempMachine machine;
    Documents documents;
    // Nothing is built before a show asks for it.
    LifecycleHarness h{{-1, 300}, false, LifecycleHarness::UI::QtThread};
    AddParticipants(h, DefaultLayout(documents));
    Runtime::Notifications* runtime = ServiceLocator::GetNotifications();
    ASSERT_EQ(runtime->Initialize(), 0);
    runtime->Preload();
    h.Start();
    ASSERT_EQ(h.ShellState(12), Core::LifecycleState::NotBuilt);

    // Raised as the driver-update check raises it: a toast.
    h.Request(KX_EVENT_ULVEK_EVENTID, 0, 109);
    ASSERT_TRUE(WaitUntil([] { return Platform::Toasts().size() == 1; }));
    ASSERT_EQ(h.ShellState(12), Core::LifecycleState::NotBuilt);

    // The user clicks it: the notification platform runs its handler on a
    // thread of its own.
    ASSERT_TRUE(Platform::ActOnToast(Platform::Toasts()[0].number, Platform::ToastAction::Activate));
    ASSERT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
    const auto read = [&](const char* objectName, const char* property) {
        QVariant value;
        OnUiThread(h, [&] {
            if (UI_Common::KXApplicationWindow* window = LauncherWindow())
                if (QObject* object = objectName ? Find(window, objectName) : window)
                    value = object->property(property);
        });
        return value;
    };
    EXPECT_TRUE(WaitUntil([&] { return read(nullptr, "showPrefPage").toInt() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return read("prefPanel", "y") == QVariant(40.0); }));
    EXPECT_TRUE(read("driverPage", "enabled").toBool());
    EXPECT_EQ(h.ShellState(12), Core::LifecycleState::Shown);
    runtime->Destroy();
}

// A news picture of one colour in the feed's picture folder; its path.
QString NewsPicture(const QString& name, QColor colour, QSize size = QSize(32, 16))
{
    const QString folder = Runtime::NewsFeedFiles::ImageFolder(
        QString::fromStdString((Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX").string()),
        QStringLiteral("244"));
    QDir().mkpath(folder);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(folder + name));
    return folder + name;
}

NewsFeedElement NewsItem(const char* id, const char* title)
{
    NewsFeedElement element;
    element.id = QLatin1String(id);
    element.title = QLatin1String(title);
    element.link = QStringLiteral("https://example.com/") + element.id;
    element.logoImagePath = NewsPicture(QStringLiteral("KX_SMALL_IMAGE_%1.png").arg(element.id), Qt::white);
    element.backgroundImagePath = NewsPicture(QStringLiteral("KX_LARGE_IMAGE_%1.png").arg(element.id), Qt::darkBlue);
    element.imagesReady = true;
    return element;
}

class BannerTest : public LauncherWindowTest {
protected:
    // Items reach the banner's model as the runtime's signals bring them.
    void Add(const std::vector<NewsFeedElement>& elements)
    {
        OnWindow([&](UI_Common::KXApplicationWindow* window) {
            auto* model = qobject_cast<UI_NewsFeed::NewsFeedModel*>(
                qmlContext(window)->contextProperty(QStringLiteral("newsfeedModel")).value<QObject*>());
            ASSERT_TRUE(model);
            for (const NewsFeedElement& element : elements)
                model->AddNewsFeedItem(element);
        });
    }
    QString Title() { return Read("bannerTitle", "text").toString(); }
    bool WaitForTitle(const QString& title)
    {
        return WaitUntil([&] { return Title() == title; });
    }
    bool Opened(const std::string& address)
    {
        return WaitUntil([&] {
            const std::vector<std::string> record = Platform::ShellOpenRecord();
            return std::find(record.begin(), record.end(), address + "\t") != record.end();
        });
    }
};

TEST_F(BannerTest, WithoutItemsTheBuiltInPictureLinksToTheFixedPage)
{
    SetString(Hive::LocalMachine, kKey, "StaticBannerUrl", "https://example.com/static");
    Start();
    EXPECT_TRUE(WaitFor("bannerImage", "source", QUrl(QStringLiteral("qrc:/img/static_newsfeed_background.jpg"))));
    const QString text = Title();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Click to learn more about"))) << text.toStdString();
    EXPECT_EQ(Read("bannerTimer", "running"), false);
    Click("bannerClick");
    EXPECT_TRUE(Opened("https://example.com/static"));
}

TEST_F(BannerTest, OneItemShowsAtOnceAndAClickOpensItsLink)
{
    Start();
    Add({NewsItem("one", "First news")});
    EXPECT_TRUE(WaitForTitle(QStringLiteral("First news")));
    EXPECT_TRUE(WaitFor("logoImage", "source", QUrl(QStringLiteral("image://newsfeedip/") +
                                                    NewsItem("one", "First news").logoImagePath)));
    Click("bannerClick");
    EXPECT_TRUE(Opened("https://example.com/one"));
}

TEST_F(BannerTest, ALargePictureIsDecodedAtTheLeastSizeThatCoversTheBanner)
{
    Start();
    NewsFeedElement item = NewsItem("large", "Large");
    item.backgroundImagePath = NewsPicture(QStringLiteral("KX_LARGE_IMAGE_large.png"), Qt::darkBlue, {2400, 1600});
    Add({item});
    ASSERT_TRUE(WaitForTitle(QStringLiteral("Large")));
    // The one of the two banner pictures that shows it, once loaded.
    const QUrl source(QStringLiteral("image://newsfeedip/") + item.backgroundImagePath);
    const char* shown = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (const char* name : {"bannerImage", "bannerImage2"})
            if (Read(name, "source") == source && Read(name, "status").toInt() == 1 /* Image.Ready */)
                shown = name;
        return shown != nullptr;
    }));
    const QSizeF banner(Read(shown, "width").toDouble(), Read(shown, "height").toDouble());
    const QSizeF decoded(Read(shown, "implicitWidth").toDouble(), Read(shown, "implicitHeight").toDouble());
    ASSERT_GT(banner.width(), 0);
    ASSERT_LT(banner.width(), 2400);
    // The aspect of the picture (3:2), scaled so that it just covers the banner.
    const double scale = std::max(banner.width() / 2400, banner.height() / 1600);
    EXPECT_NEAR(decoded.width(), 2400 * scale, 1) << banner.width() << " x " << banner.height();
    EXPECT_NEAR(decoded.height(), 1600 * scale, 1) << banner.width() << " x " << banner.height();
}

TEST_F(BannerTest, ThreeItemsRotateAndWebContentOffGoesBackToTheBuiltInPicture)
{
    SetString(Hive::CurrentUser, kKey, "KX_Newsfeed_Navigation", "1");
    SetString(Hive::LocalMachine, kKey, "StaticBannerUrl", "https://example.com/static");
    Start();
    const QString staticTitle = Title();
    Add({NewsItem("one", "One"), NewsItem("two", "Two"), NewsItem("three", "Three")});
    EXPECT_EQ(Read("bannerTimer", "interval"), 1000);
    for (const char* title : {"One", "Two", "Three", "One"})
        EXPECT_TRUE(WaitForTitle(QLatin1String(title))) << title;

    OnWindow([&](UI_Common::KXApplicationWindow* window) {
        qmlContext(window)->contextProperty(QStringLiteral("shell")).value<QObject*>()->setProperty("allowWebBanner",
                                                                                                   false);
    });
    EXPECT_TRUE(WaitForTitle(staticTitle));
    EXPECT_EQ(Read("bannerTimer", "running"), false);
    Click("bannerClick");
    EXPECT_TRUE(Opened("https://example.com/static"));
}

TEST_F(BannerTest, ANavigationTimeOfZeroStillWaitsASecond)
{
    SetString(Hive::CurrentUser, kKey, "KX_Newsfeed_Navigation", "0");
    Start();
    EXPECT_EQ(Read("bannerTimer", "interval"), 1000);
}

// The UI thread starts with each show and ends with each hide here, while the
// tray switch and page events keep coming: none is carried to a thread that
// is gone, and the last ones hold.
TEST(LauncherEventStormTest, AThousandEventsWhileTheUIThreadComesAndGoes)
{
    TempMachine machine;
    Documents documents;
    LifecycleHarness h{{-1, 0}, false, LifecycleHarness::UI::QtThread};
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 0) {
            ASSERT_TRUE(h.Manager().PostEvent(i % 200 == 0 ? WMKX_SHOW : WMKX_HIDE, 12, 0));
        }
        ASSERT_TRUE(h.Manager().PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, i % 2));
        ASSERT_TRUE(h.Manager().PostEvent(KX_EVENT_LAUNCHER_SECTION, static_cast<Platform::WParam>(i % 5), 0));
    }
    h.Request(WMKX_SHOW, 12, 0);
    ASSERT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
    ASSERT_TRUE(h.Manager().PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, 0));
    ASSERT_TRUE(h.Manager().PostEvent(KX_EVENT_LAUNCHER_SECTION, 3, 0));
    ASSERT_TRUE(h.Manager().PostEvent(KX_EVENT_LAUNCHER_SECTION, 4, 0));
    const auto read = [&](const std::function<QVariant(UI_Common::KXApplicationWindow*)>& fn) {
        QVariant value;
        OnUiThread(h, [&] {
            if (UI_Common::KXApplicationWindow* window = LauncherWindow())
                value = fn(window);
        });
        return value;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return read([](UI_Common::KXApplicationWindow* window) { return window->property("showPrefPage"); }) == 3;
    }));
    EXPECT_TRUE(WaitUntil([&] {
        return read([](UI_Common::KXApplicationWindow* window) {
                   return qmlContext(window)->contextProperty(QStringLiteral("shell")).value<QObject*>()->property(
                       "showSystemTray");
               }) == false;
    }));
}

} // namespace
