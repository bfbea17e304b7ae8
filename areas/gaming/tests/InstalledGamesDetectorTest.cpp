// The installed-games detection over simulated machines: the 50-game machine
// of fixtures/ (every game found as expected, nothing invented, an unchanged
// second run, a forced run), and the rules for views, store clients,
// uninstall entries and shortcuts as tables over small machines.
#include "areas/gaming/runtime/InstalledGamesDetector.h"

#include "areas/gaming/tests/support/GameMachine.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/ShellLink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Platform::Hive;
using Runtime_GameManager::InstalledGamesDetector;
using Runtime_GameManager::ResearchedGameDatabase;
using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;
using Runtime_GameManager::RuntimeGameEngine;

namespace {

namespace fs = std::filesystem;

// The two uninstall paths of one hive, the native one first and the Wow6432Node one second.
// ViewKey picks by the parity of the view number, so swapping them would silently move every entry
// a test writes.
const char* const kUninstall[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
// Indexed by the view number 0 to 3: 0 is the machine's native view, 1 the machine's Wow6432Node
// view, 2 and 3 the same pair for the user. The tests compare these numbers with
// uninstall_location, so this order has to agree with the detector's.
const Hive kViewHive[] = {Hive::LocalMachine, Hive::LocalMachine, Hive::CurrentUser, Hive::CurrentUser};

// An even view is native and an odd one is Wow6432Node: view 3 gives 3 % 2 = 1, the second path.
// The hive is not part of the result and comes from kViewHive with the same number.
std::string ViewKey(int view)
{
    return kUninstall[view % 2];
}

// Texts are compared as UTF-8 std::string, which gtest prints readably when a check fails.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The games list's change events, counted on the event manager's loop.
std::atomic<int> gamesListChanged{0};

// The event manager calls this on its loop while the test polls the count from its own thread,
// hence the atomic counter. The event's arguments are ignored, as the number of calls is what the
// tests check.
int CountGamesListChanged(const EventArgs*)
{
    ++gamesListChanged;
    return 0;
}

// Gives each test a temporary machine and helpers that write to its registry and disk. The usual
// order in a test is to write the entries, open the known games and the library, run a detector,
// then check the library.
class DetectorTest : public ::testing::Test {
protected:
    // Services left over from an earlier test may hold what they read from that test's machine, so
    // they are dropped before anything uses the new one.
    void SetUp() override { ServiceLocator::DestroyAll(); }
    // Runs before the fixture's members are destroyed, so the services go while the temporary
    // machine is still there.
    void TearDown() override { ServiceLocator::DestroyAll(); }

    // The name chooses the file under the machine's root: a new name starts a separate library,
    // and a repeated name opens again what an earlier run saved.
    QString LibraryFile(const std::string& name = "gmdb.blb") const
    {
        return QString::fromStdString((machine.Root() / name).string());
    }

    // result starts at -1, so a constructor that never reports success fails the check too. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    std::unique_ptr<RuntimeGameDatabase> OpenLibrary(const std::string& name = "gmdb.blb") const
    {
        int result = -1;
        auto library = std::make_unique<RuntimeGameDatabase>(LibraryFile(name), &result);
        EXPECT_EQ(result, 0);
        return library;
    }

    // By default this opens the known-games file beside the test binary. The store client test
    // passes a file it has written itself, to control what is known about a client.
    static std::unique_ptr<ResearchedGameDatabase> OpenKnown(const fs::path& file = KxTest::BinDir() / "kx.blb")
    {
        int result = -1;
        auto known = std::make_unique<ResearchedGameDatabase>(QString::fromStdString(file.string()), &result);
        EXPECT_EQ(result, 0);
        return known;
    }

    // Changes one member of system.json and keeps the rest. The file has to exist already, since
    // the read's result is dereferenced at once. Call this before fetching any service, because
    // the last step destroys them all.
    static void SetSystem64Bit(bool is64Bit)
    {
        const fs::path path = Platform::MachineRoot() / "system.json";
        QJsonObject system = QJsonDocument::fromJson(QByteArray::fromStdString(*Platform::ReadFile(path))).object();
        system["is64Bit"] = is64Bit;
        ASSERT_TRUE(Platform::WriteFileAtomic(path, QJsonDocument(system).toJson().toStdString()));
        ServiceLocator::DestroyAll(); // the services read it anew
    }

    // Deletes the uninstall keys themselves, not just the entries below them, so afterwards the
    // views do not exist at all. The results are ignored because a view may already be missing.
    // WriteEntry then brings back the views it writes to.
    static void ClearViews()
    {
        for (int view = 0; view < 4; ++view)
            Platform::Registry::DeleteKey(kViewHive[view], ViewKey(view));
    }

    // Stores each pair as a string value of the entry's key. A name left out of the list is a
    // missing value, which is a different input from an empty text; the cases without a title rely
    // on that difference.
    static void WriteEntry(int view, const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& values)
    {
        const std::string key = ViewKey(view) + "\\" + name;
        ASSERT_TRUE(Platform::Registry::CreateKey(kViewHive[view], key));
        for (const auto& [value, text] : values)
            ASSERT_TRUE(Platform::Registry::SetValue(kViewHive[view], key, value, Platform::RegValue::String(text)));
    }

    // Maps a Windows path such as D:\Client\Games\.keep to its place in the simulated machine and
    // creates the folders above it. The text is empty by default, because these tests mostly need
    // a file to exist and not to hold anything.
    static void WriteFile(const std::string& windowsPath, const std::string& text = {})
    {
        const fs::path path = KxTest::GameMachinePath(windowsPath);
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(Platform::WriteFileAtomic(path, text));
    }

    // Constructed before SetUp runs and destroyed after TearDown, so it outlives the services
    // created during the test.
    KxTest::TempMachine machine;
};

// Returns the first game with this title, so pass the installer id wherever several games can
// share one. The result is a copy and stays valid when the list was a temporary, as in
// GameTitled(library->GetGames(), ...).
std::optional<RuntimeGame> GameTitled(const std::vector<RuntimeGame>& games, const QString& title,
                                      const std::optional<QString>& installerId = std::nullopt)
{
    for (const RuntimeGame& game : games)
        if (game.title == title && (!installerId || game.installer_id == *installerId))
            return game;
    return std::nullopt;
}

// Every game of the expected list is in the library with its ids, title,
// executable, view and flags, and the library holds nothing else.
void ExpectFiftyGameLibrary(const RuntimeGameDatabase& library, bool hiddenKept)
{
    QFile file(QString::fromStdString((KxTest::GamesFixtureDir() / "expected-50.json").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray expected = QJsonDocument::fromJson(file.readAll()).object().value("games").toArray();
    // The fixed count guards the fixture itself: a file that does not parse would give an empty
    // array, and the loop below would then check nothing.
    ASSERT_EQ(expected.size(), 53);
    const std::vector<RuntimeGame> games = library.GetGames();
    for (const QJsonValue& entry : expected) {
        const QJsonObject e = entry.toObject();
        const QString title = e.value("title").toString();
        // A game installed through two stores is two games of one title.
        const auto game = GameTitled(games, title, e.value("installer_id").toString());
        ASSERT_TRUE(game) << "not found: " << Utf8(title);
        const std::string what = Utf8(title);
        EXPECT_EQ(Utf8(game->exe_path), Utf8(e.value("exe_path").toString())) << what;
        EXPECT_EQ(game->steam_id, e.value("steam_id").toInt()) << what;
        EXPECT_EQ(game->uplay_id, e.value("uplay_id").toInt()) << what;
        EXPECT_EQ(game->origin_id, e.value("origin_id").toInt()) << what;
        EXPECT_EQ(game->ovrinId, e.value("ovrinId").toInt()) << what;
        EXPECT_EQ(game->uninstall_location, e.value("uninstall_location").toInt()) << what;
        EXPECT_EQ(Utf8(game->installer_id), Utf8(e.value("installer_id").toString())) << what;
        EXPECT_EQ(game->uninstalled, e.value("uninstalled").toBool()) << what;
        EXPECT_EQ(game->manual, e.value("manual").toBool()) << what;
        // With hiddenKept false the game is expected to be visible whatever the expected list
        // says; with true the list's own flag counts.
        EXPECT_EQ(game->hidden, hiddenKept && e.value("hidden").toBool()) << what;
        // An entry without image_info makes no statement about the picture, so nothing is compared
        // for it.
        if (e.contains("image_info")) {
            EXPECT_EQ(Utf8(game->image_info), Utf8(e.value("image_info").toString())) << what;
        }
    }
    // The loop shows that nothing is missing; this count shows that nothing was added, such as a
    // duplicate or an invented game.
    EXPECT_EQ(games.size(), static_cast<size_t>(expected.size()));
}

} // namespace

TEST_F(DetectorTest, FindsEveryGameOfTheFiftyGameMachineAndNothingElse)
{
    // The library's path is handed over together with the machine description, so this has to come
    // before OpenLibrary opens that file.
    ASSERT_TRUE(KxTest::ApplyGameMachine(KxTest::GamesFixtureDir() / "machine-50.json", LibraryFile()));
    // The change events are delivered on a running loop, which must exist before the handler is
    // registered and the first detection posts anything.
    VyxTest::RunningEventManager loop;
    Core::EventManager* events = ServiceLocator::GetEventManager();
    // The counter is global and keeps its value between tests or repeated runs in one process, so
    // it starts from 0 here.
    gamesListChanged = 0;
    events->RegisterEventHandler(ComponentId::Utilities, static_cast<int>(KX_EVENT_GAMES_LIST_CHANGED),
                                 &CountGamesListChanged, nullptr);
    auto known = OpenKnown();
    auto library = OpenLibrary();
    {
        KxTest::CapturedLog log;
        InstalledGamesDetector detector(library.get(), known.get());
        detector.Detect(false);
        ExpectFiftyGameLibrary(*library, true);
        // The installer data that cannot be read is named; the files read well are not.
        std::vector<std::string> parseFailures;
        for (const std::string& line : log.Lines())
            if (line.find("Failed to parce XML file ") != std::string::npos)
                parseFailures.push_back(line);
        // Exactly two failures are expected, in this order. A third line would mean that a
        // readable installer file was reported as well.
        ASSERT_EQ(parseFailures.size(), 2u);
        EXPECT_NE(parseFailures[0].find("\\Broken Data\\__Installer\\installerdata.xml"), std::string::npos);
        EXPECT_NE(parseFailures[1].find("\\Declared Data\\__Installer\\installerdata.xml"), std::string::npos);
    }
    // Delivery is asynchronous, so the test waits for the count instead of reading it once. It
    // also pins the first run to one event before the next run can add more.
    EXPECT_TRUE(KxTest::WaitUntil([] { return gamesListChanged.load() == 1; }));

    // Nothing changed in the registry: four key times read, no entry.
    InstalledGamesDetector unchanged(library.get(), known.get());
    unchanged.Detect(false);
    EXPECT_EQ(unchanged.Reads().keyTimes, 4);
    EXPECT_EQ(unchanged.Reads().enumerations, 0);
    EXPECT_EQ(unchanged.Reads().entries, 0);
    ExpectFiftyGameLibrary(*library, true);

    // The library written holds the same games.
    auto saved = OpenLibrary();
    ExpectFiftyGameLibrary(*saved, true);

    // A forced run reads every view without their times and shows hidden games again.
    InstalledGamesDetector forced(library.get(), known.get());
    forced.Detect(true);
    // The force flag alone decides that the views are read, so no key time is asked for, and all
    // four views are listed.
    EXPECT_EQ(forced.Reads().keyTimes, 0);
    EXPECT_EQ(forced.Reads().enumerations, 4);
    const auto meridian = GameTitled(library->GetGames(), "Deep Meridian");
    ASSERT_TRUE(meridian);
    EXPECT_FALSE(meridian->hidden);
    // Showing hidden games again changes a flag and nothing else: the library still has the 53
    // games of the expected list.
    EXPECT_EQ(library->GetGames().size(), 53u);
    // The count runs on from the first detection: one event there, and two more by the end of the
    // forced run.
    EXPECT_TRUE(KxTest::WaitUntil([] { return gamesListChanged.load() == 3; }));
    // The handler is removed while the loop and the event manager still exist.
    events->UnregisterEventHandler(ComponentId::Utilities, static_cast<int>(KX_EVENT_GAMES_LIST_CHANGED), nullptr);
}

// Every case writes one entry beside the Steam client's own, runs an ordinary detection on an
// empty library and expects either one game or none. The client's entry must never turn up as a
// game itself, or the cases expecting none would fail.
TEST_F(DetectorTest, UninstallEntriesAreReadByTheirNamesAndValues)
{
    // The Steam client and a few games of the known-games file are installed.
    const std::string steamFolder = "C:\\Program Files (x86)\\Steam";
    const std::string steamGames = steamFolder + "\\steamapps\\common";
    WriteFile(steamGames + "\\Harbor Lights\\HarborLights.exe");
    WriteFile("D:\\Spiele\\Glaciale\\Glaciale.exe");
    // Behind a drive prefix of three characters this makes a text of 303, the number the expected
    // log lines name.
    const std::string cut(300, 'x');
    // The folder is accepted by itself, but adding \Glaciale.exe (13 characters) gives a path of
    // 253 + 13 = 266, which is refused. The case therefore reaches the check of the executable's
    // path and not the one for a cut install location.
    const std::string longFolder = "D:\\" + std::string(250, 'L'); // 253 characters: no path is cut
    WriteFile(longFolder + "\\Glaciale.exe");
    // What one entry holds and what must come of it. An id of -1 means that the game does not
    // belong to that store. The title may be null only where no game is expected, since it is not
    // looked at then.
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        bool found;
        int steamId, uplayId;
        const char* title;
        std::string exe;
        const char* logged; // a line the run writes, or null
    };
    // Store prefixes match in any case, while a standalone installer id has to match exactly:
    // "sTEAM aPP 20010" is a game and "glaciale_IS1" is not. A store id must be a whole positive
    // number that fits an int, so 570a, -1, 0 and 99999999999 give no game. A missing executable
    // does not drop a store game, which is kept with an empty path; a text that may be cut drops
    // the entry.
    const Case cases[] = {
        {"a Steam entry found through the client's games folder", "Steam App 20010", {{"DisplayName", "Harbour"}},
         true, 20010, -1, "Harbour", steamGames + "\\Harbor Lights\\HarborLights.exe", nullptr},
        {"the prefix in any case", "sTEAM aPP 20010", {{"DisplayName", "Harbour"}}, true, 20010, -1, "Harbour",
         steamGames + "\\Harbor Lights\\HarborLights.exe", nullptr},
        {"no title: the known game's", "Steam App 20010", {}, true, 20010, -1, "Harbor Lights",
         steamGames + "\\Harbor Lights\\HarborLights.exe", nullptr},
        {"an empty title: the known game's", "Steam App 20010", {{"DisplayName", ""}}, true, 20010, -1,
         "Harbor Lights", steamGames + "\\Harbor Lights\\HarborLights.exe", nullptr},
        {"no title, unknown", "Steam App 20998", {}, false, -1, -1, nullptr, "",
         "No title found for game Steam App 20998"},
        {"unknown: no executable", "Steam App 20997", {{"DisplayName", "Somewhere"}}, true, 20997, -1, "Somewhere",
         "", nullptr},
        {"known, its executable missing", "Steam App 20180", {{"DisplayName", "Copper"}}, true, 20180, -1, "Copper",
         "", "No executable data found for game Steam App 20180"},
        {"an id with a letter", "Steam App 570a", {{"DisplayName", "Tool"}}, false, -1, -1, nullptr, "", nullptr},
        {"a negative id", "Steam App -1", {{"DisplayName", "Tool"}}, false, -1, -1, nullptr, "", nullptr},
        {"an id past int", "Steam App 99999999999", {{"DisplayName", "Tool"}}, false, -1, -1, nullptr, "", nullptr},
        {"an id of 0", "Steam App 0", {{"DisplayName", "Tool"}}, false, -1, -1, nullptr, "", nullptr},
        {"no id", "Steam App ", {{"DisplayName", "Tool"}}, false, -1, -1, nullptr, "", nullptr},
        {"a Uplay entry", "uplay install 3999", {{"DisplayName", "Unlisted"}}, true, -1, 3999, "Unlisted", "",
         nullptr},
        {"a known standalone installer", "Glaciale_is1", {{"InstallLocation", "D:\\Spiele\\Glaciale"}}, true, -1, -1,
         "Glaciale", "D:\\Spiele\\Glaciale\\Glaciale.exe", nullptr},
        {"a standalone installer id in another case", "glaciale_IS1", {{"InstallLocation", "D:\\Spiele\\Glaciale"}},
         false, -1, -1, nullptr, "", nullptr},
        {"a standalone folder of 253 characters: its executable's path is too long to keep", "Glaciale_is1",
         {{"InstallLocation", longFolder}}, false, -1, -1, nullptr, "", "Game path is too long"},
        {"an install location that may be cut", "Glaciale_is1", {{"InstallLocation", "D:\\" + cut}}, false, -1, -1,
         nullptr, "", "its installlocation may be cut (303 characters)"},
        {"an icon that may be cut", "Steam App 20010", {{"DisplayName", "Harbour"}, {"DisplayIcon", "C:\\" + cut}},
         false, -1, -1, nullptr, "", "its displayicon may be cut (303 characters)"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // Removes the previous case's entry, which would otherwise be found again and spoil the
        // count of games.
        ClearViews();
        // The client is registered in the machine's Wow6432Node view. Its install location leads
        // to steamapps\common, where the games that name no folder of their own are looked for.
        WriteEntry(1, "Steam", {{"InstallLocation", steamFolder}});
        // The cases take turns through the four views, so entry names and values are tried in each
        // of them without a separate table. serial is still the index of the case here; the next
        // use increments it.
        WriteEntry(serial % 4, c.name, c.values);
        auto known = OpenKnown();
        // A new file for each case: the library starts without games and without an earlier
        // detection, so the ordinary run below reads the views.
        auto library = OpenLibrary("case" + std::to_string(++serial) + ".blb");
        KxTest::CapturedLog log;
        InstalledGamesDetector(library.get(), known.get()).Detect(false);
        const auto games = library->GetGames();
        // An ASSERT, because games[0] is read below.
        ASSERT_EQ(games.size(), c.found ? 1u : 0u) << c.what;
        if (c.found) {
            EXPECT_EQ(games[0].steam_id, c.steamId) << c.what;
            EXPECT_EQ(games[0].uplay_id, c.uplayId) << c.what;
            EXPECT_EQ(Utf8(games[0].title), c.title) << c.what;
            EXPECT_EQ(Utf8(games[0].exe_path), c.exe) << c.what;
            // The id is kept exactly as the registry key is spelled, "sTEAM aPP 20010" included,
            // and not brought to the store's usual spelling.
            EXPECT_EQ(Utf8(games[0].installer_id), c.name) << c.what;
            // serial was incremented after the entry was written, hence the 1 taken off: the sixth
            // case was written with serial 5 to view 5 % 4 = 1, and here (6 - 1) % 4 is 1 again.
            EXPECT_EQ(games[0].uninstall_location, (serial - 1) % 4) << c.what;
        }
        // The expected text is searched for inside the lines, since a captured line also carries
        // its level and component.
        if (c.logged) {
            const auto lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }))
                << c.what;
        }
    }
}

