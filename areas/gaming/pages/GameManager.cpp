#include "areas/gaming/pages/GameManager.h"

#include "areas/gaming/pages/FrameRateUI.h"
#include "areas/gaming/pages/GameImageProvider.h"
#include "areas/gaming/pages/TunaraUI.h"
#include "areas/gaming/pages/VelarUI.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/FeatureServices.h"
#include "core/host/SystemServices.h"
#include "ui/common/GpuNames.h"
#include "ui/common/KXApplicationItem.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThread>
#include <QtQml>

#include <algorithm>
#include <memory>

// The gaming page's documents; outside any namespace, as the resource
// initialiser requires.
static void InitGamingResources()
{
    Q_INIT_RESOURCE(GameManager);
}

namespace UI_GameManager {

namespace {

using Runtime_GameManager::RuntimeGame;

constexpr int kComponent = ComponentId::GameManagerUi;
constexpr int kVendorId = 1701;
constexpr int k3dAspect = 1;
constexpr int kTuningAspect = 3;
// Changes that follow one another within this time are followed together.
constexpr int kChangeBurstMs = 250;
// How often a shown game's 3D profile is compared with the driver's store.
constexpr int kStoreFollowMs = 1000;

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kPageEvents = {
    KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, KX_EVENT_RESTORE_FACTORY_DEFAULTS, KX_EVENT_GPUS_DIRTY,
    KX_EVENT_GD_MULTIGPU,                  KX_EVENT_DISPLAYS_DIRTY,           KX_EVENT_GAMES_LIST_CHANGED,
};

QString MenuText(const char* text)
{
    return QCoreApplication::translate("GameManager", text);
}

// The second line of a caption naming the GPU: its adapter name, with its
// bus where another GPU of the machine has the same name (as the System page
// tells them apart).
QString GpuSuffix(const Core::GPURecord& gpu, const std::vector<Core::GPURecord>& gpus)
{
    std::vector<UI_Common::NamedGpu> named;
    std::size_t index = gpus.size();
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        named.push_back({QString::fromStdString(gpus[i].GetAdapterName()), (gpus[i].bdf >> 8) & 0xFF, gpus[i].bdf});
        if (gpus[i].bdf == gpu.bdf)
            index = i;
    }
    if (index == gpus.size())
        named.push_back({QString::fromStdString(gpu.GetAdapterName()), (gpu.bdf >> 8) & 0xFF, gpu.bdf});
    const QString distinction = UI_Common::GpuDistinction(named, index);
    return QStringLiteral("\n(%1%2)")
        .arg(QString::fromStdString(gpu.GetAdapterName()),
             distinction.isEmpty() ? QString() : QStringLiteral(" #") + distinction);
}

QString IdText(int id)
{
    return id == -1 ? QString() : QString::number(id);
}

// The key of a game's 3D settings: its executable, else its store id.
QString ProfileKey(const RuntimeGame& game)
{
    if (!game.exe_path.isEmpty())
        return game.exe_path;
    if (game.steam_id != -1)
        return QStringLiteral("steamappid:%1").arg(game.steam_id);
    if (game.uplay_id != -1)
        return QStringLiteral("upc_product_id:%1").arg(game.uplay_id);
    if (game.origin_id != -1)
        return QStringLiteral("contentid:%1").arg(game.origin_id);
    return {};
}

} // namespace

GameManager::GameManager()
    : events_(kComponent, kPageEvents, &GameManager::OnEvent, this),
      velarUI_(std::make_unique<VelarUI>()),
      frameRateHolder_(std::make_unique<FrameRateUI>()),
      tunaraUI_(std::make_unique<TunaraUI>())
{
    static const bool resourcesReady = (InitGamingResources(), true);
    (void)resourcesReady;
}

