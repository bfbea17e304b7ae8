/*
 * Finds folders and program paths, through the platform layer or the machine's registry, and keeps
 * each in a field with a loaded flag under lock_. A failed lookup returns an empty string or false
 * and leaves loaded unset, so the next call tries again. GetPellorPath and GetWydexProPath both
 * build on the folder that LoadControlCentreLocation caches.
 */
#include "core/host/Preferences.h"

#include "core/host/PreferencesValues.h"
#include "platform/FileUtil.h"
#include "platform/Process.h"
#include "platform/Shell.h"

#include <QFileInfo>

#include <filesystem>

// Where things are: the user's data folder, the program's folder, the
// advanced-settings program and the multi-display tool, and the driver
// installer's folder.

namespace {

using PreferencesValues::kMaxString;
using PreferencesValues::ReadText;

constexpr const char* kControlCentreKeyWow64 = "SOFTWARE\\Wow6432Node\\Brenn\\Vesk\\Packages\\Core-Static";
constexpr const char* kControlCentreKey = "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static";
constexpr const char* kInstallerKey = "SOFTWARE\\Brenn Technologies\\Install\\Brenn Korvane Setora";

} // namespace

QString Preferences::GetLocalDataFolder()
{
    SemaphoreLockGuard guard(lock_);
    if (localDataFolder_.loaded)
        return localDataFolder_.value;
    const std::filesystem::path folder = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    // Nothing is made through a link among the folders; one that exists is
    // used (the writes into it refuse such a link themselves).
    Platform::CreateFolders(folder);
    std::error_code ec;
    // The folder's existence decides, whatever CreateFolders reported. With the error_code
    // overload a failed check does not throw but counts as no folder.
    if (!std::filesystem::is_directory(folder, ec)) {
        Log::ErrorF(ComponentId::Configurations, "Preferences: the data folder %s cannot be created",
                    folder.string().c_str());
        return {};
    }
    localDataFolder_.value = QString::fromStdString(folder.string());
    localDataFolder_.loaded = true;
    return localDataFolder_.value;
}

QString Preferences::GetLocalDataFile(const QString& name)
{
    const QString folder = GetLocalDataFolder();
    // An empty folder must not be joined: the name "a.log" would become "/a.log", a path at the
    // root.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString Preferences::GetApplicationDirectory()
{
    SemaphoreLockGuard guard(lock_);
    if (!applicationDirectory_.loaded) {
        applicationDirectory_.value = QString::fromStdString(Platform::ProgramDir().string());
        applicationDirectory_.loaded = true;
    }
    return applicationDirectory_.value;
}

// Replaces what GetApplicationDirectory returns, whether or not it has run before. Setting loaded
// keeps the getter from overwriting the folder with ProgramDir(), even when the given one is
// empty.
void Preferences::SetApplicationDirectory(const QString& folder)
{
    SemaphoreLockGuard guard(lock_);
    applicationDirectory_.value = folder;
    applicationDirectory_.loaded = true;
}

// Takes no lock itself, so the caller must hold lock_. The first key with a usable value wins, the
// Wow6432Node one being tried first.
bool Preferences::LoadControlCentreLocation()
{
    if (controlCentreLocation_.loaded)
        return true;
    for (const char* key : {kControlCentreKeyWow64, kControlCentreKey}) {
        QString text;
        if (ReadText(key, "Location", true, kMaxString, &text)) {
            // The folder without a trailing separator, so file names join with one.
            while (text.size() > 1 && (text.endsWith('/') || text.endsWith('\\')))
                text.chop(1);
            controlCentreLocation_.value = text;
            controlCentreLocation_.loaded = true;
            return true;
        }
    }
    return false;
}

bool Preferences::GetControlCentreLocation()
{
    SemaphoreLockGuard guard(lock_);
    return LoadControlCentreLocation();
}

QString Preferences::GetPellorPath()
{
    SemaphoreLockGuard guard(lock_);
    if (!LoadControlCentreLocation())
        return {};
    return controlCentreLocation_.value + QStringLiteral("/Pellor");
}

QString Preferences::GetWydexProPath()
{
    SemaphoreLockGuard guard(lock_);
    if (wydexProPath_.loaded)
        return wydexProPath_.value;
    // Without the location there is no path at all (never a bare file name).
    if (!LoadControlCentreLocation())
        return {};
    // The fallback program, used without checking that it exists. For a location "C:/A", a
    // workstation product with "C:/A/WydexPro" on disk gets that path; otherwise the answer is
    // "C:/A/Pellor". The choice is cached, so a program added later is not noticed.
    QString program = QStringLiteral("Pellor");
    if (ProductIsWorkstation() && QFileInfo::exists(controlCentreLocation_.value + QStringLiteral("/WydexPro")))
        program = QStringLiteral("WydexPro");
    // The two-argument arg() fills both places in one pass, so a "%2" inside the location itself
    // is not replaced.
    wydexProPath_.value = QStringLiteral("%1/%2").arg(controlCentreLocation_.value, program);
    wydexProPath_.loaded = true;
    return wydexProPath_.value;
}

QString Preferences::GetInstallerDirectory()
{
    SemaphoreLockGuard guard(lock_);
    if (!installerDirectory_.loaded) {
        QString text;
        if (!ReadText(kInstallerKey, "InstallDir", true, kMaxString, &text))
            return {};
        // Kept exactly as stored, so unlike the control centre location it may end in a separator.
        installerDirectory_.value = text;
        installerDirectory_.loaded = true;
    }
    return installerDirectory_.value;
}
