// The tray icon on a private machine: the icon and its switch, the menu for
// each 3D and video state, what each command does, the clicks and keys,
// balloons and their click, and menus that do not pile up.
#include "areas/home/runtime/Notifications.h"
#include "areas/home/runtime/SystemTray.h"
#include "core/host/FeatureServices.h"
#include "platform/NotifyArea.h"
#include "platform/Registry.h"
#include "tests/support/HomeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HomeTest::Machine;

// Drives the real tray object by posting the messages a shell would send to the event window, then
// checks what it left in the fake platform: icons, menus, balloons and logged events. Tests mostly
// build a Tray, which installs recording fakes, subscribes the tray and switches the icon on. They
// then change state, post a click or command, and compare. Posting is followed by a Sync, and
// results are read after it. The fakes stay installed until the tray has shut down.
constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";

// Records what was applied but leaves `current` alone, so the checked menu entry depends on the
// test's own setting and not on earlier commands.
struct FakeGraphics final : Core::IGraphicsPresets {
    int GetSimpleProfile() override { return current; }
    void ApplySimpleProfile(int preset) override { applied.push_back(preset); }
    int current = 1;
    std::vector<int> applied;
};

struct FakeVideo final : Core::IVideoPresets {
    void UpdateVideoSupport() override {}
    bool IsVideoSupported() override { return supported; }
    Core::VideoPresetList GetPresets() override { return list; }
    void SetPreset(int preset) override { set.push_back(preset); }
    void SetBatteryVideoQuality(bool) override {}
    bool supported = true;
    Core::VideoPresetList list;
    std::vector<int> set;
};

// A machine with the tray subscribed, its icon added, and fakes for the 3D
// and video runtimes.
struct Tray {
    // The fakes go in before the tray is fetched and subscribed, so it has them from its first
    // event. Of the three presets, 1 is not supported and 6 is current, so menus are expected to
    // list only 0 and 6, with 6 checked. The last Post adds the icon and also puts a switch event
    // with lParam 1 in the log.
    explicit Tray(int osMajor = 10)
        : machine({WMKX_SHOW, KX_EVENT_TRAY_ICON_SWITCH, KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE}, osMajor, 0)
    {
        Core::SetGraphicsPresets(&graphics);
        Core::SetVideoPresets(&video);
        video.list.presets = {{0, Core::Supported}, {1, Core::NotSupported}, {6, Core::PartiallySupported}};
        video.list.current = 6;
        tray = ServiceLocator::GetSystemTray();
        tray->SubscribeEvents();
        machine.Sync();
        Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 1);
    }
    // Shuts the tray down while its fakes are still installed, then clears the global pointers.
    // Members are destroyed after this body, and the fakes go before the machine, so pointers left
    // set would dangle.
    ~Tray()
    {
        tray->Shutdown();
        Core::SetGraphicsPresets(nullptr);
        Core::SetVideoPresets(nullptr);
    }
    void Post(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        Platform::PostMessage(machine.EventWindow(), message, wParam, lParam);
        machine.Sync();
    }
    // Mimics the icon's callback: the icon id travels in wParam and the mouse or balloon message
    // in lParam.
    void Click(std::uint32_t mouseMessage) { Post(WM_SYSTEM_TRAY_MSG, SystemTray::IconId, mouseMessage); }
    // Returns a copy of the entries, or an empty list when no menu opened, so a missing menu shows
    // up as a failed comparison.
    std::vector<Platform::MenuItemRecord> OpenMenu()
    {
        Click(Platform::WM_RBUTTONDOWN);
        auto menu = Platform::OpenMenu();
        return menu ? menu->items : std::vector<Platform::MenuItemRecord>{};
    }

    // Declared first so that it exists before the fakes and outlives them.
    Machine machine;
    FakeGraphics graphics;
    FakeVideo video;
    SystemTray* tray = nullptr;
};

// "text*" for a checked entry, "-" for a separator, "text>" for a popup.
std::vector<std::string> Describe(const std::vector<Platform::MenuItemRecord>& items)
{
    // An id of 0 also counts as a popup, so one with no entries still reads "text>". Separators
    // are tested first because they could otherwise match that rule.
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (item.separator)
            out.push_back("-");
        else if (!item.submenu.empty() || item.id == 0)
            out.push_back(item.text + ">");
        else
            out.push_back(item.text + (item.checked ? "*" : ""));
    }
    return out;
}

