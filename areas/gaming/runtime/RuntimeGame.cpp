/*
 * Converts a library game and a store client between their in-memory records and the JSON objects
 * of the library file, and merges two records of one game. Reading stops at the first member that
 * fails, and the record read so far comes back with *result -1, so a caller must look at *result
 * before using it. Checks on the content follow once the members they need are read: IsValid, then
 * TextsUsable. Length limits are not applied while reading; BoundTexts is a separate step that
 * RuntimeGameDatabase runs before it stores a record.
 */
#include "areas/gaming/runtime/RuntimeGame.h"

#include "areas/gaming/runtime/GameJson.h"
#include "core/base/ComponentId.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace Runtime_GameManager {

namespace {

using GameJson::Component;
using GameJson::ReadNumber;
using GameJson::ReadSwitch;
using GameJson::ReadText;

// Switches are stored as these two texts and not as JSON booleans, the tuning block's "enabled_"
// included. The frame-rate block's enabled values are plain numbers and do not pass through here.
QString BoolText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// The "tunara" block: per GPU its features' values and switches. An element
// without a readable "bdf" or "featureId" is skipped; a feature whose value
// cannot be read fails the block.
bool ReadTuning(const QJsonObject& object, TunaraSettingsByGpu* tuning)
{
    // Qt turns a missing or mistyped member into an empty array or object, so a game without this
    // block reads as having no tuning and does not fail.
    for (const QJsonValue& gpuValue : object.value(QLatin1String("tunara")).toArray()) {
        const QJsonObject gpu = gpuValue.toObject();
        int bdf = 0;
        if (ReadNumber(gpu, "bdf", &bdf))
            continue;
        // Makes the GPU's entry before its features are read, so a GPU with an empty settings
        // array stays in the map and is written back. A bdf that appears twice adds to the same
        // entry.
        TunaraGpuSettings& settings = (*tuning)[bdf];
        for (const QJsonValue& featureValue : gpu.value(QLatin1String("settings")).toArray()) {
            const QJsonObject feature = featureValue.toObject();
            int featureId = 0;
            if (ReadNumber(feature, "featureId", &featureId))
                continue;
            // A feature listed twice for one GPU has one entry with the values of the last one: 50
            // and then 60 leaves current at 60.
            auto [entry, made] = settings.settings.try_emplace(featureId);
            if (made)
                entry->second.featureId = featureId;
            const QJsonObject value = feature.value(QLatin1String("featureValue")).toObject();
            int current = 0;
            bool enabled = false;
            // Read into locals first, so that a feature that fails does not leave half of its
            // values in the entry.
            if (ReadNumber(value, "expectedValue_", &current) || ReadSwitch(value, "enabled_", &enabled))
                return false;
            entry->second.current = current;
            entry->second.enableDisableValue = enabled;
        }
    }
    return true;
}

// The "framerate" block: per GPU one record; every settings element writes
// the same record.
bool ReadFramerate(const QJsonObject& object, FramerateSettingsByGpu* framerate)
{
    for (const QJsonValue& gpuValue : object.value(QLatin1String("framerate")).toArray()) {
        const QJsonObject gpu = gpuValue.toObject();
        int bdf = 0;
        if (ReadNumber(gpu, "bdf", &bdf))
            continue;
        FramerateSetting& record = framerate->Entry(bdf);
        for (const QJsonValue& featureValue : gpu.value(QLatin1String("settings")).toArray()) {
            const QJsonObject feature = featureValue.toObject();
            int featureId = 0;
            if (ReadNumber(feature, "featureId", &featureId))
                continue;
            const QJsonObject value = feature.value(QLatin1String("featureValue")).toObject();
            // Unlike the tuning values these go straight into the record: a failure at
            // "dcFPSEnabled_" leaves the two ac values of this element in place. The false then
            // makes FromJson report the whole game as unreadable.
            if (ReadNumber(value, "acFPSEnabled_", &record.acFPSEnabled_) ||
                ReadNumber(value, "acFPSCurrent_", &record.acFPSCurrent_) ||
                ReadNumber(value, "dcFPSEnabled_", &record.dcFPSEnabled_) ||
                ReadNumber(value, "dcFPSCurrent_", &record.dcFPSCurrent_))
                return false;
        }
    }
    return true;
}

// Takes over a number where -1 stands for none. With 7 here and 5 there, 7 stays unless overwrite
// is set; a -1 from there never replaces the 7, and a -1 here takes the other value in either
// mode.
void MergeNumber(int* mine, int theirs, bool overwrite)
{
    if (*mine == -1 || (overwrite && theirs != -1))
        *mine = theirs;
}

// The same rule for texts, with the empty text as none: an empty text from the other record never
// wipes out one held here.
void MergeText(QString* mine, const QString& theirs, bool overwrite)
{
    if (mine->isEmpty() || (overwrite && !theirs.isEmpty()))
        *mine = theirs;
}

} // namespace

