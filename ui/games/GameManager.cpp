/*
 * Turns the machine's GPUs and the game library into menus and list entries for the gaming page's
 * model, and carries out the user's actions there. Refresh builds the menus, then the list, then
 * settles the selected game and GPU, and RebuildProfileModels makes the settings models for that
 * pair. RefreshGameList keeps its own copy of each listed game beside the entry shown, both found
 * by the game's id; profile actions change that copy and then store it. GPU, display and list
 * events refresh a visible page at once and otherwise set a flag that Show reads. ConnectModel
 * creates the model and Unload gives it up.
 */
#include "ui/games/GameManager.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/FeatureServices.h"
#include "core/host/SystemServices.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"
#include "runtime/games/GameManagerRuntime.h"
#include "runtime/games/InstalledGamesDetector.h"
#include "runtime/games/ResearchedGameDatabase.h"
#include "runtime/games/RuntimeGameDatabase.h"
#include "runtime/graphics/Velar3DRuntime.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/games/GameImageProvider.h"
#include "ui/graphics/GameProfileStore.h"
#include "ui/graphics/FrameRateUI.h"
#include "ui/graphics/TunaraUI.h"
#include "ui/graphics/VelarUI.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml>

#include <algorithm>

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
// Looked up in a GPU record's aspects; the 3D loop in Refresh skips a GPU that lacks it.
constexpr int k3dAspect = 1;
constexpr int kTuningAspect = 3;

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kPageEvents = {
    KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, KX_EVENT_RESTORE_FACTORY_DEFAULTS, KX_EVENT_GPUS_DIRTY,
    KX_EVENT_GD_MULTIGPU,                  KX_EVENT_DISPLAYS_DIRTY,           KX_EVENT_GAMES_LIST_CHANGED,
};

// The context is fixed, so a caption is translated only if the catalogue lists it under
// "GameManager"; otherwise the text comes back as given.
QString MenuText(const char* text)
{
    return QCoreApplication::translate("GameManager", text);
}

// The second line of a caption naming the GPU, when there are several.
QString GpuSuffix(const Core::GPURecord& gpu)
{
    return QStringLiteral("\n(%1)").arg(QString::fromStdString(gpu.GetAdapterName()));
}

// An id of -1 means the game is not from that store, and the entry then carries an empty text.
QString IdText(int id)
{
    return id == -1 ? QString() : QString::number(id);
}

// The key of a game's 3D settings: its executable, else its store id.
QString ProfileKey(const RuntimeGame& game)
{
    // The first identity found wins, so a store game with a known executable is still keyed by its
    // path. Without one, a steam_id of 220 gives "steamappid:220". A game with none of them gets
    // an empty key.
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

// The Windows path of a file the user picked: a file URL, a path of this
// machine, or a Windows path already. Empty when none of them.
QString PickedWindowsPath(QString picked)
{
    if (picked.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        picked = QUrl(picked).toLocalFile();
        // "file:///C:/x" is the Windows path "C:/x".
        if (picked.size() > 2 && picked.at(0) == QLatin1Char('/') && picked.at(2) == QLatin1Char(':'))
            picked.remove(0, 1);
    }
    // With drive paths already stripped of their slash, a leading one now means this machine's own
    // file system. A path with no Windows equivalent yields an empty result, which AddGame logs.
    if (picked.startsWith(QLatin1Char('/'))) {
        const auto windows = Platform::ToWindowsPath(picked.toStdString());
        return windows ? QString::fromStdString(*windows) : QString();
    }
    picked.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return picked;
}

// Windows runs a file as a program by its suffix.
bool IsProgram(const QFileInfo& file)
{
    // The suffix is compared in lower case, so "GAME.EXE" counts. A file with another suffix still
    // passes when the file system marks it executable, while a folder fails at isFile.
    static const QStringList programs = {QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                         QStringLiteral("cmd")};
    return file.isFile() && (programs.contains(file.suffix().toLower()) || file.isExecutable());
}

// Asked of the runtime on each call. Callers that change and then save hold the result in a local,
// so that both steps reach the same database.
std::shared_ptr<Runtime_GameManager::RuntimeGameDatabase> Library()
{
    return ServiceLocator::GetGameManagerRuntime()->GetGameDatabase();
}

} // namespace

