#pragma once
// The known-games database: the read-only file kx.blb beside the program,
// listing the games the host recognises (store ids, installer ids,
// executables, folders) and the store clients. Filled once by the
// constructor and only read afterwards, so it takes no lock.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace Runtime_GameManager {

enum InstallerArchitecture : int { Architecture32 = 0, Architecture64 = 1, ArchitectureMixed = 2 };

struct ResearchedGame {
    // 0, or -1 at the first member that cannot be read (logged).
    static ResearchedGame FromJson(const QJsonObject& object, int* result);

    int game_id = -1;
    bool supported_by_steam = false;
    bool supported_by_uplay = false;
    bool supported_by_origin = false;
    bool supported_standalone = false;
    QList<int> steam_ids;
    QList<int> uplay_ids;
    QList<int> origin_ids;
    QString title;
    QString steam_executable;
    QString uplay_executable;
    QString origin_executable;
    QString steam_path;
    QString uplay_path;
    QString origin_path;
    QStringList installer_ids;
    QString standalone_path_32;
    QString standalone_path_64;
    QStringList standalone_executable; // file names
    QString standalone_arguments;
    QString standalone_shortcuts;
    QString standalone_icon;
    bool wydex_ready = false;

    bool operator==(const ResearchedGame&) const = default;
};

// One store client. Folders may hold %name% environment variables; a games
// location may hold "%install_location%", the client's own folder.
class ResearchedGameEngine {
public:
    ResearchedGameEngine() = default;
    ~ResearchedGameEngine();
    ResearchedGameEngine(const ResearchedGameEngine&) = default;
    ResearchedGameEngine& operator=(const ResearchedGameEngine&) = default;

    // 0, or -1 at the first member that cannot be read (logged).
    int FromJson(const QJsonObject& object);

    int engine_type = -1;            // GameEngineType
    QString installer_id;            // the client's uninstall subkey name
    int installer_architecture = -1; // InstallerArchitecture
    QString default_install_location_32;
    QString default_install_location_64;
    QString default_games_location_32;
    QString default_games_location_64;
};

class ResearchedGameDatabase {
public:
    // kx.blb in the program's directory. *result 0 when the file was read,
    // else non-zero (lookups still answer from what was read).
    explicit ResearchedGameDatabase(int* result);
    ResearchedGameDatabase(const QString& path, int* result);
    ~ResearchedGameDatabase();
    ResearchedGameDatabase(const ResearchedGameDatabase&) = delete;
    ResearchedGameDatabase& operator=(const ResearchedGameDatabase&) = delete;

    // The largest file read, in bytes.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Each copies the game into out and returns true, or leaves out alone.
    bool FindBySteamId(int id, ResearchedGame& out) const;
    bool FindByUplayId(int id, ResearchedGame& out) const;
    // Exact, case-sensitive installer ids.
    bool FindByOriginInstallerId(const QString& id, ResearchedGame& out) const;
    bool FindByStandaloneInstallerId(const QString& id, ResearchedGame& out) const;
    // The file name is compared with ASCII letters lower-cased.
    bool FindByStandaloneExecutable(const QString& fileName, ResearchedGame& out) const;

    std::vector<std::shared_ptr<ResearchedGameEngine>> GetEngines() const { return engines_; }
    int GetVersionNumber() const { return versionNumber_; }
    int GetReleaseNumber() const { return releaseNumber_; }
    const QString& Path() const { return path_; }

private:
    int Load();
    bool ReadObject(const QJsonObject& object);
    bool ReadGames(const QJsonObject& object);
    bool ReadEngines(const QJsonObject& object);
    void IndexGame(const ResearchedGame* game);

    int versionNumber_ = -1;
    int releaseNumber_ = -1;
    QString path_;
    std::vector<std::unique_ptr<ResearchedGame>> games_;
    std::map<int, const ResearchedGame*> bySteamId_;
    std::map<int, const ResearchedGame*> byUplayId_;
    std::map<QString, const ResearchedGame*> byOriginInstallerId_;
    std::map<QString, const ResearchedGame*> byStandaloneInstallerId_;
    std::map<QString, const ResearchedGame*> byStandaloneExecutable_;
    std::vector<std::shared_ptr<ResearchedGameEngine>> engines_;
};

} // namespace Runtime_GameManager
