// The game library in memory: adding and merging games by their keys, the
// store keys, settings shared by executable file name, a detection's merge
// per uninstall view, and the store clients.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/tests/support/RandomLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;
using Runtime_GameManager::RuntimeGameEngine;

namespace {

// Exercises the game database through its public calls, with each library set up afresh under its
// own temporary machine root. Keys describes a game by only the keys a case cares about: an empty
// string or -1 leaves that key unset. MakeGame turns it into an owned record, which goes in
// through Library::Add, or straight through AddGame where a test also sets flags or looks at the
// record afterwards. Results are read back as lists or lookups, and several tests index the list
// by the order of adding, so inserting a game in the middle shifts their expectations. The last
// test needs no database and checks the records alone.
struct Keys {
    const char* title = "";
    const char* exe = "";
    int steam = -1;
    int uplay = -1;
    int origin = -1;
    const char* installer = "";
    const char* arguments = "";
};

// Fills in only the identifying keys; flags and settings keep the record's defaults, so a test
// that depends on one sets it on the returned record before handing it over.
std::unique_ptr<RuntimeGame> MakeGame(const Keys& keys)
{
    auto game = std::make_unique<RuntimeGame>();
    game->title = QString::fromUtf8(keys.title);
    game->exe_path = QString::fromUtf8(keys.exe);
    game->steam_id = keys.steam;
    game->uplay_id = keys.uplay;
    game->origin_id = keys.origin;
    game->installer_id = QString::fromUtf8(keys.installer);
    game->arguments = QString::fromUtf8(keys.arguments);
    return game;
}

// A library in its own machine root, never read from or written to disk.
struct Library {
    KxTest::TempMachine machine;
    int result = -1;
    // Must stay below machine and result: members are initialised in declaration order, and this
    // one uses the root path and the address of result. Destruction runs the other way, so the
    // database goes before its folder.
    RuntimeGameDatabase db{QString::fromStdString((machine.Root() / "gmdb.blb").string()), &result};

    // Returns AddGame's code: 0 when stored as a new game, -2 when merged into an existing one, -1
    // when refused. In the last two cases the record stays in the local pointer and is released on
    // return.
    int Add(const Keys& keys, bool overwrite = false)
    {
        auto game = MakeGame(keys);
        return db.AddGame(game, overwrite);
    }
};

} // namespace

