#pragma once
// One game of the user's library with its own settings, and one store client
// found on the machine. Plain values: copying a record copies everything,
// the per-GPU tuning and frame-rate maps included.
#include "core/host/FramerateSettings.h"
#include "core/host/TunaraSettings.h"

#include <QJsonObject>
#include <QString>

namespace Runtime_GameManager {

enum GameEngineType : int { Steam = 0, Uplay = 1, Origin = 2 };

// The uninstall views a game or a store client is found in.
enum UninstallView : int {
    NoUninstallView = -1,   // found through a shortcut or added by hand
    MachineUninstall = 0,   // the machine's uninstall key
    MachineUninstall32 = 1, // the machine's Wow6432Node uninstall key
    UserUninstall = 2,      // the user's uninstall key
    UserUninstall32 = 3,    // the user's Wow6432Node uninstall key
};

class RuntimeGame {
public:
    // The defaults, with a new id.
    RuntimeGame();

    // Reads one game object of the library file (a new id); *result 0, or
    // -1 at the first member that cannot be read (logged), with why in words
    // when why is given.
    static RuntimeGame FromJson(const QJsonObject& object, int* result, QString* why = nullptr);
    // Writes every member and the two per-GPU blocks.
    void ToJson(QJsonObject& object) const;

    // A title and an executable path or a store id.
    bool IsValid() const;
    // Whether the texts can be kept and read back: none holds a NUL, and the
    // paths are usable as such (logged when not). The loader and every
    // other way into the library apply the same rules.
    bool TextsUsable() const;
    // Cuts each text to what its field holds (logged per text cut).
    void BoundTexts();

    // The longest texts a record keeps, in UTF-16 units: a title as the
    // driver's application records hold names; a registry key's name (the
    // installer id); an icon location (a path and ",<index>"); arguments
    // that fit a command line (32,767) after a quoted path and a blank.
    static constexpr int MaxTitleLength = 255;
    static constexpr int MaxInstallerIdLength = 255;
    static constexpr int MaxIconLength = 259 + 12;
    static constexpr int MaxArgumentsLength = 32767 - 1 - (259 + 3);
    // Takes other's ids, title, paths and arguments where this record has
    // none, and every one other has when overwrite is set. Flags and the
    // per-GPU maps stay.
    void Merge(const RuntimeGame& other, bool overwrite);

    TunaraSettingsByGpu GetTunaraSettings() const { return tuning; }
    FramerateSettingsByGpu GetFramerateSettings() const { return framerate; }
    // Replace the map (the given one is consumed) and set the switch.
    void SetTunaraSettings(bool enabled, TunaraSettingsByGpu&& settings);
    void SetFramerateSettings(bool enabled, FramerateSettingsByGpu&& settings);

    QString id; // braced QUuid, new at every construction (copies keep it); never stored
    int ovrinId = -1; // game_id in the known-games database
    int steam_id = -1;
    int uplay_id = -1;
    int origin_id = -1;
    QString title;
    QString image_info;
    QString exe_path; // full path of the executable, or a store key
    int uninstall_location = NoUninstallView;
    QString installer_id; // the uninstall subkey name
    QString install_location;
    bool manual = false;
    bool uninstalled = false;
    QString arguments;
    bool hidden = false;
    bool profileCustomized = false;
    bool profileEnabled = true;
    bool wydex_enabled = false;
    bool useWydex = false;
    bool tunara_enabled = false;
    TunaraSettingsByGpu tuning;
    bool framerate_enabled = false;
    FramerateSettingsByGpu framerate;
    bool appDisplayScalingSet = false;
};

class RuntimeGameEngine {
public:
    // *result 0, or -1 when a member cannot be read (logged).
    static RuntimeGameEngine FromJson(const QJsonObject& object, int* result);
    void ToJson(QJsonObject& object) const;

    int engine_type = -1; // GameEngineType
    QString games_repository;
    int uninstall_location = NoUninstallView;
    QString install_location;

    bool operator==(const RuntimeGameEngine&) const = default;
};

} // namespace Runtime_GameManager
