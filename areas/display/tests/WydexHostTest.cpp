// The quick setup in the real host, driven through kxaccess as a user's
// assistive tool would: the "Wydex" page opened by its show request, Quick
// Setup, the displays arranged cell by cell, then Discard; on a machine with
// three other stored groups, whose "kxdriver groups" lines stay byte for
// byte as they were, and with the machine's task bar hidden only while the
// displays are arranged. Each write of the quick setup the driver refuses
// (kxdriver fail), logged and shown as the driver kept it.
#include "areas/display/tests/support/WydexTestSupport.h"
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/HostAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr const char* kLongWait = "60000";

bool TaskBarVisible()
{
    const auto info = Platform::GetWindowInfo(Platform::kTaskBarWindow);
    return info && info->visible;
}

// Pressed once shown: a page's controls appear after the press that opens it.
void Press(const std::string& name, const std::string& window = {})
{
    std::vector<std::string> wait{"wait", name, "--timeout", kLongWait};
    std::vector<std::string> args{"press", name};
    if (!window.empty()) {
        wait.insert(wait.end(), {"--window", window});
        args.insert(args.end(), {"--window", window});
    }
    const KxTest::AccessResult shown = KxTest::Access(wait);
    ASSERT_EQ(shown.code, 0) << name << ": " << shown.output;
    const KxTest::AccessResult pressed = KxTest::Access(args);
    ASSERT_EQ(pressed.code, 0) << name << ": " << pressed.output;
}

void WaitFor(const std::string& name)
{
    const KxTest::AccessResult shown = KxTest::Access({"wait", name, "--timeout", kLongWait});
    ASSERT_EQ(shown.code, 0) << name << ": " << shown.output;
}

// The default machine's first GPU with the three displays in a row of the
// row fixture, the stored groups (with `stored` one of the three displays),
// the machine's task bar, and a short wait for quiet display changes.
void PrepareMachine(bool stored)
{
    const auto text = Platform::ReadFile(VyxSim::MachineFile());
    const auto row = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / "groups-row.json");
    ASSERT_TRUE(text && row);
    QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object();
    QJsonArray adapters = root[QStringLiteral("adapters")].toArray();
    QJsonObject first = adapters[0].toObject();
    const QJsonObject rowAdapter = QJsonDocument::fromJson(QByteArray::fromStdString(*row))
                                       .object()[QStringLiteral("adapters")]
                                       .toArray()[0]
                                       .toObject();
    for (auto it = rowAdapter.begin(); it != rowAdapter.end(); ++it)
        first[it.key()] = it.value();
    first[QStringLiteral("storedGroups")] =
        QJsonDocument::fromJson(QByteArray::fromStdString(WydexTest::StoredGroups(stored))).array();
    adapters[0] = first;
    root[QStringLiteral("adapters")] = adapters;
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), QJsonDocument(root).toJson().toStdString()));
    ASSERT_TRUE(Platform::InstallTaskBar());
    // The group shows once the display changes have been quiet this long.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                             "WM_DISPLAYCHANGE_DELAY", Platform::RegValue::Dword(50)));
}

void Fail(const char* call, int result)
{
    std::string out;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", call, std::to_string(result)}, &out), 0) << out;
}

// Discard, and Yes to its question.
void Discard()
{
    ASSERT_NO_FATAL_FAILURE(Press("Destroy Wydex button"));
    ASSERT_NO_FATAL_FAILURE(Press("Wydex App dialog - dialog button - Yes"));
}

// The line of the group of all three displays, once it holds the text.
bool OwnGroupHolds(const std::string& text)
{
    return KxTest::WaitUntil([&] { return WydexTest::GroupLines()["adapter 0  group 3"].find(text) !=
                                          std::string::npos; },
                             60000);
}