// Which keys make an added game the same as a stored one: its installer id
// or executable with arguments (case-blind), a store id, or the title where
// no installer or store id tells the two apart.
TEST(GameLibrary, AddedGamesMergeByTheirKeys)
{
    // Every key is set, so each case below can share or contradict exactly the keys it names.
    const Keys stored{"Harbor Lights", "C:\\Games\\Harbor\\Harbor.exe", 20010, 3100, 71001, "Harbor_is1", "-dx11"};
    // The cases also fix which key outranks which. A shared installer id merges even against
    // another steam id, while a shared uplay id or executable does not. A title merges only if no
    // id contradicts it: "HARBOR LIGHTS" without ids gives -2, "Harbor Lights" with steam id 20011
    // gives 0. A record needs a title, and an executable or a store id, or it is refused with -1.
    struct Case {
        const char* name;
        Keys added;
        int result;
    } cases[] = {
        {"installer id in another case", {"Other", "", 1, -1, -1, "HARBOR_IS1"}, -2},
        {"executable and arguments", {"Other", "c:\\games\\harbor\\HARBOR.EXE", -1, -1, -1, "", "-DX11"}, -2},
        {"same executable, other arguments", {"Other", "C:\\Games\\Harbor\\Harbor.exe", -1, -1, -1, "", ""}, 0},
        {"same executable, another steam id", {"Other", "C:\\Games\\Harbor\\Harbor.exe", 20011, -1, -1, "", "-dx11"},
         0},
        {"same executable, another installer id",
         {"Other", "C:\\Games\\Harbor\\Harbor.exe", -1, -1, -1, "Harbor Demo_is1", "-dx11"}, 0},
        {"uplay id, another steam id", {"Other", "", 20011, 3100}, 0},
        {"installer id, another steam id", {"Other", "", 20011, -1, -1, "harbor_is1"}, -2},
        {"steam id", {"Other", "", 20010}, -2},
        {"uplay id", {"Other", "", -1, 3100}, -2},
        {"origin id", {"Other", "", -1, -1, 71001}, -2},
        {"title in another case", {"HARBOR LIGHTS", "C:\\x.exe"}, -2},
        {"title, another installer id", {"Harbor Lights", "C:\\x.exe", -1, -1, -1, "Harbor Demo_is1"}, 0},
        {"title, another steam id", {"Harbor Lights", "", 20011}, 0},
        {"title, another uplay id", {"Harbor Lights", "", -1, 3101}, 0},
        {"title, another origin id", {"Harbor Lights", "", -1, -1, 71002}, 0},
        {"nothing shared", {"Other", "C:\\x.exe", 1, 2, 3, "x"}, 0},
        {"no title", {"", "C:\\x.exe"}, -1},
        {"no executable and no store id", {"Other", ""}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        // Capturing starts before the first add, so the counts below also show that storing the
        // first game writes neither message.
        KxTest::CapturedLog log;
        ASSERT_EQ(library.Add(stored), 0);
        auto game = MakeGame(c.added);
        // Called directly rather than through Library::Add, because the next check needs the
        // caller's pointer after the call.
        EXPECT_EQ(library.db.AddGame(game, false), c.result);
        // Stored: the library took the record; otherwise the caller keeps it.
        EXPECT_EQ(game == nullptr, c.result == 0);
        // Only a stored game raises the count; a merged or refused one leaves the single game from
        // the setup.
        EXPECT_EQ(library.db.GetGames().size(), c.result == 0 ? 2u : 1u);
        const auto lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "ERROR\tgame_manager_runtime_component\tFailed to add game - data is invalid"),
                  c.result == -1 ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "DEBUG\tgame_manager_runtime_component\tgame already exist, try to merge the data"),
                  c.result == -2 ? 1 : 0);
    }
}

// A merge fills what the stored game lacks and, with overwrite, takes every
// value the added game has; flags and settings stay; the merged game is
// found under its new keys, no longer under the old ones it lost.
TEST(GameLibrary, AMergeFillsOrOverwritesTheKeysAndKeepsTheFlags)
{
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        Library library;
        // Lacks an executable and a uplay id, which the merge can fill in either mode, and has a
        // steam id that conflicts with the added one, which shows the effect of overwrite.
        auto stored = MakeGame({"Lumen Drift", "", 20020, -1, -1, "Lumen_is1", ""});
        stored->hidden = true;
        stored->uninstalled = true;
        stored->tunara_enabled = true;
        stored->tuning[3].settings[4].current = 1500;
        ASSERT_EQ(library.db.AddGame(stored, false), 0);
        // The two meet by installer id, compared case-blind, although their steam ids differ. The
        // changed spelling also shows whose text survives the merge.
        auto added = MakeGame({"Lumen Drift", "D:\\Lumen\\lumen.exe", 20021, 3110, -1, "LUMEN_IS1", ""});
        added->hidden = false;
        added->profileEnabled = false;
        ASSERT_EQ(library.db.AddGame(added, overwrite), -2);

        const auto games = library.db.GetGames();
        ASSERT_EQ(games.size(), 1u);
        const RuntimeGame& merged = games[0];
        EXPECT_EQ(merged.exe_path, "D:\\Lumen\\lumen.exe");
        EXPECT_EQ(merged.uplay_id, 3110);
        EXPECT_EQ(merged.installer_id, overwrite ? "LUMEN_IS1" : "Lumen_is1");
        EXPECT_EQ(merged.steam_id, overwrite ? 20021 : 20020);
        // Hidden is the flag that depends on the mode: a plain merge keeps the user's choice, an
        // overwriting one shows the game again.
        EXPECT_EQ(merged.hidden, !overwrite);
        // Being added again clears the uninstalled mark in both modes.
        EXPECT_FALSE(merged.uninstalled);
        // The stored game still has its default here; the added record's false is not taken over,
        // even with overwrite.
        EXPECT_TRUE(merged.profileEnabled);
        EXPECT_TRUE(merged.tunara_enabled);
        EXPECT_EQ(merged.tuning.at(3).settings.at(4).current, 1500);
        EXPECT_TRUE(library.db.FindByStoreKey("upc_product_id=3110").IsValid());
        // The lookup has to follow the steam id that survived: 20020 after a plain merge, 20021
        // after an overwriting one. The other number must find nothing.
        EXPECT_EQ(library.db.FindByStoreKey("steamappid=20020").IsValid(), !overwrite);
        EXPECT_EQ(library.db.FindByStoreKey("steamappid=20021").IsValid(), overwrite);
    }
}