GameManager::~GameManager()
{
    // A page never unloaded leaves no timer that calls back into it.
    if (changeTimer_ && changeTimer_->thread() == QThread::currentThread())
        delete changeTimer_.data();
    if (storeTimer_ && storeTimer_->thread() == QThread::currentThread())
        delete storeTimer_.data();
    tunaraUI_->SetCurrentGame(nullptr);
    frameRateHolder_->SetCurrentGame(nullptr);
    ClearGames();
}

// The lifecycle.

void GameManager::RegisterQmlTypes()
{
    UI_Common::KXApplicationItem::RegisterType();
    static const bool registered = [] {
        qmlRegisterUncreatableType<PageMenuItemModel>("KXQml", 1, 0, "PageMenuItemModel",
                                                      QStringLiteral("made by the gaming page"));
        qmlRegisterType<TunaraProfileModel>("KXQml", 1, 0, "TunaraProfileModel");
        return true;
    }();
    (void)registered;
}

void GameManager::Pause()
{
    events_.Unsubscribe();
}

void GameManager::Unpause()
{
    events_.Subscribe();
    refreshNeeded_ = true;
}

std::vector<int> GameManager::GetPrerequisiteRuntimes() const
{
    return GamingTile::PrerequisiteRuntimes();
}

int GameManager::ConnectModel(QQmlContext* context, int)
{
    currentApp_.clear();
    currentGpu_ = -1;
    model_ = new GameManagerModel(QCoreApplication::instance(), this);
    model_->setEulaProfile(CreateEulaModel(tunaraUI_.get(), model_));
    model_->setEulaIsOK(static_cast<ITunaraUI*>(tunaraUI_.get())->IsEulaAccepted());
    Refresh();
    context_ = context;
    if (context) {
        context->setContextProperty(QStringLiteral("gamemanager"), model_.data());
        // The engine owns the provider; one of an earlier page goes first.
        if (QQmlEngine* engine = context->engine()) {
            engine->removeImageProvider(QLatin1String(GameImageProvider::ProviderId));
            engine->addImageProvider(QLatin1String(GameImageProvider::ProviderId), new GameImageProvider);
        }
    }
    events_.Attach();
    return 0;
}

void GameManager::Show(int)
{
    if (!model_)
        return;
    if (refreshNeeded_)
        Refresh();
    else
        FollowStoreMarks();
    // A game's 3D profile and the list's marks show what the store holds
    // now, and follow it.
    velarUI_->FollowStore();
    FollowStore(true);
    model_->setVisible(true);
    emit model_->show();
}

void GameManager::Hide(int)
{
    FollowStore(false);
    if (model_)
        emit model_->hide();
}

void GameManager::FollowStore(bool on)
{
    if (!on || !model_) {
        if (storeTimer_)
            storeTimer_->stop();
        return;
    }
    if (!storeTimer_) {
        storeTimer_ = new QTimer(model_);
        storeTimer_->setInterval(kStoreFollowMs);
        QObject::connect(storeTimer_, &QTimer::timeout, [this] {
            if (model_ && model_->visible()) {
                velarUI_->FollowStore();
                // The marks are read again only when the store's
                // assignments changed: an idle check costs one call,
                // whatever the library's size.
                if (StoreState() != storeState_)
                    FollowStoreMarks();
            }
        });
    }
    storeTimer_->start();
}

int GameManager::ProfileFlag(const RuntimeGame& game) const
{
    // Settings switched on in the library are in force whatever the store
    // holds; else one read of the store (for every such game when the list
    // is built, and when the store's assignments changed).
    if (game.profileCustomized && game.profileEnabled)
        return AppModel::ProfileInForce;
    const std::unique_ptr<Runtime::VelarAppProfile> stored = VelarUI::StoredProfile(ProfileKey(game));
    const bool own = stored && !stored->empty;
    const bool inactive = stored && (stored->disabled || stored->empty);
    if (!game.profileCustomized && !own)
        return AppModel::NoProfile;
    return !inactive || game.profileEnabled ? AppModel::ProfileInForce : AppModel::ProfileSwitchedOff;
}

