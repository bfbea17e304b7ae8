// The applications with a predefined multi-GPU profile, cached in gmcfm.blb.
// The file is built for one release of the driver's profile store, recorded
// in the registry value DriverRelease, and built again when the store has
// another release or the file is missing. It is replaced atomically and the
// release recorded only after that, so readers (main and UI thread, without a
// lock) see a whole old or a whole new file, and a failed write leaves the
// next call rebuilding.
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <optional>

namespace Runtime {

namespace {

constexpr const char* kReleaseValue = "DriverRelease";
constexpr int kGames = ComponentId::GameManagerRuntime;
// The type bits of an application: its profile in "TDX" or "UDX", in "OGL".
constexpr int kDirectXType = 1;
constexpr int kOpenGlType = 2;
// The profile store's applications fill a few hundred kilobytes at most.
constexpr qint64 kMaxTandraCacheBytes = 16 * 1024 * 1024;

// Empty when the data folder cannot be made.
QString CacheFilePath()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFile(QStringLiteral("gmcfm.blb"));
}

// The profile store's release text; none when the library cannot tell it.
std::optional<QString> StoreRelease()
{
    const VyxWideChar* release = nullptr;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &release) != 0)
        return std::nullopt;
    return release ? QString::fromUtf16(release) : QString();
}

struct TandraEntry {
    QString title;
    int type = 0;
};

} // namespace

QMap<QString, TandraAppInfo> Velar3DRuntime::GetTandraApplications()
{
    bool rebuild = true;
    if (const auto release = StoreRelease()) {
        std::string stored;
        RegistryAccess::ReadString(RegistryAccess::kHostKey, kReleaseValue, &stored);
        rebuild = *release != QString::fromStdString(stored);
    }
    const QString path = CacheFilePath();
    if (rebuild || path.isEmpty() || !QFileInfo::exists(path))
        BuildTandraApplicationList();

    const DataFiles::Read read = path.isEmpty() ? DataFiles::Read{{}, Platform::ReadProblem::Missing, {}}
                                               : DataFiles::ReadFile(path, kMaxTandraCacheBytes, kGames);
    if (!read.Ok()) {
        Log::ErrorF(kGames, "Failed to open tandra profile file for reading. rc: %d", int(QFileDevice::OpenError));
        return {};
    }
    const QByteArray& content = read.bytes;
    if (content.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (document.isNull() || document.isEmpty() || !document.isArray()) {
        Log::ErrorF(kGames, "Failed to parse tandra profile");
        return {};
    }
    QMap<QString, TandraAppInfo> applications;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        QString fileName;
        QString title;
        int type = 0;
        JsonMembers::GetStringFromJsonString(&object, QStringLiteral("filename"), &fileName, Log::PriorityError, kGames);
        JsonMembers::GetStringFromJsonString(&object, QStringLiteral("title"), &title, Log::PriorityError, kGames);
        JsonMembers::GetIntFromJsonInt(&object, QStringLiteral("type"), &type, Log::PriorityError, kGames);
        applications[title] = {fileName, type};
    }
    return applications;
}

void Velar3DRuntime::BuildTandraApplicationList()
{
    static const QString kAreas[] = {QStringLiteral("TDX"), QStringLiteral("UDX"), QStringLiteral("OGL")};
    QHash<QString, TandraEntry> entries; // by file name
    for (const QString& area : kAreas) {
        const int type = area == QLatin1String("OGL") ? kOpenGlType : kDirectXType;
        for (const VelarAppProfile& application : GetApplications(area)) {
            const auto properties = SearchApplicationProfile(area, application.fileName, QString());
            const auto tandra = properties.constFind(QStringLiteral("TandraProf"));
            if (tandra == properties.constEnd() || *tandra != QLatin1String("1"))
                continue;
            TandraEntry& entry = entries[application.fileName];
            entry.title = application.title;
            entry.type |= type;
        }
    }
    QJsonArray array;
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
        array.append(QJsonObject{{QStringLiteral("filename"), entry.key()},
                                 {QStringLiteral("title"), entry->title},
                                 {QStringLiteral("type"), entry->type}});

    const QString path = CacheFilePath();
    if (path.isEmpty()) {
        Log::ErrorF(kGames, "Failed to open tandra profile file for writing. rc: %d", ENOENT);
        return;
    }
    errno = 0;
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (!Platform::WriteFileAtomic(path.toStdString(), text.toStdString())) {
        Log::ErrorF(kGames, "Failed to write tandra profile file. rc: %d", errno);
        return;
    }
    if (const auto release = StoreRelease())
        RegistryAccess::WriteString(RegistryAccess::kHostKey, kReleaseValue, release->toUtf8().constData());
}

} // namespace Runtime