// A key is a store name in any case, then = or :, then a number. Ids belong to their store, so
// steamappid=12 finds nothing although a uplay game has 12. The key steamappid=-1 must fail too:
// -1 marks an unset id, and two of the games here carry it as their steam id.
TEST(GameLibrary, StoreKeysFindTheirGames)
{
    Library library;
    ASSERT_EQ(library.Add({"Steam game", "", 570}), 0);
    ASSERT_EQ(library.Add({"Uplay game", "", -1, 12}), 0);
    ASSERT_EQ(library.Add({"Origin game", "", -1, -1, 1}), 0);
    struct Case {
        const char* key;
        const char* title; // "" when nothing is found
    } cases[] = {
        {"steamappid=570", "Steam game"},   {"steamappid:570", "Steam game"},  {"SteamAppId=570", "Steam game"},
        {"upc_product_id=12", "Uplay game"}, {"upc_product_id:12", "Uplay game"}, {"contentid=1", "Origin game"},
        {"contentid:1", "Origin game"},      {"steamappid=571", ""},            {"steamappid=12", ""},
        {"steamappid=", ""},                 {"steamappid=abc", ""},            {"steamappid=-1", ""},
        {"=570", ""},                        {"steamappid=570=1", ""},          {"steamappid", ""},
        {"otherstore=570", ""},              {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A failed lookup returns an invalid record with an empty title, not a pointer, so the
        // empty title in the table stands for both checks.
        const RuntimeGame found = library.db.FindByStoreKey(QString::fromUtf8(c.key));
        EXPECT_EQ(found.title, QString::fromUtf8(c.title));
        EXPECT_EQ(found.IsValid(), *c.title != '\0');
    }
}

TEST(GameLibrary, ExecutableNamesAreFoundCaseBlindByFileName)
{
    Library library;
    ASSERT_EQ(library.Add({"First", "C:\\Games\\A\\Game.exe"}), 0);
    ASSERT_EQ(library.Add({"Second", "D:\\Other\\game.EXE"}), 0);
    ASSERT_EQ(library.Add({"Café", "C:\\Spiele\\Café.exe"}), 0);
    // Both stored games match this name; the one added first is returned.
    EXPECT_EQ(library.db.FindByExecutableName("GAME.exe").title, "First");
    // Case folding has to cover letters beyond ASCII, here é against É.
    EXPECT_EQ(library.db.FindByExecutableName("CAFÉ.EXE").title, QString::fromUtf8("Café"));
    // The name is compared whole with the file name: neither a piece of the path nor the end of a
    // name matches.
    EXPECT_FALSE(library.db.FindByExecutableName("A\\Game.exe").IsValid());
    EXPECT_FALSE(library.db.FindByExecutableName("ame.exe").IsValid());
}

// A settings change reaches every game whose executable has the same file
// name, in any folder; a game without executable is found by its keys. The
// handler runs once per change, and may read the library.
TEST(GameLibrary, SettingsAreSharedByExecutableFileName)
{
    Library library;
    ASSERT_EQ(library.Add({"Store copy", "C:\\Steam\\common\\Drift\\drift.exe", 10}), 0);
    ASSERT_EQ(library.Add({"Boxed copy", "D:\\Games\\Drift\\DRIFT.EXE"}), 0);
    ASSERT_EQ(library.Add({"Other", "C:\\Games\\other.exe"}), 0);
    ASSERT_EQ(library.Add({"Store only", "", -1, 55}), 0);
    // Another store entry of the same executable keeps its own settings.
    ASSERT_EQ(library.Add({"Store test", "C:\\Steam\\common\\Drift\\drift.exe", 11}), 0);
    int calls = 0;
    std::size_t seen = 0;
    // The handler reads the library from inside the change, so UpdateGameProfile must be in a
    // state that allows such a call when it runs the handler. The count of 5 shows it sees the
    // full library.
    library.db.SetProfileChangedHandler([&] {
        ++calls;
        seen = library.db.GetInstalledGames().size();
    });

    // Carries no store id, so nothing limits it to one store entry: by file name it reaches games
    // 0, 1 and 4.
    RuntimeGame change = *MakeGame({"Boxed copy", "D:\\Games\\Drift\\drift.exe"});
    change.tunara_enabled = true;
    change.tuning[7].settings[4] = TunaraSetting{4, 0, 0, 0, 1800};
    change.framerate_enabled = true;
    change.framerate.Entry(7).acFPSCurrent_ = 90;
    change.useWydex = true;
    change.wydex_enabled = true;
    change.appDisplayScalingSet = true;
    change.profileEnabled = false; // flags travel separately
    library.db.UpdateGameProfile(change);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 5u);

    // Without an executable there is no file name to share by, so uplay id 55 alone leads to game
    // 3.
    RuntimeGame store = *MakeGame({"Store only", "", -1, 55});
    store.framerate_enabled = true;
    library.db.UpdateGameProfile(store);
    EXPECT_EQ(calls, 2);

    // Indexes follow the order of adding: 0 store copy, 1 boxed copy, 2 other, 3 store only, 4
    // store test.
    const auto games = library.db.GetGames();
    for (int shared : {0, 1}) {
        SCOPED_TRACE(shared);
        const RuntimeGame& game = games[shared];
        EXPECT_TRUE(game.profileCustomized);
        // The change carried false, so true here shows that a settings update leaves this flag
        // alone.
        EXPECT_TRUE(game.profileEnabled);
        EXPECT_TRUE(game.tunara_enabled && game.framerate_enabled && game.useWydex && game.wydex_enabled &&
                    game.appDisplayScalingSet);
        EXPECT_EQ(game.tuning, change.tuning);
        EXPECT_EQ(game.framerate, change.framerate);
    }
    EXPECT_FALSE(games[2].profileCustomized);
    EXPECT_TRUE(games[2].tuning.empty());
    EXPECT_TRUE(games[3].profileCustomized && games[3].framerate_enabled);
    // The boxed copy shares with every store entry: no id tells them apart.
    EXPECT_TRUE(games[4].profileCustomized && games[4].tunara_enabled && games[4].useWydex);

    // A change of the store entry reaches the boxed copy, not the other store entry.
    RuntimeGame storeChange = change;
    storeChange.exe_path = QStringLiteral("C:\\Steam\\common\\Drift\\drift.exe");
    storeChange.steam_id = 10;
    // Switched off so the reach of this change can be seen: games 0 and 1 lose the setting, while
    // game 4, with steam id 11 against 10, keeps what the earlier change gave it.
    storeChange.useWydex = storeChange.wydex_enabled = false;
    library.db.UpdateGameProfile(storeChange);
    EXPECT_EQ(calls, 3);
    const auto changed = library.db.GetGames();
    EXPECT_FALSE(changed[0].useWydex || changed[1].useWydex);
    EXPECT_TRUE(changed[0].tunara_enabled && changed[1].tunara_enabled);
    EXPECT_TRUE(changed[4].useWydex && changed[4].wydex_enabled);

    // The flags go to the same games, and nothing else does.
    RuntimeGame flags = *MakeGame({"x", "E:\\drift.exe"});
    flags.profileEnabled = false;
    flags.profileCustomized = false;
    library.db.UpdateProfileFlags(flags);
    // Still 3: updating the flags does not run the handler.
    EXPECT_EQ(calls, 3);
    const auto after = library.db.GetGames();
    for (int shared : {0, 1}) {
        EXPECT_FALSE(after[shared].profileEnabled);
        EXPECT_FALSE(after[shared].profileCustomized);
        // The flags record has this setting off by default; it stays on here because only the two
        // flags are copied.
        EXPECT_TRUE(after[shared].tunara_enabled);
    }
    EXPECT_TRUE(after[2].profileEnabled);
}

