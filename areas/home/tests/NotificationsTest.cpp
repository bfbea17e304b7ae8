// The notifications runtime on a private machine: what each raise shows,
// stores, lists and posts; the driver's message with good and bad data; the
// stored list across loads; expiry; reading, deleting and the pending list;
// the texts of the catalogue; the actions of a click.
#include "areas/home/runtime/NotificationMessage.h"
#include "areas/home/runtime/Notifications.h"
#include "areas/home/runtime/SystemTray.h"
#include "areas/home/runtime/ToastNotification.h"
#include "core/base/RegistryAccess.h"
#include "core/host/FeatureServices.h"
#include "platform/MachineRoot.h"
#include "platform/MessageBox.h"
#include "platform/NotifyArea.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/ShellLink.h"
#include "platform/Toast.h"
#include "tests/support/HomeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using HomeTest::Machine;
using Runtime::NotificationRecord;
using Runtime::Notifications;

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr const char* kStoreKey = Notifications::StorageKey;

// Every Log().Of call in this file asks for one of these events. They are handed to the machine
// when it is built, before the runtime subscribes or posts anything.
const std::vector<std::uint32_t> kWatched = {KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED, KX_NOTIFICATION_CLEANUP,
                                             KX_POPUP_NOTIFICATION_UPDATE, WMKX_SHOW, KX_EVENT_LAUNCHER_SECTION};

// Reads the registry and not the runtime, so a test can tell what is stored from what is listed.
// The value's name is the id in decimal; nullopt means there is no such value, which is different
// from a value with empty text.
std::optional<std::string> Stored(int id)
{
    auto value = Platform::Registry::GetValue(Platform::Hive::CurrentUser, kStoreKey, std::to_string(id));
    return value ? std::optional<std::string>(value->text) : std::nullopt;
}

// Keeps the order of GetRecords. A test that expects more than one id sorts the result before
// comparing.
std::vector<int> ListedIds(Notifications* n)
{
    std::vector<int> ids;
    for (const auto& record : n->GetRecords())
        ids.push_back(record.id);
    return ids;
}

// Lays out a driver message: four bytes of id in the machine's own byte order, the argument text,
// then a NUL unless the test wants it left off. DriverBlock(101, "a;b") is 4 + 3 + 1 = 8 bytes
// long.
std::string DriverBlock(std::uint32_t id, const std::string& text, bool nul = true)
{
    std::string block(reinterpret_cast<const char*>(&id), 4);
    block += text;
    if (nul)
        block += '\0';
    return block;
}

// The runtime set up as the host's start-up does: initialised and preloaded.
struct Started {
    // With preload false the stored list is not loaded yet, so a test can first write values into
    // the registry or raise notifications that stay pending, and then call Preload itself.
    explicit Started(int osMajor = 10, int osMinor = 0, bool preload = true) : machine(kWatched, osMajor, osMinor)
    {
        n = ServiceLocator::GetNotifications();
        EXPECT_EQ(n->Initialize(), 0);
        if (preload)
            n->Preload();
        machine.Sync(); // the subscriptions are in place
    }
    // The body of a destructor runs before the members go, so the runtime is shut down while the
    // machine is still there.
    ~Started() { n->Destroy(); }

    void Raise(int id)
    {
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, id);
        machine.Sync();
        // The handler posts its announcement behind the first sync: a second
        // one sees it handled.
        machine.Sync();
    }
    // Goes through the event window like a real driver message, so the event manager's own checks
    // apply. HandDriverMessage skips them.
    void SendDriverMessage(const std::string& block)
    {
        Platform::SendData(machine.EventWindow(), KX_DRIVER_NOTIFICATION_MESSAGE, block.data(),
                           static_cast<std::uint32_t>(block.size()));
        machine.Sync();
    }
    // The message straight to the runtime, as the event manager would hand it over.
    void HandDriverMessage(const void* data, std::uint32_t size)
    {
        // Both structures are locals that point at the caller's bytes: nothing may keep their
        // addresses once this function has returned. OnEvent is static and finds its object
        // through the last field of args.
        Platform::CopyData copy{0, size, data};
        EventArgs args{KX_DRIVER_NOTIFICATION_MESSAGE, 0, reinterpret_cast<Platform::LParam>(&copy), n};
        Notifications::OnEvent(&args);
        machine.Sync();
    }
    // Counts the announcements that carry this id in lParam. An event of another id adds 0, so the
    // result is per notification even when several were raised.
    int Announced(int id)
    {
        int count = 0;
        for (const auto& e : machine.Log().Of(KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED))
            count += e.lParam == id;
        return count;
    }

    // Must stay a member of its own that outlives the destructor's body: the constructor takes the
    // runtime from the service locator only after this machine has been built.
    Machine machine;
    Notifications* n = nullptr;
};

// Puts the user's shortcut in place beforehand, so that a toast does not depend on the runtime
// making one. A failing ASSERT_TRUE leaves this function only; the calling test goes on.
void MakeUserShortcut()
{
    ASSERT_TRUE(Platform::SaveShellLink(::Runtime::UserToastShortcut(), {"/bin/sorvek", "", "KXEventWindowClass"}));
}

