// The user's game library file: what is saved reads back equal; a file that
// cannot be read is kept aside, whole, and the library starts empty; entries
// that cannot be read are skipped and the others kept; a save killed midway
// leaves a readable file.
#include "areas/gaming/runtime/ResearchedGameDatabase.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/tests/support/RandomLibrary.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;
using Runtime_GameManager::RuntimeGameEngine;

namespace {

QString LibraryPath(const KxTest::TempMachine& machine)
{
    return QString::fromStdString((machine.Root() / "gmdb.blb").string());
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The copies set aside beside the library file, oldest name first.
std::vector<QString> AsideFiles(const QString& path)
{
    const QFileInfo info(path);
    std::vector<QString> files;
    for (const QString& name :
         info.dir().entryList({info.fileName() + QStringLiteral(".*.bad")}, QDir::Files, QDir::Name))
        files.push_back(info.dir().filePath(name));
    return files;
}

std::vector<QByteArray> StoredForms(const RuntimeGameDatabase& library)
{
    std::vector<QByteArray> forms;
    for (const RuntimeGame& game : library.GetGames())
        forms.push_back(KxTest::StoredForm(game));
    return forms;
}

QJsonObject GameObject(const QString& title, int steamId)
{
    RuntimeGame game;
    game.title = title;
    game.steam_id = steamId;
    game.exe_path = QStringLiteral("C:\\Games\\") + title + QStringLiteral("\\run.exe");
    QJsonObject object;
    game.ToJson(object);
    return object;
}

QByteArray LibraryFile(const QJsonArray& games, const QJsonArray& engines = {})
{
    return QJsonDocument(QJsonObject{{"lst_dtc_tsmp_high", 7},
                                     {"lst_dtc_tsmp_low", -5},
                                     {"lst_rsch_data_release", 3},
                                     {"games", games},
                                     {"engines", engines}})
        .toJson();
}

bool HasLine(KxTest::CapturedLog& log, const std::string& prefix)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(GameLibraryFile, RandomLibrariesReadBackEqual)
{
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        KxTest::RandomLibrary random(seed);
        int result = -1;
        RuntimeGameDatabase saved(path, &result);
        ASSERT_EQ(result, 0);
        random.Fill(saved, random.Between(0, 40));
        ASSERT_EQ(saved.Save(), 0);

        RuntimeGameDatabase read(path, &result);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(StoredForms(read), StoredForms(saved));
        EXPECT_EQ(read.GetLastDetectionTime(), saved.GetLastDetectionTime());
        EXPECT_EQ(read.GetResearchRelease(), saved.GetResearchRelease());
        for (int type : {0, 1, 2}) {
            RuntimeGameEngine a, b;
            ASSERT_EQ(read.GetEngine(type, &a), saved.GetEngine(type, &b));
            EXPECT_EQ(a, b);
        }
        // The same library writes the same bytes, and nothing is set aside.
        const QByteArray first = ReadFile(path);
        ASSERT_EQ(read.Save(), 0);
        EXPECT_EQ(ReadFile(path), first);
        EXPECT_TRUE(AsideFiles(path).empty());
    }
}

// Without a path, the library lives in the data folder and the known games
// beside the program.
TEST(GameLibraryFile, DefaultLocations)
{
    KxTest::TempMachine machine;
    int result = -1;
    {
        RuntimeGameDatabase library(&result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(library.Path(), ServiceLocator::GetPreferences()->GetLocalDataFolder() + "/gmdb.blb");
        EXPECT_EQ(library.Save(), 0);
        EXPECT_TRUE(QFile::exists(library.Path()));
        Runtime_GameManager::ResearchedGameDatabase known(&result);
        EXPECT_EQ(known.Path(), ServiceLocator::GetPreferences()->GetApplicationDirectory() + "/kx.blb");
    }
    ServiceLocator::DestroyAll();
}

TEST(GameLibraryFile, DetectionTimeHalvesAreSignedNumbers)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    int result = -1;
    {
        RuntimeGameDatabase library(path, &result);
        library.SetLastDetectionTime(0x80000001'FFFFFFFEULL);
        ASSERT_EQ(library.Save(), 0);
    }
    const QJsonObject document = QJsonDocument::fromJson(ReadFile(path)).object();
    EXPECT_EQ(document.value("lst_dtc_tsmp_high").toInt(), -2147483647);
    EXPECT_EQ(document.value("lst_dtc_tsmp_low").toInt(), -2);
    RuntimeGameDatabase read(path, &result);
    EXPECT_EQ(read.GetLastDetectionTime(), 0x80000001'FFFFFFFEULL);
}

TEST(GameLibraryFile, AMissingFileIsAnEmptyLibraryWithoutError)
{
    KxTest::TempMachine machine;
    KxTest::CapturedLog log;
    int result = -1;
    RuntimeGameDatabase library(LibraryPath(machine), &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(library.GetGames().empty());
    EXPECT_EQ(library.GetLastDetectionTime(), 0u);
    EXPECT_EQ(library.GetResearchRelease(), -1);
    EXPECT_FALSE(HasLine(log, "ERROR"));
}

// A file that cannot be read at all is moved aside unchanged under a name
// of its own and the library starts empty; saving then writes the empty
// library and leaves the copy alone.
TEST(GameLibraryFile, AnUnreadableFileIsMovedAsideWhole)
{
    const QByteArray good = LibraryFile({GameObject("Kept", 10)});
    const QByteArray nested = QByteArray(5000, '[') + QByteArray(5000, ']');
    struct Case {
        const char* name;
        QByteArray content;
        const char* message;
    } cases[] = {
        {"empty", "", "ERROR\tgame_manager_runtime_component\tFailed to get data from  runtime games database rc:"},
        {"not JSON", "gmdb", "ERROR\tgame_manager_runtime_component\tFailed to parse data in runtime games database"},
        {"truncated", good.left(good.size() / 2), "ERROR\tgame_manager_runtime_component\tFailed to parse data"},
        {"an array", "[1, 2]", "ERROR\tgame_manager_runtime_component\tFailed to parse data"},
        {"deeply nested", "{\"games\": " + nested + "}", "ERROR\tgame_manager_runtime_component\tFailed to parse"},
        {"no detection time", QByteArray(good).replace("lst_dtc_tsmp_low", "lst_dtc_tsmp_lo"),
         "ERROR\tgame_manager_runtime_component\tFailed to extract data from runtime games database"},
        {"games no array", R"({"lst_dtc_tsmp_high": 0, "lst_dtc_tsmp_low": 0, "lst_rsch_data_release": 1,
                              "games": "Kept"})",
         "ERROR\tgame_manager_runtime_component\tFailed to extract data from runtime games database"},
        {"empty object", "{}",
         "ERROR\tgame_manager_runtime_component\tFailed to extract data from runtime games database"},
        {"50 MB", QByteArray(50 * 1024 * 1024, ' '),
         "ERROR\tgame_manager_runtime_component\tRuntime games database is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        KxTest::CapturedLog log;
        WriteFile(path, c.content);
        int result = 0;
        RuntimeGameDatabase library(path, &result);
        EXPECT_EQ(result, -2);
        EXPECT_TRUE(library.GetGames().empty());
        EXPECT_EQ(library.GetLastDetectionTime(), 0u);
        EXPECT_TRUE(HasLine(log, c.message));
        const auto aside = AsideFiles(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadFile(aside[0]) == c.content);
        EXPECT_TRUE(HasLine(log, "ERROR\tgame_manager_runtime_component\tUnreadable runtime games database moved to " +
                                     QDir::toNativeSeparators(aside[0]).toStdString()));
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(library.Save(), 0);
        EXPECT_TRUE(ReadFile(aside[0]) == c.content);
    }
}

// A FIFO or a device in the library's place is refused unread (never
// waited on, never read without end), said in the log, and moved aside as
// it is; the library starts empty.
TEST(GameLibraryFile, AFileThatIsNoRegularFileIsMovedAsideUnread)
{
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
        std::filesystem::file_type kept;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO",
         std::filesystem::file_type::fifo},
        {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "a character device", std::filesystem::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        c.make(path.toStdString());
        KxTest::CapturedLog log;
        int result = 0;
        RuntimeGameDatabase library(path, &result);
        EXPECT_EQ(result, -2);
        EXPECT_TRUE(library.GetGames().empty());
        EXPECT_TRUE(HasLine(log, "ERROR\tgame_manager_runtime_component\t" + path.toStdString() + " is refused: " +
                                     c.why));
        EXPECT_TRUE(
            HasLine(log, "ERROR\tgame_manager_runtime_component\tFailed to open  runtime games database rc:5"));
        const QStringList aside =
            QDir(machine.Root().c_str()).entryList({"gmdb.blb.*.bad"}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(std::filesystem::symlink_status(machine.Root() / aside[0].toStdString()).type(), c.kept);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.toStdString())));
    }
}

