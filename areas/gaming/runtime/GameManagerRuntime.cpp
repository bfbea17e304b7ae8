#include "areas/gaming/runtime/GameManagerRuntime.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameJson.h"
#include "areas/gaming/runtime/InstalledGamesDetector.h"
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/runtime/VelarKeys.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "platform/Thread.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>

namespace Runtime {

namespace {

namespace GameJson = Runtime_GameManager::GameJson;
using Runtime_GameManager::InstalledGamesDetector;
using Runtime_GameManager::ResearchedGameDatabase;
using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr int kGameLibrary = ComponentId::GameManagerRuntime;
constexpr int kDefaultRevertDelay = 5000;
// The first argument of the interception calls.
constexpr int kInterceptionScope = 1;

constexpr std::array<std::uint32_t, 4> kLifetimeEvents = {KX_EVENT_RESTORE_FACTORY_DEFAULTS, KX_EVENT_GPUS_DIRTY,
                                                          KX_EVENT_GD_MULTIGPU, KX_EVENT_GAMES_GPU_CHANGES_TAKEN};
constexpr std::array<std::uint32_t, 2> kStartStopEvents = {KX_EVENT_GD_QORRSTART, KX_EVENT_GD_QORRSTOP};

Core::EventManager* GameEvents()
{
    return ServiceLocator::GetEventManager();
}

// An interception entry: the name cut to 255 characters, pid and state 0.
VyxAppStartStopInfo InterceptionEntry(const QString& name, int nameType)
{
    VyxAppStartStopInfo entry{};
    const int length = std::min<int>(name.size(), static_cast<int>(std::size(entry.name)) - 1);
    std::memcpy(entry.name, name.utf16(), static_cast<std::size_t>(length) * sizeof(entry.name[0]));
    entry.nameType = nameType;
    Log::Debug(kGameLibrary, name.left(length));
    return entry;
}

bool HasSwitchedOnSettings(const RuntimeGame& game)
{
    return game.profileCustomized && game.profileEnabled && !game.hidden &&
           (game.wydex_enabled || game.tunara_enabled || game.framerate_enabled || game.appDisplayScalingSet);
}

std::vector<VyxAppStartStopInfo> InterceptionList(const std::vector<RuntimeGame>& games)
{
    std::vector<VyxAppStartStopInfo> entries;
    for (const RuntimeGame& game : games) {
        if (!HasSwitchedOnSettings(game))
            continue;
        if (!game.exe_path.isEmpty())
            entries.push_back(InterceptionEntry(GameJson::FileName(game.exe_path), VYX_APP_NAME_EXECUTABLE));
        if (game.steam_id != -1)
            entries.push_back(InterceptionEntry(QStringLiteral("steamappid=%1").arg(game.steam_id), VYX_APP_NAME_STORE_KEY));
        if (game.uplay_id != -1)
            entries.push_back(InterceptionEntry(QStringLiteral("upc_product_id=%1").arg(game.uplay_id), VYX_APP_NAME_STORE_KEY));
        if (game.origin_id != -1)
            entries.push_back(InterceptionEntry(QStringLiteral("contentid=%1").arg(game.origin_id), VYX_APP_NAME_STORE_KEY));
    }
    return entries;
}

bool SameEntries(const std::vector<VyxAppStartStopInfo>& a, const std::vector<VyxAppStartStopInfo>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(VyxAppStartStopInfo)) == 0);
}

// A write of the interception the driver refused: logged with what was
// asked; the driver keeps what it had.
int InterceptionWrite(int result, const char* what)
{
    return Log::DriverRefused(kGameLibrary, result, QLatin1String(what), QStringLiteral("what it reported before"));
}

int SetInterception(bool on)
{
    const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterception_Set, kInterceptionScope,
                                    Platform::CurrentProcessId(), on ? 1 : 0);
    return InterceptionWrite(result, on ? "to report the starts and ends of the games with settings of their own"
                                        : "to stop reporting the starts and ends of applications");
}

} // namespace

GameManagerRuntime::GameManagerRuntime() : BasicRuntime(kGameLibrary, nullptr)
{
}

