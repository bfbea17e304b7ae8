/*
 * Finds installed games and store clients by reading the Windows uninstall keys, in four views
 * (machine or user, native or Wow6432Node), and hands them to the game library. A run first
 * decides per view whether its key was written since the last detection, and caches that answer
 * for both scans. Store clients are looked up first, because the game scan takes their games
 * folders from the library. Each uninstall entry is then matched as a Steam, Uplay, Origin or
 * known standalone game, and the finds are merged into the library view by view. Shortcuts are
 * scanned last, and the library is stamped, saved and announced.
 */
#include "areas/gaming/runtime/InstalledGamesDetector.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/PathText.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace Runtime_GameManager {

namespace {

constexpr int kComponent = ComponentId::GameManagerRuntime;

// One place where uninstall entries are kept. The position in kViews is the view number that
// records carry as uninstall_location.
struct ViewKey {
    Platform::Hive root;
    unsigned long handle; // the root key's handle value, as the log prints it
    const char* key;
};

constexpr const char* kNativeUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kWowUninstall = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The order is relied on elsewhere: IsWowView takes odd numbers as Wow6432Node views, and
// ScanStoreClients uses 0 and 1 for the machine, 2 and 3 for the user. Reordering also changes
// what the view numbers stored in the library mean.
constexpr ViewKey kViews[InstalledGamesDetector::ViewCount] = {
    {Platform::Hive::LocalMachine, 0x80000002UL, kNativeUninstall},
    {Platform::Hive::LocalMachine, 0x80000002UL, kWowUninstall},
    {Platform::Hive::CurrentUser, 0x80000001UL, kNativeUninstall},
    {Platform::Hive::CurrentUser, 0x80000001UL, kWowUninstall},
};

bool IsWowView(int view)
{
    return view % 2 == 1;
}

QByteArray Utf8(const QString& text)
{
    // Returned by value: constData() on the temporary stays valid until the end of the full
    // expression, so it may be used directly in a log call but not kept.
    return text.toUtf8();
}

// A store id after an entry name's prefix: decimal digits only, above 0 and
// within an int ("570a", "-1" and "99999999999" are none).
std::optional<int> StoreId(const QString& text)
{
    // Ten digits are enough for the largest int, 2147483647, and keep the sum below from
    // overflowing a qint64.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 id = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        id = id * 10 + (c.unicode() - '0');
    }
    // Ten digits can still be too large: "2147483648" passes the length test and is refused here,
    // as is "0".
    if (id <= 0 || id > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(id);
}

// The store id of an entry named with the prefix, compared case-blind.
std::optional<int> PrefixedId(const QString& name, QLatin1String prefix)
{
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    return StoreId(name.mid(prefix.size()));
}

// A value of an entry; nullopt when the entry has none or an empty one.
std::optional<QString> Value(const std::map<std::string, std::string>& values, const char* name)
{
    // The lookup is case-sensitive, so the values are expected under lower-case names such as
    // "displayname".
    const auto it = values.find(name);
    if (it == values.end() || it->second.empty())
        return std::nullopt;
    return QString::fromStdString(it->second);
}

// The title: the entry's own, else the known game's; -1 without either.
int ReadTitle(RuntimeGame& record, const std::map<std::string, std::string>& values, const ResearchedGame* game,
              const QString& name)
{
    if (const auto title = Value(values, "displayname")) {
        record.title = *title;
    } else if (game) {
        record.title = game->title;
    } else {
        // With neither title the entry is dropped: the functions that build a game record return
        // null on -1.
        Log::WarningF(kComponent, "No title found for game %s", Utf8(name).constData());
        return -1;
    }
    return 0;
}

// The icon: the entry's own, else the known game's icon file in the game's folder.
void ReadIcon(RuntimeGame& record, const std::map<std::string, std::string>& values, const ResearchedGame* game)
{
    // Taken as the entry has it, with no check that the file exists, unlike the known game's icon
    // below.
    if (const auto icon = Value(values, "displayicon")) {
        record.image_info = *icon;
        return;
    }
    // The known icon is relative to install_location, so FindExecutable must have run before for
    // this fallback to work.
    if (!game || game->standalone_icon.isEmpty() || record.install_location.isEmpty())
        return;
    const QString icon = PathText::JoinPath(record.install_location, game->standalone_icon);
    if (PathText::FileExists(icon))
        record.image_info = icon;
}

} // namespace

