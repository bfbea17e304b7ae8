// A tour of the launcher in the real host, as a user makes it with the
// pointer through the X server: every page (the home tiles and the footer's
// pages) reached from every other, by the tile bar and the footer, with the
// launcher closed by its close button and shown again on the way (where the
// host unloads, after the UI thread has ended and built the launcher anew:
// the tour goes on through accessibility on the new one). After
// each step the page asked for is the one the host shows (its accessible
// objects), no other page shows with it, and its area on the screen is
// drawn as it was at the page's first showing. Neither the host's QML nor
// its image providers may warn on the way. Once with the pages built as
// they are first shown, once with everything built as the host starts.
#include "core/base/EventIds.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/ScreenGrab.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/HostAccess.h"
#include "tests/support/ScreenPictures.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr int kLauncherShell = 12;
constexpr const char* kScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHomeButton = "main app list - home";
constexpr const char* kCloseButton = "close button";
// A page's first showing draws more than this share of its area (text on
// its background at least); an empty one draws nothing.
constexpr double kDrawn = 0.002;

struct Page {
    const char* title;
    // The beginning of the accessible name the page's content shows by.
    const char* marker;
    // The tile of the tile bar, or the footer's button, that opens it.
    const char* control;
    bool footer;
};

// The pages of the default machine's launcher.
const std::vector<Page> kPages = {
    {"Gaming", "Game Manager - game list - description - ", "main app list - Gaming", false},
    {"Video", "Video App - description - ", "main app list - Video", false},
    {"Display", "Display App - description - ", "main app list - Display", false},
    {"System", "Information App", "main app list - System", false},
    {"Updates", "Driver update page", "driver update button", true},
    {"Preferences", "Preference page", "pref button", true},
    {"Notifications", "Notification page", "notify button", true},
};

constexpr int kUpdates = 4;
constexpr int kPreferences = 5;

// Every ordered pair of pages once: an Euler circuit of the complete
// directed graph on n pages, from page 0 back to page 0.
std::vector<int> EveryPairOnce(int n)
{
    std::vector<std::vector<int>> left(n);
    for (int from = 0; from < n; ++from)
        for (int to = n - 1; to >= 0; --to)
            if (to != from)
                left[from].push_back(to);
    std::vector<int> stack{0};
    std::vector<int> circuit;
    while (!stack.empty()) {
        const int at = stack.back();
        if (left[at].empty()) {
            circuit.push_back(at);
            stack.pop_back();
        } else {
            stack.push_back(left[at].back());
            left[at].pop_back();
        }
    }
    return {circuit.rbegin(), circuit.rend()};
}

class Tour {
public:
    Tour(KxTest::XInput& input, std::string errorFile, std::string mode)
        : input_(input), errorFile_(std::move(errorFile)), mode_(std::move(mode))
    {
    }

    // The pointer clicks the visible control, then leaves the window, so
    // that no hover or tooltip marks a picture. The tile bar has two places
    // (on top at home and under the footer's pages, at the bottom edge under
    // a tile's page): a control's place is found once for each.
    ::testing::AssertionResult Click(const std::string& name, bool tileBarOnTop)
    {
        const std::string key = name + (tileBarOnTop ? "@top" : "@bottom");
        auto known = places_.find(key);
        if (known == places_.end()) {
            // The bar moves between its places: the control is taken where
            // it stays.
            std::optional<KxTest::ScreenRect> rect;
            std::optional<KxTest::ScreenRect> before;
            const bool still = KxTest::WaitUntil(
                [&] {
                    before = rect;
                    rect = KxTest::Locate(name);
                    return rect && before && *rect == *before;
                },
                30000);
            if (!still)
                return ::testing::AssertionFailure() << "no visible " << name << " at rest";
            known = places_.emplace(key, *rect).first;
        }
        input_.Click(known->second.CentreX(), known->second.CentreY());
        input_.MoveTo(0, 0);
        return ::testing::AssertionSuccess();
    }

