#pragma once
// The system page in the launcher (application 17): it makes the page's
// model, publishes it as "infocenter", keeps a copy of the runtime's
// hardware records and renews it when the driver or the host reports a GPU
// or display change (at once while the page is shown, else on the next Show).
// Made and deleted on the main thread; everything else runs on the UI
// thread, except Pause and Unpause. The host makes it when it loads its user
// interface.
#include "areas/info/pages/InfoCenterTile.h"
#include "areas/info/pages/InfoCenterViewModel.h"
#include "areas/info/runtime/InfoCenter.h"
#include "core/host/Foundations.h"
#include "ui/common/PageEvents.h"

#include <QPointer>

namespace UI_InfoCenter {

class InfoCenterUI final : public Foundations::IUIApplicationLifecycleParticipant {
public:
    InfoCenterUI();
    ~InfoCenterUI();
    InfoCenterUI(const InfoCenterUI&) = delete;
    InfoCenterUI& operator=(const InfoCenterUI&) = delete;

    void RegisterQmlTypes() override;
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlContext* context, int shellId) override;
    void Show(int shellId) override;
    void Hide(int shellId) override;
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override;
    int GetApplicationId() const override { return Foundations::InfoCenterApplication; }
    std::vector<int> GetHostShellIds() const override;
    void Unload(int shellId) override;

    // The page's model; null outside ConnectModel..Unload.
    InfoCenterViewModel* Model() const { return model_; }

    // The page's events, on the UI thread. Always 0.
    static int OnUIEvent(const EventArgs* args);

private:
    // Renews the hardware copy when it is empty or stale; true when the
    // model's GPU list and hardware rows were renewed.
    bool UpdateHWInfo();
    // The menu rebuilt and the document told to fetch menu and rows again.
    void Republish();

    UI_Common::PageEvents events_;
    QPointer<InfoCenterViewModel> model_;
    Runtime::HWInfoList hardware_;
    bool shown_ = false;
    bool stale_ = false;
};

} // namespace UI_InfoCenter
