// The lifecycle with the host's real UI thread: Qt Quick windows and pages
// built, shown, hidden and unloaded on a thread of their own, under Xvfb.
#include "areas/home/tests/support/QmlParticipants.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"

#include "areas/home/pages/Launcher.h"
#include "platform/Event.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "platform/OpenGLDriver.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace KxTest;
using Core::LifecycleState::Built;
using Core::LifecycleState::BuildFailed;
using Core::LifecycleState::NotBuilt;
using Core::LifecycleState::Shown;
using Harness = LifecycleHarness;

// The host with the launcher's default pages, started, asked to show the
// launcher.
void StartAndShowTheLauncher(Harness& h, Documents& documents)
{
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    h.Request(WMKX_SHOW, 12, 0);
}

Core::UIThread* UiThreadOf(Harness& h)
{
    return static_cast<Core::UIThread*>(h.lifecycle->GetUIThreadRunner());
}

// Calls fn on the UI thread for each page placed into the launcher's canvas.
void ForEachPageInCanvas(Harness& h, const std::function<void(UI_Common::KXApplicationItem*)>& fn)
{
    OnUiThread(h, [&] {
        UI_Common::KXApplicationWindow* window = LauncherWindow();
        auto* area = window ? window->findChild<QQuickItem*>(QStringLiteral("kxAppArea")) : nullptr;
        if (!area)
            return;
        for (QQuickItem* child : area->childItems())
            if (auto* page = qobject_cast<UI_Common::KXApplicationItem*>(child))
                fn(page);
    });
}

// The application ids of the pages placed into the launcher's canvas.
std::vector<int> PagesInCanvas(Harness& h)
{
    std::vector<int> ids;
    ForEachPageInCanvas(h, [&](UI_Common::KXApplicationItem* page) { ids.push_back(page->applicationId()); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Which pages of the launcher's canvas are visible, by application id.
std::map<int, bool> PagesVisible(Harness& h)
{
    std::map<int, bool> visible;
    ForEachPageInCanvas(h,
                        [&](UI_Common::KXApplicationItem* page) { visible[page->applicationId()] = page->isVisible(); });
    return visible;
}

bool HasRunner(Harness& h)
{
    return h.Query<bool>([&] { return h.lifecycle->GetUIThreadRunner()->HasRunner(); });
}

// --- Preload modes that load the hidden preload window ------------------------------------------

TEST(UIThreadPreloadTest, ModeOneBuildsEverythingBeforeReadyAndShowsWithoutRebuilding)
{
    auto ready = Platform::NamedEvent::Create("sorvekready");
    ASSERT_TRUE(ready);
    Documents documents;
    Harness h({0, 300}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();

    // Built inside the event window's creation, before the ready event.
    EXPECT_TRUE(ready->IsSet());
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_EQ(h.ApplicationState(47, 12), Built);
    EXPECT_TRUE(h.Query<bool>([&] { return h.lifecycle->IsHiddenPreloadWindowUp(); }));
    EXPECT_EQ(PagesInCanvas(h), (std::vector<int>{13, 47}));
    auto entry = WindowWithComponentId(12);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "VELAR SETTINGS");
    EXPECT_FALSE(entry->visible);

    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.ApplicationState(13, 12), Shown);
    EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_EQ(h.ApplicationState(47, 12), Shown);
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_TRUE(WaitUntil([] { return !LauncherVisibleOnDesktop(); }));
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 1);
    EXPECT_TRUE(h.journal.With("shell Unload").empty());
}

// Pages without a model of their own (as the test documents are): each is
// drawn only while the lifecycle shows it, and hides when another page, the
// home page or nothing shows. A document that names no id takes its page's.
TEST(UIThreadPreloadTest, PagesWithoutAModelShowOnlyWhileTheyAreShown)
{
    Documents documents;
    Harness h({0, 300}, false, Harness::UI::QtThread);
    AddParticipants(h, {QString::fromLatin1(UI_Launcher::Launcher::QmlUrl), documents.Url("unnamed.qml"),
                        documents.Url("page47.qml")});
    h.Start();
    ASSERT_EQ(h.ApplicationState(13, 12), Built);
    using Seen = std::map<int, bool>;
    EXPECT_EQ(PagesVisible(h), (Seen{{13, false}, {47, false}}));

    struct Step {
        int message;
        int page;
        Seen seen;
    };
    const Step steps[] = {
        {WMKX_SHOW, 13, {{13, true}, {47, false}}},  {WMKX_SHOW, 47, {{13, false}, {47, true}}},
        {WMKX_SHOW, 0, {{13, false}, {47, false}}},  {WMKX_SHOW, 13, {{13, true}, {47, false}}},
        {WMKX_HIDE, 0, {{13, false}, {47, false}}},  {WMKX_SHOW, 47, {{13, false}, {47, true}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.message == WMKX_SHOW ? "show " : "hide ") << step.page);
        h.Request(step.message, 12, step.page);
        EXPECT_EQ(PagesVisible(h), step.seen);
    }
}

TEST(UIThreadPreloadTest, ModeThreeBuildsPagesOnShowEndsTheThreadAndRebuildsTheShell)
{
    Documents documents;
    Harness h({1, 1}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();

    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == Built; }));
    EXPECT_EQ(h.ApplicationState(13, 12), NotBuilt);
    EXPECT_TRUE(PagesInCanvas(h).empty());

    // The page is built on the running thread at its first show.
    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_EQ(h.ApplicationState(13, 12), Shown);
    EXPECT_EQ(PagesInCanvas(h), std::vector<int>{13});
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 1);
    h.Request(WMKX_HIDE, 12, 0);

    // The unload timer ends the thread; the shell is built again later on a new one.
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == NotBuilt; }));
    EXPECT_EQ(h.ApplicationState(13, 12), NotBuilt);
    EXPECT_TRUE(h.journal.Has("shell Unload 12"));
    EXPECT_TRUE(h.journal.Has("app Unload in 12 13"));
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == Built; }, 30000));
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 2);
    EXPECT_TRUE(HasRunner(h));
}

