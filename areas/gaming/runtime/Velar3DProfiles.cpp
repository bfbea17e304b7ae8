// Applications' own 3D profiles in the driver's profile store: each
// application with settings of its own is assigned in the area "3D_User" to
// one profile, whose properties hold the values of every GPU in one text.
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include "areas/gaming/runtime/VelarKeys.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace Runtime {

namespace {

using Velar::kComponent;
using Velar::kUserArea;
using Velar::IsGpuIndependent;
using Velar::Wide;
// A disabled profile stays in the store under the file name with this suffix, such as
// "game.exe:disabled", so the plain name and the disabled one are two separate assignments.
constexpr const char* kDisabledSuffix = ":disabled";

// An application's profile as the log names it: its file, and the folder
// it is assigned in when it has one.
QString ProfileOf(const QString& fileName, const QString& path)
{
    QString text = QStringLiteral("the 3D profile of \"") + fileName + QLatin1Char('"');
    if (!path.isEmpty())
        text += QStringLiteral(" in \"") + path + QLatin1Char('"');
    return text;
}
using Velar::kScalingOverride;

// The QString is a copy, so the library's text may be freed as soon as this returns.
QString FromLibrary(const VyxWideChar* text)
{
    return QString::fromStdU16String(VyxApi::AllocatedText(text));
}

std::vector<int> GpuBdfs()
{
    return ServiceLocator::GetSystemServices()->GetGPUsBDFs();
}

} // namespace

// Copies each listed record into a VelarAppProfile and frees the record's texts straight after. A
// refused call and an empty area both give an empty list.
std::vector<VelarAppProfile> Velar3DRuntime::GetApplications(const QString& area)
{
    std::vector<VelarAppProfile> applications;
    int count = 0;
    VyxApplicationRecord* records = nullptr;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Applications_Get, Wide(area), &count, &records) ==
        VYX_OK) {
        const std::size_t listed = ListedRecords(records, count);
        applications.reserve(listed);
        for (std::size_t i = 0; i < listed; ++i) {
            VyxApplicationRecord& record = records[i];
            VelarAppProfile application;
            application.title = FromLibrary(record.strTitle);
            application.fileName = FromLibrary(record.strFileName);
            application.path = FromLibrary(record.strPath);
            // Paths come out without wildcards and with one closing backslash: "C:\Games\*"
            // becomes "C:\Games\", and "C:\Games" gains its backslash. An empty path stays empty,
            // since a lone backslash would read as a folder.
            application.path.remove(QLatin1Char('*')).remove(QLatin1Char('?'));
            if (!application.path.isEmpty() && !application.path.endsWith(QLatin1Char('\\')))
                application.path += QLatin1Char('\\');
            application.version = FromLibrary(record.strFileVersion);
            applications.push_back(std::move(application));
            FreeApplicationRecord(&record);
        }
    }
    // Reached after a refused call too, which is why the pointer starts as null.
    VyxApi::FreeBuffer(&records);
    return applications;
}

// The version is passed as null, so the search goes by file and path alone. A failed search, a
// null list and a profile without properties all give an empty hash, which GetApplicationProfile
// takes as "not found".
QHash<QString, QString> Velar3DRuntime::SearchApplicationProfile(const QString& area, const QString& fileName,
                                                                 const QString& path)
{
    QHash<QString, QString> properties;
    VyxPropertyList* list = nullptr;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search, Wide(fileName),
                     Wide(path), static_cast<const VyxWideChar*>(nullptr), Wide(area), &list) == VYX_OK &&
        list)
        properties = ReadPropertyList(list, area == QLatin1String(kUserArea), fileName);
    VyxApi::FreeBuffer(&list);
    return properties;
}

std::unique_ptr<VelarAppProfile> Velar3DRuntime::GetApplicationProfile(const QString& fileName, const QString& path)
{
    auto profile = std::make_unique<VelarAppProfile>();
    const QString area = QLatin1String(kUserArea);
    QHash<QString, QString> properties = SearchApplicationProfile(area, fileName, path);
    // The enabled assignment wins; the disabled name is tried only when the plain one gives
    // nothing. The flag therefore stays false when neither exists.
    if (properties.isEmpty()) {
        properties = SearchApplicationProfile(area, fileName + QLatin1String(kDisabledSuffix), path);
        profile->disabled = !properties.isEmpty();
    }
    const std::vector<int> bdfs = GpuBdfs();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString key = PropertyNameToKey(it.key());
        // A GPU-independent property is one plain value and goes to slot 0. The others pack the
        // values of several GPUs into one text, which is split below by BDF.
        if (IsGpuIndependent(it.key())) {
            profile->values[key][0] = it.value();
            continue;
        }
        for (int bdf : bdfs) {
            QString value;
            // A GPU that the text holds no value for gets no entry, so callers can tell a missing
            // value from an empty one.
            if (GetValueForGpu(it.value(), bdf, value) == 0)
                profile->values[key][bdf] = value;
        }
    }
    // Judged by the values kept: a profile that was found but holds nothing for the present GPUs
    // counts as empty too.
    profile->empty = profile->values.isEmpty();
    return profile;
}

