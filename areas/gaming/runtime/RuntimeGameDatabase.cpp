/*
 * Keeps the library of games and store clients in memory and in step with its JSON file, which
 * other programs may write too. New games from the file or a detection go through AddGame, which
 * merges a record into a stored one when FindGame matches it. games_ owns the records and six maps
 * point into it, so a key field may change only between UnindexGame and IndexGame. The synced
 * members hold the state last agreed with the file; TakeIn uses them to tell which side changed,
 * and Save runs it before writing. Methods call each other with lock_ held, so one thread must be
 * able to take it repeatedly.
 */
#include "areas/gaming/runtime/RuntimeGameDatabase.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "areas/gaming/runtime/GameJson.h"
#include "core/base/ComponentId.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace Runtime_GameManager {

namespace {

using GameJson::Component;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t FileTimeAtUnixEpoch = 116444736000000000ULL;

// Library texts are matched without regard to case by lower-casing both sides. The indexes are
// filled and searched through this function, and a key that skipped it could be missed.
QString LibraryKey(const QString& text)
{
    return text.toLower();
}

// Removes the key only while it points to this game. Two records may share a title or an
// executable, and the one indexed later holds the key; taking the other one out must leave it
// there.
template <typename Key>
void UnindexKey(std::map<Key, RuntimeGame*>& index, const Key& key, const RuntimeGame* game)
{
    const auto found = index.find(key);
    if (found != index.end() && found->second == game)
        index.erase(found);
}

// Null when no record has the key. The pointer leads into games_, so it is for use under the lock
// only.
template <typename Key>
RuntimeGame* LookupKey(const std::map<Key, RuntimeGame*>& index, const Key& key)
{
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

// Two records of one title are still two games when an installer id or an
// id of one store tells them apart: a demo, a region edition or a test
// server of a stored game is a game of its own with its own settings.
bool ToldApart(const RuntimeGame& a, const RuntimeGame& b)
{
    // A missing id proves nothing: 10 and 20 differ, 10 and -1 do not.
    const auto differ = [](int x, int y) { return x != -1 && y != -1 && x != y; };
    const bool installersDiffer = !a.installer_id.isEmpty() && !b.installer_id.isEmpty() &&
                                  LibraryKey(a.installer_id) != LibraryKey(b.installer_id);
    return installersDiffer || differ(a.steam_id, b.steam_id) || differ(a.uplay_id, b.uplay_id) ||
           differ(a.origin_id, b.origin_id);
}

// How a log line names where a game came from: its uninstall entry, else
// its executable, else its store ids.
QString EntryName(const RuntimeGame& game)
{
    if (!game.installer_id.isEmpty())
        return game.installer_id;
    // The arguments belong to the name as they belong to the executable key: one executable
    // started in two ways gives two keys.
    if (!game.exe_path.isEmpty())
        return game.exe_path + (game.arguments.isEmpty() ? QString() : QLatin1Char(' ') + game.arguments);
    QStringList ids;
    if (game.steam_id != -1)
        ids << QStringLiteral("steam %1").arg(game.steam_id);
    if (game.uplay_id != -1)
        ids << QStringLiteral("uplay %1").arg(game.uplay_id);
    if (game.origin_id != -1)
        ids << QStringLiteral("origin %1").arg(game.origin_id);
    return ids.join(QLatin1String(", "));
}

// Texts of the table share no buffer with a record outside it: Qt's shared
// texts count their users atomically inside Qt, where a thread sanitizer
// cannot follow them, and a record handed to another thread then looks
// like a race with the table's own changes.
void UnshareTexts(std::initializer_list<QString*> texts)
{
    // Building the text from pointer and length makes a deep copy, where a plain assignment would
    // share the buffer again.
    for (QString* text : texts)
        if (!text->isEmpty())
            *text = QString(text->constData(), text->size());
}

void UnshareTexts(RuntimeGame& game)
{
    UnshareTexts({&game.id, &game.title, &game.image_info, &game.exe_path, &game.installer_id,
                  &game.install_location, &game.arguments});
}

// Until the second step the copy still shares its texts with the stored record, so both steps have
// to run under the lock.
RuntimeGame UnsharedCopy(const RuntimeGame& game)
{
    RuntimeGame copy = game;
    UnshareTexts(copy);
    return copy;
}

// The stored forms of owned records, in their order.
template <typename Records>
QJsonArray StoredArray(const Records& records)
{
    QJsonArray array;
    for (const auto& record : records) {
        QJsonObject object;
        record->ToJson(object);
        array.append(object);
    }
    return array;
}

} // namespace

RuntimeGameDatabase::RuntimeGameDatabase(int* result, Unreadable unreadable)
    : RuntimeGameDatabase(ServiceLocator::GetPreferences()->GetLocalDataFile(QStringLiteral("gmdb.blb")), result,
                          unreadable)
{
}

RuntimeGameDatabase::RuntimeGameDatabase(const QString& path, int* result, Unreadable unreadable)
    : unreadable_(unreadable), path_(path)
{
    BlockTimer block(QStringLiteral("RuntimeGameDatabase contructor"), Component);
    *result = 0;
    // No file yet means an empty library and no error; *result stays 0.
    if (!QFile::exists(path_))
        return;
    // Load can fail after it has filled part of the library, so everything is emptied again. Clear
    // does not reset the detection time, which ReadDocument may already have set. Moving the bad
    // file away keeps the next Save from writing over it.
    if (Load() != 0) {
        Clear();
        lastDetectionTime_ = 0;
        SetAside(false);
        *result = -2;
    }
}

// Does not save: changes made since the last Save go with the object.
RuntimeGameDatabase::~RuntimeGameDatabase()
{
    SemaphoreLockGuard guard(lock_);
    Clear();
}

// The indexes and syncedGames_ hold plain addresses of records in games_ and must be emptied along
// with it. A leftover address would dangle, or match a record created later at the same place.
void RuntimeGameDatabase::Clear()
{
    syncedGames_.clear();
    unreadableGames_.clear();
    unreadableEngines_.clear();
    byInstallerId_.clear();
    byExecutable_.clear();
    byTitle_.clear();
    bySteamId_.clear();
    byUplayId_.clear();
    byOriginId_.clear();
    games_.clear();
    engines_.clear();
}

// Expects an empty library. Returns 0, the code of ReadFile, or -1 for content that cannot be
// used; the constructor clears away what a failed read left behind.
int RuntimeGameDatabase::Load()
{
    // The file's state before it is read: a change made meanwhile is taken
    // in at the next look.
    const std::optional<Platform::FileState> state = Platform::FileStateOf(path_.toStdString());
    QByteArray data;
    const int code = GameJson::ReadFile(path_, MaxFileSize,
                                        {"Failed to open  runtime games database rc:%d",
                                         "Failed to get data from  runtime games database rc:%d",
                                         "Runtime games database is larger than %lld bytes"},
                                        &data);
    if (code != 0)
        return code;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        Log::ErrorF(Component, "Failed to parse data in runtime games database");
        return -1;
    }
    bool entriesMerged = false;
    if (!ReadDocument(document.object(), &entriesMerged)) {
        Log::ErrorF(Component, "Failed to extract data from runtime games database");
        return -1;
    }
    // Entries taken for one game are written back as one: the file as it
    // was is kept beside.
    if (entriesMerged)
        SetAside(true);
    // Hashed from the records as they are stored, after cutting and merging, and not from the text
    // of the file. TakeIn compares with these to see whether a record was changed here since.
    for (const auto& game : games_)
        syncedGames_[game.get()] = StoredHash(*game);
    NoteSynced(state);
    return 0;
}