std::size_t GameManager::StoreState()
{
    Runtime::Velar3DRuntime* velar = ServiceLocator::GetVelar3DRuntime();
    return velar ? velar->UserAssignmentsState() : 0;
}

void GameManager::FollowStoreMarks()
{
    // Another program may have assigned, switched or removed a game's own 3D
    // settings in the store, which announces nothing.
    if (!model_)
        return;
    // Taken before the marks are read: a change meanwhile is followed next time.
    storeState_ = StoreState();
    for (auto it = games_.cbegin(); it != games_.cend(); ++it)
        if (AppModel* entry = appModels_.value(it.key()))
            entry->setProfileFlag(ProfileFlag(**it));
    model_->UpdateHasCustomizedApps();
}

QString GameManager::GetQmlUrl(int shellId) const
{
    return shellId == Foundations::LauncherShell ? QStringLiteral("qrc:/Qml/GameManager/GameManager.qml") : QString();
}

int GameManager::GetApplicationId() const
{
    return Foundations::GameManagerApplication;
}

std::vector<int> GameManager::GetHostShellIds() const
{
    return {Foundations::LauncherShell};
}

void GameManager::Unload(int)
{
    events_.Detach();
    tunaraUI_->ClearRuntimeData();
    if (model_)
        emit model_->doClose();
    tunaraUI_->SetCurrentGame(nullptr);
    frameRateHolder_->SetCurrentGame(nullptr);
    ClearGames();
    delete changeTimer_.data();
    changePending_ = false;
    delete storeTimer_.data();
    // The documents bound to the model go with the shell's context, and the
    // model after them: no binding is left reading a model that is gone.
    if (model_ && context_)
        QObject::connect(context_, &QObject::destroyed, model_, &QObject::deleteLater);
    else if (model_)
        model_->deleteLater();
    model_ = nullptr;
    context_ = nullptr;
}

// Events.

int GameManager::OnEvent(const EventArgs* args)
{
    static_cast<GameManager*>(args->context)->HandleEvent(args->eventId, args->wParam);
    return 0;
}

void GameManager::HandleEvent(std::uint32_t eventId, Platform::WParam wParam)
{
    switch (eventId) {
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        // The runtimes have restored the driver and the library: a page in
        // view shows their values at once.
        velarUI_->RemoveCachedProfile(QString());
        rebuildAll_ = true;
        if (model_ && model_->visible()) {
            Refresh();
            if (currentGpu_ != -1 && !currentApp_.isEmpty())
                RebuildProfileModels();
        } else {
            refreshNeeded_ = true;
        }
        break;
    case KX_EVENT_GD_MULTIGPU:
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_DISPLAYS_DIRTY:
    case KX_EVENT_GAMES_LIST_CHANGED:
        if (model_ && model_->visible())
            FollowChange();
        else
            refreshNeeded_ = true;
        break;
    case KX_EVENT_GAME_MANAGER_PROFILE_CHANGED:
        if (wParam == Runtime::Velar3DRuntime::kDriverValuesChanged) {
            // The driver's values changed (another program, the tray, the
            // page itself, a game's values switched in or out): the shown 3D
            // settings and frame-rate targets follow in place. A page shown
            // later reads them when it is built.
            if (model_ && model_->visible()) {
                velarUI_->ReloadFromDriver();
                frameRateHolder_->FollowDriver();
            } else {
                velarUI_->RemoveCachedProfile(QString());
            }
            break;
        }
        velarUI_->RemoveCachedProfile(QString());
        if (AppModel* entry = Entry(currentApp_); model_ && model_->visible() && entry)
            model_->setVelarProfile(velarUI_->CreateProfileModel(model_, entry->profilePath(), currentGpu_));
        else
            refreshNeeded_ = true;
        break;
    default: break;
    }
}