// The result points into `items`, so the caller must keep that vector alive. It matches on text
// alone and returns null when nothing matches.
const Platform::MenuItemRecord* Popup(const std::vector<Platform::MenuItemRecord>& items, const std::string& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

TEST(TrayIcon, AddedWithItsSettingsAndSwitchedOffAndOn)
{
    Tray t;
    auto icons = Platform::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 0x87DFu);
    EXPECT_EQ(icons[0].callbackMessage, 0x4C8u);
    EXPECT_EQ(icons[0].tip, "Velar Settings");
    EXPECT_EQ(icons[0].owner, t.machine.EventWindow());
    t.Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 1);
    EXPECT_EQ(Platform::TrayIcons().size(), 1u) << "adding twice keeps one icon";
    t.Post(KX_EVENT_TRAY_ICON_SWITCH, 0, 0);
    EXPECT_TRUE(Platform::TrayIcons().empty());
    EXPECT_FALSE(t.tray->ShowBalloon("General", "text")) << "no balloon without an icon";
}

TEST(TrayIcon, AWorkstationSaysSteloSettings)
{
    // Uses a bare Machine because Tray's constructor would add the icon before the product type
    // could be written to the registry.
    Machine machine({});
    Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostKey, "OverrideProductType",
                                 Platform::RegValue::Dword(2));
    SystemTray* tray = ServiceLocator::GetSystemTray();
    tray->SubscribeEvents();
    machine.Sync();
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, 1);
    machine.Sync();
    ASSERT_EQ(Platform::TrayIcons().size(), 1u);
    EXPECT_EQ(Platform::TrayIcons()[0].tip, "Stelo Settings");
    ServiceLocator::GetEventManager()->PostEvent(WM_SYSTEM_TRAY_MSG, SystemTray::IconId, Platform::WM_RBUTTONDOWN);
    machine.Sync();
    ASSERT_TRUE(Platform::OpenMenu());
    EXPECT_EQ(Platform::OpenMenu()->items[0].text, "Open Stelo Settings");
    tray->Shutdown();
}

TEST(TrayMenu, ListsTheProfilesAndPresetsOfEachState)
{
    struct Case {
        const char* name;
        int profile;
        bool videoSupported;
        const char* videoSwitch; // video_ui_component_NA
        std::vector<std::string> main;
        std::vector<std::string> graphics;
    };
    const std::vector<std::string> withVideo = {"Open Velar Settings", "-", "Graphics Profile>", "Video Profile>", "-",
                                                "Hide System Tray"};
    // Without the video popup its trailing separator goes as well: four entries instead of six.
    const std::vector<std::string> withoutVideo = {"Open Velar Settings", "-", "Graphics Profile>", "Hide System Tray"};
    const std::vector<std::string> threeBalanced = {"Optimize Performance", "Balanced*", "Optimize Image Quality"};
    const Case cases[] = {
        {"balanced", 1, true, nullptr, withVideo, threeBalanced},
        {"custom", 3, true, nullptr, withVideo,
         {"Optimize Performance", "Balanced", "Optimize Image Quality", "Custom*"}},
        {"no GPU", 4, true, nullptr, withVideo, {"Optimize Performance", "Balanced", "Optimize Image Quality"}},
        {"video page off", 1, true, "true", withoutVideo, threeBalanced},
        {"video unsupported", 1, false, nullptr, withoutVideo, threeBalanced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tray t;
        // Set after the icon was added, so the expected lists hold only if the menu reads this
        // state when it opens.
        t.graphics.current = c.profile;
        t.video.supported = c.videoSupported;
        if (c.videoSwitch)
            Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, "video_ui_component_NA",
                                         Platform::RegValue::String(c.videoSwitch));
        const auto items = t.OpenMenu();
        EXPECT_EQ(Describe(items), c.main);
        const auto* graphics = Popup(items, "Graphics Profile");
        ASSERT_TRUE(graphics);
        EXPECT_EQ(Describe(graphics->submenu), c.graphics);
        // Absence is no failure here, since the comparison with `c.main` already decides whether
        // the popup belongs.
        if (const auto* video = Popup(items, "Video Profile")) {
            EXPECT_EQ(Describe(video->submenu), (std::vector<std::string>{"Default", "Vivid*"}));
        }
    }
}

