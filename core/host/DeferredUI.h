#pragma once
// The lifecycle's user interface before the host has loaded it. The host
// loads its user interface (the UI thread and the launcher shell, with Qt's
// user-interface libraries) only when it first builds a window: a host that
// shows nothing never maps them, and its start does not wait for them.
//
// DeferredUIThread stands for the UI thread's runner: the first request that
// builds something makes the real runner and hands every request to it from
// then on; before that, requests that only work on what is built do what the
// real runner does without a UI thread. DeferredShell stands for a shell:
// it answers the lifecycle's questions on the main thread itself (its id,
// its prerequisite runtimes) and hands the rest to the real shell, which the
// loading of the user interface attaches before any UI thread runs.
#include "core/host/Foundations.h"
#include "core/host/IUIThreadRunner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Core {

class DeferredUIThread final : public IUIThreadRunner {
public:
    // Makes the real runner (main thread); null when the user interface
    // cannot be loaded, which is tried again with the next request.
    using Loader = std::function<std::unique_ptr<IUIThreadRunner>()>;

    explicit DeferredUIThread(Loader loader);
    ~DeferredUIThread() override;
    DeferredUIThread(const DeferredUIThread&) = delete;
    DeferredUIThread& operator=(const DeferredUIThread&) = delete;

    bool HasRunner() const override;
    void PreloadUIs() override;
    void ShowNotPreloadedUI(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void ShowOnUIThread(UIShellParticipantRecord* shell, UIApplicationParticipantRecord* application) override;
    void HideOnUIThread(UIShellParticipantRecord* shell) override;
    void StopUIThread() override;
    bool NotifyShellPreloadComplete(int uiId) override;
    bool NotifyApplicationPreloadComplete(int applicationId) override;
    QQmlApplicationEngine* GetQmlEngine() const override;

private:
    // The real runner, made on the first call.
    IUIThreadRunner* Load();

    Loader loader_;
    std::unique_ptr<IUIThreadRunner> owned_;
    // Read by the UI thread too, which only runs once it is set.
    std::atomic<IUIThreadRunner*> real_{nullptr};
};

class DeferredShell final : public Foundations::IUIShellLifecycleParticipant {
public:
    // Deletes a real shell, which only its own module can.
    using Destroyer = void (*)(Foundations::IUIShellLifecycleParticipant*);

    DeferredShell(int shellId, std::function<std::vector<int>()> prerequisiteRuntimes);
    ~DeferredShell();
    DeferredShell(const DeferredShell&) = delete;
    DeferredShell& operator=(const DeferredShell&) = delete;

    // Main thread, before the first UI thread starts; once.
    void Attach(Foundations::IUIShellLifecycleParticipant* shell, Destroyer destroy);
    Foundations::IUIShellLifecycleParticipant* Attached() const { return real_.load(); }

    void RegisterQmlTypes() override;
    // A shell not built yet has nothing to drop or take back.
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlEngine* engine, QQmlContext** context) override;
    QQmlContext* GetContext() const override;
    void Show() override;
    void Hide() override;
    QString GetQmlUrl() const override;
    void NavigateToDefault() override;
    void NavigateToApp(int applicationId) override;
    int GetShellId() const override { return shellId_; }
    void Unload() override;

private:
    const int shellId_;
    const std::function<std::vector<int>()> prerequisiteRuntimes_;
    std::atomic<Foundations::IUIShellLifecycleParticipant*> real_{nullptr};
    Destroyer destroy_ = nullptr;
};

class DeferredApplication final : public Foundations::IUIApplicationLifecycleParticipant {
public:
    // Deletes a real page of that application id, which only its own module can.
    using Destroyer = void (*)(int applicationId, Foundations::IUIApplicationLifecycleParticipant*);

    // The tile stays the caller's and outlives this object.
    DeferredApplication(Foundations::IApplication* tile, std::vector<int> prerequisiteRuntimes,
                        std::vector<int> hostShellIds);
    ~DeferredApplication();
    DeferredApplication(const DeferredApplication&) = delete;
    DeferredApplication& operator=(const DeferredApplication&) = delete;

    // Main thread, before the first UI thread starts; once.
    void Attach(Foundations::IUIApplicationLifecycleParticipant* page, Destroyer destroy);
    Foundations::IUIApplicationLifecycleParticipant* Attached() const { return real_.load(); }

    void RegisterQmlTypes() override;
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override { return prerequisiteRuntimes_; }
    // -1 while no page is attached.
    int ConnectModel(QQmlContext* shellContext, int shellId) override;
    void Show(int shellId) override;
    void Hide(int shellId) override;
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override { return tile_; }
    int GetApplicationId() const override { return tile_->GetApplicationId(); }
    std::vector<int> GetHostShellIds() const override { return hostShellIds_; }
    void Unload(int shellId) override;

private:
    Foundations::IApplication* const tile_;
    const std::vector<int> prerequisiteRuntimes_;
    const std::vector<int> hostShellIds_;
    std::atomic<Foundations::IUIApplicationLifecycleParticipant*> real_{nullptr};
    Destroyer destroy_ = nullptr;
};

} // namespace Core