// Returns the record, or null after adding the entry with its raw JSON to unreadable, from which
// Save can write it back unchanged. The list is a parameter because TakeIn collects into one of
// its own and puts it in place at the end.
std::unique_ptr<RuntimeGame>
RuntimeGameDatabase::ReadEntry(const QJsonValue& entry, int position,
                               std::vector<std::pair<UnreadableEntry, QJsonValue>>& unreadable) const
{
    UnreadableEntry problem;
    problem.position = position;
    if (!entry.isObject()) {
        Log::WarningF(Component, "Failed to parse runtime game - is not json object");
        problem.why = QStringLiteral("not a JSON object");
    } else {
        const QJsonObject object = entry.toObject();
        int result = -1;
        auto game = std::make_unique<RuntimeGame>(RuntimeGame::FromJson(object, &result, &problem.why));
        if (result == 0)
            return game;
        // Taken from the JSON itself, since reading may have stopped before it came to the title.
        // A title that is no text gives an empty one.
        problem.title = object.value(QLatin1String("title")).toString();
        const QJsonValue view = object.value(QLatin1String("uninstall_location"));
        // Only whole numbers from -1 to 3 count. 2 is taken; 1.5 is not, because toInt gives 0 for
        // it and 0 differs from 1.5.
        if (view.isDouble() && view.toDouble() >= -1 && view.toDouble() <= double(int(UserUninstall32)) &&
            view.toDouble() == double(view.toInt()))
            problem.view = view.toInt();
    }
    Log::ErrorF(Component, "Game %d of runtime games database cannot be read (%s); kept as it is", position,
                qUtf8Printable(problem.why));
    unreadable.emplace_back(std::move(problem), entry);
    return nullptr;
}