TEST(GameLibraryFile, ASecondUnreadableFileNeverReplacesTheFirstCopy)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    std::vector<QByteArray> contents{"first", "second", "third"};
    for (const QByteArray& content : contents) {
        WriteFile(path, content);
        int result = 0;
        RuntimeGameDatabase library(path, &result);
        EXPECT_EQ(result, -2);
    }
    std::vector<QByteArray> aside;
    for (const QString& file : AsideFiles(path))
        aside.push_back(ReadFile(file));
    std::sort(aside.begin(), aside.end());
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(aside, contents);
}

// An entry that cannot be read is said (where in the file, and why), not
// one of the library's games, and kept in the file as it is at the next
// save; the entries around it are read.
TEST(GameLibraryFile, AnUnreadableEntryIsSaidAndKeptAndTheOthersRead)
{
    const auto without = [](const char* key) {
        QJsonObject game = GameObject("Broken", 99);
        game.remove(key);
        return QJsonValue(game);
    };
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject game = GameObject("Broken", 99);
        game.insert(key, value);
        return QJsonValue(game);
    };
    QJsonObject badFeature = GameObject("Broken", 99);
    badFeature.insert("tunara", QJsonArray{QJsonObject{
                                    {"bdf", 1},
                                    {"settings", QJsonArray{QJsonObject{{"featureId", 2},
                                                                        {"featureValue", QJsonObject{
                                                                                             {"enabled_", "TRUE"}}}}}},
                                }});
    struct Case {
        const char* name;
        QJsonValue entry;
        const char* message;
        const char* why;
    } cases[] = {
        {"no arguments", without("arguments"), "ERROR\tgame_manager_runtime_component\tNo arguments in json data",
         "no \"arguments\""},
        {"no title", without("title"), "ERROR\tgame_manager_runtime_component\tNo title in json data", "no \"title\""},
        {"id as a string", with("steam_id", "570"), "ERROR\tgame_manager_runtime_component\tsteam_id is not number",
         "\"steam_id\" holds \"570\""},
        {"id past int", with("steam_id", 99999999999.0),
         "ERROR\tgame_manager_runtime_component\tsteam_id is out of range in json data",
         "\"steam_id\" holds 99999999999"},
        {"id not whole", with("origin_id", 1.5), "ERROR\tgame_manager_runtime_component\torigin_id is out of range",
         "\"origin_id\" holds 1.5"},
        {"id below -1", with("uplay_id", -7), "ERROR\tgame_manager_runtime_component\tuplay_id is out of range",
         "\"uplay_id\" holds -7"},
        {"no view", with("uninstall_location", 4), "ERROR\tgame_manager_runtime_component\tGame 2 of runtime games database cannot be read",
         "\"uninstall_location\" holds 4"},
        {"TRUE with a blank", with("hidden", "TRUE "), "ERROR\tgame_manager_runtime_component\tGame 2 of runtime games database cannot be read",
         "\"hidden\" holds \"TRUE \""},
        {"hidden yes", with("hidden", "yes"), "ERROR\tgame_manager_runtime_component\tGame 2 of runtime games database cannot be read",
         "\"hidden\" holds \"yes\""},
        {"path leaving its folder", with("exe_path", "C:\\Games\\..\\..\\Windows\\evil.exe"),
         "ERROR\tgame_manager_runtime_component\tGame path leaves its folder",
         "a text holds a NUL, or a path is too long or leaves its folder"},
        {"NUL in a path", with("install_location", QString::fromUtf8("C:\\Ga\0mes", 9)),
         "ERROR\tgame_manager_runtime_component\tGame path holds a NUL character",
         "a text holds a NUL, or a path is too long or leaves its folder"},
        {"NUL in a title", with("title", QString::fromUtf8("Bro\0ken", 7)),
         "ERROR\tgame_manager_runtime_component\tGame text holds a NUL character",
         "a text holds a NUL, or a path is too long or leaves its folder"},
        {"1,000-character path", with("exe_path", QStringLiteral("C:\\") + QString(1000, 'x')),
         "ERROR\tgame_manager_runtime_component\tGame path is too long",
         "a text holds a NUL, or a path is too long or leaves its folder"},
        {"no title and no id", with("title", ""), "ERROR\tgame_manager_runtime_component\tGame info is invalid",
         "no title, or neither an executable nor a store id"},
        {"a number", QJsonValue(5),
         "WARNING\tgame_manager_runtime_component\tFailed to parse runtime game - is not json object",
         "not a JSON object"},
        {"a feature without its value", badFeature, "ERROR\tgame_manager_runtime_component\tGame 2 of runtime games database cannot be read",
         "\"tunara\" holds [{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        KxTest::CapturedLog log;
        const QByteArray content = LibraryFile({GameObject("First", 1), c.entry, GameObject("Third", 3)},
                                               {QJsonObject{{"engine_type", "steam"}}});
        WriteFile(path, content);
        int result = -1;
        RuntimeGameDatabase library(path, &result);
        EXPECT_EQ(result, 0);
        const auto games = library.GetGames();
        ASSERT_EQ(games.size(), 2u);
        EXPECT_EQ(games[0].title, "First");
        EXPECT_EQ(games[1].title, "Third");
        RuntimeGameEngine engine;
        EXPECT_FALSE(library.GetEngine(0, &engine));
        EXPECT_EQ(library.GetLastDetectionTime(), (7ULL << 32) | 0xFFFFFFFBULL);
        EXPECT_TRUE(HasLine(log, c.message));
        const auto unreadable = library.UnreadableEntries();
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].position, 2);
        EXPECT_TRUE(unreadable[0].why.startsWith(QString::fromUtf8(c.why))) << unreadable[0].why.toStdString();
        EXPECT_EQ(unreadable[0].view, c.entry.isObject() && std::string(c.name) != "no view" ? -1 : -2);
        EXPECT_TRUE(AsideFiles(path).empty()) << "nothing was lost, nothing set aside";

        // Saved, the file keeps the entry and the store client as they were.
        ASSERT_EQ(library.Save(), 0);
        const QJsonObject saved = QJsonDocument::fromJson(ReadFile(path)).object();
        const QJsonArray stored = saved.value("games").toArray();
        ASSERT_EQ(stored.size(), 3);
        EXPECT_TRUE(stored.contains(c.entry));
        EXPECT_EQ(saved.value("engines").toArray(), (QJsonArray{QJsonObject{{"engine_type", "steam"}}}));
        int again = -1;
        RuntimeGameDatabase reread(path, &again);
        EXPECT_EQ(reread.GetGames().size(), 2u);
        EXPECT_EQ(reread.UnreadableEntries().size(), 1u);
    }
}