TEST(UIThreadPreloadTest, ModeZeroBuildsEverythingAfterTheDelayAndKeepsIt)
{
    Documents documents;
    Harness h({1, 0}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetApplicationState(47, 12) == Built; }));
    EXPECT_EQ(PagesInCanvas(h), (std::vector<int>{13, 47}));
    h.Request(WMKX_SHOW, 12, 47);
    h.Request(WMKX_HIDE, 12, 0);
    EXPECT_FALSE(h.Query<bool>([&] { return h.lifecycle->IsUnloadTimerRunning(); }));
    EXPECT_EQ(h.ShellState(12), Built);
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 1);
}

TEST(UIThreadPreloadTest, AThousandShowAndHideRequestsInARow)
{
    Documents documents;
    Harness h({0, 300}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(h.Manager().PostEvent(WMKX_SHOW, 12, i % 3 == 0 ? 0 : (i % 3 == 1 ? 13 : 47)));
        ASSERT_TRUE(h.Manager().PostEvent(WMKX_HIDE, 12, 0));
    }
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.ApplicationState(47, 12), Shown);
    EXPECT_EQ(h.ApplicationState(13, 12), Built);
    EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 1);
}

// --- Build on show: the thread starts and ends with the UI ------------------------------------

TEST(UIThreadTest, ModeTwoStartsAndEndsTheThreadForEachUse)
{
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    EXPECT_FALSE(HasRunner(h));

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        h.Request(WMKX_SHOW, 12, 0);
        EXPECT_EQ(h.ShellState(12), Shown);
        EXPECT_EQ(h.ApplicationState(47, 12), NotBuilt);
        EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
        EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), round);

        // Another page is built on the running thread.
        h.Request(WMKX_SHOW, 12, 47);
        EXPECT_EQ(h.ApplicationState(47, 12), Shown);
        EXPECT_EQ(PagesInCanvas(h), std::vector<int>{47});

        // UnloadDelay 0: the last hide ends the thread at once.
        h.Request(WMKX_HIDE, 12, 0);
        ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == NotBuilt; }));
        EXPECT_FALSE(HasRunner(h));
        EXPECT_EQ(h.ApplicationState(47, 12), NotBuilt);
        EXPECT_TRUE(WaitUntil([] { return !WindowWithComponentId(12); }));
        EXPECT_EQ(h.lifecycle->GetQmlEngine(), nullptr);
    }
}

