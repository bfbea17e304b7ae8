// tools/run-host as a user meets it through `make run` without an X display:
// it opens the launcher on a private X server, and the kxaccess command it
// prints works at its first call; after `jxcmd restart` (in a pipe, from a
// shell without the session) it follows the new host, which the printed
// command reaches as it reached the first, and ends with it. The README's recipe for the host on another machine
// opens the launcher with its pages on every machine the README names; a
// machine whose host opens no launcher is told as such.
#include "platform/FileUtil.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <csignal>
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

    // A command line of the shell started as run and read to its end: seen
    // gets all it said.
    void RunToItsEnd(const std::string& command, std::string& seen)
    {
        run.emplace(PeerProcess::ProgramPath{"/bin/sh"}, std::vector<std::string>{"-c", command});
        ASSERT_TRUE(run->Started());
        while (auto line = run->ReadLine(180'000))
            seen += *line + "\n";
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

    // A second run on the same machine finds the host there, says so and
    // starts nothing; the first host runs on.
    std::string second;
    EXPECT_EQ(Shell("'" + script.string() + "' '" + KxTest::BinDir().string() + "'", &second), 1) << second;
    EXPECT_EQ(second.rfind("run-host: a host already runs on the machine " + machine.Root().string(), 0), 0u)
        << second;
    EXPECT_TRUE(HostRuns());

    // jxcmd restart in a pipe, from a shell that has none of the session's
    // variables (no DISPLAY, no bus, no accessibility): it returns, as the
    // host it starts does not hold its output, and the run goes on with the
    // new host.
    // (The shell's own output goes to a file: a host that held it would
    // hold this test's reader too, where timeout cannot help.)
    const fs::path said = machine.Root() / "restart.out";
    const std::string restart = "timeout 25 sh -c '" + (KxTest::BinDir() / "jxcmd").string() + " restart | cat'";
    const int restarted = std::system((restart + " >'" + said.string() + "' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0)
        << restart << " ended with " << restarted << "\n" << Platform::ReadFile(said).value_or("");
    const auto again = LineWith(*run, "started again", &seen);
    ASSERT_TRUE(again) << seen;
    EXPECT_FALSE(run->Wait(0)) << "the run ended with the first host";
    std::smatch pid;
    ASSERT_TRUE(std::regex_search(*again, pid, std::regex("pid ([0-9]+)"))) << *again;

    // The new host is in the session of the one it replaced: asked for its
    // launcher, it shows on the same X server and is reached through
    // kxaccess as printed, as its own process.
    ASSERT_EQ(KxTest::RunTool("jxcmd", {"show", "launcher"}, &output), 0) << output;
    const std::string session = tree->substr(0, tree->find(KxTest::BinDir().string()));
    const std::string wait = session + (KxTest::BinDir() / "kxaccess").string() +
                             " wait 'main app list - Gaming' --timeout 120000";
    EXPECT_EQ(Shell(wait, &output), 0) << wait << "\n" << output;
    EXPECT_EQ(Shell(*tree, &output), 0) << *tree << "\n" << output;
    EXPECT_NE(output.find("application \"sorvek\" pid " + pid[1].str() + "\n"), std::string::npos) << output;

    // The new host's exit ends the run.
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"}, &output), 0) << output;
    EXPECT_EQ(run->Wait(120'000), std::optional<int>(0));
}

std::string SourceText(const fs::path& relative)
{
    std::ifstream file(fs::path(KX_SOURCE_DIR) / relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The README's block of commands that starts the host on another machine,
// as a shell script run in the source tree.
std::string ReadmeRecipe()
{
    std::istringstream readme(SourceText("README.md"));
    std::string script = "cd '" + std::string(KX_SOURCE_DIR) + "' || exit 9\n";
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (!inBlock && line.find("export KX_MACHINE_ROOT=/tmp/kx-two-gpus") == std::string::npos)
            continue;
        if (line.rfind("    ", 0) != 0)
            break;
        inBlock = true;
        script += line.substr(4) + "\n";
    }
    return script;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The recipe as written, for each machine the README names, on this test's
// root and build: the launcher opens with its page tiles.
TEST_F(RunHost, TheReadmeRecipeOpensTheLauncherOnEveryMachineItNames)
{
    const std::string recipe = ReadmeRecipe();
    ASSERT_NE(recipe.find("tools/run-host build/bin"), std::string::npos) << recipe;
    ASSERT_NE(recipe.find("tests/support/fixtures/groups-two-gpus.json"), std::string::npos) << recipe;
    const std::string readme = SourceText("README.md");
    const std::regex named("tests/support/fixtures/([A-Za-z0-9-]+\\.json)");
    std::set<std::string> machines;
    for (std::sregex_iterator it(readme.begin(), readme.end(), named), end; it != end; ++it)
        machines.insert((*it)[1]);
    EXPECT_TRUE(machines.count("groups-two-gpus.json"));
    for (const std::string& name : machines) {
        SCOPED_TRACE(name);
        std::string script = Replaced(recipe, "/tmp/kx-two-gpus", machine.Root().string());
        script = Replaced(script, "build/bin", KxTest::BinDir().string());
        script = Replaced(script, "groups-two-gpus.json", name);
        run.emplace(PeerProcess::ProgramPath{"/bin/sh"}, std::vector<std::string>{"-c", script});
        ASSERT_TRUE(run->Started());
        std::string seen;
        const auto tree = LineWith(*run, "kxaccess tree", &seen);
        ASSERT_TRUE(tree) << seen;
        std::string output;
        EXPECT_EQ(Shell(*tree, &output), 0) << *tree << "\n" << output;
        for (const char* tile : {"main app list - Gaming", "main app list - Display", "main app list - System"})
            EXPECT_NE(output.find(std::string("push button \"") + tile + "\""), std::string::npos) << tile << "\n"
                                                                                               << output;
        ASSERT_EQ(KxTest::RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"}, &output), 0) << output;
        EXPECT_EQ(run->Wait(120'000), std::optional<int>(0));
        run.reset();
    }
}

// A machine whose driver reports no aspects: the host answers with its
// message instead of the launcher; run-host says so, ends the host and
// exits with 1.
// The test's machine made one whose driver reports no aspects.
void WithoutAspects(const KxTest::TempMachine& machine)
{
    const std::string fixture = SourceText("tests/support/fixtures/groups-two-gpus.json");
    const std::string noAspects = std::regex_replace(fixture, std::regex(R"( "aspects": "[^"]*",)"), "");
    ASSERT_NE(noAspects, fixture);
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
    std::ofstream(machine.Root() / "driver" / "vyxlib.json") << noAspects;
}

TEST_F(RunHost, WithoutALauncherItSaysWhatTheHostDidAndEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(WithoutAspects(machine));
    const std::string command =
        (fs::path(KX_SOURCE_DIR) / "tools" / "run-host").string() + " '" + KxTest::BinDir().string() + "' 2>&1";
    std::string seen;
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(command, seen));
    EXPECT_EQ(run->Wait(120'000), std::optional<int>(1)) << seen;
    EXPECT_NE(seen.find("run-host: no launcher opened"), std::string::npos) << seen;
    EXPECT_NE(seen.find("the host showed the message \"Graphics\": No Ovrin graphics driver is installed"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("The launcher is open"), std::string::npos) << seen;
    EXPECT_FALSE(HostRuns());
    // Its private X server runs with -noreset: nothing is said of it.
    EXPECT_EQ(seen.find("-noreset"), std::string::npos) << seen;
}

// An X server started by hand without -noreset: run-host says that it
// resets when its last client leaves, so that the launcher does not reach
// the accessibility bus, and runs on (here to the host's message, which ends
// the run by itself).
TEST_F(RunHost, AnXServerWithoutNoresetIsSaid)
{
    PeerProcess server(PeerProcess::ProgramPath{"/bin/sh"},
                       std::vector<std::string>{"-c", "exec Xvfb -displayfd 1 -screen 0 640x480x24 2>/dev/null"});
    ASSERT_TRUE(server.Started());
    // Ended as a user ends it, so that it takes its lock file along.
    struct Ended {
        PeerProcess& server;
        ~Ended()
        {
            ::kill(server.Pid(), SIGTERM);
            server.Wait(30'000);
        }
    } ended{server};
    const auto number = server.ReadLine(30'000);
    ASSERT_TRUE(number);
    ASSERT_NO_FATAL_FAILURE(WithoutAspects(machine));

    const std::string command = "DISPLAY=:" + *number + " " +
                                (fs::path(KX_SOURCE_DIR) / "tools" / "run-host").string() + " '" +
                                KxTest::BinDir().string() + "' 2>&1";
    std::string seen;
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(command, seen));
    EXPECT_EQ(run->Wait(120'000), std::optional<int>(1)) << seen;
    EXPECT_NE(seen.find("run-host: the X server of DISPLAY=:" + *number + " (process " +
                        std::to_string(server.Pid()) + ") runs without -noreset"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("the host showed the message"), std::string::npos) << seen;
}

// run-host knows its host by its process id: another machine's host on the
// same accessibility bus (with its launcher open) is not taken for the
// host of a machine that shows only its message.
TEST_F(RunHost, AnotherMachinesHostOnTheBusIsNotTakenForItsOwn)
{
    run.emplace((fs::path(KX_SOURCE_DIR) / "tools" / "run-host").string(),
                std::vector<std::string>{KxTest::BinDir().string()});
    ASSERT_TRUE(run->Started());
    std::string seen;
    const auto tree = LineWith(*run, "kxaccess tree", &seen);
    ASSERT_TRUE(tree) << seen;
    const std::string session = tree->substr(0, tree->find(KxTest::BinDir().string()));

    // The other machine: no aspects, so its host answers with its message.
    const fs::path other = machine.Root().string() + "-other";
    // Whatever happens, its host ends and the machine goes at the end.
    struct Removed {
        fs::path path;
        ~Removed()
        {
            std::string ignored;
            Shell("KX_MACHINE_ROOT='" + path.string() + "' " + (KxTest::BinDir() / "kxdesktop").string() +
                      " post KXEventWindowClass 0x8004",
                  &ignored);
            fs::remove_all(path);
        }
    } removed{other};
    const std::string onOther = "KX_MACHINE_ROOT='" + other.string() + "' ";
    std::string output;
    ASSERT_EQ(Shell(onOther + (KxTest::BinDir() / "kxdriver").string() + " show", &output), 0) << output;
    const std::string fixture = SourceText("tests/support/fixtures/groups-two-gpus.json");
    std::ofstream(other / "driver" / "vyxlib.json")
        << std::regex_replace(fixture, std::regex(R"( "aspects": "[^"]*",)"), "");

    const std::string command = session + onOther + (fs::path(KX_SOURCE_DIR) / "tools" / "run-host").string() +
                                " '" + KxTest::BinDir().string() + "' 2>&1";
    PeerProcess second(PeerProcess::ProgramPath{"/bin/sh"}, std::vector<std::string>{"-c", command});
    ASSERT_TRUE(second.Started());
    std::string said;
    while (auto line = second.ReadLine(180'000))
        said += *line + "\n";
    EXPECT_EQ(second.Wait(120'000), std::optional<int>(1)) << said;
    EXPECT_NE(said.find("run-host: no launcher opened"), std::string::npos) << said;
    EXPECT_EQ(said.find("The launcher is open"), std::string::npos) << said;
    // The first machine's host runs on, untouched.
    EXPECT_TRUE(HostRuns());
    EXPECT_FALSE(run->Wait(0));
}

} // namespace