// How single members read: switches that are missing read off, three of
// them also when mistyped; "NA" leaves a text empty; two entries with one
// title are one game, the first's values kept and its gaps filled.
TEST(GameLibraryFile, MembersReadByTheirRules)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    QJsonObject noProfileSwitch = GameObject("A", 1);
    noProfileSwitch.remove("profileEnabled");
    QJsonObject numberSwitch = GameObject("B", 2);
    numberSwitch.insert("tunara_enabled", 1);
    numberSwitch.insert("install_location", "na");
    QJsonObject first = GameObject("Twice", -1);
    first.insert("image_info", "");
    QJsonObject second = GameObject("TWICE", 4);
    second.insert("exe_path", "C:\\Elsewhere\\other.exe");
    second.insert("image_info", "icon.png");
    QJsonObject dots = GameObject("Dots", 5);
    dots.insert("exe_path", "C:\\Games\\Dots..Game\\run..exe"); // dots in names, not a "..\\"
    WriteFile(path, LibraryFile({noProfileSwitch, numberSwitch, first, second, dots}));
    int result = -1;
    RuntimeGameDatabase library(path, &result);
    ASSERT_EQ(result, 0);
    const auto games = library.GetGames();
    ASSERT_EQ(games.size(), 4u);
    EXPECT_EQ(games[3].exe_path, "C:\\Games\\Dots..Game\\run..exe");
    EXPECT_FALSE(games[0].profileEnabled);
    EXPECT_FALSE(games[1].tunara_enabled);
    EXPECT_TRUE(games[1].install_location.isEmpty());
    EXPECT_EQ(games[2].title, "Twice");
    EXPECT_EQ(games[2].exe_path, "C:\\Games\\Twice\\run.exe");
    EXPECT_EQ(games[2].steam_id, 4);
    EXPECT_EQ(games[2].image_info, "icon.png");
    // The second "Twice" is not kept on its own: the file is kept beside.
    EXPECT_EQ(AsideFiles(path).size(), 1u);
}