// A new store entry whose title repeats a stored game's (a demo, a test
// server, another store's edition) is a game of its own: the stored game
// keeps its entry, its ids and its own settings, also across a restart.
TEST_F(DetectorTest, EntriesOfOneTitleWithOtherInstallerIdsStayGamesOfTheirOwn)
{
    ClearViews();
    WriteEntry(0, "Steam App 20997", {{"DisplayName", "Somewhere"}});
    auto known = OpenKnown();
    {
        auto library = OpenLibrary();
        InstalledGamesDetector(library.get(), known.get()).Detect(true);
        ASSERT_EQ(library->GetGames().size(), 1u);
        RuntimeGame settings = library->GetGames()[0];
        // Settings are changed on a copy and handed back through UpdateGameProfile.
        // profileCustomized is not set here, yet it is expected further down, so the library has
        // to set it.
        settings.wydex_enabled = settings.useWydex = true;
        library->UpdateGameProfile(settings);
        // The change was made after the detection had finished, so it needs a save of its own.
        ASSERT_EQ(library->Save(), 0);
    }
    WriteEntry(0, "Steam App 20996", {{"DisplayName", "Somewhere"}});
    // The title differs in case only and the entry is in the user's native view, so neither a
    // comparison that ignores case nor a different view may join it to the stored game.
    WriteEntry(2, "Uplay Install 3998", {{"DisplayName", "SOMEWHERE"}});
    // The first pass opens the saved library and detects the two new entries. The second pass only
    // opens the file again, which shows that the detection saved the three games as they were.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "after the detection");
        auto library = OpenLibrary();
        if (!restarted)
            InstalledGamesDetector(library.get(), known.get()).Detect(true);
        // Keyed by installer id because the titles are alike. Two games with one id would take a
        // single place, so a size of 3 means three different entries.
        std::map<std::string, RuntimeGame> byEntry;
        for (const RuntimeGame& game : library->GetGames())
            byEntry.emplace(Utf8(game.installer_id), game);
        ASSERT_EQ(byEntry.size(), 3u);
        // operator[] would insert an empty game for a missing id, and the id checks below would
        // then fail. The reference stays valid, as later insertions into a std::map do not move
        // its elements.
        const RuntimeGame& stored = byEntry["Steam App 20997"];
        EXPECT_EQ(stored.steam_id, 20997);
        EXPECT_FALSE(stored.uninstalled);
        EXPECT_TRUE(stored.profileCustomized && stored.wydex_enabled && stored.useWydex);
        EXPECT_EQ(byEntry["Steam App 20996"].steam_id, 20996);
        EXPECT_EQ(byEntry["Uplay Install 3998"].uplay_id, 3998);
        // The new games must start with default settings and not inherit those of the stored game
        // with the same title.
        for (const char* added : {"Steam App 20996", "Uplay Install 3998"}) {
            EXPECT_FALSE(byEntry[added].profileCustomized || byEntry[added].useWydex) << added;
            EXPECT_FALSE(byEntry[added].uninstalled) << added;
        }
    }
}