// A detection's merge of one uninstall view: the view's games not found
// are marked uninstalled, the others' views untouched; games found again
// are installed again, and visible again only when the detection overwrites.
TEST(GameLibrary, DetectedGamesMergePerView)
{
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        Library library;
        // ASSERT_EQ needs a function returning void, and a failure leaves only this lambda, not
        // the whole test.
        const auto stored = [&](const char* title, const char* installer, int view, bool hidden, bool uninstalled) {
            auto game = MakeGame({title, "", -1, -1, -1, installer});
            // These games have no executable, so each needs a store id to be accepted. Counting
            // from the library's size gives them 1 to 5, distinct, so none merges with another.
            game->steam_id = int(library.db.GetGames().size()) + 1;
            game->uninstall_location = view;
            game->hidden = hidden;
            game->uninstalled = uninstalled;
            ASSERT_EQ(library.db.AddGame(game, false), 0);
        };
        stored("Hidden found", "A", 0, true, false);
        stored("Gone", "B", 0, false, false);
        stored("Other view", "C", 1, false, false);
        stored("Back again", "D", 0, false, true);
        // Has no installer id. It is in the merged view and not among the found games, yet it must
        // not be marked uninstalled.
        stored("Shortcut", "", 0, false, false);

        // Keyed by installer id. The found records carry no steam id, so A and D meet their stored
        // games by installer id or title.
        std::map<QString, std::unique_ptr<RuntimeGame>> found;
        found["A"] = MakeGame({"Hidden found", "C:\\a.exe", -1, -1, -1, "A"});
        found["D"] = MakeGame({"Back again", "C:\\d.exe", -1, -1, -1, "D"});
        found["E"] = MakeGame({"New", "C:\\new.exe", -1, -1, -1, "E"});
        found["F"] = MakeGame({"", "", -1, -1, -1, "F"}); // invalid: released
        library.db.MergeDetected(0, std::move(found), overwrite);

        std::map<QString, RuntimeGame> byTitle;
        for (const RuntimeGame& game : library.db.GetGames())
            byTitle.emplace(game.title, game);
        // Five stored games plus "New"; the invalid one adds nothing. Titles are unique here, so
        // the map drops no game.
        ASSERT_EQ(byTitle.size(), 6u);
        EXPECT_EQ(byTitle["Hidden found"].hidden, !overwrite);
        EXPECT_FALSE(byTitle["Hidden found"].uninstalled);
        EXPECT_TRUE(byTitle["Gone"].uninstalled);
        EXPECT_FALSE(byTitle["Other view"].uninstalled);
        EXPECT_FALSE(byTitle["Back again"].uninstalled);
        EXPECT_FALSE(byTitle["Shortcut"].uninstalled);
        EXPECT_FALSE(byTitle["New"].uninstalled);
        // Six games less "Gone". The number is the same in both modes, so a hidden game still
        // counts as installed.
        EXPECT_EQ(library.db.GetInstalledGames().size(), 5u);
    }
}