// Fails only on what spoils the file as a whole: an empty object, an unreadable time or release,
// or a "games" or "engines" member that is no array. *entriesSkipped is set when an entry was
// merged and is otherwise left as the caller had it.
bool RuntimeGameDatabase::ReadDocument(const QJsonObject& document, bool* entriesSkipped)
{
    if (document.isEmpty())
        return false;
    int high = 0;
    int low = 0;
    int release = -1;
    const auto readInt = [&document](const char* key, int* value) {
        return JsonMembers::GetIntFromJsonInt(&document, QLatin1String(key), value, Log::PriorityError, Component);
    };
    if (readInt("lst_dtc_tsmp_high", &high) || readInt("lst_dtc_tsmp_low", &low) ||
        readInt("lst_rsch_data_release", &release))
        return false;
    // The 64-bit time is stored as two signed 32-bit halves. Each passes through uint32 first, or
    // a negative low half would fill the upper bits with ones: high 1 and low -1 give 0x1FFFFFFFF.
    lastDetectionTime_ = (std::uint64_t(std::uint32_t(high)) << 32) | std::uint32_t(low);
    researchRelease_ = release;

    // A member that is there but no array leaves nothing to read entries from.
    const QJsonValue games = document.value(QLatin1String("games"));
    const QJsonValue engines = document.value(QLatin1String("engines"));
    if ((!games.isUndefined() && !games.isArray()) || (!engines.isUndefined() && !engines.isArray()))
        return false;
    if (games.isUndefined())
        Log::WarningF(Component, "No games in runtime games database");
    else if (games.toArray().isEmpty())
        Log::DebugF(Component, "0 games in runtime games database");
    if (engines.isUndefined())
        Log::WarningF(Component, "No engine in runtime games database");
    else if (engines.toArray().isEmpty())
        Log::DebugF(Component, "0 engines in runtime games database");

    // An entry that cannot be read stays in the file as it is; one taken for
    // an earlier game is merged into it, and the file as it was stays beside.
    int position = 0;
    for (const QJsonValue& entry : games.toArray()) {
        // Positions count from 1 and include unreadable entries, so they match the entry's place
        // in the file.
        std::unique_ptr<RuntimeGame> game = ReadEntry(entry, ++position, unreadableGames_);
        // AddGame takes the pointer over only when it stores the record. After the call a null
        // game was therefore added, -2 means merged, and a game still here with another code was
        // refused.
        if (game && AddGame(game, false) == -2) {
            Log::WarningF(Component, "Game %d of runtime games database merged into an earlier one", position);
            *entriesSkipped = true;
        } else if (game) {
            // Refused (invalid texts): the entry stays as it is.
            unreadableGames_.emplace_back(UnreadableEntry{position, game->title, QStringLiteral("not usable"),
                                                     game->uninstall_location},
                                     entry);
        }
    }
    position = 0;
    for (const QJsonValue& entry : engines.toArray()) {
        ++position;
        int result = -1;
        // An entry that is no object never reaches FromJson, so result stays -1 and the entry
        // joins the unreadable ones.
        RuntimeGameEngine engine =
            entry.isObject() ? RuntimeGameEngine::FromJson(entry.toObject(), &result) : RuntimeGameEngine();
        if (result != 0) {
            Log::ErrorF(Component, "Engine %d of runtime games database cannot be read; kept as it is", position);
            unreadableEngines_.push_back(entry);
            continue;
        }
        engines_.push_back(std::make_unique<RuntimeGameEngine>(std::move(engine)));
    }
    return true;
}

// The file as it was read is kept under a name of its own with the time,
// never over another file: moved when the library starts empty, copied when
// only some entries were dropped.
void RuntimeGameDatabase::SetAside(bool keepOriginal)
{
    // With LeaveAlone the file is neither moved nor copied and stays under its own name.
    if (unreadable_ == Unreadable::LeaveAlone)
        return;
    const QString aside = GameJson::SetAside(path_, keepOriginal);
    if (aside.isEmpty()) {
        Log::ErrorF(Component, "Failed to set the runtime games database %s aside",
                    qUtf8Printable(QDir::toNativeSeparators(path_)));
        return;
    }
    if (keepOriginal)
        Log::WarningF(Component, "Runtime games database as it was copied to %s",
                      qUtf8Printable(QDir::toNativeSeparators(aside)));
    else
        Log::ErrorF(Component, "Unreadable runtime games database moved to %s",
                    qUtf8Printable(QDir::toNativeSeparators(aside)));
}

// Hashes what would be written for the game, so the id, which is not stored, does not count. The
// one-element array is the same form that Save hashes; without it the values could not be
// compared.
std::size_t RuntimeGameDatabase::StoredHash(const RuntimeGame& game)
{
    QJsonObject object;
    game.ToJson(object);
    return StoredHash(QJsonArray{object});
}

std::size_t RuntimeGameDatabase::StoredHash(const QJsonArray& array)
{
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return std::hash<std::string_view>()(std::string_view(text.constData(), std::size_t(text.size())));
}

// The unreadable entries go last, the order in which Save writes them and TakeIn rebuilds them.
// Another order would give another hash for the same clients.
std::size_t RuntimeGameDatabase::EnginesHash() const
{
    QJsonArray engines = StoredArray(engines_);
    for (const QJsonValue& entry : unreadableEngines_)
        engines.append(entry);
    return StoredHash(engines);
}

// Records the clients, time and release held now as agreed with the file. The hashes of the games
// are not touched here; Load and Save set syncedGames_ just before the call.
void RuntimeGameDatabase::NoteSynced(const std::optional<Platform::FileState>& state)
{
    syncedFile_ = state;
    syncedEngines_ = EnginesHash();
    syncedTime_ = lastDetectionTime_;
    syncedRelease_ = researchRelease_;
}

