// The stand-ins of the sibling programs: jxcmd forwarding "show launcher" and
// "restart" to a host's event window (played here by a plain message window
// of the host's class), Pellor and SetoraAPP recording their starts, and
// kxmanifest making driver server packages; the multimedia loaders and the
// management tool recording their starts, the tool answering its query.
#include "areas/home/runtime/ManifestPackage.h"
#include "platform/FileUtil.h"
#include "platform/Window.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Both numbers lie above 0x8000 (WM_APP), in the range Windows leaves to applications, so they
// cannot be mistaken for a system message. The tests compare what arrives in the queue with these
// values.
constexpr std::uint32_t WMKX_SHOW = 0x8001;
constexpr std::uint32_t WMKX_EXIT = 0x8004;

using KxTest::WaitUntil;

// The next message for this thread's windows that is not WM_NULL; WM_NULL
// when none came in time.
Platform::Msg NextMessage(int timeoutMs = 20000)
{
    Platform::Msg msg;
    // A timeout is turned into WM_NULL, so a caller can compare the message field without a
    // separate check for "nothing came".
    if (!Platform::WaitMessage(msg, timeoutMs))
        msg.message = Platform::WM_NULL;
    return msg;
}

// Turns the wait status that std::system returns into an exit code. A program ended by a signal
// gives 128, which differs from the 0, 1 and 2 the tests expect, so a crash is never taken for an
// orderly failure.
int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class SiblingProgramsTest : public ::testing::Test {
protected:
    // A private program folder with jxcmd and, when asked, a "sorvek" that
    // records how it was started.
    fs::path ProgramFolder(bool withHost)
    {
        const fs::path folder = machine_.Root() / "program";
        fs::create_directories(folder);
        // The tests put a "sorvek" beside this copy or take it away, so jxcmd runs from a folder
        // of its own instead of the build folder.
        fs::copy_file(KxTest::BinDir() / "jxcmd", folder / "jxcmd");
        if (withHost) {
            // The script writes its arguments to a temporary name and then renames it. A reader
            // that sees "sorvek.started" therefore finds the whole line in it, never a
            // half-written file.
            EXPECT_TRUE(Platform::WriteFileAtomic(folder / "sorvek",
                                                  "#!/bin/sh\n"
                                                  "echo \"$@\" > \"$KX_MACHINE_ROOT/sorvek.tmp\"\n"
                                                  "mv \"$KX_MACHINE_ROOT/sorvek.tmp\" \"$KX_MACHINE_ROOT/sorvek.started\"\n"));
            // Without the execute bit the script could not be started as a program.
            fs::permissions(folder / "sorvek", fs::perms::owner_all);
        }
        return folder;
    }

    static int Run(const fs::path& program, const std::string& args)
    {
        // The quotes keep a program path with spaces in one piece, while args is left to the shell
        // to split into words. Error output is dropped, so callers judge by the exit code alone.
        return ExitCode(std::system(("'" + program.string() + "' " + args + " 2>/dev/null").c_str()));
    }

    fs::path Started() const { return machine_.Root() / "sorvek.started"; }

    // GoogleTest makes a new fixture object for each test, so each one begins with its own machine
    // and no records from the one before.
    KxTest::TempMachine machine_;
};

TEST_F(SiblingProgramsTest, ShowLauncherPostsTheShowRequestToTheHost)
{
    EXPECT_EQ(KxTest::RunTool("jxcmd", {"show", "launcher"}), 1) << "no host yet";
    // The window must be made on this thread, because NextMessage reads the messages of this
    // thread's windows. The procedure does nothing, as the test looks at the posted message
    // itself.
    const Platform::Hwnd host = Platform::CreateMessageWindow(
        "KXEventWindowClass", "host", [](Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam) {
            return Platform::LResult{0};
        });
    ASSERT_NE(host, 0u);
    EXPECT_EQ(KxTest::RunTool("jxcmd", {"show", "launcher"}), 0);
    const Platform::Msg msg = NextMessage();
    EXPECT_EQ(msg.hwnd, host);
    EXPECT_EQ(msg.message, WMKX_SHOW);
    // The launcher's component id, the same 12 under which KXQmlTest finds the launcher window on
    // the desktop.
    EXPECT_EQ(msg.wParam, 12u);
    EXPECT_EQ(msg.lParam, 0);
    // No command, a missing object, an unknown object and a command in the wrong case. The host is
    // running here, so exit code 2 speaks of the command line and differs from the 1 for a missing
    // host.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"show"}, {"show", "tray"}, {"Restart"}})
        EXPECT_EQ(KxTest::RunTool("jxcmd", bad), 2);
    Platform::DestroyWindow(host);
}

