// What a screen reader is told of the gaming page in the real host, read
// and driven through the accessibility bus: with 60 games, only the games
// inside the list's view are showing, and on the tuning page only what is
// above the launcher's tile bar; an in-page dialog hides what it covers, and
// a press there does nothing and says so, until the dialog goes.
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "core/base/EventIds.h"
#include "platform/Shell.h"
#include "tests/support/HostAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Runtime_GameManager::RuntimeGame;
using Runtime_GameManager::RuntimeGameDatabase;

constexpr const char* kLongWait = "60000";
constexpr int kFailed = 1;

// The user's library as the host finds it: that many games of a store,
// "Title 01" on.
void SaveGames(int count)
{
    const auto folder = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    std::filesystem::create_directories(folder);
    int result = -1;
    RuntimeGameDatabase library(QString::fromStdString((folder / "gmdb.blb").string()), &result);
    for (int i = 1; i <= count; ++i) {
        auto game = std::make_unique<RuntimeGame>();
        game->title = QStringLiteral("Title %1").arg(i, 2, 10, QLatin1Char('0'));
        game->steam_id = 20000 + i;
        game->manual = true;
        ASSERT_EQ(library.AddGame(game, false), 0);
    }
    ASSERT_EQ(library.Save(), 0);
}

// Each object waited for and pressed in turn.
void Press(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const auto shown = KxTest::Access({"wait", name, "--timeout", kLongWait});
        ASSERT_EQ(shown.code, 0) << shown.output;
        const auto pressed = KxTest::Access({"press", name});
        ASSERT_EQ(pressed.code, 0) << pressed.output;
    }
}

// The launcher shown, then each object waited for and pressed in turn.
void ShowAndPress(std::initializer_list<const char*> names)
{
    ASSERT_TRUE(KxTest::RunningHost::Post(WMKX_SHOW, 12, 0));
    Press(names);
}

void WaitFor(const char* name)
{
    const auto shown = KxTest::Access({"wait", name, "--timeout", kLongWait});
    ASSERT_EQ(shown.code, 0) << shown.output;
}