bool RuntimeGameDatabase::TakeInChanges()
{
    SemaphoreLockGuard guard(lock_);
    const std::size_t before = games_.size();
    const std::size_t engines = EnginesHash();
    // A game taken over from the file leaves the count as it was but changes its hash in
    // syncedGames_, so the map is compared too. A new detection time or release alone does not
    // count as a change.
    std::unordered_map<const RuntimeGame*, std::size_t> games = syncedGames_;
    TakeIn();
    return games_.size() != before || engines != EnginesHash() || games != syncedGames_;
}

// Merges three states: what the file holds now, what this library holds, and what both last agreed
// on. The caller holds lock_. A game that has vanished from the file is not removed here, so the
// next Save writes it again.
void RuntimeGameDatabase::TakeIn()
{
    if (path_.isEmpty())
        return;
    const std::optional<Platform::FileState> state = Platform::FileStateOf(path_.toStdString());
    // A file that is gone holds nothing to take in; the next save writes it.
    if (!state || state == syncedFile_)
        return;
    QByteArray data;
    QJsonObject document;
    int high = 0;
    int low = 0;
    int release = -1;
    const auto readInt = [&document](const char* key, int* value) {
        return JsonMembers::GetIntFromJsonInt(&document, QLatin1String(key), value, Log::PriorityError, Component);
    };
    // The order matters: readInt looks into document, which is empty until the comma expression
    // fills it. Text that is no JSON object ends there as an empty one.
    const bool read = GameJson::ReadFile(path_, MaxFileSize,
                                         {"Failed to open  runtime games database rc:%d",
                                          "Failed to get data from  runtime games database rc:%d",
                                          "Runtime games database is larger than %lld bytes"},
                                         &data) == 0 &&
                      (document = QJsonDocument::fromJson(data).object(), !document.isEmpty()) &&
                      !readInt("lst_dtc_tsmp_high", &high) && !readInt("lst_dtc_tsmp_low", &low) &&
                      !readInt("lst_rsch_data_release", &release) &&
                      document.value(QLatin1String("games")).isArray() &&
                      !(document.contains(QLatin1String("engines")) &&
                        !document.value(QLatin1String("engines")).isArray());
    // Noted even when the file could not be read, so one bad file is set aside once and not at
    // every look.
    syncedFile_ = state;
    if (!read) {
        // What another program left there is kept beside; the library as
        // this one holds it is written over it.
        Log::ErrorF(Component, "Runtime games database changed by another program cannot be read");
        SetAside(true);
        return;
    }

    // Games: those the file holds and this library does not are added;
    // those changed there since this library last read or wrote them are
    // taken, unless this library changed them too.
    std::vector<std::pair<UnreadableEntry, QJsonValue>> unreadable;
    int position = 0;
    int added = 0;
    int taken = 0;
    for (const QJsonValue& entry : document.value(QLatin1String("games")).toArray()) {
        std::unique_ptr<RuntimeGame> game = ReadEntry(entry, ++position, unreadable);
        if (!game)
            continue;
        // Cut just as AddGame cuts a record it stores. Otherwise an overlong title in the file
        // would never hash like the stored game.
        game->BoundTexts();
        RuntimeGame* stored = game->IsValid() ? FindGame(*game, true) : nullptr;
        const QByteArray title = game->title.toUtf8();
        if (!stored) {
            // AddGame moves the ownership into games_, but the record keeps its address, so this
            // pointer still names it afterwards and can be the key in syncedGames_.
            RuntimeGame* record = game.get();
            if (AddGame(game, false) == 0) {
                syncedGames_[record] = StoredHash(*record);
                ++added;
                Log::DebugF(Component, "Game \"%s\" added by another program", title.constData());
            }
            continue;
        }
        const std::size_t there = StoredHash(*game);
        const auto synced = syncedGames_.find(stored);
        // The file still holds the agreed state. A change made only in this library stays and goes
        // out with the next Save.
        if (synced != syncedGames_.end() && synced->second == there)
            continue;
        // Either both sides changed the game, or it was added here and never agreed on. If the
        // agreed arguments were A, the file has B and this library C, then C stays.
        if (synced == syncedGames_.end() || StoredHash(*stored) != synced->second) {
            Log::WarningF(Component, "Game \"%s\" changed by another program and by this one; this one's values stay",
                          title.constData());
            continue;
        }
        // The old keys are worked out from the record's fields, so it has to leave the indexes
        // before those are overwritten.
        UnindexGame(stored);
        const QString id = stored->id;
        *stored = std::move(*game);
        // The record from the file came with a new id; putting the old one back keeps the game's
        // id the same while the library is loaded.
        stored->id = id;
        UnshareTexts(*stored);
        IndexGame(stored);
        synced->second = there;
        ++taken;
        Log::DebugF(Component, "Game \"%s\" changed by another program", title.constData());
    }
    // The entries this library cannot read are those the file holds now.
    unreadableGames_ = std::move(unreadable);

    // The store clients as one: taken when changed there and not here.
    std::vector<std::unique_ptr<RuntimeGameEngine>> engines;
    std::vector<QJsonValue> unreadableEngines;
    QJsonArray normalized;
    for (const QJsonValue& entry : document.value(QLatin1String("engines")).toArray()) {
        int result = -1;
        RuntimeGameEngine engine =
            entry.isObject() ? RuntimeGameEngine::FromJson(entry.toObject(), &result) : RuntimeGameEngine();
        if (result == 0)
            engines.push_back(std::make_unique<RuntimeGameEngine>(std::move(engine)));
        else
            unreadableEngines.push_back(entry);
    }
    // Built in the order EnginesHash uses, so that the two hashes can be compared.
    normalized = StoredArray(engines);
    for (const QJsonValue& entry : unreadableEngines)
        normalized.append(entry);
    const std::size_t enginesThere = StoredHash(normalized);
    // If both sides changed, this library's list stays as a whole; single clients are not merged.
    if (enginesThere != syncedEngines_ && EnginesHash() == syncedEngines_) {
        engines_ = std::move(engines);
        unreadableEngines_ = std::move(unreadableEngines);
    }
    syncedEngines_ = enginesThere;

    // The later detection counts; a release changed there and not here is taken.
    const std::uint64_t time = (std::uint64_t(std::uint32_t(high)) << 32) | std::uint32_t(low);
    // With 100 agreed, 300 here and 200 in the file, 300 stays; 400 in the file would be taken. If
    // the file still holds 100, the value here stays even when it was set to an earlier time.
    if (time != syncedTime_)
        lastDetectionTime_ = std::max(lastDetectionTime_, time);
    syncedTime_ = time;
    // With 5 agreed, 6 in the file and 5 here gives 6, while a 7 set here stays.
    if (release != syncedRelease_ && researchRelease_ == syncedRelease_)
        researchRelease_ = release;
    syncedRelease_ = release;
    if (added || taken)
        Log::DebugF(Component, "Took in %d games added and %d changed by another program", added, taken);
}