// The system services must be registered with the ServiceLocator before a detector is built.
// Whether Windows is 64-bit is asked once here and then decides views, folders and Origin's
// registry key. Both databases are used without a null check.
InstalledGamesDetector::InstalledGamesDetector(RuntimeGameDatabase* library, ResearchedGameDatabase* known)
    : library_(library), known_(known), is64BitOS_(ServiceLocator::GetSystemServices()->Is64bitOS())
{
}

// Runs one whole detection and returns the result of saving the library. With force, the write
// times are not consulted and each view counts as changed.
int InstalledGamesDetector::Detect(bool force)
{
    BlockTimer timer(QStringLiteral("InstalledGamesDetector Detect"), kComponent);
    // What this run has seen is what was written before it started: a key
    // written during the scan is later than the stamp (one step before the
    // start), and the next ordinary run reads its view.
    const std::uint64_t started = RegistryAccess::GetKeyWriteTimeFloor() - 1;
    // Restarts the per-view cache, so that answers from an earlier run are not reused by
    // IsViewChanged.
    unchecked_.fill(true);
    changed_.fill(false);
    // A new release of the known games data can recognise entries that were passed over before,
    // although their registry keys have not changed. A differing release number therefore forces a
    // full scan.
    force_ = force || known_->GetReleaseNumber() != library_->GetResearchRelease();
    originRepositoryKnown_ = false;

    // Must come before ScanGames, which needs the Origin games folder set here and the Steam and
    // Uplay clients stored in the library.
    ScanStoreClients();
    ScanGames();

    // Set only after both scans, since IsViewChanged compares against the previous detection time,
    // and before Save, so that the stamp and release are stored with the results.
    library_->SetLastDetectionTime(started);
    library_->SetResearchRelease(known_->GetReleaseNumber());
    const int saved = library_->Save();
    // Posted after each run, whatever Save returned and even when no view had changed.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_GAMES_LIST_CHANGED, 0, 0);
    return saved;
}

// Tells whether a view has to be read in this run. The first call for a view does the work and
// also fills missing_; later calls return the stored answer, so the client scan and the game scan
// can't disagree if the key is written between them.
bool InstalledGamesDetector::IsViewChanged(int view)
{
    if (!unchecked_[view])
        return changed_[view];
    unchecked_[view] = false;
    const ViewKey& v = kViews[view];
    bool changed = false;
    // ScanUninstallView relies on this flag, so IsViewChanged has to be called for a view before
    // that view is scanned.
    missing_[view] = !RegistryAccess::KeyExists(v.root, v.key);
    if (missing_[view]) {
        // Many machines lack a view's key: no games are installed there, and
        // the games found there before are marked uninstalled.
        Log::DebugF(kComponent, "Games detector found no %lx\\%s: no games installed there", v.handle, v.key);
        changed = true;
    } else if (force_) {
        changed = true;
    } else if (library_->HasUnreadableEntryIn(view)) {
        // An entry of the library that cannot be read is not counted as
        // seen: its game is looked for again.
        changed = true;
    } else {
        // Counts registry reads by kind; only reached when nothing else has settled the answer.
        ++reads_.keyTimes;
        const std::uint64_t time = RegistryAccess::GetKeyLastWriteTime(v.root, v.key);
        // A time of 0 means the read failed. The view then counts as unchanged. Otherwise it is
        // changed only if the key's time is strictly later than the stamp.
        if (time == 0)
            Log::ErrorF(kComponent, "Failed to get last update time for %lx\\%s", v.handle, v.key);
        else
            changed = library_->GetLastDetectionTime() < time;
    }
    changed_[view] = changed;
    return changed;
}