TEST(NotificationRaise, EachIdIsShownStoredListedAndAnnouncedAsTheCatalogueSays)
{
    struct Case {
        int id;
        bool shownAndStored;
        bool listed;
    };
    // Three groups: shown, stored and listed; listed without a toast or a stored value (35 and
    // 60); and raises that leave nothing behind, among them 0 and -1. No case is shown without
    // being listed.
    const Case cases[] = {
        {109, true, true}, {105, true, true}, {501, true, true}, {29, true, true}, {103, true, true},
        {35, false, true}, {60, false, true}, {107, false, false}, {110, false, false}, {28, false, false},
        {0, false, false}, {-1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new machine for each case: the checks below expect exact counts of toasts and
        // announcements, which an earlier case would otherwise add to.
        Started r;
        MakeUserShortcut();
        r.Raise(c.id);
        EXPECT_EQ(Platform::Toasts().size(), c.shownAndStored ? 1u : 0u);
        EXPECT_EQ(Stored(c.id).has_value(), c.shownAndStored);
        EXPECT_EQ(ListedIds(r.n) == std::vector<int>{c.id}, c.listed);
        // The announcement follows the list and not the toast: 35 is announced once although
        // nothing is shown for it.
        EXPECT_EQ(r.Announced(c.id), c.listed ? 1 : 0);
    }
}

TEST(NotificationRaise, WindowsSevenShowsBalloonsAndTheSwitchesSilenceThem)
{
    struct Case {
        int osMajor, osMinor;
        const char* hideToast;
        int toasts, balloons;
    };
    // Toasts start at version 6.3; 6.2 and 6.1 get a balloon from the tray. The switch works on
    // both kinds, but only in lower case: "TRUE" in the last case still shows the toast.
    const Case cases[] = {
        {10, 0, nullptr, 1, 0}, {6, 3, nullptr, 1, 0}, {6, 2, nullptr, 0, 1}, {6, 1, nullptr, 0, 1},
        {10, 0, "true", 0, 0},  {6, 1, "true", 0, 0},  {10, 0, "TRUE", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.osMajor) + "." + std::to_string(c.osMinor) + " " + (c.hideToast ? c.hideToast : "-"));
        // Set up by hand and not with Started, because the switch has to be written and the tray
        // has to be ready before the runtime is initialised.
        Machine machine(kWatched, c.osMajor, c.osMinor);
        if (c.hideToast)
            RegistryAccess::WriteString(kHostKey, "KX_Hide_Toast_Notification", c.hideToast);
        MakeUserShortcut();
        SystemTray* tray = ServiceLocator::GetSystemTray();
        tray->SubscribeEvents();
        // The tray subscribes first and then gets its icon switched on. Both are posted ahead of
        // the notification, so the icon is there when a balloon needs it.
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, 1);
        Notifications* n = ServiceLocator::GetNotifications();
        n->Initialize();
        n->Preload();
        machine.Sync();
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, 106);
        machine.Sync();
        EXPECT_EQ(static_cast<int>(Platform::Toasts().size()), c.toasts);
        EXPECT_EQ(static_cast<int>(Platform::Balloons().size()), c.balloons);
        EXPECT_TRUE(Stored(106).has_value()) << "stored whatever is shown";
        if (c.balloons == 1) {
            EXPECT_EQ(Platform::Balloons()[0].title, "General");
            EXPECT_EQ(Platform::Balloons()[0].timeoutMs, 3000u);
        }
        // Both are shut down inside the loop, while this case's machine still exists; the next
        // case builds another one.
        n->Destroy();
        tray->Shutdown();
    }
}

TEST(NotificationRaise, HideAllSubscribesNothing)
{
    Machine machine(kWatched);
    // Written before Initialize, which still returns 0: hiding everything is a normal start and
    // not a failure. The event posted below then leaves neither a record nor a stored value.
    RegistryAccess::WriteString(kHostKey, "KX_Hide_All_Notification", "true");
    Notifications* n = ServiceLocator::GetNotifications();
    EXPECT_EQ(n->Initialize(), 0);
    n->Preload();
    machine.Sync();
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, 109);
    machine.Sync();
    EXPECT_TRUE(n->GetRecords().empty());
    EXPECT_FALSE(Stored(109));
}

// The id names both the record and the registry value, so a second raise of 109 cannot add another
// of either. The toast and the announcement belong to the raise itself and come twice.
TEST(NotificationRaise, RaisingTwiceKeepsOneRecordAndOneValueButShowsTwice)
{
    Started r;
    MakeUserShortcut();
    r.Raise(109);
    r.Raise(109);
    EXPECT_EQ(Platform::Toasts().size(), 2u);
    EXPECT_EQ(ListedIds(r.n), std::vector<int>{109});
    EXPECT_EQ(r.Announced(109), 2);
    EXPECT_TRUE(Stored(109));
}

TEST(NotificationRaise, TheVideoBatteryEventRaisesItsNotification)
{
    Started r;
    // The event carries no id; the runtime turns it into 501 on its own. One sync is enough here
    // because only the list is checked, not the announcement posted behind it.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_VIDEO_PLAYING_ON_BATTERY, 0, 0);
    r.machine.Sync();
    EXPECT_EQ(ListedIds(r.n), std::vector<int>{501});
}

