// A machine root that cannot be made or is no folder: every program that
// needs its machine ends at once with code 1, naming the root and why, and
// makes nothing anywhere.
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Far beyond any run: a hang fails the case instead of the whole test.
constexpr int kHangMs = 60'000;

struct Program {
    const char* name;
    std::vector<std::string> args;
};

const Program kPrograms[] = {
    {"kxreg", {"query", "HKCU\\SOFTWARE"}},
    {"kxdriver", {"show"}},
    {"kxgames", {"list"}},
    {"kxdesktop", {"list"}},
    {"kxdevices", {"show"}},
    {"kxtray", {"show"}},
    {"kxvexo", {"show"}},
    {"sweepora", {"silent", "DisplayDriver"}},
    {"sorvek", {"atlogon"}},
};

struct Ended {
    std::optional<int> exitCode; // none: it hung
    std::string errors;
};

Ended RunProgram(const Program& program, const fs::path& errorFile)
{
    KxTest::PeerProcess process(program.name, program.args, errorFile.string());
    while (process.ReadLine(kHangMs)) {
    }
    Ended ended;
    ended.exitCode = process.Wait(kHangMs);
    process.Kill();
    std::ifstream in(errorFile);
    ended.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ended;
}

TEST(MachineRoot, ARootThatCannotBeUsedEndsEveryProgramSayingWhy)
{
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& scratch)> make; // the root to use
        const char* reason;                                      // words of the reason
    };
    const Case cases[] = {
        {"below a regular file",
         [](const fs::path& scratch) {
             std::ofstream(scratch / "file") << "x";
             return scratch / "file" / "sub";
         },
         "cannot make"},
        {"a regular file",
         [](const fs::path& scratch) {
             std::ofstream(scratch / "plain") << "x";
             return scratch / "plain";
         },
         "not a folder"},
        {"a link to a device", [](const fs::path& scratch) {
             fs::create_symlink("/dev/null", scratch / "device");
             return scratch / "device";
         },
         "not a folder"},
        {"below /proc, where nothing can be made", [](const fs::path&) { return fs::path("/proc/kx-machine/sub"); },
         "cannot make"},
        // Not empty, so not seeded; read as a machine, it would be an empty one.
        {"/proc itself, no machine and none can be made there", [](const fs::path&) { return fs::path("/proc"); },
         "it is no machine (it holds neither system.json nor registry) and nothing can be made in it"},
    };
    KxTest::TempMachine scratchMachine; // a folder of the test's own for the scratch files
    const fs::path scratch = scratchMachine.Root() / "scratch";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const fs::path root = c.make(scratch);
        const fs::path errors = scratchMachine.Root() / "errors.txt";
        const auto before = std::distance(fs::recursive_directory_iterator(scratch), fs::recursive_directory_iterator());
        KxTest::ScopedEnv env("KX_MACHINE_ROOT", root.string());
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const Ended ended = RunProgram(program, errors);
            ASSERT_TRUE(ended.exitCode.has_value()) << "it hung";
            EXPECT_EQ(*ended.exitCode, 1);
            EXPECT_NE(ended.errors.find("the machine root " + root.string()), std::string::npos) << ended.errors;
            EXPECT_NE(ended.errors.find(c.reason), std::string::npos) << ended.errors;
        }
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(scratch), fs::recursive_directory_iterator()), before)
            << "something was made";
    }
}

// A folder that holds something else than a machine, where one can be
// made, is taken as it is (the programs fill it as they go); the programs
// leave nothing of their look at it behind.
TEST(MachineRoot, AFolderWhereAMachineCanBeMadeIsTaken)
{
    KxTest::TempMachine scratchMachine;
    const fs::path root = scratchMachine.Root() / "mine";
    fs::create_directories(root);
    std::ofstream(root / "notes.txt") << "x";
    KxTest::ScopedEnv env("KX_MACHINE_ROOT", root.string());
    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Kx", "/v", "A", "/d", "1", "/f"}, &output), 0)
        << output;
    EXPECT_TRUE(fs::is_regular_file(root / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(root / "registry" / "HKCU"));
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find("probe"), std::string::npos) << entry.path();
}

// The host on a new root written with a trailing slash: the root is made
// where it was named (not its seeding folder inside it), and the host runs
// there until asked to exit.
TEST(MachineRoot, AHostStartsOnANewRootWrittenWithATrailingSlash)
{
    KxTest::TempMachine scratchMachine;
    const fs::path made = scratchMachine.Root() / "new";
    KxTest::ScopedEnv env("KX_MACHINE_ROOT", made.string() + "/");
    KxTest::ScopedEnv noDisplay("DISPLAY", "");
    KxTest::PeerProcess host("sorvek", {"atlogon"}, (scratchMachine.Root() / "errors.txt").string());
    ASSERT_TRUE(host.Started());
    const auto hostWindow = [] {
        std::string windows;
        KxTest::RunTool("kxdesktop", {"list"}, &windows);
        return windows.find("\"KXEventWindowClass\"") != std::string::npos;
    };
    const bool shown = KxTest::WaitUntil([&] { return hostWindow() || host.Wait(0).has_value(); }, kHangMs);
    ASSERT_TRUE(shown && hostWindow()) << std::ifstream(scratchMachine.Root() / "errors.txt").rdbuf();
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"post", "KXEventWindowClass", "0x8004"}), 0);
    EXPECT_EQ(host.Wait(kHangMs), 0);
    EXPECT_TRUE(fs::is_regular_file(made / "system.json"));
    for (const fs::path& folder : {scratchMachine.Root(), made})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".seeding"), std::string::npos) << entry.path();
}

// A host that cannot take its claim or publish its event window cannot be
// reached: it ends with 1 at once, saying why, instead of running on unseen
// or ending 0 as if another host ran.
TEST(MachineRoot, AHostThatCannotBeReachedEndsWithOne)
{
    struct Case {
        const char* what;
        const char* blocked; // below the machine root: a regular file put there
        const char* said;
    };
    const Case cases[] = {
        {"a folder at the claim", "locks/sorvek.lock", "cannot open the lock file"},
        {"the desktop's windows cannot be listed", "desktop/windows", "cannot create its event window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path blocked = machine.Root() / c.blocked;
        fs::remove_all(blocked);
        fs::create_directories(blocked.parent_path());
        if (std::string(c.blocked).ends_with(".lock"))
            fs::create_directories(blocked);
        else
            std::ofstream(blocked) << "x";
        const Ended ended = RunProgram({"sorvek", {"atlogon"}}, machine.Root() / "errors.txt");
        ASSERT_TRUE(ended.exitCode.has_value()) << "it hung";
        EXPECT_EQ(*ended.exitCode, 1);
        EXPECT_NE(ended.errors.find(c.said), std::string::npos) << ended.errors;
    }
}

} // namespace