RuntimeGame::RuntimeGame() : id(QUuid::createUuid().toString()) {}

bool RuntimeGame::TextsUsable() const
{
    // Stops at the first bad text, so one call logs one problem even when several texts are bad.
    // The length of these four is not checked here, as BoundTexts cuts them.
    for (const QString* text : {&title, &image_info, &installer_id, &arguments}) {
        if (text->contains(QChar(0))) {
            Log::ErrorF(Component, "Game text holds a NUL character");
            return false;
        }
    }
    // A bad path refuses the record where an overlong title is merely cut, since a shortened path
    // would name another file.
    for (const QString* path : {&exe_path, &install_location}) {
        const char* problem = nullptr;
        if (!GameJson::IsUsablePath(*path, &problem)) {
            Log::ErrorF(Component, "Game path %s", problem);
            return false;
        }
    }
    return true;
}

void RuntimeGame::BoundTexts()
{
    // The limits come to 255, 255, 271 and 32,504 UTF-16 units. The two paths are not in the
    // table, so they are never shortened.
    const struct {
        QString* text;
        int length;
        const char* name;
    } fields[] = {{&title, MaxTitleLength, "title"},
                  {&installer_id, MaxInstallerIdLength, "installer id"},
                  {&image_info, MaxIconLength, "icon location"},
                  {&arguments, MaxArgumentsLength, "arguments"}};
    for (const auto& field : fields) {
        // Taken before CutText shortens the text, since the log line gives both lengths.
        const int length = static_cast<int>(field.text->size());
        if (GameJson::CutText(field.text, field.length))
            Log::WarningF(Component, "Game %s cut from %d to %d characters", field.name, length,
                          static_cast<int>(field.text->size()));
    }
}

RuntimeGame RuntimeGame::FromJson(const QJsonObject& object, int* result, QString* why)
{
    RuntimeGame game;
    *result = -1;
    // The member being read, to say why a record that fails could not be read.
    const char* at = nullptr;
    // These three readers return true on success, while the GameJson readers return 0. That lets
    // the checks below be chained with || and stop at the first failure, with at still naming the
    // key that failed.
    const auto whole = [&](const char* key, int minimum, int* value) {
        at = key;
        return GameJson::ReadWholeNumber(object, QLatin1String(key), minimum, value) == 0;
    };
    const auto text = [&](const char* key, QString* value) {
        at = key;
        return ReadText(object, key, value) == 0;
    };
    const auto flag = [&](const char* key, bool* value) {
        at = key;
        return ReadSwitch(object, key, value) == 0;
    };
    // *result holds -1 from the start, so a failing path only has to give its reason. The game is
    // returned as far as it was read; the members after the failed one keep their defaults.
    const auto failed = [&](QString reason) {
        if (why)
            *why = std::move(reason);
        return game;
    };
    // Needs at to be set: the readers above do it themselves, while the two per-GPU blocks set it
    // by hand before they are read.
    const auto memberFailed = [&] {
        const QJsonValue value = object.value(QLatin1String(at));
        if (value.isUndefined())
            return failed(QStringLiteral("no \"%1\"").arg(QLatin1String(at)));
        // A string is shown in quotes. Any other value is wrapped in a one-element array to be
        // printed, and the outer brackets are cut off again: 1.5 becomes [1.5] and then 1.5.
        QString shown = value.isString()
                            ? QStringLiteral("\"%1\"").arg(value.toString())
                            : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                                  .mid(1)
                                  .chopped(1);
        // At most 40 characters reach the message: 37 of the value and three dots.
        if (shown.size() > 40)
            shown = shown.left(37) + QLatin1String("...");
        return failed(QStringLiteral("\"%1\" holds %2").arg(QLatin1String(at), shown));
    };
    // The upper limit is tested right after "uninstall_location" is read, so at still names it and
    // a stored 4 is reported under the right key. The ids may go down to -1, which means none.
    if (!whole("ovrinId", -1, &game.ovrinId) || !whole("steam_id", -1, &game.steam_id) ||
        !whole("uplay_id", -1, &game.uplay_id) || !whole("origin_id", -1, &game.origin_id) ||
        !text("title", &game.title) || !whole("uninstall_location", NoUninstallView, &game.uninstall_location) ||
        game.uninstall_location > UserUninstall32 || !text("image_info", &game.image_info) ||
        !text("installer_id", &game.installer_id) || !text("install_location", &game.install_location) ||
        !text("exe_path", &game.exe_path))
        return memberFailed();
    // A value that cannot be read here fails the game. The results for "tunara_enabled",
    // "wydex_enabled" and "framerate_enabled" further down are ignored, so a bad value there does
    // not cost the game.
    if (!flag("manual", &game.manual) || !flag("hidden", &game.hidden) ||
        !flag("profileCustomized", &game.profileCustomized) ||
        !flag("appDisplayScalingSet", &game.appDisplayScalingSet) ||
        !flag("profileEnabled", &game.profileEnabled) || !flag("uninstalled", &game.uninstalled))
        return memberFailed();
    // A missing "profileEnabled" reads false, as every missing switch.
    ReadSwitch(object, "tunara_enabled", &game.tunara_enabled);
    at = "tunara";
    if (!ReadTuning(object, &game.tuning))
        return memberFailed();
    ReadSwitch(object, "wydex_enabled", &game.wydex_enabled);
    if (!flag("useWydex", &game.useWydex))
        return memberFailed();
    ReadSwitch(object, "framerate_enabled", &game.framerate_enabled);
    at = "framerate";
    if (!ReadFramerate(object, &game.framerate))
        return memberFailed();
    if (!game.IsValid()) {
        Log::ErrorF(Component, "Game info is invalid");
        return failed(QStringLiteral("no title, or neither an executable nor a store id"));
    }
    if (!text("arguments", &game.arguments))
        return memberFailed();
    // Comes last because it also looks at the arguments, which were read just above.
    if (!game.TextsUsable())
        return failed(QStringLiteral("a text holds a NUL, or a path is too long or leaves its folder"));
    *result = 0;
    return game;
}