TEST(DriverMessage, ArgumentsChooseTheTextOrDropTheNotification)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        std::string text;
        const char* expectedStart; // null: nothing raised
    };
    // For 101 the text is split at semicolons and exactly one name is accepted, so "a;b" and ";;"
    // are both dropped. For 100 the argument is a switch: 1 and 0 choose a text each, a letter
    // gives the message about invalid data, while 7 and a number too large for an int raise
    // nothing. 0xFFFFFFFF is the bit pattern of -1 as a signed id.
    const Case cases[] = {
        {"one application", 101, "Game.exe", "The application Game.exe uses 3D graphics"},
        {"two applications", 101, "a;b", nullptr},
        {"empty fields only", 101, ";;", nullptr},
        {"dual graphics", 100, "1", "Ovrin Velar Dual Graphics cannot be enabled"},
        {"tandra", 100, "0", "Ovrin Tandra cannot be enabled"},
        {"a letter", 100, "x", "Invalid Vesk message from Qorr(Expected 0/1)"},
        {"another number", 100, "7", nullptr},
        {"outside int", 100, "99999999999999999999", nullptr},
        {"outside int, negative", 102, "-99999999999999999999", nullptr},
        {"no argument", 100, "", nullptr},
        {"audio enabled", 102, "1", "You have enabled a display"},
        {"not in the catalogue", 0xFFFFFFFF, "1", nullptr},
        {"id 0", 0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started r;
        r.SendDriverMessage(DriverBlock(c.id, c.text));
        const auto records = r.n->GetRecords();
        if (!c.expectedStart) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // An ASSERT ends the whole test, not just this case, which keeps records[0] from being
        // read in an empty list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].text.startsWith(c.expectedStart)) << records[0].text.toStdString();
    }
}

TEST(DriverMessage, EveryReadStaysInsideTheBlock)
{
    // Blocks the event manager would refuse, handed over directly.
    struct Case {
        const char* name;
        std::string block;
        bool raised;
    };
    // 4 + 65536 bytes without a terminator, so the block's size is the only thing that ends the
    // text.
    std::string big = DriverBlock(101, std::string(64 * 1024, 'A'), false);
    // The two-byte block is built with an explicit length, since a plain string literal would stop
    // at its NUL and give one byte. The block of four bytes is complete: 109 takes no arguments
    // and is raised. Fewer than four bytes hold no whole id and raise nothing.
    const Case cases[] = {
        {"empty", "", false},
        {"two bytes", std::string("\x65\x00", 2), false},
        {"id only", DriverBlock(109, "", false), true},
        {"no NUL", DriverBlock(101, "Game.exe", false), true},
        {"64 KiB without NUL", big, true},
        {"bad UTF-8", DriverBlock(101, "\xff\xfe\xc3"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started r;
        // A heap copy of exactly the block, so that a read past it is caught.
        std::vector<char> heap(c.block.begin(), c.block.end());
        // The empty case passes a null pointer with size 0, so the handler must look at the size
        // before it touches the data.
        r.HandDriverMessage(heap.empty() ? nullptr : heap.data(), static_cast<std::uint32_t>(heap.size()));
        EXPECT_EQ(!r.n->GetRecords().empty(), c.raised);
    }
    // Parses the large block directly to see the limit: the text is cut to exactly
    // kMaxArgumentText characters and the cut is reported in textCut, while the notification
    // itself is still raised.
    const auto cut = ::Runtime::ParseDriverNotification(big.data(), big.size());
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->textCut);
    EXPECT_EQ(cut->text.size(), ::Runtime::kMaxArgumentText);
}

TEST(DriverMessage, ArgumentsStayForLaterRaisesUntilTheNextMessage)
{
    Started r;
    r.SendDriverMessage(DriverBlock(101, "First.exe"));
    // Empties the list but not the arguments the runtime remembers. The raise that follows carries
    // only the id, so "First.exe" in its text can come only from the earlier message.
    r.n->DeleteAll();
    r.Raise(101);
    ASSERT_EQ(r.n->GetRecords().size(), 1u);
    EXPECT_TRUE(r.n->GetRecords()[0].text.contains("First.exe"));
}

TEST(StoredNotifications, LoadWithTheirReadMarksAndSkipMalformedData)
{
    // Not preloaded: the values below have to be in the registry before Preload reads them.
    Started r(10, 0, false);
    const QString time = QDateTime::currentDateTime().toString(Qt::TextDate);
    // Four kinds of data: a time with "_read" loads as read; a time with an unknown mark loads as
    // unread; a further part after "_read" makes the value ignored, though it stays in the
    // registry; text that is no time at all still gives an unread record.
    RegistryAccess::WriteString(kStoreKey, "109", (time + "_read").toUtf8().constData());
    RegistryAccess::WriteString(kStoreKey, "105", (time + "_other").toUtf8().constData());
    RegistryAccess::WriteString(kStoreKey, "29", (time + "_read_again").toUtf8().constData());
    RegistryAccess::WriteString(kStoreKey, "30", "not a time");
    r.n->Preload();
    std::map<int, bool> readById;
    for (const auto& record : r.n->GetRecords())
        readById[record.id] = record.isRead;
    EXPECT_EQ(readById, (std::map<int, bool>{{30, false}, {105, false}, {109, true}}));
    EXPECT_TRUE(Stored(29)) << "ignored, not deleted";
}

// The reader's times are the moments Qt reads from the same text, and they
// are stored again as the same text, across hours, days and a year's end.
TEST(StoredNotifications, TimesReadOncePerHourAreTheMomentsQtReadsAndStoreTheSameText)
{
    const QDateTime start = QDateTime::currentDateTime();
    std::vector<QString> texts;
    // Steps back from now that stay inside an hour or cross one: 3599 and 3600 seconds lie on
    // either side of a full hour, and 7261 is two hours, one minute and one second. The days reach
    // other dates and months, where the zone's offset may differ.
    for (const qint64 seconds : {0LL, 59LL, 3599LL, 3600LL, 7261LL, 86'400LL, 40LL * 86'400, 200LL * 86'400})
        texts.push_back(start.addSecs(-seconds).toString(Qt::TextDate));
    // This time and the next are one second apart but differ in hour, day, month and year, so an
    // hour remembered for one must not be used for the other.
    texts.push_back(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)).toString(Qt::TextDate));
    texts.push_back(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)).toString(Qt::TextDate));
    Runtime::StoredTimeReader reader;
    for (int pass = 0; pass < 2; ++pass) // the second from the reader's cache
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            const auto stored = Runtime::ParseStoredNotification("109", (text + "_read").toStdString(), &reader);
            ASSERT_TRUE(stored);
            ASSERT_TRUE(stored->time.isValid());
            // Compared as moments and not as texts, so a wrong zone offset would show. The text
            // format has whole seconds only, so both sides are without milliseconds.
            EXPECT_EQ(stored->time.toMSecsSinceEpoch(), QDateTime::fromString(text, Qt::TextDate).toMSecsSinceEpoch());
            EXPECT_TRUE(stored->read);
            EXPECT_EQ(Runtime::FormatStoredNotification(stored->time, true), text + "_read");
        }
    // Asked of the same reader after its cache has been filled, so a time remembered from a good
    // text must not answer for a bad one: a month that does not exist, hour 25, or nothing at all.
    for (const char* bad : {"not a time", "Mon Foo 1 10:00:00 2026", "Mon Jan 1 25:00:00 2026", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(reader.Read(QString::fromLatin1(bad)).isValid());
    }
}