int RuntimeGameDatabase::Save()
{
    SemaphoreLockGuard guard(lock_);
    // One program at a time takes in what the file holds and writes it.
    // Never through a folder linked elsewhere, where the write is refused too.
    std::optional<Platform::FileLock> fileLock;
    const std::filesystem::path native = path_.toStdString();
    if (!path_.isEmpty() && !Platform::HasLinkBelowRoot(native.parent_path())) {
        // Held until the method returns, so another program that takes the same lock cannot write
        // between TakeIn and WriteFile. Failing to get it does not stop the save.
        fileLock.emplace(native.string() + ".lock");
        if (!fileLock->Locked())
            Log::WarningF(Component, "Runtime games database saved without its lock");
    }
    // Has to come before the document is built: that document replaces the whole file, and changes
    // of another program not taken in by now would be lost.
    TakeIn();
    QJsonArray games;
    // Kept apart until the write has succeeded. After a failure syncedGames_ still shows the last
    // agreed state, and unsaved changes still count as changes.
    std::unordered_map<const RuntimeGame*, std::size_t> written;
    for (const auto& game : games_) {
        QJsonObject object;
        game->ToJson(object);
        written[game.get()] = StoredHash(QJsonArray{object});
        games.append(object);
    }
    // Entries that cannot be read stay as they are.
    for (const auto& [entry, value] : unreadableGames_)
        games.append(value);
    QJsonArray engines = StoredArray(engines_);
    for (const QJsonValue& entry : unreadableEngines_)
        engines.append(entry);

    QJsonObject document;
    // The reverse of reading in ReadDocument: a low half of 0xFFFFFFFF is written as -1.
    document.insert(QLatin1String("lst_dtc_tsmp_high"), int(std::uint32_t(lastDetectionTime_ >> 32)));
    document.insert(QLatin1String("lst_dtc_tsmp_low"), int(std::uint32_t(lastDetectionTime_)));
    document.insert(QLatin1String("lst_rsch_data_release"), researchRelease_);
    document.insert(QLatin1String("games"), games);
    document.insert(QLatin1String("engines"), engines);

    // A crash, a full disk or a library larger than the next start would
    // read leaves the previous file in place.
    const int code = GameJson::WriteFile(path_, document, MaxFileSize,
                                         {"Failed to open games runtime database file for writing. rc: %d",
                                          "Runtime games database of %lld bytes not written: the file holds %lld at most"});
    if (code == 0) {
        syncedGames_ = std::move(written);
        // The state is read after the write, so the next TakeIn recognises the library's own file
        // and does not read it again.
        NoteSynced(Platform::FileStateOf(path_.toStdString()));
    }
    return code;
}

std::vector<RuntimeGameDatabase::UnreadableEntry> RuntimeGameDatabase::UnreadableEntries() const
{
    SemaphoreLockGuard guard(lock_);
    std::vector<UnreadableEntry> entries;
    for (const auto& [entry, value] : unreadableGames_)
        entries.push_back(entry);
    return entries;
}

bool RuntimeGameDatabase::HasUnreadableEntryIn(int view) const
{
    // An entry with view -2 counts for every view asked for, since which one it belongs to is not
    // known.
    SemaphoreLockGuard guard(lock_);
    return std::any_of(unreadableGames_.begin(), unreadableGames_.end(),
                       [view](const auto& entry) { return entry.first.view == view || entry.first.view == -2; });
}

