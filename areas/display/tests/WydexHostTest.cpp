// The quick setup in the real host, driven through kxaccess as a user's
// assistive tool would: the "Wydex" page opened by its show request, Quick
// Setup, the displays arranged cell by cell, then Discard; on a machine with
// three other stored groups, whose "kxdriver groups" lines stay byte for
// byte as they were, and with the machine's task bar hidden only while the
// displays are arranged.
#include "areas/display/tests/support/WydexTestSupport.h"
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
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

std::string LauncherTitle()
{
    for (const auto& window : Platform::EnumWindows()) {
        auto id = window.properties.find("UIComponentId");
        if (id != window.properties.end() && id->second == 12)
            return window.title;
    }
    return {};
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
        // The default machine's first GPU with the three displays in a row
        // of the row fixture, and the stored groups.
        const auto text = Platform::ReadFile(VyxSim::MachineFile());
        const auto row = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / "groups-row.json");
        ASSERT_TRUE(text && row);
        QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object();
        QJsonArray adapters = root[QStringLiteral("adapters")].toArray();
        QJsonObject first = adapters[0].toObject();
        const QJsonObject rowAdapter =
            QJsonDocument::fromJson(QByteArray::fromStdString(*row))
                .object()[QStringLiteral("adapters")]
                .toArray()[0]
                .toObject();
        for (auto it = rowAdapter.begin(); it != rowAdapter.end(); ++it)
            first[it.key()] = it.value();
        first[QStringLiteral("storedGroups")] =
            QJsonDocument::fromJson(QByteArray::fromStdString(WydexTest::StoredGroups(c.stored))).array();
        adapters[0] = first;
        root[QStringLiteral("adapters")] = adapters;
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), QJsonDocument(root).toJson().toStdString()));
        ASSERT_TRUE(Platform::InstallTaskBar());
        // The group shows once the display changes have been quiet this long.
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX",
                                                 "WM_DISPLAYCHANGE_DELAY", Platform::RegValue::Dword(50)));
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
        const std::string launcher = LauncherTitle();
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