TEST(StoredNotifications, DeletedOnesNeverComeBack)
{
    Started r(10, 0, false);
    r.Raise(109); // before the list is loaded: pending
    r.Raise(106);
    // The load merges the pending raises into the list. The later calls of Preload read the
    // registry again, which is how a deletion that reached only the list would be noticed.
    r.n->Preload();
    EXPECT_EQ(r.n->GetRecords().size(), 2u);
    EXPECT_TRUE(r.n->Delete(109, false));
    EXPECT_FALSE(Stored(109));
    r.n->Preload();
    EXPECT_EQ(ListedIds(r.n), std::vector<int>{106});
    EXPECT_TRUE(r.n->DeleteAll());
    // The result says whether anything was deleted, so the second call on an empty list returns
    // false.
    EXPECT_FALSE(r.n->DeleteAll());
    r.n->Preload();
    EXPECT_TRUE(r.n->GetRecords().empty());
    // Stands in for a key that does not exist, so a missing key and an empty one both count as no
    // stored values.
    std::vector<std::pair<std::string, Platform::RegValue>> none;
    EXPECT_EQ(Platform::Registry::EnumValues(Platform::Hive::CurrentUser, kStoreKey).value_or(none).size(), 0u);
}

// The driver's notifications whose text is made from its message come back
// after a restart with the text they were raised with, whatever the driver
// said since; read, deleted and expired with their arguments.
TEST(StoredNotifications, DriverTextsComeBackAfterARestart)
{
    // The user's registry outlives the host: kept aside and laid into the
    // machine of the next start.
    const std::filesystem::path kept = std::filesystem::temp_directory_path() /
                                       ("kx-hkcu-" + std::to_string(::getpid()));
    // A function and not a path, because it is used with two machines: each call asks for the root
    // of the one that is in place at that moment.
    const auto userHive = [] { return Platform::MachineRoot() / "registry" / "HKCU"; };
    std::map<int, std::pair<std::string, std::string>> raised; // id -> text, title
    {
        // The block is the first run of the host. Its end destroys the runtime and its machine
        // before the second one starts, so nothing in memory carries over.
        Started r;
        r.SendDriverMessage(DriverBlock(100, "1"));
        r.SendDriverMessage(DriverBlock(101, "Harbor Lights.exe"));
        r.n->MarkRead(true, 100);
        for (const auto& record : r.n->GetRecords())
            raised[record.id] = {record.text.toStdString(), record.title.toStdString()};
        ASSERT_EQ(raised.size(), 2u);
        EXPECT_NE(raised[101].first.find("Harbor Lights.exe"), std::string::npos);
        // A folder left behind under the same process id has to go first: the recursive copy
        // reports an error when a file already exists.
        std::filesystem::remove_all(kept);
        std::filesystem::copy(userHive(), kept, std::filesystem::copy_options::recursive);
    }
    // Starts without loading, so that the kept registry can take the place of the new one before
    // Preload reads it.
    Started restarted(10, 0, false);
    std::filesystem::remove_all(userHive());
    std::filesystem::copy(kept, userHive(), std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(kept);
    // Another message of the driver before the list loads: other arguments.
    restarted.SendDriverMessage(DriverBlock(107, "Other.exe"));
    restarted.n->Preload();
    std::map<int, std::pair<std::string, std::string>> loaded;
    for (const auto& record : restarted.n->GetRecords())
        loaded[record.id] = {record.text.toStdString(), record.title.toStdString()};
    // Equal in number as well as in text and title: the message for 107 adds no record, and its
    // "Other.exe" does not get into the text of 101.
    EXPECT_EQ(loaded, raised);
    EXPECT_EQ(loaded[100].second, "Error");
    EXPECT_EQ(loaded[101].second, "Warning");
    NotificationRecord read;
    ASSERT_TRUE(restarted.n->FindNewestById(100, read));
    EXPECT_TRUE(read.isRead);

    // Deleting one takes its arguments too; a new raise stores its own.
    const auto arguments = [](int id) {
        // The arguments are stored under a key of their own, with the id as the value's name, just
        // like the notifications. Each deletion therefore has two values to remove.
        auto value = Platform::Registry::GetValue(Platform::Hive::CurrentUser, Notifications::ArgumentsKey,
                                                  std::to_string(id));
        return value ? std::optional<std::string>(value->text) : std::nullopt;
    };
    EXPECT_EQ(arguments(101), std::optional<std::string>("Harbor Lights.exe"));
    EXPECT_TRUE(restarted.n->Delete(101, false));
    EXPECT_FALSE(arguments(101));
    EXPECT_TRUE(restarted.n->DeleteAll());
    EXPECT_FALSE(arguments(100));
}

// A notification stored by a version that kept no arguments has no text to
// show: it is left out and its value removed; the others load.
TEST(StoredNotifications, AStoredDriverTextWithoutArgumentsIsLeftOut)
{
    Started r(10, 0, false);
    r.SendDriverMessage(DriverBlock(107, "Other.exe")); // arguments of this run
    const QString time = QDateTime::currentDateTime().toString(Qt::TextDate);
    // All three are stored with a time but without arguments. 109 has a fixed text and loads; 100
    // and 101 need arguments and must not borrow those the runtime has just received for 107.
    for (const char* id : {"100", "101", "109"})
        RegistryAccess::WriteString(kStoreKey, id, time.toUtf8().constData());
    r.n->Preload();
    EXPECT_EQ(ListedIds(r.n), std::vector<int>{109});
    EXPECT_FALSE(Stored(100));
    EXPECT_FALSE(Stored(101));
    EXPECT_TRUE(Stored(109));
}

TEST(StoredNotifications, MarkReadIsStoredAndSurvivesALoad)
{
    Started r;
    r.Raise(109);
    r.Raise(105);
    // The first parameter is the new state, the second the id. The result is true only when a
    // record changed, hence false for a repeat and for an id that is not listed.
    EXPECT_TRUE(r.n->MarkRead(true, 109));
    EXPECT_FALSE(r.n->MarkRead(true, 109)) << "already read";
    EXPECT_FALSE(r.n->MarkRead(true, 29)) << "not listed";
    EXPECT_NE(Stored(109)->find("_read"), std::string::npos);
    EXPECT_TRUE(r.n->MarkAllRead(true));
    // Rebuilds the list from the registry, so the marks checked below are the stored ones and not
    // those left in memory.
    r.n->Preload();
    for (const auto& record : r.n->GetRecords())
        EXPECT_TRUE(record.isRead) << record.id;
}

// Another program (the clean-up utility, kxreg) deletes stored notifications
// while the host lists them: marking one or all read drops them from the list
// and brings no value back; the others are marked and stored.
TEST(StoredNotifications, MarkingReadBringsBackNoValueAnotherProgramDeleted)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "MarkAllRead" : "MarkRead");
        Started r;
        r.Raise(109);
        r.Raise(105);
        ASSERT_TRUE(Stored(109) && Stored(105));
        // Deleted straight in the registry, without the runtime being told: it still lists 109
        // when the marking starts.
        ASSERT_TRUE(Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kStoreKey, "109"));
        if (all) {
            // Still true, because 105 was there to be marked, while 109 is dropped from the list
            // along the way.
            EXPECT_TRUE(r.n->MarkAllRead(true));
            ASSERT_TRUE(Stored(105));
            EXPECT_NE(Stored(105)->find("_read"), std::string::npos);
        } else {
            EXPECT_FALSE(r.n->MarkRead(true, 109));
        }
        EXPECT_FALSE(Stored(109)) << "brought back";
        EXPECT_EQ(ListedIds(r.n), std::vector<int>{105});
        // Loading again shows that the registry agrees with the list: a value written back for 109
        // would reappear here.
        r.n->Preload();
        EXPECT_EQ(ListedIds(r.n), std::vector<int>{105});
    }
}