// The event subscription gets this object as its context, which OnEvent casts back. No model
// exists yet: ConnectModel makes it, and methods that need one test model_ first.
GameManager::GameManager()
    : events_(kComponent, kPageEvents, &GameManager::OnEvent, this),
      velarUI_(std::make_unique<VelarUI>()),
      frameRateHolder_(std::make_unique<FrameRateUI>()),
      tunaraUI_(std::make_unique<TunaraUI>())
{
    // The static's initialiser runs once per process, however many pages are constructed; the
    // comma expression only gives it a value to hold.
    static const bool resourcesReady = (InitGamingResources(), true);
    (void)resourcesReady;
}

GameManager::~GameManager()
{
    // Both holders were handed a pointer into games_, so they must let go of it before ClearGames
    // deletes the copies.
    tunaraUI_->SetCurrentGame(nullptr);
    frameRateHolder_->SetCurrentGame(nullptr);
    ClearGames();
}

// The lifecycle.

void GameManager::RegisterQmlTypes()
{
    UI_Common::KXApplicationItem::RegisterType();
    // The lambda runs on the first call only, so the two types below are registered once per
    // process.
    static const bool registered = [] {
        // Documents may use this type and its page ids but not create one; Refresh makes the
        // items.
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
    // Changes that happened while the events were unsubscribed are caught up through the flag: the
    // next Show sees it and refreshes.
    events_.Subscribe();
    refreshNeeded_ = true;
}

std::vector<int> GameManager::GetPrerequisiteRuntimes() const
{
    return GamingTile::PrerequisiteRuntimes();
}

int GameManager::ConnectModel(QQmlContext* context, int)
{
    // Both selections are reset before Refresh. A GPU kept from an earlier page could be selected
    // again, and GpuChanged would then see no change and build no settings models for the new
    // page.
    currentApp_.clear();
    currentGpu_ = -1;
    model_ = new GameManagerModel(QCoreApplication::instance(), this);
    model_->setEulaProfile(CreateEulaModel(tunaraUI_.get(), model_));
    model_->setEulaIsOK(static_cast<ITunaraUI*>(tunaraUI_.get())->IsEulaAccepted());
    // Comes before the model is given to the context, so documents find menus and games already
    // filled in.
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
    // Last, so that an event finds the model complete.
    events_.Attach();
    return 0;
}

void GameManager::Show(int)
{
    if (!model_)
        return;
    // Done before the model turns visible, so the page does not open on stale lists. From then on
    // HandleEvent refreshes directly instead of setting the flag.
    if (refreshNeeded_)
        Refresh();
    model_->setVisible(true);
    emit model_->show();
}

void GameManager::Hide(int)
{
    if (model_)
        emit model_->hide();
}

QString GameManager::GetQmlUrl(int shellId) const
{
    // The launcher is the one shell with a document, in line with GetHostShellIds; another shell
    // gets an empty address.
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
    // Events go first, so that none is handled while the page is being taken apart.
    events_.Detach();
    tunaraUI_->ClearRuntimeData();
    if (model_)
        emit model_->doClose();
    // The holders release their game before ClearGames deletes it, as in the destructor.
    tunaraUI_->SetCurrentGame(nullptr);
    frameRateHolder_->SetCurrentGame(nullptr);
    ClearGames();
    // The documents bound to the model go with the shell's context, and the
    // model after them: no binding is left reading a model that is gone.
    if (model_ && context_)
        QObject::connect(context_, &QObject::destroyed, model_, &QObject::deleteLater);
    else if (model_)
        model_->deleteLater();
    // The old model may live on until the context is destroyed, but from here the page treats it
    // as gone: Refresh, Show and RebuildProfileModels return early.
    model_ = nullptr;
    context_ = nullptr;
}

// Events.

int GameManager::OnEvent(const EventArgs* args)
{
    // The context is the page passed to the subscription in the constructor.
    static_cast<GameManager*>(args->context)->HandleEvent(args->eventId);
    return 0;
}

void GameManager::HandleEvent(std::uint32_t eventId)
{
    switch (eventId) {
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        // The cached 3D profiles are dropped first, so that the models built later read fresh
        // values. The page itself is only marked for its next refresh.
        velarUI_->RemoveCachedProfile(QString());
        refreshNeeded_ = true;
        break;
    case KX_EVENT_GD_MULTIGPU:
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_DISPLAYS_DIRTY:
    case KX_EVENT_GAMES_LIST_CHANGED:
        // A hidden page only notes that it is out of date, so a burst of events costs it a single
        // refresh at the next Show.
        if (model_ && model_->visible())
            Refresh();
        else
            refreshNeeded_ = true;
        break;
    case KX_EVENT_GAME_MANAGER_PROFILE_CHANGED:
        velarUI_->RemoveCachedProfile(QString());
        // Only the 3D settings model is rebuilt; the list and the other two settings models stay.
        // With no game selected Entry gives null, and the work is left to the next refresh.
        if (AppModel* entry = Entry(currentApp_); model_ && model_->visible() && entry)
            model_->setVelarProfile(velarUI_->CreateProfileModel(model_, entry->profilePath(), currentGpu_));
        else
            refreshNeeded_ = true;
        break;
    default: break;
    }
}

// The menus and the list.

void GameManager::Refresh()
{
    // The steps below depend on their order: menus, then the game list, then the current game,
    // then the current GPU.
    if (!model_)
        return;
    Log::Debug(kComponent, QStringLiteral("refresh"));
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    const std::vector<int> bdfs = system->GetGPUsBDFs();
    // GPU names are added to captions only when there is more than one to tell apart.
    const bool several = bdfs.size() > 1;
    int firstBdf = -1;
    QList<QObject*> global;
    QList<QObject*> app;
    // Keeps the two menus in step: the same page and GPU go into both, under different captions.
    // This is why the selection check at the end need only search the global menu.
    auto addPair = [&](PageMenuItemModel::GameManagerPageIds page, const char* globalText, const char* appText,
                       const QString& suffix, int bdf) {
        global << new PageMenuItemModel(model_, page, MenuText(globalText) + suffix, bdf);
        app << new PageMenuItemModel(model_, page, MenuText(appText) + suffix, bdf);
    };
    if (bdfs.empty()) {
        Log::Error(kComponent, QStringLiteral("No GPU"));
    } else {
        const int switchable = system->GetSwapraType();
        bool found3d = false;
        for (int bdf : bdfs) {
            const Core::GPURecord gpu = system->GetGPU(bdf);
            if (!gpu.aspects.count(k3dAspect))
                continue;
            found3d = true;
            QString suffix = several ? GpuSuffix(gpu) : QString();
            // On switchable graphics of type 2 the power-saving GPU's settings
            // are those of the high-performance one, which gets no entry.
            const bool powerSaving = switchable == 2 && gpu.bdf == system->GetSwapraPowerSavingGPU().bdf;
            // Set even when a single GPU is listed. The caption names the high-performance GPU
            // while the entry still carries the power-saving GPU's bdf.
            if (powerSaving)
                suffix = GpuSuffix(system->GetSwapraHighPerfGPU());
            // The first GPU with a 3D page becomes the default selection; -1 remains when there is
            // none.
            if (firstBdf == -1)
                firstBdf = gpu.bdf;
            addPair(PageMenuItemModel::Velar3D, "Global Graphics", "Profile Graphics", suffix, gpu.bdf);
            // GPUs later in the list get no 3D entry of their own.
            if (powerSaving)
                break;
        }
        // On type 1 the high-performance GPU gets its own pair after the listed ones, provided one
        // of those had 3D settings.
        if (switchable == 1 && found3d) {
            const Core::GPURecord high = system->GetSwapraHighPerfGPU();
            if (firstBdf == -1)
                firstBdf = high.bdf;
            addPair(PageMenuItemModel::Velar3D, "Global Graphics", "Profile Graphics",
                    several ? GpuSuffix(high) : QString(), high.bdf);
        }
        // A second pass, so that tuning pages follow all the 3D pages instead of alternating with
        // them GPU by GPU.
        for (int bdf : bdfs) {
            const Core::GPURecord gpu = system->GetGPU(bdf);
            const bool tuning = gpu.aspects.count(kTuningAspect) || (gpu.present != 1 && gpu.tuningSupported);
            if (gpu.vendorId != kVendorId || !tuning)
                continue;
            addPair(PageMenuItemModel::Tunara, "Global Tunara", "Profile Tunara", several ? GpuSuffix(gpu) : QString(),
                    gpu.bdf);
        }
        Core::ISingleSurface* surface = Core::GetSingleSurface();
        // The surface may be null, and the entry then stays out. This page and the properties page
        // exist per game, so they are added to the game menu alone.
        if (surface && surface->IsEasyWydexAvailable(1))
            app << new PageMenuItemModel(model_, PageMenuItemModel::Wydex, MenuText("Profile Options"), firstBdf);
        app << new PageMenuItemModel(model_, PageMenuItemModel::MetaInfo, MenuText("Profile Properties"), firstBdf);
    }
    // The menus must be set before RefreshGameList, which looks at the global menu to decide
    // whether to offer the global settings. The model disposes of the items it held before.
    model_->setGlobalMenu(global);
    model_->setAppMenu(app);
    RefreshGameList();
    // RefreshGameList clears currentApp_ when that game is no longer listed, so the model may
    // still name it here and has to follow.
    if (model_->currentApp() != currentApp_) {
        model_->setCurrentApp(currentApp_);
        AppChanged(currentApp_);
    }
    // A selected GPU that still has pages stays selected (the page shows its
    // settings and its menu entry is marked); else the first 3D GPU.
    int selected = firstBdf;
    // For example, with GPUs 256 and 512 listed and 512 selected, 512 stays; once it has no page
    // left, the choice falls back to firstBdf. The -1 test keeps "nothing selected" from matching
    // an item.
    for (QObject* item : std::as_const(global))
        if (static_cast<PageMenuItemModel*>(item)->bdf() == currentGpu_ && currentGpu_ != -1)
            selected = currentGpu_;
    // GpuChanged rebuilds the settings models, so when the selection holds, the ones on show are
    // left in place.
    if (model_->currentGPU() != selected) {
        model_->setCurrentGPU(selected);
        GpuChanged(selected);
    }
    refreshNeeded_ = false;
}

void GameManager::RefreshGameList()
{
    if (!model_)
        return;
    // Pointers obtained earlier from Copy or GameCopy end here. The two holders also keep the old
    // game until SetCurrentGame at the end, so they must not be used in between.
    ClearGames();
    std::vector<RuntimeGame> installed = Library()->GetInstalledGames();
    // Case is ignored, and games whose titles compare equal keep the library's order, so the list
    // does not shuffle between refreshes.
    std::stable_sort(installed.begin(), installed.end(), [](const RuntimeGame& a, const RuntimeGame& b) {
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });

    QList<QObject*> apps;
    // The global settings are an entry without a game behind it: it goes into appModels_ but not
    // into games_. Entry therefore finds it while Copy returns null, which keeps per-game actions
    // such as ResetProfile from touching it.
    auto* global = new AppModel(model_, this,
                                {QLatin1String(GlobalId), QStringLiteral("Global Settings"), QLatin1String(GlobalId), {},
                                 QLatin1String(GlobalId), {}, {}, {}, QLatin1String(GlobalId)});
    global->AssignLaunchWydex(false);
    global->AssignProfileFlag(AppModel::NoProfile);
    appModels_.insert(global->guid(), global);
    // The global settings are offered while they have a page to open
    // (switchable graphics whose only listed GPU has no 3D settings give
    // them none).
    if (!model_->globalMenu().isEmpty())
        apps << global;

    for (RuntimeGame& game : installed) {
        if (game.hidden)
            continue;
        // A game without an image of its own shows the icon of its executable.
        const QString iconSource = game.image_info.isEmpty() ? game.exe_path : game.image_info;
        const QString profileKey = ProfileKey(game);
        auto* entry = new AppModel(model_, this,
                                   {game.id, game.title, game.exe_path, game.arguments,
                                    QStringLiteral("file:///") + iconSource, IdText(game.steam_id),
                                    IdText(game.uplay_id), IdText(game.origin_id), profileKey});
        entry->AssignLaunchWydex(game.wydex_enabled && game.useWydex);
        // A game counts as customised through its own flag or a stored 3D profile. It is in force
        // if either the 3D profile is active or the game's profile is enabled; only an inactive
        // profile together with profileEnabled false reads as switched off.
        int flag = AppModel::NoProfile;
        if (game.profileCustomized || velarUI_->HasProfile(profileKey))
            flag = !velarUI_->IsProfileInactive(profileKey) || game.profileEnabled ? AppModel::ProfileInForce
                                                                                    : AppModel::ProfileSwitchedOff;
        entry->AssignProfileFlag(flag);
        // Taken before the record is moved from on the way into games_, after which game.id can no
        // longer be relied on.
        const QString guid = game.id;
        appModels_.insert(guid, entry);
        games_.insert(guid, new RuntimeGame(std::move(game)));
        apps << entry;
    }
    model_->setApps(apps);

    // Null stands for two cases, the global settings and a game that is not listed; only the
    // second clears the selection and its settings models.
    RuntimeGame* current = currentApp_ == QLatin1String(GlobalId) ? nullptr : Copy(currentApp_);
    if (currentApp_ != QLatin1String(GlobalId) && !current) {
        currentApp_.clear();
        DropProfileModels();
    }
    // Points the holders at the new copy, the old one having been deleted at the top, or at null
    // for the global settings.
    tunaraUI_->SetCurrentGame(current);
    frameRateHolder_->SetCurrentGame(current);
}

void GameManager::DropProfileModels()
{
    // With no settings model set there is nothing to replace, and returning here spares the
    // documents three change signals.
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
    // Recorded before the next test, so that a GPU chosen while no game is selected is still known
    // when AppChanged comes.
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
    // The counterpart of GpuChanged: whichever of game and GPU is chosen second triggers the
    // build. An id without an entry is remembered, but nothing is built for it.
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
    // For the global settings the game stays null and is passed on as such; the entry still
    // supplies the profile path.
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

// The user's actions.

void GameManager::AddGame(const QString& path)
{
    Log::Debug(kComponent, path);
    QString picked = path;
    // An empty path means the user has yet to choose. The dialog blocks until closed and returns
    // an empty text when cancelled, which is why the error below tests picked as well.
    if (picked.isEmpty()) {
        // The user's desktop of the machine, where Windows' desktop location is.
        const QString desktop = QString::fromStdString(Platform::KnownFolderPath(Platform::KnownFolder::Desktop).string());
        picked = QFileDialog::getOpenFileName(
            nullptr, QCoreApplication::translate("UI_GameManager::GameManagerModel", "Select an application"),
            desktop,
            QCoreApplication::translate("UI_GameManager::GameManagerModel", "Application (*.exe *.url *.lnk)"));
    }
    // Two forms of the path are used: name is the Windows path stored in the record, onDisk the
    // place on this machine where the file is examined.
    const QString name = PickedWindowsPath(picked);
    auto record = std::make_unique<RuntimeGame>();
    const auto onDisk = name.isEmpty() ? std::nullopt : Platform::ResolveWindowsPath(name.toStdString(), Platform::Drives::Any);
    if (!picked.isEmpty() && !onDisk)
        Log::Error(kComponent, QStringLiteral("Cannot add \"%1\": not a path of this machine").arg(picked));
    if (onDisk) {
        const QFileInfo file(QString::fromStdString(onDisk->string()));
        const QString suffix = file.suffix().toLower();
        // Shortcuts are tested before programs, because IsProgram would also accept a link that
        // the file system marks executable.
        if (suffix == QLatin1String("url") || suffix == QLatin1String("lnk")) {
            Runtime_GameManager::InstalledGamesDetector::ResolveShortcut(file, record.get());
        } else if (IsProgram(file)) {
            Runtime_GameManager::ResearchedGame known;
            const auto knownGames = ServiceLocator::GetGameManagerRuntime()->GetKnownGames();
            // A known file name brings the researched title and id. Otherwise the title is the
            // file name without its last suffix, so "My.Game.exe" becomes "My.Game".
            if (knownGames && knownGames->FindByStandaloneExecutable(file.fileName(), known)) {
                record->ovrinId = known.game_id;
                record->title = known.title;
            } else {
                record->title = file.completeBaseName();
            }
            record->exe_path = name;
        }
    }
    auto library = Library();
    library->AddGame(record, true);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::LaunchGame(const QString& guid)
{
    const RuntimeGame* game = Copy(guid);
    if (!game) {
        Log::Debug(kComponent, QStringLiteral("Attempting to launch unknown game %1").arg(guid));
        return;
    }
    QString url;
    // A store id takes precedence over the executable, so such a game starts through its store and
    // the record's arguments are not passed. The stores are tried as Steam, Origin, Uplay.
    if (game->steam_id != -1)
        url = QStringLiteral("steam://rungameid/%1").arg(game->steam_id);
    else if (game->origin_id != -1)
        url = QStringLiteral("origin://launchgame/%1").arg(game->origin_id);
    else if (game->uplay_id != -1)
        url = QStringLiteral("uplay://launch/%1/0").arg(game->uplay_id);
    if (!url.isEmpty()) {
        Platform::ShellOpen(url.toStdString());
        return;
    }
    if (game->exe_path.isEmpty()) {
        Log::Debug(kComponent, QStringLiteral("Attempting to launch game with no executable info"));
        return;
    }
    // The program starts in its own folder. For "C:\Games\a.exe" the last separator is at 8,
    // giving "C:\Games"; for "C:\a.exe" it is at 2, giving "C:", which the next step extends to
    // "C:\". Without a separator the folder stays empty.
    const int folderEnd = std::max(game->exe_path.lastIndexOf(QLatin1Char('\\')), game->exe_path.lastIndexOf(QLatin1Char('/')));
    // A drive's root keeps its separator: "C:" alone is a drive's current folder.
    QString folder = folderEnd > 0 ? game->exe_path.left(folderEnd) : QString();
    if (folder.size() == 2 && folder.at(1) == QLatin1Char(':'))
        folder = game->exe_path.left(folderEnd + 1);
    Platform::ShellOpen(game->exe_path.toStdString(), game->arguments.toStdString(), folder.toStdString());
}

void GameManager::HideGame(const QString& guid)
{
    // The copy and its entry remain until the next RefreshGameList, which skips hidden games.
    if (RuntimeGame* game = Copy(guid)) {
        game->hidden = true;
        auto library = Library();
        library->HideGame(*game);
        library->Save();
    }
    // Done even when no copy was found. The settings models of the hidden game are dropped by the
    // following RefreshGameList, which finds no copy for an empty id.
    if (guid == currentApp_)
        currentApp_.clear();
}

void GameManager::ResetProfile(const QString& guid)
{
    AppModel* entry = Entry(guid);
    RuntimeGame* game = Copy(guid);
    // The global entry has no copy, so this returns for it; resetAll relies on that when it passes
    // the whole list.
    if (!entry || !game)
        return;
    velarUI_->DeleteProfile(entry->profilePath());
    // The game's present settings are handed back together with false, so the values themselves
    // are kept. The frame-rate settings below are treated alike.
    game->SetTunaraSettings(false, game->GetTunaraSettings());
    game->wydex_enabled = false;
    game->useWydex = false;
    game->SetFramerateSettings(false, game->GetFramerateSettings());
    if (currentGpu_ != -1 && !currentApp_.isEmpty()) {
        static_cast<ITunaraUI*>(tunaraUI_.get())->Refresh(currentGpu_);
        frameRateHolder_->Refresh();
    }
    // The flags return to those of an untouched game. Once the 3D profile is gone too,
    // RefreshGameList gives the entry NoProfile.
    game->profileCustomized = false;
    game->profileEnabled = true;
    game->appDisplayScalingSet = false;
    auto library = Library();
    library->UpdateGameProfile(*game);
    library->UpdateProfileFlags(*game);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::ToggleProfileEnabled(const QString& guid, bool value)
{
    AppModel* entry = Entry(guid);
    RuntimeGame* game = Copy(guid);
    // An entry without a profile has nothing to switch, which lets enableAll and disableAll pass
    // every listed id.
    if (!entry || !game || entry->profileFlag() == AppModel::NoProfile)
        return;
    // The second argument is the inverse of the wish: enabling passes false.
    velarUI_->ApplyProfile(entry->profilePath(), !value);
    game->profileEnabled = value;
    auto library = Library();
    library->UpdateProfileFlags(*game);
    library->Save();
    ServiceLocator::GetGameManagerRuntime()->UpdateAppInterceptionList();
}

void GameManager::ToggleLaunchWydex(const QString& guid, bool value)
{
    if (RuntimeGame* game = Copy(guid)) {
        // Both flags are written because RefreshGameList shows the launch option as on only when
        // both are true.
        game->wydex_enabled = game->useWydex = value;
        StoreGameProfile(*game, kComponent);
    }
}

void GameManager::SetAppDisplayScalingValue(const QString& guid)
{
    if (RuntimeGame* game = Copy(guid)) {
        // Only records that a value was set for this game; ResetProfile takes the mark back.
        game->appDisplayScalingSet = true;
        StoreGameProfile(*game, kComponent);
    }
}

void GameManager::DeleteShaderCache()
{
    ServiceLocator::GetVelar3DRuntime()->DeleteShaderCache();
}

void GameManager::ScanGames()
{
    ServiceLocator::GetGameManagerRuntime()->DetectInstalledGames(true);
}

// The page's copies.

const RuntimeGame* GameManager::GameCopy(const QString& guid) const
{
    // The page keeps ownership. The pointer holds until the games are next cleared, by a list
    // refresh or by Unload, and is null for an unknown id.
    return Copy(guid);
}

AppModel* GameManager::Entry(const QString& guid) const
{
    // Gives null for an unknown id without adding it. The entries are children of the model;
    // appModels_ merely indexes them.
    return appModels_.value(guid);
}

RuntimeGame* GameManager::Copy(const QString& guid) const
{
    return games_.value(guid);
}

void GameManager::ClearGames()
{
    // Entries are only forgotten here, since the model owns them and disposes of replaced ones in
    // setApps. The game copies belong to the page and are deleted.
    appModels_.clear();
    qDeleteAll(games_);
    games_.clear();
}

} // namespace UI_GameManager