// Tries installer id, executable with arguments, the three store ids and, if asked, the title, and
// returns the first match. A match by installer id is final, whatever the store ids say. A
// candidate turned down by same does not end the search; the next key is tried. The result points
// into games_, so the caller holds lock_.
RuntimeGame* RuntimeGameDatabase::FindGame(const RuntimeGame& game, bool byTitle) const
{
    // The installer id names the uninstall entry itself. Any other key shared
    // with a game that an installer id or a store id tells apart is no match:
    // two store entries of one known game find one executable, and stay two
    // games.
    const auto same = [&game](RuntimeGame* found) { return found && !ToldApart(*found, game) ? found : nullptr; };
    RuntimeGame* found = nullptr;
    if (!game.installer_id.isEmpty())
        found = LookupKey(byInstallerId_, LibraryKey(game.installer_id));
    if (!found && !game.exe_path.isEmpty())
        found = same(LookupKey(byExecutable_, LibraryKey(game.exe_path + game.arguments)));
    if (!found && game.steam_id != -1)
        found = same(LookupKey(bySteamId_, game.steam_id));
    if (!found && game.uplay_id != -1)
        found = same(LookupKey(byUplayId_, game.uplay_id));
    if (!found && game.origin_id != -1)
        found = same(LookupKey(byOriginId_, game.origin_id));
    // The title is the weakest key. AddGame uses it to recognise a game, while HideGame and
    // ProfileTargets go without it so as not to touch a game that merely has the same title.
    if (!found && byTitle)
        found = same(LookupKey(byTitle_, LibraryKey(game.title)));
    return found;
}

// A key already in use passes to this record. Missing ids get no key, or all games without a Steam
// id would meet under -1.
void RuntimeGameDatabase::IndexGame(RuntimeGame* game)
{
    if (!game->installer_id.isEmpty())
        byInstallerId_[LibraryKey(game->installer_id)] = game;
    if (!game->exe_path.isEmpty())
        byExecutable_[LibraryKey(game->exe_path + game->arguments)] = game;
    byTitle_[LibraryKey(game->title)] = game;
    if (game->steam_id != -1)
        bySteamId_[game->steam_id] = game;
    if (game->uplay_id != -1)
        byUplayId_[game->uplay_id] = game;
    if (game->origin_id != -1)
        byOriginId_[game->origin_id] = game;
}

// Must run while the fields still hold the values they were indexed with. Missing values need no
// test, since UnindexKey ignores a key it does not find.
void RuntimeGameDatabase::UnindexGame(const RuntimeGame* game)
{
    UnindexKey(byInstallerId_, LibraryKey(game->installer_id), game);
    UnindexKey(byExecutable_, LibraryKey(game->exe_path + game->arguments), game);
    UnindexKey(byTitle_, LibraryKey(game->title), game);
    UnindexKey(bySteamId_, game->steam_id, game);
    UnindexKey(byUplayId_, game->uplay_id, game);
    UnindexKey(byOriginId_, game->origin_id, game);
}

// Returns 0 when stored, -2 when merged into a stored game and -1 when refused. Only with 0 is
// game moved from; otherwise the caller still owns it. overwrite lets the new values win over
// stored ones and also brings a hidden game back.
int RuntimeGameDatabase::AddGame(std::unique_ptr<RuntimeGame>& game, bool overwrite)
{
    SemaphoreLockGuard guard(lock_);
    // Whatever the source (the file, the detection, the driver's profiles,
    // the user), a game is kept only as the loader reads it back.
    if (game)
        game->BoundTexts();
    if (!game || !game->IsValid() || !game->TextsUsable()) {
        Log::ErrorF(Component, "Failed to add game - data is invalid");
        return -1;
    }
    if (RuntimeGame* stored = FindGame(*game, true)) {
        Log::DebugF(Component, "game already exist, try to merge the data");
        // Merge can change every key, so the record leaves the indexes under its old keys and
        // returns under the new ones.
        UnindexGame(stored);
        stored->Merge(*game, overwrite);
        // Merge assigns texts, which leaves them sharing buffers with the caller's record up to
        // this point.
        UnshareTexts(*stored);
        IndexGame(stored);
        stored->uninstalled = false;
        if (stored->hidden && overwrite)
            stored->hidden = false;
        return -2;
    }
    UnshareTexts(*game);
    games_.push_back(std::move(game));
    // game is empty after the move, so the record is reached through its new owner.
    IndexGame(games_.back().get());
    return 0;
}

void RuntimeGameDatabase::HideGame(const RuntimeGame& game)
{
    SemaphoreLockGuard guard(lock_);
    // Without a match nothing happens. The mark lasts until AddGame merges into the record with
    // overwrite set.
    if (RuntimeGame* stored = FindGame(game, false))
        stored->hidden = true;
}

