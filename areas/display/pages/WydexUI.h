#pragma once
// The quick-setup page of display groups in the launcher (application 16).
// It tells why no group can be made, that one exists, or invites to make
// one; creates a group from the current displays, shows it as a grid, lets
// the user arrange its displays cell by cell, takes back the group it made
// (Discard), and opens the advanced-settings program. The page logic is the
// table-built "EasyWydexApp State Machine"; the page shown is the view of its
// state. Made and deleted on the main thread; everything else runs on the UI
// thread, except Pause and Unpause. The host makes it when it loads its user
// interface.
#include "areas/display/pages/WydexModels.h"
#include "areas/display/pages/WydexServices.h"
#include "areas/display/runtime/WydexTopology.h"
#include "core/base/StateMachine.h"
#include "core/host/Foundations.h"
#include "platform/Types.h"
#include "ui/common/PageEvents.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QQuickImageProvider>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace UI_Wydex {

// The machine's events and states.
enum WydexEvent { Ev_Continue = 0, Ev_End = 1, Ev_Refresh = 2, Ev_Destroy = 3, Ev_Disable = 4 };
enum WydexState {
    St_None = 0,
    St_SLSNotSupported = 1,
    St_SLSAlreadyOn = 2,
    St_NotEnoughDisplays = 3,
    St_EasyNotOK = 4,
    St_SLSCreate = 5,
    St_SLSComplete = 6,
    St_SLSError = 7,
    St_SLSRemove = 8,
    St_WaitingForSLSCreate = 9,
};

// The page's texts.
namespace WydexText {
extern const char* const NotSupported;
extern const char* const AlreadyExists;
extern const char* const NotEnoughDisplays;
extern const char* const ConfigurationChanged;
extern const char* const TryAdvanced;
extern const char* const InstallAdvanced; // %1: the advanced-settings program's name
extern const char* const QuickSetupFailed;
QString Invitation();
QString Completion();
} // namespace WydexText

// The cell images ("image://wydexCellBg/<row>_<column>"): the page's
// screenshots, a transparent pixmap for anything else. Owned by the QML
// engine, which may outlive the page: the page lets go of it on Unload.
class WydexDisplayCellImageProvider : public QQuickImageProvider {
public:
    struct Link {
        std::mutex lock;
        IPixmapProvider* face = nullptr;
    };
    explicit WydexDisplayCellImageProvider(std::shared_ptr<Link> link);
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<Link> link_;
};