// Folds the user area's assignments into one number, so that a caller can notice a change by
// comparing two results. The order of the records counts as well.
std::size_t Velar3DRuntime::UserAssignmentsState()
{
    int count = 0;
    VyxApplicationRecord* records = nullptr;
    std::size_t state = 0;
    const auto mix = [&state](std::size_t value) { state ^= value + 0x9E3779B97F4A7C15ULL + (state << 6) + (state >> 2); };
    const QString area = QLatin1String(kUserArea);
    const int result =
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Applications_Get, Wide(area), &count, &records);
    // The result code goes in first, so a refused call gives a different input than a list with no
    // records.
    mix(std::size_t(result));
    if (result == VYX_OK) {
        const std::size_t listed = ListedRecords(records, count);
        mix(listed);
        for (std::size_t i = 0; i < listed; ++i) {
            VyxApplicationRecord& record = records[i];
            // The profile name is part of the state because CreateApplicationProfile gives each
            // new profile a fresh name: replacing a profile changes the state even when file and
            // path stay the same. A null text is mixed in as 1 to keep its place in the sequence.
            for (const VyxWideChar* text : {record.strFileName, record.strPath, record.strVersion, record.strProfileName})
                mix(text ? std::hash<std::u16string>()(VyxApi::AllocatedText(text)) : 1);
            FreeApplicationRecord(&record);
        }
    }
    VyxApi::FreeBuffer(&records);
    return state;
}

// Builds one property for every key in profileKeys_, creates a profile from them, then assigns the
// application to it. A key the caller left out is written too, from an empty set of values.
int Velar3DRuntime::CreateApplicationProfile(const QString& fileName, const QString& path,
                                             const VelarAppProfile& profile, bool disabled)
{
    const std::vector<int> bdfs = GpuBdfs();
    // The texts live as long as the inputs that point at them.
    std::vector<std::pair<QString, QString>> texts;
    texts.reserve(profileKeys_.size());
    for (const QString& key : profileKeys_) {
        const QHash<int, QString> values = profile.values.value(key);
        texts.emplace_back(KeyToPropertyName(key),
                           IsGpuIndependent(key) ? values.value(0) : MultiValueText(values, bdfs));
    }
    std::vector<VyxPropertyInput> inputs;
    inputs.reserve(texts.size());
    for (const auto& [name, text] : texts)
        inputs.push_back({Wide(name), name == QLatin1String(kScalingOverride) ? VYX_PROPERTY_BINARY : VYX_PROPERTY_TEXT,
                          Wide(text)});

    const QString area = QLatin1String(kUserArea);
    // A new unique name keeps this profile apart from the one the application may still be
    // assigned to.
    const QString profileName = QUuid::createUuid().toString();
    int result = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, Wide(area), Wide(profileName),
                              static_cast<int>(inputs.size()), static_cast<const VyxPropertyInput*>(inputs.data()));
    // The assignment refers to the profile by name, so it is tried only once the profile exists.
    if (result == VYX_OK) {
        const QString assigned = disabled ? fileName + QLatin1String(kDisabledSuffix) : fileName;
        result = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_ProfileApplication_Assign, Wide(assigned),
                              Wide(path), Wide(QString()), Wide(area), Wide(profileName));
    }
    return result;
}

int Velar3DRuntime::RemoveAssignment(const QString& fileName, const QString& path, bool disabled)
{
    // File name, suffix, path and empty version must match what CreateApplicationProfile assigned,
    // or the entry is not the same one.
    const QString name = disabled ? fileName + QLatin1String(kDisabledSuffix) : fileName;
    return VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_RemoveApplication, Wide(name), Wide(path),
                        Wide(QString()), Wide(QLatin1String(kUserArea)));
}

int Velar3DRuntime::RemoveApplication(const QString& fileName, const QString& path)
{
    // The caller need not know which state the application is in: both names are removed, the
    // second even if the first was refused.
    const int normal = RemoveAssignment(fileName, path, false);
    const int disabled = RemoveAssignment(fileName, path, true);
    return Log::DriverRefused(kComponent, normal | disabled,
                              QStringLiteral("the removal of ") + ProfileOf(fileName, path), QStringLiteral("it"));
}

int Velar3DRuntime::ReplaceApplicationProfile(const QString& fileName, const QString& path,
                                              const VelarAppProfile& profile, bool disabled)
{
    // The new assignment is made before the opposite one is removed, so a refused creation leaves
    // the old settings in place. With disabled true, "game.exe:disabled" is assigned and then
    // "game.exe" removed; were that one left, GetApplicationProfile would find it first and report
    // the profile as enabled.
    int result = CreateApplicationProfile(fileName, path, profile, disabled);
    if (result == VYX_OK)
        result = RemoveAssignment(fileName, path, !disabled);
    return Log::DriverRefused(kComponent, result, ProfileOf(fileName, path));
}

// With a count of 50 and room for 40 records the answer is 40. Zero and negative counts give 0
// before the cast, which would turn a negative one into a huge number.
std::size_t Velar3DRuntime::ListedRecords(const VyxApplicationRecord* records, int count)
{
    // Never more records than the buffer holds, whatever the count says.
    return count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count),
                                             VyxApi::AllocatedSize(records) / sizeof(VyxApplicationRecord))
                     : 0;
}

// Frees the texts a record points at, not the record, which lies inside the array. Callers free
// that array last, since the pointers to the texts are in it.
void Velar3DRuntime::FreeApplicationRecord(VyxApplicationRecord* record)
{
    if (!record)
        return;
    for (VyxWideChar** text : {&record->strTitle, &record->strPath, &record->strFileName, &record->strVersion,
                               &record->strProfileName, &record->strArea, &record->strFileVersion})
        VyxApi::FreeBuffer(text);
}

} // namespace Runtime
