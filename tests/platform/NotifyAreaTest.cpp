// The session's notification area, popup menus, keys and toasts: what is
// recorded, what is refused, and the thread toast handlers run on.
#include "platform/FileUtil.h"
#include "platform/NotifyArea.h"
#include "platform/ShellLink.h"
#include "platform/Toast.h"
#include "platform/Window.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// A window of this process to own icons and menus.
struct Owner {
    Owner()
    {
        // The handler answers 0 to every message. The tests need the window just for its handle,
        // which the icons and menus name as their owner.
        hwnd = Platform::CreateMessageWindow("NotifyAreaTestOwner", "", [](auto, auto, auto, auto) { return 0; });
    }
    // In the tests the owner is declared after the TempMachine, so it is destroyed first and the
    // window goes while the machine's root still stands.
    ~Owner() { Platform::DestroyWindow(hwnd); }
    // An icon of this window, of the id.
    Platform::NotifyIconData Icon(std::uint32_t id) const
    {
        // The owner and the id are filled in and the other fields keep their defaults; a test that
        // wants a balloon sets the flags and text itself.
        Platform::NotifyIconData icon;
        icon.owner = hwnd;
        icon.id = id;
        return icon;
    }
    Platform::Hwnd hwnd = 0;
};

TEST(NotifyArea, IconsAreAddedOnceModifiedWithBalloonsAndDeleted)
{
    KxTest::TempMachine machine;
    Owner owner;
    Platform::NotifyIconData icon;
    icon.owner = owner.hwnd;
    icon.id = 7;
    icon.flags = Platform::NIF_MESSAGE | Platform::NIF_TIP;
    icon.callbackMessage = 0x4C8;
    // The 80 characters go in whole and the add still succeeds; the record then holds exactly
    // kNotifyTipLength of them. The 300-character balloon text below is cut to its own limit in
    // the same way.
    icon.tip = std::string(80, 't');
    EXPECT_FALSE(Platform::ShellNotifyIcon(Platform::NIM_MODIFY, icon)) << "no icon yet";
    EXPECT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_ADD, icon));
    EXPECT_FALSE(Platform::ShellNotifyIcon(Platform::NIM_ADD, icon));
    ASSERT_EQ(Platform::TrayIcons().size(), 1u);
    EXPECT_EQ(Platform::TrayIcons()[0].tip.size(), Platform::kNotifyTipLength);
    // The flags are replaced, not added to, so this modify carries a balloon and leaves the
    // message and the tip out.
    icon.flags = Platform::NIF_INFO;
    icon.infoTitle = "Title";
    icon.info = std::string(300, 'x');
    EXPECT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_MODIFY, icon));
    ASSERT_EQ(Platform::Balloons().size(), 1u);
    EXPECT_EQ(Platform::Balloons()[0].text.size(), Platform::kBalloonTextLength);
    EXPECT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_DELETE, icon));
    EXPECT_FALSE(Platform::ShellNotifyIcon(Platform::NIM_DELETE, icon));
    EXPECT_TRUE(Platform::TrayIcons().empty());
}

// However many balloons are shown, the area keeps the newest, numbered on.
TEST(NotifyArea, OnlyTheNewestBalloonsAreKept)
{
    KxTest::TempMachine machine;
    Owner owner;
    Platform::NotifyIconData icon = owner.Icon(3);
    ASSERT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_ADD, icon));
    icon.flags = Platform::NIF_INFO;
    // Three times the limit and one more, so that the list first fills and then drops its oldest
    // balloon many times over.
    const int shown = static_cast<int>(Platform::kMaxBalloons) * 3 + 1;
    // Looks for notifyarea.json anywhere below the machine root, so the test does not depend on
    // its folder. The size is 0 when there is no such file.
    const auto fileSize = [&machine] {
        std::uintmax_t size = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.Root()))
            if (entry.path().filename() == "notifyarea.json")
                size = entry.file_size();
        return size;
    };
    std::uintmax_t sizeWhenFull = 0;
    for (int i = 1; i <= shown; ++i) {
        icon.info = "balloon " + std::to_string(i);
        ASSERT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_MODIFY, icon));
        const auto balloons = Platform::Balloons();
        ASSERT_EQ(balloons.size(), std::min<std::size_t>(static_cast<std::size_t>(i), Platform::kMaxBalloons));
        EXPECT_EQ(balloons.back().number, i);
        EXPECT_EQ(balloons.back().text, icon.info);
        // Numbers go on counting while old balloons drop out. Until the list is full the front is
        // number 1; after that it is i - limit + 1, so with a limit of 10 the 13th balloon would
        // leave 4 to 13.
        EXPECT_EQ(balloons.front().number, i - static_cast<int>(balloons.size()) + 1);
        if (i == static_cast<int>(Platform::kMaxBalloons))
            sizeWhenFull = fileSize();
    }
    // Later balloons have longer numbers in both the number and the text, so a full list may still
    // grow by a few digits; the 64 bytes leave room for that.
    EXPECT_LE(fileSize(), sizeWhenFull + 64) << "the file stops growing";
}