// Each replacement drops the earlier clients of its own view only. Type 0 is first known in views
// 0 and 1; the third call leaves view 0 with type 2 alone, so type 0 is then answered from view 1
// and type 1 is gone.
TEST(GameLibrary, StoreClientsAreReplacedPerView)
{
    Library library;
    const auto engine = [](int type, int view, const char* folder) {
        auto e = std::make_unique<RuntimeGameEngine>();
        e->engine_type = type;
        e->uninstall_location = view;
        e->install_location = QString::fromUtf8(folder);
        return e;
    };
    std::vector<std::unique_ptr<RuntimeGameEngine>> first;
    first.push_back(engine(0, 0, "C:\\Steam"));
    first.push_back(engine(1, 0, "C:\\Uplay"));
    library.db.ReplaceEngines(0, std::move(first));
    std::vector<std::unique_ptr<RuntimeGameEngine>> second;
    second.push_back(engine(0, 1, "C:\\Steam32"));
    library.db.ReplaceEngines(1, std::move(second));
    std::vector<std::unique_ptr<RuntimeGameEngine>> third;
    third.push_back(engine(2, 0, "C:\\Origin"));
    library.db.ReplaceEngines(0, std::move(third));

    RuntimeGameEngine out;
    ASSERT_TRUE(library.db.GetEngine(0, &out));
    EXPECT_EQ(out.install_location, "C:\\Steam32");
    EXPECT_FALSE(library.db.GetEngine(1, &out));
    // The same record is reused for each lookup, so success is asserted before it is read;
    // otherwise a folder from an earlier lookup could be compared.
    ASSERT_TRUE(library.db.GetEngine(2, &out));
    EXPECT_EQ(out.install_location, "C:\\Origin");
}

