#include "core/host/UIThread.h"

#include "core/base/CommandLineArgs.h"
#include "core/base/ComponentId.h"
#include "core/base/EventSet.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Lifecycle.h"
#include "core/host/Localization.h"
#include "core/host/UIWait.h"
#include "platform/Event.h"
#include "platform/OpenGLDriver.h"
#include "platform/QtAccessibility.h"
#include "platform/XConnectionWatch.h"
#include "platform/XDisplay.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace Core {

namespace {

bool IsFinal(int state)
{
    return state == LifecycleState::BuildFailed || state == LifecycleState::PrerequisitesMissing ||
           state == LifecycleState::NotHosted;
}

QQuickItem* FindVisualChild(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = FindVisualChild(child, name))
            return found;
    return nullptr;
}

// The shell window's canvas: among its child objects, or among the visual
// children of its content (an item placed into another only visually).
QQuickItem* FindCanvas(QQuickWindow* window)
{
    const QString name = QStringLiteral("kxAppArea");
    if (auto* area = window->findChild<QQuickItem*>(name, Qt::FindChildrenRecursively))
        return area;
    return FindVisualChild(window->contentItem(), name);
}

void LogComponentErrors(const QQmlComponent& component)
{
    for (const QQmlError& error : component.errors())
        Log::Error(ComponentId::Lifecycle, error.toString());
}

// Runs work of the UI thread; false, with an error line, when it threw (an
// allocation or a thread that could not be had, say).
template <typename Work>
bool Guarded(const char* what, Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        Log::ErrorF(ComponentId::Lifecycle, "The UI thread could not %s: %s", what, error.what());
    } catch (...) {
        Log::ErrorF(ComponentId::Lifecycle, "The UI thread could not %s: an unknown exception", what);
    }
    return false;
}


} // namespace

// --- The runner ---------------------------------------------------------------------------

UIThreadRunner::UIThreadRunner(UIThread* owner) : owner_(owner)
{
}

// What a build that failed was to build counts as not built: the main thread
// waits for it.
void UIThreadRunner::PreloadRemainingUIs(Core::Lifecycle*)
{
    if (!Guarded("build the user interface", [this] { owner_->PreloadRemainingUIs(); }))
        owner_->ReportUnbuilt({});
}

void UIThreadRunner::PreloadAndShowSingleUI(Core::Lifecycle*, Foundations::UIShellId shellId_,
                                            Foundations::UIApplicationId applicationId_)
{
    if (!Guarded("build and show a window",
                 [&] { owner_->PreloadAndShowSingleUI(shellId_, applicationId_); }))
        owner_->ReportUnbuilt({});
}

void UIThreadRunner::UnloadAllUIs(Core::Lifecycle*)
{
    owner_->UnloadAllUIs();
}

void UIThreadRunner::Show(Core::Lifecycle*, Core::UIShellParticipantRecord* shellRecord_,
                          Core::UIApplicationParticipantRecord* applicationRecord_)
{
    Guarded("show a window", [&] { owner_->Show(shellRecord_, applicationRecord_); });
}

void UIThreadRunner::Hide(Core::Lifecycle*, Core::UIShellParticipantRecord* shellParticipant_)
{
    Guarded("hide a window", [&] { owner_->Hide(shellParticipant_); });
}

// --- Main thread --------------------------------------------------------------------------

UIThread::UIThread(Lifecycle* lifecycle, UIFoundation foundation) : lifecycle_(lifecycle), foundation_(foundation)
{
    UIWait::SetSilentEnd(&UIThread::EndForSilentWait);
}

UIThread::~UIThread()
{
    if (HasRunner())
        StopUIThread();
    // A thread that outlived its end wait is given as long again.
    if (body_.valid() && body_.wait_for(std::chrono::milliseconds(TerminationWaitMs)) != std::future_status::ready)
        EndForSilentUI("to end");
    JoinThread();
}

namespace {

// Queues the work on the runner's thread; the event is set once it ran. It
// is shared with the UI thread, which may answer after the wait gave up.
std::shared_ptr<Platform::Event> HandOver(UIThreadRunner* runner, std::function<void()> work)
{
    auto answered = std::make_shared<Platform::Event>(true, false);
    QMetaObject::invokeMethod(
        runner,
        [work = std::move(work), answered] {
            work();
            answered->Set();
        },
        Qt::QueuedConnection);
    return answered;
}

} // namespace