// Two entries that the library takes for one game load as one, the first's
// values kept; the second's own settings would be gone at the next save,
// so the file as it was is copied aside.
TEST(GameLibraryFile, EntriesOfOneGameKeepTheFileAside)
{
    const auto second = [](const char* key, const QJsonValue& value) {
        QJsonObject game = GameObject("Second", 20);
        game.insert("profileCustomized", "TRUE");
        game.insert("tunara_enabled", "TRUE");
        game.insert(key, value);
        return game;
    };
    // The executable and the title are shared where no store id tells the
    // two apart.
    QJsonObject sameTitle = second("title", "first");
    sameTitle.insert("steam_id", -1);
    QJsonObject sameExecutable = second("exe_path", "C:\\Games\\First\\run.exe");
    sameExecutable.insert("steam_id", -1);
    QJsonObject first = GameObject("First", 10);
    first.insert("installer_id", "First_is1");
    struct Case {
        const char* what;
        QJsonObject entry;
    } cases[] = {
        {"the same executable", sameExecutable},
        {"the same installer id", second("installer_id", "FIRST_IS1")},
        {"the same store id", second("steam_id", 10)},
        {"the same title", sameTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        KxTest::CapturedLog log;
        const QByteArray content = LibraryFile({first, c.entry});
        WriteFile(path, content);
        int result = -1;
        RuntimeGameDatabase library(path, &result);
        EXPECT_EQ(result, 0);
        const auto games = library.GetGames();
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(games[0].title, "First");
        EXPECT_FALSE(games[0].profileCustomized);
        EXPECT_TRUE(HasLine(log, "WARNING\tgame_manager_runtime_component\tGame 2 of runtime games database merged "
                                 "into an earlier one"));
        const auto aside = AsideFiles(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadFile(aside[0]) == content);
        ASSERT_EQ(library.Save(), 0);
        EXPECT_TRUE(ReadFile(aside[0]) == content);
    }
}

// Entries of one title that an installer id or a store id tells apart are
// two games, each with its own settings; nothing is set aside.
TEST(GameLibraryFile, EntriesOfOneTitleAndOtherIdsLoadAsTwoGames)
{
    QJsonObject first = GameObject("Harbor", 10);
    first.insert("installer_id", "Harbor_is1");
    QJsonObject demo = GameObject("Harbor", 20);
    demo.insert("installer_id", "Harbor Demo_is1");
    demo.insert("exe_path", "C:\\Games\\Harbor Demo\\run.exe");
    demo.insert("profileCustomized", "TRUE");
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    WriteFile(path, LibraryFile({first, demo}));
    int result = -1;
    RuntimeGameDatabase library(path, &result);
    EXPECT_EQ(result, 0);
    const auto games = library.GetGames();
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].steam_id, 10);
    EXPECT_FALSE(games[0].profileCustomized);
    EXPECT_EQ(games[1].steam_id, 20);
    EXPECT_TRUE(games[1].profileCustomized);
    EXPECT_TRUE(AsideFiles(path).empty());
}