TEST(TrayMenu, CommandsDoTheirActionsAndUnknownOnesNothing)
{
    struct Case {
        std::uint32_t command;
        std::vector<int> applied;
        std::vector<int> presets;
        int shows;
        int trayOff;
        int videoUpdates;
    };
    // For example, 0x87D6 must set preset 6 and post one video update, while 0x87DE only posts one
    // switch-off.
    const Case cases[] = {
        {0x87DA, {0}, {}, 0, 0, 0}, {0x87DC, {2}, {}, 0, 0, 0}, {0x87DD, {}, {}, 0, 0, 0},
        {0x87D6, {}, {6}, 0, 0, 1}, {0x87D0, {}, {0}, 0, 0, 1}, {0x87D9, {}, {}, 0, 0, 0},
        {0x87DE, {}, {}, 0, 1, 0},  {0x87E1, {}, {}, 1, 0, 0},  {0x87E2, {}, {}, 0, 0, 0},
        {0x1234, {}, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Tray t;
        t.Post(Platform::WM_COMMAND, c.command, 0);
        // Post has synced once for the command itself; this second pass is for events the command
        // posts in turn.
        t.machine.Sync();
        EXPECT_EQ(t.graphics.applied, c.applied);
        EXPECT_EQ(t.video.set, c.presets);
        EXPECT_EQ(static_cast<int>(t.machine.Log().Of(WMKX_SHOW).size()), c.shows);
        // Counts only events with lParam 0, because the constructor's switch-on is in the same
        // log.
        int off = 0;
        for (const auto& e : t.machine.Log().Of(KX_EVENT_TRAY_ICON_SWITCH))
            off += e.lParam == 0;
        EXPECT_EQ(off, c.trayOff);
        EXPECT_EQ(static_cast<int>(t.machine.Log().Of(KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE).size()), c.videoUpdates);
    }
}

TEST(TrayIcon, DoubleClickOpensTheLauncherUnlessShiftCtrlAndAltAreHeld)
{
    struct Case {
        std::vector<int> keys;
        int shows;
    };
    const Case cases[] = {
        {{}, 1},
        {{Platform::VK_SHIFT, Platform::VK_CONTROL}, 1},
        {{Platform::VK_SHIFT, Platform::VK_CONTROL, Platform::VK_MENU}, 0},
    };
    for (const Case& c : cases) {
        Tray t;
        Platform::SetHeldKeys(c.keys);
        // The single click and the unknown callback must add no show, so the expected count comes
        // from the double click alone.
        t.Click(Platform::WM_LBUTTONDOWN);
        t.Click(Platform::WM_LBUTTONDBLCLK);
        t.Click(0x7777); // an unknown callback
        t.machine.Sync();
        EXPECT_EQ(static_cast<int>(t.machine.Log().Of(WMKX_SHOW).size()), c.shows) << c.keys.size() << " keys";
    }
}

TEST(TrayMenu, EachRightClickReplacesThePreviousMenus)
{
    Tray t;
    const int before = Platform::LiveMenuCount();
    for (int i = 0; i < 5; ++i)
        t.OpenMenu();
    // One menu plus its two popups makes 3; five openings that piled up would leave 15.
    EXPECT_LE(Platform::LiveMenuCount() - before, 3);
    // Tray's destructor calls Shutdown again, so a second call must be harmless.
    t.tray->Shutdown();
    EXPECT_EQ(Platform::LiveMenuCount(), before);
}

TEST(TrayBalloon, ShownOnWindowsSevenAndAClickActsOnTheNewestShown)
{
    // Major version 6 replaces the default 10 to get the balloon path.
    Tray t(6);
    Runtime::Notifications* n = ServiceLocator::GetNotifications();
    n->Initialize();
    n->Preload();
    t.machine.Sync();
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, 105);
    t.machine.Sync();
    ASSERT_EQ(Platform::Balloons().size(), 1u);
    EXPECT_EQ(Platform::Balloons()[0].title, "General");
    t.Click(Platform::NIN_BALLOONUSERCLICK);
    t.machine.Sync();
    const auto shows = t.machine.Log().Of(WMKX_SHOW);
    ASSERT_EQ(shows.size(), 1u);
    // The show's lParam carries the page to open, so the click must lead to page 47.
    EXPECT_EQ(shows[0].lParam, 47);
    n->Destroy();
}

} // namespace