    // The home page: the tile bar on top, no page.
    ::testing::AssertionResult WaitForHome()
    {
        std::string shown;
        if (KxTest::WaitUntil([&] { return Showing(-1, shown); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "home is not shown: " << shown;
    }

    // From the page shown (or home, -1) to the page asked for, by the tile
    // bar or, from a page of a tile, home and the footer.
    ::testing::AssertionResult Go(int from, int to)
    {
        const Page& page = kPages[to];
        const bool onTile = from >= 0 && !kPages[from].footer;
        if (page.footer && onTile) {
            if (auto home = Click(kHomeButton, false); !home)
                return home;
            // The page flies out before the host is asked for home.
            const auto& first = firstPictures_[from];
            const KxTest::ScreenRect& where = first.first;
            const QImage& picture = first.second;
            KxTest::WaitUntil([&] {
                return !KxTest::LooksLike(Platform::GrabScreenArea(where.x, where.y, where.width, where.height), picture);
            });
            if (auto home = WaitForHome(); !home)
                return home << " (on the way from " << kPages[from].title << " to " << page.title << ")";
        }
        if (auto clicked = Click(page.control, !onTile || page.footer); !clicked)
            return clicked;
        if (auto reached = Reached(to); !reached)
            return reached << " (" << page.title << " asked for " << From(from) << ")";
        return ::testing::AssertionSuccess();
    }

    // The page asked for shows alone, drawn as at its first showing, and
    // the host warned of nothing on the way.
    ::testing::AssertionResult Reached(int to)
    {
        std::string shown;
        const auto showing = [&] { return KxTest::WaitUntil([&] { return Showing(to, shown); }, 30000); };
        // A page shown before is known by its picture, which is cheap to
        // take: the host is asked what it shows once the page came to rest.
        const bool first = firstPictures_.count(to) == 0;
        if (first && !showing())
            return ::testing::AssertionFailure() << shown;
        if (auto drawn = Drawn(to); !drawn)
            return drawn;
        if (!first && !showing())
            return ::testing::AssertionFailure() << shown;
        return NoQmlWarning();
    }

    // A page opened by a control on another page of the footer: shown,
    // drawn, its footer button marked (selected) and no other one marked
    // or holding the focus.
    ::testing::AssertionResult Follow(const std::string& control, int to)
    {
        if (auto clicked = Click(control, true); !clicked)
            return clicked;
        if (auto reached = Reached(to); !reached)
            return reached << " (reached by " << control << ")";
        const auto tree = KxTest::VisibleTree();
        if (!tree)
            return ::testing::AssertionFailure() << "no answer from the host";
        for (const auto& object : *tree)
            for (const Page& page : kPages) {
                if (!page.footer || object.name != page.control)
                    continue;
                const bool shown = &page == &kPages[to];
                if ((object.Has("focused") && !shown) || object.Has("selected") != shown)
                    return ::testing::AssertionFailure()
                           << "the footer " << (shown ? "does not mark " : "marks ") << page.title << " while "
                           << kPages[to].title << " shows";
            }
        return ::testing::AssertionSuccess();
    }

    // The close button, then the launcher shown again, on its home page;
    // with rebuilt, once the UI thread has ended and built the launcher anew.
    ::testing::AssertionResult CloseAndShow(bool rebuilt)
    {
        const std::optional<Platform::Hwnd> before = LauncherHandle();
        if (auto clicked = Click(kCloseButton, true); !clicked)
            return clicked;
        bool gone = KxTest::WaitUntil([] {
            const auto tree = KxTest::VisibleTree();
            if (!tree)
                return false;
            for (const auto& object : *tree)
                if (object.name == "kx-launcher")
                    return false;
            return true;
        });
        if (!gone)
            return ::testing::AssertionFailure() << "the launcher stays after its close button";
        const auto anew = [&] {
            const auto now = LauncherHandle();
            return now && now != before;
        };
        if (rebuilt && !KxTest::WaitUntil(anew, 60000))
            return ::testing::AssertionFailure() << "the launcher was not built anew";
        if (!KxTest::RunningHost::Post(WMKX_SHOW, kLauncherShell, 0))
            return ::testing::AssertionFailure() << "no host to show the launcher";
        return WaitForHome();
    }

    ::testing::AssertionResult NoQmlWarning() const
    {
        std::ifstream in(errorFile_);
        for (std::string line; std::getline(in, line);)
            if (line.find(".qml:") != std::string::npos || line.find("QML ") != std::string::npos ||
                line.find("Failed to get image") != std::string::npos)
                return ::testing::AssertionFailure() << "the host warned: " << line;
        return ::testing::AssertionSuccess();
    }

private:
    static std::string From(int from) { return from < 0 ? "from home" : std::string("from ") + kPages[from].title; }

    // The launcher's window on the desktop; a new one once it is built anew.
    static std::optional<Platform::Hwnd> LauncherHandle()
    {
        const auto window = KxTest::LauncherWindow();
        return window ? std::optional<Platform::Hwnd>(window->hwnd) : std::nullopt;
    }

    // Whether the host shows the page (or home for -1) and no other page;
    // shown says what it shows.
    bool Showing(int wanted, std::string& shown)
    {
        const auto tree = KxTest::VisibleTree();
        if (!tree) {
            shown = "no answer from the host";
            return false;
        }
        // A page's controls are named after it: its first object, which
        // holds them, stands for it.
        std::vector<int> pages;
        bool tileBarOnTop = true;
        for (const auto& object : *tree) {
            if (object.name == kHomeButton)
                tileBarOnTop = false;
            for (int i = 0; i < static_cast<int>(kPages.size()); ++i)
                if (object.NameStartsWith(kPages[i].marker) &&
                    std::find(pages.begin(), pages.end(), i) == pages.end()) {
                    pages.push_back(i);
                    markers_[i] = object.name;
                }
        }
        shown.clear();
        for (int i : pages)
            shown += std::string(shown.empty() ? "" : " and ") + kPages[i].title;
        if (shown.empty())
            shown = tileBarOnTop ? "home" : "no page";
        shown = "the host shows " + shown;
        if (wanted < 0)
            return pages.empty() && tileBarOnTop;
        return pages.size() == 1 && pages.front() == wanted;
    }

    // A picture of the page's area once it has come to rest: the page
    // stays where it is, and nothing moved in its area for a second.
    std::optional<QImage> RestingPicture(int page, KxTest::ScreenRect& where)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        auto rect = KxTest::Locate(markers_[page]);
        while (rect && Clock::now() < deadline) {
            QImage last = Platform::GrabScreenArea(rect->x, rect->y, rect->width, rect->height);
            auto since = Clock::now();
            while (Clock::now() - since < std::chrono::seconds(1) && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const QImage picture = Platform::GrabScreenArea(rect->x, rect->y, rect->width, rect->height);
                if (picture != last) {
                    last = picture;
                    since = Clock::now();
                }
            }
            const auto now = KxTest::Locate(markers_[page]);
            if (now && *now == *rect) {
                where = *rect;
                return last;
            }
            rect = now;
        }
        return std::nullopt;
    }

    // The page's area shows the page: drawn, and as at its first showing.
    ::testing::AssertionResult Drawn(int page)
    {
        auto first = firstPictures_.find(page);
        if (first == firstPictures_.end()) {
            KxTest::ScreenRect where;
            const auto picture = RestingPicture(page, where);
            if (!picture)
                return ::testing::AssertionFailure() << kPages[page].title << " never comes to rest";
            if (KxTest::DrawnPixels(*picture) < kDrawn * picture->width() * picture->height())
                return Keep(*picture, page, "empty") << kPages[page].title << " is empty at its first showing";
            firstPictures_[page] = {where, *picture};
            return ::testing::AssertionSuccess();
        }
        const KxTest::ScreenRect& where = first->second.first;
        const QImage& expected = first->second.second;
        QImage shown;
        const bool same = KxTest::WaitUntil(
            [&] {
                shown = Platform::GrabScreenArea(where.x, where.y, where.width, where.height);
                return KxTest::LooksLike(shown, expected);
            },
            15000);
        if (same)
            return ::testing::AssertionSuccess();
        Keep(expected, page, "first");
        return Keep(shown, page, "now") << kPages[page].title << " is drawn otherwise than at its first showing ("
                                        << KxTest::DifferingPixels(shown, expected) << " pixels differ of the "
                                        << KxTest::DrawnPixels(expected) << " it drew)";
    }

    // Keeps a picture for the one who reads the failure.
    ::testing::AssertionResult Keep(const QImage& picture, int page, const char* what) const
    {
        const fs::path path = fs::temp_directory_path() /
                              ("launcher-tour-" + mode_ + "-" + kPages[page].title + "-" + what + ".png");
        picture.save(QString::fromStdString(path.string()));
        return ::testing::AssertionFailure() << "(picture: " << path.string() << ") ";
    }

    KxTest::XInput& input_;
    std::string errorFile_;
    std::string mode_;
    std::map<int, std::string> markers_;
    std::map<std::string, KxTest::ScreenRect> places_;
    std::map<int, std::pair<KxTest::ScreenRect, QImage>> firstPictures_;
};

// The host on the test's machine root (which the test fills first), its
// launcher shown on its home page, driven through the X server; at the
// end it warned of nothing and exits cleanly.
class TourHost : public ::testing::Test {
protected:
    void ShowLauncher(const std::string& mode)
    {
        ASSERT_TRUE(input.Available()) << input.Error();
        errors = (Platform::MachineRoot() / "host-errors.txt").string();
        host.emplace(60000, errors);
        ASSERT_TRUE(host->Started());
        ASSERT_TRUE(host->Post(WMKX_SHOW, kLauncherShell, 0));
        tour.emplace(input, errors, mode);
        ASSERT_TRUE(tour->WaitForHome());
    }

    void EndsClean()
    {
        EXPECT_TRUE(tour->NoQmlWarning());
        EXPECT_EQ(host->Exit(), 0);
        EXPECT_TRUE(tour->NoQmlWarning()) << "as the host ended";
    }

    KxTest::TempMachine machine;
    KxTest::XInput input;
    std::string errors;
    std::optional<KxTest::RunningHost> host;
    std::optional<Tour> tour;
};

using LauncherTour = TourHost;
using LauncherAtRest = TourHost;

// rebuilt: the host ends its UI thread soon after the launcher closes and
// builds the launcher anew before it shows again.
void TourEveryPage(Tour& tour, bool rebuilt)
{
    const std::vector<int> circuit = EveryPairOnce(static_cast<int>(kPages.size()));
    int from = -1;
    for (std::size_t step = 0; step < circuit.size(); ++step) {
        // Half way, the launcher closes and comes back on its home page;
        // the page it showed is opened again from there.
        if (step == circuit.size() / 2) {
            ASSERT_TRUE(tour.CloseAndShow(rebuilt)) << "after " << step << " steps";
            ASSERT_TRUE(tour.Go(-1, from)) << "step " << step << ", after the launcher came back";
        }
        ASSERT_TRUE(tour.Go(from, circuit[step])) << "step " << step;
        from = circuit[step];
    }
    // The preferences' "Install Now" leads to the updates page.
    ASSERT_TRUE(tour.Go(from, kPreferences));
    EXPECT_TRUE(tour.Follow("go to driver update button", kUpdates));
}

// A picture of the area once nothing moved in it for a while (a second
// unless told).
std::optional<QImage> RestingArea(const KxTest::ScreenRect& where,
                                  std::chrono::milliseconds still = std::chrono::seconds(1))
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    QImage last = Platform::GrabScreenArea(where.x, where.y, where.width, where.height);
    auto since = Clock::now();
    while (Clock::now() < deadline) {
        if (Clock::now() - since >= still)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const QImage picture = Platform::GrabScreenArea(where.x, where.y, where.width, where.height);
        if (picture != last) {
            last = picture;
            since = Clock::now();
        }
    }
    return std::nullopt;
}

// The close button, clicked by the pointer, hides the launcher while the
// pointer is on it; shown again with the pointer away, the launcher draws
// the button at rest, as at its first showing: neither in its hover look nor
// marked as holding the keyboard. Twice, the second time after the button
// had been at rest again.
TEST_F(LauncherAtRest, TheCloseButtonIsAtRestAfterAHideAndShow)
{
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("at-rest"));
    input.MoveTo(0, 0);
    auto where = KxTest::Locate(kCloseButton);
    ASSERT_TRUE(where);
    // The button's glow reaches beyond it.
    where->x -= where->width / 2;
    where->y -= where->height / 2;
    where->width *= 2;
    where->height *= 2;
    const auto atRest = RestingArea(*where);
    ASSERT_TRUE(atRest) << "the close button never comes to rest";
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(tour->CloseAndShow(false)) << "round " << round;
        QImage shown;
        const bool same = KxTest::WaitUntil(
            [&] {
                shown = Platform::GrabScreenArea(where->x, where->y, where->width, where->height);
                return KxTest::DifferingPixels(shown, *atRest) == 0;
            },
            15000);
        EXPECT_TRUE(same) << "round " << round << ": " << KxTest::DifferingPixels(shown, *atRest)
                          << " pixels of the close button differ from its look at rest";
    }
    EndsClean();
}