// Destroy has waited for the detections; a runtime never destroyed waits
// here.
GameManagerRuntime::~GameManagerRuntime()
{
    WaitForDetection();
    std::lock_guard lock(detectionLock_);
    if (detectionThread_.joinable())
        detectionThread_.join();
}

void GameManagerRuntime::Subscribe(std::uint32_t eventId)
{
    GameEvents()->RegisterEventHandler(kGameLibrary, static_cast<int>(eventId), &OnEvent, this);
}

void GameManagerRuntime::Unsubscribe(std::uint32_t eventId)
{
    GameEvents()->UnregisterEventHandler(kGameLibrary, static_cast<int>(eventId), this);
}

void GameManagerRuntime::SubscribeStartStop()
{
    for (std::uint32_t id : kStartStopEvents) {
        if (startStopSubscribed_)
            Unsubscribe(id);
        Subscribe(id);
    }
    startStopSubscribed_ = true;
}

int GameManagerRuntime::Initialize()
{
    Runtime_GameManager::BlockTimer timer(QStringLiteral("GameManagerRuntime Initialize"), kGameLibrary);
    for (std::uint32_t id : kLifetimeEvents)
        Subscribe(id);
    // A snapshot left by an earlier run comes back now.
    RevertApplicationProfile(false);
    std::uint32_t delay = 0;
    revertDelay_ = RegistryAccess::ReadDword(RegistryAccess::kHostKey, "RevertDelay", &delay)
                       ? static_cast<int>(delay)
                       : kDefaultRevertDelay;
    gameRunning_ = false;
    trackedProcesses_.clear();

    int result = 0;
    auto library = std::make_shared<RuntimeGameDatabase>(&result);
    library->SetProfileChangedHandler([this] { UpdateAppInterceptionList(); });
    {
        std::lock_guard lock(databasesLock_);
        library_ = library;
    }
    // An unreadable file was moved aside and the library starts empty; the
    // games it held are not lost, so their settings still follow the driver's
    // start and stop reports of this run.
    if (result != 0)
        Log::ErrorF(kGameLibrary, "Failed to initialize Runtime games database");
    SubscribeStartStop();
    UpdateAppInterceptionList();
    return 0;
}

int GameManagerRuntime::Preload()
{
    Runtime_GameManager::BlockTimer timer(QStringLiteral("GameManagerRuntime Preload"), kGameLibrary);
    int result = 0;
    auto known = std::make_shared<ResearchedGameDatabase>(&result);
    {
        std::lock_guard lock(databasesLock_);
        known_ = known;
    }
    if (result != 0)
        Log::ErrorF(kGameLibrary, "Failed to load researched games database");
    else
        DetectInstalledGames(false);

    if (auto library = GetGameDatabase()) {
        AddUserApplications(*library);
        library->Save();
    }
    // An Unload switched interception off and emptied the list sent: the
    // driver gets it again, or no game would be reported any more.
    UpdateAppInterceptionList();
    return 1;
}

// The driver's applications with a 3D profile of their own become games of
// the library, keyed by their path; known ones are merged, not added twice.
void GameManagerRuntime::AddUserApplications(RuntimeGameDatabase& library)
{
    static const QRegularExpression disabled(QStringLiteral(":disabled"), QRegularExpression::CaseInsensitiveOption);
    for (const VelarAppProfile& application :
         ServiceLocator::GetVelar3DRuntime()->GetApplications(QLatin1String(Velar::kUserArea))) {
        QString path = application.path + application.fileName;
        path.remove(disabled);
        if (library.FindByStoreKey(path).IsValid())
            continue;
        auto game = std::make_unique<RuntimeGame>();
        game->exe_path = path;
        game->title = GameJson::FileName(path).section(QLatin1Char('.'), 0, 0);
        // Each application says where it went: none is left out silently.
        const QByteArray shown = path.left(512).toUtf8();
        switch (library.AddGame(game, false)) {
        case 0:
            Log::DebugF(kGameLibrary, "Application %s of the driver's profiles added", shown.constData());
            break;
        case -2:
            Log::DebugF(kGameLibrary, "Application %s of the driver's profiles is a stored game", shown.constData());
            break;
        default:
            Log::WarningF(kGameLibrary, "Application %s of the driver's profiles left out of the library",
                          shown.constData());
            break;
        }
    }
}