// The writer keeps to the reader's bound: a library the next start would
// refuse is not written (the previous file stays), and what is written is
// compact.
TEST(GameLibraryFile, NoSaveIsLargerThanTheReaderTakes)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    int result = -1;
    RuntimeGameDatabase library(path, &result);
    auto kept = std::make_unique<RuntimeGame>();
    kept->title = QStringLiteral("Kept");
    kept->steam_id = 1;
    ASSERT_EQ(library.AddGame(kept, false), 0);
    ASSERT_EQ(library.Save(), 0);
    const QByteArray small = ReadFile(path);
    EXPECT_FALSE(small.contains('\n')) << "stored compactly";

    // Games whose arguments fill their field: 600 of them pass the bound.
    const QString arguments(RuntimeGame::MaxArgumentsLength, QLatin1Char('a'));
    for (int n = 0; n < 600; ++n) {
        auto game = std::make_unique<RuntimeGame>();
        game->title = QStringLiteral("Game %1").arg(n);
        game->exe_path = QStringLiteral("C:\\Games\\%1\\run.exe").arg(n);
        game->arguments = arguments;
        ASSERT_EQ(library.AddGame(game, false), 0);
    }
    KxTest::CapturedLog log;
    EXPECT_NE(library.Save(), 0);
    EXPECT_TRUE(ReadFile(path) == small);
    EXPECT_TRUE(HasLine(log, "ERROR\tgame_manager_runtime_component\tRuntime games database of "));
    RuntimeGameDatabase read(path, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read.GetGames().size(), 1u);
    EXPECT_TRUE(AsideFiles(path).empty());
}