TEST(NotifyArea, AMenuIsRecordedWithItsSubmenusAndGoesWithThem)
{
    KxTest::TempMachine machine;
    Owner owner;
    // Compared with the count at the start, not with zero, so menus alive elsewhere in this
    // process do not disturb the check.
    const int before = Platform::LiveMenuCount();
    const auto main = Platform::CreatePopupMenu();
    const auto sub = Platform::CreatePopupMenu();
    EXPECT_TRUE(Platform::AppendMenu(sub, Platform::MF_STRING | Platform::MF_CHECKED, 0x10, "Checked"));
    EXPECT_TRUE(Platform::AppendMenu(main, Platform::MF_STRING, 0x20, "Plain"));
    EXPECT_TRUE(Platform::AppendMenu(main, Platform::MF_SEPARATOR, 0x21, ""));
    EXPECT_TRUE(Platform::AppendMenu(main, Platform::MF_POPUP, sub, "Sub"));
    // With MF_POPUP the third argument is a menu, not a command id. A handle of no menu is
    // refused, and so is the menu itself, which would make a ring without end. Neither attempt
    // leaves an item, hence the three items below.
    EXPECT_FALSE(Platform::AppendMenu(main, Platform::MF_POPUP, 999999, "Missing"));
    EXPECT_FALSE(Platform::AppendMenu(main, Platform::MF_POPUP, main, "Itself"));
    EXPECT_TRUE(Platform::TrackPopupMenu(main, Platform::TPM_BOTTOMALIGN, 3, 4, owner.hwnd));
    const auto open = Platform::OpenMenu();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->owner, owner.hwnd);
    ASSERT_EQ(open->items.size(), 3u);
    EXPECT_EQ(open->items[0].id, 0x20u);
    EXPECT_TRUE(open->items[1].separator);
    ASSERT_EQ(open->items[2].submenu.size(), 1u);
    EXPECT_TRUE(open->items[2].submenu[0].checked);
    EXPECT_TRUE(Platform::DestroyMenu(main));
    EXPECT_EQ(Platform::LiveMenuCount(), before) << "the submenu went with it";
    EXPECT_FALSE(Platform::TrackPopupMenu(main, 0, 0, 0, owner.hwnd));
    Platform::CloseOpenMenu();
    EXPECT_FALSE(Platform::OpenMenu());
}

TEST(NotifyArea, KeysAreHeldUntilChanged)
{
    KxTest::TempMachine machine;
    // GetKeyState sets the top bit of its signed result while a key is down, so a negative number
    // means held and zero or more means not held.
    EXPECT_GE(Platform::GetKeyState(Platform::VK_SHIFT), 0);
    Platform::SetHeldKeys({Platform::VK_SHIFT, Platform::VK_MENU});
    EXPECT_LT(Platform::GetKeyState(Platform::VK_SHIFT), 0);
    EXPECT_GE(Platform::GetKeyState(Platform::VK_CONTROL), 0);
    Platform::SetHeldKeys({});
    EXPECT_GE(Platform::GetKeyState(Platform::VK_MENU), 0);
}

