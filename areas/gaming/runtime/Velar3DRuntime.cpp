/*
 * Reads and writes the driver's 3D settings for every GPU, matches them against three quality
 * presets, and restores defaults or clears the shader cache on request. Reads pass through a cache
 * under a lock; GetGlobalProfile gathers them into a map of key to values by GPU, and the preset
 * and restore methods change that map and write it back. Registry watches on the driver keys only
 * mark the cache stale and post an event, and the next read then empties the cache. Initialize
 * must run first, as it fills the key sets the other methods walk.
 */
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include "areas/gaming/runtime/VelarKeys.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "platform/Shell.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <filesystem>

namespace Runtime {

namespace {

using Velar::kComponent;
using Velar::kUserArea;
using Velar::IsGpuIndependent;
constexpr const char* kUmd = "UMD";
constexpr const char* kClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";
constexpr int kValueBufferSize = 1024;

// The 3D setting keys: D = with "_DEF" and "_NA" companions, written back by
// the global profile; P = held by an application profile.
struct SettingKey {
    // The bare key; GetGlobalProfile appends "_DEF" and "_NA" itself, so companions have no rows
    // of their own.
    const char* name;
    bool defaulted;
    bool profile;
};
// The size must match the rows: a missing row would leave an entry with a null name, which
// Initialize would insert as an empty key.
constexpr std::array<SettingKey, 30> kSettingKeys = {{
    {"MULTIGPU", false, true},
    {"AntiAlias", true, true},
    {"AntiAliasSamples", true, true},
    {"AntiAliasSamples_SET", false, true},
    {"AntiAliasMapping_SET", false, true},
    {"EQAA", true, true},
    {"EQAAMapping_SET", false, true},
    {"MLF", true, true},
    {"ASTT", true, true},
    {"ASD", true, true},
    {"ASE", true, true},
    {"AAF", true, true},
    {"AAF_Value_SET", false, true},
    {"AAF_Mapping_SET", false, true},
    {"AnisoType", false, false},
    {"AnisoDegree", true, true},
    {"AnisoDegree_SET", false, false},
    {"AntiStuttering", true, true},
    {"SurfaceFormatReplacements", true, true},
    {"EnableTripleBuffering", true, true},
    {"Tessellation", true, true},
    {"Tessellation_OPTION", true, true},
    {"Tessellation_SET", false, false},
    {"TFQ", true, true},
    {"VSyncControl", true, true},
    {"TDV", false, true},
    {"TDV_SET", false, false},
    {"TDV_EXE", false, true},
    {"ShaderCache", true, true},
    {"ScalingOverride", false, true},
}};

// The seven values of the quality presets, by preset.
constexpr std::array<const char*, 7> kPresetKeys = {"AntiAlias", "EQAA",       "AntiAliasSamples",
                                                    "AnisoDegree", "VSyncControl", "TFQ",
                                                    "SurfaceFormatReplacements"};
// Each row follows the order of kPresetKeys, and the row's index is the preset number that
// GetSimpleProfile returns and SetSimpleProfileValues takes. Comparison is by exact text, so the
// numbers must be spelled as the driver's values are.
constexpr std::array<std::array<const char*, 7>, 3> kPresets = {{
    {"1", "0", "0", "0", "0", "2", "1"}, // optimise performance
    {"1", "0", "0", "0", "1", "1", "1"}, // balanced
    {"2", "0", "4", "16", "2", "0", "0"}, // optimise image quality
}};

// Keys whose default is "1" when the driver gives none.
bool DefaultsToOne(const QString& key)
{
    return key == QLatin1String("AntiStuttering") || key == QLatin1String("ShaderCache") || key == QLatin1String("TDV");
}

Core::EventManager* Events()
{
    return ServiceLocator::GetEventManager();
}

Core::SystemServices* System()
{
    return ServiceLocator::GetSystemServices();
}

} // namespace

Velar3DRuntime::Velar3DRuntime() : BasicRuntime(ComponentId::Velar3dRuntime, nullptr)
{
}

Velar3DRuntime::~Velar3DRuntime() = default;

// Sorts the key table into the sets used by global and application profiles, then starts listening
// for restore requests and driver changes.
int Velar3DRuntime::Initialize()
{
    // Emptied first so that a second call does not append every profile key again, which would
    // send each property twice in CreateApplicationProfile.
    settingKeys_.clear();
    defaultedKeys_.clear();
    profileKeys_.clear();
    for (const SettingKey& key : kSettingKeys) {
        settingKeys_.insert(QLatin1String(key.name));
        if (key.defaulted)
            defaultedKeys_.insert(QLatin1String(key.name));
        if (key.profile)
            profileKeys_.push_back(QLatin1String(key.name));
    }
    SubscribeRestore();
    // The driver keys are followed from the start, so that the tray's preset
    // mark and every page read what the driver holds, whichever page is built.
    WatchDriverKeys();
    // The first watches are created while nothing is subscribed, so their handlers are registered
    // here in one go.
    SubscribeWatches();
    return BasicRuntime::Initialize();
}

// Can be called repeatedly: a known id is not inserted again, so it gets no second handler. A new
// watch gets its handler at once only when the others already have theirs; otherwise
// SubscribeWatches registers it along with them.
void Velar3DRuntime::WatchDriverKeys()
{
    for (const auto& gpu : System()->GetGPUs()) {
        if (gpu.GetDriverPath().empty())
            continue;
        const std::string key = kClassKey + gpu.GetDriverPath();
        unsigned watch = 0;
        // A key watched already gives its existing id.
        if (Events()->CreateRegistryEvent(Platform::Hive::LocalMachine, key.c_str(), &watch) == 0 &&
            watches_.insert(watch).second && watchesSubscribed_)
            Events()->RegisterEventHandler(kComponent, static_cast<int>(watch), &OnEvent, this);
    }
}

int Velar3DRuntime::Preload()
{
    // Warms the cache with every value of every GPU.
    GetGlobalProfile();
    // GPUs that came since Initialize are followed too.
    WatchDriverKeys();
    // Does nothing while the watches are subscribed, as WatchDriverKeys has then registered the
    // new ones itself.
    SubscribeWatches();
    bool multiGpu = false;
    for (const auto& gpu : System()->GetGPUs()) {
        // Stores each GPU's BDF as text of at least four hex digits: 256 becomes "0x0100".
        WriteAdapterValue(gpu.bdf, kUmd, QStringLiteral("AppGpuId"),
                          QStringLiteral("0x%1").arg(gpu.bdf, 4, 16, QLatin1Char('0')));
        multiGpu = multiGpu || gpu.multiGpuSupported;
    }
    if (multiGpu)
        GetTandraApplications();
    return 1;
}

// The watches stay: the tray's preset mark follows the driver without the
// page.
void Velar3DRuntime::Unload()
{
}

void Velar3DRuntime::Destroy()
{
    // The handlers are removed while watches_ still holds the ids; once the set is cleared, there
    // would be nothing left to unregister by.
    UnsubscribeWatches();
    for (unsigned watch : watches_)
        Events()->KillRegistryEvent(watch);
    watches_.clear();
    UnsubscribeRestore();
}

void Velar3DRuntime::Pause()
{
    // The registry watches themselves stay alive, only their handlers go, so Unpause can subscribe
    // to the same ids again.
    UnsubscribeRestore();
    UnsubscribeWatches();
}

void Velar3DRuntime::Unpause()
{
    SubscribeRestore();
    SubscribeWatches();
    // A change while paused went unseen.
    MarkValuesChanged();
}

void Velar3DRuntime::SubscribeWatches()
{
    // The flag keeps handlers from being registered twice, as both Preload and Unpause may find
    // them in place.
    if (watchesSubscribed_)
        return;
    for (unsigned watch : watches_)
        Events()->RegisterEventHandler(kComponent, static_cast<int>(watch), &OnEvent, this);
    watchesSubscribed_ = true;
}

void Velar3DRuntime::UnsubscribeWatches()
{
    if (!watchesSubscribed_)
        return;
    for (unsigned watch : watches_)
        Events()->UnregisterEventHandler(kComponent, static_cast<int>(watch), this);
    watchesSubscribed_ = false;
}

void Velar3DRuntime::MarkValuesChanged()
{
    // Once per change seen: until the next read the values stay stale, and
    // further changes meanwhile are read with it.
    if (!valuesStale_.exchange(true))
        Events()->PostEvent(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, kDriverValuesChanged, 0);
}

void Velar3DRuntime::SubscribeRestore()
{
    Events()->RegisterEventHandler(kComponent, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), &OnEvent, this);
}