// Adds to the given object and does not empty it first; members under other names stay.
void RuntimeGame::ToJson(QJsonObject& object) const
{
    object.insert(QLatin1String("ovrinId"), ovrinId);
    object.insert(QLatin1String("steam_id"), steam_id);
    object.insert(QLatin1String("uplay_id"), uplay_id);
    object.insert(QLatin1String("origin_id"), origin_id);
    object.insert(QLatin1String("title"), title);
    object.insert(QLatin1String("image_info"), image_info);
    object.insert(QLatin1String("exe_path"), exe_path);
    object.insert(QLatin1String("uninstall_location"), uninstall_location);
    object.insert(QLatin1String("installer_id"), installer_id);
    object.insert(QLatin1String("install_location"), install_location);
    object.insert(QLatin1String("manual"), BoolText(manual));
    object.insert(QLatin1String("uninstalled"), BoolText(uninstalled));
    object.insert(QLatin1String("arguments"), arguments);
    object.insert(QLatin1String("hidden"), BoolText(hidden));
    object.insert(QLatin1String("profileCustomized"), BoolText(profileCustomized));
    object.insert(QLatin1String("profileEnabled"), BoolText(profileEnabled));
    object.insert(QLatin1String("wydex_enabled"), BoolText(wydex_enabled));
    object.insert(QLatin1String("useWydex"), BoolText(useWydex));
    object.insert(QLatin1String("tunara_enabled"), BoolText(tunara_enabled));
    object.insert(QLatin1String("framerate_enabled"), BoolText(framerate_enabled));
    object.insert(QLatin1String("appDisplayScalingSet"), BoolText(appDisplayScalingSet));

    // GPUs and features in ascending order, so that equal records write
    // equal files.
    std::vector<int> bdfs;
    for (const auto& [bdf, settings] : tuning)
        bdfs.push_back(bdf);
    // RuntimeGameDatabase hashes this output to see whether a game changed. An order that varied
    // would make an unchanged game look changed.
    std::sort(bdfs.begin(), bdfs.end());
    QJsonArray tuningArray;
    for (int bdf : bdfs) {
        const TunaraFeatureMap& features = tuning.at(bdf).settings;
        std::vector<int> ids;
        for (const auto& [featureId, setting] : features)
            ids.push_back(featureId);
        std::sort(ids.begin(), ids.end());
        QJsonArray settings;
        for (int featureId : ids) {
            const TunaraSetting& setting = features.at(featureId);
            settings.append(QJsonObject{
                {QLatin1String("featureId"), featureId},
                {QLatin1String("featureValue"),
                 QJsonObject{{QLatin1String("expectedValue_"), setting.current},
                             {QLatin1String("enabled_"), BoolText(setting.enableDisableValue)}}},
            });
        }
        tuningArray.append(QJsonObject{{QLatin1String("bdf"), bdf}, {QLatin1String("settings"), settings}});
    }
    object.insert(QLatin1String("tunara"), tuningArray);

    QJsonArray framerateArray;
    for (const auto& [bdf, record] : framerate) {
        // A GPU can have an entry without a record. Nothing is written for it, so it is gone after
        // the next load.
        if (!record)
            continue;
        const QJsonObject value{
            {QLatin1String("acFPSEnabled_"), record->acFPSEnabled_},
            {QLatin1String("acFPSCurrent_"), record->acFPSCurrent_},
            {QLatin1String("dcFPSEnabled_"), record->dcFPSEnabled_},
            {QLatin1String("dcFPSCurrent_"), record->dcFPSCurrent_},
        };
        // One element with feature id 0 carries all four numbers. ReadFramerate needs a readable
        // id to accept the element but does not use its value.
        const QJsonArray settings{
            QJsonObject{{QLatin1String("featureId"), 0}, {QLatin1String("featureValue"), value}}};
        framerateArray.append(QJsonObject{{QLatin1String("bdf"), bdf}, {QLatin1String("settings"), settings}});
    }
    object.insert(QLatin1String("framerate"), framerateArray);
}