std::string Said(const KxTest::AccessObject& object)
{
    return object.role + " \"" + object.name + "\"";
}

// Whether a control the page lists (role, name and states) took the
// keyboard: itself, or a part of it (a drop-down's button) named after it.
bool Reached(const std::vector<std::string>& reached, const std::string& control)
{
    const std::string prefix = control.substr(control.find('"'), control.rfind('"') - control.find('"'));
    return std::any_of(reached.begin(), reached.end(), [&](const std::string& said) {
        return said.find(prefix) != std::string::npos;
    });
}

// Where the object of that name shows, in screen pixels.
std::optional<KxTest::ScreenRect> Shown(const std::string& name)
{
    return KxTest::Locate(name);
}

// Whether inner lies in outer, give or take the rounding of a scaled size.
bool Inside(const KxTest::ScreenRect& inner, const KxTest::ScreenRect& outer)
{
    constexpr int slack = 2;
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.width <= outer.x + outer.width + slack &&
           inner.y + inner.height <= outer.y + outer.height + slack;
}

std::string Text(const KxTest::ScreenRect& rect)
{
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height);
}

// What a round of Tab checks besides every control the page shows at its
// start: every named control the page lists, shown or scrolled out of its
// view (allListed: read from the whole tree, an object out of sight being
// one that kxaccess places off the screen, not a hidden one), and at least
// one such control out of sight at the start; the controls of these names,
// which a view makes only as it scrolls to them; and the games of the game
// list, in their order. A round may tour a part of the page: it ends
// before the control stopAt (or back at its first), and checks of the
// controls the page lists only those that expected keeps; or half of it,
// split at the middle one of the controls it lists (in the tree's order,
// which Tab need not follow): 1 from its start to that control, 2 from
// that control, the keyboard brought there by Tab alone, round to the
// page's first. The second half checks that every listed control is
// reached by Tab, the first its own Tabs only.
struct TabChecks {
    bool allListed = false;
    std::vector<std::string> mustReach;
    // A control that stands above the page's content and is reached before
    // each of its controls.
    std::string heading;
    std::string stopAt;
    std::function<bool(const std::string& name)> expected;
    int half = 0;
};