void GameManager::FollowChange()
{
    if (changeTimer_ && changeTimer_->isActive()) {
        changePending_ = true;
        return;
    }
    Refresh();
    if (!changeTimer_) {
        changeTimer_ = new QTimer(model_);
        changeTimer_->setSingleShot(true);
        changeTimer_->setInterval(kChangeBurstMs);
        QObject::connect(changeTimer_, &QTimer::timeout, [this] { FollowedChangeEnds(); });
    }
    changeTimer_->start();
}

void GameManager::FollowedChangeEnds()
{
    if (!changePending_)
        return;
    changePending_ = false;
    if (model_ && model_->visible())
        FollowChange();
    else
        refreshNeeded_ = true;
}

// The menus and the list.

void GameManager::Refresh()
{
    if (!model_)
        return;
    Log::Debug(kComponent, QStringLiteral("refresh"));
    std::vector<MenuEntry> global;
    std::vector<MenuEntry> app;
    const int firstBdf = BuildMenus(global, app);
    const bool rebuild = rebuildAll_;
    if (rebuild || !SameMenu(model_->globalMenu(), global))
        model_->setGlobalMenu(MenuItems(global));
    if (rebuild || !SameMenu(model_->appMenu(), app))
        model_->setAppMenu(MenuItems(app));
    RefreshGameList();
    if (model_->currentApp() != currentApp_) {
        model_->setCurrentApp(currentApp_);
        AppChanged(currentApp_);
    }
    // A selected GPU that still has pages stays selected (the page shows its
    // settings and its menu entry is marked); else the first 3D GPU.
    int selected = firstBdf;
    for (const MenuEntry& item : global)
        if (item.bdf == currentGpu_ && currentGpu_ != -1)
            selected = currentGpu_;
    if (model_->currentGPU() != selected) {
        model_->setCurrentGPU(selected);
        GpuChanged(selected);
    }
    refreshNeeded_ = false;
}

int GameManager::BuildMenus(std::vector<MenuEntry>& global, std::vector<MenuEntry>& app) const
{
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    std::vector<Core::GPURecord> gpus;
    for (int bdf : system->GetGPUsBDFs())
        gpus.push_back(system->GetGPU(bdf));
    if (gpus.empty()) {
        // A machine without the maker's GPU: the page has nothing to offer,
        // which is no fault of its own.
        Log::Warning(kComponent, QStringLiteral("No GPU"));
        return -1;
    }
    // Captions name their GPU on a second line when there are several.
    const auto suffix = [&](const Core::GPURecord& gpu) {
        return gpus.size() > 1 ? GpuSuffix(gpu, gpus) : QString();
    };
    int firstBdf = -1;
    const auto add3d = [&](const QString& caption, int bdf) {
        if (firstBdf == -1)
            firstBdf = bdf;
        global.push_back({PageMenuItemModel::Velar3D, MenuText("Global Graphics") + caption, bdf});
        app.push_back({PageMenuItemModel::Velar3D, MenuText("Profile Graphics") + caption, bdf});
    };
    const int switchable = system->GetSwapraType();
    for (const Core::GPURecord& gpu : gpus) {
        if (!gpu.aspects.count(k3dAspect))
            continue;
        // On switchable graphics of type 2 the power-saving GPU's settings
        // are those of the high-performance one, which gets no entry.
        if (switchable == Core::SystemServices::SwapraOvrinWithOtherGpu &&
            gpu.bdf == system->GetSwapraPowerSavingGPU().bdf) {
            add3d(GpuSuffix(system->GetSwapraHighPerfGPU(), gpus), gpu.bdf);
            break;
        }
        add3d(suffix(gpu), gpu.bdf);
    }
    // On type 1 the high-performance GPU has 3D pages of its own, once.
    if (switchable == Core::SystemServices::SwapraTwoOvrinGpus && firstBdf != -1) {
        const Core::GPURecord high = system->GetSwapraHighPerfGPU();
        const bool listed = std::any_of(global.begin(), global.end(),
                                        [&](const MenuEntry& entry) { return entry.bdf == high.bdf; });
        if (!listed)
            add3d(suffix(high), high.bdf);
    }
    for (const Core::GPURecord& gpu : gpus) {
        const bool tuning = gpu.aspects.count(kTuningAspect) || (gpu.present != 1 && gpu.tuningSupported);
        if (gpu.vendorId != kVendorId || !tuning)
            continue;
        global.push_back({PageMenuItemModel::Tunara, MenuText("Global Tunara") + suffix(gpu), gpu.bdf});
        app.push_back({PageMenuItemModel::Tunara, MenuText("Profile Tunara") + suffix(gpu), gpu.bdf});
    }
    Core::ISingleSurface* surface = Core::GetSingleSurface();
    if (surface && surface->IsEasyWydexAvailable(1))
        app.push_back({PageMenuItemModel::Wydex, MenuText("Profile Options"), firstBdf});
    app.push_back({PageMenuItemModel::MetaInfo, MenuText("Profile Properties"), firstBdf});
    return firstBdf;
}