void UIThread::AskBeforeExit(UIThreadRunner* runner, std::function<void()> work, const char* request)
{
    if (!HandOver(runner, std::move(work))->Wait(TerminationWaitMs))
        EndForSilentUI(request);
}

void UIThread::AskUI(UIThreadRunner* runner, std::function<void()> work, const char* request)
{
    const auto answered = HandOver(runner, std::move(work));
    UIWait::Await([&answered] { return answered->IsSet() ? -1 : answered->Fd(); }, request);
}

void UIThread::InstallWaitSet(const std::map<int, int>& targets)
{
    std::vector<int> ids;
    for (const auto& [id, count] : targets)
        ids.push_back(id);
    auto set = std::make_unique<EventSet>(ids);
    for (const auto& [id, count] : targets)
        set->SetTargetCount(id, count);
    std::lock_guard lock(waitMutex_);
    waitSet_ = std::move(set);
}

void UIThread::CreatePreloadEventSet()
{
    std::map<int, int> targets;
    if (!lifecycle_->IsHiddenPreloadWindowUp())
        targets[ComponentId::HiddenPreload] = 1;
    for (const auto& [shellId, shell] : lifecycle_->Shells())
        if (shell->state == LifecycleState::NotBuilt)
            targets[shellId] = 1;
    if (lifecycle_->GetPreloadMode() != Lifecycle::ModePreloadShells) {
        for (const auto& [applicationId, application] : lifecycle_->Applications()) {
            int count = 0;
            for (const auto& [shellId, state] : application->stateInShell)
                if (state == LifecycleState::NotBuilt)
                    ++count;
            if (count > 0)
                targets[applicationId] = count;
        }
    }
    if (!HasRunner())
        targets[ComponentId::Lifecycle] = 1;
    InstallWaitSet(targets);
}

void UIThread::WaitForPreload()
{
    EventSet* set = nullptr;
    {
        std::lock_guard lock(waitMutex_);
        set = waitSet_.get();
    }
    // Only this thread deletes the set, so it outlives the wait.
    if (set)
        UIWait::Await([set] { return set->PendingFd(); }, "to build the user interface");
    std::unique_ptr<EventSet> done;
    std::lock_guard lock(waitMutex_);
    done = std::move(waitSet_);
}

void UIThread::JoinThread()
{
    if (body_.valid())
        body_.get();
}

void UIThread::JoinUnlessLooping()
{
    if (!loopEntered_)
        JoinThread();
}

void UIThread::StartThread(bool single, int shellId, int applicationId)
{
    // An earlier thread that outlived its end wait must be gone before the
    // next application object is made.
    JoinThread();
    loopEntered_ = false;
    ++threadStarts_;
    body_ = RunOnQtMainThread([this, single, shellId, applicationId] {
        ThreadMain(single, shellId, applicationId);
    });
}

void UIThread::PreloadUIs()
{
    CreatePreloadEventSet();
    UIThreadRunner* runner = runner_.load();
    if (runner)
        AskUI(runner, [this, runner] { runner->PreloadRemainingUIs(lifecycle_); }, "to build the user interface");
    else
        StartThread(false, 0, 0);
    WaitForPreload();
    if (!runner)
        JoinUnlessLooping();
}

void UIThread::ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    const int shellId = shell->participant->GetShellId();
    const int applicationId = application ? application->participant->GetApplicationId() : 0;
    std::map<int, int> targets;
    if (shell->state == LifecycleState::NotBuilt)
        targets[shellId] = 1;
    if (application && application->StateIn(shellId) == LifecycleState::NotBuilt)
        targets[applicationId] = 1;
    UIThreadRunner* runner = runner_.load();
    if (!runner)
        targets[ComponentId::Lifecycle] = 1;
    InstallWaitSet(targets);

    if (runner)
        AskUI(
            runner,
            [this, runner, shellId, applicationId] {
                runner->PreloadAndShowSingleUI(lifecycle_, static_cast<Foundations::UIShellId>(shellId),
                                               static_cast<Foundations::UIApplicationId>(applicationId));
            },
            "to build and show a window");
    else
        StartThread(true, shellId, applicationId);
    WaitForPreload();
    if (!runner)
        JoinUnlessLooping();
}

