#include "areas/gaming/pages/VelarUI.h"

#include "areas/gaming/runtime/GameJson.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/PathText.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"
#include "platform/WindowsPath.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <set>

namespace UI_GameManager {

namespace {

constexpr int kVelarUiLog = ComponentId::GameManagerUi;

// How the driver's store names an application: a file name and a folder.
struct VelarStoreName {
    QString fileName;
    QString directory;
};

bool IsVelarStoreKey(const QString& path)
{
    return path.startsWith(QLatin1String("steamappid")) || path.startsWith(QLatin1String("upc_product_id"));
}

// The folder of an existing file or folder, links resolved, in the Windows
// form on its drive without a trailing separator (but "D:\" for a file at
// the top of a drive); empty for a path that names nothing on the machine (a
// store key among them), leads out of it, or is a drive itself.
QString VelarCanonicalDirectory(const QString& path)
{
    const auto real = PathText::CanonicalInsideRoot(path);
    const auto windows = real ? Platform::ToWindowsPath(*real) : std::nullopt;
    if (!windows || windows->size() <= 3)
        return QString();
    const size_t cut = windows->rfind('\\');
    return QString::fromStdString(windows->substr(0, cut == 2 ? 3 : cut));
}

// The name a profile is looked up by: the folder as it is.
VelarStoreName VelarLookupName(const QString& path)
{
    return {Runtime_GameManager::GameJson::FileName(path), VelarCanonicalDirectory(path)};
}

// The name a profile is assigned, replaced and removed by: a store key whole
// with no folder, a file with its folder followed by "*". Assigning and
// removing use this one form, so what was stored can be removed.
VelarStoreName VelarAssignedName(const QString& path)
{
    if (IsVelarStoreKey(path))
        return {path, QString()};
    return {Runtime_GameManager::GameJson::FileName(path), VelarCanonicalDirectory(path) + QLatin1Char('*')};
}

Runtime::Velar3DRuntime* VelarRuntime()
{
    return ServiceLocator::GetVelar3DRuntime();
}

void VelarRefused(const char* operation, const QString& path, const QString& reason)
{
    Log::Warning(kVelarUiLog, QStringLiteral("VelarUI::%1(\"%2\"): %3; nothing changed")
                                  .arg(QLatin1String(operation), path, reason));
}

// The page's settings in the order the profile model lists them: a row
// below another may depend on it.
namespace VelarIds = VelarSettingId;
const std::initializer_list<int> kVelarAaRows = {VelarIds::AntiAliasingMode, VelarIds::AntiAliasingLevel,
                                                 VelarIds::AntiAliasingFilter, VelarIds::AntiAliasingMethod,
                                                 VelarIds::MorphologicalFiltering};
const std::initializer_list<int> kVelarTextureRows = {
    VelarIds::AnisotropicFilteringMode, VelarIds::AnisotropicFilteringLevel, VelarIds::TextureFilteringQuality,
    VelarIds::SurfaceFormatOptimization};
const std::initializer_list<int> kVelarFrameRateRows = {VelarIds::WaitForVerticalRefresh,
                                                        VelarIds::OpenGLTripleBuffering, VelarIds::ShaderCache};
const std::initializer_list<int> kVelarTessRows = {VelarIds::TessellationMode, VelarIds::MaximumTessellationLevel};
const std::initializer_list<int> kVelarScalingRows = {VelarIds::DisplayScaling};
const std::initializer_list<int> kVelarTdRows = {VelarIds::TandraMode, VelarIds::FramePacing};
const std::initializer_list<std::initializer_list<int>> kVelarRows = {
    kVelarAaRows, kVelarTextureRows, kVelarFrameRateRows, kVelarTessRows, kVelarScalingRows, kVelarTdRows};

} // namespace

VelarUI::VelarUI() = default;

VelarUI::~VelarUI()
{
    RemoveCachedProfile(QString());
}

Runtime::VelarAppProfile* VelarUI::FindProfile(const QString& path)
{
    const bool global = path == QLatin1String(kGlobalPath);
    auto cached = cache_.find(path);
    if (cached == cache_.end()) {
        Runtime::Velar3DRuntime* runtime = VelarRuntime();
        if (!runtime)
            return nullptr;
        std::unique_ptr<Runtime::VelarAppProfile> read;
        if (global) {
            read = runtime->GetGlobalProfile();
        } else {
            const VelarStoreName name = VelarLookupName(path);
            read = runtime->GetApplicationProfile(name.fileName, name.directory);
        }
        if (!read)
            return nullptr;
        if (!global)
            stored_[path] = *read;
        cached = cache_.emplace(path, std::move(read)).first;
    }
    Runtime::VelarAppProfile* profile = cached->second.get();
    if (global)
        return profile;

    // The application shows (and, once written, stores) the global value of
    // every key and GPU it has no value of its own for.
    const Runtime::VelarAppProfile* globalProfile = FindProfile(QLatin1String(kGlobalPath));
    if (!globalProfile)
        return profile;
    for (auto key = globalProfile->values.cbegin(); key != globalProfile->values.cend(); ++key) {
        QHash<int, QString>& own = profile->values[key.key()];
        for (auto value = key->cbegin(); value != key->cend(); ++value)
            if (profile->empty || !own.contains(value.key()))
                own[value.key()] = value.value();
    }
    return profile;
}

VelarProfileModel* VelarUI::CreateProfileModel(QObject* parent, const QString& path, int bdf)
{
    // A page shown anew shows what the driver holds now.
    DropDriverCopies(path);
    if (!FindProfile(path))
        return nullptr;
    auto* model = new VelarProfileModel(parent, this, bdf);
    current_ = model;
    currentPath_ = path;
    BuildProfileModel(path, model);
    return model;
}

void VelarUI::ReloadFromDriver()
{
    RemoveCachedProfile(QString());
    if (current_)
        BuildProfileModel(currentPath_, current_);
}

bool VelarUI::FollowStore()
{
    if (!current_ || currentPath_.isEmpty() || currentPath_ == QLatin1String(kGlobalPath))
        return false;
    if (const auto seen = stored_.find(currentPath_); seen != stored_.end()) {
        Runtime::Velar3DRuntime* runtime = VelarRuntime();
        if (!runtime)
            return false;
        const VelarStoreName name = VelarLookupName(currentPath_);
        const std::unique_ptr<Runtime::VelarAppProfile> now =
            runtime->GetApplicationProfile(name.fileName, name.directory);
        if (!now || (now->values == seen->second.values && now->empty == seen->second.empty &&
                     now->disabled == seen->second.disabled))
            return false;
    }
    RemoveCachedProfile(currentPath_);
    Rebuild(currentPath_);
    return true;
}

void VelarUI::DropDriverCopies(const QString& path)
{
    RemoveCachedProfile(path);
    RemoveCachedProfile(QLatin1String(kGlobalPath));
}

int VelarUI::WriteChanges(const QString& path, const VelarValues& before)
{
    const Runtime::VelarAppProfile* profile = FindProfile(path);
    if (!profile || profile->values == before)
        return 0;
    if (path == QLatin1String(kGlobalPath)) {
        // Only what changed: the rest stays as the driver holds it, whoever
        // set it.
        return VelarRuntime()->WriteGlobalChanges(*profile, before);
    }
    // The driver's store keeps an application's profile whole. One without
    // settings of its own shows the global ones and stores none.
    return profile->empty ? 0 : StoreProfile(path, profile->disabled);
}

void VelarUI::BuildProfileModel(const QString& path, VelarProfileModel* model)
{
    // The rows show the values as they are: building them writes nothing.
    const int bdf = model->Bdf();
    const auto settings = [&](std::initializer_list<int> ids) {
        QList<QObject*> list;
        for (int id : ids)
            list.append(CreateSettingModel(model, path, bdf, id));
        return list;
    };
    const QList<QObject*> aa = settings(kVelarAaRows);
    const QList<QObject*> texture = settings(kVelarTextureRows);
    const QList<QObject*> frameRate = settings(kVelarFrameRateRows);
    const QList<QObject*> tess = settings(kVelarTessRows);
    const QList<QObject*> scaling = settings(kVelarScalingRows);
    model->Install(VelarList::Aa, aa);
    model->Install(VelarList::Texture, texture);
    model->Install(VelarList::FrameRate, frameRate);
    model->Install(VelarList::Tess, tess);
    model->Install(VelarList::DisplayScaling, scaling);

    // The multi-GPU settings only on a GPU that can work with others; the
    // predefined applications are listed once per model.
    if (!ServiceLocator::GetSystemServices()->GetGPU(bdf).multiGpuSupported)
        return;
    model->Install(VelarList::Td, settings(kVelarTdRows));
    if (!model->List(VelarList::InternalTd).isEmpty())
        return;
    QList<QObject*> applications;
    if (path != QLatin1String(kGlobalPath)) {
        const QMap<QString, Runtime::TandraAppInfo> listed = VelarRuntime()->GetTandraApplications();
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            applications.append(new VelarInternalTandraModel(model, it.key(), it->fileName, it->type));
    }
    model->Install(VelarList::InternalTd, applications);
}

void VelarUI::Rebuild(const QString& path)
{
    if (current_)
        BuildProfileModel(path, current_);
}

std::unique_ptr<Runtime::VelarAppProfile> VelarUI::StoredProfile(const QString& path)
{
    Runtime::Velar3DRuntime* runtime = VelarRuntime();
    if (!runtime || path.isEmpty() || path == QLatin1String(kGlobalPath))
        return nullptr;
    const VelarStoreName name = VelarLookupName(path);
    return runtime->GetApplicationProfile(name.fileName, name.directory);
}

bool VelarUI::HasProfile(const QString& path)
{
    const std::unique_ptr<Runtime::VelarAppProfile> profile = StoredProfile(path);
    return profile && !profile->empty;
}

bool VelarUI::IsProfileInactive(const QString& path)
{
    const std::unique_ptr<Runtime::VelarAppProfile> profile = StoredProfile(path);
    return profile && (profile->disabled || profile->empty);
}

int VelarUI::ApplyProfile(const QString& path, bool disabled)
{
    // What the driver holds now, in the form asked for.
    DropDriverCopies(path);
    return StoreProfile(path, disabled);
}

int VelarUI::StoreProfile(const QString& path, bool disabled)
{
    const Runtime::VelarAppProfile* profile = FindProfile(path);
    if (!profile)
        return -1;
    Runtime::Velar3DRuntime* runtime = VelarRuntime();
    int result = 0;
    if (path == QLatin1String(kGlobalPath)) {
        result = runtime->WriteGlobalProfile(*profile);
    } else {
        // The new profile replaces the old one only once it is in place.
        const VelarStoreName name = VelarAssignedName(path);
        result = runtime->ReplaceApplicationProfile(name.fileName, name.directory, *profile, disabled);
    }
    // A switched-off profile is read back from the driver next time.
    if (disabled)
        RemoveCachedProfile(path);
    return result;
}

void VelarUI::RemoveCachedProfile(const QString& path)
{
    if (path.isEmpty()) {
        cache_.clear();
        stored_.clear();
    } else {
        cache_.erase(path);
        stored_.erase(path);
    }
}

const Runtime::VelarAppProfile* VelarUI::CachedProfile(const QString& path) const
{
    const auto cached = cache_.find(path);
    return cached == cache_.end() ? nullptr : cached->second.get();
}

bool VelarUI::KnownGpu(int bdf)
{
    const std::vector<int> bdfs = ServiceLocator::GetSystemServices()->GetGPUsBDFs();
    return std::find(bdfs.begin(), bdfs.end(), bdf) != bdfs.end();
}

QString VelarUI::RefuseChoice(const QString& path, int bdf, int id, int ivalue, const QString& svalue, bool* held)
{
    *held = false;
    if (path.isEmpty())
        return QStringLiteral("no profile named");
    if (!KnownGpu(bdf))
        return QStringLiteral("no GPU of BDF %1").arg(bdf);
    Runtime::VelarAppProfile* profile = FindProfile(path);
    if (!profile)
        return QStringLiteral("no profile");
    if (id == VelarSettingId::TandraExe) {
        // The application of a predefined multi-GPU profile: one the page
        // offered in the current model's list.
        if (path != QLatin1String(kGlobalPath) && !svalue.isEmpty() && current_)
            for (QObject* object : current_->List(VelarList::InternalTd))
                if (const auto* application = qobject_cast<VelarInternalTandraModel*>(object);
                    application && application->exe() == svalue)
                    return QString();
        return QStringLiteral("no predefined multi-GPU profile of \"%1\"").arg(svalue);
    }
    if (GetSettingCaption(id).isEmpty())
        return QStringLiteral("no setting %1").arg(id);
    const VelarSettingRow row = ReadSettingRow(*profile, path == QLatin1String(kGlobalPath), bdf, id).AsShown();
    for (const VelarChoice& choice : row.choices)
        if (choice.ivalue == ivalue && choice.svalue == svalue) {
            *held = choice.held;
            return QString();
        }
    return QStringLiteral("setting %1 offers no choice %2 \"%3\"").arg(id).arg(ivalue).arg(svalue);
}

void VelarUI::SettingChanged(const QString& path, int bdf, int id, int ivalue, const QString& svalue)
{
    // The choice goes onto what the driver holds now, never onto an older
    // copy: another program may have changed the rest meanwhile.
    DropDriverCopies(path);
    bool held = false;
    if (const QString refused = RefuseChoice(path, bdf, id, ivalue, svalue, &held); !refused.isEmpty()) {
        VelarRefused("SettingChanged", path, refused);
        return;
    }
    // The values the driver holds, chosen as they are, change nothing.
    if (!held) {
        Runtime::VelarAppProfile* profile = FindProfile(path);
        const VelarValues before = profile->values;
        const bool global = path == QLatin1String(kGlobalPath);
        const std::set<int> setElsewhere = RowsSetElsewhere(*profile, global, bdf);
        // The application now has settings of its own: all of them stored.
        const bool first = profile->empty;
        profile->empty = false;
        SetSettingValue(path, bdf, id, ivalue, svalue);
        SettleRows(path, bdf, id, setElsewhere);
        if (first)
            StoreProfile(path, profile->disabled);
        else
            WriteChanges(path, before);
        // What the driver holds now is shown, a refused write included.
        DropDriverCopies(path);
    }
    Rebuild(path);
}

std::set<int> VelarUI::RowsSetElsewhere(Runtime::VelarAppProfile& profile, bool global, int bdf)
{
    std::set<int> ids;
    for (const auto& group : kVelarRows)
        for (int id : group)
            if (const VelarSettingRow row = ReadSettingRow(profile, global, bdf, id); row.Shown() && !row.matched)
                ids.insert(id);
    return ids;
}

void VelarUI::SettleRows(const QString& path, int bdf, int chosen, const std::set<int>& setElsewhere)
{
    // A row that the choice leaves without a choice standing for its values
    // (the level of an anti-aliasing mode just overridden) takes the one the
    // table falls back on, as part of the user's change. Values another
    // program set stay as they are.
    const bool global = path == QLatin1String(kGlobalPath);
    Runtime::VelarAppProfile* profile = FindProfile(path);
    if (!profile)
        return;
    for (const auto& group : kVelarRows)
        for (int id : group) {
            if (id == chosen || setElsewhere.count(id))
                continue;
            const VelarSettingRow row = ReadSettingRow(*profile, global, bdf, id);
            if (row.Shown() && !row.matched && row.current >= 0 && row.current < row.choices.size())
                SetSettingValue(path, bdf, id, row.choices[row.current].ivalue, row.choices[row.current].svalue);
        }
}

void VelarUI::DeleteProfile(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String(kGlobalPath)) {
        VelarRefused("DeleteProfile", path, QStringLiteral("no application named"));
        return;
    }
    const VelarStoreName name = VelarAssignedName(path);
    VelarRuntime()->RemoveApplication(name.fileName, name.directory);
    RemoveCachedProfile(path);
    // The profile now missing, the page shows the global values.
    Rebuild(path);
}