// Looks for each known store client by its installer id in the uninstall views, collects one
// record per client found, and hands them to the library grouped by view.
void InstalledGamesDetector::ScanStoreClients()
{
    // Gathered per view first, because ReplaceEngines is given the complete list of a view in one
    // call.
    std::array<std::vector<std::unique_ptr<RuntimeGameEngine>>, ViewCount> lists;
    for (const auto& engine : known_->GetEngines()) {
        bool wow = false;
        // A mixed installer is looked for in the native views, whatever the system.
        if (engine->installer_architecture == ArchitectureMixed) {
            wow = false;
        } else if (is64BitOS_) {
            // On 64-bit Windows a 32-bit installer's keys land under Wow6432Node: Architecture32
            // gives views 1 and 3, while Architecture64 gives 0 and 2.
            wow = engine->installer_architecture == Architecture32;
        } else if (engine->installer_architecture == Architecture64) {
            // A 64-bit client can't be installed on 32-bit Windows, so it is not looked for.
            continue;
        }
        const int machineView = wow ? 1 : 0;
        const int userView = wow ? 3 : 2;
        const QByteArray key = QByteArray(kViews[machineView].key) + '\\' + Utf8(engine->installer_id);
        // The machine view is tried first, so a client present in both gets one record, for the
        // machine. The change test comes before KeyExists to spare the registry lookup in
        // unchanged views.
        int view = -1;
        if (IsViewChanged(machineView) && RegistryAccess::KeyExists(Platform::Hive::LocalMachine, key.constData()))
            view = machineView;
        else if (IsViewChanged(userView) && RegistryAccess::KeyExists(Platform::Hive::CurrentUser, key.constData()))
            view = userView;
        else
            continue;
        lists[view].push_back(MakeEngineRecord(*engine, view));
    }
    // A list is also empty when its view was unchanged and so not searched. That is no proof that
    // its clients are gone, so the library's records for the view are left alone.
    for (int view = 0; view < ViewCount; ++view)
        if (!lists[view].empty())
            library_->ReplaceEngines(view, std::move(lists[view]));
    // Asked of the library, not of this run's lists, so that an Origin client found by an earlier
    // run still counts when its view was skipped. An empty games folder must not pass: each path
    // starts with an empty string, so each entry with a location would be taken for an Origin
    // game.
    originRepositoryKnown_ = library_->GetEngine(GameEngineType::Origin, &originEngine_) &&
                             !originEngine_.games_repository.isEmpty();
}