// Each write of the quick setup refused once (kxdriver fail) through the
// page: the refusal is logged with what was asked, the driver's groups stay
// as they were, and the page shows what the driver kept; a removal tried
// again once the driver takes it works.
TEST(WydexHostTest, EveryRefusedWriteIsLoggedAndThePageShowsWhatTheDriverKept)
{
    const std::string own = "adapter 0  group 3";
    const struct {
        const char* call;
        bool stored;  // a stored group of the three displays
        bool enabled; // it is enabled as the host starts
        const char* logged;
    } cases[] = {
        {"Vyx2_Display_SLSMapConfig_Create", false, false,
         "The driver refused a display group of 3 displays on adapter 0 (-3)"},
        {"Vyx2_Display_Modes_Set", true, false,
         "The driver refused the mode 5760x1080 of display group 3 of adapter 0 (-3)"},
        {"Vyx2_Display_SLSMapConfig_Rearrange", false, false,
         "The driver refused to rearrange display group 3 of adapter 0 (-3)"},
        {"Vyx2_Display_SLSMapConfig_Delete", false, false,
         "The driver refused to delete display group 3 of adapter 0 (-3)"},
        {"Vyx2_Display_SLSMapConfig_SetState", true, true,
         "The driver refused to disable display group 3 of adapter 0 (-3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        KxTest::TempMachine machine;
        ASSERT_NO_FATAL_FAILURE(PrepareMachine(c.stored));
        ASSERT_TRUE(KxTest::TurnTheHostLogOn());
        if (c.enabled)
            WydexTest::Kxdriver({"group-enable", "0", "3"});
        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
        ASSERT_NO_FATAL_FAILURE(WaitFor("pref button"));
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 16));
        const std::string call = c.call;
        std::map<std::string, std::string> before = WydexTest::GroupLines();
        if (call == "Vyx2_Display_SLSMapConfig_SetState") {
            // A group exists: Disable.
            ASSERT_NO_FATAL_FAILURE(Fail(c.call, -3));
            ASSERT_NO_FATAL_FAILURE(Discard());
        } else if (call == "Vyx2_Display_SLSMapConfig_Delete" || call == "Vyx2_Display_SLSMapConfig_Rearrange") {
            ASSERT_NO_FATAL_FAILURE(Press("Easy Setup button"));
            ASSERT_NO_FATAL_FAILURE(WaitFor("Start/Stop Arrange Wydex button"));
            before = WydexTest::GroupLines();
            ASSERT_NO_FATAL_FAILURE(Fail(c.call, -3));
            if (call == "Vyx2_Display_SLSMapConfig_Delete") {
                ASSERT_NO_FATAL_FAILURE(Discard());
            } else {
                ASSERT_NO_FATAL_FAILURE(Press("Start/Stop Arrange Wydex button"));
                const std::string launcher = KxTest::LauncherTitle();
                ASSERT_NO_FATAL_FAILURE(Press(" cell: (0, 2)", launcher));
                ASSERT_NO_FATAL_FAILURE(Press(" cell: (0, 0)", launcher));
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(Fail(c.call, -3));
            ASSERT_NO_FATAL_FAILURE(Press("Easy Setup button"));
        }
        EXPECT_TRUE(KxTest::WaitUntil([&] { return KxTest::HostLogHolds(c.logged); }, 60000)) << c.logged;
        ASSERT_NO_FATAL_FAILURE(Fail(c.call, 0));
        EXPECT_EQ(WydexTest::GroupLines(), before);
        if (call == "Vyx2_Display_SLSMapConfig_SetState" || call == "Vyx2_Display_SLSMapConfig_Delete") {
            // The group is still there and shown so: Discard disables it now.
            ASSERT_NE(before[own].find("  enabled  "), std::string::npos) << before[own];
            ASSERT_NO_FATAL_FAILURE(Discard());
            EXPECT_TRUE(OwnGroupHolds("  disabled")) << WydexTest::GroupLines()[own];
        } else {
            // The page says the setup could not be completed; Retry shows the
            // groups as they are: the group kept as it was arranged, or none
            // (a stored group the driver refused to enable again stays
            // disabled, and no second group of its displays is made).
            ASSERT_NO_FATAL_FAILURE(Press("Wydex App dialog - dialog button - Retry"));
            ASSERT_NO_FATAL_FAILURE(WaitFor(call == "Vyx2_Display_SLSMapConfig_Rearrange" ? "Destroy Wydex button"
                                                                                          : "Easy Setup button"));
            EXPECT_EQ(WydexTest::GroupLines(), before);
        }
        EXPECT_EQ(host.Exit(), 0);
    }
}

TEST(WydexHostTest, QuickSetupArrangeAndDiscardLeaveEveryOtherGroupAsItWas)
{
    struct Case {
        const char* name;
        bool stored;     // a stored group of the current displays, which quick setup enables again
        const char* own; // that group's state after Discard; null: gone
    } cases[] = {
        {"a group made by the page", false, nullptr},
        {"a stored group enabled again", true, "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::TempMachine machine;
        ASSERT_NO_FATAL_FAILURE(PrepareMachine(c.stored));
        std::map<std::string, std::string> others = WydexTest::GroupLines();
        others.erase("adapter 0  group 3");
        ASSERT_EQ(others.size(), 3u);

        KxTest::RunningHost host;
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
        ASSERT_NO_FATAL_FAILURE(WaitFor("pref button"));
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 16));
        ASSERT_NO_FATAL_FAILURE(WaitFor("Easy Setup button"));
        ASSERT_NO_FATAL_FAILURE(Press("Easy Setup button"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("Start/Stop Arrange Wydex button"));

        const std::string own = "adapter 0  group 3";
        std::string before = WydexTest::GroupLines()[own];
        ASSERT_NE(before.find("  enabled  "), std::string::npos) << before;

        ASSERT_NO_FATAL_FAILURE(Press("Start/Stop Arrange Wydex button"));
        ASSERT_TRUE(KxTest::WaitUntil([] { return !TaskBarVisible(); }, 60000)) << "the task bar stayed";
        // The display of the left cell is really on the right, the middle one on the left.
        const std::string launcher = KxTest::LauncherTitle();
        ASSERT_NO_FATAL_FAILURE(Press(" cell: (0, 2)", launcher));
        ASSERT_NO_FATAL_FAILURE(Press(" cell: (0, 0)", launcher));
        ASSERT_TRUE(KxTest::WaitUntil([] { return TaskBarVisible(); }, 60000)) << "the task bar stayed hidden";
        std::string arranged;
        ASSERT_TRUE(KxTest::WaitUntil(
            [&] {
                arranged = WydexTest::GroupLines()[own];
                return arranged != before;
            },
            60000));
        ASSERT_NE(arranged.find("  enabled  "), std::string::npos) << arranged;

        ASSERT_NO_FATAL_FAILURE(Press("Destroy Wydex button"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("Wydex App dialog - dialog button - Yes"));
        ASSERT_NO_FATAL_FAILURE(Press("Wydex App dialog - dialog button - Yes"));
        std::map<std::string, std::string> now;
        ASSERT_TRUE(KxTest::WaitUntil(
            [&] {
                now = WydexTest::GroupLines();
                return c.own ? now[own].find(c.own) != std::string::npos : now.count(own) == 0;
            },
            60000))
            << now[own];
        now.erase(own);
        EXPECT_EQ(now, others);
        EXPECT_TRUE(TaskBarVisible());
        EXPECT_EQ(host.Exit(), 0);
        EXPECT_TRUE(TaskBarVisible());
    }
}

} // namespace
