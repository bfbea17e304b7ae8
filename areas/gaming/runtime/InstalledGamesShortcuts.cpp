// The detection's last pass: games reached through the user's shortcuts, and
// the resolution of one .lnk or .url file, which the page's "add game" uses too.
#include "areas/gaming/runtime/InstalledGamesDetector.h"

#include "areas/gaming/runtime/BlockTimer.h"
#include "areas/gaming/runtime/GameJson.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/PathText.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/ShellLink.h"

#include <QDir>
#include <QStringList>

#include <deque>
#include <set>

namespace Runtime_GameManager {

namespace {

namespace fs = std::filesystem;

constexpr int kShortcutComponent = ComponentId::GameManagerRuntime;

// Whether path lies in folder (both resolved) or is the folder itself.
bool IsWithin(const fs::path& path, const fs::path& folder)
{
    // Elements are compared one by one, never as text, so a folder "/data/games" does not take in
    // "/data/games2/a.lnk": the elements "games2" and "games" differ, although one text begins
    // with the other.
    auto inFolder = folder.begin();
    auto inPath = path.begin();
    for (; inFolder != folder.end(); ++inFolder, ++inPath) {
        if (inFolder->empty() && std::next(inFolder) == folder.end())
            break; // a trailing separator
        if (inPath == path.end() || *inPath != *inFolder)
            return false;
    }
    return true;
}

// The number in a store URL's third part: decimal, above 0.
int UrlStoreId(const QString& text)
{
    // A text toInt cannot read clears ok, and so does a number above 2147483647, so an oversized
    // id is refused instead of wrapping round. 0 is refused too, and -1 is the answer for each of
    // these.
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    return ok && id > 0 ? id : -1;
}

// A path text read from a shortcut, or none when it may have been cut.
bool IsCutPath(const QString& text, const QFileInfo& file, const char* what)
{
    // The limit itself counts as cut: 258 characters pass, 259 do not.
    if (text.size() < InstalledGamesDetector::CutPathLength)
        return false;
    Log::WarningF(kShortcutComponent, "Shortcut %s: its %s may be cut (%d characters); not used",
                  file.filePath().toUtf8().constData(), what, static_cast<int>(text.size()));
    return true;
}

// Fills the record from a .lnk file. A cut icon location costs just the icon, while an empty or
// cut target fails the link. The icon is stored first, so a failed call can leave image_info set;
// PlaceShortcut drops the whole record then.
int ResolveLink(const QFileInfo& file, RuntimeGame* record)
{
    const auto link = Platform::LoadShellLink(fs::path(file.filePath().toStdString()));
    if (!link)
        return -1;
    const QString icon = QString::fromStdString(link->iconLocation);
    if (!icon.isEmpty() && !IsCutPath(icon, file, "icon location"))
        record->image_info = icon;
    const QString target = QString::fromStdString(link->target);
    if (target.isEmpty() || IsCutPath(target, file, "target"))
        return -1;
    // The title is the shortcut's own file name up to its last dot: "Game 1.5.lnk" gives "Game
    // 1.5".
    record->title = file.completeBaseName();
    record->exe_path = target;
    record->arguments = QString::fromStdString(link->arguments);
    return 0;
}

int ResolveInternetShortcut(const QFileInfo& file, RuntimeGame* record)
{
    const fs::path path(file.filePath().toStdString());
    const QString url = QString::fromStdString(Platform::ReadIniString(path, "InternetShortcut", "URL"));
    const QString iconFile = QString::fromStdString(Platform::ReadIniString(path, "InternetShortcut", "IconFile"));
    const QStringList parts = url.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return -1;
    const int id = UrlStoreId(parts[2]);
    if (id == -1)
        return -1;
    // The URL was lower-cased before the split, so these verbs must be written in lower case to
    // match.
    static const QStringList steamVerbs = {QStringLiteral("run"), QStringLiteral("runsafe"),
                                           QStringLiteral("rungameid")};
    if (parts[0] == QLatin1String("steam:") && steamVerbs.contains(parts[1]))
        record->steam_id = id;
    else if (parts[0] == QLatin1String("uplay:") && parts[1] == QLatin1String("launch"))
        record->uplay_id = id;
    else
        return -1;
    // Reached once a store id is set, so a refused .url file leaves the record as it came in.
    if (!IsCutPath(iconFile, file, "icon file"))
        record->image_info = iconFile;
    record->title = file.completeBaseName();
    return 0;
}

} // namespace

int InstalledGamesDetector::ResolveShortcut(const QFileInfo& file, RuntimeGame* record)
{
    const QString suffix = file.suffix().toLower();
    if (suffix != QLatin1String("lnk") && suffix != QLatin1String("url"))
        return -1;
    Log::DebugF(kShortcutComponent, "Attempt to resolve shortcut %s", file.filePath().toUtf8().constData());
    return suffix == QLatin1String("lnk") ? ResolveLink(file, record) : ResolveInternetShortcut(file, record);
}

void InstalledGamesDetector::ScanShortcuts(FoundGames& found) const
{
    BlockTimer timer(QStringLiteral("InstalledGamesDetector shortcut scanner"), kShortcutComponent);
    using Platform::KnownFolder;
    // The order matters: a later folder's shortcut replaces an earlier one with the same key, so
    // the desktops win over the start menus. The desktops are not searched below their top level.
    static const std::pair<KnownFolder, bool> folders[] = {
        {KnownFolder::StartMenu, true}, {KnownFolder::CommonStartMenu, true}, {KnownFolder::Games, true},
        {KnownFolder::QuickLaunch, true}, {KnownFolder::Desktop, false}, {KnownFolder::PublicDesktop, false},
    };
    for (const auto& [folder, recursive] : folders)
        ScanFolder(Platform::KnownFolderPath(folder), recursive, found);
}

void InstalledGamesDetector::ScanFolder(const fs::path& root, bool recursive, FoundGames& found) const
{
    if (root.empty())
        return;
    // Folders are known by their resolved paths, and a link is followed only
    // within the root: a link to an ancestor or a folder seen before is no
    // new work.
    std::error_code error;
    // The error_code overload reports a missing or unreadable root instead of throwing, and that
    // root is then skipped.
    const fs::path base = fs::canonical(root, error);
    if (error)
        return;
    std::deque<fs::path> work{base};
    std::set<fs::path> visited;
    while (!work.empty()) {
        const fs::path folder = std::move(work.front());
        work.pop_front();
        // The check before queueing is not enough: two links can queue one folder before it is
        // scanned, and the second copy is dropped here.
        if (!visited.insert(folder).second)
            continue;
        const QDir dir(QString::fromStdString(folder.string()));
        Log::Debug(kShortcutComponent, QStringLiteral("Scanning folder %1").arg(dir.path()));
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            // The resolved path is empty when the entry does not exist, as with a link whose
            // target is gone.
            const QString resolved = entry.canonicalFilePath();
            if (resolved.isEmpty())
                continue;
            const fs::path real(resolved.toStdString());
            if (!IsWithin(real, base))
                continue;
            if (entry.isDir()) {
                if (recursive && !visited.count(real))
                    work.push_back(real);
            } else if (entry.isFile()) {
                // The entry goes on under its listed name, not its resolved path, because the
                // title is taken from that name.
                PlaceShortcut(entry, found);
            }
        }
    }
}

