/*
 * Loads the researched games file into memory and answers lookups by store id, installer id and
 * executable name. The constructor runs Load, which parses the file and passes it to ReadObject;
 * that checks the format version, then reads the games and after them the engines. Each accepted
 * game is owned by games_ and entered in the indexes of the ways it is supported. The indexes hold
 * plain pointers into games_, so a game must not be removed while an index names it. The JSON
 * readers used here return nonzero on failure, while the bool helpers return true on success.
 */
#include "areas/gaming/runtime/ResearchedGameDatabase.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "areas/gaming/runtime/GameJson.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "core/base/ComponentId.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"
#include "core/host/Preferences.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <initializer_list>
#include <utility>


namespace Runtime_GameManager {

namespace {

using GameJson::Component;
using GameJson::ReadSwitch;
using GameJson::ReadText;
constexpr int KnownGamesPriority = Log::PriorityError;
// The range holds one format: a file with version 0 or 2 is refused before any game is read.
constexpr int MinimumKnownVersion = 1;
constexpr int MaximumKnownVersion = 1;

// A text that may be missing: it then stays empty.
void ReadOptionalKnownText(const QJsonObject& object, const char* key, QString* value)
{
    // The result of ReadText is not looked at, so a member that cannot be read does not fail the
    // game either.
    if (object.contains(QLatin1String(key)))
        ReadText(object, key, value);
}

// One store's members: its switch, its ids (required when supported), its
// executable and folder (optional).
bool ReadKnownStore(const QJsonObject& object, const char* store, bool* supported, QList<int>* ids, QString* executable,
               QString* path)
{
    // Member names are built from the store's name: "steam" gives "supported_by_steam",
    // "steam_ids", "steam_executable" and "steam_path".
    const QByteArray name(store);
    if (ReadSwitch(object, ("supported_by_" + name).constData(), supported))
        return false;
    // An unsupported store is a success with nothing read, so its other members may be absent from
    // the file.
    if (!*supported)
        return true;
    if (JsonMembers::GetIntsFromJsonString(&object, QLatin1String(name + "_ids"), ids, KnownGamesPriority, Component))
        return false;
    ReadOptionalKnownText(object, (name + "_executable").constData(), executable);
    ReadOptionalKnownText(object, (name + "_path").constData(), path);
    return true;
}

// ASCII letters lower-cased, the rest as it is.
QString AsciiLower(const QString& text)
{
    // The index keys and the names looked up both pass through here; changing one side alone would
    // make lookups miss. The result does not depend on the system's language.
    QString lower = text;
    for (QChar& c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return lower;
}

// Copies the game out, so the caller's copy is independent of the database. When nothing matches,
// out keeps what it held.
template <typename Key>
bool FindKnown(const std::map<Key, const ResearchedGame*>& index, const Key& key, ResearchedGame& out)
{
    const auto found = index.find(key);
    if (found == index.end())
        return false;
    out = *found->second;
    return true;
}

// Installer ids into an index: one id and several are told apart in the
// messages, as the file's authors read them.
void IndexInstallerIds(std::map<QString, const ResearchedGame*>& index, const ResearchedGame* game,
                       const char* singleMessage, const char* severalMessage)
{
    for (const QString& id : game->installer_ids) {
        // emplace does not overwrite: the first game to claim an id keeps it, and a later claim is
        // just logged. Both messages are formats and need exactly one %s.
        if (!index.emplace(id, game).second)
            Log::ErrorF(Component, game->installer_ids.size() == 1 ? singleMessage : severalMessage,
                        qUtf8Printable(id));
    }
}

void IndexIds(std::map<int, const ResearchedGame*>& index, const ResearchedGame* game, const QList<int>& ids,
              const char* noneMessage, const char* duplicateMessage)
{
    // The game is kept even without ids, but cannot be found through this store. noneMessage is
    // printed as plain text, whereas duplicateMessage is a format with one %d.
    if (ids.isEmpty())
        Log::ErrorF(Component, "%s", noneMessage);
    for (int id : ids)
        if (!index.emplace(id, game).second)
            Log::ErrorF(Component, duplicateMessage, id);
}

// The folders and file names the detection joins to install locations must
// stay usable as paths.
bool PathsUsable(const ResearchedGame& game)
{
    // One unusable path refuses the whole game, since FromJson then leaves its result at -1.
    QStringList paths{game.steam_executable,   game.uplay_executable,   game.origin_executable,
                      game.steam_path,         game.uplay_path,         game.origin_path,
                      game.standalone_path_32, game.standalone_path_64, game.standalone_icon};
    paths += game.standalone_executable;
    for (const QString& path : paths) {
        const char* problem = nullptr;
        if (!GameJson::IsUsablePath(path, &problem)) {
            Log::ErrorF(Component, "Known game %d: path %s", game.game_id, problem);
            return false;
        }
    }
    // A JSON text can carry a NUL, which would end the title early wherever it is read as a C
    // string.
    if (game.title.contains(QChar(0))) {
        Log::ErrorF(Component, "Known game %d: title holds a NUL character", game.game_id);
        return false;
    }
    return true;
}

// A text that must be one of a few words, exactly; *value gets the word's
// number.
bool ReadChoice(const QJsonObject& object, const char* key, std::initializer_list<std::pair<const char*, int>> words,
                int* value)
{
    // The comparison is case-sensitive: "steam" is accepted and "Steam" is not. On failure *value
    // is unchanged.
    QString text;
    if (ReadText(object, key, &text)) {
        Log::ErrorF(Component, "Failed to get %s from json", key);
        return false;
    }
    for (const auto& [word, number] : words) {
        if (text == QLatin1String(word)) {
            *value = number;
            return true;
        }
    }
    Log::ErrorF(Component, "Unknown %s  %s in json", key, qUtf8Printable(text));
    return false;
}

} // namespace

// Reads one game and reports through *result, which stays -1 until the last check has passed. An
// early return hands back a partly filled game, so callers must look at *result before using it.
ResearchedGame ResearchedGame::FromJson(const QJsonObject& object, int* result)
{
    ResearchedGame game;
    *result = -1;
    if (GameJson::ReadWholeNumber(object, QStringLiteral("game_id"), -1, &game.game_id) ||
        ReadText(object, "title", &game.title) ||
        JsonMembers::GetStringsFromJsonString(&object, QStringLiteral("installer_ids"), &game.installer_ids,
                                              QStringLiteral(";"), KnownGamesPriority, Component) ||
        ReadSwitch(object, "wydex_ready", &game.wydex_ready))
        return game;
    if (!ReadKnownStore(object, "steam", &game.supported_by_steam, &game.steam_ids, &game.steam_executable,
                   &game.steam_path) ||
        !ReadKnownStore(object, "uplay", &game.supported_by_uplay, &game.uplay_ids, &game.uplay_executable,
                   &game.uplay_path) ||
        !ReadKnownStore(object, "origin", &game.supported_by_origin, &game.origin_ids, &game.origin_executable,
                   &game.origin_path))
        return game;
    if (ReadSwitch(object, "supported_standalone", &game.supported_standalone))
        return game;
    // With the switch on, all of these members are required, unlike a store's optional executable
    // and path; with it off, none is read. The executables are separated by "|", which Windows
    // does not allow in file names.
    if (game.supported_standalone &&
        (ReadText(object, "standalone_path_32", &game.standalone_path_32) ||
         ReadText(object, "standalone_path_64", &game.standalone_path_64) ||
         JsonMembers::GetStringsFromJsonString(&object, QStringLiteral("standalone_executable"),
                                               &game.standalone_executable, QStringLiteral("|"), KnownGamesPriority,
                                               Component) ||
         ReadText(object, "standalone_arguments", &game.standalone_arguments) ||
         ReadText(object, "standalone_shortcuts", &game.standalone_shortcuts) ||
         ReadText(object, "standalone_icon", &game.standalone_icon)))
        return game;
    // Checked last, when every path that will be read is in place.
    if (!PathsUsable(game))
        return game;
    *result = 0;
    return game;
}

ResearchedGameEngine::~ResearchedGameEngine()
{
    Log::DebugF(Component, "Deleting ResearchedGameEngine");
}

// Fills the object in place, so a failure can leave the earlier members set; ReadEngines drops
// such an engine.
int ResearchedGameEngine::FromJson(const QJsonObject& object)
{
    if (!ReadChoice(object, "engine_name", {{"steam", Steam}, {"uplay", Uplay}, {"origin", Origin}}, &engine_type) ||
        !ReadChoice(object, "installer_architecture",
                    {{"32", Architecture32}, {"64", Architecture64}, {"mixed", ArchitectureMixed}},
                    &installer_architecture))
        return -1;
    // Pairs each JSON key with the member it fills. All five are required, and the loop stops at
    // the first that fails.
    const std::pair<const char*, QString*> texts[] = {
        {"installer_id", &installer_id},
        {"default_install_location_32", &default_install_location_32},
        {"default_install_location_64", &default_install_location_64},
        {"default_games_location_32", &default_games_location_32},
        {"default_games_location_64", &default_games_location_64},
    };
    for (const auto& [key, value] : texts) {
        if (ReadText(object, key, value)) {
            Log::ErrorF(Component, "Failed to get %s from json", key);
            return -1;
        }
    }
    return 0;
}

ResearchedGameDatabase::ResearchedGameDatabase(int* result)
    : ResearchedGameDatabase(ServiceLocator::GetPreferences()->GetApplicationDirectory() + QStringLiteral("/kx.blb"),
                             result)
{
}

// A failed load does not throw: the object exists either way and *result tells whether its data is
// complete. It stays -1 when the file is missing.
ResearchedGameDatabase::ResearchedGameDatabase(const QString& path, int* result) : path_(path)
{
    BlockTimer block(QStringLiteral("ResearchedGameDatabase contructor"), Component);
    *result = -1;
    if (QFile::exists(path_))
        *result = Load();
    else
        Log::ErrorF(Component, "No data found");
}

ResearchedGameDatabase::~ResearchedGameDatabase() = default;

int ResearchedGameDatabase::Load()
{
    QByteArray data;
    // A read failure keeps its own code for the caller, while content that cannot be used gives -1
    // below.
    const int code = GameJson::ReadFile(path_, MaxFileSize,
                                        {"Failed to open  games data  rc:%d", "Failed to get data from  games data rc:%d",
                                         "Games data is larger than %lld bytes"},
                                        &data);
    if (code != 0)
        return code;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // The top level must be an object with members; an array is refused even when it is valid
    // JSON.
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        Log::ErrorF(Component, "Failed to parse data in games data. %s", qUtf8Printable(error.errorString()));
        return -1;
    }
    if (document.object().isEmpty() || !ReadObject(document.object())) {
        Log::ErrorF(Component, "Failed to extract data from games data");
        return -1;
    }
    return 0;
}

bool ResearchedGameDatabase::ReadObject(const QJsonObject& object)
{
    int version = -1;
    if (JsonMembers::GetIntFromJsonInt(&object, QStringLiteral("version_number"), &version, KnownGamesPriority, Component))
        return false;
    if (version < MinimumKnownVersion || version > MaximumKnownVersion) {
        Log::ErrorF(Component, "Not supported format of researched games database");
        return false;
    }
    // Stored after the range check, so a refused file's version is not kept.
    versionNumber_ = version;
    if (JsonMembers::GetIntFromJsonInt(&object, QStringLiteral("release_number"), &releaseNumber_, KnownGamesPriority,
                                       Component))
        return false;
    // Engines are not read when the games fail.
    return ReadGames(object) && ReadEngines(object);
}

// A missing array reads as none; an empty one, or one with an element that
// is no object, fails (the games read are kept).
bool ResearchedGameDatabase::ReadGames(const QJsonObject& object)
{
    const GameJson::EntriesFound found = GameJson::ReadEntries(
        object, "games",
        {"No games in researched games database", "Failed to parse games in researched games database",
         Log::PriorityWarning, "Failed to parse game - is not json object"},
        [this](const QJsonObject& entry, int) {
            int result = -1;
            auto game = std::make_unique<ResearchedGame>(ResearchedGame::FromJson(entry, &result));
            // A game that cannot be read is left out without failing the file. In a list of ten
            // where one has no title, the other nine are kept and the load goes on.
            if (result != 0)
                return;
            // Stored before it is indexed: game is empty after the move, so the pointer is taken
            // from games_. The object is held through a smart pointer, so its address stays the
            // same as games_ grows.
            games_.push_back(std::move(game));
            IndexGame(games_.back().get());
        });
    return found.missing || (!found.notArray && !found.empty && found.notObjects == 0);
}

// Enters one game under each way it is supported, so the same game can be in several indexes.
void ResearchedGameDatabase::IndexGame(const ResearchedGame* game)
{
    if (game->supported_by_steam)
        IndexIds(bySteamId_, game, game->steam_ids, "Steam game with no steam id", "Duplicate steam game %d");
    if (game->supported_by_uplay)
        IndexIds(byUplayId_, game, game->uplay_ids, "Uplay game with no uplay id", "Duplicate uplay game %d");
    if (game->supported_by_origin) {
        if (game->installer_ids.isEmpty())
            Log::ErrorF(Component, "Origin game with no installer id");
        // Origin games are found by installer id, not by origin_ids. Origin and standalone ids
        // have separate indexes, so a game supported both ways can list one id without a duplicate
        // being logged.
        IndexInstallerIds(byOriginInstallerId_, game, "Duplicate origin installer id %s",
                          "Duplicate origin game installer id %s");
    }
    if (game->supported_standalone) {
        IndexInstallerIds(byStandaloneInstallerId_, game, "Duplicate standalone installer id %s",
                          "Duplicate standalone game installer id %s");
        // Keys are lower-cased, so "Game.exe" and "GAME.EXE" count as duplicates, and the first
        // game read keeps the name.
        for (const QString& executable : game->standalone_executable)
            if (!byStandaloneExecutable_.emplace(AsciiLower(executable), game).second)
                Log::ErrorF(Component, "Duplicate standalone game executable %s", qUtf8Printable(AsciiLower(executable)));
    }
}

bool ResearchedGameDatabase::ReadEngines(const QJsonObject& object)
{
    const GameJson::EntriesFound found = GameJson::ReadEntries(
        object, "engines",
        {"No engines in researched games database", "Failed to parse engines in researched games database",
         Log::PriorityWarning, "Failed to parse engine - is not json object"},
        [this](const QJsonObject& entry, int) {
            // An engine that fails to read is left out, and the rest are still taken. As with the
            // games, just a list that is no array, is empty or holds a non-object makes the method
            // fail.
            auto engine = std::make_shared<ResearchedGameEngine>();
            if (engine->FromJson(entry) == 0)
                engines_.push_back(std::move(engine));
        });
    return found.missing || (!found.notArray && !found.empty && found.notObjects == 0);
}

bool ResearchedGameDatabase::FindBySteamId(int id, ResearchedGame& out) const
{
    return FindKnown(bySteamId_, id, out);
}

bool ResearchedGameDatabase::FindByUplayId(int id, ResearchedGame& out) const
{
    return FindKnown(byUplayId_, id, out);
}

bool ResearchedGameDatabase::FindByOriginInstallerId(const QString& id, ResearchedGame& out) const
{
    // Installer ids are compared exactly, including case, unlike executable names.
    return FindKnown(byOriginInstallerId_, id, out);
}

bool ResearchedGameDatabase::FindByStandaloneInstallerId(const QString& id, ResearchedGame& out) const
{
    return FindKnown(byStandaloneInstallerId_, id, out);
}

bool ResearchedGameDatabase::FindByStandaloneExecutable(const QString& fileName, ResearchedGame& out) const
{
    // Expects a bare file name, as PlaceShortcut passes it: the index holds the names as the file
    // lists them, lower-cased, so a full path would match only if listed as one.
    return FindKnown(byStandaloneExecutable_, AsciiLower(fileName), out);
}

} // namespace Runtime_GameManager