TEST_F(SiblingProgramsTest, RestartEndsTheHostBeforeStartingItAgain)
{
    const fs::path folder = ProgramFolder(true);
    const Platform::Hwnd host = Platform::CreateMessageWindow(
        "KXEventWindowClass", "host", [](Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam) {
            return Platform::LResult{0};
        });
    ASSERT_NE(host, 0u);
    // jxcmd does not finish until the old host is gone, so it runs on another thread. Called
    // directly, it would keep this thread from reading the exit request and destroying the window
    // it waits for.
    auto jxcmd = std::async(std::launch::async, [&] { return Run(folder / "jxcmd", "restart"); });
    const Platform::Msg msg = NextMessage();
    EXPECT_EQ(msg.message, WMKX_EXIT);
    // This has to be checked before DestroyWindow, since the end of the window is what tells jxcmd
    // that the host has gone.
    EXPECT_FALSE(fs::exists(Started())) << "started while the old host still runs";
    Platform::DestroyWindow(host);
    EXPECT_EQ(jxcmd.get(), 0);
    // The new host is a process of its own and may still be running its script when jxcmd has
    // already returned, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Started()); }));
    EXPECT_EQ(Platform::ReadFile(Started()).value_or(""), "atlogon\n");
}

// A restart restarts a running host: without one it fails and starts none;
// without the host's program it fails and leaves the running host alone.
TEST_F(SiblingProgramsTest, RestartWithoutRunningHostOrWithoutTheProgramFailsAndChangesNothing)
{
    const fs::path folder = ProgramFolder(true);
    // The program is in place here, so the missing host window is the one reason to fail.
    EXPECT_EQ(Run(folder / "jxcmd", "restart"), 1);
    fs::remove(folder / "sorvek");
    const Platform::Hwnd host = Platform::CreateMessageWindow(
        "KXEventWindowClass", "host", [](Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam) {
            return Platform::LResult{0};
        });
    ASSERT_NE(host, 0u);
    EXPECT_EQ(Run(folder / "jxcmd", "restart"), 1);
    // Nothing is expected, so the wait always runs to its end; half a second replaces the default
    // of 20 seconds.
    EXPECT_EQ(NextMessage(500).message, Platform::WM_NULL) << "the running host was asked to exit";
    EXPECT_FALSE(fs::exists(Started()));
    Platform::DestroyWindow(host);
}

// Each start adds one line with its arguments joined by spaces. The third start has none and still
// leaves an empty line, hence the two line ends that close the expected text.
TEST_F(SiblingProgramsTest, PellorRecordsEachStart)
{
    const fs::path log = machine_.Root() / "programs" / "Pellor.log";
    EXPECT_EQ(KxTest::RunTool("Pellor", {"start"}), 0);
    EXPECT_EQ(KxTest::RunTool("Pellor", {"start", "icomponent", "factory"}), 0);
    EXPECT_EQ(KxTest::RunTool("Pellor", {}), 0);
    EXPECT_EQ(Platform::ReadFile(log).value_or(""), "start\nstart icomponent factory\n\n");
}

