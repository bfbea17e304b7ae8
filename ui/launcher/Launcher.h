#pragma once
// The launcher: the host's one shell, the window that shows the home page and
// hosts every application page. Its prerequisite runtimes are those of the
// notifications, the news feed and the driver update that are available. Its
// models, context and window come with the launcher window; until then it
// cannot be built on a UI thread.
#include "core/Foundations.h"

namespace UI_Launcher {

class Launcher final : public Foundations::IUIShellLifecycleParticipant {
public:
    Launcher() = default;
    ~Launcher() = default;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    void RegisterQmlTypes() override {}
    void Pause() override {}
    void Unpause() override {}
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlEngine* engine, QQmlContext** context) override;
    QQmlContext* GetContext() const override { return nullptr; }
    void Show() override {}
    void Hide() override {}
    QString GetQmlUrl() const override;
    void NavigateToDefault() override {}
    void NavigateToApp(int) override {}
    int GetShellId() const override;
    void Unload() override {}
};

} // namespace UI_Launcher