void GameManagerRuntime::Unload()
{
    Log::DebugF(kGameLibrary, "Game manager unload.");
    {
        // The next update hands the list over again, switching interception
        // back on.
        std::lock_guard lock(sentListLock_);
        sentList_.clear();
        // Switched off, the driver would not report the end of a followed
        // game, whose settings would then stay.
        if (VyxApi::Bound(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterception_Set) && !gameRunning_)
            Log::DebugF(kGameLibrary, "Vyx2_ApplicationProfiles_AppInterception_Set 0 ret %d", SetInterception(false));
    }
    std::lock_guard lock(databasesLock_);
    known_.reset();
}

void GameManagerRuntime::Destroy()
{
    Log::DebugF(kGameLibrary, "Destroy");
    // A revert that did not run stays on disk for the next start.
    CancelRevertTimer();
    if (startStopSubscribed_) {
        for (std::uint32_t id : kStartStopEvents)
            Unsubscribe(id);
        startStopSubscribed_ = false;
    }
    // The library is called outside the runtime's lock: its own lock is held
    // while it calls the handler, which takes the runtime's.
    std::shared_ptr<RuntimeGameDatabase> library;
    {
        std::lock_guard lock(databasesLock_);
        library.swap(library_);
    }
    if (library)
        library->SetProfileChangedHandler({});
    // Queued runs now find no library; the run in progress ends here, while
    // the singletons it uses still exist.
    WaitForDetection();
    for (std::uint32_t id : kLifetimeEvents)
        Unsubscribe(id);
    gpuChangeMarked_ = gpuChangeAgain_ = false;
}

void GameManagerRuntime::Pause()
{
    Log::DebugF(kGameLibrary, "Pause");
}

void GameManagerRuntime::Unpause()
{
    Log::DebugF(kGameLibrary, "Unpause");
}

std::shared_ptr<RuntimeGameDatabase> GameManagerRuntime::GetGameDatabase()
{
    std::lock_guard lock(databasesLock_);
    return library_;
}

std::shared_ptr<ResearchedGameDatabase> GameManagerRuntime::GetKnownGames()
{
    std::lock_guard lock(databasesLock_);
    return known_;
}

void GameManagerRuntime::DetectInstalledGames(bool force)
{
    bool benchmark = false;
    if (ServiceLocator::GetPreferences()->GetBenchmark(&benchmark) && benchmark) {
        WaitForDetection();
        RunDetections(force);
        return;
    }
    std::lock_guard lock(detectionLock_);
    if (detectionRunning_) {
        detectionQueued_ = true;
        queuedForce_ = queuedForce_ || force;
        return;
    }
    // The previous worker has ended its last run; it only has to return.
    if (detectionThread_.joinable())
        detectionThread_.join();
    detectionRunning_ = true;
    detectionThread_ = std::thread([this, force] {
        bool nextForce = force;
        for (;;) {
            RunDetections(nextForce);
            std::lock_guard lock(detectionLock_);
            if (!detectionQueued_) {
                detectionRunning_ = false;
                detectionIdle_.notify_all();
                return;
            }
            nextForce = queuedForce_;
            detectionQueued_ = queuedForce_ = false;
        }
    });
}

void GameManagerRuntime::RunDetections(bool force)
{
    std::shared_ptr<RuntimeGameDatabase> library;
    std::shared_ptr<ResearchedGameDatabase> known;
    {
        std::lock_guard lock(databasesLock_);
        library = library_;
        known = known_;
    }
    if (!library || !known)
        return;
    InstalledGamesDetector(library.get(), known.get()).Detect(force);
}

void GameManagerRuntime::WaitForDetection()
{
    std::unique_lock lock(detectionLock_);
    detectionIdle_.wait(lock, [this] { return !detectionRunning_; });
}

