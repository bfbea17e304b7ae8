// kxgames: the user's game library of the simulated machine, and an
// installed-games detection run on it by itself or beside a running host.
#include "areas/gaming/runtime/InstalledGamesDetector.h"
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/EventIds.h"
#include "core/host/EventManager.h"
#include "platform/Desktop.h"
#include "platform/Window.h"
#include "tools/ToolCommands.h"

#include <QDateTime>
#include <QFileDevice>
#include <QStringList>

#include <iostream>

namespace {

using namespace Runtime_GameManager;

constexpr const char* kTool = "kxgames";
constexpr const char* kUsage =
    "usage: kxgames COMMAND\n"
    "  list          the game library (gmdb.blb in the user's data folder)\n"
    "  detect        runs a detection of the installed games, saves the library (taking in\n"
    "                what a running host saved meanwhile), tells a running host to show\n"
    "                it anew, and lists it; ends with 1 when the library could not be saved\n"
    "  detect force  the same, scanning every uninstall view whatever changed\n";

// A FILETIME (100 ns since 1601, UTC) as a date and time.
std::string FileTimeText(std::uint64_t fileTime)
{
    // Zero marks a library on which no detection has run, so it must not reach the subtraction
    // below.
    if (fileTime == 0)
        return "never";
    // The Unix epoch expressed as a FILETIME. Dividing the difference by 10000 turns 100 ns units
    // into milliseconds: 116444736010000000 leaves 10000000, which is 1000 ms, or one second after
    // the start of 1970. A non-zero time is expected to lie at or after that epoch, as the
    // subtraction is unsigned.
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
    const auto msecs = static_cast<qint64>((fileTime - kUnixEpoch) / 10000);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// An id of -1 stands for "none" and prints as a dash; List also uses this for the release of the
// known games.
std::string Id(int id)
{
    return id == -1 ? "-" : std::to_string(id);
}

const char* ViewName(int view)
{
    // The position in the array is the stored view number, so the order must not change. Numbers
    // outside 0 to 3, negative ones included, mean that the game did not come from an uninstall
    // view.
    static const char* const names[] = {"machine", "machine 32-bit", "user", "user 32-bit"};
    return view >= 0 && view < 4 ? names[view] : "shortcut or by hand";
}

const char* EngineName(int type)
{
    // Indexed by the engine type, so the order has to follow the values of Steam, Uplay and
    // Origin, which List passes in.
    static const char* const names[] = {"steam", "uplay", "origin"};
    return type >= 0 && type < 3 ? names[type] : "unknown";
}

void PrintGame(const RuntimeGame& game)
{
    // The states are gathered first so that the parentheses appear only when at least one applies;
    // a game can have several, as in "(hidden, added by hand)".
    QStringList states;
    if (game.hidden)
        states << "hidden";
    if (game.uninstalled)
        states << "uninstalled";
    if (game.manual)
        states << "added by hand";
    std::cout << game.title.toStdString();
    if (!states.isEmpty())
        std::cout << " (" << states.join(", ").toStdString() << ")";
    std::cout << "\n    steam " << Id(game.steam_id) << ", uplay " << Id(game.uplay_id) << ", origin "
              << Id(game.origin_id) << ", known game " << Id(game.ovrinId) << "\n";
    // Arguments are shown only behind an executable, so a game with arguments but no path prints
    // neither.
    if (!game.exe_path.isEmpty()) {
        std::cout << "    executable: " << game.exe_path.toStdString();
        if (!game.arguments.isEmpty())
            std::cout << " " << game.arguments.toStdString();
        std::cout << "\n";
    }
    if (!game.install_location.isEmpty())
        std::cout << "    folder: " << game.install_location.toStdString() << "\n";
    std::cout << "    found in: " << ViewName(game.uninstall_location);
    if (!game.installer_id.isEmpty())
        std::cout << ", entry \"" << game.installer_id.toStdString() << "\"";
    std::cout << "\n";
    // Games without settings of their own get no such line at all. For the others, "on" or "off"
    // comes from profileEnabled and is independent of the switches listed after it, which may be
    // "none".
    if (game.profileCustomized) {
        QStringList switches;
        if (game.tunara_enabled)
            switches << "tuning";
        if (game.framerate_enabled)
            switches << "frame rate";
        // wydex_enabled decides whether the setting is listed and useWydex gives its value, so a
        // setting that is present but turned off still appears, as "no single large surface".
        if (game.wydex_enabled)
            switches << (game.useWydex ? "single large surface" : "no single large surface");
        if (game.appDisplayScalingSet)
            switches << "display scaling";
        std::cout << "    own settings " << (game.profileEnabled ? "on" : "off") << ": "
                  << (switches.isEmpty() ? "none" : switches.join(", ").toStdString()) << "\n";
    }
}

// Why a library has no file, when no data folder can be had.
constexpr const char* kNoDataFolder =
    "there is no data folder (it cannot be made below the machine's local application data)";

// The entries of the library that cannot be read, said on standard error;
// how many.
std::size_t SayUnreadable(const RuntimeGameDatabase& library)
{
    // The messages go out one per entry through KxTool::Fail, whose return value is ignored here
    // so that the loop reaches the last entry. ListCommand turns a non-zero count into its exit
    // code; DetectCommand ignores it.
    const std::vector<RuntimeGameDatabase::UnreadableEntry> entries = library.UnreadableEntries();
    for (const RuntimeGameDatabase::UnreadableEntry& entry : entries)
        KxTool::Fail(kTool, "game entry " + std::to_string(entry.position) +
                                (entry.title.isEmpty() ? std::string() : " \"" + entry.title.toStdString() + "\"") +
                                " of " + library.Path().toStdString() + " cannot be read: " +
                                entry.why.toStdString() + "; it is kept as it is, and not counted as found");
    return entries.size();
}

// Shared by both commands, as the whole of "list" and as the last step of "detect". It returns
// success whatever it finds, so judging unreadable files or entries is left to the callers.
int List(RuntimeGameDatabase& library)
{
    std::cout << "library: "
              << (library.Path().isEmpty() ? std::string("none") : library.Path().toStdString()) << "\n"
              << "last detection: " << FileTimeText(library.GetLastDetectionTime())
              << ", known-games release " << Id(library.GetResearchRelease()) << "\n";
    const std::vector<RuntimeGame> games = library.GetGames();
    std::cout << "games: " << games.size() << "\n";
    for (const RuntimeGame& game : games)
        PrintGame(game);
    // These lines belong to the listing on standard output; SayUnreadable reports the same entries
    // separately on standard error.
    const std::vector<RuntimeGameDatabase::UnreadableEntry> unreadable = library.UnreadableEntries();
    if (!unreadable.empty())
        std::cout << "unreadable entries: " << unreadable.size() << "\n";
    for (const RuntimeGameDatabase::UnreadableEntry& entry : unreadable)
        std::cout << "entry " << entry.position << " " << (entry.title.isEmpty() ? "(no title)" : entry.title.toStdString())
                  << "\n    " << entry.why.toStdString() << "\n";
    for (int type : {Steam, Uplay, Origin}) {
        RuntimeGameEngine engine;
        // A store client the library has no record of is skipped without a line.
        if (!library.GetEngine(type, &engine))
            continue;
        std::cout << "store client " << EngineName(type) << ": " << ViewName(engine.uninstall_location)
                  << ", folder " << engine.install_location.toStdString() << ", games "
                  << engine.games_repository.toStdString() << "\n";
    }
    return KxTool::kOk;
}

// What "list" ends with when the library file cannot be read.
constexpr int kUnreadable = 2;

// The library as the host would load it; when it cannot be read (with the
// reason on standard error), the empty library the host then starts with.
// A listing leaves an unreadable file as it is (a look changes nothing); a
// detection sets it aside, as the host does, before it saves.
std::unique_ptr<RuntimeGameDatabase> OpenLibrary(RuntimeGameDatabase::Unreadable mode, bool* unreadable = nullptr)
{
    // The constructor reports through result, where non-zero means that the file could not be
    // read. The object is usable either way, so the caller gets a library and never a null
    // pointer.
    int result = 0;
    auto library = std::make_unique<RuntimeGameDatabase>(&result, mode);
    if (result != 0) {
        KxTool::Fail(kTool, "the library " + library->Path().toStdString() +
                                (mode == RuntimeGameDatabase::Unreadable::SetAside
                                     ? " cannot be read; it was moved aside and the library starts empty"
                                     : " cannot be read; it is left as it is and the library lists empty"));
    }
    // Only ListCommand asks for this flag, for its exit code; DetectCommand goes on with the empty
    // library and needs no more than the message.
    if (unreadable)
        *unreadable = result != 0;
    return library;
}

int ListCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw KxTool::UsageError{"list takes no arguments"};
    bool unreadable = false;
    const auto library = OpenLibrary(RuntimeGameDatabase::Unreadable::LeaveAlone, &unreadable);
    // A missing data folder is only reported: the listing still follows, and this alone does not
    // change the exit code.
    if (library->Path().isEmpty()) // nothing to read: the library lists empty, as the host's would start
        KxTool::Fail(kTool, std::string("the library has no file: ") + kNoDataFolder);
    const int listed = List(*library);
    // An unreadable file and an unreadable entry both end with kUnreadable. The entries are not
    // asked for when the file itself failed, since the library is then empty. This runs after
    // List, so the listing is printed in either case.
    return unreadable || SayUnreadable(*library) ? kUnreadable : listed;
}

// Why the library could not be saved, from the file error code of the save.
std::string SaveFailure(int code)
{
    // Only this code means that the size limit was hit; other failures share the general text
    // below. Callers come here with a non-zero code and a library that has a path.
    if (code == QFileDevice::ResourceError)
        return "it would be larger than the " + std::to_string(RuntimeGameDatabase::MaxFileSize) +
               " bytes the host reads";
    return "the file could not be written there (a link on the way to its folder, no permission or a full disk)";
}

int DetectCommand(const std::vector<std::string>& args)
{
    if (args.size() > 2 || (args.size() == 2 && args[1] != "force"))
        throw KxTool::UsageError{"detect takes only 'force'"};
    // With SetAside an unreadable file is moved away before the detection saves, so the save does
    // not overwrite it.
    auto library = OpenLibrary(RuntimeGameDatabase::Unreadable::SetAside);
    int result = 0;
    // An unreadable database of known games is reported but does not stop the command; the
    // detector still gets the object and works without its entries.
    ResearchedGameDatabase known(&result);
    if (result != 0)
        KxTool::Fail(kTool, "the known games " + known.Path().toStdString() + " cannot be read; detecting without");
    // The argument check above lets only "force" through as a second argument, so a size of 2 is
    // enough to ask for the full scan. The result is the save's file error code, 0 when the
    // library was saved.
    const int saved = InstalledGamesDetector(library.get(), &known).Detect(args.size() == 2);
    // The case without a path is taken first because the message below names the file and explains
    // a failed write, neither of which fits when there is no file.
    if (saved != 0 && library->Path().isEmpty())
        return KxTool::Fail(kTool, std::string("no library was saved after the detection: ") + kNoDataFolder);
    if (saved != 0)
        return KxTool::Fail(kTool, "the library " + library->Path().toStdString() +
                                       " was not saved after the detection: " + SaveFailure(saved) +
                                       "; the file keeps what it had");
    SayUnreadable(*library);
    // A running host takes in the saved library when its gaming page is
    // rebuilt, as after its own detection.
    int told = 0;
    // Both save failures have returned by now, so a host is told only when there is a new file to
    // take in. The class name is compared before the post, which keeps the event away from other
    // programs' windows, and only successful posts are counted.
    for (const Platform::WindowInfo& window : Platform::EnumWindows())
        if (window.className == Core::EventManager::WindowClassName &&
            Platform::PostMessage(window.hwnd, KX_EVENT_GAMES_LIST_CHANGED, 0, 0))
            ++told;
    // That no host is running is no failure; the line is just left out.
    if (told)
        std::cout << "the running host was told of the new library\n";
    // The listing shows the library object the detection worked on, and its success code becomes
    // that of the command.
    return List(*library);
}

} // namespace

// Run picks the handler by the first argument, and the handlers see that name as args[0]. Their
// return values are the exit codes, including the 2 that "list" gives for an unreadable library.
int main(int argc, char** argv)
{
    return KxTool::Run(kTool, kUsage, argc, argv, {{"list", ListCommand}, {"detect", DetectCommand}});
}
