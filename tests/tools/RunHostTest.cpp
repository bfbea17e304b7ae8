// tools/run-host as a user meets it through `make run` without an X display:
// it opens the launcher on a private X server, and the kxaccess command it
// prints works at its first call; after `jxcmd restart` it follows the new
// host and ends with it.
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using KxTest::PeerProcess;

// A command line run by the shell, as a user types it; its exit code, with
// standard output and error in output.
int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    output->clear();
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output->append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The next line of the run's output that contains text; nullopt at the end
// or after the wait.
std::optional<std::string> LineWith(PeerProcess& run, const std::string& text, std::string* seen)
{
    while (auto line = run.ReadLine(180'000)) {
        *seen += *line + "\n";
        if (line->find(text) != std::string::npos)
            return line;
    }
    return std::nullopt;
}

class RunHost : public ::testing::Test {
protected:
    RunHost()
    {
        // As `make run` from a shell without an X display or a session bus.
        for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
    }
    ~RunHost() override
    {
        // Whatever happened, every host of the machine ends (a restarted one
        // too, which the run may have left), and the run with its private X
        // server with them.
        for (int i = 0; i < 5 && (HostRuns() || (run && !run->Wait(0))); ++i) {
            KxTest::RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"});
            KxTest::WaitUntil([] { return !HostRuns(); });
            if (run)
                run->Wait(10'000);
        }
    }
    static bool HostRuns()
    {
        std::string windows;
        KxTest::RunTool("kxdesktop", {"list"}, &windows);
        return windows.find("\"KXEventWindowClass\"") != std::string::npos;
    }

    KxTest::TempMachine machine;
    std::optional<PeerProcess> run;
};

TEST_F(RunHost, ThePrintedAccessCommandWorksAtOnceAndARestartIsFollowed)
{
    const fs::path script = fs::path(KX_SOURCE_DIR) / "tools" / "run-host";
    run.emplace(script.string(), std::vector<std::string>{KxTest::BinDir().string()});
    ASSERT_TRUE(run->Started());
    std::string seen;
    const auto tree = LineWith(*run, "kxaccess tree", &seen);
    ASSERT_TRUE(tree) << seen;
    EXPECT_NE(seen.find("private X server"), std::string::npos) << seen;

    // The command as printed, once.
    std::string output;
    EXPECT_EQ(Shell(*tree, &output), 0) << *tree << "\n" << output;
    EXPECT_NE(output.find("application \"sorvek\""), std::string::npos) << output;

    // jxcmd restart from the same shell (its session as printed): the run
    // goes on with the new host.
    const std::string session = tree->substr(0, tree->find(KxTest::BinDir().string()));
    const std::string restart =
        session + "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 " + (KxTest::BinDir() / "jxcmd").string() + " restart";
    // Its output to nowhere: the new host it starts keeps what it inherits.
    const int restarted = std::system((restart + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restart;
    ASSERT_TRUE(LineWith(*run, "started again", &seen)) << seen;
    EXPECT_FALSE(run->Wait(0)) << "the run ended with the first host";

    // The new host's exit ends the run.
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"}, &output), 0) << output;
    EXPECT_EQ(run->Wait(120'000), std::optional<int>(0));
}

} // namespace