// The object that has the keyboard after a Tab (or another key) moved it
// from last: once another object has it, or after a moment, where it stays
// (as on a dialog's one button).
std::optional<KxTest::FocusedObject> FocusAfterKey(const std::string& last)
{
    std::optional<KxTest::FocusedObject> focused;
    KxTest::WaitUntil(
        [&] {
            focused = KxTest::Focused();
            return focused && Said(focused->object) != last;
        },
        3000);
    return focused;
}

// Whether kxaccess places the object of that name, which it does not list
// as visible, out of its view or under another control (rather than hidden).
bool OutOfSight(const std::string& name)
{
    const auto located = KxTest::Access({"locate", name});
    return located.code != 0 && located.output.find("it is not on the screen") != std::string::npos;
}

// The games of a focus sequence ("Game 1" on) come in the list's order.
void GamesInListOrder(const std::vector<std::string>& reached)
{
    int lastGame = -1;
    for (const auto& said : reached) {
        const std::string prefix = "push button \"Game ";
        if (said.compare(0, prefix.size(), prefix) != 0 || said.size() < prefix.size() + 2 ||
            !std::isdigit(static_cast<unsigned char>(said[prefix.size()])))
            continue;
        const int game = std::atoi(said.c_str() + prefix.size());
        EXPECT_GT(game, lastGame) << "Tab reached " << said << " after Game " << lastGame;
        lastGame = game;
    }
}