// Two store entries of one known game (Steam App 20020 and 20021 both name
// "Café Nocturne", whose executable both find) are two games, each with its
// own settings, whether they are found together or one after the other; an
// entry whose key went away leaves its game uninstalled, its settings kept,
// in an ordinary run as in a forced one. Every change is a line of the log,
// none of them an error.
TEST_F(DetectorTest, StoreEntriesOfOneKnownGameStayGamesOfTheirOwn)
{
    const std::string steamFolder = "C:\\Program Files (x86)\\Steam";
    const std::string exe = steamFolder + "\\steamapps\\common\\Cafe Nocturne\\CafeNocturne.exe";
    WriteFile(exe);
    const std::string first = "Steam App 20020";
    const std::string second = "Steam App 20021";
    // These are whole log lines, level and component included, with %s in place of the entry. They
    // are counted by equality, so a change in the wording of the log has to be made here too.
    const std::string added = "DEBUG\tgame_manager_runtime_component\tGame \"Café Nocturne\" (%s) added";
    const std::string gone =
        "DEBUG\tgame_manager_runtime_component\tGame \"Café Nocturne\" (%s) is no longer installed";
    // Takes the format by value because replace edits it in place. The %s must be present: without
    // it find returns npos and replace throws.
    const auto line = [](std::string format, const std::string& entry) {
        return format.replace(format.find("%s"), 2, entry);
    };
    // One pair of runs. installed names both entries with the state expected after the second run,
    // so an entry whose key was deleted is listed with false and is not left out.
    struct Case {
        const char* what;
        std::vector<std::string> before; // the entries of the first run
        std::vector<std::string> after;  // the entries of the second run
        bool force;                      // the second run
        std::map<std::string, bool> installed;
        std::vector<std::string> logged; // by the second run
    };
    // The pairs with and without force expect the same outcome, since forcing changes what is read
    // and not which games exist. Both orders of arrival are covered, so neither entry may count as
    // the main one of the known game.
    const Case cases[] = {
        {"found together", {first, second}, {first, second}, false, {{first, true}, {second, true}}, {}},
        {"found together, forced", {first, second}, {first, second}, true, {{first, true}, {second, true}}, {}},
        {"one after the other", {first}, {first, second}, false, {{first, true}, {second, true}},
         {line(added, second)}},
        {"one after the other, forced", {first}, {first, second}, true, {{first, true}, {second, true}},
         {line(added, second)}},
        {"the other first", {second}, {first, second}, false, {{first, true}, {second, true}},
         {line(added, first)}},
        {"a key deleted", {first, second}, {second}, false, {{first, false}, {second, true}}, {line(gone, first)}},
        {"a key deleted, forced", {first, second}, {second}, true, {{first, false}, {second, true}},
         {line(gone, first)}},
        {"the other key deleted", {first, second}, {first}, false, {{first, true}, {second, false}},
         {line(gone, second)}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "entries" + std::to_string(++serial) + ".blb";
        auto known = OpenKnown();
        const auto writeEntries = [&](const std::vector<std::string>& entries) {
            // This deletes the Steam client's entry along with the games, so the client has to be
            // written again each time; without it the games folder could not be found.
            ClearViews();
            WriteEntry(1, "Steam", {{"InstallLocation", steamFolder}});
            for (const std::string& entry : entries)
                WriteEntry(0, entry, {{"DisplayName", "Café Nocturne"}});
        };
        // One capture spans both runs. The line count taken after the first run tells later which
        // lines belong to the second.
        KxTest::CapturedLog log;
        {
            writeEntries(c.before);
            auto library = OpenLibrary(name);
            InstalledGamesDetector(library.get(), known.get()).Detect(false);
            const auto games = library->GetGames();
            ASSERT_EQ(games.size(), c.before.size());
            for (const std::string& entry : c.before) {
                const auto game = GameTitled(games, "Café Nocturne", QString::fromStdString(entry));
                ASSERT_TRUE(game) << entry;
                EXPECT_EQ(Utf8(game->exe_path), exe);
                // "Steam App " has 10 characters, so "Steam App 20020" leaves "20020" and the
                // expected id is 20020.
                EXPECT_EQ(game->steam_id, std::stoi(entry.substr(10)));
                // Both entries carry the same ovrinId, that of the known game they share. It
                // therefore cannot tell the two games apart, and the installer id has to.
                EXPECT_EQ(game->ovrinId, 1002);
                const auto lines = log.Lines();
                EXPECT_EQ(std::count(lines.begin(), lines.end(), line(added, entry)), 1) << entry;
                // Its own settings: the frame rate of the first entry, the tuning of the second.
                RuntimeGame settings = *game;
                // The two games get different settings on purpose: had they been swapped, shared
                // or copied from one to the other, the checks below would see it.
                if (entry == first)
                    settings.framerate_enabled = true;
                else
                    settings.tunara_enabled = true;
                library->UpdateGameProfile(settings);
            }
            // The profiles were updated after the detection's own work, so they are saved before
            // the block closes this library.
            ASSERT_EQ(library->Save(), 0);
        }
        const size_t firstRunLines = log.Lines().size();
        writeEntries(c.after);
        auto library = OpenLibrary(name);
        // The keys were written after the first run, whatever the clock's grain.
        library->SetLastDetectionTime(library->GetLastDetectionTime() - 100'000'000);
        InstalledGamesDetector(library.get(), known.get()).Detect(c.force);
        // The second pass opens the file anew and finds there what the detection itself saved, as
        // Save is not called after the second run.
        for (bool reloaded : {false, true}) {
            SCOPED_TRACE(reloaded ? "read back" : "after the run");
            const auto games = reloaded ? OpenLibrary(name)->GetGames() : library->GetGames();
            // There are two games in every case, also after a key was deleted: the game stays in
            // the library and is marked as uninstalled.
            ASSERT_EQ(games.size(), 2u);
            for (const auto& [entry, installed] : c.installed) {
                const auto game = GameTitled(games, "Café Nocturne", QString::fromStdString(entry));
                ASSERT_TRUE(game) << entry;
                EXPECT_EQ(game->steam_id, std::stoi(entry.substr(10))) << entry;
                EXPECT_EQ(!game->uninstalled, installed) << entry;
                // Only entries of the first run were given settings. One that arrived in the
                // second run must have none, although its twin with the same title and executable
                // has some.
                const bool hadSettings =
                    std::find(c.before.begin(), c.before.end(), entry) != c.before.end();
                EXPECT_EQ(game->profileCustomized, hadSettings) << entry;
                EXPECT_EQ(game->framerate_enabled, hadSettings && entry == first) << entry;
                EXPECT_EQ(game->tunara_enabled, hadSettings && entry == second) << entry;
            }
        }
        const auto all = log.Lines();
        // Cuts off the lines of the first run, which reported the entries of before as added and
        // would confuse the counts.
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(firstRunLines), all.end());
        for (const std::string& expected : c.logged)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
        for (const std::string& text : all) {
            // rfind with position 0 can match only at the very start, so this finds lines of level
            // ERROR and not lines that merely mention the word. Both runs are covered.
            EXPECT_NE(text.rfind("ERROR\t", 0), 0u) << text;
            EXPECT_EQ(text.find("merged"), std::string::npos) << text;
        }
        // A run that changes nothing says nothing of the games.
        if (c.logged.empty()) {
            EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& text) {
                return text.find("tGame \"") != std::string::npos;
            }));
        }
    }
}