// A save never writes through a link: one at the file's name is replaced,
// one on the way to its folder refuses the save; the file outside the
// machine stays as it was.
TEST(GameLibraryFile, ASaveFollowsNoLinkOutOfTheMachine)
{
    struct Case {
        const char* what;
        const char* file; // below the machine root
        bool linkedFolder;
        bool saved;
    } cases[] = {
        {"the file linked outside", "gmdb.blb", false, true},
        {"its folder linked outside", "Data/gmdb.blb", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const std::filesystem::path outside = machine.Root().parent_path() / ("outside-" + machine.Root().filename().string());
        std::filesystem::create_directories(outside);
        const QByteArray before = LibraryFile({GameObject("Outside", 5)});
        WriteFile(QString::fromStdString((outside / "gmdb.blb").string()), before);
        const std::filesystem::path file = machine.Root() / c.file;
        if (c.linkedFolder)
            std::filesystem::create_directory_symlink(outside, file.parent_path());
        else
            std::filesystem::create_symlink(outside / "gmdb.blb", file);
        {
            int result = -1;
            RuntimeGameDatabase library(QString::fromStdString(file.string()), &result);
            auto game = std::make_unique<RuntimeGame>();
            game->title = QStringLiteral("Inside");
            game->steam_id = 6;
            library.AddGame(game, false);
            EXPECT_EQ(library.Save() == 0, c.saved);
        }
        EXPECT_TRUE(ReadFile(QString::fromStdString((outside / "gmdb.blb").string())) == before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()),
                  1);
        if (c.saved) {
            EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
        }
        std::filesystem::remove_all(outside);
    }
}