// Qt's messages while it lives, from every thread.
class QtMessages {
public:
    QtMessages() : previous_(qInstallMessageHandler(&Collect)) { instance_ = this; }
    ~QtMessages()
    {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    bool Has(const QString& text)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(messages_.begin(), messages_.end(), [&](const QString& m) { return m.contains(text); });
    }

private:
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard lock(instance_->mutex_);
            instance_->messages_.push_back(message);
        }
        instance_->previous_(type, context, message);
    }

    static inline QtMessages* instance_ = nullptr;
    QtMessageHandler previous_;
    std::mutex mutex_;
    std::vector<QString> messages_;
};

// A window with a control drawn by the widget style (which caches what it
// draws in Qt's process-wide pixmap cache), a QML Timer and a NumberAnimation.
constexpr const char* kTimedWindow = R"(
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
Window {
    visible: true
    width: 200; height: 100
    property bool fired: false
    property alias moved: mover.x
    Button { text: "styled" }
    Timer { interval: 20; running: true; onTriggered: fired = true }
    Rectangle {
        id: mover
        y: 50; width: 10; height: 10
        NumberAnimation on x { from: 0; to: 100; duration: 100 }
    }
}
)";

// Qt's process-wide objects take the thread on which they are first used:
// their timers must work on every UI thread of the process, not only on the
// first.
TEST(UIThreadTest, TimersAndAnimationsRunOnEveryUIThread)
{
    QtMessages messages;
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        h.Request(WMKX_SHOW, 12, 0);
        ASSERT_EQ(UiThreadOf(h)->ThreadStarts(), round);
        QQuickWindow* window = nullptr;
        ASSERT_TRUE(OnUiThread(h, [&] {
            QQmlComponent component(h.lifecycle->GetQmlEngine());
            component.setData(kTimedWindow, QUrl());
            window = qobject_cast<QQuickWindow*>(component.create());
        }));
        ASSERT_TRUE(window);
        // A frame grabbed: the button has been drawn.
        EXPECT_TRUE(WaitUntil([&] {
            bool drawn = false;
            OnUiThread(h, [&] { drawn = window->isExposed() && !window->grabWindow().isNull(); });
            return drawn;
        }));
        EXPECT_TRUE(WaitUntil([&] {
            bool done = false;
            OnUiThread(h, [&] { done = window->property("fired").toBool() && window->property("moved").toDouble() == 100; });
            return done;
        }));
        EXPECT_FALSE(messages.Has("Timers can only be used with threads started with QThread"));
        OnUiThread(h, [&] { delete window; });

        h.Request(WMKX_HIDE, 12, 0);
        ASSERT_TRUE(h.WaitOnLoop([&] { return !h.lifecycle->GetUIThreadRunner()->HasRunner(); }));
    }
}

// The OpenGL driver that the windows brought in stays loaded when the thread
// ends with its application object.
TEST(UIThreadTest, TheOpenGLDriverOutlivesTheThread)
{
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    StartAndShowTheLauncher(h, documents);
    ASSERT_TRUE(WaitUntil([] { return !Platform::LoadedOpenGLDriverLibraries().empty(); }));
    const std::vector<std::string> driver = Platform::LoadedOpenGLDriverLibraries();

    h.Request(WMKX_HIDE, 12, 0);
    ASSERT_TRUE(h.WaitOnLoop([&] { return h.lifecycle->GetShellState(12) == NotBuilt; }));
    EXPECT_FALSE(HasRunner(h));
    EXPECT_EQ(Platform::LoadedOpenGLDriverLibraries(), driver);
}