TEST(GameLibrary, HidingFindsTheGameByItsKeysNotItsTitle)
{
    Library library;
    ASSERT_EQ(library.Add({"Shown", "C:\\a.exe"}), 0);
    ASSERT_EQ(library.Add({"Hidden", "", 5}), 0);
    // The title matches but the executable does not, so nothing is hidden. Adding is looser: there
    // a title alone can merge two games.
    library.db.HideGame(*MakeGame({"Shown", "C:\\other.exe"}));
    // The reverse case: the title is wrong, and steam id 5 is enough.
    library.db.HideGame(*MakeGame({"Anything", "", 5}));
    // Two store entries of one executable: the one hidden is the one named.
    ASSERT_EQ(library.Add({"Cafe", "C:\\cafe.exe", 20020, -1, -1, "Steam App 20020"}), 0);
    // Stored as a second game despite the same title and executable, because its steam and
    // installer ids differ.
    ASSERT_EQ(library.Add({"Cafe", "C:\\cafe.exe", 20021, -1, -1, "Steam App 20021"}), 0);
    // The executable fits both entries, so steam id 20020 has to decide: game 2 is hidden and game
    // 3 stays visible.
    library.db.HideGame(*MakeGame({"Cafe", "C:\\cafe.exe", 20020}));
    const auto games = library.db.GetGames();
    EXPECT_FALSE(games[0].hidden);
    EXPECT_TRUE(games[1].hidden);
    EXPECT_TRUE(games[2].hidden);
    EXPECT_FALSE(games[3].hidden);
}

// Records are values: copies keep the id and own their settings.
TEST(GameLibrary, RecordsCopyDeeply)
{
    KxTest::RandomLibrary random(11);
    RuntimeGame game = random.Game(1);
    game.framerate.Entry(2).acFPSCurrent_ = 60;
    RuntimeGame copy = game;
    EXPECT_EQ(copy.id, game.id);
    // Each newly made record gets its own id; only copying carries an id over.
    EXPECT_NE(RuntimeGame().id, RuntimeGame().id);
    copy.framerate.Entry(2).acFPSCurrent_ = 144;
    // Had the copy shared its settings with the original, this would read 144.
    EXPECT_EQ(game.framerate.Find(2)->acFPSCurrent_, 60);
    // Taken from the original after the copy has moved to 144, so setting it on the copy brings
    // the two back to equal.
    FramerateSettingsByGpu targets = game.GetFramerateSettings();
    copy.SetFramerateSettings(true, std::move(targets));
    // The settings must be moved out, not copied: the caller's object is expected to be empty
    // afterwards.
    EXPECT_TRUE(targets.Empty());
    EXPECT_EQ(copy.framerate, game.framerate);
    EXPECT_TRUE(copy.framerate_enabled);
}