// What an uninstall entry's texts may hold: a text longer than its field is
// cut (and logged), one the library file could not hold is refused; what
// the detection keeps, the next start reads back whole.
TEST_F(DetectorTest, EntryTextsAreKeptAsTheLibraryReadsThemBack)
{
    const std::string huge(1'000'000, 'T');
    // The length is given because the constructor would otherwise stop at the NUL and keep just
    // "Bro"; 7 counts three letters, the NUL and three more.
    const std::string nul("Bro\0ken", 7);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> values;
        bool found;
        std::string title; // when found
        std::string icon;
        const char* logged;
    };
    // Lengths count UTF-16 units and the limit is 255. The last title is 254 letters and a
    // character that takes two units, 256 in all; a cut at 255 would split that pair, so it is
    // made at 254. A NUL is not cut but refused, and it drops the whole entry even when it is in
    // the icon and the title is fine.
    const Case cases[] = {
        {"a title of a million characters", {{"DisplayName", huge}}, true, huge.substr(0, 255), "",
         "Game title cut from 1000000 to 255 characters"},
        {"a title with a NUL", {{"DisplayName", nul}}, false, "", "", "Game text holds a NUL character"},
        {"an icon with a NUL", {{"DisplayName", "Harbour"}, {"DisplayIcon", "C:\\a" + std::string(1, '\0') + ".ico"}},
         false, "", "", "Game text holds a NUL character"},
        {"a title of 255 characters", {{"DisplayName", huge.substr(0, 255)}}, true, huge.substr(0, 255), "", nullptr},
        {"a title cut before a surrogate pair", {{"DisplayName", std::string(254, 'a') + "\xF0\x9F\x8E\xAE"}}, true,
         std::string(254, 'a'), "", "Game title cut from 256 to 254 characters"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearViews();
        WriteEntry(0, "Steam App 20997", c.values);
        auto known = OpenKnown();
        const std::string name = "texts" + std::to_string(++serial) + ".blb";
        {
            auto library = OpenLibrary(name);
            KxTest::CapturedLog log;
            InstalledGamesDetector(library.get(), known.get()).Detect(true);
            const auto games = library->GetGames();
            ASSERT_EQ(games.size(), c.found ? 1u : 0u);
            if (c.found) {
                EXPECT_EQ(Utf8(games[0].title), c.title);
            }
            if (c.logged) {
                const auto lines = log.Lines();
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.find(c.logged) != std::string::npos;
                }));
            }
        }
        // Read back as it was stored, nothing skipped or set aside.
        KxTest::CapturedLog log;
        // Opened after the capture started, so a game skipped on loading or a file set aside would
        // show up in the log.
        auto again = OpenLibrary(name);
        EXPECT_EQ(again->GetGames().size(), c.found ? 1u : 0u);
        const auto lines = log.Lines();
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Skipped game") != std::string::npos || line.find(".bad") != std::string::npos;
        }));
    }
}