void Velar3DRuntime::UnsubscribeRestore()
{
    Events()->UnregisterEventHandler(kComponent, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS), this);
}

// Static callback for both kinds of event; the context is the runtime passed at registration.
// Watch ids are known only at run time, so they are looked up in watches_ before the fixed restore
// event is compared.
int Velar3DRuntime::OnEvent(const EventArgs* args)
{
    auto* runtime = args ? static_cast<Velar3DRuntime*>(args->context) : nullptr;
    if (!runtime)
        return 0;
    if (runtime->watches_.count(static_cast<unsigned>(args->eventId)))
        runtime->MarkValuesChanged(); // the driver key changed: the next read asks the driver again
    else if (args->eventId == static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS))
        runtime->RestoreFactoryDefaults();
    return 0;
}

// Answers from the cache where it can and otherwise asks the driver, keeping only successful
// answers. On failure the value is left untouched and the code returned, so the same name is asked
// for again next time.
int Velar3DRuntime::ReadAdapterValue(int bdf, const QString& subKey, const QString& valueName, QString& value)
{
    SemaphoreLockGuard guard(lock_);
    // The flag is taken down before the driver is asked, so a change that arrives during the read
    // raises it again and is not lost. One stale mark empties the cache for all GPUs, not just for
    // the one being read.
    if (valuesStale_.exchange(false)) {
        valueCache_.clear();
    } else if (auto cached = valueCache_.find({bdf, valueName}); cached != valueCache_.end()) {
        // The cache key is GPU and value name without the subkey, so a name must be used with one
        // subkey only. The names ending in "_NA" are read from the driver key itself, the others
        // from "UMD".
        value = cached->second;
        return 0;
    }
    char buffer[kValueBufferSize] = {};
    const int adapter = System()->GetGPUAdapterIndex(bdf);
    if (int result = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, adapter, VYX_REG_DRIVER_PATH,
                                  subKey.toUtf8().constData(), valueName.toUtf8().constData(), kValueBufferSize, buffer);
        result != 0)
        return result;
    value = DecodeAdapterValue(valueName, buffer, kValueBufferSize);
    valueCache_[{bdf, valueName}] = value;
    return 0;
}

