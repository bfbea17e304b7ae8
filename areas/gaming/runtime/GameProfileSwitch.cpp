// The game library's own settings while a game runs: the driver's start and
// stop reports, the snapshot of the global state in gmrevert.blb, the switch
// to the game's tuning, frame-rate and single-surface settings, and the
// revert RevertDelay ms after the last followed process ended (main thread);
// the user's global changes meanwhile, kept in the snapshot (any thread).
#include "areas/gaming/runtime/GameManagerRuntime.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameJson.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "core/host/Preferences.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace Runtime {

namespace {

namespace GameJson = Runtime_GameManager::GameJson;
using Runtime_GameManager::BlockTimer;
using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr int kSwitchComponent = ComponentId::GameManagerRuntime;
// The first argument of the start and stop calls.
constexpr int kStartStopScope = 1;
// Single large surface mode: the quick setup.
constexpr int kQuickSurface = 1;

QString RevertFile()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFile(QStringLiteral("gmrevert.blb"));
}

QString NameOf(const TrackedProcess& process)
{
    return QString::fromUtf16(process.name);
}

// Whether a game's start switches anything in. A game without (its own
// settings all switched off, a restore of factory defaults among the ways,
// and still reported by a driver that keeps an older list) is not switched
// in: the snapshot taken and switched back at its end would only undo what
// other programs changed meanwhile.
bool BringsOwnSettings(const RuntimeGame& game)
{
    return game.profileCustomized && game.profileEnabled &&
           (game.tunara_enabled || game.framerate_enabled || (game.wydex_enabled && game.useWydex));
}

// The surface, only when the game asks for it and none is active; true
// when this switched it on.
bool ApplyGameSurface(const RuntimeGame& game)
{
    if (!game.wydex_enabled)
        return false;
    BlockTimer block(QStringLiteral("Apply Wydex settings."), kSwitchComponent);
    Core::ISingleSurface* surface = Core::GetSingleSurface();
    if (!game.useWydex || !surface || surface->IsWydexEnabled())
        return false;
    surface->EnableWydex(kQuickSurface);
    return true;
}

// The game's tuning and frame-rate values (copies).
void ApplyGameValues(const RuntimeGame& game)
{
    if (game.tunara_enabled) {
        BlockTimer block(QStringLiteral("Apply Tunara settings."), kSwitchComponent);
        ServiceLocator::GetTunaraRuntime()->ApplySettings(game.GetTunaraSettings());
    }
    if (game.framerate_enabled) {
        BlockTimer block(QStringLiteral("Apply Frame rate target settings."), kSwitchComponent);
        ServiceLocator::GetFramerateRuntime()->ApplySettings(game.GetFramerateSettings());
    }
}

// Takes into `kept` the sides a change of the user's set, as the driver holds
// them.
void KeepFramerateChange(const FramerateSetting& driver, int side, GameManagerRuntime::FramerateChange change,
                         FramerateSetting& kept)
{
    using R = FramerateSetting;
    using Change = GameManagerRuntime::FramerateChange;
    const struct {
        int kind;
        int R::*enabled;
        int R::*current;
    } sides[] = {{FramerateRuntime::kAC, &R::acFPSEnabled_, &R::acFPSCurrent_},
                 {FramerateRuntime::kDC, &R::dcFPSEnabled_, &R::dcFPSCurrent_}};
    for (const auto& s : sides) {
        if (change != Change::Reset && s.kind != side)
            continue;
        kept.*s.enabled = driver.*s.enabled;
        if (change != Change::Switch)
            kept.*s.current = driver.*s.current;
    }
}

// The snapshot as a game record, or nullopt (logged) when it is not one.
std::optional<RuntimeGame> ParseSnapshot(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        Log::ErrorF(kSwitchComponent, "Failed to parse data in runtime games database");
        return std::nullopt;
    }
    int result = 0;
    RuntimeGame snapshot = RuntimeGame::FromJson(document.object(), &result);
    if (result != 0 || document.object().isEmpty()) {
        Log::ErrorF(kSwitchComponent, "Failed to extract data from runtime games database");
        return std::nullopt;
    }
    return snapshot;
}