// Cut or damaged copies of a saved library: whatever is read, the games
// the file held are never lost; they are in the library or kept as
// unreadable entries, or the file is kept aside byte for byte.
TEST(GameLibraryFile, DamagedCopiesNeverLoseTheirGames)
{
    KxTest::TempMachine source;
    const QString sourcePath = LibraryPath(source);
    KxTest::RandomLibrary random(7);
    int result = -1;
    std::vector<QByteArray> original;
    QByteArray saved;
    {
        RuntimeGameDatabase library(sourcePath, &result);
        random.Fill(library, 12);
        ASSERT_EQ(library.Save(), 0);
        original = StoredForms(library);
        saved = ReadFile(sourcePath);
    }
    std::vector<QByteArray> damaged;
    for (int cut = 0; cut < saved.size(); cut += 211)
        damaged.push_back(saved.left(cut));
    for (int n = 0; n < 60; ++n) {
        QByteArray copy = saved;
        copy[random.Between(0, int(copy.size()) - 1)] = char(random.Between(0, 255));
        damaged.push_back(copy);
    }
    for (const QByteArray& content : damaged) {
        KxTest::TempMachine machine;
        const QString path = LibraryPath(machine);
        WriteFile(path, content);
        RuntimeGameDatabase library(path, &result);
        ASSERT_TRUE(result == 0 || result == -2);
        const auto aside = AsideFiles(path);
        if (!aside.empty()) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(ReadFile(aside[0]) == content);
        } else {
            // Read: every game is there, or its entry is kept as it is (a
            // damaged letter may change a value, never drop a game).
            EXPECT_EQ(result, 0);
            EXPECT_EQ(library.GetGames().size() + library.UnreadableEntries().size(), original.size());
        }
        ASSERT_EQ(library.Save(), 0);
        if (!aside.empty()) {
            EXPECT_TRUE(ReadFile(aside[0]) == content);
        }
    }
}