void UIThread::ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    if (UIThreadRunner* runner = runner_.load())
        AskUI(runner, [this, runner, shell, application] { runner->Show(lifecycle_, shell, application); },
              "to show a window");
}

void UIThread::HideOnUIThread(UIShellParticipantRecord* shell)
{
    UIThreadRunner* runner = runner_.load();
    if (!runner)
        return;
    if (lifecycle_->IsExiting())
        AskBeforeExit(runner, [this, shell] { Hide(shell); }, "to hide a window");
    else
        AskUI(runner, [this, runner, shell] { runner->Hide(lifecycle_, shell); }, "to hide a window");
}

void UIThread::StopUIThread()
{
    if (!body_.valid()) {
        Log::ErrorF(ComponentId::Lifecycle, "Nothing to unload. UI thread is not running");
        return;
    }
    // From here on no request goes to the ending thread, even when it
    // outlives the wait below.
    UIThreadRunner* runner = runner_.exchange(nullptr);
    if (!runner) {
        Log::ErrorF(ComponentId::Lifecycle, "UnloadAllUIs. No UIThreadRunner_");
        return;
    }
    terminationEvent_.Reset();
    // At the exit the unload is only queued: the end wait below bounds it too.
    const bool exiting = lifecycle_->IsExiting();
    if (exiting)
        QMetaObject::invokeMethod(runner, [this] { UnloadAllUIs(); }, Qt::QueuedConnection);
    else
        AskUI(runner, [this, runner] { runner->UnloadAllUIs(lifecycle_); }, "to unload the user interface");
    if (!terminationEvent_.Wait(TerminationWaitMs)) {
        Log::ErrorF(ComponentId::Lifecycle, "Failed to wait for UIThreadTerminationEvent_ rc:%d",
                    Platform::kWaitTimeout);
        if (exiting)
            EndForSilentUI("to unload the user interface and end");
        // The thread still ends by itself; it is joined before the next one
        // starts or when the lifecycle goes, so nothing it uses is freed
        // while it runs.
        return;
    }
    JoinThread();
}

// --- UI thread: the thread's body ------------------------------------------------------------

void UIThread::ThreadMain(bool single, int shellId, int applicationId)
{
    std::unique_ptr<QApplication> application;
    bool enterLoop = true;
    const bool built = Guarded("build the user interface", [&] {
        application = SetUp();
        if (!application)
            return;
        if (single)
            enterLoop = BuildForSingleShow(shellId, applicationId);
        else
            BuildForPreload();
    });
    if (!built) {
        // What was built goes with this thread, which ends without its loop;
        // the main thread waits for the build and then for this end.
        runner_ = nullptr;
        ownedRunner_.reset();
        lifecycle_->ResetBuiltUIs();
        ReportUnbuilt({});
        if (application) {
            Guarded("tear the user interface down", [&] { TearDown(std::move(application)); });
        } else {
            Platform::WatchXConnections(nullptr);
        }
        terminationEvent_.Set();
        return;
    }
    if (!application) {
        // Nothing can be built: what was asked for counts as not built, and
        // the thread ends without an application object.
        ReportUnbuilt({ComponentId::Lifecycle});
        terminationEvent_.Set();
        Signal(ComponentId::Lifecycle, nullptr);
        return;
    }
    if (enterLoop) {
        RunLoop();
    } else {
        // Nothing was shown: what was built goes with this thread.
        lifecycle_->ResetBuiltUIs();
        Signal(ComponentId::Lifecycle, nullptr);
    }
    TearDown(std::move(application));
}