// Removes the snapshot, never through a folder of the machine linked
// elsewhere: the file there is none of the machine's. False, logged, when
// it stays.
bool RemoveSnapshot(const QString& path)
{
    if (Platform::HasLinkBelowRoot(std::filesystem::path(path.toStdString()).parent_path())) {
        Log::ErrorF(kSwitchComponent,
                    "The revert profile file %s is not removed: it is reached through a symbolic link",
                    qUtf8Printable(path));
        return false;
    }
    QFile file(path);
    if (file.remove())
        return true;
    Log::ErrorF(kSwitchComponent, "Failed to delete revert profile file. rc: %d", int(file.error()));
    return false;
}

// An unreadable snapshot is kept under a name of its own for a look later,
// never over another file.
void MoveAside(const QString& path)
{
    const QString aside = GameJson::SetAside(path, false);
    if (!aside.isEmpty()) {
        Log::ErrorF(kSwitchComponent, "Unreadable revert profile file moved to %s", qUtf8Printable(aside));
        return;
    }
    // Left in place, it would hold every later snapshot back.
    if (RemoveSnapshot(path))
        Log::ErrorF(kSwitchComponent, "Unreadable revert profile file could not be moved aside; deleted");
    else
        Log::ErrorF(kSwitchComponent, "Unreadable revert profile file could not be moved aside");
}

// The snapshot on disk, or nullopt when there is none or it cannot be read
// (logged). With setAside an unreadable one is moved aside, except one that
// could not be opened, which stays for the next try.
std::optional<RuntimeGame> ReadSnapshot(const QString& path, bool setAside)
{
    if (!QFile::exists(path))
        return std::nullopt;
    QByteArray text;
    if (GameJson::ReadFile(path, RuntimeGameDatabase::MaxFileSize,
                           {"Failed to open revert profile file for reading. rc: %d",
                            "Failed to read revert profile file. rc: %d",
                            "Revert profile file is larger than %lld bytes"},
                           &text) != 0) {
        // An empty or oversized file is no snapshot.
        const qint64 size = QFileInfo(path).size();
        if (setAside && (size == 0 || size > RuntimeGameDatabase::MaxFileSize))
            MoveAside(path);
        return std::nullopt;
    }
    std::optional<RuntimeGame> snapshot = ParseSnapshot(text);
    if (!snapshot && setAside)
        MoveAside(path);
    return snapshot;
}

// A failure leaves no partial snapshot behind.
bool WriteSnapshot(const RuntimeGame& snapshot)
{
    QJsonObject object;
    snapshot.ToJson(object);
    return GameJson::WriteFile(RevertFile(), object, RuntimeGameDatabase::MaxFileSize,
                               {"Failed to open revert profile file for writing. rc: %d",
                                "Revert profile of %lld bytes not written: the file holds %lld at most"}) == 0;
}

} // namespace

void GameManagerRuntime::OnStartStopEvent()
{
    if (!VyxApi::Bound(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get))
        return;
    // The driver's signals may merge; every record it queued is taken.
    for (;;) {
        VyxAppStartStopInfo info{};
        int ret = 0;
        {
            BlockTimer block(QStringLiteral("AppStart/AppStop event. Get info from driver."), kSwitchComponent);
            ret = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get, kStartStopScope, &info);
            Log::DebugF(kSwitchComponent, "Vyx2_ApplicationProfiles_AppStartStopInfo_Get ret %d", ret);
        }
        if (ret != 0)
            return;
        OnApplicationProcessEvent(info);
    }
}

void GameManagerRuntime::OnApplicationProcessEvent(const VyxAppStartStopInfo& info)
{
    TrackedProcess process;
    process.pid = info.pid;
    process.parentPid = Platform::ParentProcessId(info.pid);
    const auto end = std::find(std::begin(info.name), std::end(info.name) - 1, u'\0');
    std::copy(std::begin(info.name), end, process.name);
    if (info.state == VYX_APP_CREATED)
        OnProcessCreated(process, info.nameType);
    else if (info.state == VYX_APP_ENDED)
        OnProcessEnded(process);
}

void GameManagerRuntime::OnProcessCreated(const TrackedProcess& process, int nameType)
{
    Log::DebugF(kSwitchComponent, "pid %d ppid %d state CREATION, %s", process.pid, process.parentPid,
                qUtf8Printable(NameOf(process)));
    BlockTimer block(QStringLiteral("Application process start"), kSwitchComponent);
    if (gameRunning_) {
        trackedProcesses_.push_back(process);
    } else if (const auto library = GetGameDatabase()) {
        const QString name = NameOf(process);
        const RuntimeGame game = nameType == VYX_APP_NAME_EXECUTABLE ? library->FindByExecutableName(name)
                                                                      : library->FindByStoreKey(name);
        if (game.IsValid() && !game.hidden && BringsOwnSettings(game))
            SwitchIn(game, process);
    }
    if (VyxApi::Bound(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStop_Resume)) {
        const int ret =
            VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStop_Resume, kStartStopScope, process.pid);
        Log::DebugF(kSwitchComponent, "Vyx2_ApplicationProfiles_AppStartStop_Resume pid %d ret %d", process.pid, ret);
    }
}