// One round of Tab through the X server over the launcher showing a page
// (the page's content is the first object named after its marker): each
// object that takes the keyboard is said by accessibility, lies whole in the
// window and in the view that holds it, and its area on the screen changes
// (its focus shows); every named control the page lists as focusable and
// enabled takes the keyboard on the way. The tree is read once per page, for
// its controls; per Tab, once the window has come to rest, only the object
// that took the keyboard, where it is and its view (kxaccess focused, read
// once). At the end, reached holds the page's focus sequence for the checks
// of the whole round.
void TabRound(KxTest::XInput& input, const std::string& marker, const TabChecks& checks = {})
{
    constexpr auto kStill = std::chrono::milliseconds(600);
    constexpr int kMaxTabs = 400;
    const auto launcher = Shown("kx-launcher");
    ASSERT_TRUE(launcher);
    auto before = RestingArea(*launcher);
    ASSERT_TRUE(before) << "the launcher never comes to rest";
    std::vector<std::string> controls;
    {
        std::optional<std::vector<KxTest::AccessObject>> tree;
        if (checks.allListed) {
            const auto whole = KxTest::Access({"tree"});
            ASSERT_EQ(whole.code, 0) << whole.output;
            tree = KxTest::ParseTree(whole.output);
        } else {
            tree = KxTest::VisibleTree();
        }
        ASSERT_TRUE(tree);
        int depth = -1;
        int outOfSight = 0;
        for (const auto& object : *tree) {
            if (depth >= 0 && object.depth <= depth)
                break;
            if (depth < 0) {
                if (object.NameStartsWith(marker) && object.Has("visible"))
                    depth = object.depth;
                continue;
            }
            // Scroll bars move by the wheel, the pointer and the keys that
            // no control takes.
            if (!object.Has("focusable") || !object.Has("enabled") || object.name.empty() ||
                object.role == "scroll bar")
                continue;
            if (checks.expected && !checks.expected(object.name))
                continue;
            if (!object.Has("showing") && !(checks.allListed && (object.Has("visible") || OutOfSight(object.name))))
                continue;
            outOfSight += object.Has("showing") ? 0 : 1;
            std::string states;
            for (const auto& state : object.states)
                states += (states.empty() ? "" : ",") + state;
            controls.push_back(Said(object) + " [" + states + "]");
        }
        ASSERT_GE(depth, 0) << "nothing shows as " << marker;
        if (checks.allListed)
            EXPECT_GT(outOfSight, 0) << "no control of " << marker << " lies out of sight: the page fits";
    }
    std::string stopAt = checks.stopAt;
    std::vector<std::string> reached;
    if (checks.half != 0) {
        ASSERT_GE(controls.size(), 2U) << marker << " lists too few controls to tour in halves";
        const std::size_t middle = controls.size() / 2;
        const std::string split = controls[middle];
        if (checks.half == 1) {
            stopAt = split;
            controls.clear();
        } else {
            // Tab alone to the middle control, then back a step for the
            // round to come to it; the round ends at the page's first.
            std::string said;
            for (int tab = 0; tab < kMaxTabs && !Reached({said}, split); ++tab) {
                ASSERT_TRUE(input.Key("Tab"));
                const auto focused = FocusAfterKey(said);
                ASSERT_TRUE(focused) << "after Tab " << tab << " no object has the keyboard";
                ASSERT_FALSE(tab > 0 && Said(focused->object) == stopAt) << "Tab never comes to " << split;
                said = Said(focused->object);
                reached.push_back(said);
                if (tab == 0)
                    stopAt = said;
            }
            ASSERT_TRUE(input.Key("Shift+Tab"));
            ASSERT_TRUE(FocusAfterKey(said)) << "after Shift+Tab no object has the keyboard";
            before = RestingArea(*launcher);
            ASSERT_TRUE(before) << "the launcher never comes to rest";
        }
    }
    for (const auto& name : checks.mustReach)
        controls.push_back("push button \"" + name + "\"");

    std::map<std::string, KxTest::ScreenRect> views;
    // The object that had the keyboard before, and where it was.
    std::optional<std::pair<std::string, KxTest::ScreenRect>> previous;
    std::string first;
    std::string last;
    for (int tab = 0; tab < kMaxTabs; ++tab) {
        ASSERT_TRUE(input.Key("Tab"));
        // The keyboard's move shows: once the window changed and came to
        // rest (its view scrolled), one read says which object has the
        // keyboard and where. One that has not moved yet (or stays, as on
        // a dialog's one button) is waited for, and read again at rest.
        KxTest::WaitUntil(
            [&] {
                return Platform::GrabScreenArea(launcher->x, launcher->y, launcher->width, launcher->height) !=
                       *before;
            },
            3000);
        auto picture = RestingArea(*launcher, kStill);
        ASSERT_TRUE(picture) << "after Tab " << tab << " the launcher never comes to rest";
        auto now = KxTest::Focused();
        if (!now || Said(now->object) == last) {
            ASSERT_TRUE(FocusAfterKey(last)) << "after Tab " << tab << " no object has the keyboard";
            picture = RestingArea(*launcher, kStill);
            ASSERT_TRUE(picture) << "after Tab " << tab << " the launcher never comes to rest";
            now = KxTest::Focused();
        }
        ASSERT_TRUE(now) << "after Tab " << tab << " no object has the keyboard";
        const std::string said = Said(now->object);
        // Round once: back at the first, or at the end of the part toured.
        if ((tab > 0 && said == first) || (!stopAt.empty() && Reached({said}, stopAt)))
            break;
        if (tab == 0)
            first = said;
        last = said;
        reached.push_back(said);
        const auto where = now->place;
        EXPECT_TRUE(where) << said << " (Tab " << tab << ") is not found on the screen";
        if (!where) {
            previous.reset();
            continue;
        }
        EXPECT_TRUE(Inside(*where, *launcher))
            << said << " (Tab " << tab << ") at " << Text(*where) << " lies out of the window at " << Text(*launcher);
        const std::string& view = now->view;
        if (!view.empty()) {
            auto known = views.find(view);
            if (known == views.end()) {
                if (const auto rect = now->viewPlace)
                    known = views.emplace(view, *rect).first;
            }
            if (known != views.end())
                EXPECT_TRUE(Inside(*where, known->second)) << said << " (Tab " << tab << ") at " << Text(*where)
                                                           << " lies out of its view \"" << view << "\" at "
                                                           << Text(known->second);
        }
        const QRect area = QRect(where->x - launcher->x, where->y - launcher->y, where->width, where->height)
                               .intersected(picture->rect());
        int differing = KxTest::DifferingPixels(picture->copy(area), before->copy(area));
        // A view that scrolled by the step from the previous object to this
        // one brought this one where the previous one was: it is compared
        // with its own place before the Tab.
        if (differing == 0 && previous) {
            if (const auto then = Shown(previous->first)) {
                const QRect was = area.translated(previous->second.x - then->x, previous->second.y - then->y);
                differing = before->rect().contains(was) ? KxTest::DifferingPixels(picture->copy(area), before->copy(was))
                                                         : 1;
            }
        }
        EXPECT_GT(differing, 0) << said << " (Tab " << tab << ") holds the keyboard and nothing shows it";
        before = picture;
        previous = std::make_pair(now->object.name, *where);
    }
    // The checks of the page's whole focus sequence.
    for (const auto& control : controls)
        EXPECT_TRUE(Reached(reached, control)) << control << " is never reached by Tab";
    GamesInListOrder(reached);
    if (!checks.heading.empty()) {
        const std::string heading = "push button \"" + checks.heading + "\"";
        const auto at = std::find(reached.begin(), reached.end(), heading);
        ASSERT_NE(at, reached.end()) << heading << " is never reached by Tab";
        const std::vector<std::string> ahead(reached.begin(), at);
        for (const auto& control : controls)
            EXPECT_FALSE(Reached(ahead, control))
                << control << " is reached by Tab before " << heading << ", which stands above it";
    }
}

