#pragma once
// The gaming page in the launcher (application 13): the user's games with
// the global settings first, the settings menus per GPU, and for the
// selected entry and GPU the 3D, tuning and frame-rate page models. It
// publishes its model as "gamemanager" and the game icons as "gameIcon",
// follows the library and the GPUs through its events, and carries out the
// models' actions: launch, add, hide, scan, reset and switch off a game's
// settings. Made and deleted on the main thread; everything else runs on the
// UI thread, except Pause and Unpause. The host makes it when it loads its
// user interface.
#include "areas/gaming/pages/GameManagerModel.h"
#include "areas/gaming/pages/GamingTile.h"
#include "core/host/Foundations.h"
#include "ui/common/PageEvents.h"

#include <QHash>
#include <QPointer>
#include <QQmlContext>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

namespace Runtime_GameManager {
class RuntimeGame;
}

namespace UI_GameManager {

class FrameRateUI;
class TunaraUI;
class VelarUI;

class GameManager final : public Foundations::IUIApplicationLifecycleParticipant, public IGameManagerUI {
public:
    static constexpr const char* GlobalId = ":global";

    GameManager();
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Foundations::IUIApplicationLifecycleParticipant
    void RegisterQmlTypes() override;
    void Pause() override;
    void Unpause() override;
    std::vector<int> GetPrerequisiteRuntimes() const override;
    int ConnectModel(QQmlContext* context, int shellId) override;
    void Show(int shellId) override;
    void Hide(int shellId) override;
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override { return &tile_; }
    int GetApplicationId() const override;
    std::vector<int> GetHostShellIds() const override;
    void Unload(int shellId) override;

    // IGameManagerUI
    void Refresh() override;
    void RefreshGameList() override;
    void GpuChanged(int bdf) override;
    void AppChanged(const QString& guid) override;
    // path: the file to add; empty asks the user for one in a file dialog.
    void AddGame(const QString& path) override;
    void LaunchGame(const QString& guid) override;
    void HideGame(const QString& guid) override;
    void DeleteShaderCache() override;
    void ToggleLaunchWydex(const QString& guid, bool value) override;
    void SetAppDisplayScalingValue(const QString& guid) override;
    void ToggleProfileEnabled(const QString& guid, bool value) override;
    void ResetProfile(const QString& guid) override;
    void ScanGames() override;

    // The page's model; null outside ConnectModel..Unload.
    GameManagerModel* Model() const { return model_; }
    // The page's copy of a game; null when the list holds none of that guid.
    const Runtime_GameManager::RuntimeGame* GameCopy(const QString& guid) const;

    // The page's events, on the UI thread. Always 0.
    static int OnEvent(const EventArgs* args);

private:
    // One entry of a settings menu, before it is made.
    struct MenuEntry {
        PageMenuItemModel::GameManagerPageIds page;
        QString text;
        int bdf;
    };

    void HandleEvent(std::uint32_t eventId, Platform::WParam wParam);
    // A change of the GPUs, the displays or the library while the page
    // shows: the page follows at once, and a burst of them (any local
    // process can post them) is followed once more at its end, not once per
    // event; what did not change stays as it is.
    void FollowChange();
    void FollowedChangeEnds();
    // Starts asking the store for the shown game's 3D profile and the
    // list's marks, or stops.
    void FollowStore(bool on);
    // Each listed game's mark of its own settings ("Enabled", "Disabled",
    // none) as the library and the driver's store hold them now.
    int ProfileFlag(const Runtime_GameManager::RuntimeGame& game) const;
    void FollowStoreMarks();
    // What tells that the store's assignments changed (one call).
    static std::size_t StoreState();
    // The settings menus of the GPUs; the BDF of the first GPU with 3D
    // settings, -1 when there is none.
    int BuildMenus(std::vector<MenuEntry>& global, std::vector<MenuEntry>& app) const;
    bool SameMenu(const QList<QObject*>& shown, const std::vector<MenuEntry>& entries) const;
    QList<QObject*> MenuItems(const std::vector<MenuEntry>& entries) const;
    void RebuildProfileModels();
    // The settings models go when the selected entry has no copy left (a
    // hidden or uninstalled game): they would act on the global settings.
    void DropProfileModels();
    // The entry and copy of a guid; null when either is missing.
    AppModel* Entry(const QString& guid) const;
    Runtime_GameManager::RuntimeGame* Copy(const QString& guid) const;
    void ClearGames();

    GamingTile tile_;
    QPointer<GameManagerModel> model_;
    // The shell's context the model is published in.
    QPointer<QQmlContext> context_;
    // Set by Unpause on the main thread too.
    std::atomic<bool> refreshNeeded_{true};
    // The next refresh makes every menu entry and list entry anew (the 3D
    // profiles they show were all dropped).
    bool rebuildAll_ = false;
    // Runs while changes are followed: those that come meanwhile only mark
    // changePending_. The model's child, made on the UI thread.
    QPointer<QTimer> changeTimer_;
    bool changePending_ = false;
    // Runs while the page shows: a game's 3D profile follows the driver's
    // profile store, which announces no change. The model's child.
    QPointer<QTimer> storeTimer_;
    // The store's assignments as the list's marks were last read.
    std::size_t storeState_ = 0;
    int currentGpu_ = 0;
    QString currentApp_;
    UI_Common::PageEvents events_;
    std::unique_ptr<VelarUI> velarUI_;
    std::unique_ptr<FrameRateUI> frameRateHolder_;
    std::unique_ptr<TunaraUI> tunaraUI_;
    // Not owned: the entries belong to the model's list.
    QHash<QString, AppModel*> appModels_;
    // The page's own copies of the library's records.
    QHash<QString, Runtime_GameManager::RuntimeGame*> games_;
};

} // namespace UI_GameManager