std::unique_ptr<QApplication> UIThread::SetUp()
{
    PrepareEnvironment();
    CommandLineArgs* arguments = ServiceLocator::GetCommandLineArgs();
#if QT_CONFIG(dynamicgl)
    // OpenGL ES where Qt picks its OpenGL at run time (Windows): an attribute
    // that counts only before the application object is made. Elsewhere Qt
    // has one OpenGL and the attribute would change nothing.
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
#endif
    // Where X is the window system, the minimal platform follows it: Qt then
    // falls back to it when its own connection to the display fails (a
    // display gone or refusing), where it would otherwise end the process.
    // Qt's connection is the one check: a display found then is the one used.
    qtArguments_ = arguments->Arguments();
    const bool x = Platform::XPlatformSelected() &&
                   std::find(qtArguments_.begin(), qtArguments_.end(), "-platform") == qtArguments_.end();
    if (x) {
        qtArguments_.push_back("-platform");
        qtArguments_.push_back("xcb;minimal");
    }
    qtArgv_.clear();
    for (std::string& argument : qtArguments_)
        qtArgv_.push_back(argument.data());
    qtArgv_.push_back(nullptr);
    qtArgc_ = static_cast<int>(qtArguments_.size());
    Platform::PrepareQtAccessibility();
    // The display may go while Qt connects to it, too.
    WatchForLostDisplay();
    auto application = std::make_unique<QApplication>(qtArgc_, qtArgv_.data());
    if (x && QGuiApplication::platformName() != QLatin1String("xcb")) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't connect to the X display \"%s\"; no UI is built",
                    Platform::XDisplayName().c_str());
        application.reset();
        Platform::WatchXConnections(nullptr);
        return nullptr;
    }
    WatchForLostDisplay();
    // Qt wakes the main thread's dispatcher for the window system's events:
    // on any other, input would wait until something else woke this loop.
    if (QCoreApplication::eventDispatcher() != QAbstractEventDispatcher::instance())
        Log::ErrorF(ComponentId::Lifecycle, "The UI thread is not Qt's main thread: input reaches it late");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ServiceLocator::GetLocalization()->InstallTranslator(application.get(), [](const QString& family) {
        QGuiApplication::setFont(QFont(family, -1, -1, false));
    });
    foundation_.initApplication();
    Foundations::RegisterMetaTypes();
    engine_ = new QQmlApplicationEngine();
    return application;
}

void UIThread::WatchForLostDisplay()
{
    // Every wait on the connection too: Qt's reader of events sees the
    // connection close at once, and a reply that never comes ends the host
    // before the code that waited for it (Mesa's, as a window is made) runs
    // on without it. Qt itself would notice only in its event loop, which
    // does not run while the windows are built.
    Platform::WatchXConnections(&UIThread::OnXConnectionBroken);
    Platform::OnXConnectionBroken(&UIThread::OnXConnectionBroken);
    // Registered before the first application object and again once it is
    // made: the later registration runs ahead of the exit handlers that
    // destroy Qt's process-wide objects, the earlier one covers an exit
    // while Qt connects. A third would add nothing.
    static int registrations = 0;
    if (registrations < 2 && std::atexit(&UIThread::OnProcessExit) == 0)
        ++registrations;
}

void UIThread::BuildForPreload()
{
    const bool shellOnly = lifecycle_->GetPreloadMode() == Lifecycle::ModePreloadShells;
    for (auto& [shellId, shell] : lifecycle_->Shells())
        lifecycle_->CheckPrerequisites(*shell, 0, shellOnly);
    for (auto& [shellId, shell] : lifecycle_->Shells())
        if (shell->state == LifecycleState::NotBuilt)
            PreloadShellUI(*shell, !shellOnly, 0);
    ReportUnbuilt();
    foundation_.registerPreloadWindowType();
    CreateRunner();
    LoadHiddenPreloadWindow();
}

bool UIThread::BuildForSingleShow(int shellId, int applicationId)
{
    UIShellParticipantRecord* shell = lifecycle_->FindShell(shellId);
    UIApplicationParticipantRecord* application = applicationId != 0 ? lifecycle_->FindApplication(applicationId) : nullptr;
    if (shell) {
        // Only the page asked for: the other pages' runtimes may not be
        // preloaded, and a failed check would refuse them for good.
        lifecycle_->CheckPrerequisites(*shell, applicationId, applicationId == 0);
        if (shell->state == LifecycleState::NotBuilt)
            PreloadShellUI(*shell, false, applicationId);
        // Shown only with the page asked for, or with its home page.
        const bool pageBuilt = application && application->StateIn(shellId) == LifecycleState::Built;
        if (shell->connectModelResult == 0 && shell->state == LifecycleState::Built && (pageBuilt || applicationId == 0))
            ShowPageOrHome(*shell, pageBuilt ? application : nullptr);
    }
    ReportUnbuilt();
    if (!shell || shell->state != LifecycleState::Shown)
        return false;
    CreateRunner();
    return true;
}

void UIThread::CreateRunner()
{
    auto* runner = new UIThreadRunner(this);
    ownedRunner_.reset(runner);
    runner_ = runner;
}

