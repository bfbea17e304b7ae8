#pragma once
// The launcher: the host's one shell, the window that shows the home page and
// hosts every application page. Its prerequisite runtimes are those of the
// notifications, the news feed and the driver update that are available. On
// the UI thread it makes its model and the context in which its window and
// pages are created; the window's visibility follows the model's.
#include "core/host/Foundations.h"

#include "core/base/EventIds.h"
#include "ui/common/PageEvents.h"

#include <QPointer>
#include <QQmlContext>

#include <vector>

namespace UI_Common {
class BaseUiModel;
}

namespace UI_NewsFeed {
class NewsFeedModel;
}

namespace UI_Launcher {

class LauncherModel;
class NotificationViewModel;

class Launcher final : public Foundations::IUIShellLifecycleParticipant {
public:
    static constexpr const char* QmlUrl = "qrc:/Qml/Launcher/Launcher.qml";

    Launcher();
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    void RegisterQmlTypes() override;
    // Take the three events of the shell away and back; the models stay.
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    // The same, for a host that has not loaded its user interface yet
    // (LauncherRuntimes.cpp needs nothing of Qt Quick).
    static std::vector<int> PrerequisiteRuntimes();
    // A child context of the engine's root context holding "shellId", the
    // model as "shell", the driver-update, notification and news models as
    // "driverUpdate", "notificationModel" and "newsfeedModel"; adds the
    // "branding" and "newsfeedip" image providers to the engine.
    int ConnectModel(QQmlEngine* engine, QQmlContext** context) override;
    QQmlContext* GetContext() const override { return context_; }
    void Show() override;
    void Hide() override;
    QString GetQmlUrl() const override;
    void NavigateToDefault() override;
    // Leaves the help overlay, then shows the application's page.
    void NavigateToApp(int applicationId) override;
    int GetShellId() const override;
    // Tells the window through each model's doClose, then releases the
    // models and the context once the window has let go of them.
    void Unload() override;

    // The shell's handler of restore factory defaults, the tray icon switch
    // and the preference pages, run on the UI thread (the event manager calls
    // it through a bridge). Always 0.
    static int OnEvent(const EventArgs* args);

private:
    void RestoreFactorySettings();
    void DeleteModels();
    // The launcher's, the notification list's and the news banner's models
    // that exist, in this order.
    std::vector<UI_Common::BaseUiModel*> Models() const;

    // All live on the UI thread, from ConnectModel to Unload; the
    // driver-update model goes with the launcher's.
    QPointer<LauncherModel> model_;
    QPointer<NotificationViewModel> notificationModel_;
    QPointer<UI_NewsFeed::NewsFeedModel> newsFeedModel_;
    QPointer<QQmlContext> context_;
    // The shell's events on the running UI thread.
    UI_Common::PageEvents events_;
};

} // namespace UI_Launcher