// A child saves one of two libraries over and over and is killed at some
// point: the file then holds one of them, whole.
TEST(GameLibraryFile, ASaveKilledMidwayLeavesAReadableFile)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    std::vector<std::vector<QByteArray>> versions;
    for (int games : {150, 151}) {
        KxTest::TempMachine scratch;
        int result = -1;
        RuntimeGameDatabase library(LibraryPath(scratch), &result);
        KxTest::RandomLibrary(3).Fill(library, games);
        versions.push_back(StoredForms(library));
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Two libraries of the same file, built before either saves.
            ::close(saved[0]);
            QFile::remove(path);
            int result = -1;
            RuntimeGameDatabase small(path, &result);
            KxTest::RandomLibrary(3).Fill(small, 150);
            RuntimeGameDatabase large(path, &result);
            KxTest::RandomLibrary(3).Fill(large, 151);
            for (unsigned n = 0;; ++n) {
                if ((n % 2 ? large : small).Save() != 0)
                    ::_exit(2);
                const char mark = 'x';
                if (::write(saved[1], &mark, 1) != 1)
                    ::_exit(3);
            }
        }
        ::close(saved[1]);
        char mark = 0;
        // Killed after a few saves, wherever the child is then.
        for (int n = 0; n < 2 + round; ++n)
            ASSERT_EQ(::read(saved[0], &mark, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(saved[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        int result = -1;
        RuntimeGameDatabase read(path, &result);
        ASSERT_EQ(result, 0);
        const auto forms = StoredForms(read);
        EXPECT_TRUE(forms == versions[0] || forms == versions[1]) << forms.size();
    }
}

// Two programs keep one library: the host, and a detection run beside it.
// What one saved is taken in by the other before it saves: the games it
// added, and those it changed that the other did not change meanwhile
// (where both changed one, the saver's values stay); the later detection
// time counts. A look that finds the file unchanged takes in nothing.
TEST(GameLibraryFile, WhatAnotherProgramSavedIsTakenInBeforeASave)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    WriteFile(path,
              LibraryFile({GameObject("Kept", 1), GameObject("Hidden There", 2), GameObject("Changed Twice", 3)}));
    int result = -1;
    RuntimeGameDatabase host(path, &result);
    RuntimeGameDatabase tool(path, &result);
    RuntimeGameDatabase page(path, &result);
    const auto find = [](const RuntimeGameDatabase& library, const char* title) {
        for (const RuntimeGame& game : library.GetGames())
            if (game.title == QLatin1String(title))
                return std::optional<RuntimeGame>(game);
        return std::optional<RuntimeGame>();
    };
    const auto add = [](RuntimeGameDatabase& library, const char* title, int steamId) {
        auto game = std::make_unique<RuntimeGame>();
        game->title = QLatin1String(title);
        game->steam_id = steamId;
        ASSERT_EQ(library.AddGame(game, false), 0);
    };
    const std::uint64_t later = ((7ULL << 32) | 0xFFFFFFFBULL) + 1000;

    ASSERT_NO_FATAL_FAILURE(add(tool, "Added There", 4));
    tool.HideGame(*find(tool, "Hidden There"));
    RuntimeGame there = *find(tool, "Changed Twice");
    there.framerate_enabled = true;
    tool.UpdateGameProfile(there);
    tool.SetLastDetectionTime(later);
    ASSERT_EQ(tool.Save(), 0);

    RuntimeGame here = *find(host, "Changed Twice");
    here.tunara_enabled = true;
    host.UpdateGameProfile(here);
    ASSERT_NO_FATAL_FAILURE(add(host, "Added Here", 5));
    ASSERT_EQ(host.Save(), 0);
    const auto expect = [&](const RuntimeGameDatabase& library, bool tuning) {
        EXPECT_EQ(library.GetGames().size(), 5u);
        for (const char* title : {"Kept", "Hidden There", "Changed Twice", "Added There", "Added Here"})
            EXPECT_TRUE(find(library, title)) << title;
        EXPECT_TRUE(find(library, "Hidden There")->hidden);
        EXPECT_EQ(find(library, "Changed Twice")->tunara_enabled, tuning);
        EXPECT_EQ(find(library, "Changed Twice")->framerate_enabled, !tuning);
        EXPECT_EQ(library.GetLastDetectionTime(), later);
    };
    {
        SCOPED_TRACE("the host, and its file");
        expect(host, true);
        int again = -1;
        expect(RuntimeGameDatabase(path, &again), true);
    }
    {
        // The tool changed nothing since its save: it takes in the host's values.
        SCOPED_TRACE("the tool saving again");
        ASSERT_EQ(tool.Save(), 0);
        expect(tool, true);
    }
    {
        SCOPED_TRACE("a look");
        EXPECT_TRUE(page.TakeInChanges());
        expect(page, true);
        EXPECT_FALSE(page.TakeInChanges());
    }
}

// A page changes one part of a game's own settings from its copy of the
// game: the other parts stay as another program saved them meanwhile, not
// as the copy holds them.
TEST(GameLibraryFile, AChangeOfOnePartKeepsTheOthersAnotherProgramSaved)
{
    KxTest::TempMachine machine;
    const QString path = LibraryPath(machine);
    WriteFile(path, LibraryFile({GameObject("Alpha", 1)}));
    int result = -1;
    RuntimeGameDatabase host(path, &result);
    RuntimeGameDatabase other(path, &result);
    RuntimeGame copy = host.GetGames().at(0);

    RuntimeGame there = other.GetGames().at(0);
    there.framerate_enabled = true;
    other.UpdateGameProfile(there, RuntimeGameDatabase::FrameRatePart);
    ASSERT_EQ(other.Save(), 0);

    copy.tunara_enabled = true;
    host.UpdateGameProfile(copy, RuntimeGameDatabase::TuningPart);
    EXPECT_TRUE(host.GetGames().at(0).framerate_enabled) << "taken in before the change";
    ASSERT_EQ(host.Save(), 0);
    int again = -1;
    const RuntimeGame saved = RuntimeGameDatabase(path, &again).GetGames().at(0);
    EXPECT_TRUE(saved.tunara_enabled);
    EXPECT_TRUE(saved.framerate_enabled);
    EXPECT_TRUE(saved.profileCustomized);
}