void GameManagerRuntime::UpdateAppInterceptionList()
{
    const std::shared_ptr<RuntimeGameDatabase> library = GetGameDatabase();
    std::vector<VyxAppStartStopInfo> entries = InterceptionList(library ? library->GetInstalledGames()
                                                                        : std::vector<RuntimeGame>{});
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterception_Set) ||
        !VyxApi::Bound(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterceptionList_Set))
        return;
    std::lock_guard lock(sentListLock_);
    if (!sentList_.empty() && SameEntries(sentList_, entries))
        return;
    sentList_ = std::move(entries);
    if (sentList_.empty()) {
        // Kept on while a game is followed, so that its end is reported; the
        // game's end updates the list again and switches interception off.
        if (!gameRunning_)
            Log::DebugF(kGameLibrary, "Vyx2_ApplicationProfiles_AppInterception_Set 0 ret %d", SetInterception(false));
        return;
    }
    const int on = SetInterception(true);
    Log::DebugF(kGameLibrary, "Vyx2_ApplicationProfiles_AppInterception_Set 1, ret %d", on);
    const int count = static_cast<int>(sentList_.size());
    const int result = InterceptionWrite(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterceptionList_Set,
                                                      kInterceptionScope, count, sentList_.data()),
                                         "the list of games whose starts and ends it reports");
    Log::DebugF(kGameLibrary, "Vyx2_ApplicationProfiles_AppInterceptionList_Set numOfApps %d ret %d", count, result);
    // A list the driver did not take is handed over again at the next
    // update.
    if (on != VYX_OK || result != VYX_OK)
        sentList_.clear();
}

// Every game's own settings switched off and its profile on again; the
// values it saved stay in its record, each its own. One pass over the
// library, one save, one interception list, whatever its size: any local
// process can post the restore, and the main thread waits for it. The tuning
// and frame-rate runtimes reset the driver on the same event: a game running
// now does not bring the values from before it back when it ends.
void GameManagerRuntime::RestoreFactoryDefaults()
{
    DropSnapshotValues();
    const std::shared_ptr<RuntimeGameDatabase> library = GetGameDatabase();
    if (!library)
        return;
    library->SwitchOffAllProfiles();
    library->Save();
    UpdateAppInterceptionList();
}

// Subscribing anew registers the driver's start and stop reports with the
// library again, which then needs the list again too.
void GameManagerRuntime::FollowGpuChange()
{
    SubscribeStartStop();
    {
        std::lock_guard lock(sentListLock_);
        sentList_.clear();
    }
    UpdateAppInterceptionList();
}

// GPU changes come in bursts (a driver restart, a hot-plug, or any local
// process posting them): a change is followed at once, and a mark posted
// behind it; the changes that come before the mark are followed once more
// when it is taken, so a burst costs two rounds rather than one per change.
// Without an event window each change is followed on its own.
void GameManagerRuntime::OnGpuChange()
{
    if (gpuChangeMarked_) {
        gpuChangeAgain_ = true;
        return;
    }
    FollowGpuChange();
    gpuChangeMarked_ = GameEvents()->PostEvent(KX_EVENT_GAMES_GPU_CHANGES_TAKEN, 0, 0);
}

// A mark this runtime did not post (another process's) finds none pending.
void GameManagerRuntime::OnGpuChangesTaken()
{
    if (!gpuChangeMarked_)
        return;
    gpuChangeMarked_ = false;
    if (!gpuChangeAgain_)
        return;
    gpuChangeAgain_ = false;
    OnGpuChange();
}

int GameManagerRuntime::OnEvent(const EventArgs* args)
{
    auto* runtime = args ? static_cast<GameManagerRuntime*>(args->context) : nullptr;
    if (!runtime)
        return 0;
    if (runtime->revertTimerId_ != 0 && args->eventId == static_cast<std::uint32_t>(runtime->revertTimerId_)) {
        runtime->OnRevertTimer();
        return 0;
    }
    switch (args->eventId) {
    case KX_EVENT_GD_QORRSTART:
    case KX_EVENT_GD_QORRSTOP:
        runtime->OnStartStopEvent();
        break;
    case KX_EVENT_RESTORE_FACTORY_DEFAULTS:
        runtime->RestoreFactoryDefaults();
        break;
    case KX_EVENT_GD_MULTIGPU:
    case KX_EVENT_GPUS_DIRTY:
        runtime->OnGpuChange();
        break;
    case KX_EVENT_GAMES_GPU_CHANGES_TAKEN:
        runtime->OnGpuChangesTaken();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace Runtime

Runtime::GameManagerRuntime* ServiceLocator::GetGameManagerRuntime()
{
    return Get<Runtime::GameManagerRuntime, Place::GameManagerRuntime>();
}