// A shell whose UI thread takes longer than the end wait to end (its engine
// is slow to go): the main thread goes on after 10 seconds, and the late
// thread is waited for before the next one starts.
class SlowUnloadShell : public QmlShell {
public:
    using QmlShell::QmlShell;
    void Unload() override
    {
        QmlShell::Unload();
        if (!slow)
            return;
        // Runs on the UI thread as it deletes the engine, after its loop.
        QObject::connect(ServiceLocator::GetLifecycle()->GetQmlEngine(), &QObject::destroyed, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(Core::UIThread::TerminationWaitMs + 1500));
        });
    }
    std::atomic<bool> slow{true};
};

TEST(UIThreadTest, AThreadThatOutlivesTheEndWaitIsWaitedForBeforeTheNextOne)
{
    LogLines log;
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    auto* shell = AddLauncher<SlowUnloadShell>(h, QString::fromLatin1(UI_Launcher::Launcher::QmlUrl));
    // A tile for the launcher: without any, the tile bar flags that no
    // application is available and the next show only tells the user.
    h.AddApplicationOf<QmlPage>(13, std::vector<int>{4}, std::vector<int>{12}, documents.Url("page13.qml"));
    h.Start();
    h.Request(WMKX_SHOW, 12, 0);
    ASSERT_TRUE(HasRunner(h));

    // The last hide ends the thread at once (UnloadDelay 0); its unload is slow.
    h.Request(WMKX_HIDE, 12, 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Failed to wait for UIThreadTerminationEvent_ rc:-1"); }, 30000));
    EXPECT_FALSE(HasRunner(h));

    shell->slow = false;
    h.Request(WMKX_SHOW, 12, 0);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), 2);
    EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
}

TEST(UIThreadTest, StopWithoutAThreadOnlyLogs)
{
    LogLines log;
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    AddParticipants(h, DefaultLayout(documents));
    h.Start();
    h.OnLoop([&] { h.lifecycle->StopUIThread(); });
    EXPECT_TRUE(log.Has("Nothing to unload. UI thread is not running"));
}