TEST_F(DetectorTest, AViewIsReadWhenItsKeyChangedSinceTheLastDetection)
{
    // Only the machine's native view exists; its key's time is set.
    using namespace std::chrono;
    // Gives the key an exact time by dating the files in its folder and then the folder itself;
    // folders of subkeys are left alone. The last check makes sure that the registry reports just
    // this value, since the cases depend on a difference of a single unit.
    const auto setKeyTime = [](std::uint64_t fileTime) {
        const fs::path folder = Platform::Registry::KeyFolder(Hive::LocalMachine, ViewKey(0));
        // FILETIME: 100 ns since 1601; the file clock: ns since 1970.
        const auto since1970 = nanoseconds((static_cast<std::int64_t>(fileTime) - 116444736000000000LL) * 100);
        const auto time = fs::file_time_type::clock::from_sys(sys_time<nanoseconds>(since1970));
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), time);
        fs::last_write_time(folder, time);
        ASSERT_EQ(Platform::Registry::LastWriteTime(Hive::LocalMachine, ViewKey(0)), fileTime);
    };
    // The time just before it ends in 32 one bits, so a comparison that looked at the low half
    // alone, or took a low half of 0 for a missing time, would call the key unchanged.
    const std::uint64_t lowBitsZero = 0x01DB500000000000ULL; // a time in 2025 whose low 32 bits are 0
    const std::uint64_t someTime = 0x01DB5A1234567890ULL;
    struct Case {
        const char* what;
        std::uint64_t keyTime;
        std::uint64_t lastDetection;
        bool force;
        int enumerations; // views listed
    };
    // A view is read when its key time is strictly later than the last detection: someTime against
    // someTime - 1 is read, while equal times count as unchanged. A last detection of 0 makes any
    // real key time later.
    const Case cases[] = {
        {"the first run", someTime, 0, false, 1},
        {"a key changed after the detection", someTime, someTime - 1, false, 1},
        {"a key unchanged since", someTime, someTime, false, 0},
        {"a key older than the detection", someTime, someTime + 1, false, 0},
        {"a key time with its low 32 bits 0", lowBitsZero, lowBitsZero - 1, false, 1},
        {"a forced run: the views whose keys exist", someTime, someTime + 1, true, 2},
    };
    int serial = 0;
    for (const Case& c : cases) {
        ClearViews();
        WriteEntry(0, "Steam App 20997", {{"DisplayName", "Somewhere"}});
        // A user view key that exists is read in a forced run; its time is not read.
        if (c.force) {
            ASSERT_TRUE(Platform::Registry::CreateKey(Hive::CurrentUser, ViewKey(2)));
        }
        // Has to come after the entry is written, because writing gives the key the current time.
        setKeyTime(c.keyTime);
        auto known = OpenKnown();
        auto library = OpenLibrary("case" + std::to_string(++serial) + ".blb");
        library->SetLastDetectionTime(c.lastDetection);
        // The library gets the release number of the known games as well, so that a difference
        // between the two plays no part in whether a view is read.
        library->SetResearchRelease(known->GetReleaseNumber());
        KxTest::CapturedLog log;
        InstalledGamesDetector detector(library.get(), known.get());
        detector.Detect(c.force);
        EXPECT_EQ(detector.Reads().enumerations, c.enumerations) << c.what;
        // Views whose keys are missing are not counted: of the four, one machine view exists and
        // gives one time. A forced run asks for none.
        EXPECT_EQ(detector.Reads().keyTimes, c.force ? 0 : 1) << c.what; // the one machine view whose key exists
        EXPECT_EQ(library->GetGames().size(), c.enumerations ? 1u : 0u) << c.what;
        // A missing key is a view without games, said once and read no further: no error.
        const auto lines = log.Lines();
        // This names the machine's Wow6432Node view, which no case creates, so its line is
        // expected exactly once in ordinary and forced runs alike.
        const std::string missing = "80000002\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "DEBUG\tgame_manager_runtime_component\tGames detector found no " + missing +
                                 ": no games installed there"),
                  1)
            << c.what;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("ERROR\t", 0) == 0; }),
                  0)
            << c.what;
    }
}

