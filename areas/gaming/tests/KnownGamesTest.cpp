// The known-games database: the file shipped beside the programs, the
// reading rules and their messages, the lookups and their case rules, and
// files that are damaged or hostile.
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Runtime_GameManager::ResearchedGame;
using Runtime_GameManager::ResearchedGameDatabase;

namespace {

// Start of a captured log line: level and component, each followed by a tab. The message goes
// straight after it, so the tabs must match exactly.
const std::string Error = "ERROR\tgame_manager_runtime_component\t";
const std::string Warning = "WARNING\tgame_manager_runtime_component\t";

// A game entry that reads without complaint when its ids do. The ids are one text separated by
// semicolons, as in "11;10"; tests that need a broken entry overwrite or remove a field of the
// returned object.
QJsonObject SteamGame(int id, const char* title, const char* steamIds)
{
    return QJsonObject{{"game_id", id},         {"title", title},
                       {"installer_ids", ""},  {"supported_by_steam", "TRUE"},
                       {"steam_ids", steamIds}, {"steam_executable", "run.exe"}};
}

// Executables are one text separated by "|", while installer ids use ";". All these games share a
// title, so tests tell them apart by game_id.
QJsonObject StandaloneGame(int id, const char* installerIds, const char* executables)
{
    return QJsonObject{{"game_id", id},
                       {"title", "Standalone"},
                       {"installer_ids", installerIds},
                       {"supported_standalone", "TRUE"},
                       {"standalone_path_32", "%ProgramFiles(x86)%\\Game"},
                       {"standalone_path_64", "%ProgramFiles%\\Game"},
                       {"standalone_executable", executables},
                       {"standalone_arguments", "NA"},
                       {"standalone_shortcuts", "Game"},
                       {"standalone_icon", "game.ico"}};
}

QJsonObject OriginGame(int id, const char* installerIds, const char* originIds)
{
    return QJsonObject{{"game_id", id},
                       {"title", "Origin"},
                       {"installer_ids", installerIds},
                       {"supported_by_origin", "TRUE"},
                       {"origin_ids", originIds}};
}

// The name decides the engine_type the tests expect (steam 0, uplay 1, origin 2), and it must be
// in lower case: "Steam" is rejected below.
QJsonObject Engine(const char* name, const char* architecture = "32")
{
    return QJsonObject{{"engine_name", name},
                       {"installer_architecture", architecture},
                       {"installer_id", "Client"},
                       {"default_install_location_32", "%ProgramFiles%\\Client"},
                       {"default_install_location_64", "%ProgramFiles(x86)%\\Client"},
                       {"default_games_location_32", "%install_location%\\games"},
                       {"default_games_location_64", "%install_location%\\games"}};
}

// The default engine is there because an empty engine list makes the whole load fail, which would
// hide what a test about games wants to see.
QByteArray KnownFile(const QJsonArray& games, const QJsonArray& engines = {Engine("steam")}, int version = 1)
{
    return QJsonDocument(
               QJsonObject{{"version_number", version}, {"release_number", 4}, {"games", games}, {"engines", engines}})
        .toJson();
}

// Writes the content to a file of its own and loads it, keeping log and result for the checks. The
// order of the members matters: db comes last, so it is created after log and destroyed while log
// and machine still exist.
struct Loaded {
    KxTest::TempMachine machine;
    KxTest::CapturedLog log;
    int result = 0;
    std::unique_ptr<ResearchedGameDatabase> db;

    explicit Loaded(const QByteArray& content)
    {
        const QString path = QString::fromStdString((machine.Root() / "kx.blb").string());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        // Closing flushes QFile's buffer; the database opens the same path on the next line and
        // could otherwise find the content incomplete.
        file.close();
        db = std::make_unique<ResearchedGameDatabase>(path, &result);
    }