// Builds the record of a client whose uninstall key was found. It never returns null: a folder
// that can't be confirmed on disk is logged and left empty, and users of the record have to check
// for that.
std::unique_ptr<RuntimeGameEngine> InstalledGamesDetector::MakeEngineRecord(const ResearchedGameEngine& engine,
                                                                            int view)
{
    auto record = std::make_unique<RuntimeGameEngine>();
    record->engine_type = engine.engine_type;
    record->uninstall_location = view;
    const QByteArray id = Utf8(engine.installer_id);

    // The known default folder is tried first; the registry is read only if that folder is
    // missing.
    QString location = is64BitOS_ ? engine.default_install_location_64 : engine.default_install_location_32;
    if (location.isEmpty()) {
        Log::WarningF(kComponent, "No default game engine location found  %s", id.constData());
    } else {
        // Expands the text in place, so the check, the record and the log below all see the
        // expanded path.
        PathText::ExpandEnvironmentVariables(location);
        if (PathText::DirExists(location))
            record->install_location = location;
        else
            Log::WarningF(kComponent, "Default game engine location  %s does not exist", Utf8(location).constData());
    }

    // Falls back on the InstallLocation of the client's own uninstall entry, in the view where it
    // was found.
    if (record->install_location.isEmpty()) {
        const QByteArray key = QByteArray(kViews[view].key) + '\\' + id;
        Values values;
        ++reads_.entries;
        if (!RegistryAccess::ReadStringValues(kViews[view].root, key.constData(), values)) {
            Log::ErrorF(kComponent, "No uninstall location found for engine  %s", id.constData());
        } else if (const auto installed = Value(values, "installlocation"); !installed) {
            Log::WarningF(kComponent, "No InstallLocation registry data found for for engine  %s", id.constData());
        } else if (installed->size() >= CutPathLength) {
            // A value that reaches CutPathLength may have lost its end, and the shortened path
            // could name some other folder, so it is refused before the disk is checked.
            Log::WarningF(kComponent, "Install location of engine %s may be cut (%d characters); not used",
                          id.constData(), static_cast<int>(installed->size()));
        } else if (!PathText::DirExists(*installed)) {
            Log::WarningF(kComponent, "Install location %s wasn't found", Utf8(*installed).constData());
        } else {
            record->install_location = *installed;
        }
    }

    QString games = is64BitOS_ ? engine.default_games_location_64 : engine.default_games_location_32;
    // Looks like an environment variable but is this code's own marker for the client's folder, so
    // it is tested for before any expansion.
    static const QString placeholder = QStringLiteral("%install_location%");
    if (games.isEmpty()) {
        Log::WarningF(kComponent, "No default game repository found for game engine %s", id.constData());
    } else if (!games.contains(placeholder, Qt::CaseInsensitive)) {
        PathText::ExpandEnvironmentVariables(games);
        if (PathText::DirExists(games))
            record->games_repository = games;
        else
            Log::WarningF(kComponent, "No game repository found for game engine %s at %s", id.constData(),
                          Utf8(games).constData());
    } else if (record->install_location.isEmpty()) {
        // The games folder depends on the install folder found above, which is why that step comes
        // first.
        Log::WarningF(kComponent, "Can't resolve games repository for game engine %s. No install location found",
                      id.constData());
    } else {
        // With an install folder of C:\Store, "%install_location%\games" becomes C:\Store\games.
        // Environment variables are not expanded on this path.
        games.replace(placeholder, record->install_location, Qt::CaseInsensitive);
        if (PathText::DirExists(games))
            record->games_repository = games;
        else
            Log::WarningF(kComponent, "No game repository found for game engine %s at %s", id.constData(),
                          Utf8(games).constData());
    }
    return record;
}

// Scans the changed uninstall views and then the shortcuts, merging each source on its own under
// its own number.
void InstalledGamesDetector::ScanGames()
{
    for (int view = 0; view < ViewCount; ++view) {
        // 32-bit Windows has no separate Wow6432Node views, so only 0 and 2 are scanned there.
        if (IsWowView(view) && !is64BitOS_)
            continue;
        // No merge for an unchanged view: an empty result would look as if its games had been
        // removed.
        if (!IsViewChanged(view))
            continue;
        FoundGames found;
        ScanUninstallView(view, found);
        library_->MergeDetected(view, std::move(found), force_);
    }
    // Shortcuts have no key time to compare, so they are gone through in each run.
    FoundGames shortcuts;
    ScanShortcuts(shortcuts);
    library_->MergeDetected(ShortcutView, std::move(shortcuts), force_);
}

// Reads the string values of one uninstall entry. False means the entry must not be used, either
// because the read failed or because a path may be cut; values can be partly or fully filled even
// then.
bool InstalledGamesDetector::ReadEntry(int view, const QString& name, Values& values)
{
    const ViewKey& v = kViews[view];
    const QByteArray path = QByteArray(v.key) + '\\' + Utf8(name);
    ++reads_.entries;
    if (!RegistryAccess::ReadStringValues(v.root, path.constData(), values)) {
        Log::ErrorF(kComponent, "Games detector failed to get data from %lx\\%s", v.handle, path.constData());
        return false;
    }
    // Only these two hold paths that are used later to find or show files; a long displayname does
    // no harm. An absent or empty value passes.
    for (const char* pathValue : {"installlocation", "displayicon"}) {
        const auto text = Value(values, pathValue);
        if (text && text->size() >= CutPathLength) {
            Log::WarningF(kComponent, "Games detector skipped %s: its %s may be cut (%d characters)",
                          path.constData(), pathValue, static_cast<int>(text->size()));
            return false;
        }
    }
    return true;
}