// Documents that cannot be built: the build fails for good, with its line,
// and the host neither hangs nor keeps a thread that showed nothing.
TEST(UIThreadTest, FailedBuildsAreFinalAndNeverHang)
{
    Documents documents;
    const QString launcher = QString::fromLatin1(UI_Launcher::Launcher::QmlUrl);
    struct Case {
        const char* name;
        Layout layout;
        int shellState;  // after the show of page 13
        int page13State;
        const char* line;
        bool page47Shows; // a later show of the other page
    };
    const Case cases[] = {
        {"missing shell document",
         {"qrc:/Qml/Launcher/Missing.qml", documents.Url("page13.qml"), documents.Url("page47.qml")},
         BuildFailed, NotBuilt, "Component is not ready.", false},
        {"shell without a canvas",
         {documents.Url("nocanvas.qml"), documents.Url("page13.qml"), documents.Url("page47.qml")},
         NotBuilt, BuildFailed, "Can't preload application UI 13. Can't find shell's canvas.", false},
        {"page with a syntax error", {launcher, documents.Url("broken.qml"), documents.Url("page47.qml")},
         NotBuilt, BuildFailed, "Component is not ready.", true},
        {"page whose document names another page's id",
         {launcher, documents.Url("page47.qml"), documents.Url("page47.qml")}, NotBuilt, BuildFailed,
         "Application UI 13: the document names application id 47; it must name 13 or none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Harness h({-1, 0}, false, Harness::UI::QtThread);
        AddParticipants(h, c.layout);
        h.Start();
        h.Request(WMKX_SHOW, 12, 13);
        EXPECT_EQ(h.ShellState(12), c.shellState);
        EXPECT_EQ(h.ApplicationState(13, 12), c.page13State);
        EXPECT_TRUE(log.Has(c.line));
        // Nothing was shown: the thread ended instead of idling.
        EXPECT_FALSE(HasRunner(h));
        EXPECT_FALSE(WindowWithComponentId(12));

        h.Request(WMKX_SHOW, 12, 47);
        EXPECT_EQ(h.ApplicationState(47, 12) == Shown, c.page47Shows);
        EXPECT_EQ(HasRunner(h), c.page47Shows);
        h.Request(WMKX_HIDE, 12, 0);
        ASSERT_TRUE(h.WaitOnLoop([&] { return !h.lifecycle->GetUIThreadRunner()->HasRunner(); }));
    }
}

// A shell and a page whose models cannot be had once (their build throws as
// an allocation that fails does).
class ShellWithoutMemory : public QmlShell {
public:
    using QmlShell::QmlShell;
    int ConnectModel(QQmlEngine* engine, QQmlContext** context) override
    {
        if (fail.exchange(false))
            throw std::bad_alloc();
        return QmlShell::ConnectModel(engine, context);
    }
    std::atomic<bool> fail{true};
};

class PageWithoutMemory : public QmlPage {
public:
    using QmlPage::QmlPage;
    int ConnectModel(QQmlContext* context, int shellId) override
    {
        if (fail.exchange(false))
            throw std::bad_alloc();
        return QmlPage::ConnectModel(context, shellId);
    }
    std::atomic<bool> fail{true};
};

// What the UI thread cannot build for want of memory (or of a thread) is an
// error said, and the host runs on: the request ends, nothing hangs, and the
// next request builds it. Once as a new UI thread builds the launcher, once
// as the running thread builds a page.
TEST(UIThreadTest, ABuildThatCannotHaveItsMemoryFailsAndTheHostRunsOn)
{
    LogLines log;
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    AddLauncher<ShellWithoutMemory>(h, QString::fromLatin1(UI_Launcher::Launcher::QmlUrl));
    h.AddApplicationOf<QmlPage>(13, std::vector<int>{4}, std::vector<int>{12}, documents.Url("page13.qml"));
    h.AddApplicationOf<PageWithoutMemory>(47, std::vector<int>{3}, std::vector<int>{12}, documents.Url("page47.qml"));
    h.Start();

    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_TRUE(log.Has("The UI thread could not build the user interface: std::bad_alloc"));
    EXPECT_EQ(h.ShellState(12), NotBuilt);
    EXPECT_FALSE(HasRunner(h));

    h.Request(WMKX_SHOW, 12, 13);
    EXPECT_EQ(h.ShellState(12), Shown);
    EXPECT_EQ(h.ApplicationState(13, 12), Shown);

    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_TRUE(log.Has("The UI thread could not build and show a window: std::bad_alloc"));
    EXPECT_EQ(h.ApplicationState(47, 12), NotBuilt);
    EXPECT_TRUE(HasRunner(h));
    h.Request(WMKX_SHOW, 12, 47);
    EXPECT_EQ(h.ApplicationState(47, 12), Shown);
    h.Request(WMKX_HIDE, 12, 0);
    ASSERT_TRUE(h.WaitOnLoop([&] { return !h.lifecycle->GetUIThreadRunner()->HasRunner(); }));
}

// DISPLAY out of the environment until Restore (or the end of the scope).
class WithoutDisplay {
public:
    WithoutDisplay()
    {
        if (const char* display = std::getenv("DISPLAY"))
            display_ = display;
        ::unsetenv("DISPLAY");
    }
    ~WithoutDisplay() { Restore(); }
    void Restore() { ::setenv("DISPLAY", display_.c_str(), 1); }

private:
    std::string display_;
};

// Builds asked for while no X display can be reached: logged, counted as not
// built, and the host runs on; a later show with a display works.
// Qt ends the process from the UI thread when its X connection breaks (the
// display gone under a shown launcher). The host then ends at once with the
// code of a lost display and says why; no exit handler waits for the UI
// thread that runs it (the service locator's tear-down would wait for the
// lifecycle's UI thread). Runs in a process of its own, which leaves its
// machine behind: nothing of the process tears it down.
void EndTheProcessFromTheShownLaunchersUIThread()
{
    Platform::SetDebugOutputHook([](const std::string& text) { std::fputs(text.c_str(), stderr); });
    Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown});
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    StartAndShowTheLauncher(h, documents);
    ASSERT_EQ(h.ShellState(12), Shown);
    OnUiThread(h, [] { std::exit(1); });
}