// A record that is there but cannot be read is never rewritten from nothing:
// the start fails, says why, and what was there stays.
TEST_F(SiblingProgramsTest, AStartRecordThatCannotBeReadIsKept)
{
    struct Case {
        const char* what;
        // Puts the unreadable record in place; it runs after the parent folder has been made.
        std::function<void(const fs::path& log)> make;
        const char* why;
    };
    const Case cases[] = {
        {"larger than the readers take",
         [](const fs::path& log) {
             ASSERT_TRUE(Platform::WriteFileAtomic(log, "earlier\n"));
             // Growing the file keeps "earlier" at its start and fills the rest with zeros, one
             // byte past the limit.
             fs::resize_file(log, Platform::kMaxMachineFileBytes + 1);
         },
         "larger than"},
        {"a FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to /dev/zero", [](const fs::path& log) { fs::create_symlink("/dev/zero", log); }, "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own machine, so the record of one case is not in the way of the next.
        KxTest::TempMachine machine;
        const fs::path log = machine.Root() / "programs" / "Pellor.log";
        fs::create_directories(log.parent_path());
        c.make(log);
        // symlink_status looks at the link itself. A call that follows links would report the
        // device behind it, and a replaced link could go unnoticed below.
        const fs::file_status before = fs::symlink_status(log);
        // file_size fails for a FIFO or a device, so the size is taken for the regular file alone.
        const auto size = before.type() == fs::file_type::regular ? fs::file_size(log) : 0;
        std::string output;
        EXPECT_EQ(KxTest::RunTool("Pellor", {"start"}, &output), 1);
        const std::string said = "Pellor: cannot write " + log.string() + ": it cannot be read (" + c.why;
        EXPECT_NE(output.find(said), std::string::npos) << output;
        // A start that wrote a new file over the record would turn the FIFO or the link into a
        // regular file.
        EXPECT_EQ(fs::symlink_status(log).type(), before.type());
        if (before.type() == fs::file_type::regular)
            EXPECT_EQ(fs::file_size(log), size);
    }
}

TEST_F(SiblingProgramsTest, LoadersAndManagementToolRecordTheirStarts)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        const char* output; // what the tool prints, when it is checked
    };
    const Case cases[] = {
        {"Pendrel", {"C:\\Program Files\\Ovrin\\a b.dat", "-x"}, 0, nullptr},
        {"PendrelSwapraDiscrete", {}, 0, nullptr},
        {"wmic", {"cpu", "get", "name"}, 0, "Name"},
        {"wmic", {"os", "get", "caption"}, 2, nullptr},
    };
    // Keyed by program because the two wmic runs share one log: it must hold "cpu get name" and
    // then "os get caption", although the second run fails with 2.
    std::map<std::string, std::string> expected;
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(KxTest::RunTool(c.program, c.args, &output), c.exitCode) << c.program;
        // rfind with position 0 matches at the very start only, so the output has to begin with
        // the text.
        if (c.output)
            EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
        // Arguments are joined without quotes, so one that contains spaces cannot be told from
        // several in the record.
        std::string line;
        for (const std::string& a : c.args)
            line += (line.empty() ? "" : " ") + a;
        expected[c.program] += line + "\n";
    }
    for (const auto& [program, lines] : expected)
        EXPECT_EQ(Platform::ReadFile(machine_.Root() / "programs" / (program + ".log")).value_or(""), lines) << program;
}

TEST_F(SiblingProgramsTest, PellorStartsAtOnceLoseNoLine)
{
    std::vector<std::future<int>> runs;
    // Eight processes append to the same log at once. Their order is open, so the check below
    // looks for each line on its own.
    for (int i = 0; i < 8; ++i)
        runs.push_back(std::async(std::launch::async, [i] { return KxTest::RunTool("Pellor", {"run", std::to_string(i)}); }));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), 0);
    const std::string content = Platform::ReadFile(machine_.Root() / "programs" / "Pellor.log").value_or("");
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(content.find("run " + std::to_string(i) + "\n"), std::string::npos) << i;
}

TEST_F(SiblingProgramsTest, KxmanifestPacksAManifestTheHostCanRead)
{
    const fs::path xml = machine_.Root() / "manifest.xml";
    const fs::path package = machine_.Root() / "TolvManifest.exe";
    const std::string manifest = "<manifest><packages version=\"24.1.1\"/></manifest>";
    ASSERT_TRUE(Platform::WriteFileAtomic(xml, manifest));
    ASSERT_EQ(KxTest::RunTool("kxmanifest", {"pack", xml.string(), package.string()}), 0);
    std::string error;
    // The member is asked for as "tolvmanifest.xml" although the input was called "manifest.xml":
    // the name inside the package does not come from the input file.
    EXPECT_EQ(Runtime::ManifestPackage::Extract(*Platform::ReadFile(package), "tolvmanifest.xml", &error), manifest)
        << error;
    // A bad command line (2), a missing file and a manifest over the limit (1) write nothing.
    ASSERT_TRUE(Platform::WriteFileAtomic(xml, std::string(Runtime::ManifestPackage::MaxMemberBytes + 1, 'x')));
    const fs::path none = machine_.Root() / "none.exe";
    // The input is already over the limit here, yet the result is 2, so the command line is judged
    // before the file.
    EXPECT_EQ(KxTest::RunTool("kxmanifest", {"pack", xml.string()}), 2);
    EXPECT_EQ(KxTest::RunTool("kxmanifest", {"pack", (machine_.Root() / "missing.xml").string(), none.string()}), 1);
    EXPECT_EQ(KxTest::RunTool("kxmanifest", {"pack", xml.string(), none.string()}), 1);
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(SiblingProgramsTest, SetoraAppRecordsItsCommandLineInBothFolders)
{
    for (const char* folder : {"Bin64", "bin"})
        EXPECT_EQ(KxTest::RunTool(std::string(folder) + "/SetoraAPP", {"/UPDATEDWNLDFRMKX", "/BETA"}), 0) << folder;
    // Both copies write to the same log, and each line starts with a space before the first
    // argument.
    EXPECT_EQ(Platform::ReadFile(machine_.Root() / "programs" / "SetoraAPP.log").value_or(""),
              " /UPDATEDWNLDFRMKX /BETA\n /UPDATEDWNLDFRMKX /BETA\n");
}

} // namespace