TEST(Expiry, RemovesWhatIsOlderThanTheLifetimeOnTheTimerAndAtLoad)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> hours;
        qint64 ageSeconds;
        bool expired;
    };
    // The lifetime's end is included: at 3600 seconds a one-hour notification is gone, at 3599 it
    // is still there. The last two cases guard the arithmetic: 0xFFFFFFFF hours are about 1.5e13
    // seconds, more than 32 bits hold, and 0x80000000 read as a signed int would be negative and
    // expire everything at once.
    const Case cases[] = {
        {"default 10 hours, younger", std::nullopt, 9 * 3600, false},
        {"default 10 hours, at the end", std::nullopt, 10 * 3600, true},
        {"one hour", 1u, 3600, true},
        {"one hour, a second early", 1u, 3599, false},
        {"the largest DWORD", 0xFFFFFFFFu, 100LL * 365 * 24 * 3600, false},
        {"beyond a signed int", 0x80000000u, 200LL * 365 * 24 * 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeTest::Machine machine(kWatched);
        if (c.hours)
            RegistryAccess::WriteDword(kHostKey, "KX_Notification_Expiry", &*c.hours);
        Notifications* n = ServiceLocator::GetNotifications();
        const QDateTime start = QDateTime::currentDateTime();
        QDateTime now = start;
        // The clock refers to the local variable, so assigning now further down moves the
        // runtime's time without any waiting.
        n->SetClock([&now] { return now; });
        n->Initialize();
        n->Preload();
        machine.Sync();
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, 109);
        machine.Sync();
        now = start.addSecs(c.ageSeconds);
        // Does the timer's work directly. The clean-up message is expected only if something was
        // removed.
        n->RemoveExpired();
        machine.Sync();
        EXPECT_EQ(n->GetRecords().empty(), c.expired);
        EXPECT_EQ(machine.Log().Of(KX_NOTIFICATION_CLEANUP).size(), c.expired ? 1u : 0u);
        EXPECT_EQ(!Stored(109).has_value(), c.expired);
        n->Destroy();
        // The clock holds a reference to now, which ends with this pass of the loop, so it has to
        // be taken away here.
        n->SetClock({});
    }
}