class WydexUI final : public Foundations::IUIApplicationLifecycleParticipant,
                      public IWydexUI,
                      public IWydexControl,
                      public IPixmapProvider {
public:
    // services: what the page calls; the real ones when null.
    explicit WydexUI(std::unique_ptr<WydexServices> services = nullptr);
    ~WydexUI();
    WydexUI(const WydexUI&) = delete;
    WydexUI& operator=(const WydexUI&) = delete;

    // Foundations::IUIApplicationLifecycleParticipant
    void RegisterQmlTypes() override;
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

    // IWydexUI
    void doDestroySLS() override;
    void doDisableSLS() override;
    void doRetry() override;
    void doSimpleWydex() override;
    void doComplexWydex() override;
    void doInstallComplexWydex() override;
    void startArrange() override;
    void stopArrange() override;

    // IWydexControl
    void wydexCellClicked(int row, int col) override;

    // IPixmapProvider
    QPixmap GetCellPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The page's events, on the UI thread. Always 0.
    static int OnEvent(const EventArgs* args);

    // What the page holds, for its checks; null or empty outside ConnectModel..Unload.
    WydexAppModel* Model() const { return model_; }
    SLSSurfaceModel* Composition() const { return composition_; }
    SLSSurfaceModel* Scratchpad() const { return scratchpad_; }
    int State() const;
    int CreatedIndex() const { return createdIndex_; }
    // Nested runs of the machine at this moment: 1 inside an action or a guard, never more.
    int MachineDepth() const { return machineDepth_; }
    bool Arranging() const { return step_ > 0; }
    std::vector<QString> CellPixmapIds() const;

private:
    static bool Guard(void* context, unsigned guardId);
    static void Action(void* context, unsigned actionId);
    bool RunGuard(unsigned guardId);
    void RunAction(unsigned actionId);
    void BuildMachine();
    // Runs the event, then every event posted meanwhile, in order; the page
    // is rebuilt after each one that changed the state.
    void PostStateEvent(int event);
    void RefreshPage();
    void SetPage(int pageId);
    // The error page with the text; retry: it offers Retry.
    void ShowErrorPage(const QString& text, bool retry);
    // Why the quick setup cannot make a group, and what the user may try instead.
    QString QuickSetupFailedText() const;
    void FillSurfaceModels();
    // A display change: the page checks again, unless it shows the error.
    void HandleEvent();
    bool Running() const;
    // Running, and neither removing a group nor waiting for one.
    bool MayArrange() const;
    bool GridIsWhole() const;
    void CaptureCellPixmaps();
    // The size of a cell's image for a display area of this size: as the
    // page's grid shows it at its widest.
    QSize CellImageSize(int width, int height) const;
    void ReleaseCellPixmaps();
    // Leaves arrange mode: the task bar back, the order emptied, the grids
    // unclickable and unlit, the screenshots released.
    void EndArrange();
    // Ends arrange mode; when notifyDocument, also tells the document, which
    // then closes its arrange window.
    void CancelArrange(bool notifyDocument);
    // The display placed in the cell at the place, with the image of the
    // display waiting for its place.
    void PlaceInCell(const VyxDisplayID& display, int row, int col);
    // The last display to the one cell left, and the group rearranged as
    // placed; false when either is missing or the rearrangement fails.
    bool PlaceLastAndRearrange();
    void HideTaskBar();
    void RestoreTaskBar();
    // Runs work on the UI thread (from Pause and Unpause).
    void OnUIThread(std::function<void()> work);
    void DropAnchor();
    // The page no longer holds a group it made or re-enabled.
    void ForgetCreatedGroup();
    // After a removal (action 0 or 1): when the driver refused it, the page
    // runs its checks again.
    void ShowWhatTheDriverKept(bool removed);

    std::unique_ptr<WydexServices> services_;
    UI_Common::PageEvents events_;
    QPointer<WydexAppModel> model_;
    QPointer<SLSSurfaceModel> composition_;
    QPointer<SLSSurfaceModel> scratchpad_;
    // Each cell's part of the screen when arrange mode started (a view that
    // holds a reference to the grab), by cell image id.
    std::map<QString, QImage> cellPixmaps_;
    std::shared_ptr<WydexDisplayCellImageProvider::Link> providerLink_;
    // The group the page made or re-enabled: its index, adapter, and whether it was made.
    int createdIndex_ = -1;
    int createdAdapter_ = -1;
    bool createdNew_ = false;
    int groupRows_ = 0;
    int groupColumns_ = 0;
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
    int step_ = 0;
    std::vector<Runtime::TopologyDisplay> order_;
    bool lastArrangementSucceeded_ = true;
    std::unique_ptr<StateMachine> machine_;
    std::deque<int> pendingEvents_;
    bool draining_ = false;
    int machineDepth_ = 0;
    bool advancedPresent_ = false;
    QString advancedPath_;
    bool shown_ = false;
    std::atomic<bool> paused_{false};
    // The task bar this page hid; Pause restores it from the main thread.
    std::mutex taskBarLock_;
    std::optional<Platform::Hwnd> hiddenTaskBar_;
    // The UI thread's object through which Pause and Unpause reach it; the
    // page owns it, so no queued work outlives the page's models.
    std::mutex anchorLock_;
    std::unique_ptr<QObject> anchor_;
};

} // namespace UI_Wydex
