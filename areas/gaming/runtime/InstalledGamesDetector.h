#pragma once
// Finds the games installed on the machine and merges them into the user's
// library: the store clients' uninstall entries give their games folders;
// the four uninstall views give store games ("Steam App <id>",
// "Uplay Install <id>"), Origin games below Origin's games folder and
// standalone games whose entry name is a known installer id; the user's
// shortcuts give the rest. A view is read only when its key changed since the
// last detection, unless the run is forced. Each run ends with the event
// KX_EVENT_GAMES_LIST_CHANGED.
#include "areas/gaming/runtime/InstallerData.h"
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Runtime_GameManager {

class InstalledGamesDetector {
public:
    // Records found by one pass, by their key (the uninstall entry's name, or
    // the shortcut's key); handed to the library, which takes them.
    using FoundGames = std::map<QString, std::unique_ptr<RuntimeGame>>;

    // The four uninstall views: the machine's native and Wow6432Node keys,
    // then the user's; -1 stands for games found through shortcuts.
    static constexpr int ViewCount = 4;
    static constexpr int ShortcutView = -1;

    // Windows hands paths over in buffers of 260 characters: a text of this
    // length or longer may have been cut, and is never used as a path.
    static constexpr int CutPathLength = 259;

    InstalledGamesDetector(RuntimeGameDatabase* library, ResearchedGameDatabase* known);

    // One whole detection; force scans every view and un-hides games found
    // again. What saving the library gave: 0, or the file error code.
    int Detect(bool force);

    // Turns a .lnk or .url file into a record (title, target or store id,
    // arguments, icon); 0 on success, -1 otherwise.
    static int ResolveShortcut(const QFileInfo& file, RuntimeGame* record);

    // The registry reads of this detector's runs, for the cost of a run.
    struct RegistryReads {
        int keyTimes = 0;     // last write times of the uninstall keys
        int enumerations = 0; // sub key listings
        int entries = 0;      // value sets of single keys
    };
    const RegistryReads& Reads() const { return reads_; }

private:
    // An uninstall entry's string values by lower-cased name.
    using Values = std::map<std::string, std::string>;
    enum class Kind { Standalone, Steam, Uplay, Origin };

    bool IsViewChanged(int view);
    void ScanStoreClients();
    std::unique_ptr<RuntimeGameEngine> MakeEngineRecord(const ResearchedGameEngine& engine, int view);
    void ScanGames();
    void ScanUninstallView(int view, FoundGames& found);
    std::unique_ptr<RuntimeGame> MakeStoreGame(Kind store, const QString& name, int id, const Values& values);
    std::unique_ptr<RuntimeGame> MakeOriginGame(const QString& name, const Values& values);
    std::unique_ptr<RuntimeGame> MakeStandaloneGame(const QString& name, const ResearchedGame& game,
                                                    const Values& values);
    bool ReadEntry(int view, const QString& name, Values& values);
    int FindExecutable(RuntimeGame& record, const Values& values, const ResearchedGame* game,
                       const RuntimeGameEngine* engine, Kind kind, const QString& name) const;
    int FindOriginId(RuntimeGame& record, const ResearchedGame& game) const;
    int FindRegisteredOriginId(const QList<int>& ids) const;
    static void ParseInstallerData(const QString& path, OriginGameInstallerDataParser& parser);

    void ScanShortcuts(FoundGames& found) const;
    void ScanFolder(const std::filesystem::path& root, bool recursive, FoundGames& found) const;
    void PlaceShortcut(const QFileInfo& file, FoundGames& found) const;

    RuntimeGameDatabase* library_;
    ResearchedGameDatabase* known_;
    bool is64BitOS_;
    std::array<bool, ViewCount> changed_{};
    std::array<bool, ViewCount> unchecked_{};
    std::array<bool, ViewCount> missing_{}; // the view's key does not exist
    bool force_ = false;
    bool originRepositoryKnown_ = false;
    RuntimeGameEngine originEngine_;
    RegistryReads reads_;
};

} // namespace Runtime_GameManager