TEST(Expiry, ALoadAfterTheLifetimeDeletesTheStoredValue)
{
    Started r(10, 0, false);
    // Eleven hours against the default lifetime of ten. The load itself applies the expiry, so no
    // timer is needed.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-11 * 3600);
    RegistryAccess::WriteString(kStoreKey, "109", old.toString(Qt::TextDate).toUtf8().constData());
    r.n->Preload();
    EXPECT_TRUE(r.n->GetRecords().empty());
    EXPECT_FALSE(Stored(109));
}

// The names of the stored values, in their order.
std::vector<std::string> StoredNames()
{
    std::vector<std::string> names;
    // A key that does not exist gives no names. value_or returns a vector of its own, which lives
    // as long as the loop does.
    for (const auto& [name, value] : Platform::Registry::EnumValues(Platform::Hive::CurrentUser, kStoreKey).value_or(
             std::vector<std::pair<std::string, Platform::RegValue>>{}))
        names.push_back(name);
    return names;
}

// The load, the expiry check and "delete all" each delete exactly the values
// of their notifications, whatever else the key holds: stored values without
// a record of their name (ignored data, a name that is no number) stay, with
// their data.
TEST(Expiry, LoadTimerAndDeleteAllDeleteExactlyTheirValues)
{
    Started r(10, 0, false);
    const QDateTime start = QDateTime::currentDateTime();
    QDateTime now = start;
    r.n->SetClock([&now] { return now; });
    // Stores a notification as if it had been raised that many hours before start, with an
    // optional mark behind the time.
    const auto storeAged = [&](const char* id, qint64 hours, const char* mark = "") {
        RegistryAccess::WriteString(kStoreKey, id, (start.addSecs(-hours * 3600).toString(Qt::TextDate) + mark).toUtf8().constData());
    };
    storeAged("29", 12);               // expired at the load
    storeAged("30", 9);                // expires by the timer
    storeAged("31", 1, "_read");       // stays until "delete all"
    storeAged("105", 11, "_read");     // expired at the load
    storeAged("106", 8);               // expires by the timer
    storeAged("108", 0);               // stays until "delete all"
    storeAged("50", 20, "_read_again"); // ignored: never deleted
    RegistryAccess::WriteString(kStoreKey, "Unrelated", "kept");
    // Kept to compare at the end: the ignored value must keep its data as well as its name.
    const std::string ignored = Stored(50).value();

    r.n->Preload();
    // With a lifetime of ten hours, 29 (12 hours) and 105 (11 hours) are deleted by the load; the
    // read mark on 105 does not spare it.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"30", "31", "106", "108", "50", "Unrelated"}));
    // Two hours and a second later 30 is a little over 11 hours old and 106 a little over 10, so
    // both expire. 31 is at three hours and 108 at two.
    now = start.addSecs(2 * 3600 + 1);
    r.n->RemoveExpired();
    r.machine.Sync();
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"31", "108", "50", "Unrelated"}));
    // Two notifications expired in the same check, but the message comes once per check and not
    // once per notification.
    EXPECT_EQ(r.machine.Log().Of(KX_NOTIFICATION_CLEANUP).size(), 1u);
    std::vector<int> listed = ListedIds(r.n);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int>{0, 31, 108})) << "the unrelated name reads as id 0";

    EXPECT_TRUE(r.n->DeleteAll());
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"50", "Unrelated"})) << "id 0 names no stored value";
    EXPECT_EQ(Stored(50), ignored);
    // now was declared after r and is destroyed before it, so the clock must be cleared before the
    // runtime's shutdown in r's destructor.
    r.n->SetClock({});
}