// The driver's machine (or that of a fixture) with every display's
// variable refresh and virtual resolution on offer, and with the fixture
// its GPU scaling and scaling modes too (so that no switch of the display
// page is greyed out and passed by).
void WriteMachine(const fs::path& fixture)
{
    std::vector<const char*> features = {"glidra", "virtualResolution"};
    if (!fixture.empty())
        features.insert(features.end(), {"gpuScaling", "preservedAspectRatio", "imageExpansion"});
    const auto path = VyxSim::MachineFile();
    const std::string text = fixture.empty() ? Platform::ReadFile(path).value_or("")
                                             : Platform::ReadFile(fixture).value_or("");
    auto root = Platform::ParseJson(text).value_or(Platform::JsonValue{});
    for (auto& adapter : root.MutableMembers()["adapters"].MutableItems())
        for (auto& display : adapter.MutableMembers()["displays"].MutableItems())
            for (const char* feature : features)
                display.MutableMembers()[feature].MutableMembers()["supported"] = Platform::JsonValue(true);
    ASSERT_TRUE(Platform::WriteFileAtomic(path, Platform::FormatJson(root)));
}

// The user's game library with that many games added by hand, "Game 01" on.
void WriteGames(int count)
{
    const fs::path folder = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    fs::create_directories(folder);
    std::ostringstream games;
    for (int i = 1; i <= count; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "Game %02d", i);
        games << (i > 1 ? "," : "") << "{\"ovrinId\":-1,\"steam_id\":-1,\"uplay_id\":-1,\"origin_id\":-1,\"title\":\""
              << title << "\",\"image_info\":\"\",\"exe_path\":\"C:\\\\Games\\\\game" << i
              << ".exe\",\"uninstall_location\":0,\"installer_id\":\"\",\"install_location\":\"\",\"manual\":\"TRUE\","
                 "\"uninstalled\":\"FALSE\",\"arguments\":\"\",\"hidden\":\"FALSE\",\"profileCustomized\":\"FALSE\","
                 "\"profileEnabled\":\"FALSE\",\"wydex_enabled\":\"FALSE\",\"useWydex\":\"FALSE\","
                 "\"tunara_enabled\":\"FALSE\",\"framerate_enabled\":\"FALSE\",\"appDisplayScalingSet\":\"FALSE\"}";
    }
    ASSERT_TRUE(Platform::WriteFileAtomic(folder / "gmdb.blb",
                                          "{\"lst_dtc_tsmp_high\":0,\"lst_dtc_tsmp_low\":0,\"lst_rsch_data_release\":0,"
                                          "\"games\":[" + games.str() + "],\"engines\":[]}"));
}

using LauncherTabTour = TourHost;

// The default machine, with the video page showing its settings.
void DefaultTabMachine()
{
    ASSERT_NO_FATAL_FAILURE(WriteMachine({}));
    // Video playback favours quality: the video page shows its settings
    // rather than the notice that asks for it.
    for (bool ac : {true, false})
        ASSERT_TRUE(Platform::PowerWriteValueIndex(kScheme, Platform::kPowerMultimediaSubgroup,
                                                   Platform::kPowerVideoPlaybackSetting, ac, 0));
}

// Every page of the default machine, reached by the pointer from home, then
// toured by Tab: a test for each page (a ctest entry each, run side by
// side).
class LauncherTabTourPage : public TourHost, public ::testing::WithParamInterface<int> {};

TEST_P(LauncherTabTourPage, EveryControlShowsTheKeyboard)
{
    const int page = GetParam();
    ASSERT_NO_FATAL_FAILURE(DefaultTabMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("tab"));
    ASSERT_TRUE(tour->Go(-1, page));
    // The updates and preferences pages stand under their "Done".
    TabChecks checks;
    if (page == kUpdates || page == kPreferences)
        checks.heading = "Done - button";
    ASSERT_NO_FATAL_FAILURE(TabRound(input, kPages[page].marker, checks));
    EndsClean();
}

INSTANTIATE_TEST_SUITE_P(Default, LauncherTabTourPage, ::testing::Range(0, static_cast<int>(kPages.size())),
                         [](const ::testing::TestParamInfo<int>& info) { return kPages[info.param].title; });

// The views a click opens on two pages of the default machine, toured by
// Tab, each in a test of its own: the custom video settings (the
// brightness slider) and Global Graphics with its frame-rate target on
// (its slider).
TEST_F(LauncherTabTour, EveryControlOfTheCustomVideoSettingsShowsTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(DefaultTabMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("tab"));
    constexpr int kVideo = 1;
    ASSERT_TRUE(tour->Go(-1, kVideo));
    ASSERT_TRUE(tour->Click("Custom - Main", false));
    ASSERT_EQ(KxTest::Access({"wait", "video custom brightness slider", "--timeout", "60000"}).code, 0);
    ASSERT_NO_FATAL_FAILURE(TabRound(input, kPages[kVideo].marker));
    EndsClean();
}

TEST_F(LauncherTabTour, EveryControlOfGlobalGraphicsShowsTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(DefaultTabMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("tab"));
    constexpr int kGaming = 0;
    ASSERT_TRUE(tour->Go(-1, kGaming));
    ASSERT_TRUE(tour->Click("Game 0", false));
    const char* toggle = "framerate Frame Rate Target ComboBoxToggle";
    ASSERT_EQ(KxTest::Access({"wait", toggle, "--timeout", "60000"}).code, 0);
    // The target on, its slider takes the keyboard.
    const auto tree = KxTest::VisibleTree();
    ASSERT_TRUE(tree);
    if (std::none_of(tree->begin(), tree->end(),
                     [&](const KxTest::AccessObject& o) { return o.name == toggle && o.Has("checked"); }))
        ASSERT_TRUE(tour->Click(toggle, false));
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        const auto tree = KxTest::VisibleTree();
        return tree && std::any_of(tree->begin(), tree->end(), [&](const KxTest::AccessObject& o) {
                   return o.name == "framerate Frame Rate Target slider" && o.Has("enabled");
               });
    }));
    ASSERT_NO_FATAL_FAILURE(TabRound(input, "Game Manager - "));
    EndsClean();
}