TEST(UIThreadExitTest, QtEndingTheProcessFromTheUIThreadEndsTheHostAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process makes its machine and its documents in a folder of this
    // one's, removed once the process has ended: it ends without tearing
    // them down, and the host's last line, written as it ends, goes to its
    // machine.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ScopedEnv tmpdir("TMPDIR", folder.path().toStdString());
    EXPECT_EXIT(EndTheProcessFromTheShownLaunchersUIThread(),
                ::testing::ExitedWithCode(Core::UIThread::LostDisplayExitCode),
                "The user interface ended the process .*; the host ends");
}

TEST(UIThreadTest, WithoutADisplayNothingIsBuiltAndTheHostRunsOn)
{
    struct Case {
        const char* name;
        Delays delays;
        int failedStarts; // the preload at start, then the show
    };
    const Case cases[] = {
        {"preload at start", {0, 300}, 2},
        {"build on show", {-1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Documents documents;
        WithoutDisplay noDisplay;
        Harness h(c.delays, false, Harness::UI::QtThread);
        StartAndShowTheLauncher(h, documents);
        EXPECT_EQ(log.Count("Can't connect to the X display"), c.failedStarts);
        EXPECT_TRUE(log.Has("UI 12 was not built; counted as preloaded"));
        EXPECT_EQ(h.ShellState(12), NotBuilt);
        EXPECT_FALSE(HasRunner(h));
        EXPECT_FALSE(WindowWithComponentId(12));

        noDisplay.Restore();
        h.Request(WMKX_SHOW, 12, 0);
        EXPECT_EQ(h.ShellState(12), Shown);
        EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
        EXPECT_EQ(UiThreadOf(h)->ThreadStarts(), c.failedStarts + 1);
    }
}

// An X display of its own, ":N" on an abstract socket (where libxcb looks
// first): it passes its first `passed` clients on to the test's X server and
// closes every later one at once, as a server that refuses them.
class RelayDisplay {
public:
    explicit RelayDisplay(int passed) : passed_(passed)
    {
        const char* display = std::getenv("DISPLAY");
        real_ = display && display[0] == ':' ? std::atoi(display + 1) : -1;
        for (number_ = 200; number_ < 1000; ++number_) {
            listen_ = Listen(number_);
            if (listen_ >= 0)
                break;
        }
        if (listen_ >= 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~RelayDisplay()
    {
        stop_.Set();
        if (thread_.joinable())
            thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        if (listen_ >= 0)
            ::close(listen_);
    }
    RelayDisplay(const RelayDisplay&) = delete;
    RelayDisplay& operator=(const RelayDisplay&) = delete;

    bool Ready() const { return listen_ >= 0 && real_ >= 0; }
    std::string Name() const { return ":" + std::to_string(number_); }
    int Clients() const { return clients_; }

private:
    static sockaddr_un Address(int number)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        return address;
    }
    static socklen_t Length(int number)
    {
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                      ("/tmp/.X11-unix/X" + std::to_string(number)).size());
    }
    static int Listen(int number)
    {
        // A display with a socket file of that number is someone's.
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            return -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(number);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), Length(number)) != 0 ||
            ::listen(fd, 8) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }
    int ConnectReal() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(real_);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), Length(real_)) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    void Run()
    {
        char buffer[65536];
        for (;;) {
            std::vector<pollfd> fds{{stop_.Fd(), POLLIN, 0}, {listen_, POLLIN, 0}};
            for (auto [a, b] : pairs_) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++clients_;
                    const int server = clients_ <= passed_ ? ConnectReal() : -1;
                    if (server < 0)
                        ::close(client);
                    else
                        pairs_.push_back({client, server});
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto& pair = pairs_[(i - 2) / 2];
                const int from = fds[i].fd;
                const int to = from == pair.first ? pair.second : pair.first;
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n > 0 && WriteAll(to, buffer, static_cast<size_t>(n)))
                    continue;
                // One side ended: so does the other.
                ::shutdown(pair.first, SHUT_RDWR);
                ::shutdown(pair.second, SHUT_RDWR);
            }
        }
    }
    static bool WriteAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    const int passed_;
    int real_ = -1;
    int number_ = -1;
    int listen_ = -1;
    std::atomic<int> clients_{0};
    std::vector<std::pair<int, int>> pairs_;
    Platform::Event stop_;
    std::thread thread_;
};

