#pragma once
// The user's game library: the games the host knows on this machine with
// their own settings, and the store clients found, kept in memory under one
// recursive lock and stored as the JSON file gmdb.blb in the data folder.
// Readers get copies, never pointers into the table.
#include "areas/gaming/runtime/RuntimeGame.h"

#include "core/base/SemaphoreLock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
    // be read are skipped, logged, and the file copied aside); -2 when it
    // could not be read at all: it is moved aside and the library starts
    // empty.
    RuntimeGameDatabase(const QString& path, int* result, Unreadable unreadable = Unreadable::SetAside);
    ~RuntimeGameDatabase();
    RuntimeGameDatabase(const RuntimeGameDatabase&) = delete;
    RuntimeGameDatabase& operator=(const RuntimeGameDatabase&) = delete;

    // Writes the whole library through a temporary file renamed over the
    // old one; 0, or the file error code.
    int Save();

    // A game is the stored one of the same installer id, executable with
    // arguments or store id, else of the same title unless their installer
    // ids or ids of one store differ.
    // 0: stored, game is taken (null afterwards); -2: merged into a stored
    // game, the caller keeps game; -1: refused as invalid, the caller keeps it.
    int AddGame(std::unique_ptr<RuntimeGame>& game, bool overwrite);
    void HideGame(const RuntimeGame& game);
    // Copies the game's settings into every stored game with the same
    // executable file name (or the one game found by its keys), then calls
    // the profile-changed handler, still under the lock.
    void UpdateGameProfile(const RuntimeGame& game);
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
};

} // namespace Runtime_GameManager