// Turns the entries of one view into game records in found, keyed by entry name. The tests run
// from the most specific to the least: store prefix, Origin's games folder, known standalone id.
// An entry that matches none, or can't be completed, is passed over.
void InstalledGamesDetector::ScanUninstallView(int view, FoundGames& found)
{
    const ViewKey& v = kViews[view];
    // A missing key leaves found empty, and the caller's merge then takes the view as having no
    // games.
    if (missing_[view])
        return;
    std::vector<std::string> names;
    ++reads_.enumerations;
    if (!RegistryAccess::EnumerateSubKeys(v.root, v.key, names)) {
        Log::ErrorF(kComponent, "Games detector failed to enumerate %lx\\%s", v.handle, v.key);
        return;
    }
    for (const std::string& entry : names) {
        const QString name = QString::fromStdString(entry);
        if (found.count(name))
            continue;
        Values values;
        std::unique_ptr<RuntimeGame> record;
        // Three states: not read yet, read, or failed. The entry is read at most once and only
        // when a test needs it, so entries of unrelated programs mostly cost no read while the
        // Origin folder is unknown.
        std::optional<bool> readable;
        const auto readValues = [&] {
            if (!readable)
                readable = ReadEntry(view, name, values);
            return *readable;
        };
        ResearchedGame game;
        // "Steam App 570" gives 570. "Steam App 570a" gives no id and goes on to the tests below.
        // Once an id is found, a failed read ends the matter without trying the other kinds.
        if (const auto steam = PrefixedId(name, QLatin1String("Steam App "))) {
            if (readValues())
                record = MakeStoreGame(Kind::Steam, name, *steam, values);
        } else if (const auto uplay = PrefixedId(name, QLatin1String("Uplay Install "))) {
            if (readValues())
                record = MakeStoreGame(Kind::Uplay, name, *uplay, values);
        } else if (originRepositoryKnown_ && readValues() && Value(values, "installlocation") &&
                   Value(values, "installlocation")->startsWith(originEngine_.games_repository, Qt::CaseInsensitive)) {
            // Origin entries have no telling prefix, so they are recognised by an install location
            // that begins with Origin's games folder, compared case-blind.
            record = MakeOriginGame(name, values);
        } else if (known_->FindByStandaloneInstallerId(name, game)) {
            // If the Origin test has already read the entry, its result is reused here, a failure
            // included.
            if (readValues())
                record = MakeStandaloneGame(name, game, values);
        }
        if (!record)
            continue;
        // Set here for all kinds, so the functions that build records leave both fields alone.
        record->uninstall_location = view;
        record->installer_id = name;
        found[name] = std::move(record);
    }
}

// Builds the record of a Steam or Uplay game; a store other than Steam is taken as Uplay. A game
// missing from the known games is still recorded if its entry has a title. Null means no title.
std::unique_ptr<RuntimeGame> InstalledGamesDetector::MakeStoreGame(Kind store, const QString& name, int id,
                                                                   const Values& values)
{
    auto record = std::make_unique<RuntimeGame>();
    ResearchedGame game;
    bool isKnown = false;
    if (store == Kind::Steam) {
        record->steam_id = id;
        isKnown = known_->FindBySteamId(id, game);
    } else {
        record->uplay_id = id;
        isKnown = known_->FindByUplayId(id, game);
    }
    if (isKnown)
        record->ovrinId = game.game_id;
    // Gives FindExecutable the client's games folder; a client that the library doesn't have is
    // passed on as null.
    RuntimeGameEngine engine;
    const bool hasEngine =
        library_->GetEngine(store == Kind::Steam ? GameEngineType::Steam : GameEngineType::Uplay, &engine);
    const ResearchedGame* knownGame = isKnown ? &game : nullptr;
    if (ReadTitle(*record, values, knownGame, name) != 0)
        return nullptr;
    // Without an executable the game is still launched through its store.
    FindExecutable(*record, values, knownGame, hasEngine ? &engine : nullptr, store, name);
    // No known game is passed, because its icon file belongs to the standalone edition; only the
    // entry's own icon is used.
    ReadIcon(*record, values, nullptr);
    return record;
}