// A display that refuses Qt's connection, also after a connection of its own
// was accepted: the host logs it, builds nothing and runs on, and builds
// once the display answers again. Never does it end for want of a display.
TEST(UIThreadTest, AFailedConnectionOfQtLeavesTheHostRunning)
{
    struct Case {
        const char* name;
        int passed; // clients the display accepts before it refuses
    };
    const Case cases[] = {{"refuses every client", 0}, {"accepts one client, then refuses", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        LogLines log;
        Documents documents;
        std::optional<RelayDisplay> relay(std::in_place, c.passed);
        ASSERT_TRUE(relay->Ready());
        ::setenv("DISPLAY", relay->Name().c_str(), 1);
        Harness h({-1, 0}, false, Harness::UI::QtThread);
        StartAndShowTheLauncher(h, documents);
        EXPECT_GE(relay->Clients(), 1);
        if (c.passed == 0) {
            EXPECT_EQ(log.Count("Can't connect to the X display"), 1);
            EXPECT_EQ(h.ShellState(12), NotBuilt);
            EXPECT_FALSE(HasRunner(h));
        }
        // The shell shown through the relay, or not built: either way the
        // host answers on.
        if (h.ShellState(12) == Shown) {
            h.Request(WMKX_HIDE, 12, 0);
            ASSERT_TRUE(h.WaitOnLoop([&] { return !h.lifecycle->GetUIThreadRunner()->HasRunner(); }));
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        relay.reset();
        h.Request(WMKX_SHOW, 12, 0);
        EXPECT_EQ(h.ShellState(12), Shown);
        EXPECT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));
    }
}

// Once the UI has connected to X, a write to a connection its peer has
// closed fails: it does not end the process by SIGPIPE before Xlib can tell
// the host that its display is gone (seen with a display that went while
// Qt still wrote to it).
TEST(UIThreadTest, AWriteToAClosedConnectionFailsInsteadOfEndingTheHost)
{
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    StartAndShowTheLauncher(h, documents);
    ASSERT_EQ(h.ShellState(12), Shown);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    errno = 0;
    EXPECT_EQ(::write(pair[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(pair[0]);
}

// --- The launcher window at two DPIs (QT_FONT_DPI sets the screen's) ----------------------------

TEST(UIThreadScreenshotTest, LauncherWindowIsSizedByTheMonitorDpi)
{
    const char* fontDpi = std::getenv("QT_FONT_DPI");
    const double dpi = fontDpi ? std::atof(fontDpi) / 96.0 : 1.0;
    Documents documents;
    Harness h({-1, 0}, false, Harness::UI::QtThread);
    StartAndShowTheLauncher(h, documents);
    ASSERT_TRUE(WaitUntil([] { return LauncherVisibleOnDesktop(); }));

    QImage image;
    double windowDpi = 0;
    ASSERT_TRUE(WaitUntil([&] {
        OnUiThread(h, [&] {
            UI_Common::KXApplicationWindow* window = LauncherWindow();
            if (window && window->isExposed()) {
                windowDpi = window->dpi();
                image = window->grabWindow();
            }
        });
        return !image.isNull();
    }));
    EXPECT_DOUBLE_EQ(windowDpi, dpi);
    EXPECT_EQ(image.size(), QSize(static_cast<int>(1000 * dpi), static_cast<int>(480 * dpi)));
    // Kept in the test's machine root for a look at a failed run.
    const QString file = QString::fromStdString((Platform::MachineRoot() / "launcher.png").string());
    EXPECT_TRUE(image.save(file)) << file.toStdString();
}

} // namespace