// A view whose key went away holds no games: those found there before are
// marked uninstalled by the next ordinary run.
TEST_F(DetectorTest, AViewWhoseKeyWentAwayHasNoGamesLeft)
{
    ClearViews();
    WriteEntry(0, "Steam App 20997", {{"DisplayName", "Somewhere"}});
    auto known = OpenKnown();
    auto library = OpenLibrary();
    InstalledGamesDetector(library.get(), known.get()).Detect(false);
    ASSERT_EQ(library->GetInstalledGames().size(), 1u);
    // Deletes the whole view and not just the entry, so there is no key time left to compare. The
    // detector must take that as a view without games and not as one that did not change.
    ASSERT_TRUE(Platform::Registry::DeleteKey(Hive::LocalMachine, ViewKey(0)));
    KxTest::CapturedLog log;
    InstalledGamesDetector(library.get(), known.get()).Detect(false);
    EXPECT_TRUE(library->GetInstalledGames().empty());
    // The game leaves the list of installed games but stays in the library, where its settings are
    // kept.
    ASSERT_EQ(library->GetGames().size(), 1u);
    EXPECT_TRUE(library->GetGames()[0].uninstalled);
    for (const std::string& line : log.Lines())
        EXPECT_NE(line.rfind("ERROR\t", 0), 0u) << line;
}