    // Compares whole lines, so the expected text must be complete, down to the doubled spaces in
    // some messages. Use Has where the end of a line varies.
    int Count(const std::string& line)
    {
        const auto lines = log.Lines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    bool Has(const std::string& prefix)
    {
        const auto lines = log.Lines();
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a test for a prefix.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

} // namespace

// The database shipped beside the programs reads without a complaint and
// holds the three store clients and games of every store.
TEST(KnownGames, TheShippedFileReadsWhole)
{
    KxTest::TempMachine machine;
    KxTest::CapturedLog log;
    // Starts at a failure value, so the 0 expected below proves that the constructor wrote it.
    int result = -1;
    ResearchedGameDatabase known(QStringLiteral(KX_BIN_DIR "/kx.blb"), &result);
    EXPECT_EQ(result, 0);
    // Only error lines fail the test; a warning in the log would pass.
    for (const std::string& line : log.Lines())
        EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
    EXPECT_EQ(known.GetVersionNumber(), 1);
    std::vector<int> types;
    for (const auto& engine : known.GetEngines())
        types.push_back(engine->engine_type);
    // Comparing the whole list also checks the order and that there is no further engine.
    EXPECT_EQ(types, (std::vector<int>{0, 1, 2}));
    ResearchedGame game;
    EXPECT_TRUE(known.FindBySteamId(20010, game));
    EXPECT_TRUE(known.FindByUplayId(3100, game));
    EXPECT_EQ(game.title, QString::fromUtf8("Straße der Stürme"));
    EXPECT_TRUE(known.FindByOriginInstallerId("OFB-EAST:71010", game));
    EXPECT_EQ(game.title, QString::fromUtf8("夜明けの剣"));
    // The spelling differs in case from the stored name, and it is the second in the game's list:
    // each name of a game leads to it, while the list itself keeps the case of the file.
    EXPECT_TRUE(known.FindByStandaloneExecutable("TINKERVALLEY64.EXE", game));
    EXPECT_EQ(game.standalone_executable, (QStringList{"TinkerValley.exe", "TinkerValley64.exe"}));
    EXPECT_TRUE(game.standalone_arguments.isEmpty());
    // One entry may belong to several stores. The flags are read only if the lookup succeeded, as
    // game would otherwise still hold an earlier answer.
    EXPECT_TRUE(known.FindBySteamId(20110, game) && game.supported_by_uplay && game.supported_by_origin);
}

TEST(KnownGames, AMissingFileIsNoData)
{
    KxTest::TempMachine machine;
    KxTest::CapturedLog log;
    // Starts at the success value here, so the -1 below must come from the constructor.
    int result = 0;
    ResearchedGameDatabase known(QString::fromStdString((machine.Root() / "kx.blb").string()), &result);
    EXPECT_EQ(result, -1);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Error + "No data found"), 1);
    EXPECT_TRUE(known.GetEngines().empty());
}

// Files that fail as a whole: each with its message; lookups answer from
// whatever was read before the failure.
TEST(KnownGames, FilesThatFailAndTheirMessages)
{
    // The sound file that the truncated and no-release cases damage. Cutting its last three bytes
    // removes the closing brace of the outermost object with the line breaks around it.
    const QByteArray good = KnownFile({SteamGame(1, "A", "10")});
    struct Case {
        const char* name;
        QByteArray content;
        // Matched as a prefix by Has, so it may stop before the part of the message that varies.
        std::string message;
        // Whether game 10 can be found after the failure. It can where the fault comes after it,
        // as with the stray 7 or the empty engines, and cannot where the version, the size or the
        // JSON as a whole is refused.
        bool steam10Read;
    } cases[] = {
        {"version 2", KnownFile({SteamGame(1, "A", "10")}, {Engine("steam")}, 2),
         Error + "Not supported format of researched games database", false},
        {"empty", "", Error + "Failed to get data from  games data rc:", false},
        {"truncated", good.left(good.size() - 3), Error + "Failed to parse data in games data. ", false},
        {"no object", "[]", Error + "Failed to parse data in games data. ", false},
        {"empty games", KnownFile({}), Warning + "Failed to parse games in researched games database", false},
        {"a game not an object", KnownFile({SteamGame(1, "A", "10"), 7}),
         Warning + "Failed to parse game - is not json object", true},
        {"empty engines", KnownFile({SteamGame(1, "A", "10")}, {}),
         Warning + "Failed to parse engines in researched games database", true},
        {"no release", QByteArray(good).replace("release_number", "release"), Error + "Failed to extract data", false},
        {"50 MB", QByteArray(50 * 1024 * 1024, '\n'), Error + "Games data is larger than", false},
        {"deeply nested", QByteArray(100000, '[') + QByteArray(100000, ']'), Error + "Failed to parse data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded(c.content);
        EXPECT_NE(loaded.result, 0);
        EXPECT_TRUE(loaded.Has(c.message));
        ResearchedGame game;
        EXPECT_EQ(loaded.db->FindBySteamId(10, game), c.steam10Read);
    }
}

// A FIFO or a device in the file's place is refused unread, never waited on
// nor read without end; the database answers no lookup.
TEST(KnownGames, AFileThatIsNoRegularFileIsRefused)
{
    // Loaded cannot serve here, because it writes a regular file itself; each case puts its own
    // entry at the path instead.
    const struct {
        const char* name;
        // An ASSERT inside the lambda leaves only the lambda, so after a failed mkfifo the test is
        // marked failed but still runs on to the load.
        std::function<void(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the path free; both mkfifo and create_symlink fail on a
        // name that exists.
        KxTest::TempMachine machine;
        const std::string path = (machine.Root() / "kx.blb").string();
        c.make(path);
        KxTest::CapturedLog log;
        int result = 0;
        ResearchedGameDatabase known(QString::fromStdString(path), &result);
        EXPECT_NE(result, 0);
        const auto lines = log.Lines();
        // Two lines are expected, once each: the first gives the path and the reason, the second
        // reports the open as failed.
        for (const std::string& line :
             {Error + path + " is refused: " + c.why, Error + "Failed to open  games data  rc:5"})
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
        ResearchedGame game;
        EXPECT_FALSE(known.FindBySteamId(10, game));
    }
}

// Games and store clients that are dropped or logged while the rest of the
// file reads.
TEST(KnownGames, EntriesReadByTheirRules)
{
    // The trailing space matters: "TRUE " does not switch the store on, so steam id 50 finds
    // nothing.
    QJsonObject spacedSwitch = SteamGame(5, "Spaced", "50");
    spacedSwitch.insert("supported_by_steam", "TRUE ");
    QJsonObject idAsNumber = SteamGame(6, "Number", "60");
    idAsNumber.insert("steam_ids", 60);
    // Unlike the other altered entries, this one stays: a missing executable does not drop the
    // game, and id 80 is found below.
    QJsonObject noExecutable = SteamGame(8, "No executable", "80");
    noExecutable.remove("steam_executable");
    QJsonObject gameIdText = SteamGame(9, "Game id text", "90");
    gameIdText.insert("game_id", "9");
    QJsonObject leaving = SteamGame(12, "Leaving", "120");
    leaving.insert("steam_executable", "..\\..\\Windows\\run.exe");
    QJsonObject longPath = SteamGame(13, "Long", "130");
    longPath.insert("steam_path", QString(1000, 'p'));
    QJsonObject nulTitle = SteamGame(14, "", "140");
    // The length of 4 is needed because the text would otherwise end at the NUL; it takes in N, u,
    // the NUL and l.
    nulTitle.insert("title", QString::fromUtf8("Nu\0l", 4));
    // One file holds all the entries, so the checks also show that a bad one does not stop those
    // after it. The order matters for duplicates, where the earlier game keeps the id.
    Loaded loaded(KnownFile(
        {
            SteamGame(1, "First ten", "10"),
            SteamGame(2, "Second ten", "11;10"),
            SteamGame(3, "Empty ids", ""),
            SteamGame(4, "Past int", "99999999999"),
            spacedSwitch,
            idAsNumber,
            SteamGame(7, "Trailing", "70;"),
            noExecutable,
            gameIdText,
            leaving,
            longPath,
            nulTitle,
            StandaloneGame(20, "Setup_A", "a.exe||b.exe"),
            StandaloneGame(21, "Setup_A;Setup_B", "B.EXE|c.exe"),
            OriginGame(30, "OFB-EAST:1", "1"),
            OriginGame(31, "OFB-EAST:1", "2"),
            OriginGame(32, "", "3"),
        },
        {Engine("Steam"), Engine("steam", "mixed"), Engine("uplay", "16"), Engine("origin", "64")}));
    // Dropped and duplicate entries are logged but do not turn the load into a failure.
    EXPECT_EQ(loaded.result, 0);
    ResearchedGame game;
    // Returns an empty text when nothing is found, so the games expected to be found need a title
    // that is not empty.
    const auto steamTitle = [&](int id) {
        ResearchedGame found;
        return loaded.db->FindBySteamId(id, found) ? found.title.toStdString() : std::string();
    };
    EXPECT_EQ(steamTitle(10), "First ten");
    // Only the duplicate id is lost: game 2 lists "11;10", 10 stays with game 1, and 11 still
    // leads to game 2.
    EXPECT_EQ(steamTitle(11), "Second ten");
    EXPECT_EQ(loaded.Count(Error + "Duplicate steam game 10"), 1);
    // These messages name the game_id, not the steam id: game 12 is the one with steam id 120.
    EXPECT_EQ(loaded.Count(Error + "Known game 12: path leaves its folder"), 1);
    EXPECT_EQ(loaded.Count(Error + "Known game 13: path is too long"), 1);
    EXPECT_EQ(loaded.Count(Error + "Known game 14: title holds a NUL character"), 1);
    // Steam ids of games 5, 6, 7, 9, 12, 13 and 14. Game 7 shows that a trailing semicolon, "70;",
    // is enough to lose the id.
    for (int dropped : {50, 60, 70, 90, 120, 130, 140})
        EXPECT_EQ(steamTitle(dropped), "") << dropped;
    EXPECT_EQ(steamTitle(80), "No executable");

    ASSERT_TRUE(loaded.db->FindByStandaloneExecutable("A.EXE", game));
    EXPECT_EQ(game.game_id, 20);
    // The empty name between the two bars of "a.exe||b.exe" is left out.
    EXPECT_EQ(game.standalone_executable, (QStringList{"a.exe", "b.exe"}));
    ASSERT_TRUE(loaded.db->FindByStandaloneExecutable("b.exe", game));
    EXPECT_EQ(game.game_id, 20);
    // Game 21 spells it "B.EXE"; the message shows the lower-cased name, which is why the two
    // collide.
    EXPECT_EQ(loaded.Count(Error + "Duplicate standalone game executable b.exe"), 1);
    EXPECT_EQ(loaded.Count(Error + "Duplicate standalone game installer id Setup_A"), 1);
    ASSERT_TRUE(loaded.db->FindByStandaloneInstallerId("Setup_B", game));
    EXPECT_EQ(game.game_id, 21);
    // Installer ids are compared with their case, unlike executable names.
    EXPECT_FALSE(loaded.db->FindByStandaloneInstallerId("setup_b", game));

    ASSERT_TRUE(loaded.db->FindByOriginInstallerId("OFB-EAST:1", game));
    EXPECT_EQ(game.game_id, 30);
    EXPECT_FALSE(loaded.db->FindByOriginInstallerId("ofb-east:1", game));
    EXPECT_EQ(loaded.Count(Error + "Duplicate origin installer id OFB-EAST:1"), 1);
    EXPECT_EQ(loaded.Count(Error + "Origin game with no installer id"), 1);

    EXPECT_EQ(loaded.Count(Error + "Unknown engine_name  Steam in json"), 1);
    EXPECT_EQ(loaded.Count(Error + "Unknown installer_architecture  16 in json"), 1);
    std::vector<std::pair<int, int>> engines;
    for (const auto& engine : loaded.db->GetEngines())
        engines.emplace_back(engine->engine_type, engine->installer_architecture);
    // Kept in file order: steam with "mixed" as 2, then origin with "64" as 1. "Steam" and the
    // uplay entry with "16" are gone.
    EXPECT_EQ(engines, (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}}));
    // The database still holds the two engines it kept, so these two lines belong to the rejected
    // ones.
    EXPECT_EQ(loaded.Count("DEBUG\tgame_manager_runtime_component\tDeleting ResearchedGameEngine"), 2);
}

// Only ASCII letters are lower-cased in executable names.
TEST(KnownGames, ExecutableNamesFoldOnlyAsciiLetters)
{
    Loaded loaded(KnownFile({StandaloneGame(1, "", "Élan.exe")}));
    ASSERT_EQ(loaded.result, 0);
    ResearchedGame game;
    // Folding turns "ÉLAN.EXE" into "Élan.exe", the stored name, but leaves the É alone, so a
    // search with é differs in its first letter.
    EXPECT_TRUE(loaded.db->FindByStandaloneExecutable(QString::fromUtf8("ÉLAN.EXE"), game));
    EXPECT_FALSE(loaded.db->FindByStandaloneExecutable(QString::fromUtf8("élan.exe"), game));
}

// The engines a caller holds outlive the database.
TEST(KnownGames, EnginesOutliveTheDatabase)
{
    std::vector<std::shared_ptr<Runtime_GameManager::ResearchedGameEngine>> engines;
    {
        // The inner scope destroys the database, its log and its folder before the checks; the
        // shared pointers copied out keep the engine alive.
        Loaded loaded(KnownFile({SteamGame(1, "A", "10")}, {Engine("uplay")}));
        engines = loaded.db->GetEngines();
    }
    // Must stop the test on failure, since engines[0] is read next.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->engine_type, 1);
    // The placeholder comes back as written in the file, not replaced by a folder.
    EXPECT_EQ(engines[0]->default_games_location_32, "%install_location%\\games");
}