void UIThread::RunLoop()
{
    Log::DebugF(ComponentId::Lifecycle, "Enerting UI Thread application.exec");
    loopEntered_ = true;
    Signal(ComponentId::Lifecycle, nullptr);
    QApplication::exec();
    Log::DebugF(ComponentId::Lifecycle, "Exiting UI Thread application.exec");
}

void UIThread::TearDown(std::unique_ptr<QApplication> application)
{
    runner_ = nullptr;
    ownedRunner_.reset();
    // Pages were made after their shells and are parented into them: last made, first gone.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        delete *it;
    views_.clear();
    pageItems_.clear();
    delete engine_.exchange(nullptr);
    // Mesa would unload its OpenGL driver with the application object's
    // display connection; kept, the next UI thread finds it set up.
    Platform::KeepOpenGLDriverLoaded();
    // A display that goes while the application object closes its
    // connection still ends the host; the watch ends with the connection.
    application.reset();
    Platform::WatchXConnections(nullptr);
    Platform::LeaveQtAccessibilityBus();
    // Set only when the application object is gone: the main thread may
    // start the next UI thread, with its own application object, at once.
    terminationEvent_.Set();
}

// --- UI thread: building --------------------------------------------------------------------

void UIThread::PreloadShellUI(UIShellParticipantRecord& shell, bool allPages, int applicationId)
{
    const int shellId = shell.participant->GetShellId();
    QQmlApplicationEngine* engine = engine_.load();
    Log::DebugF(ComponentId::Lifecycle, "Preload Shell Start");
    if (IsFinal(shell.state)) {
        Log::WarningF(ComponentId::Lifecycle, "Can't preload shell %d. Bad state.", shellId);
        return;
    }
    if (shell.state == LifecycleState::NotBuilt) {
        shell.participant->RegisterQmlTypes();
        QQmlContext* context = nullptr;
        shell.connectModelResult = shell.participant->ConnectModel(engine, &context);
        if (shell.connectModelResult != 0 || !context) {
            shell.state = LifecycleState::BuildFailed;
            Log::ErrorF(ComponentId::Lifecycle, "Can't preload shell UI %d. ConnectModel failed.", shellId);
            Log::DebugF(ComponentId::Lifecycle, "Preload Shell End");
            return;
        }
        const QString url = shell.participant->GetQmlUrl();
        QQmlComponent component(engine, QUrl(url));
        if (!component.isReady()) {
            Log::ErrorF(ComponentId::Lifecycle, "Can't create component for shell UI %d (%s). Component is not ready.",
                        shellId, qPrintable(url));
            LogComponentErrors(component);
            shell.state = LifecycleState::BuildFailed;
            // The shell is never shown: its models go with this thread.
            shell.participant->Unload();
            return;
        }
        QObject* object = component.create(context);
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window) {
            delete object;
            shell.state = LifecycleState::BuildFailed;
            Log::ErrorF(ComponentId::Lifecycle, "Can't preload shell UI %d. View creation failed.", shellId);
            shell.participant->Unload();
        } else {
            shell.state = LifecycleState::Built;
            context->setContextProperty(QStringLiteral("launcherWindow"), window);
            views_.push_back(window);
            shell.window = window;
        }
    }
    if (!IsFinal(shell.state) && (allPages || applicationId != 0))
        for (UIApplicationParticipantRecord* application : lifecycle_->PagesToBuild(shell, allPages, applicationId))
            PreloadApplicationUI(shell, *application);
    Log::DebugF(ComponentId::Lifecycle, "Preload Shell End");
}