// Each case writes its own known-games file with one client, puts that client's uninstall key in
// one view and expects it to be found there, or not at all.
TEST_F(DetectorTest, StoreClientsAreLookedForInTheViewsOfTheirArchitecture)
{
    const fs::path knownFile = machine.Root() / "kx-clients.blb";
    const auto writeKnown = [&](const char* architecture, std::string gamesLocation) {
        // Doubles each backslash for the JSON text. In "%install_location%\Games" it is found at
        // 18, a second one is inserted there and the search goes on at 20; going on at 19 would
        // find the same one again without end.
        for (size_t at = gamesLocation.find('\\'); at != std::string::npos; at = gamesLocation.find('\\', at + 2))
            gamesLocation.insert(at, 1, '\\');
        const std::string text = std::string(R"({"version_number": 1, "release_number": 7, "games": [{"game_id": 1,
            "title": "A", "installer_ids": "", "supported_by_steam": "TRUE", "steam_ids": "1",
            "steam_executable": "a.exe", "steam_path": "A"}], "engines": [{"engine_name": "uplay",
            "installer_architecture": ")") + architecture + R"(", "installer_id": "Client",
            "default_install_location_32": "%ProgramFiles%\\Client", "default_install_location_64": "C:\\Nowhere",
            "default_games_location_32": ")" + gamesLocation + R"(", "default_games_location_64": ")" +
                                 gamesLocation + R"("}]})";
        ASSERT_TRUE(Platform::WriteFileAtomic(knownFile, text));
    };
    // The marker files exist to create the two games folders, one below the location the entry
    // names and one below the default location for 32-bit systems.
    WriteFile("D:\\Client\\Games\\.keep");
    WriteFile("C:\\Program Files\\Client\\Games\\.keep");
    struct Case {
        const char* what;
        bool is64Bit;
        const char* architecture;
        int keyView;      // where the client's uninstall key is
        const char* gamesLocation;
        int view;         // the view it is found in, -1: none
        const char* installLocation;
        const char* gamesRepository;
        bool cutLocation = false; // its entry's install location may be cut
    };
    // On a 64-bit system a 32-bit client counts in the Wow6432Node views and a 64-bit one in the
    // native view; on a 32-bit system just a 32-bit client in the native view does. There the
    // existing default folder is expected, although the entry says D:\Client. The placeholder is
    // replaced in any case. A missing games folder or a location that may be cut leaves paths
    // empty, but the client is still found.
    const Case cases[] = {
        {"32-bit client on a 64-bit system", true, "32", 1, "%install_location%\\Games", 1, "D:\\Client",
         "D:\\Client\\Games"},
        {"32-bit client, key in the native view", true, "32", 0, "%install_location%\\Games", -1, "", ""},
        {"64-bit client", true, "64", 0, "%INSTALL_LOCATION%\\Games", 0, "D:\\Client", "D:\\Client\\Games"},
        {"mixed client of the user", true, "mixed", 2, "%Install_Location%\\Games", 2, "D:\\Client",
         "D:\\Client\\Games"},
        {"32-bit client of the user", true, "32", 3, "D:\\Client\\Games", 3, "D:\\Client", "D:\\Client\\Games"},
        {"a games folder that is missing", true, "64", 0, "%install_location%\\Other", 0, "D:\\Client", ""},
        {"64-bit client on a 32-bit system", false, "64", 0, "%install_location%\\Games", -1, "", ""},
        {"32-bit client on a 32-bit system", false, "32", 0, "%install_location%\\Games", 0,
         "C:\\Program Files\\Client", "C:\\Program Files\\Client\\Games"},
        {"no Wow6432Node view on a 32-bit system", false, "32", 1, "%install_location%\\Games", -1, "", ""},
        // The client's folder from its entry, when that may be cut: not used.
        {"an install location that may be cut", true, "64", 0, "%install_location%\\Games", 0, "", "", true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // Comes first in the case because it destroys the services, which then read the new
        // setting when they are next needed.
        SetSystem64Bit(c.is64Bit);
        ClearViews();
        writeKnown(c.architecture, c.gamesLocation);
        // All four keys exist in every case, so a client that is not found was passed over because
        // of its view and not because a key was missing.
        for (int view = 0; view < 4; ++view)
            ASSERT_TRUE(Platform::Registry::CreateKey(kViewHive[view], ViewKey(view)));
        const std::string location = c.cutLocation ? "D:\\Client\\" + std::string(300, 'c') : "D:\\Client";
        WriteEntry(c.keyView, "Client", {{"InstallLocation", location}});
        auto known = OpenKnown(knownFile);
        auto library = OpenLibrary("case" + std::to_string(++serial) + ".blb");
        InstalledGamesDetector(library.get(), known.get()).Detect(false);
        RuntimeGameEngine engine;
        ASSERT_EQ(library->GetEngine(Runtime_GameManager::Uplay, &engine), c.view != -1) << c.what;
        // Without a client the record was not filled, so there is nothing more to compare.
        if (c.view == -1)
            continue;
        EXPECT_EQ(engine.uninstall_location, c.view) << c.what;
        EXPECT_EQ(Utf8(engine.install_location), c.installLocation) << c.what;
        EXPECT_EQ(Utf8(engine.games_repository), c.gamesRepository) << c.what;
    }
}

TEST_F(DetectorTest, GamesOfTheWow6432NodeViewsAreNotLookedForOnA32BitSystem)
{
    SetSystem64Bit(false);
    // Each view gets an entry with its own id and title, so the games cannot be taken for one
    // another: view 2 holds "Uplay Install 4002".
    for (int view = 0; view < 4; ++view)
        WriteEntry(view, "Uplay Install " + std::to_string(4000 + view),
                   {{"DisplayName", "Game " + std::to_string(view)}});
    auto known = OpenKnown();
    auto library = OpenLibrary();
    library->SetResearchRelease(known->GetReleaseNumber());
    InstalledGamesDetector detector(library.get(), known.get());
    detector.Detect(false);
    std::vector<int> views;
    for (const RuntimeGame& game : library->GetGames())
        views.push_back(game.uninstall_location);
    EXPECT_EQ(views, (std::vector<int>{0, 2}));
    // The Wow6432Node views are left out before their times are asked for, although their keys
    // exist here.
    EXPECT_EQ(detector.Reads().keyTimes, 2);
}