void InstalledGamesDetector::PlaceShortcut(const QFileInfo& file, FoundGames& found) const
{
    auto record = std::make_unique<RuntimeGame>();
    if (ResolveShortcut(file, record.get()) != 0)
        return;
    QString key;
    ResearchedGame game;
    if (record->steam_id != -1) {
        // The prefix keeps the stores apart: id 46 gives "steam:46" or "uplay:46", two different
        // keys.
        key = QStringLiteral("steam:%1").arg(record->steam_id);
    } else if (record->uplay_id != -1) {
        key = QStringLiteral("uplay:%1").arg(record->uplay_id);
    } else if (known_->FindByStandaloneExecutable(GameJson::FileName(record->exe_path), game) &&
               PathText::FileExists(record->exe_path)) {
        // A program counts as a game when its file name is in the known games' executable index
        // and the file exists; the index is asked first, so the disk is not touched for unknown
        // names.
        record->ovrinId = game.game_id;
        // The arguments are part of the key, so one executable started with two sets of arguments
        // gives two records.
        key = QStringLiteral("%1 %2").arg(record->exe_path, record->arguments);
    } else {
        return;
    }
    // Of two shortcuts to one game, the later in scan order wins.
    found[key] = std::move(record);
}

} // namespace Runtime_GameManager