// Writes one value and brings the cache in line with the outcome, under the same lock as the
// reads, so no reader sees the cache between the two steps.
int Velar3DRuntime::WriteAdapterValue(int bdf, const QString& subKey, const QString& valueName, const QString& value)
{
    SemaphoreLockGuard guard(lock_);
    // UTF-16 without a terminating zero, as the driver keeps its 3D values.
    // A failed write (the library without the entry among them) leaves the
    // value to be read again.
    const int adapter = System()->GetGPUAdapterIndex(bdf);
    // The length is in bytes, two for each UTF-16 unit: "16" is sent as 4 bytes.
    const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, adapter, VYX_REG_DRIVER_PATH,
                                    subKey.toUtf8().constData(), valueName.toUtf8().constData(), value.size() * 2,
                                    reinterpret_cast<const char*>(value.utf16()));
    if (result == 0)
        valueCache_[{bdf, valueName}] = value;
    else
        valueCache_.erase({bdf, valueName});
    return result;
}

// Reads every key for every GPU into a map from key to values by BDF. A setting the driver cannot
// give falls back to its default, so the profile shows the value in effect and not a gap.
std::unique_ptr<VelarAppProfile> Velar3DRuntime::GetGlobalProfile()
{
    auto profile = std::make_unique<VelarAppProfile>();
    auto& values = profile->values;
    for (int bdf : System()->GetGPUsBDFs()) {
        for (const QString& key : settingKeys_) {
            // The GPU-independent values sit in slot 0; the last GPU read wins.
            const int slot = IsGpuIndependent(key) ? 0 : bdf;
            QString def;
            // TDV is not among the defaulted keys, so it is never written back with the global
            // profile, yet its default and availability are read here.
            if (defaultedKeys_.count(key) || key == QLatin1String("TDV")) {
                ReadAdapterValue(bdf, kUmd, key + QLatin1String("_DEF"), def);
                // Covers both a failed read, which leaves the text empty, and an empty answer.
                if (def.isEmpty() && DefaultsToOne(key))
                    def = QStringLiteral("1");
                QString available;
                ReadAdapterValue(bdf, QString(), key + QLatin1String("_NA"), available);
                values[key + QLatin1String("_DEF")][slot] = def;
                values[key + QLatin1String("_NA")][slot] = available;
            }
            QString value;
            if (ReadAdapterValue(bdf, kUmd, key, value) != 0)
                value = def;
            // Whatever the driver answered, the global profile reports this one as "0".
            if (key == QLatin1String("ScalingOverride"))
                value = QStringLiteral("0");
            values[key][slot] = value;
        }
    }

    if (System()->GetSwapraType() == Core::SystemServices::SwapraTwoOvrinGpus) {
        // With two Ovrin GPUs working as a pair, settings found only on the integrated one are
        // shown for the discrete one as well. A BDF of -1 means that GPU was not found, and
        // copying would then go to or from a slot that belongs to no GPU.
        const int integrated = System()->GetSwapraPowerSavingGPU().bdf;
        const int discrete = System()->GetSwapraHighPerfGPU().bdf;
        if (integrated == -1 || discrete == -1) {
            Log::ErrorF(kComponent, "Swapra failed to get dGPU BDF %d, iGPU BDF %d", discrete, integrated);
        } else {
            // The discrete GPU takes what it lacks of the integrated one's values.
            for (auto it = values.begin(); it != values.end(); ++it) {
                // Defaulted keys are the ones WriteDefaultedValues sends to the driver, so they
                // keep what was read for each GPU. Their "_DEF" and "_NA" entries have other names
                // and do get filled.
                if (defaultedKeys_.count(it.key()))
                    continue;
                if (it.value().value(discrete).isEmpty())
                    it.value()[discrete] = it.value().value(integrated);
            }
        }
    }
    return profile;
}