void GameManagerRuntime::SwitchIn(const RuntimeGame& game, const TrackedProcess& process)
{
    CancelRevertTimer();
    {
        std::lock_guard lock(switchLock_);
        if (!SnapshotReady()) {
            Log::ErrorF(kSwitchComponent, "Settings of %s not applied: the global settings could not be saved",
                        qUtf8Printable(game.title));
            return;
        }
    }
    {
        std::lock_guard lock(sentListLock_);
        gameRunning_ = true;
    }
    trackedProcesses_.push_back(process);
    // The surface outside the switch's lock: switching it may wait for the
    // windows of other threads, the user's global changes among them.
    const bool surfaceSwitchedOn = ApplyGameSurface(game);
    std::lock_guard lock(switchLock_);
    // Only a surface a game switched on goes off again with the revert: one
    // switched on meanwhile by the user or another program stays.
    if (surfaceSwitchedOn)
        AmendSnapshot([](RuntimeGame& snapshot) {
            if (snapshot.wydex_enabled)
                return false;
            snapshot.wydex_enabled = true;
            return true;
        });
    ApplyGameValues(game);
}

// A snapshot on disk holds the global state still to come back (a revert
// pending, waiting, or one that could not run); only without one is it taken
// now.
bool GameManagerRuntime::SnapshotReady()
{
    if (!QFileInfo(RevertFile()).isFile())
        return SaveGlobalSettings();
    // Values a restore of factory defaults dropped are the driver's now,
    // until this game's come in.
    return AmendSnapshot([](RuntimeGame& snapshot) {
        const bool whole = snapshot.tunara_enabled && snapshot.framerate_enabled;
        if (!snapshot.tunara_enabled)
            snapshot.SetTunaraSettings(true, ServiceLocator::GetTunaraRuntime()->CloneSettings());
        if (!snapshot.framerate_enabled)
            snapshot.SetFramerateSettings(true, ServiceLocator::GetFramerateRuntime()->CloneSettings());
        return !whole;
    });
}

bool GameManagerRuntime::AmendSnapshot(const std::function<bool(RuntimeGame&)>& amend)
{
    std::optional<RuntimeGame> snapshot = ReadSnapshot(RevertFile(), false);
    return !snapshot || !amend(*snapshot) || WriteSnapshot(*snapshot);
}

void GameManagerRuntime::ChangeGlobalFramerate(int bdf, int side, FramerateChange change,
                                               const std::function<void()>& write)
{
    std::lock_guard lock(switchLock_);
    write();
    AmendSnapshot([&](RuntimeGame& snapshot) {
        // A GPU the snapshot has no targets of is left as the driver holds it.
        FramerateSetting* kept = snapshot.framerate_enabled ? snapshot.framerate.Find(bdf) : nullptr;
        if (!kept)
            return false;
        const FramerateSettingsByGpu driver = ServiceLocator::GetFramerateRuntime()->CloneSettings();
        const FramerateSetting* now = driver.Find(bdf);
        if (!now)
            return false;
        KeepFramerateChange(*now, side, change, *kept);
        return true;
    });
}

void GameManagerRuntime::ChangeGlobalTunara(int bdf, const std::optional<std::vector<int>>& features,
                                            const std::function<void()>& write)
{
    std::lock_guard lock(switchLock_);
    write();
    AmendSnapshot([&](RuntimeGame& snapshot) {
        const auto kept = snapshot.tunara_enabled ? snapshot.tuning.find(bdf) : snapshot.tuning.end();
        if (kept == snapshot.tuning.end())
            return false;
        TunaraRuntime* tunara = ServiceLocator::GetTunaraRuntime();
        tunara->ReadGpu(bdf);
        const std::optional<TunaraGpuSettings> now = tunara->GetGpuSettings(bdf);
        if (!now)
            return false;
        if (!features)
            kept->second = *now;
        for (int id : features.value_or(std::vector<int>{}))
            if (const auto feature = now->settings.find(id); feature != now->settings.end())
                kept->second.settings[id] = feature->second;
        return true;
    });
}