void UIThread::PreloadApplicationUI(UIShellParticipantRecord& shell, UIApplicationParticipantRecord& application)
{
    const int shellId = shell.participant->GetShellId();
    const int id = application.participant->GetApplicationId();
    application.participant->RegisterQmlTypes();
    QQmlContext* context = shell.participant->GetContext();
    if (!context) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't preload application UI %d. Can't find shell's context.", id);
        return;
    }
    auto* window = static_cast<QQuickWindow*>(shell.window);
    if (!window) {
        Log::ErrorF(ComponentId::Lifecycle, "Can't preload application UI %d. Can't find shell's VIEW.", id);
        return;
    }
    const int result = application.participant->ConnectModel(context, shellId);
    if (application.stateInShell.count(shellId) == 0)
        Log::ErrorF(ComponentId::Lifecycle, "Setting application creation result for not supported shell");
    else
        application.connectModelResultInShell[shellId] = result;
    if (result != 0) {
        application.SetStateIn(shellId, LifecycleState::BuildFailed);
        Log::ErrorF(ComponentId::Lifecycle, "Can't preload application UI %d. Model creation failed.", id);
        return;
    }
    const QString url = application.participant->GetQmlUrl(shellId);
    QQmlComponent component(engine_.load(), QUrl(url));
    if (!component.isReady()) {
        Log::ErrorF(ComponentId::Lifecycle,
                    "Can't create component for application UI %d (%s) (error %s). Component is not ready.", id,
                    qPrintable(url), qPrintable(component.errorString()));
        LogComponentErrors(component);
        application.SetStateIn(shellId, LifecycleState::BuildFailed);
        return;
    }
    QObject* object = CreatePageItem(component, context, id);
    if (!object) {
        application.SetStateIn(shellId, LifecycleState::BuildFailed);
        Log::ErrorF(ComponentId::Lifecycle, "Can't preload application UI %d. View creation failed.", id);
        return;
    }
    views_.push_back(object);
    pageItems_[{shellId, id}] = object;
    QQuickItem* area = FindCanvas(window);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!area || !item) {
        application.SetStateIn(shellId, LifecycleState::BuildFailed);
        Log::ErrorF(ComponentId::Lifecycle, "Can't preload application UI %d. Can't find shell's canvas.", id);
        return;
    }
    item->setParentItem(area);
    application.SetStateIn(shellId, LifecycleState::Built);
}

QObject* UIThread::CreatePageItem(QQmlComponent& component, QQmlContext* context, int applicationId)
{
    QObject* object = component.beginCreate(context);
    if (!object)
        return nullptr;
    // The page's id is the component table's: the document need not name
    // it, and one that names another is refused. The item takes the page's
    // id before it completes, so that no other page is counted built.
    auto* page = qobject_cast<Foundations::IPageItem*>(object);
    const int named = page ? page->DocumentApplicationId() : 0;
    if (page)
        page->TakeApplicationId(applicationId);
    component.completeCreate();
    if (!page) {
        Log::ErrorF(ComponentId::Lifecycle, "Application UI %d: the document's root is no KXApplicationItem",
                    applicationId);
    } else if (named != 0 && named != applicationId) {
        Log::ErrorF(ComponentId::Lifecycle,
                    "Application UI %d: the document names application id %d; it must name %d or none",
                    applicationId, named, applicationId);
    } else {
        return object;
    }
    delete object;
    return nullptr;
}

void UIThread::SetPageShown(int shellId, int applicationId, bool shown)
{
    const auto found = pageItems_.find({shellId, applicationId});
    if (found == pageItems_.end() || !found->second)
        return;
    if (auto* page = qobject_cast<Foundations::IPageItem*>(found->second.data()))
        page->SetShownInShell(shown);
}

void UIThread::LoadHiddenPreloadWindow()
{
    QQmlApplicationEngine* engine = engine_.load();
    const int before = engine->rootObjects().size();
    engine->load(QUrl(QString::fromLatin1(PreloadWindowUrl)));
    if (engine->rootObjects().size() == before)
        Signal(ComponentId::HiddenPreload, "Can't load the hidden preload window; UI %d counted as preloaded");
}

void UIThread::PreloadRemainingUIs()
{
    for (auto& [shellId, shell] : lifecycle_->Shells())
        PreloadShellUI(*shell, true, 0);
    ReportUnbuilt();
    if (!lifecycle_->IsHiddenPreloadWindowUp()) {
        foundation_.registerPreloadWindowType();
        LoadHiddenPreloadWindow();
    }
}

// --- UI thread: showing and hiding ------------------------------------------------------------

void UIThread::HideCurrentPage(UIShellParticipantRecord& shell)
{
    if (shell.currentApplicationId == 0)
        return;
    const int shellId = shell.participant->GetShellId();
    if (UIApplicationParticipantRecord* shown = lifecycle_->FindApplication(shell.currentApplicationId)) {
        shown->participant->Hide(shellId);
        SetPageShown(shellId, shell.currentApplicationId, false);
        shown->SetStateIn(shellId, LifecycleState::Built);
    }
}

