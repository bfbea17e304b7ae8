#pragma once
// The 3D settings runtime. The driver keeps the global value of each 3D
// setting in each GPU's driver values (subkey "UMD", with a "_DEF" default and
// a "_NA" availability flag); the runtime reads them through the
// display-control library into a cache, which a change of a GPU's driver key
// (a registry watch per GPU, made at Initialize) marks stale; the gaming page
// is told of such a change by KX_EVENT_GAME_MANAGER_PROFILE_CHANGED with
// wParam kDriverValuesChanged. Applications' own
// settings live in the driver's profile store (area "3D_User"); the
// applications with a predefined multi-GPU profile are cached in gmcfm.blb.
// It offers the three quality presets of the tray menu.
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"
#include "core/host/FeatureServices.h"
#include "interfaces/VyxLib.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Runtime {

// One 3D profile: the global settings, or those of one application.
struct VelarAppProfile {
    QString title;
    QString fileName;
    QString path;
    QString version;
    // Setting key -> BDF -> value. The GPU-independent keys (TDV, TDV_EXE,
    // ScalingOverride) are kept under BDF 0. The global profile also holds
    // the "_DEF" and "_NA" entries of the defaulted keys and of TDV.
    using Values = QHash<QString, QHash<int, QString>>;
    Values values;
    bool empty = false;    // an application profile without values
    bool disabled = false; // the application is assigned in its ":disabled" form
};

// An application with a predefined multi-GPU profile.
struct TandraAppInfo {
    QString fileName;
    int type = 0; // 1: "TDX" or "UDX", 2: "OGL", 3: both kinds
};

class Velar3DRuntime final : public BasicRuntime, public Core::IGraphicsPresets {
public:
    // The result of GetSimpleProfile besides the presets 0-2.
    static constexpr int CustomProfile = 3;
    static constexpr int NoGpuProfile = 4;
    // The wParam of KX_EVENT_GAME_MANAGER_PROFILE_CHANGED: 0 after a preset
    // was applied, this one when the driver's values changed (any writer, the
    // runtime itself among them).
    static constexpr int kDriverValuesChanged = 1;

    Velar3DRuntime();
    ~Velar3DRuntime();

    // Lifecycle (main thread).
    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // The setting keys, and those with "_DEF" and "_NA" companions that the
    // global profile writes back.
    const std::set<QString>& SettingKeys() const { return settingKeys_; }
    const std::set<QString>& DefaultedKeys() const { return defaultedKeys_; }

    // 0 and the value on success, else the library's error (value untouched).
    // Values are cached per GPU and name until the driver key changes.
    int ReadAdapterValue(int bdf, const QString& subKey, const QString& valueName, QString& value);
    int WriteAdapterValue(int bdf, const QString& subKey, const QString& valueName, const QString& value);
    // The text of a driver value as the profiles hold it: zero bytes dropped
    // (so UTF-16 of ASCII reads as plain text), the "_SET" lists in their
    // comma forms.
    static QString DecodeAdapterValue(const QString& valueName, const char* bytes, int size);

    // The current global values of every GPU (any thread).
    std::unique_ptr<VelarAppProfile> GetGlobalProfile();
    // Writes the defaulted keys of every GPU in the profile: 0, else the
    // error of the first value the driver refused (each refusal is logged;
    // the others are still written).
    int WriteGlobalProfile(const VelarAppProfile& profile);
    // As WriteGlobalProfile, but only the values that differ from `before`
    // (the values as read): what others changed meanwhile stays.
    int WriteGlobalChanges(const VelarAppProfile& profile, const VelarAppProfile::Values& before);

    // Core::IGraphicsPresets (main thread).
    int GetSimpleProfile() override;
    // Also posts KX_EVENT_GAME_MANAGER_PROFILE_CHANGED; a preset outside 0-2
    // writes the current values back.
    void ApplySimpleProfile(int preset) override;
    // Stores the preset's seven values for that GPU in the profile; any other
    // preset leaves it unchanged.
    static void SetSimpleProfileValues(int preset, VelarAppProfile& profile, int bdf);