// Builds the record of a game in Origin's folder. It is kept only if it can be started, either by
// an executable found on disk or by a content id registered with Origin.
std::unique_ptr<RuntimeGame> InstalledGamesDetector::MakeOriginGame(const QString& name, const Values& values)
{
    auto record = std::make_unique<RuntimeGame>();
    ResearchedGame game;
    const bool isKnown = known_->FindByOriginInstallerId(name, game);
    if (isKnown)
        record->ovrinId = game.game_id;
    const ResearchedGame* knownGame = isKnown ? &game : nullptr;
    if (ReadTitle(*record, values, knownGame, name) != 0)
        return nullptr;
    ReadIcon(*record, values, nullptr);
    if (FindExecutable(*record, values, knownGame, &originEngine_, Kind::Origin, name) == 0)
        return record;
    // FindExecutable stops at once for an unknown game and leaves the folder unset. FindOriginId
    // needs it to find the game's installer data.
    if (record->install_location.isEmpty())
        record->install_location = Value(values, "installlocation").value_or(QString());
    // Launched through Origin: it needs a content id registered with Origin.
    if (FindOriginId(*record, game) != 0)
        return nullptr;
    return record;
}

// Builds the record of a known game installed without a store. No store can launch it, so without
// an executable there is no record.
std::unique_ptr<RuntimeGame> InstalledGamesDetector::MakeStandaloneGame(const QString& name,
                                                                        const ResearchedGame& game,
                                                                        const Values& values)
{
    auto record = std::make_unique<RuntimeGame>();
    record->ovrinId = game.game_id;
    if (ReadTitle(*record, values, &game, name) != 0 ||
        FindExecutable(*record, values, &game, nullptr, Kind::Standalone, name) != 0)
        return nullptr;
    // Comes after FindExecutable, which sets the install_location that the known icon file is
    // joined to.
    ReadIcon(*record, values, &game);
    return record;
}

// Sets exe_path and install_location and returns 0 for the first file that exists, else -1. Each
// executable is tried in the entry's own location and then in the known folder before the next
// one: with a.exe and b.exe, a.exe in the known folder wins over b.exe in the entry's location.
int InstalledGamesDetector::FindExecutable(RuntimeGame& record, const Values& values, const ResearchedGame* game,
                                           const RuntimeGameEngine* engine, Kind kind, const QString& name) const
{
    if (!game)
        return -1;
    QStringList executables;
    QString folder;
    switch (kind) {
    case Kind::Standalone:
        executables = game->standalone_executable;
        folder = is64BitOS_ ? game->standalone_path_64 : game->standalone_path_32;
        break;
    case Kind::Steam:
        executables << game->steam_executable;
        folder = game->steam_path;
        break;
    case Kind::Uplay:
        executables << game->uplay_executable;
        folder = game->uplay_path;
        break;
    case Kind::Origin:
        executables << game->origin_executable;
        folder = game->origin_path;
        break;
    }
    // An empty name would join to the bare folder. A game with no executable for this kind skips
    // the loop and ends with -1.
    executables.removeAll(QString());
    const auto installed = Value(values, "installlocation");
    for (const QString& executable : executables) {
        if (installed) {
            // Written before the file is checked and kept when it is missing, so a caller can find
            // a folder here even after -1.
            record.install_location = *installed;
            const QString path = PathText::JoinPath(*installed, executable);
            if (PathText::FileExists(path)) {
                record.exe_path = path;
                return 0;
            }
        }
        QString dir;
        if (!engine) {
            // A full folder that may hold environment variables.
            if (folder.isEmpty())
                continue;
            dir = folder;
            PathText::ExpandEnvironmentVariables(dir);
        } else {
            // A folder within the store client's games folder.
            if (folder.isEmpty() || engine->games_repository.isEmpty())
                continue;
            dir = PathText::JoinPath(engine->games_repository, folder);
        }
        if (!PathText::DirExists(dir))
            continue;
        // Replaces the entry's location, because the folder has to match the place where the
        // executable is looked for.
        record.install_location = dir;
        const QString path = PathText::JoinPath(dir, executable);
        if (PathText::FileExists(path)) {
            record.exe_path = path;
            return 0;
        }
    }
    Log::WarningF(kComponent, "No executable data found for game %s", Utf8(name).constData());
    return -1;
}

