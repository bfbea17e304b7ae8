// kxgames list: the library as the host would load it, and an exit code
// that tells whether the file could be read; kxgames detect: an exit code
// that tells whether the library was saved.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/support/TempMachine.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

TEST(GamesTool, ListEndsWith2WhenTheLibraryCannotBeRead)
{
    struct Case {
        const char* what;
        const char* content; // null: no file
        int exitCode;
        const char* shown;
    } cases[] = {
        {"no library", nullptr, 0, "library: "},
        {"a library", R"({"lst_dtc_tsmp_high": 0, "lst_dtc_tsmp_low": 0, "lst_rsch_data_release": 1, "games": [],
                          "engines": []})",
         0, "library: "},
        {"not JSON", "gmdb", 2, "cannot be read"},
        {"no detection time", R"({"games": []})", 2, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const std::string path =
            ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString() + "/gmdb.blb";
        if (c.content)
            ASSERT_TRUE(Platform::WriteFileAtomic(path, c.content));
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxgames", {"list"}, &output), c.exitCode) << output;
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        // A listing changes nothing: an unreadable file stays where it is.
        if (c.content)
            EXPECT_EQ(Platform::ReadFile(path), c.content);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            files += entry.path().filename().string().starts_with("gmdb.blb");
        EXPECT_EQ(files, c.content ? 1u : 0u) << "nothing set aside";
        ServiceLocator::DestroyAll();
    }
}

// An unreadable library in a folder linked out of the machine is never moved
// there: the file outside keeps its name.
TEST(GamesTool, NothingIsSetAsideThroughALinkedFolder)
{
    KxTest::TempMachine machine;
    const std::filesystem::path data = ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString();
    const std::filesystem::path outside = machine.Root().parent_path() / (machine.Root().filename().string() + "-out");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(Platform::WriteFileAtomic(outside / "gmdb.blb", "gmdb"));
    std::filesystem::remove_all(data);
    std::filesystem::create_directory_symlink(outside, data);
    for (const char* command : {"list", "detect"}) {
        SCOPED_TRACE(command);
        KxTest::RunTool("kxgames", {command});
        EXPECT_EQ(Platform::ReadFile(outside / "gmdb.blb"), "gmdb");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1)
            << "nothing moved or made outside";
    }
    std::filesystem::remove_all(outside);
    ServiceLocator::DestroyAll();
}

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;
namespace fs = std::filesystem;

std::string LibraryPath()
{
    return ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString() + "/gmdb.blb";
}

// A file where the data folder's parent would be: no data folder can be made.
void MakeDataFolderImpossible()
{
    const fs::path local = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData);
    fs::create_directories(local);
    ASSERT_TRUE(Platform::WriteFileAtomic(local / "Ovrin", "not a folder"));
}

std::string Read(const fs::path& path)
{
    return Platform::ReadFile(path).value_or(std::string());
}

// A stored library of large games and a last one whose arguments leave the
// file 100 bytes short of what the host reads: one more game passes the
// bound.
void FillLibraryToTheBound()
{
    int result = -1;
    RuntimeGameDatabase library(QString::fromStdString(LibraryPath()), &result);
    // Every game of one size (numbers of five digits), found by its store id
    // alone: no detection changes it.
    const auto add = [&library](int n, int argumentsLength) {
        auto game = std::make_unique<RuntimeGame>();
        const QString number = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
        game->title = QStringLiteral("Filler ") + number;
        game->steam_id = 10000 + n;
        game->arguments = QString(argumentsLength, QLatin1Char('a'));
        return library.AddGame(game, true);
    };
    const auto saved = [&library] {
        EXPECT_EQ(library.Save(), 0);
        return qint64(Read(LibraryPath()).size());
    };
    constexpr int kArguments = 16000;
    ASSERT_EQ(add(0, kArguments), 0);
    const qint64 one = saved();
    ASSERT_EQ(add(1, kArguments), 0);
    const qint64 two = saved();
    const qint64 perGame = two - one;
    const int games = 2 + int((RuntimeGameDatabase::MaxFileSize - two - 1000) / perGame);
    for (int n = 2; n < games; ++n)
        ASSERT_EQ(add(n, kArguments), 0);
    ASSERT_EQ(add(games, 1), 0);
    const qint64 left = RuntimeGameDatabase::MaxFileSize - saved();
    ASSERT_GT(left, 100);
    ASSERT_EQ(add(games, int(1 + left - 100)), -2);
    ASSERT_EQ(saved(), RuntimeGameDatabase::MaxFileSize - 100);
}

// The data folder is a link to a folder outside the machine.
void LinkDataFolderOut(const fs::path& outside)
{
    const fs::path folder = fs::path(LibraryPath()).parent_path();
    fs::remove_all(folder);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, folder);
}