bool GameManager::SameMenu(const QList<QObject*>& shown, const std::vector<MenuEntry>& entries) const
{
    if (shown.size() != static_cast<qsizetype>(entries.size()))
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto* item = qobject_cast<const PageMenuItemModel*>(shown[static_cast<qsizetype>(i)]);
        if (!item || item->menuID() != entries[i].page || item->menuString() != entries[i].text ||
            item->bdf() != entries[i].bdf)
            return false;
    }
    return true;
}

QList<QObject*> GameManager::MenuItems(const std::vector<MenuEntry>& entries) const
{
    QList<QObject*> items;
    for (const MenuEntry& entry : entries)
        items << new PageMenuItemModel(model_, entry.page, entry.text, entry.bdf);
    return items;
}

void GameManager::RefreshGameList()
{
    if (!model_)
        return;
    // What another program saved in the library (a detection run beside the
    // host) shows too.
    const auto library = ServiceLocator::GetGameManagerRuntime()->GetGameDatabase();
    library->TakeInChanges();
    std::vector<RuntimeGame> installed = library->GetInstalledGames();
    std::stable_sort(installed.begin(), installed.end(), [](const RuntimeGame& a, const RuntimeGame& b) {
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });

    // What each entry shows: the global settings first, then the shown games.
    // The global settings are offered while they have a page to open
    // (switchable graphics whose only listed GPU has no 3D settings give
    // them none).
    struct Shown {
        AppModel::Values values;
        bool launchWydex = false;
        int profileFlag = AppModel::NoProfile;
        bool offered = true;
    };
    std::vector<Shown> shown;
    shown.push_back({{QLatin1String(GlobalId), QStringLiteral("Global Settings"), QLatin1String(GlobalId), {},
                      QLatin1String(GlobalId), {}, {}, {}, QLatin1String(GlobalId)},
                     false,
                     AppModel::NoProfile,
                     !model_->globalMenu().isEmpty()});
    QHash<QString, RuntimeGame*> copies;
    storeState_ = StoreState();
    for (RuntimeGame& game : installed) {
        if (game.hidden)
            continue;
        const QString iconSource = game.image_info.isEmpty() ? game.exe_path : game.image_info;
        const QString profileKey = ProfileKey(game);
        const int flag = ProfileFlag(game);
        shown.push_back({{game.id, game.title, game.exe_path, game.arguments, QStringLiteral("file:///") + iconSource,
                          IdText(game.steam_id), IdText(game.uplay_id), IdText(game.origin_id), profileKey},
                         game.wydex_enabled && game.useWydex,
                         flag});
        // The page's copy of a game it keeps stays where it is (the settings
        // pages hold it), with the library's values.
        RuntimeGame* copy = games_.take(game.id);
        if (copy)
            *copy = std::move(game);
        else
            copy = new RuntimeGame(std::move(game));
        copies.insert(copy->id, copy);
    }
    qDeleteAll(games_);
    games_ = std::move(copies);

    // The entries that show the same game as before stay, and with them their
    // tiles; the list is handed over only when its entries changed, after the
    // restore of factory defaults every one anew.
    const QList<QObject*> before = model_->apps();
    // An entry that is not offered (the global settings without a page) is
    // kept in the page's entries only, not in the list.
    const QHash<QString, AppModel*> previous = appModels_;
    QHash<QString, AppModel*> kept;
    if (!rebuildAll_)
        kept = previous;
    QList<QObject*> apps;
    appModels_.clear();
    for (const Shown& entry : shown) {
        AppModel* app = kept.value(entry.values.guid);
        // The list deletes what it no longer holds: an entry it lets go of
        // is not kept.
        if (app && !entry.offered && before.contains(app))
            app = nullptr;
        if (app && app->values() == entry.values) {
            app->setLaunchWydex(entry.launchWydex);
            app->setProfileFlag(entry.profileFlag);
        } else {
            app = new AppModel(model_, this, entry.values);
            app->AssignLaunchWydex(entry.launchWydex);
            app->AssignProfileFlag(entry.profileFlag);
        }
        appModels_.insert(entry.values.guid, app);
        if (entry.offered)
            apps << app;
    }
    // The list lets go of the entries it held; those it never held go here.
    for (AppModel* old : previous)
        if (!before.contains(old) && appModels_.value(old->guid()) != old)
            old->deleteLater();
    if (apps != before)
        model_->setApps(apps);
    else
        model_->UpdateHasCustomizedApps();
    rebuildAll_ = false;

    RuntimeGame* current = currentApp_ == QLatin1String(GlobalId) ? nullptr : Copy(currentApp_);
    if (currentApp_ != QLatin1String(GlobalId) && !current) {
        currentApp_.clear();
        DropProfileModels();
    }
    tunaraUI_->SetCurrentGame(current);
    frameRateHolder_->SetCurrentGame(current);
}