// Profiles go by the file name and not by the full path, so game.exe in one folder also reaches
// GAME.EXE in another. A game without an executable gets at most one target, found by its ids. The
// pointers hold only while the caller keeps lock_.
std::vector<RuntimeGame*> RuntimeGameDatabase::ProfileTargets(const RuntimeGame& game) const
{
    std::vector<RuntimeGame*> targets;
    if (game.exe_path.isEmpty()) {
        if (RuntimeGame* found = FindGame(game, false))
            targets.push_back(found);
        return targets;
    }
    // A game that an installer id or a store id tells apart keeps its own
    // settings, whatever executable it shares.
    const QString fileName = LibraryKey(GameJson::FileName(game.exe_path));
    for (const auto& stored : games_)
        if (!stored->exe_path.isEmpty() && LibraryKey(GameJson::FileName(stored->exe_path)) == fileName &&
            !ToldApart(*stored, game))
            targets.push_back(stored.get());
    return targets;
}

void RuntimeGameDatabase::UpdateGameProfile(const RuntimeGame& game, unsigned parts)
{
    SemaphoreLockGuard guard(lock_);
    // Comes before the change: once a target differs here from its agreed state, a change another
    // program made to the same game would be passed over by TakeIn.
    TakeIn();
    for (RuntimeGame* target : ProfileTargets(game)) {
        target->profileCustomized = true;
        if (parts & ScalingPart)
            target->appDisplayScalingSet = game.appDisplayScalingSet;
        if (parts & TuningPart) {
            target->tunara_enabled = game.tunara_enabled;
            target->tuning = game.tuning;
        }
        if (parts & WydexPart) {
            target->wydex_enabled = game.wydex_enabled;
            target->useWydex = game.useWydex;
        }
        if (parts & FrameRatePart) {
            target->framerate_enabled = game.framerate_enabled;
            target->framerate = game.framerate;
        }
    }
    // Runs once per update, also when no record matched, and with lock_ held. A handler must not
    // wait for another thread that needs the library.
    if (profileChanged_)
        profileChanged_();
}

// Sets both flags as given, so it can clear profileCustomized, which UpdateGameProfile only ever
// sets. The handler is not called.
void RuntimeGameDatabase::UpdateProfileFlags(const RuntimeGame& game)
{
    SemaphoreLockGuard guard(lock_);
    for (RuntimeGame* target : ProfileTargets(game)) {
        target->profileEnabled = game.profileEnabled;
        target->profileCustomized = game.profileCustomized;
    }
}

void RuntimeGameDatabase::SwitchOffAllProfiles()
{
    SemaphoreLockGuard guard(lock_);
    for (const auto& game : games_) {
        // Only the switches go back; the values in the tuning and frame-rate maps stay.
        game->tunara_enabled = game->wydex_enabled = game->useWydex = false;
        game->framerate_enabled = game->appDisplayScalingSet = game->profileCustomized = false;
        game->profileEnabled = true;
    }
}

void RuntimeGameDatabase::SetProfileChangedHandler(std::function<void()> handler)
{
    // Waits for a running update to finish with the old handler. An empty function ends the
    // notices.
    SemaphoreLockGuard guard(lock_);
    profileChanged_ = std::move(handler);
}

std::vector<RuntimeGame> RuntimeGameDatabase::GetGames() const
{
    SemaphoreLockGuard guard(lock_);
    std::vector<RuntimeGame> games;
    games.reserve(games_.size());
    for (const auto& game : games_)
        games.push_back(UnsharedCopy(*game));
    return games;
}

std::vector<RuntimeGame> RuntimeGameDatabase::GetInstalledGames() const
{
    SemaphoreLockGuard guard(lock_);
    std::vector<RuntimeGame> games;
    // Hidden games are included; a caller that does not want them has to look at the flag.
    for (const auto& game : games_)
        if (!game->uninstalled)
            games.push_back(UnsharedCopy(*game));
    return games;
}

// Takes name=number or name:number, such as SteamAppId=10 or contentid:7, with the name in any
// case. A key that does not split into two parts, has no number or has an unknown name gives a
// default record, which fails IsValid because it has no title.
RuntimeGame RuntimeGameDatabase::FindByStoreKey(const QString& key) const
{
    SemaphoreLockGuard guard(lock_);
    QStringList parts = key.split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        parts = key.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return RuntimeGame();
    bool isNumber = false;
    const int id = parts[1].toInt(&isNumber);
    // -1 stands for a missing id and is never in an index.
    if (!isNumber || id == -1)
        return RuntimeGame();
    const QString store = LibraryKey(parts[0]);
    RuntimeGame* found = nullptr;
    if (store == QLatin1String("steamappid"))
        found = LookupKey(bySteamId_, id);
    else if (store == QLatin1String("upc_product_id"))
        found = LookupKey(byUplayId_, id);
    else if (store == QLatin1String("contentid"))
        found = LookupKey(byOriginId_, id);
    return found ? UnsharedCopy(*found) : RuntimeGame();
}

RuntimeGame RuntimeGameDatabase::FindByExecutableName(const QString& fileName) const
{
    SemaphoreLockGuard guard(lock_);
    // The folder is not looked at; when several games have an executable of this name, the first
    // in library order is returned.
    for (const auto& game : games_)
        if (!game->exe_path.isEmpty() &&
            GameJson::FileName(game->exe_path).compare(fileName, Qt::CaseInsensitive) == 0)
            return UnsharedCopy(*game);
    return RuntimeGame();
}