// A detection whose library cannot be saved says so and ends with 1; the
// file keeps what it had.
TEST(GamesTool, DetectEndsWith1WhenTheLibraryIsNotSaved)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& outside)> prepare;
        const char* reason;
    } cases[] = {
        {"a library at the bound", [](const fs::path&) { FillLibraryToTheBound(); },
         "would be larger than the 16777216 bytes the host reads"},
        {"a data folder linked out of the machine", LinkDataFolderOut, "could not be written there"},
        {"no data folder (a file in the place of its parent)", [](const fs::path&) { MakeDataFolderImpossible(); },
         "no data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path outside = machine.Root().parent_path() / (machine.Root().filename().string() + "-outside");
        c.prepare(outside);
        const std::string before = Read(LibraryPath());
        // One game to find, which the library lacks.
        const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 20997";
        ASSERT_TRUE(Platform::Registry::CreateKey(Platform::Hive::LocalMachine, entry));
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, entry, "DisplayName",
                                                 Platform::RegValue::String("Somewhere")));
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxgames", {"detect", "force"}, &output), 1) << output.substr(0, 2000);
        output = output.substr(0, 2000);
        EXPECT_NE(output.find("saved after the detection"), std::string::npos) << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_EQ(output.find("last detection:"), std::string::npos) << "no library listed as if saved\n" << output;
        EXPECT_TRUE(Read(LibraryPath()) == before);
        EXPECT_TRUE(!fs::exists(outside) || fs::is_empty(outside));
        EXPECT_FALSE(fs::exists("/gmdb.blb")) << "a library written outside the machine";
        fs::remove_all(outside);
        ServiceLocator::DestroyAll();
    }
}

// A library entry that cannot be read: list and detect say which and why,
// list the others and keep it in the file as it was; its game is not
// counted as found, so an ordinary detection looks for it again (in the
// view the entry names) although the library's detection time is later than
// the uninstall key.
TEST(GamesTool, AnUnreadableEntryIsSaidKeptAndLookedForAgain)
{
    KxTest::TempMachine machine;
    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 20090";
    ASSERT_TRUE(Platform::Registry::CreateKey(Platform::Hive::LocalMachine, entry));
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, entry, "DisplayName",
                                             Platform::RegValue::String("Ironwood Rally")));
    // Stored by an earlier detection, later than the key: no ordinary
    // detection would read the key again.
    const std::uint64_t detected = *Platform::Registry::LastWriteTime(Platform::Hive::LocalMachine,
                                                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall") +
                                   10'000'000;
    const auto game = [](const char* title, int steamId, int view, const char* installerId) {
        RuntimeGame record;
        record.title = QLatin1String(title);
        record.steam_id = steamId;
        record.uninstall_location = view;
        record.installer_id = QLatin1String(installerId);
        QJsonObject object;
        record.ToJson(object);
        return object;
    };
    QJsonObject broken = game("Ironwood Rally", 20090, 0, "Steam App 20090");
    broken.remove("arguments");
    const QJsonObject library{
        {"lst_dtc_tsmp_high", int(std::uint32_t(detected >> 32))},
        {"lst_dtc_tsmp_low", int(std::uint32_t(detected))},
        {"lst_rsch_data_release", 1},
        {"games", QJsonArray{game("Harbor Lights", 20010, -1, ""), broken}},
        {"engines", QJsonArray{}},
    };
    fs::create_directories(fs::path(LibraryPath()).parent_path());
    ASSERT_TRUE(Platform::WriteFileAtomic(LibraryPath(), QJsonDocument(library).toJson().toStdString()));
    const std::string said = "kxgames: game entry 2 \"Ironwood Rally\" of " + LibraryPath() +
                             " cannot be read: no \"arguments\"; it is kept as it is";

    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxgames", {"list"}, &output), 2) << output;
    EXPECT_NE(output.find("games: 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("unreadable entries: 1\nentry 2 Ironwood Rally\n    no \"arguments\"\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(said), std::string::npos) << output;

    // The known-games release of the file stays: the detection is an ordinary one.
    EXPECT_EQ(KxTest::RunTool("kxgames", {"detect"}, &output), 0) << output;
    EXPECT_NE(output.find(said), std::string::npos) << output;
    EXPECT_NE(output.find("games: 2\n"), std::string::npos) << output;
    const size_t found = output.find("Ironwood Rally\n    steam 20090");
    EXPECT_NE(found, std::string::npos) << "found again\n" << output;
    const QJsonArray stored =
        QJsonDocument::fromJson(QByteArray::fromStdString(Read(LibraryPath()))).object().value("games").toArray();
    EXPECT_EQ(stored.size(), 3);
    EXPECT_TRUE(stored.contains(broken)) << "kept as it was";
    ServiceLocator::DestroyAll();
}

} // namespace