// The top of the object of that name on the screen, also while it lies
// partly out of its view (not visible, its centre out of the view: kxaccess
// says where it lies); nullopt while it is not there.
std::optional<int> TopOf(const std::string& name)
{
    if (const auto rect = KxTest::Locate(name))
        return rect->y;
    const auto located = KxTest::Access({"locate", name});
    const std::size_t at = located.output.rfind(", at ");
    if (located.code == 0 || at == std::string::npos)
        return std::nullopt;
    KxTest::ScreenRect rect;
    std::istringstream in(located.output.substr(at + 5));
    if (!(in >> rect.x >> rect.y >> rect.width >> rect.height))
        return std::nullopt;
    return rect.y;
}

// On the game list, with the keyboard on the first game: the keys that its
// tile does not take scroll the list (Down and Up a step, Page Down and
// Page Up a view), and a press through accessibility on a tile scrolled
// partly out of the view brings it back whole before it acts.
void KeysScrollTheList(KxTest::XInput& input)
{
    const std::string game = "Game 1";
    const auto view = KxTest::Locate("game manager game list scrollbar");
    ASSERT_TRUE(view);
    bool onGame = false;
    for (int tab = 0; tab < 20 && !onGame; ++tab) {
        ASSERT_TRUE(input.Key("Tab"));
        onGame = KxTest::WaitUntil(
            [&] {
                const auto focused = KxTest::Focused();
                return focused && focused->object.name == game;
            },
            1500);
    }
    ASSERT_TRUE(onGame) << "Tab never comes to " << game;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return TopOf(game) == view->y; })) << game << " is not at the list's top";
    const auto scrolls = [&](const char* key, const std::function<bool(std::optional<int>)>& where) {
        return input.Key(key) && KxTest::WaitUntil([&] { return where(TopOf(game)); }, 10000);
    };
    EXPECT_TRUE(scrolls("Down", [&](std::optional<int> top) { return top && *top < view->y; }))
        << "Down leaves the list where it is";
    EXPECT_TRUE(scrolls("Up", [&](std::optional<int> top) { return top == view->y; }))
        << "Up does not bring the list back";
    EXPECT_TRUE(scrolls("Page_Down", [&](std::optional<int> top) { return !top || *top < view->y - view->height / 2; }))
        << "Page Down does not move the list by a view";
    // Accessibility hears how far the list scrolled.
    EXPECT_TRUE(KxTest::WaitUntil([] {
        const auto tree = KxTest::VisibleTree();
        return tree && std::any_of(tree->begin(), tree->end(), [](const KxTest::AccessObject& o) {
                   return o.name == "game manager game list scrollbar" && !o.value.empty() &&
                          std::atof(o.value.c_str()) > 0;
               });
    })) << "the list's scroll bar says it is at its top after Page Down";
    EXPECT_TRUE(scrolls("Page_Up", [&](std::optional<int> top) { return top == view->y; }))
        << "Page Up does not bring the list back";
    // A step down the first row lies partly above the view; pressed, its
    // menu button brings it back and opens its menu.
    ASSERT_TRUE(scrolls("Down", [&](std::optional<int> top) { return top && *top < view->y; }));
    const auto pressed = KxTest::Access({"press", "Game Menu Button 1"});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    EXPECT_TRUE(KxTest::WaitUntil([&] { return TopOf(game) == view->y; }))
        << "a press on " << game << "'s menu button leaves it out of the view";
    const auto menu = KxTest::Access({"wait", "Game - app menu", "--timeout", "30000"});
    EXPECT_EQ(menu.code, 0) << menu.output;
    ASSERT_TRUE(input.Key("Escape"));
    EXPECT_TRUE(KxTest::WaitUntil([] { return KxTest::Locate("Game - app menu") == std::nullopt; }))
        << "the tile's menu stays after Escape";
}

// On the display page, with its top in view: a press through accessibility
// on the last switch of those named so, lying out of sight below the view,
// brings it whole into the view and switches it.
void PressBringsIntoView(const std::string& view, const std::string& prefix)
{
    const auto whole = KxTest::Access({"tree"});
    ASSERT_EQ(whole.code, 0) << whole.output;
    std::string name;
    for (const auto& object : KxTest::ParseTree(whole.output))
        if (object.NameStartsWith(prefix) && object.role != "scroll bar" && !object.Has("visible") &&
            OutOfSight(object.name))
            name = object.name;
    ASSERT_FALSE(name.empty()) << "no control named " << prefix << "... lies out of sight";
    const auto where = Shown(view);
    ASSERT_TRUE(where);
    const std::optional<bool> before = [&]() -> std::optional<bool> {
        for (const auto& object : KxTest::ParseTree(whole.output))
            if (object.name == name)
                return object.Has("checked");
        return std::nullopt;
    }();
    ASSERT_TRUE(before) << name << " is not in the tree";
    const auto pressed = KxTest::Access({"press", name});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    std::optional<KxTest::ScreenRect> shown;
    EXPECT_TRUE(KxTest::WaitUntil([&] { return (shown = Shown(name)) && Inside(*shown, *where); }, 10000))
        << "a press on " << name << " leaves it out of the view \"" << view << "\" at " << Text(*where);
    EXPECT_TRUE(KxTest::WaitUntil([&] { return KxTest::ShownChecked(name) == std::optional<bool>(!*before); }, 10000))
        << "a press on " << name << " does not switch it";
}