// Writes every defaulted value in the profile, including those the driver already holds.
int Velar3DRuntime::WriteGlobalProfile(const VelarAppProfile& profile)
{
    return WriteDefaultedValues(profile, nullptr);
}

// Writes only what differs from the earlier values, sparing the driver the writes that would
// change nothing.
int Velar3DRuntime::WriteGlobalChanges(const VelarAppProfile& profile, const VelarAppProfile::Values& before)
{
    return WriteDefaultedValues(profile, &before);
}

int Velar3DRuntime::WriteDefaultedValues(const VelarAppProfile& profile, const VelarAppProfile::Values* before)
{
    // Every value is tried; a refused one is logged and keeps what the
    // driver held (the next read asks the driver again).
    int refused = 0;
    // Walks the defaulted keys, not the profile, so companions and keys without a default in the
    // profile are ignored.
    for (const QString& key : defaultedKeys_) {
        const auto values = profile.values.find(key);
        if (values == profile.values.end())
            continue;
        const QHash<int, QString> old = before ? before->value(key) : QHash<int, QString>();
        for (auto it = values->begin(); it != values->end(); ++it) {
            // A GPU without an earlier entry is written even when its new value is empty; only a
            // known and equal value is skipped.
            if (before && old.contains(it.key()) && old.value(it.key()) == it.value())
                continue;
            const int result = Log::DriverRefused(
                kComponent, WriteAdapterValue(it.key(), kUmd, key, it.value()),
                QStringLiteral("%1 \"%2\" of the GPU 0x%3").arg(key, it.value(), QString::number(it.key(), 16).rightJustified(4, QLatin1Char('0'))));
            // The first refusal is the one returned, while later ones still reach the log.
            if (refused == 0)
                refused = result;
        }
    }
    // Finding the preset reads the global profile again, which also brings values dropped by
    // refused writes back into the cache.
    Log::DebugF(kComponent, "Simple profile is %d", GetSimpleProfile());
    return refused;
}