void GameManagerRuntime::DropSnapshotValues()
{
    std::lock_guard lock(switchLock_);
    AmendSnapshot([](RuntimeGame& snapshot) {
        const bool held = snapshot.tunara_enabled || snapshot.framerate_enabled;
        snapshot.SetTunaraSettings(false, {});
        snapshot.SetFramerateSettings(false, {});
        return held;
    });
}

void GameManagerRuntime::OnProcessEnded(const TrackedProcess& process)
{
    Log::DebugF(kSwitchComponent, "pid %d ppid %d state TERMINATE, %s", process.pid, process.parentPid,
                qUtf8Printable(NameOf(process)));
    BlockTimer block(QStringLiteral("Application process stop"), kSwitchComponent);
    const auto found = std::find_if(trackedProcesses_.begin(), trackedProcesses_.end(),
                                    [&](const TrackedProcess& tracked) { return tracked.pid == process.pid; });
    if (found != trackedProcesses_.end())
        trackedProcesses_.erase(found);
    if (!gameRunning_ || !trackedProcesses_.empty())
        return;
    gameRunning_ = false;
    int timerId = 0;
    if (revertTimerId_ == 0 &&
        ServiceLocator::GetEventManager()->CreateTimerEvent(static_cast<unsigned>(revertDelay_), &timerId) == 0 &&
        timerId != 0) {
        revertTimerId_ = timerId;
        ServiceLocator::GetEventManager()->RegisterEventHandler(kSwitchComponent, timerId, &OnEvent, this);
    }
    // Interception was kept on for this end only when no game has settings
    // of its own any more (all switched off meanwhile, a restore of factory
    // defaults among the ways): off now, or the driver would go on
    // reporting the games of the old list.
    UpdateAppInterceptionList();
}

void GameManagerRuntime::CancelRevertTimer()
{
    const int timerId = revertTimerId_;
    if (timerId == 0)
        return;
    Core::EventManager* events = ServiceLocator::GetEventManager();
    events->UnregisterEventHandler(kSwitchComponent, timerId, this);
    events->KillTimerEvent(timerId);
    revertTimerId_ = 0;
}

void GameManagerRuntime::OnRevertTimer()
{
    CancelRevertTimer();
    if (!gameRunning_)
        RevertApplicationProfile(true);
}

bool GameManagerRuntime::SaveGlobalSettings()
{
    BlockTimer block(QStringLiteral("Save current global settings to disk"), kSwitchComponent);
    RuntimeGame snapshot;
    snapshot.title = QStringLiteral("global");
    snapshot.exe_path = QStringLiteral("sorvek:global");
    // The surface comes back only once a game has switched it on.
    snapshot.wydex_enabled = false;
    Core::ISingleSurface* surface = Core::GetSingleSurface();
    snapshot.useWydex = surface && surface->IsWydexEnabled();
    snapshot.SetTunaraSettings(true, ServiceLocator::GetTunaraRuntime()->CloneSettings());
    snapshot.SetFramerateSettings(true, ServiceLocator::GetFramerateRuntime()->CloneSettings());
    return WriteSnapshot(snapshot);
}

void GameManagerRuntime::RevertApplicationProfile(bool fromTimer)
{
    BlockTimer block(QStringLiteral("Reverting Application Profile"), kSwitchComponent);
    // The tuning and frame-rate runtimes read what they need of the driver
    // themselves, so a snapshot left by an earlier run comes back at the
    // start, whichever page is built.
    std::optional<RuntimeGame> snapshot;
    {
        std::lock_guard lock(switchLock_);
        const QString path = RevertFile();
        snapshot = ReadSnapshot(path, true);
        if (!snapshot)
            return;
        if (snapshot->tunara_enabled)
            ServiceLocator::GetTunaraRuntime()->ApplySettings(snapshot->GetTunaraSettings());
        if (snapshot->framerate_enabled)
            ServiceLocator::GetFramerateRuntime()->RestoreSettings(snapshot->GetFramerateSettings());
        RemoveSnapshot(path);
    }
    // Outside the switch's lock, as the surface's switch-in.
    if (fromTimer && snapshot->wydex_enabled && !snapshot->useWydex) {
        if (Core::ISingleSurface* surface = Core::GetSingleSurface())
            surface->DisableWydex();
    }
}

} // namespace Runtime
