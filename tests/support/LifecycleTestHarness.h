/*
 * Fake participants, a recording UI runner and a harness let a test drive the real lifecycle and
 * then read back, in order, what it did. A test builds the harness, starts it, posts events and
 * waits until each is handled. Lifecycle calls go into a shared journal, while a separate
 * collector captures log output through the debug output hook. Registered pointers are raw, so the
 * harness owns the fakes and keeps them and the journal alive until the lifecycle has gone. State
 * is read on the event loop's thread, so that a test does not race with the lifecycle's own
 * changes.
 */
#pragma once
// Test support for the lifecycle: fake runtimes, a fake shell and fake pages
// that write every call into one journal, a UI runner that records each
// request before carrying it out as the host's headless runner does, and a
// harness that runs the lifecycle on the event manager's loop thread, as the
// host's main thread does.
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Foundations.h"
#include "core/host/Lifecycle.h"
#include "core/host/UIThread.h"
#include "platform/Diagnostics.h"
#include "platform/Registry.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/EventLoopCall.h"
#include "tests/support/HeadlessUIRunner.h"
#include "tests/support/Wait.h"
#include "ui/common/UIFoundation.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace KxTest {

// Every call of every fake, in order, across threads.
class Journal {
public:
    void Add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy, so a test can walk the entries without the lock while other threads go on
    // adding.
    std::vector<std::string> Entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The entries that start with the prefix, in order.
    std::vector<std::string> With(const std::string& prefix)
    {
        std::vector<std::string> out;
        // Only a match at position 0 counts. The prefix is plain text, not a whole word: "Preload
        // 1" finds "Preload 1" and also "Preload 10". An empty prefix finds every entry.
        for (auto& e : Entries())
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    bool Has(const std::string& entry)
    {
        // One copy is kept for the whole search, because begin and end must come from the same
        // vector. The comparison is of whole entries, so "Show 12" does not match "shell Show 12".
        auto all = Entries();
        return std::find(all.begin(), all.end(), entry) != all.end();
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Runtime entries carry no leading word: "Initialize 3", where a shell writes "shell Show 12" and
// a page "app Pause 13". A prefix search can therefore tell the three kinds apart.
class FakeRuntime : public Foundations::IRuntimeLifecycleParticipant {
public:
    FakeRuntime(Journal* journal, int id, int initializeResult = 0, int preloadResult = 1)
        : journal_(journal), id_(id), initializeResult_(initializeResult), preloadResult_(preloadResult)
    {
    }
    virtual ~FakeRuntime() = default;
    // The comma operator writes the entry first and then yields the configured result, so the call
    // is journalled whatever result the test chose.
    int Initialize() override { return Note("Initialize"), initializeResult_; }
    int Preload() override { return Note("Preload"), preloadResult_; }
    void Unload() override { Note("Unload"); }
    void Destroy() override { Note("Destroy"); }
    void OnActiveUIChanged(int a, int b, int c, int d) override
    {
        // Note appends the runtime's own id after the four values: 1, 2, 3, 4 on runtime 10 gives
        // "Active 1,2,3,4 10".
        Note("Active " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
             std::to_string(d));
    }
    void Pause() override { Note("Pause"); }
    void Unpause() override { Note("Unpause"); }
    int GetComponentId() const override { return id_; }

private:
    void Note(const std::string& what) { journal_->Add(what + " " + std::to_string(id_)); }
    Journal* journal_;
    int id_;
    int initializeResult_;
    int preloadResult_;
};

class FakeShell : public Foundations::IUIShellLifecycleParticipant {
public:
    FakeShell(Journal* journal, int id, std::vector<int> prerequisites)
        : journal_(journal), id_(id), prerequisites_(std::move(prerequisites))
    {
    }
    // Must stay virtual: AddShellOf stores derived fakes as FakeShell pointers, and they are
    // destroyed through that type.
    virtual ~FakeShell() = default;
    void RegisterQmlTypes() override {}
    void Pause() override { Note("Pause"); }
    void Unpause() override { Note("Unpause"); }
    std::vector<int> GetPrerequisiteRuntimes() const override { return prerequisites_; }
    // Assignment binds tighter than the comma, so this sets the caller's context to null and then
    // returns 0. The context argument itself must not be null.
    int ConnectModel(QQmlEngine*, QQmlContext** context) override { return *context = nullptr, 0; }
    QQmlContext* GetContext() const override { return nullptr; }
    void Show() override { Note("Show"); }
    void Hide() override { Note("Hide"); }
    QString GetQmlUrl() const override { return {}; }
    void NavigateToDefault() override { Note("NavigateToDefault"); }
    // The page comes first and the shell last: shell 12 sent to page 13 writes "shell
    // NavigateToApp 13 12".
    void NavigateToApp(int applicationId) override { Note("NavigateToApp " + std::to_string(applicationId)); }
    int GetShellId() const override { return id_; }
    void Unload() override { Note("Unload"); }

private:
    void Note(const std::string& what) { journal_->Add("shell " + what + " " + std::to_string(id_)); }
    Journal* journal_;
    int id_;
    std::vector<int> prerequisites_;
};

// One object plays both the page's lifecycle participant and the application it hands out, so the
// pointer from GetApplication is valid exactly as long as the page is.
class FakeApplication : public Foundations::IUIApplicationLifecycleParticipant, public Foundations::IApplication {
public:
    FakeApplication(Journal* journal, int id, std::vector<int> prerequisites, std::vector<int> hostShells,
                    bool available = true)
        : journal_(journal), id_(id), prerequisites_(std::move(prerequisites)), hostShells_(std::move(hostShells)),
          available_(available)
    {
    }
    virtual ~FakeApplication() = default;
    void RegisterQmlTypes() override {}
    void Pause() override { Note("Pause"); }
    void Unpause() override { Note("Unpause"); }
    std::vector<int> GetPrerequisiteRuntimes() const override { return prerequisites_; }
    int ConnectModel(QQmlContext*, int) override { return 0; }
    // The shell comes before the page's own id: page 13 shown in shell 12 writes "app Show in 12
    // 13".
    void Show(int shellId) override { Note("Show in " + std::to_string(shellId)); }
    void Hide(int shellId) override { Note("Hide in " + std::to_string(shellId)); }
    QString GetQmlUrl(int) const override { return {}; }
    Foundations::IApplication* GetApplication() override { return this; }
    int GetApplicationId() const override { return id_; }
    std::vector<int> GetHostShellIds() const override { return hostShells_; }
    void Unload(int shellId) override { Note("Unload in " + std::to_string(shellId)); }
    bool IsAvailable() const override { return available_; }
    QString GetIconUrl() const override { return {}; }
    QString GetTitle() const override { return {}; }

private:
    void Note(const std::string& what) { journal_->Add("app " + what + " " + std::to_string(id_)); }
    Journal* journal_;
    int id_;
    std::vector<int> prerequisites_;
    std::vector<int> hostShells_;
    bool available_;
};

// Records each UI request ("ui PreloadUIs", "ui ShowNotPreloaded 12 13",
// "ui Show 12 0", "ui Hide 12", "ui Stop") and carries it out headless.
class RecordingUIRunner : public Core::HeadlessUIThreadRunner {
public:
    RecordingUIRunner(Core::Lifecycle* lifecycle, Journal* journal)
        : HeadlessUIThreadRunner(lifecycle), journal_(journal)
    {
    }
    void PreloadUIs() override
    {
        // Journalled before the base class acts, here and in the other overrides, so a request
        // stands ahead of the entries the fakes write while it is carried out.
        journal_->Add("ui PreloadUIs");
        HeadlessUIThreadRunner::PreloadUIs();
    }
    void ShowNotPreloadedUI(Core::UIShellParticipantRecord* shell, Core::UIApplicationParticipantRecord* app) override
    {
        journal_->Add("ui ShowNotPreloaded " + Ids(shell, app));
        HeadlessUIThreadRunner::ShowNotPreloadedUI(shell, app);
    }
    void ShowOnUIThread(Core::UIShellParticipantRecord* shell, Core::UIApplicationParticipantRecord* app) override
    {
        journal_->Add("ui Show " + Ids(shell, app));
        HeadlessUIThreadRunner::ShowOnUIThread(shell, app);
    }
    void HideOnUIThread(Core::UIShellParticipantRecord* shell) override
    {
        journal_->Add("ui Hide " + std::to_string(shell->participant->GetShellId()));
        HeadlessUIThreadRunner::HideOnUIThread(shell);
    }
    void StopUIThread() override
    {
        journal_->Add("ui Stop");
        HeadlessUIThreadRunner::StopUIThread();
    }

private:
    static std::string Ids(Core::UIShellParticipantRecord* shell, Core::UIApplicationParticipantRecord* app)
    {
        // The shell must not be null. A null page is written as 0, which a page with id 0 could
        // not be told apart from.
        return std::to_string(shell->participant->GetShellId()) + " " +
               std::to_string(app ? app->participant->GetApplicationId() : 0);
    }
    Journal* journal_;
};

// Collects the log lines (every component, every priority).
class LogLines {
public:
    LogLines()
    {
        // The hook captures this object, so it has to be removed before the object goes. The hook
        // that was there before is kept, and nested collectors must end in reverse order to
        // restore the right one.
        previous_ = Platform::SetDebugOutputHook([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
        Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown});
    }
    ~LogLines()
    {
        // Undoes the constructor in reverse: the log is closed while the hook is still in place,
        // and only then is the earlier hook put back.
        Log::Close();
        Platform::SetDebugOutputHook(previous_);
    }
    // How many lines contain the text, each line of a folded run counted.
    int Count(const std::string& text)
    {
        // Called without holding the mutex: the flush can deliver a line to the hook on this
        // thread, and the hook takes the same non-recursive mutex.
        Platform::FlushDebugOutput(); // the count of a pending run
        std::vector<std::string> lines;
        {
            std::lock_guard lock(mutex_);
            lines = KxTest::Unfolded(lines_);
        }
        // Counts lines, not occurrences: a line that holds the text twice adds one. An empty text
        // matches every line.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    bool Has(const std::string& text) { return Count(text) > 0; }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    Platform::DebugOutputHook previous_;
};

// Registry values of the host's key for one test; removed again at the end.
inline constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";

inline void SetHostDword(const char* name, std::int64_t value)
{
    // The cast keeps the low 32 bits, so -1 is stored as 4294967295.
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, name,
                                 Platform::RegValue::Dword(static_cast<std::uint32_t>(value)));
}

inline void SetHostString(const char* name, const std::string& value)
{
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, name, Platform::RegValue::String(value));
}

// An empty delay leaves its registry value absent, which differs from 0, a value that is written.
struct Delays {
    std::optional<std::int64_t> preload;
    std::optional<std::int64_t> unload;
};

// A lifecycle with the fakes of the host's shape: the system services (1)
// and runtimes 3, 4 and 10, the launcher (12, needing 10), pages 13 (needing
// 4) and 47 (needing 3) in the launcher.
class LifecycleHarness {
public:
    // Recording: a lifecycle of its own whose UI requests are recorded and
    // carried out headless. QtThread: the service locator's lifecycle (the
    // one the host's windows report to) with the host's real UI thread.
    enum class UI { Recording, QtThread };

    explicit LifecycleHarness(Delays delays, bool addDefaultParticipants = true, UI ui = UI::Recording)
    {
        // Clears what an earlier test may have left, so an omitted delay really means no value. A
        // test that sets one of these four names itself must do so after building the harness, or
        // the value is deleted here.
        for (const char* name : {"PreloadDelay", "UnloadDelay", "MemorySizeTreshold", "TrimMemory"})
            Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostKey, name);
        if (delays.preload)
            SetHostDword("PreloadDelay", *delays.preload);
        if (delays.unload)
            SetHostDword("UnloadDelay", *delays.unload);
        if (ui == UI::QtThread) {
            // The service locator owns this lifecycle, so ownedLifecycle_ stays empty and
            // DestroyAll ends it.
            lifecycle = ServiceLocator::GetLifecycle();
            lifecycle->SetUIThreadRunner(std::make_unique<Core::UIThread>(lifecycle, UI_Common::UIThreadFoundation()));
        } else {
            ownedLifecycle_ = std::make_unique<Core::Lifecycle>();
            lifecycle = ownedLifecycle_.get();
            lifecycle->SetUIThreadRunner(std::make_unique<RecordingUIRunner>(lifecycle, &journal));
        }
        if (addDefaultParticipants) {
            // The runtimes go in before the shell and pages that name them: 10 for shell 12, 4 for
            // page 13 and 3 for page 47.
            for (int id : {3, 4, 10, 1})
                AddRuntime(id);
            AddShell(12, {10});
            AddApplication(13, {4}, {12});
            AddApplication(47, {3}, {12});
        }
    }

    ~LifecycleHarness()
    {
        // The order matters. The loop thread is joined first so nothing still runs on the
        // lifecycle, then the harness's own lifecycle goes, then the services. The fakes are
        // members and outlive this body, so the raw pointers the lifecycle holds stay valid to its
        // end.
        Exit();
        ownedLifecycle_.reset();
        ServiceLocator::DestroyAll();
    }

    FakeRuntime* AddRuntime(int id, int initializeResult = 0, int preloadResult = 1)
    {
        // The vector holds pointers, so when it grows the fakes stay where they are and the
        // address given to the lifecycle remains good.
        runtimes.push_back(std::make_unique<FakeRuntime>(&journal, id, initializeResult, preloadResult));
        lifecycle->AddRuntime(runtimes.back().get());
        return runtimes.back().get();
    }
    FakeShell* AddShell(int id, std::vector<int> prerequisites)
    {
        shells.push_back(std::make_unique<FakeShell>(&journal, id, std::move(prerequisites)));
        lifecycle->AddShellUI(shells.back().get());
        return shells.back().get();
    }
    FakeApplication* AddApplication(int id, std::vector<int> prerequisites, std::vector<int> hostShells,
                                    bool available = true)
    {
        applications.push_back(
            std::make_unique<FakeApplication>(&journal, id, std::move(prerequisites), std::move(hostShells), available));
        lifecycle->AddApplicationUI(applications.back().get());
        return applications.back().get();
    }

    // A shell or page of another fake type: constructed with the journal first.
    template <class Shell, class... Args>
    Shell* AddShellOf(Args&&... args)
    {
        // Shell must derive from FakeShell. The raw pointer is taken before the move, which leaves
        // the local pointer empty.
        auto shell = std::make_unique<Shell>(&journal, std::forward<Args>(args)...);
        Shell* raw = shell.get();
        shells.push_back(std::move(shell));
        lifecycle->AddShellUI(raw);
        return raw;
    }
    template <class Application, class... Args>
    Application* AddApplicationOf(Args&&... args)
    {
        auto application = std::make_unique<Application>(&journal, std::forward<Args>(args)...);
        Application* raw = application.get();
        applications.push_back(std::move(application));
        lifecycle->AddApplicationUI(raw);
        return raw;
    }

    Core::EventManager& Manager() { return *ServiceLocator::GetEventManager(); }

    // Start, then the message loop on its own thread until the event window
    // exists and its creation has been handled.
    void Start()
    {
        // Runs on the calling thread, before the loop thread exists. Start may be called only once
        // per loop: assigning to a thread that is still joinable ends the program.
        lifecycle->Start();
        loop_ = std::thread([this] { Manager().Run(); });
        Sync();
    }

    // Runs fn on the loop thread and waits until it has returned.
    void OnLoop(const std::function<void()>& fn) { KxTest::RunOnEventLoop(Manager(), fn); }
    // Every event posted before has been handled.
    void Sync()
    {
        OnLoop([] {});
    }
    // Posts an event and waits until it has been handled.
    void Request(std::uint32_t id, Platform::WParam wParam = 0, Platform::LParam lParam = 0)
    {
        // A failed post leaves this method at once without waiting, but the calling test goes on
        // unless it checks for the failure.
        ASSERT_TRUE(Manager().PostEvent(id, wParam, lParam));
        Sync();
    }
    // Waits until the condition, evaluated on the loop thread, holds.
    bool WaitOnLoop(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            bool holds = false;
            // The condition is evaluated before the deadline is looked at, so it is tried at least
            // once even with a timeout of 0. The deadline is checked only between tries and does
            // not cut short one that blocks.
            OnLoop([&] { holds = condition(); });
            if (holds)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Name the type at the call, as in Query<int>, because it cannot be deduced from a lambda. T
    // needs a default value and assignment.
    template <class T>
    T Query(const std::function<T()>& fn)
    {
        T value{};
        OnLoop([&] { value = fn(); });
        return value;
    }
    int RuntimeState(int id) { return Query<int>([&] { return lifecycle->GetRuntimeState(id); }); }
    int ShellState(int id) { return Query<int>([&] { return lifecycle->GetShellState(id); }); }
    int ApplicationState(int id, int shellId)
    {
        return Query<int>([&] { return lifecycle->GetApplicationState(id, shellId); });
    }

    // WMKX_EXIT, then the end of the loop.
    void Exit()
    {
        // Not joinable means never started or already ended, so a test may call Exit itself and
        // the destructor can call it again.
        if (!loop_.joinable())
            return;
        // Posted directly rather than through Request, whose Sync would need a loop that still
        // runs afterwards. The join is the wait.
        Manager().PostEvent(WMKX_EXIT, 0, 0);
        loop_.join();
    }

    // Declared first and so destroyed last of the members, since the fakes and the recording
    // runner keep pointers to it.
    Journal journal;
    Core::Lifecycle* lifecycle = nullptr;
    std::vector<std::unique_ptr<FakeRuntime>> runtimes;
    std::vector<std::unique_ptr<FakeShell>> shells;
    std::vector<std::unique_ptr<FakeApplication>> applications;

private:
    std::unique_ptr<Core::Lifecycle> ownedLifecycle_;
    std::thread loop_;
};

} // namespace KxTest