// Finds the preset that all GPUs share. Two GPUs that both match preset 0 give 0, one at 0 and one
// at 2 give CustomProfile, and no GPU at all gives NoGpuProfile.
int Velar3DRuntime::GetSimpleProfile()
{
    const auto profile = GetGlobalProfile();
    int result = NoGpuProfile;
    for (int bdf : System()->GetGPUsBDFs()) {
        int preset = CustomProfile;
        for (std::size_t p = 0; p < kPresets.size() && preset == CustomProfile; ++p) {
            bool equal = true;
            // All seven values must match; a single different or missing one rules the preset out.
            for (std::size_t i = 0; i < kPresetKeys.size() && equal; ++i)
                equal = profile->values.value(QLatin1String(kPresetKeys[i])).value(bdf) ==
                        QLatin1String(kPresets[p][i]);
            if (equal)
                preset = static_cast<int>(p);
        }
        // The first GPU sets the result and each further one must agree with it. Once it is
        // CustomProfile no later GPU can change that, so the loop ends.
        result = result == NoGpuProfile || result == preset ? preset : CustomProfile;
        if (result == CustomProfile)
            break;
    }
    return result;
}

void Velar3DRuntime::SetSimpleProfileValues(int preset, VelarAppProfile& profile, int bdf)
{
    // A number outside the table, such as CustomProfile might be, leaves the profile as it is and
    // keeps the index below in range.
    if (preset < 0 || preset >= static_cast<int>(kPresets.size()))
        return;
    for (std::size_t i = 0; i < kPresetKeys.size(); ++i)
        profile.values[QLatin1String(kPresetKeys[i])][bdf] = QLatin1String(kPresets[preset][i]);
}

void Velar3DRuntime::ApplySimpleProfile(int preset)
{
    const auto profile = GetGlobalProfile();
    // Copied before the preset goes in, since the comparison needs the values as they were read.
    const VelarAppProfile::Values before = profile->values;
    for (int bdf : System()->GetGPUsBDFs())
        SetSimpleProfileValues(preset, *profile, bdf);
    // A real preset writes only what it changes: with VSyncControl at "1", preset 0 writes "0",
    // while values already equal are skipped. Any other number changed nothing above, so the whole
    // profile is written back as read.
    if (preset >= 0 && preset < static_cast<int>(kPresets.size()))
        WriteGlobalChanges(*profile, before);
    else
        WriteGlobalProfile(*profile);
    // Posted with 0 in place of kDriverValuesChanged, so listeners can tell an applied preset from
    // a change seen in the driver.
    Events()->PostEvent(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED, 0, 0);
}