void GameManager::DropProfileModels()
{
    if (!model_ || (!model_->velarProfile() && !model_->tunaraProfile() && !model_->frameRateProfile()))
        return;
    model_->setVelarProfile(nullptr);
    model_->setTunaraProfile(nullptr);
    model_->setFrameRateProfile(nullptr);
}

void GameManager::GpuChanged(int bdf)
{
    Log::DebugF(kComponent, "gpuChanged %d", bdf);
    if (bdf == currentGpu_)
        return;
    currentGpu_ = bdf;
    if (bdf == -1 || currentApp_.isEmpty())
        return;
    RebuildProfileModels();
}

void GameManager::AppChanged(const QString& guid)
{
    Log::Debug(kComponent, QStringLiteral("appChanged %1").arg(guid));
    if (guid == currentApp_)
        return;
    currentApp_ = guid;
    if (currentGpu_ == -1 || guid.isEmpty() || !appModels_.contains(guid))
        return;
    RebuildProfileModels();
}

void GameManager::RebuildProfileModels()
{
    if (!model_)
        return;
    const bool global = currentApp_ == QLatin1String(GlobalId);
    RuntimeGame* game = global ? nullptr : Copy(currentApp_);
    const AppModel* entry = appModels_.value(currentApp_);
    if (!entry || (!global && !game)) {
        DropProfileModels();
        return;
    }
    model_->setVelarProfile(velarUI_->CreateProfileModel(model_, entry->profilePath(), currentGpu_));
    model_->setTunaraProfile(tunaraUI_->CreateProfileModel(model_, game, currentGpu_));
    model_->setFrameRateProfile(frameRateHolder_->CreateProfileModel(model_, game, currentGpu_));
}

// The page's copies.

const RuntimeGame* GameManager::GameCopy(const QString& guid) const
{
    return Copy(guid);
}

AppModel* GameManager::Entry(const QString& guid) const
{
    return appModels_.value(guid);
}

RuntimeGame* GameManager::Copy(const QString& guid) const
{
    return games_.value(guid);
}

void GameManager::ClearGames()
{
    appModels_.clear();
    qDeleteAll(games_);
    games_.clear();
}

} // namespace UI_GameManager