void VelarUI::RestoreDefaultProfile(const QString& path, int bdf)
{
    if (path.isEmpty() || !KnownGpu(bdf)) {
        VelarRefused("RestoreDefaultProfile", path,
                     path.isEmpty() ? QStringLiteral("no profile named") : QStringLiteral("no GPU of BDF %1").arg(bdf));
        return;
    }
    if (path != QLatin1String(kGlobalPath)) {
        const VelarStoreName name = VelarAssignedName(path);
        VelarRuntime()->RemoveApplication(name.fileName, name.directory);
        RemoveCachedProfile(path);
        Rebuild(path);
        return;
    }

    // Only this GPU's values and the GPU-independent ones go back to the
    // driver's defaults; a key without any default keeps its value. The rest
    // stays as the driver holds it now.
    DropDriverCopies(path);
    Runtime::VelarAppProfile* profile = FindProfile(path);
    if (!profile)
        return;
    const VelarValues before = profile->values;
    auto& values = profile->values;
    for (const QString& key : values.keys()) {
        const QHash<int, QString> defaults = values.value(key + QLatin1String("_DEF"));
        int target = bdf;
        QString def = defaults.value(bdf);
        if (def.isEmpty()) {
            target = 0;
            def = defaults.value(0);
        }
        if (!def.isEmpty() && values[key].value(target) != def)
            values[key][target] = def;
    }
    WriteChanges(path, before);
    DropDriverCopies(path);
    Rebuild(path);
}

} // namespace UI_GameManager