// A change of the session's state that cannot be stored (its lock or its file
// a folder) answers false and leaves what was there, so no caller acts on it.
TEST(NotifyArea, AChangeThatCannotBeStoredIsNotTakenForDone)
{
    for (const char* blocker : {"notifyarea.json.lock", "toasts.json.lock", "notifyarea.json", "toasts.json"}) {
        SCOPED_TRACE(blocker);
        KxTest::TempMachine machine;
        Owner owner;
        // A toast is shown just for an identity that a Start menu shortcut carries, so without
        // this link ShowToast would answer 0 for another reason than the blocked file.
        Platform::SaveShellLink(Platform::UserStartMenuPrograms() / "App.lnk", {"/bin/app", "", "App.Id"});
        std::atomic<int> activated{0};
        Platform::ToastHandlers handlers;
        handlers.activated = [&] { ++activated; };
        // Something of each kind is stored before the way is blocked: an icon, a held key, a menu
        // open at x 1 and toast number 1. The checks below can then tell state that was kept from
        // state that was never there.
        ASSERT_TRUE(Platform::ShellNotifyIcon(Platform::NIM_ADD, owner.Icon(1)));
        ASSERT_TRUE(Platform::SetHeldKeys({Platform::VK_SHIFT}));
        const Platform::HMenu menu = Platform::CreatePopupMenu();
        ASSERT_TRUE(Platform::AppendMenu(menu, 0, 0x10, "Open"));
        ASSERT_TRUE(Platform::TrackPopupMenu(menu, 0, 1, 2, owner.hwnd));
        ASSERT_EQ(Platform::ShowToast("App.Id", "t", "x", handlers), 1);

        const auto path = machine.Root() / "shell" / blocker;
        std::filesystem::remove(path);
        // The folder gets a folder inside it, so it is not empty and a plain remove or a rename of
        // a file onto it cannot clear it away.
        std::filesystem::create_directories(path / "inside");
        const bool notifyArea = std::string(blocker).rfind("notifyarea", 0) == 0;
        // When the lock is blocked, the data file is still whole and can be read back. When the
        // data file itself is the folder, there is nothing to compare, so just the refusals are
        // checked.
        const bool readable = std::string(blocker).find(".lock") != std::string::npos;
        if (notifyArea) {
            EXPECT_FALSE(Platform::SetHeldKeys({}));
            EXPECT_FALSE(Platform::ShellNotifyIcon(Platform::NIM_ADD, owner.Icon(2)));
            EXPECT_FALSE(Platform::ShellNotifyIcon(Platform::NIM_DELETE, owner.Icon(1)));
            EXPECT_FALSE(Platform::CloseOpenMenu());
            EXPECT_FALSE(Platform::TrackPopupMenu(menu, 0, 3, 4, owner.hwnd));
            if (readable) {
                EXPECT_LT(Platform::GetKeyState(Platform::VK_SHIFT), 0) << "the keys held before still hold";
                EXPECT_EQ(Platform::TrayIcons().size(), 1u);
                ASSERT_TRUE(Platform::OpenMenu());
                // Still 1 and not 3: the refused TrackPopupMenu above did not replace the open
                // menu.
                EXPECT_EQ(Platform::OpenMenu()->x, 1);
            }
        } else {
            // 0 is the answer for a toast that was not shown; a shown one answers with its number,
            // counted from 1.
            EXPECT_EQ(Platform::ShowToast("App.Id", "t", "y", handlers), 0);
            EXPECT_FALSE(Platform::ActOnToast(1, Platform::ToastAction::Activate));
            if (readable) {
                ASSERT_EQ(Platform::Toasts().size(), 1u);
                EXPECT_EQ(Platform::Toasts()[0].state, Platform::ToastState::Shown);
                // With the lock freed, the same toast can be activated. The refused attempt before
                // must therefore not have used up its handler.
                std::filesystem::remove_all(path);
                EXPECT_TRUE(Platform::ActOnToast(1, Platform::ToastAction::Activate)) << "its handler was kept";
                EXPECT_TRUE(KxTest::WaitUntil([&] { return activated == 1; }));
            }
        }
        EXPECT_TRUE(Platform::DestroyMenu(menu));
    }
}