void RuntimeGameDatabase::MergeDetected(int view, std::map<QString, std::unique_ptr<RuntimeGame>> found,
                                        bool overwrite)
{
    // Works in two passes. Stored games of this view whose installer id was not found are marked
    // first and the found ones merged after, because AddGame clears the mark on a game it matches.
    SemaphoreLockGuard guard(lock_);
    // What a detection changes in the library is logged game by game: a
    // game is never dropped, added or taken for another without a line.
    for (const auto& game : games_)
        if (!game->uninstalled && game->uninstall_location == view && !game->installer_id.isEmpty() &&
            found.find(game->installer_id) == found.end()) {
            game->uninstalled = true;
            Log::DebugF(Component, "Game \"%s\" (%s) is no longer installed", qUtf8Printable(game->title),
                        qUtf8Printable(game->installer_id));
        }
    // Records merged into stored games or refused are released with the map.
    for (auto& [installerId, game] : found) {
        if (!game)
            continue;
        game->BoundTexts(); // looked up as AddGame will store it
        // Names and titles are copied before AddGame, which may take the record away or merge new
        // values into the stored one; the log lines need them as they were.
        const QString entryName = EntryName(*game);
        const QByteArray entry = entryName.toUtf8();
        const QByteArray title = game->title.toUtf8();
        const RuntimeGame* stored = game->IsValid() ? FindGame(*game, true) : nullptr;
        // Has to be read before AddGame, which resets the flag when it merges.
        const bool wasUninstalled = stored && stored->uninstalled;
        const QString storedEntryName = stored ? EntryName(*stored) : QString();
        const QByteArray storedEntry = storedEntryName.toUtf8();
        const QByteArray storedTitle = stored ? stored->title.toUtf8() : QByteArray();
        switch (AddGame(game, overwrite)) {
        case 0:
            Log::DebugF(Component, "Game \"%s\" (%s) added", title.constData(), entry.constData());
            break;
        case -2:
            if (storedEntryName.compare(entryName, Qt::CaseInsensitive) != 0)
                Log::DebugF(Component, "Game \"%s\" (%s) is the stored game \"%s\" (%s)", title.constData(),
                            entry.constData(), storedTitle.constData(), storedEntry.constData());
            if (wasUninstalled)
                Log::DebugF(Component, "Game \"%s\" (%s) is installed again", storedTitle.constData(),
                            storedEntry.constData());
            break;
        default:
            Log::WarningF(Component, "Game \"%s\" (%s) left out of the library", title.constData(),
                          entry.constData());
            break;
        }
    }
}

void RuntimeGameDatabase::ReplaceEngines(int view, std::vector<std::unique_ptr<RuntimeGameEngine>> engines)
{
    SemaphoreLockGuard guard(lock_);
    // Clients of other views stay. An empty list therefore just removes those of this view.
    engines_.erase(std::remove_if(engines_.begin(), engines_.end(),
                                  [view](const auto& engine) { return engine->uninstall_location == view; }),
                   engines_.end());
    for (auto& engine : engines) {
        if (!engine)
            continue;
        UnshareTexts({&engine->games_repository, &engine->install_location});
        engines_.push_back(std::move(engine));
    }
}

bool RuntimeGameDatabase::GetEngine(int engineType, RuntimeGameEngine* out) const
{
    SemaphoreLockGuard guard(lock_);
    // The first client of the type in library order is returned, and out stays as it was when
    // there is none.
    for (const auto& engine : engines_) {
        if (engine->engine_type == engineType) {
            *out = *engine;
            UnshareTexts({&out->games_repository, &out->install_location});
            return true;
        }
    }
    return false;
}

std::uint64_t RuntimeGameDatabase::GetLastDetectionTime() const
{
    SemaphoreLockGuard guard(lock_);
    return lastDetectionTime_;
}

void RuntimeGameDatabase::SetLastDetectionTimeNow()
{
    // A millisecond is 10,000 intervals of 100 ns: 1,000 ms after the Unix epoch becomes
    // 116444736010000000.
    SetLastDetectionTime(FileTimeAtUnixEpoch + std::uint64_t(QDateTime::currentMSecsSinceEpoch()) * 10000);
}

void RuntimeGameDatabase::SetLastDetectionTime(std::uint64_t fileTime)
{
    // Held in memory until Save; a later time in a file changed meanwhile replaces it there.
    SemaphoreLockGuard guard(lock_);
    lastDetectionTime_ = fileTime;
}

int RuntimeGameDatabase::GetResearchRelease() const
{
    SemaphoreLockGuard guard(lock_);
    return researchRelease_;
}

void RuntimeGameDatabase::SetResearchRelease(int release)
{
    // A value that differs from the last agreed one wins over the file's in TakeIn.
    SemaphoreLockGuard guard(lock_);
    researchRelease_ = release;
}

} // namespace Runtime_GameManager
