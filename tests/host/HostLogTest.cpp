// The host's log on a normal start: on the default machine as installed,
// and with its runtimes and pages preloaded at start on the default machine
// and on machines of the driver's fixtures, the log (turned on in the
// registry, written to its files) holds no error and no warning. Absent
// optional settings, GPUs without tuning and a machine offline are normal
// states, logged as traces.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "tests/support/HostAccess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
// Each host starts, preloads and ends under the sanitizers, which on a
// loaded machine takes far longer than alone. Only a failure waits this long.
constexpr int kWaitMs = 240000;

// The text of every log file the host wrote.
std::string HostLog()
{
    std::string text;
    std::error_code ec;
    const fs::path folder = Platform::MachineRoot() / "Users" / "User" / "AppData" / "Local" / "Ovrin" / "KX";
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("kxlog", 0) == 0)
            text += Platform::ReadFile(entry.path()).value_or("");
    return text;
}

// The lines of the log written at these priorities.
std::vector<std::string> LinesAt(const std::string& log, const std::vector<std::string>& priorities)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        for (const std::string& priority : priorities)
            if (line.find("\t" + priority + "\t") != std::string::npos)
                lines.push_back(line);
    return lines;
}

} // namespace

TEST(HostLog, ANormalStartLogsNoErrorAndNoWarning)
{
    struct Case {
        const char* what;
        const char* fixture; // the driver's machine; null: the default machine's
        bool preloadAtStart; // PreloadDelay 0; else no delay set, as installed
        bool steamGame;      // the README's Steam game installed
    };
    const Case cases[] = {
        {"the default machine as installed", nullptr, false, false},
        {"the default machine, preloaded at start, a Steam game installed", nullptr, true, true},
        {"two GPUs with three and four displays", "groups-two-gpus.json", true, false},
        {"display features", "display-features.json", true, false},
        {"a GPU of another maker beside", "other-vendor.json", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        if (c.fixture) {
            const auto content = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / c.fixture);
            ASSERT_TRUE(content);
            // Where the simulated driver reads its machine (README: the host on another machine).
            const fs::path driver = Platform::MachineRoot() / "driver";
            fs::create_directories(driver);
            ASSERT_TRUE(Platform::WriteFileAtomic(driver / "vyxlib.json", *content));
        }
        using Platform::Hive;
        using Platform::RegValue;
        ASSERT_TRUE(Platform::Registry::SetValue(Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX\\LOG", "log_enabled",
                                                 RegValue::Dword(1)));
        // No network: the news feed's server refuses the connection at once.
        ASSERT_TRUE(Platform::Registry::SetValue(Hive::LocalMachine, kHostKey, "KX_NewsFeed_Server",
                                                 RegValue::String("http://127.0.0.1:1")));
        if (c.preloadAtStart) {
            ASSERT_TRUE(Platform::Registry::SetValue(Hive::CurrentUser, kHostKey, "PreloadDelay", RegValue::Dword(0)));
        }
        if (c.steamGame) {
            ASSERT_TRUE(Platform::Registry::SetValue(
                Hive::LocalMachine, "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam",
                "DisplayName", RegValue::String("Steam")));
            ASSERT_TRUE(Platform::Registry::SetValue(
                Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 20010",
                "DisplayName", RegValue::String("Harbor Lights")));
            const fs::path folder =
                Platform::MachineRoot() / "Program Files (x86)" / "Steam" / "steamapps" / "common" / "Harbor Lights";
            fs::create_directories(folder);
            ASSERT_TRUE(Platform::WriteFileAtomic(folder / "HarborLights.exe", ""));
        }
        {
            KxTest::RunningHost host(kWaitMs);
            ASSERT_TRUE(host.Started());
            if (c.preloadAtStart) {
                EXPECT_TRUE(KxTest::WaitUntil(
                    [] {
                        const std::string log = HostLog();
                        return log.find("Preload Shell End") != std::string::npos &&
                               log.find("InstalledGamesDetector Detect block end") != std::string::npos &&
                               log.find("Fetching data from NewsFeedDownloadManager") != std::string::npos;
                    },
                    kWaitMs))
                    << "the runtimes and the pages were not preloaded";
            }
            EXPECT_EQ(host.Exit(kWaitMs), 0);
        }
        const std::string log = HostLog();
        ASSERT_NE(log.find("Host tear-down: the log"), std::string::npos) << log;
        for (const std::string& line : LinesAt(log, {"ERROR", "WARNING"}))
            ADD_FAILURE() << line;
        // The defaults taken for absent delays are said, as traces.
        if (!c.preloadAtStart) {
            EXPECT_NE(log.find("\tDEBUG\tlifecycle_component\tNo Preload Delay set. Setting it to 300"),
                      std::string::npos);
        }
        EXPECT_NE(log.find("\tDEBUG\tlifecycle_component\tNo Unload Delay set. Setting it to 300"), std::string::npos);
        // What the detection changed in the library is said, as a trace.
        if (c.steamGame) {
            EXPECT_NE(
                log.find("\tDEBUG\tgame_manager_runtime_component\tGame \"Harbor Lights\" (Steam App 20010) added"),
                std::string::npos);
        }
    }
}