// Finds a content id that Origin has registered, first among the known game's ids, then among
// those in the game's own installer data. If none of the known ids is registered, the file still
// gets its turn.
int InstalledGamesDetector::FindOriginId(RuntimeGame& record, const ResearchedGame& game) const
{
    if (!game.origin_ids.isEmpty()) {
        const int id = FindRegisteredOriginId(game.origin_ids);
        if (id != -1) {
            record.origin_id = id;
            return 0;
        }
    }
    if (record.install_location.isEmpty())
        return -1;
    const QString file = PathText::JoinPath(record.install_location, QStringLiteral("__Installer\\installerdata.xml"));
    if (!PathText::FileExists(file))
        return -1;
    OriginGameInstallerDataParser parser;
    // Reports no result; a failure is logged there and shows here only when no registered id comes
    // out.
    ParseInstallerData(file, parser);
    const int id = FindRegisteredOriginId(parser.ids);
    if (id == -1)
        return -1;
    record.origin_id = id;
    return 0;
}

// Returns the first id, in list order, that has a key under "Origin Games" for the machine or the
// user, or -1 if none has, as with an empty list.
int InstalledGamesDetector::FindRegisteredOriginId(const QList<int>& ids) const
{
    // On 64-bit Windows these keys are looked for under Wow6432Node only.
    const QString games =
        is64BitOS_ ? QStringLiteral("SOFTWARE\\Wow6432Node\\Origin Games") : QStringLiteral("SOFTWARE\\Origin Games");
    for (const int id : ids) {
        const QByteArray key = Utf8(PathText::JoinPath(games, QString::number(id)));
        if (RegistryAccess::KeyExists(Platform::Hive::LocalMachine, key.constData()) ||
            RegistryAccess::KeyExists(Platform::Hive::CurrentUser, key.constData()))
            return id;
    }
    return -1;
}

// Fills parser from an installer data file. Each failure is logged and ends the work, with nothing
// returned to the caller.
void InstalledGamesDetector::ParseInstallerData(const QString& path, OriginGameInstallerDataParser& parser)
{
    const QByteArray shown = Utf8(path);
    // The Windows-style path has to be turned into one that the host can open; the log keeps the
    // original form.
    const auto host = PathText::ToHostPath(path);
    if (!host || !PathText::FileExists(path)) {
        Log::ErrorF(kComponent, "Can't find XML file %s", shown.constData());
        return;
    }
    QFile file;
    if (!DataFiles::Open(QString::fromStdString(host->string()), &file, QIODevice::Text, kComponent)) {
        Log::ErrorF(kComponent, "Failed to open XML file %s", shown.constData());
        return;
    }
    // The parser reads from the open file, which QFile closes when it goes out of scope.
    if (!parser.Parse(file))
        Log::ErrorF(kComponent, "Failed to parce XML file %s", shown.constData());
}

} // namespace Runtime_GameManager