// A machine whose pages do not fit in the window (60 games; two GPUs with
// seven displays), run at twice the screen DPI (its own ctest entries): Tab
// reaches every game, the last included, in the list's order, and every
// control of every display, and each control that takes the keyboard is
// brought whole into its view. The game list and the displays each in a
// test of its own, on the same machine.
constexpr int kOverflowGames = 60;

void OverflowingMachine()
{
    ASSERT_NO_FATAL_FAILURE(WriteMachine(fs::path(KX_FIXTURES_DIR) / "groups-two-gpus.json"));
    ASSERT_NO_FATAL_FAILURE(WriteGames(kOverflowGames));
}

// The index of a game's tile or menu button of that name ("Game 7",
// "Game Menu Button 7"); -1 for another control.
int GameIndex(const std::string& name)
{
    for (const std::string prefix : {"Game Menu Button ", "Game "})
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
            std::isdigit(static_cast<unsigned char>(name[prefix.size()])))
            return std::atoi(name.c_str() + prefix.size());
    return -1;
}

// The game list is toured in two halves, a test each: from the page's
// start to the game that ends the first half, and from its menu button
// (which a press gives the keyboard) round the page back to the first tile.
constexpr int kHalfGames = kOverflowGames / 2;

TEST_F(LauncherTabTour, OverflowingGameListFirstHalfBringsTheFocusIntoView)
{
    ASSERT_NO_FATAL_FAILURE(OverflowingMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("overflow"));
    constexpr int kGaming = 0;
    ASSERT_TRUE(tour->Go(-1, kGaming));
    TabChecks checks;
    for (int game = 1; game <= kHalfGames; ++game) {
        checks.mustReach.push_back("Game " + std::to_string(game));
        checks.mustReach.push_back("Game Menu Button " + std::to_string(game));
    }
    checks.stopAt = "push button \"Game " + std::to_string(kHalfGames + 1) + "\"";
    checks.expected = [](const std::string& name) {
        const int game = GameIndex(name);
        return game >= 0 && game <= kHalfGames;
    };
    ASSERT_NO_FATAL_FAILURE(TabRound(input, kPages[kGaming].marker, checks));
    EndsClean();
}

TEST_F(LauncherTabTour, OverflowingGameListSecondHalfBringsTheFocusIntoView)
{
    ASSERT_NO_FATAL_FAILURE(OverflowingMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("overflow"));
    constexpr int kGaming = 0;
    ASSERT_TRUE(tour->Go(-1, kGaming));
    // The keyboard on the last menu button of the first half: its menu
    // opened by a press and closed by Escape.
    const std::string from = "Game Menu Button " + std::to_string(kHalfGames);
    const auto pressed = KxTest::Access({"press", from});
    ASSERT_EQ(pressed.code, 0) << pressed.output;
    const auto menu = KxTest::Access({"wait", "Game - app menu", "--timeout", "30000"});
    ASSERT_EQ(menu.code, 0) << menu.output;
    ASSERT_TRUE(input.Key("Escape"));
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        const auto focused = KxTest::Focused();
        return focused && focused->object.name == from;
    })) << from << " does not keep the keyboard after its menu closes";
    TabChecks checks;
    for (int game = kHalfGames + 1; game <= kOverflowGames; ++game) {
        checks.mustReach.push_back("Game " + std::to_string(game));
        checks.mustReach.push_back("Game Menu Button " + std::to_string(game));
    }
    checks.stopAt = "push button \"Game 0\"";
    checks.expected = [](const std::string& name) { return GameIndex(name) < 0 || GameIndex(name) > kHalfGames; };
    ASSERT_NO_FATAL_FAILURE(TabRound(input, kPages[kGaming].marker, checks));
    ASSERT_NO_FATAL_FAILURE(KeysScrollTheList(input));
    EndsClean();
}

// One half of the display page's Tab round on the overflowing machine; the
// second also presses a switch out of sight into view.
void TourOverflowingDisplays(Tour& tour, KxTest::XInput& input, int half)
{
    constexpr int kDisplay = 2;
    ASSERT_TRUE(tour.Go(-1, kDisplay));
    TabChecks checks;
    checks.allListed = true;
    checks.half = half;
    ASSERT_NO_FATAL_FAILURE(TabRound(input, kPages[kDisplay].marker, checks));
    if (half == 2)
        ASSERT_NO_FATAL_FAILURE(PressBringsIntoView("display app scrollbar", "Glidra display "));
}

TEST_F(LauncherTabTour, OverflowingDisplaysFirstHalfBringTheFocusIntoView)
{
    ASSERT_NO_FATAL_FAILURE(OverflowingMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("overflow"));
    ASSERT_NO_FATAL_FAILURE(TourOverflowingDisplays(*tour, input, 1));
    EndsClean();
}

TEST_F(LauncherTabTour, OverflowingDisplaysSecondHalfBringTheFocusIntoView)
{
    ASSERT_NO_FATAL_FAILURE(OverflowingMachine());
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("overflow"));
    ASSERT_NO_FATAL_FAILURE(TourOverflowingDisplays(*tour, input, 2));
    EndsClean();
}

TEST_F(LauncherTour, EveryPageFromEveryOtherBuiltAsShown)
{
    // The UI thread ends a second after the launcher closes, and the
    // launcher is built anew five seconds later.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "UnloadDelay",
                                             Platform::RegValue::Dword(1)));
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("default"));
    ASSERT_NO_FATAL_FAILURE(TourEveryPage(*tour, true));
    EndsClean();
}

TEST_F(LauncherTour, EveryPageFromEveryOtherBuiltAtStart)
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "PreloadDelay",
                                             Platform::RegValue::Dword(0)));
    ASSERT_NO_FATAL_FAILURE(ShowLauncher("preloaded"));
    ASSERT_NO_FATAL_FAILURE(TourEveryPage(*tour, false));
    EndsClean();
}

} // namespace