// Puts every setting with a known default back to it, then removes each application assigned in
// the user area. A refused removal is logged and the loop goes on to the next application.
void Velar3DRuntime::RestoreFactoryDefaults()
{
    const auto profile = GetGlobalProfile();
    auto& values = profile->values;
    for (int bdf : System()->GetGPUsBDFs()) {
        // keys() returns a copy of the names, so the map may be changed inside the loop. The
        // companions are visited too but have no default of their own, and so stay as they are.
        for (const QString& key : values.keys()) {
            const QString defName = key + QLatin1String("_DEF");
            int slot = bdf;
            QString def = values.value(defName).value(bdf);
            // No default under this GPU's BDF points to a GPU-independent key, whose default and
            // value both sit in slot 0.
            if (def.isEmpty()) {
                slot = 0;
                def = values.value(defName).value(0);
            }
            if (!def.isEmpty() && values[key].value(slot) != def)
                values[key][slot] = def;
        }
    }
    WriteGlobalProfile(*profile);

    // Every application's own settings go.
    const QString area = QLatin1String(kUserArea);
    int count = 0;
    VyxApplicationRecord* records = nullptr;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Applications_Get, Velar::Wide(area), &count,
                     &records) == VYX_OK) {
        const std::size_t listed = ListedRecords(records, count);
        for (std::size_t i = 0; i < listed; ++i) {
            // The record's own texts are passed on, so an assignment with a version or the
            // ":disabled" suffix is named just as the store listed it.
            const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_RemoveApplication,
                                            static_cast<const VyxWideChar*>(records[i].strFileName),
                                            static_cast<const VyxWideChar*>(records[i].strPath),
                                            static_cast<const VyxWideChar*>(records[i].strVersion), Velar::Wide(area));
            // The application keeps its own settings: the gaming page's
            // list still marks its game, as the store holds it.
            Log::DriverRefused(kComponent, result,
                               QStringLiteral("the removal of the 3D profile of \"%1\" in \"%2\"")
                                   .arg(QString::fromStdU16String(VyxApi::AllocatedText(records[i].strFileName)),
                                        QString::fromStdU16String(VyxApi::AllocatedText(records[i].strPath))),
                               QStringLiteral("it"));
            // Freed only after the removal and the log line, as both still use its texts.
            FreeApplicationRecord(&records[i]);
        }
    }
    VyxApi::FreeBuffer(&records);
}

// Clears the cache folder under both the local and the "LocalLow" application data. The two are
// handled separately, so a failure in one is logged and the other is still tried.
void Velar3DRuntime::DeleteShaderCache()
{
    namespace fs = std::filesystem;
    const fs::path local = Platform::KnownFolderPath(Platform::KnownFolder::LocalAppData);
    if (local.empty())
        return;
    // Each step below the known folder must be a real folder, so that no
    // link leads the removal anywhere else.
    const auto realFolder = [](const fs::path& path) {
        std::error_code ec;
        // symlink_status looks at the entry itself, where status would report the target of a link
        // and let a linked folder pass as a real one.
        return fs::symlink_status(path, ec).type() == fs::file_type::directory;
    };
    for (const fs::path& base : {local, local.parent_path() / "LocalLow"}) {
        if (!realFolder(base) || !realFolder(base / "Ovrin"))
            continue;
        const fs::path cache = base / "Ovrin" / "DxCache";
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(cache, ec).type();
        ec.clear(); // a cache that is not there is no failure
        if (type == fs::file_type::directory)
            fs::remove_all(cache, ec); // links inside are removed, never followed
        else if (type == fs::file_type::symlink)
            fs::remove(cache, ec);
        if (ec)
            Log::ErrorF(kComponent, "Could not remove the shader cache %s: %s", cache.c_str(),
                        ec.message().c_str());
    }
}

} // namespace Runtime

Runtime::Velar3DRuntime* ServiceLocator::GetVelar3DRuntime()
{
    return Get<Runtime::Velar3DRuntime, Place::Velar3DRuntime>();
}
