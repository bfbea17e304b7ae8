#pragma once
// The display page in the launcher (application 47): every display of the
// desktop with its numbers, label and Identify; per display variable
// refresh, rendering above the native resolution, GPU scaling and the
// scaling mode; and the button that opens the advanced-settings program on
// the page that fits the displays. It publishes its model as "displayui".
// The cells show what the driver holds: read when the page is shown, and
// followed in place while it is visible when the driver's values change.
// Made and deleted on the main thread; everything else runs on the UI
// thread, except Pause and Unpause. The host makes it when it loads its user
// interface.
#include "areas/display/pages/DisplayModels.h"
#include "areas/display/pages/DisplayParts.h"
#include "core/host/Foundations.h"
#include "ui/common/PageEvents.h"

#include <QPointer>

#include <array>
#include <memory>

namespace UI_Display {

class DisplayUI final : public Foundations::IUIApplicationLifecycleParticipant {
public:
    // rebuildDelayMs: how long a display event waits before the rows are
    // read again (the display settles on older systems); by default 1000 ms
    // on Windows 7, else none.
    DisplayUI();
    explicit DisplayUI(int rebuildDelayMs);
    ~DisplayUI();
    DisplayUI(const DisplayUI&) = delete;
    DisplayUI& operator=(const DisplayUI&) = delete;

    // Foundations::IUIApplicationLifecycleParticipant
    void RegisterQmlTypes() override {}
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlContext* context, int shellId) override;
    void Show(int shellId) override;
    void Hide(int shellId) override;
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override;
    int GetApplicationId() const override;
    std::vector<int> GetHostShellIds() const override;
    void Unload(int shellId) override;

    // The page's model; null outside ConnectModel..Unload.
    DisplayUIModel* Model() const { return model_; }
    // Reads the rows again and pairs the feature columns with them.
    void RebuildDisplayList();

private:
    struct ColumnEvents;

    static int OnEvent(const EventArgs* args);
    static int OnColumnEvent(const EventArgs* args);
    void HandleEvent(std::uint32_t eventId);

    const int rebuildDelayMs_;
    DisplayScalingUI scalingPart_;
    GlidraUI glidraPart_;
    VirtualResolutionUI resolutionPart_;
    QPointer<DisplayUIModel> model_;
    UI_Common::PageEvents events_;
    // The feature columns' display-change subscriptions: a column follows a
    // display change by itself unless the page, visible and without a
    // settling delay, reads the rows for it at once. A column of a visible
    // page also follows its runtime's news of changed driver values (in
    // place). They live as long as
    // the page object, since the event manager may still be handing an
    // event to a bridge when a page model goes.
    std::array<std::unique_ptr<ColumnEvents>, 3> columnEvents_;
    bool rebuildPending_ = false;
};

} // namespace UI_Display