// Writes a set of shortcut files and resolves each by itself. ResolveShortcut is static, so no
// library or known-games file is needed.
TEST_F(DetectorTest, ShortcutsAreResolvedByTheirKind)
{
    WriteFile("C:\\Games\\Nebelwald\\Nebelwald.exe");
    const fs::path folder = machine.Root() / "links";
    // A folder whose name ends in .lnk, to show that the extension alone does not make a shortcut.
    fs::create_directories(folder / "A Folder.lnk");
    const auto link = [&](const std::string& name, const std::string& target, const std::string& arguments = {},
                          const std::string& icon = {}) {
        Platform::ShellLink shellLink;
        shellLink.target = target;
        shellLink.arguments = arguments;
        shellLink.iconLocation = icon;
        EXPECT_TRUE(Platform::SaveShellLink(folder / name, shellLink));
    };
    const auto url = [&](const std::string& name, const std::string& text) {
        EXPECT_TRUE(Platform::WriteFileAtomic(folder / name, text));
    };
    // The title is the file name up to its last dot, so "Nebelwald.Deluxe.lnk" keeps its inner
    // dot.
    link("Nebelwald.Deluxe.lnk", "C:\\Games\\Nebelwald\\Nebelwald.exe", "-safe", "C:\\Games\\Nebelwald\\n.ico");
    link("To A Folder.lnk", "C:\\Games");
    // The target is another shortcut, this one's own name. It is reported as it stands and not
    // followed, so a link to itself cannot loop.
    link("Itself.lnk", "C:\\links\\Itself.lnk");
    link("Empty.lnk", "");
    // The target has 3 + 256 + 4 = 263 characters, too many to keep, and a shortcut without a
    // usable target is refused.
    link("Long.lnk", "C:\\" + std::string(256, 'y') + ".exe");
    // An icon of the same 263 characters is merely dropped: the shortcut still resolves, with an
    // empty picture.
    link("Long Icon.lnk", "C:\\Games\\Nebelwald\\Nebelwald.exe", "", "C:\\" + std::string(256, 'i') + ".ico");
    url("Run.url", "[InternetShortcut]\r\nURL=steam://rungameid/570\r\nIconFile=C:\\Steam\\steam.ico\r\n");
    // Section, key, scheme, verb and file extension all differ in case from the usual spelling,
    // there are spaces around the equals sign and lines end without a carriage return; it must
    // still give the Steam id 20.
    url("Upper.URL", "[internetshortcut]\nurl = STEAM://RUNSAFE/20\n");
    url("Zero.url", "[InternetShortcut]\nURL=steam://run/0\n");
    url("Word.url", "[InternetShortcut]\nURL=steam://run/abc\n");
    url("Other verb.url", "[InternetShortcut]\nURL=steam://install/20\n");
    url("Short.url", "[InternetShortcut]\nURL=steam:/run\n");
    url("Uplay.url", "[InternetShortcut]\nURL=uplay://launch/3300/0\n");
    url("Uplay other.url", "[InternetShortcut]\nURL=uplay://open/3300/0\n");
    url("Web.url", "[InternetShortcut]\nURL=https://example.invalid/a/b\n");
    url("No section.url", "URL=steam://run/20\n");
    // The content is that of a valid shortcut, so a refusal can only come from the extension.
    url("Text.txt", "[InternetShortcut]\nURL=steam://run/20\n");
    struct Case {
        const char* file;
        int result;
        const char* title;
        const char* exe;
        const char* arguments;
        int steamId, uplayId;
        const char* image;
    };
    // A file shortcut fills the executable and arguments, a store address fills one id and leaves
    // the executable empty. Targets are not checked for being programs, so a folder is accepted
    // here. An address counts only with a verb that starts a game and an id above 0.
    const Case cases[] = {
        {"Nebelwald.Deluxe.lnk", 0, "Nebelwald.Deluxe", "C:\\Games\\Nebelwald\\Nebelwald.exe", "-safe", -1, -1,
         "C:\\Games\\Nebelwald\\n.ico"},
        {"To A Folder.lnk", 0, "To A Folder", "C:\\Games", "", -1, -1, ""},
        {"Itself.lnk", 0, "Itself", "C:\\links\\Itself.lnk", "", -1, -1, ""},
        {"A Folder.lnk", -1, "", "", "", -1, -1, ""},
        {"Empty.lnk", -1, "", "", "", -1, -1, ""},
        {"Long.lnk", -1, "", "", "", -1, -1, ""},
        {"Long Icon.lnk", 0, "Long Icon", "C:\\Games\\Nebelwald\\Nebelwald.exe", "", -1, -1, ""},
        {"Run.url", 0, "Run", "", "", 570, -1, "C:\\Steam\\steam.ico"},
        {"Upper.URL", 0, "Upper", "", "", 20, -1, ""},
        {"Zero.url", -1, "", "", "", -1, -1, ""},
        {"Word.url", -1, "", "", "", -1, -1, ""},
        {"Other verb.url", -1, "", "", "", -1, -1, ""},
        {"Short.url", -1, "", "", "", -1, -1, ""},
        {"Uplay.url", 0, "Uplay", "", "", -1, 3300, ""},
        {"Uplay other.url", -1, "", "", "", -1, -1, ""},
        {"Web.url", -1, "", "", "", -1, -1, ""},
        {"No section.url", -1, "", "", "", -1, -1, ""},
        {"Text.txt", -1, "", "", "", -1, -1, ""},
    };
    for (const Case& c : cases) {
        // A new record for each file, so nothing of the previous shortcut can remain in fields
        // that this one does not set.
        RuntimeGame record;
        const QFileInfo file(QString::fromStdString((folder / c.file).string()));
        EXPECT_EQ(InstalledGamesDetector::ResolveShortcut(file, &record), c.result) << c.file;
        // After a refusal the record's content is not part of what is tested.
        if (c.result != 0)
            continue;
        EXPECT_EQ(Utf8(record.title), c.title) << c.file;
        EXPECT_EQ(Utf8(record.exe_path), c.exe) << c.file;
        EXPECT_EQ(Utf8(record.arguments), c.arguments) << c.file;
        EXPECT_EQ(record.steam_id, c.steamId) << c.file;
        EXPECT_EQ(record.uplay_id, c.uplayId) << c.file;
        EXPECT_EQ(Utf8(record.image_info), c.image) << c.file;
    }
}

// An uninstall entry written while a detection runs, in a view that run has
// already read, is found by the next ordinary detection: what a run has
// seen is what was written before it started.
TEST_F(DetectorTest, AnEntryWrittenDuringARunIsFoundByTheNextOrdinaryRun)
{
    ClearViews();
    WriteEntry(0, "Steam App 20997", {{"DisplayName", "Somewhere"}});
    // The hook below waits for the line about scanning a folder, so there has to be a shortcut
    // folder to scan.
    fs::create_directories(Platform::KnownFolderPath(Platform::KnownFolder::StartMenu));
    auto known = OpenKnown();
    auto library = OpenLibrary("during.blb");
    library->SetResearchRelease(known->GetReleaseNumber());
    bool written = false;
    {
        // The shortcut folders are scanned after every uninstall view: the
        // entry is written then, from the detection's own thread.
        KxTest::CapturedLog log;
        const Platform::DebugOutputHook previous = Platform::SetDebugOutputHook([&](const std::string& text) {
            if (!written && text.find("Scanning folder") != std::string::npos) {
                // Set before the entry is written, so that the write happens once and output
                // produced by the write itself cannot start another.
                written = true;
                WriteEntry(0, "Steam App 20998", {{"DisplayName", "Written Meanwhile"}});
            }
        });
        InstalledGamesDetector(library.get(), known.get()).Detect(false);
        // The earlier hook goes back before the second detection, which has to run undisturbed.
        Platform::SetDebugOutputHook(previous);
    }
    // If the scan's log line were worded differently the hook would never fire, and the rest would
    // prove nothing; this check catches that.
    ASSERT_TRUE(written);
    ASSERT_TRUE(GameTitled(library->GetGames(), "Somewhere"));
    ASSERT_FALSE(GameTitled(library->GetGames(), "Written Meanwhile")) << "the view was read before the entry came";

    InstalledGamesDetector next(library.get(), known.get());
    next.Detect(false);
    // Just the one existing view is listed again. Had the first run stored the time of its end as
    // the last detection, the entry's key time would be older and the view would be skipped.
    EXPECT_EQ(next.Reads().enumerations, 1);
    EXPECT_TRUE(GameTitled(library->GetGames(), "Written Meanwhile"));
    // Opened from the file, to show that the second run also saved the late entry.
    EXPECT_TRUE(GameTitled(OpenLibrary("during.blb")->GetGames(), "Written Meanwhile"));
}