TEST(Catalogue, TextsAndTitlesFollowTheIdAndTheProduct)
{
    struct Case {
        int id;
        bool workstation;
        const char* title;
        const char* contains;
    };
    // The same id 105 appears twice to show that only the product name in the text changes with
    // the product type, while the title stays the same.
    const Case cases[] = {
        {29, false, "Error", "link failure"},
        {35, false, "Warning", "\"audio-in\""},
        {60, false, "General", "Tandra™ Pro"},
        {105, false, "General", "Velar Settings has detected"},
        {105, true, "General", "Stelo Settings has detected"},
        {106, true, "General", "Use Stelo Settings to enable"},
        {108, false, "General", "\n\nDo you want to restart"},
        {109, false, "General", "New Software Update is Available"},
        {501, false, "General", "power saver mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Machine machine(kWatched);
        if (c.workstation) {
            const std::uint32_t two = 2;
            // The override is in the registry before the runtime is asked for any text. Neither
            // Initialize nor Preload is called: the catalogue answers without them.
            Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostKey, "OverrideProductType",
                                         Platform::RegValue::Dword(two));
        }
        Notifications* n = ServiceLocator::GetNotifications();
        EXPECT_EQ(n->GetNotificationTitle(c.id).toStdString(), c.title);
        // The expected parts are UTF-8 because one of them holds a trademark sign, which would not
        // survive a conversion from Latin-1.
        EXPECT_TRUE(n->GetNotificationText(c.id).contains(QString::fromUtf8(c.contains)))
            << n->GetNotificationText(c.id).toStdString();
        EXPECT_TRUE(n->IsValidNotification(c.id));
        EXPECT_TRUE(n->GetNotificationLink(c.id).isEmpty());
    }
}

TEST(Catalogue, GpuErrorNamesThePrimaryGpuOrDropsWithoutOne)
{
    {
        Machine machine(kWatched);
        // The text is made from the adapter of the default fixture, so a change of that fixture
        // changes the expected name.
        const QString text = ServiceLocator::GetNotifications()->GetNotificationText(59);
        EXPECT_EQ(text.toStdString(), "A new error has been detected for <Ovrin Korvane RX 7600 3>.");
    }
    {
        Machine machine(kWatched);
        // The new fixture counts only after the API has been unloaded and loaded again. Without an
        // adapter there is no name to put in, and the text comes back null, which makes the id
        // invalid.
        VyxTest::UseFixture("no-adapter.json");
        VyxApi::Unload();
        VyxApi::Load();
        Notifications* n = ServiceLocator::GetNotifications();
        EXPECT_TRUE(n->GetNotificationText(59).isNull());
        EXPECT_FALSE(n->IsValidNotification(59));
    }
}

// Records the battery-quality call of the notification's action.
struct VideoProbe final : Core::IVideoPresets {
    void UpdateVideoSupport() override {}
    bool IsVideoSupported() override { return true; }
    Core::VideoPresetList GetPresets() override { return {}; }
    void SetPreset(int) override {}
    void SetBatteryVideoQuality(bool on) override { calls.push_back(on); }
    // Keeps the argument of each call, so that comparing with {false} checks both that there was
    // exactly one call and what it asked for.
    std::vector<bool> calls;
};

TEST(Activation, EachIdPerformsItsAction)
{
    Started r;
    VideoProbe video;
    Core::SetVideoPresets(&video);
    r.n->OnNotificationActivated(501);
    EXPECT_EQ(video.calls, std::vector<bool>{false});
    // Takes the pointer back before the probe goes out of scope; nothing later in the test needs
    // it.
    Core::SetVideoPresets(nullptr);

    r.n->OnNotificationActivated(105);
    r.n->OnNotificationActivated(109);
    r.n->OnNotificationActivated(29); // no action
    r.machine.Sync();
    const auto shows = r.machine.Log().Of(WMKX_SHOW);
    // Two shows for three activations: 105 gives the first and 109 the second, and 29 adds none.
    // Only 109 also chooses a launcher section.
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].wParam, 12u);
    EXPECT_EQ(shows[0].lParam, 47);
    EXPECT_EQ(shows[1].lParam, 0);
    const auto sections = r.machine.Log().Of(KX_EVENT_LAUNCHER_SECTION);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].wParam, 1u);
}

TEST(Activation, RestartOnlyOnYesAndOnlyWithThePrivilege)
{
    struct Case {
        int answer;
        bool privilegesRefused;
        bool restarted;
    };
    // Of the three cases only Yes with the privilege granted restarts. The question is asked in
    // all of them: a refused privilege shows only after the answer.
    for (const Case c : {Case{Platform::IDNO, false, false}, Case{Platform::IDYES, false, true},
                         Case{Platform::IDYES, true, false}}) {
        SCOPED_TRACE(std::to_string(c.answer) + (c.privilegesRefused ? " refused" : ""));
        Started r;
        if (c.privilegesRefused)
            HomeTest::SetSystemFact("", "privilegesRefused", true);
        // Set before the activation, since the message box is answered from this script and not by
        // a user.
        Platform::ScriptMessageBoxAnswers({c.answer});
        r.n->OnNotificationActivated(108);
        ASSERT_EQ(Platform::MessageBoxRecords().size(), 1u);
        EXPECT_EQ(Platform::MessageBoxRecords()[0].caption, "Restart!!!");
        EXPECT_EQ(Platform::RestartRecords().size(), c.restarted ? 1u : 0u);
    }
}