bool Inside(const KxTest::ScreenRect& area, int x, int y)
{
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

std::string Text(const KxTest::ScreenRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The controls (buttons, check boxes, sliders) listed as showing whose names
// start with prefix, in the tree's order.
std::vector<std::string> ShownControls(const std::string& prefix)
{
    std::vector<std::string> names;
    const auto tree = KxTest::VisibleTree();
    if (tree)
        for (const auto& object : *tree)
            if ((object.role == "push button" || object.role == "check box" || object.role == "slider") &&
                object.NameStartsWith(prefix) && object.Has("showing"))
                names.push_back(object.name);
    return names;
}

// A game's tile: "Game N".
bool IsGame(const std::string& name)
{
    return name.size() > 5 && name.compare(0, 5, "Game ") == 0 &&
           name.find_first_not_of("0123456789", 5) == std::string::npos;
}

// The last (at most) count controls listed as showing under that prefix (of
// the games, only their tiles) have their centres, where a click lands,
// inside the view and above the tile bar: those nearest the view's end.
void ExpectShownInside(const std::string& prefix, const KxTest::ScreenRect& view, const KxTest::ScreenRect& bar,
                       std::size_t count)
{
    std::vector<std::string> names;
    for (std::string& name : ShownControls(prefix))
        if (prefix != "Game " || IsGame(name))
            names.push_back(std::move(name));
    EXPECT_FALSE(names.empty()) << prefix;
    if (names.size() > count)
        names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(count));
    for (const std::string& name : names) {
        const auto rect = KxTest::Locate(name);
        if (!rect)
            continue; // a name shared by several objects
        EXPECT_TRUE(Inside(view, rect->CentreX(), rect->CentreY()) && rect->CentreY() < bar.y)
            << name << " at " << Text(*rect) << ", the view at " << Text(view) << ", the tile bar at " << Text(bar);
    }
}

// The games' tiles that the host has made but does not show.
std::vector<std::string> UnshownGames()
{
    std::vector<std::string> unshown;
    const auto tree = KxTest::Access({"tree"});
    for (const auto& object : KxTest::ParseTree(tree.output))
        if (object.role == "push button" && IsGame(object.name) && !object.Has("showing"))
            unshown.push_back(object.name);
    return unshown;
}

TEST(GamingAccessHost, OnlyWhatIsInTheViewAndAboveTheTileBarShows)
{
    KxTest::TempMachine machine;
    ASSERT_NO_FATAL_FAILURE(SaveGames(60));
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming"}));
    ASSERT_NO_FATAL_FAILURE(WaitFor("Game 1"));
    const auto bar = KxTest::Locate("main app list");
    const auto list = KxTest::Locate("game manager game list scrollbar");
    ASSERT_TRUE(bar && list);
    ASSERT_NO_FATAL_FAILURE(ExpectShownInside("Game ", *list, *bar, 8));
    // Games below the view are made but not showing, and not located.
    const auto unshown = UnshownGames();
    ASSERT_FALSE(unshown.empty());
    const auto located = KxTest::Access({"locate", unshown.front()});
    EXPECT_EQ(located.code, kFailed) << located.output;
    EXPECT_NE(located.output.find("no visible object named \"" + unshown.front() +
                                  "\": it is not on the screen (out of its view or under another control)"),
              std::string::npos)
        << located.output;
    // The last game is not made at all.
    EXPECT_EQ(KxTest::Access({"locate", "Game 60"}).code, kFailed);

    // The tuning page: what lies below its view, under the tile bar, does
    // not show.
    ASSERT_NO_FATAL_FAILURE(
        Press({"Game 0", "Game Manager - Global Settings page button - 1", "Tunara Eula Accept Button"}));
    ASSERT_NO_FATAL_FAILURE(WaitFor("Tunara GPU Clock slider"));
    const auto tuning = KxTest::Locate("game manager tunara scrollbar");
    ASSERT_TRUE(tuning);
    ASSERT_NO_FATAL_FAILURE(ExpectShownInside("Tunara ", *tuning, *bar, 12));
    const auto power = KxTest::Access({"locate", "Tunara Power Control  slider"});
    EXPECT_EQ(power.code, kFailed) << power.output;
    EXPECT_NE(power.output.find("it is not on the screen"), std::string::npos) << power.output;
    EXPECT_EQ(host.Exit(), 0);
}

std::string Umd(const char* key)
{
    std::string output;
    KxTest::RunTool("kxdriver", {"umd", "0", key}, &output);
    return output.substr(0, output.find('\n'));
}

constexpr const char* kMorphological = "3d settings Morphological Filtering";
constexpr const char* kDialog = "Game Manager - Global Settings dialog";

// The Reset menu's "Graphics Settings" asks first, in a dialog over the
// page: nothing it covers shows, and a press there does nothing and fails;
// once the dialog goes, the same press switches the setting.
TEST(GamingAccessHost, AnInPageDialogCoversThePageUntilItGoes)
{
    KxTest::TempMachine machine;
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_NO_FATAL_FAILURE(ShowAndPress({"main app list - Gaming", "Game 0",
                                          "Game Manager - Global Settings - default button",
                                          "Game - reset menu - Graphics Settings"}));
    ASSERT_NO_FATAL_FAILURE(WaitFor("Game Manager - Global Settings dialog - dialog button - No"));
    const auto dialog = KxTest::Locate(kDialog);
    ASSERT_TRUE(dialog);
    // Only the dialog's own controls show where it lies.
    int own = 0;
    for (const std::string& name : ShownControls("")) {
        if (name.rfind(kDialog, 0) == 0) {
            ++own;
            continue;
        }
        const auto rect = KxTest::Locate(name);
        if (rect)
            EXPECT_FALSE(Inside(*dialog, rect->CentreX(), rect->CentreY())) << name << " shows under the dialog";
    }
    EXPECT_EQ(own, 2);
    ASSERT_EQ(Umd("MLF"), "0");
    const auto refused = KxTest::Access({"press", kMorphological});
    EXPECT_EQ(refused.code, kFailed) << refused.output;
    const std::string covered = "no visible object named \"" + std::string(kMorphological) + "\": a dialog covers it";
    EXPECT_NE(refused.output.find(covered), std::string::npos)
        << refused.output;

    ASSERT_NO_FATAL_FAILURE(Press({"Game Manager - Global Settings dialog - dialog button - No", kMorphological}));
    EXPECT_TRUE(KxTest::WaitUntil([] { return Umd("MLF") == "1"; }, 60000)) << Umd("MLF");
    EXPECT_EQ(host.Exit(), 0);
}

} // namespace