TEST(Toasts, ShownOnlyForAnIdentityOfAStartMenuShortcut)
{
    KxTest::TempMachine machine;
    EXPECT_EQ(Platform::ShowToast("App.Id", "t", "x", {}), 0);
    // Three entries that must neither match nor end the search: a folder with a link's name, a
    // shortcut of another identity, and a file cut short in the middle of its JSON.
    std::filesystem::create_directories(Platform::UserStartMenuPrograms() / "Folder.lnk");
    Platform::SaveShellLink(Platform::UserStartMenuPrograms() / "Other.lnk", {"/bin/x", "", "Other.Id"});
    std::filesystem::create_directories(Platform::CommonStartMenuPrograms() / "Vendor");
    Platform::WriteFileAtomic(Platform::CommonStartMenuPrograms() / "Vendor" / "Broken.lnk", "{\"appUserModelId\": ");
    EXPECT_EQ(Platform::ShowToast("App.Id", "t", "x", {}), 0);
    EXPECT_TRUE(Platform::Toasts().empty());
    Platform::SaveShellLink(Platform::CommonStartMenuPrograms() / "Vendor" / "App.lnk", {"/bin/app", "", "App.Id"});
    // The number is 1, so the two refused toasts before used up none. The matching shortcut lies
    // in a subfolder of the common Start menu.
    EXPECT_EQ(Platform::ShowToast("App.Id", "Title", "Text", {}), 1);
    ASSERT_EQ(Platform::Toasts().size(), 1u);
    EXPECT_EQ(Platform::Toasts()[0].title, "Title");
    EXPECT_EQ(Platform::Toasts()[0].state, Platform::ToastState::Shown);
}

TEST(Toasts, HandlersRunOnThePlatformsOwnThreadOnce)
{
    KxTest::TempMachine machine;
    Platform::SaveShellLink(Platform::UserStartMenuPrograms() / "App.lnk", {"/bin/app", "", "App.Id"});
    std::atomic<int> activated{0};
    std::atomic<int> dismissed{0};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    Platform::ToastHandlers handlers;
    handlers.activated = [&] {
        // Stored before the counter goes up, so once the test has seen the count it also sees
        // which thread the handler ran on.
        otherThread = std::this_thread::get_id() != caller;
        ++activated;
    };
    handlers.dismissed = [&] { ++dismissed; };
    const int first = Platform::ShowToast("App.Id", "t", "x", handlers);
    const int second = Platform::ShowToast("App.Id", "t", "x", handlers);
    EXPECT_TRUE(Platform::ActOnToast(first, Platform::ToastAction::Activate));
    // The first action settles the toast, so a second one is refused, even of another kind, and no
    // handler runs for it.
    EXPECT_FALSE(Platform::ActOnToast(first, Platform::ToastAction::Dismiss));
    EXPECT_TRUE(Platform::ActOnToast(second, Platform::ToastAction::Dismiss));
    EXPECT_FALSE(Platform::ActOnToast(99, Platform::ToastAction::Activate));
    // The handlers refer to locals of this test. Waiting for both to have run keeps them from
    // touching counters that are already gone.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return activated == 1 && dismissed == 1; }));
    EXPECT_TRUE(otherThread);
    EXPECT_EQ(Platform::Toasts()[0].state, Platform::ToastState::Activated);
    EXPECT_EQ(Platform::Toasts()[1].state, Platform::ToastState::Dismissed);
}

TEST(Toasts, OnlyTheNewestTwentyAreKeptWithTheirHandlers)
{
    KxTest::TempMachine machine;
    Platform::SaveShellLink(Platform::UserStartMenuPrograms() / "App.lnk", {"/bin/app", "", "App.Id"});
    std::atomic<int> activated{0};
    Platform::ToastHandlers handlers;
    handlers.activated = [&] { ++activated; };
    for (int i = 1; i <= 25; ++i)
        ASSERT_EQ(Platform::ShowToast("App.Id", "t", std::to_string(i), handlers), i);
    const std::vector<Platform::ToastRecord> toasts = Platform::Toasts();
    ASSERT_EQ(toasts.size(), 20u);
    // 25 shown less 20 kept leaves numbers 6 to 25, so 5 is the last one dropped and 6 the oldest
    // that can still be acted on.
    EXPECT_EQ(toasts.front().number, 6);
    EXPECT_EQ(toasts.back().number, 25);
    // A toast that left the record can no longer be acted on; a kept one can.
    EXPECT_FALSE(Platform::ActOnToast(5, Platform::ToastAction::Activate));
    EXPECT_TRUE(Platform::ActOnToast(6, Platform::ToastAction::Activate));
    EXPECT_TRUE(KxTest::WaitUntil([&] { return activated == 1; }));
}

} // namespace
