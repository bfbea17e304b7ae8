#pragma once
// The user's game library: the games the host knows on this machine with
// their own settings, and the store clients found, kept in memory under one
// recursive lock and stored as the JSON file gmdb.blb in the data folder.
// Readers get copies, never pointers into the table.
#include "areas/gaming/runtime/RuntimeGame.h"

#include "core/base/SemaphoreLock.h"
#include "platform/MachineJson.h"

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Runtime_GameManager {

class RuntimeGameDatabase {
public:
    // The library file is read when it exists. The largest file read, in
    // bytes; a larger one counts as unreadable.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // What a file that cannot be read, wholly or in part, is left as: set
    // aside for the next save (the host, a detection), or left as it is (a
    // look that changes nothing, such as a listing).
    enum class Unreadable { SetAside, LeaveAlone };

    // The data folder's gmdb.blb.
    explicit RuntimeGameDatabase(int* result, Unreadable unreadable = Unreadable::SetAside);
    // *result: 0 when the file is missing or was read (entries that cannot
    // be read are logged and kept as they are, see UnreadableEntries); -2
    // when it could not be read at all: it is moved aside and the library
    // starts empty.
    RuntimeGameDatabase(const QString& path, int* result, Unreadable unreadable = Unreadable::SetAside);
    ~RuntimeGameDatabase();
    RuntimeGameDatabase(const RuntimeGameDatabase&) = delete;
    RuntimeGameDatabase& operator=(const RuntimeGameDatabase&) = delete;

    // Writes the whole library through a temporary file renamed over the
    // old one; 0, or the file error code. Under the file's lock (shared
    // with every other program that saves the library), what another
    // program changed in the file since this library last read or wrote it
    // is taken in first (see TakeInChanges).
    int Save();

    // Takes in what another program changed in the file since this library
    // last read or wrote it: games it added, and games, store clients and the
    // known-games release it changed where this library did not change them
    // meanwhile (where both did, this library's values stay); the later of
    // the two detection times. Nothing is removed. Checks the file's state
    // only, and reads it only when it changed. True when the library changed.
    bool TakeInChanges();

    // A game entry of the file that could not be read: kept as it is in the
    // file at every save, and not one of the library's games.
    struct UnreadableEntry {
        int position = 0; // 1-based, in the file's "games" as last read
        QString title;    // the entry's "title" when it has one as text
        QString why;
        int view = -2; // its "uninstall_location" when that reads, else -2
    };
    std::vector<UnreadableEntry> UnreadableEntries() const;
    // Whether an unreadable entry may be a game of this uninstall view (its
    // view, or one that cannot be told).
    bool HasUnreadableEntryIn(int view) const;

    // A game is the stored one of the same installer id, executable with
    // arguments or store id, else of the same title unless their installer
    // ids or ids of one store differ.
    // 0: stored, game is taken (null afterwards); -2: merged into a stored
    // game, the caller keeps game; -1: refused as invalid, the caller keeps it.
    int AddGame(std::unique_ptr<RuntimeGame>& game, bool overwrite);
    void HideGame(const RuntimeGame& game);
    // The parts of a game's own settings a change is made of.
    enum ProfilePart : unsigned {
        TuningPart = 1,    // tunara_enabled, tuning
        FrameRatePart = 2, // framerate_enabled, framerate
        WydexPart = 4,     // wydex_enabled, useWydex
        ScalingPart = 8,   // appDisplayScalingSet
        AllParts = 15,
    };
    // Copies those parts of the game's settings into every stored game with
    // the same executable file name (or the one game found by its keys),
    // after taking in what another program saved (the rest of each game
    // stays as the library holds it, not as the caller's copy does), then
    // calls the profile-changed handler, still under the lock.
    void UpdateGameProfile(const RuntimeGame& game, unsigned parts = AllParts);
    // Copies profileEnabled and profileCustomized to the same games.
    void UpdateProfileFlags(const RuntimeGame& game);
    // Every stored game's own settings switched off and its profile enabled,
    // in one pass; the values it saved stay. The profile-changed handler is
    // not called: the caller refreshes what follows from it once.
    void SwitchOffAllProfiles();
    // The runtime refreshes the driver's interception list here.
    void SetProfileChangedHandler(std::function<void()> handler);

    std::vector<RuntimeGame> GetGames() const;
    // The games not marked uninstalled, in table order.
    std::vector<RuntimeGame> GetInstalledGames() const;
    // "steamappid=570", "upc_product_id:12", "contentid=3" ("=" or ":");
    // a default (invalid) record when no game has it.
    RuntimeGame FindByStoreKey(const QString& key) const;
    // The first game whose executable has this file name, case-blind; a
    // default record when none.
    RuntimeGame FindByExecutableName(const QString& fileName) const;

    // A detection's result for one uninstall view (found: installer id ->
    // game): the view's stored games not found are marked uninstalled, the
    // found ones added or merged.
    void MergeDetected(int view, std::map<QString, std::unique_ptr<RuntimeGame>> found, bool overwrite);
    // Replaces the view's store clients by these.
    void ReplaceEngines(int view, std::vector<std::unique_ptr<RuntimeGameEngine>> engines);
    // The first store client of the type.
    bool GetEngine(int engineType, RuntimeGameEngine* out) const;

    // A FILETIME (UTC); 0 when no detection has run.
    std::uint64_t GetLastDetectionTime() const;
    void SetLastDetectionTimeNow();
    void SetLastDetectionTime(std::uint64_t fileTime);
    // The known-games release the last detection used; -1 when none.
    int GetResearchRelease() const;
    void SetResearchRelease(int release);

    const QString& Path() const { return path_; }

private:
    int Load();
    bool ReadDocument(const QJsonObject& document, bool* entriesSkipped);
    // A game entry of the file: read into a record, or kept as unreadable.
    std::unique_ptr<RuntimeGame> ReadEntry(const QJsonValue& entry, int position,
                                           std::vector<std::pair<UnreadableEntry, QJsonValue>>& unreadable) const;
    void TakeIn();
    // The game as this library last read or wrote it in the file.
    static std::size_t StoredHash(const RuntimeGame& game);
    static std::size_t StoredHash(const QJsonArray& array);
    std::size_t EnginesHash() const;
    // Notes what the file holds now as written or read by this library.
    void NoteSynced(const std::optional<Platform::FileState>& state);
    void SetAside(bool keepOriginal);
    RuntimeGame* FindGame(const RuntimeGame& game, bool byTitle) const;
    void IndexGame(RuntimeGame* game);
    void UnindexGame(const RuntimeGame* game);
    std::vector<RuntimeGame*> ProfileTargets(const RuntimeGame& game) const;
    void Clear();

    mutable SemaphoreLock lock_;
    Unreadable unreadable_ = Unreadable::SetAside;
    QString path_;
    std::vector<std::unique_ptr<RuntimeGame>> games_;
    std::map<QString, RuntimeGame*> byInstallerId_;
    std::map<QString, RuntimeGame*> byExecutable_; // exe_path + arguments
    std::map<QString, RuntimeGame*> byTitle_;
    std::map<int, RuntimeGame*> bySteamId_;
    std::map<int, RuntimeGame*> byUplayId_;
    std::map<int, RuntimeGame*> byOriginId_;
    std::vector<std::unique_ptr<RuntimeGameEngine>> engines_;
    std::uint64_t lastDetectionTime_ = 0;
    int researchRelease_ = -1;
    std::function<void()> profileChanged_;
    // Entries of the file that could not be read, as they are, with why.
    std::vector<std::pair<UnreadableEntry, QJsonValue>> unreadableGames_;
    std::vector<QJsonValue> unreadableEngines_;
    // The file as this library last read or wrote it: its state, each game's
    // stored form (by hash), the store clients', the detection time and the
    // release. What differs from them in the file was changed by another
    // program; what differs in memory, by this one.
    std::optional<Platform::FileState> syncedFile_;
    std::unordered_map<const RuntimeGame*, std::size_t> syncedGames_;
    std::size_t syncedEngines_ = 0;
    std::uint64_t syncedTime_ = 0;
    int syncedRelease_ = -1;
};

} // namespace Runtime_GameManager