void UIThread::ShowPageOrHome(UIShellParticipantRecord& shell, UIApplicationParticipantRecord* application)
{
    const int shellId = shell.participant->GetShellId();
    HideCurrentPage(shell);
    if (application) {
        const int applicationId = application->participant->GetApplicationId();
        application->participant->Show(shellId);
        SetPageShown(shellId, applicationId, true);
        application->SetStateIn(shellId, LifecycleState::Shown);
        shell.participant->NavigateToApp(applicationId);
        shell.currentApplicationId = applicationId;
    } else {
        shell.participant->NavigateToDefault();
        shell.currentApplicationId = 0;
    }
    if (shell.state != LifecycleState::Shown) {
        shell.participant->Show();
        shell.state = LifecycleState::Shown;
    }
}

void UIThread::PreloadAndShowSingleUI(int shellId, int applicationId)
{
    UIShellParticipantRecord* shell = lifecycle_->FindShell(shellId);
    if (!shell) {
        ReportUnbuilt();
        return;
    }
    UIApplicationParticipantRecord* application = applicationId != 0 ? lifecycle_->FindApplication(applicationId) : nullptr;
    lifecycle_->CheckPrerequisites(*shell, applicationId, applicationId == 0);
    PreloadShellUI(*shell, false, applicationId);
    ReportUnbuilt();
    // A shell whose window failed keeps its final state and shows nothing.
    if (shell->connectModelResult != 0 ||
        (shell->state != LifecycleState::Built && shell->state != LifecycleState::Shown))
        return;
    // A page that could not be built leaves the shell on its home page.
    const bool pageBuilt = application && application->StateIn(shellId) == LifecycleState::Built;
    ShowPageOrHome(*shell, pageBuilt ? application : nullptr);
}

void UIThread::Show(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application)
{
    ShowPageOrHome(*shell, application);
}

void UIThread::Hide(UIShellParticipantRecord* shell)
{
    if (shell->currentApplicationId != 0) {
        HideCurrentPage(*shell);
        shell->participant->NavigateToDefault();
        shell->currentApplicationId = 0;
    }
    shell->participant->Hide();
    shell->state = LifecycleState::Built;
}

// --- UI thread: unloading ---------------------------------------------------------------------

void UIThread::UnloadAllUIs()
{
    if (lifecycle_->IsHiddenPreloadWindowUp()) {
        QObject* preloadWindow = nullptr;
        for (QObject* object : engine_.load()->rootObjects()) {
            if (object->objectName() == QLatin1String(PreloadWindowObjectName)) {
                preloadWindow = object;
                break;
            }
        }
        if (auto* window = qobject_cast<QWindow*>(preloadWindow))
            window->close();
        else
            Log::ErrorF(ComponentId::Lifecycle, "Cant find hidden preload window");
        lifecycle_->SetHiddenPreloadWindowUp(false);
    }
    lifecycle_->ResetBuiltUIs();
    QCoreApplication::exit(0);
}

// --- UI thread: the reports of windows and pages ---------------------------------------------

void UIThread::Signal(int id, const char* failureFormat)
{
    std::lock_guard lock(waitMutex_);
    if (!waitSet_)
        return;
    if (failureFormat)
        Log::ErrorF(ComponentId::Lifecycle, failureFormat, id);
    waitSet_->Signal(id);
}

void UIThread::ReportUnbuilt(std::initializer_list<int> signalledLater)
{
    std::map<int, int> left;
    {
        std::lock_guard lock(waitMutex_);
        if (waitSet_)
            left = waitSet_->Outstanding();
    }
    for (int id : signalledLater)
        left.erase(id);
    for (const auto& [id, count] : left)
        for (int i = 0; i < count; ++i)
            Signal(id, "UI %d was not built; counted as preloaded");
}

bool UIThread::NotifyShellPreloadComplete(int uiId)
{
    if (uiId == ComponentId::HiddenPreload)
        lifecycle_->SetHiddenPreloadWindowUp(true);
    CountReport(uiId);
    return true;
}

bool UIThread::NotifyApplicationPreloadComplete(int applicationId)
{
    CountReport(applicationId);
    return true;
}

void UIThread::CountReport(int id)
{
    std::lock_guard lock(waitMutex_);
    if (!waitSet_) {
        Log::ErrorF(ComponentId::Lifecycle, "Failed to notify UI %d - not found", id);
        return;
    }
    if (!waitSet_->Signal(id))
        Log::ErrorF(ComponentId::Lifecycle, "Failed to notify UI %d preload finished", id);
}

} // namespace Core
