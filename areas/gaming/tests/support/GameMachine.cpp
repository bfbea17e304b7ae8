/*
 * Fills the current machine root with registry keys, files, shell links and folder links, either
 * from a JSON description or from a generated pattern of uninstall entries. Both ways go through
 * the same small writers, which return true on success, and through one path mapping that turns
 * Windows paths and folder tokens into host paths. The first failure ends the work with a message
 * on stderr, and what was written before it stays in place. The root must therefore be chosen
 * before the first call and be fresh for each machine.
 */
#include "areas/gaming/tests/support/GameMachine.h"

#include "core/base/PathText.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/ShellLink.h"
#include "platform/WindowsPath.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

namespace KxTest {

namespace fs = std::filesystem;

namespace {

// The constant false lets callers report and fail in one expression, as in "return Fail(...)" or
// "written || Fail(...)".
bool Fail(const std::string& message)
{
    std::cerr << "game machine: " << message << "\n";
    return false;
}

// Replaces earlier content. The result of making the folder is not tested, since a missing folder
// shows as a failed open. Binary mode keeps the "\r\n" of the shortcut texts as given.
bool WriteText(const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Stores each value as a registry string. With no values the key alone is created, which is how a
// mere marker key such as "Origin Games\80001" is made.
bool WriteKey(const std::string& rootedKey, const std::vector<std::pair<std::string, std::string>>& values)
{
    const auto key = Platform::ParseRootedKey(rootedKey);
    if (!key)
        return Fail("not a registry key: " + rootedKey);
    if (!Platform::Registry::CreateKey(key->first, key->second))
        return Fail("cannot create " + rootedKey);
    std::vector<std::pair<std::string, Platform::RegValue>> typed;
    for (const auto& [name, text] : values)
        typed.emplace_back(name, Platform::RegValue::String(text));
    return typed.empty() || Platform::Registry::SetValues(key->first, key->second, typed) ||
           Fail("cannot write " + rootedKey);
}

// Only the link's own path is mapped to the host; target, arguments and icon are stored as given,
// so they keep their Windows form.
bool WriteLink(const std::string& path, const std::string& target, const std::string& arguments,
               const std::string& icon)
{
    Platform::ShellLink link;
    link.target = target;
    link.arguments = arguments;
    link.iconLocation = icon;
    const fs::path file = GameMachinePath(path);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    return Platform::SaveShellLink(file, link) || Fail("cannot write the link " + path);
}

// A missing or non-string JSON value gives an empty text, so numbers in a description must be
// quoted to be kept.
std::string Text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

} // namespace

fs::path GamesFixtureDir()
{
    return KX_GAMES_FIXTURES;
}

fs::path GameMachinePath(const std::string& path)
{
    using Platform::KnownFolder;
    static const std::pair<const char*, KnownFolder> folders[] = {
        {"<StartMenu>", KnownFolder::StartMenu},     {"<CommonStartMenu>", KnownFolder::CommonStartMenu},
        {"<Games>", KnownFolder::Games},             {"<QuickLaunch>", KnownFolder::QuickLaunch},
        {"<Desktop>", KnownFolder::Desktop},         {"<PublicDesktop>", KnownFolder::PublicDesktop},
    };
    // The token must stand at the very start and match in case; anything else falls through to the
    // plain Windows path mapping.
    for (const auto& [token, folder] : folders) {
        const std::string prefix = token;
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = path.substr(prefix.size());
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        // A leading slash would make rest absolute, and the join below would then drop base. So
        // "<Games>\Tool 2.lnk" becomes "Tool 2.lnk" under the Games folder, and "<Games>" alone
        // gives the folder itself.
        rest.erase(0, rest.find_first_not_of('/'));
        const fs::path base = Platform::KnownFolderPath(folder);
        return rest.empty() ? base : base / rest;
    }
    return Platform::HostPath(path);
}

bool ApplyGameMachine(const fs::path& description, const QString& libraryFile)
{
    QFile file(QString::fromStdString(description.string()));
    if (!file.open(QIODevice::ReadOnly))
        return Fail("cannot read " + description.string());
    QJsonParseError error;
    const QJsonObject machine = QJsonDocument::fromJson(file.readAll(), &error).object();
    // Catches malformed JSON as well as a document that is not an object or is an empty one.
    if (machine.isEmpty())
        return Fail(description.string() + ": " + error.errorString().toStdString());
    for (const QJsonValue& entry : machine.value("keys").toArray()) {
        const QJsonObject values = entry.toObject().value("values").toObject();
        std::vector<std::pair<std::string, std::string>> texts;
        for (auto it = values.begin(); it != values.end(); ++it)
            texts.emplace_back(it.key().toStdString(), Text(it.value()));
        if (!WriteKey(Text(entry.toObject().value("key")), texts))
            return false;
    }
    for (const QJsonValue& entry : machine.value("files").toArray()) {
        const QJsonObject item = entry.toObject();
        if (!WriteText(GameMachinePath(Text(item.value("path"))), Text(item.value("text"))))
            return Fail("cannot write " + Text(item.value("path")));
    }
    for (const QJsonValue& entry : machine.value("links").toArray()) {
        const QJsonObject item = entry.toObject();
        if (!WriteLink(Text(item.value("path")), Text(item.value("target")), Text(item.value("arguments")),
                       Text(item.value("icon"))))
            return false;
    }
    // The target folder is made first so the link does not dangle. Each call resets linkError, so
    // the test below sees only the link's own result; a link that already exists counts as a
    // failure.
    for (const QJsonValue& entry : machine.value("symlinks").toArray()) {
        const QJsonObject item = entry.toObject();
        const fs::path link = GameMachinePath(Text(item.value("path")));
        const fs::path target = GameMachinePath(Text(item.value("target")));
        std::error_code linkError;
        fs::create_directories(link.parent_path(), linkError);
        fs::create_directories(target, linkError);
        fs::create_directory_symlink(target, link, linkError);
        if (linkError)
            return Fail("cannot link " + link.string() + ": " + linkError.message());
    }
    // libraryFile is a host path already and is not mapped. Without a "library" member, an
    // existing file there is left alone.
    if (machine.contains("library")) {
        const QByteArray library = QJsonDocument(machine.value("library").toObject()).toJson();
        if (!WriteText(fs::path(libraryFile.toStdString()), library.toStdString()))
            return Fail("cannot write the library");
    }
    return true;
}

// The clients, their folders and the shortcuts are written even for zero entries; the count
// governs only the loop of numbered entries.
bool MakeUninstallMachine(int entries)
{
    static const char* const kViews[] = {
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
        "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
        "HKCU\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    };
    const std::string x86 = "C:\\Program Files (x86)";
    const std::string steamGames = x86 + "\\Steam\\steamapps\\common\\";
    const std::string originGames = x86 + "\\Origin Games\\";
    const auto file = [](const std::string& windowsPath, const std::string& text = {}) {
        return WriteText(GameMachinePath(windowsPath), text) || Fail("cannot write " + windowsPath);
    };
    bool ok = WriteKey(std::string(kViews[1]) + "Steam",
                       {{"DisplayName", "Steam"}, {"InstallLocation", x86 + "\\Steam"}}) &&
              WriteKey(std::string(kViews[0]) + "Uplay", {{"DisplayName", "Ubisoft Game Launcher"}}) &&
              WriteKey(std::string(kViews[1]) + "Origin", {{"DisplayName", "Origin"}}) &&
              file(steamGames + "Harbor Lights\\HarborLights.exe") &&
              file(x86 + "\\Ubisoft\\Ubisoft Game Launcher\\games\\Strasse der Stuerme\\Strasse.exe") &&
              file(originGames + "Orbital Quarry\\OrbitalQuarry.exe") && file(x86 + "\\Origin\\Origin.exe") &&
              WriteKey("HKLM\\SOFTWARE\\Wow6432Node\\Origin Games\\80001", {});
    // Entry i: its kind by i modulo 20, its view by i modulo 4.
    for (int i = 0; ok && i < entries; ++i) {
        const std::string n = std::to_string(i);
        // 20 is a multiple of 4, so a given i % 20 always meets the same view: Uplay entries 3, 23
        // and 43 all land in kViews[3].
        const std::string view = kViews[i % 4];
        // Two known standalone installers, the rest of their kind other programs.
        const int kind = i % 20 == 6 && i >= 40 ? 7 : i % 20;
        switch (kind) {
        case 0:
        case 1:
        case 2: // Steam games, unknown but one
            // Entry 0 gets id 20010, entry 21 gets 40021. The install folder is only named in the
            // registry, not created.
            ok = WriteKey(view + "Steam App " + std::to_string(i == 0 ? 20010 : 40000 + i),
                          {{"DisplayName", "Steam Game " + n}, {"InstallLocation", steamGames + "Game " + n},
                           {"UninstallString", "steam://uninstall/" + n}});
            break;
        case 3: // Uplay games
            ok = WriteKey(view + "Uplay Install " + std::to_string(i == 3 ? 3100 : 6000 + i),
                          {{"DisplayName", "Uplay Game " + n}});
            break;
        case 4:
        // Entry 4 carries content id 80001, matching the Origin Games key written above, and entry
        // 24 carries 90024. For entries like 5 the folder is only named, not created.
        case 5: { // games in Origin's folder; one of two with installer data
            const std::string folder = originGames + "Origin Game " + n;
            ok = WriteKey(view + "{ORIGIN-" + n + "}",
                          {{"DisplayName", "Origin Game " + n}, {"InstallLocation", folder}});
            if (ok && i % 20 == 4)
                ok = file(folder + "\\__Installer\\installerdata.xml",
                          "<DiPManifest><contentIDs><contentID>" + std::to_string(i == 4 ? 80001 : 90000 + i) +
                              "</contentID></contentIDs></DiPManifest>");
            break;
        }
        case 6: // a known standalone installer
            // Reached by entries 6 and 26 only, both in kViews[2]. Entry 46 would fall in that
            // view too and overwrite the GUID key, so from 40 on this kind becomes another
            // program.
            ok = WriteKey(view + (i == 6 ? "Glaciale_is1" : "{6A1F3C2E-1B7D-4C21-9E0B-2D5A7C4E8F10}"),
                          {{"DisplayName", "Standalone " + n}, {"InstallLocation", "D:\\Spiele\\Standalone " + n}});
            break;
        default: // other programs
            ok = WriteKey(view + "{" + n + "-0000-4000-8000-000000000000}",
                          {{"DisplayName", "Program " + n}, {"Publisher", "Vendor " + std::to_string(i % 13)},
                           {"InstallLocation", "C:\\Program Files\\Vendor\\Program " + n},
                           {"DisplayIcon", "C:\\Program Files\\Vendor\\Program " + n + "\\program.exe,0"},
                           {"UninstallString", "MsiExec.exe /X{" + n + "}"}});
            break;
        }
    }
    static const char* const kFolders[] = {"<StartMenu>\\Programs", "<CommonStartMenu>\\Programs", "<Games>",
                                           "<QuickLaunch>", "<Desktop>", "<PublicDesktop>"};
    // The bound must equal the number of kFolders. The URL ids start at 50000, clear of the Steam
    // entries' 40000 + i below 10000 entries. Every .lnk points at the program of entry 7, which
    // is registered only when entries exceeds 7.
    for (int i = 0; ok && i < 6; ++i) {
        ok = file(std::string(kFolders[i]) + "\\Game " + std::to_string(i) + ".url",
                  "[InternetShortcut]\r\nURL=steam://rungameid/" + std::to_string(50000 + i) + "\r\n") &&
             WriteLink(std::string(kFolders[i]) + "\\Tool " + std::to_string(i) + ".lnk",
                       "C:\\Program Files\\Vendor\\Program 7\\program.exe", "", "");
    }
    return ok;
}

} // namespace KxTest