    // Removes the driver's shader caches of the user.
    void DeleteShaderCache();

    // Applications' own profiles in the driver's store (the calling thread;
    // no lock: the store is the driver's).
    std::vector<VelarAppProfile> GetApplications(const QString& area);
    QHash<QString, QString> SearchApplicationProfile(const QString& area, const QString& fileName,
                                                     const QString& path);
    std::unique_ptr<VelarAppProfile> GetApplicationProfile(const QString& fileName, const QString& path);
    // What tells that the applications' own profiles changed, in one call
    // whatever the library's size: each assignment of the user's area with
    // the profile it names. Every change through the store's calls assigns
    // a new profile, switches or removes an assignment, and changes it.
    std::size_t UserAssignmentsState();
    int CreateApplicationProfile(const QString& fileName, const QString& path, const VelarAppProfile& profile,
                                 bool disabled);
    // Removes both forms of the assignment; the OR of both results (a
    // refusal is logged).
    int RemoveApplication(const QString& fileName, const QString& path);
    // Assigns the application to a new profile of these values in the form
    // asked for, then removes its assignment in the other form. The store
    // points an application assigned again at its new profile, so the old
    // one stays in force until the new one is in place: a refused profile
    // leaves the application as it was. 0, else the library's error (logged).
    int ReplaceApplicationProfile(const QString& fileName, const QString& path, const VelarAppProfile& profile,
                                  bool disabled);
    // 0 and the value of that GPU's item of a per-GPU value text, else -1.
    static int GetValueForGpu(const QString& multiValue, int bdf, QString& value);
    // The per-GPU value text of a setting's values, in the given GPU order.
    static QString MultiValueText(const QHash<int, QString>& values, const std::vector<int>& bdfs);
    // The properties of a searched profile: text values as UTF-16, other
    // values as the number of their first two bytes. A record that runs past
    // the list's buffer is logged and ends the list.
    static QHash<QString, QString> ReadPropertyList(const VyxPropertyList* list, bool textValues,
                                                    const QString& fileName);
    static QString PropertyNameToKey(const QString& name);
    static QString KeyToPropertyName(const QString& key);
    static void FreeApplicationRecord(VyxApplicationRecord* record);
    // How many records of a listing its buffer holds, whatever the count says.
    static std::size_t ListedRecords(const VyxApplicationRecord* records, int count);

    // The applications with a predefined multi-GPU profile, by title; the
    // cache file is rebuilt first when the store has another release.
    QMap<QString, TandraAppInfo> GetTandraApplications();
    void BuildTandraApplicationList();

    static int OnEvent(const EventArgs* args);

private:
    using ValueKey = std::pair<int, QString>; // BDF, value name
    void RestoreFactoryDefaults();
    // Every defaulted value of the profile, or those that differ from before:
    // 0, else the first refusal's error.
    int WriteDefaultedValues(const VelarAppProfile& profile, const VelarAppProfile::Values* before);
    // Removes the application's assignment in one form.
    int RemoveAssignment(const QString& fileName, const QString& path, bool disabled);
    // Watches each GPU's driver key (once per key); subscribed when the
    // others are.
    void WatchDriverKeys();
    void SubscribeWatches();
    void UnsubscribeWatches();
    // The values are read again next time; the pages are told once.
    void MarkValuesChanged();
    void SubscribeRestore();
    void UnsubscribeRestore();

    SemaphoreLock lock_;
    std::set<unsigned> watches_;
    bool watchesSubscribed_ = false; // main thread
    std::set<QString> settingKeys_;
    std::set<QString> defaultedKeys_;
    std::vector<QString> profileKeys_;
    std::map<ValueKey, QString> valueCache_;
    std::atomic<bool> valuesStale_{true};
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::Velar3DRuntime* GetVelar3DRuntime();
}