TEST(Activation, AToastClickActsOnItsOwnNotification)
{
    Started r;
    MakeUserShortcut();
    r.Raise(109);
    r.Raise(105);
    ASSERT_EQ(Platform::Toasts().size(), 2u);
    ASSERT_TRUE(Platform::ActOnToast(1, Platform::ToastAction::Activate)); // the older one, 109
    // The click is handled apart from this thread, so the test waits for the last visible effect
    // and then syncs to let the remaining events be logged.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return !r.machine.Log().Of(KX_EVENT_LAUNCHER_SECTION).empty(); }));
    r.machine.Sync();
    const auto updates = r.machine.Log().Of(KX_POPUP_NOTIFICATION_UPDATE);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].lParam, 109);
    ::Runtime::NotificationRecord record;
    ASSERT_TRUE(r.n->FindNewestById(109, record));
    EXPECT_TRUE(record.isRead);
    ASSERT_TRUE(r.n->FindNewestById(105, record));
    EXPECT_FALSE(record.isRead);
    // Toasts are numbered from 1 in the order they were shown. The first one was used up by the
    // click; the second can still be dismissed, and the count of updates stays at the one from the
    // click.
    EXPECT_FALSE(Platform::ActOnToast(1, Platform::ToastAction::Activate)) << "a toast is clicked once";
    EXPECT_TRUE(Platform::ActOnToast(2, Platform::ToastAction::Dismiss));
    r.machine.Sync();
    EXPECT_EQ(r.machine.Log().Of(KX_POPUP_NOTIFICATION_UPDATE).size(), 1u) << "dismissing does nothing";
}

TEST(Toasts, TheFirstToastMakesTheUsersShortcutUnlessTheMachineHasOne)
{
    {
        Started r;
        r.Raise(109);
        const auto link = Platform::LoadShellLink(::Runtime::UserToastShortcut());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->appUserModelId, "KXEventWindowClass");
        EXPECT_EQ(link->target, Platform::ProgramPath().string());
        EXPECT_EQ(Platform::Toasts().size(), 1u);
    }
    {
        Started r;
        // The machine's shortcut with the right application id is enough: the toast is shown and
        // none is made for the user.
        ASSERT_TRUE(Platform::SaveShellLink(::Runtime::MachineToastShortcut(), {"/x", "", "KXEventWindowClass"}));
        r.Raise(109);
        EXPECT_FALSE(std::filesystem::exists(::Runtime::UserToastShortcut()));
        EXPECT_EQ(Platform::Toasts().size(), 1u);
    }
    {
        Started r;
        // A folder in the shortcut's place makes it impossible to save one. Only the toast is
        // lost; the notification is stored as usual.
        std::filesystem::create_directories(::Runtime::UserToastShortcut());
        r.Raise(109);
        EXPECT_TRUE(Platform::Toasts().empty()) << "a folder is no shortcut";
        EXPECT_TRUE(Stored(109)) << "stored all the same";
    }
}

TEST(Activation, TheNewestShownOneIsTheBalloonsAndNothingWithoutOne)
{
    Started r;
    // -1 stands for a click that names no notification, as on a balloon. The newest shown one is
    // looked up instead, and with an empty list nothing happens.
    r.n->OnNotificationActivated(-1);
    r.machine.Sync();
    EXPECT_TRUE(r.machine.Log().Of(WMKX_SHOW).empty());
    r.Raise(105);
    r.Raise(35); // listed only: not a candidate
    r.n->OnNotificationActivated(-1);
    r.machine.Sync();
    // 35 is newer but was never shown, so the click goes to 105: its action posts the one show
    // event, and its record is marked read.
    ASSERT_EQ(r.machine.Log().Of(WMKX_SHOW).size(), 1u);
    ::Runtime::NotificationRecord record;
    ASSERT_TRUE(r.n->FindNewestById(105, record));
    EXPECT_TRUE(record.isRead);
}

TEST(Activation, BeforeTheListIsLoadedTheNewestPendingShownIdAnswers)
{
    Started r(10, 0, false);
    QDateTime now = QDateTime::currentDateTime();
    r.n->SetClock([&now] { return now; });
    r.Raise(106);
    // Raise has already synced, so the first notification has taken its time before the clock
    // moves. Five seconds between the raises give each a time of its own.
    now = now.addSecs(5);
    r.Raise(109);
    now = now.addSecs(5);
    r.Raise(35);
    ::Runtime::NotificationRecord newest;
    // Nothing has been loaded, so the answer comes from the pending raises. 35 is the latest of
    // them but is not a shown id, which leaves 109 ahead of 106.
    ASSERT_TRUE(r.n->GetNewestShown(newest, false));
    EXPECT_EQ(newest.id, 109);
    // The clock refers to now, which is destroyed before r, so it is removed before r's destructor
    // shuts the runtime down.
    r.n->SetClock({});
}

} // namespace