// A title with steam_id 10 passes without an executable, while an executable without a title does
// not.
bool RuntimeGame::IsValid() const
{
    return !title.isEmpty() && (!exe_path.isEmpty() || steam_id != -1 || uplay_id != -1 || origin_id != -1);
}

// Each field is decided on its own, so the result can join the title from here with a path from
// there. uninstall_location follows the number rule because NoUninstallView is -1. Several of
// these fields are keys of the database's indexes, so a stored record must be taken out of them
// before the call and put back after it.
void RuntimeGame::Merge(const RuntimeGame& other, bool overwrite)
{
    MergeNumber(&ovrinId, other.ovrinId, overwrite);
    MergeNumber(&steam_id, other.steam_id, overwrite);
    MergeNumber(&uplay_id, other.uplay_id, overwrite);
    MergeNumber(&origin_id, other.origin_id, overwrite);
    MergeText(&title, other.title, overwrite);
    MergeNumber(&uninstall_location, other.uninstall_location, overwrite);
    MergeText(&exe_path, other.exe_path, overwrite);
    MergeText(&image_info, other.image_info, overwrite);
    MergeText(&installer_id, other.installer_id, overwrite);
    MergeText(&install_location, other.install_location, overwrite);
    MergeText(&arguments, other.arguments, overwrite);
}

void RuntimeGame::SetTunaraSettings(bool enabled, TunaraSettingsByGpu&& settings)
{
    // The move alone would leave the caller's map in an unspecified state; the clear that follows
    // makes it empty for certain.
    tuning = std::move(settings);
    settings.clear();
    tunara_enabled = enabled;
}

void RuntimeGame::SetFramerateSettings(bool enabled, FramerateSettingsByGpu&& settings)
{
    framerate = std::move(settings);
    settings.Clear();
    framerate_enabled = enabled;
}

RuntimeGameEngine RuntimeGameEngine::FromJson(const QJsonObject& object, int* result)
{
    RuntimeGameEngine engine;
    // The chain stops at the first member that fails. Later members keep their defaults, and the
    // partly read client is still returned.
    const bool read =
        GameJson::ReadWholeNumber(object, QStringLiteral("engine_type"), -1, &engine.engine_type) == 0 &&
        ReadText(object, "games_repository", &engine.games_repository) == 0 &&
        ReadText(object, "install_location", &engine.install_location) == 0 &&
        GameJson::ReadWholeNumber(object, QStringLiteral("uninstall_location"), NoUninstallView,
                                  &engine.uninstall_location) == 0;
    *result = read ? 0 : -1;
    return engine;
}

void RuntimeGameEngine::ToJson(QJsonObject& object) const
{
    object.insert(QLatin1String("engine_type"), engine_type);
    object.insert(QLatin1String("games_repository"), games_repository);
    object.insert(QLatin1String("install_location"), install_location);
    object.insert(QLatin1String("uninstall_location"), uninstall_location);
}

} // namespace Runtime_GameManager
