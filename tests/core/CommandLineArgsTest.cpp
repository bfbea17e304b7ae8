/*
 * Checks how CommandLineArgs hands out its arguments, both from a given list and, when built
 * without one, from the command line of the running process. The second case needs a process whose
 * command line is known, so one test starts this same program again with a gtest filter and four
 * extra arguments. The test picked by that filter does the checking in the child. An environment
 * variable tells the two processes apart and carries the path of the file the child writes on
 * success.
 */
#include "core/base/CommandLineArgs.h"

#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(CommandLineArgs, GivenArgumentsBecomeArgcAndArgv)
{
    CommandLineArgs args({"sorvek", "atlogon", "", "two words", "größe"});
    ASSERT_EQ(args.Argc(), 5);
    char** argv = args.Argv();
    EXPECT_STREQ(argv[0], "sorvek");
    EXPECT_STREQ(argv[1], "atlogon");
    EXPECT_STREQ(argv[2], "");
    EXPECT_STREQ(argv[3], "two words");
    EXPECT_STREQ(argv[4], "größe");
    EXPECT_EQ(argv[5], nullptr);
}

TEST(CommandLineArgs, ArgvMayBeRearrangedByItsUser)
{
    CommandLineArgs args({"sorvek", "-platform", "offscreen", "atlogon"});
    // What QApplication does with the arguments it consumes.
    int& argc = args.Argc();
    char** argv = args.Argv();
    argv[1] = argv[3];
    argv[2] = nullptr;
    argc = 2;
    // Slot 1 now holds the pointer from slot 3, so this write lands in the buffer of "atlogon".
    // Arguments() must still return the lower-case text and all four entries, which means it
    // cannot share storage with Argv().
    argv[1][0] = 'A';

    EXPECT_EQ(args.Argc(), 2);
    EXPECT_STREQ(args.Argv()[1], "Atlogon");
    EXPECT_EQ(args.Arguments(), (std::vector<std::string>{"sorvek", "-platform", "offscreen", "atlogon"}));
}

TEST(CommandLineArgs, EmptyCommandLine)
{
    CommandLineArgs args(std::vector<std::string>{});
    EXPECT_EQ(args.Argc(), 0);
    EXPECT_EQ(args.Argv()[0], nullptr);
}

// Names the file in which the child reports that it ran.
constexpr const char* kChildVariable = "KX_COMMAND_LINE_CHILD";

// Runs in a child started by the next test with a known command line.
TEST(CommandLineArgs, ChildSeesItsOwnCommandLine)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs only as the child of OwnCommandLineIsRead";
    CommandLineArgs args;
    // Stops the test before end() - 4 could reach in front of the list.
    ASSERT_GE(args.Argc(), 5);
    EXPECT_EQ(args.Arguments()[0], Platform::ProgramPath().string());
    const std::vector<std::string> tail(args.Arguments().end() - 4, args.Arguments().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"atlogon", "", "two words", "größe"}));
    EXPECT_EQ(args.Argv()[args.Argc()], nullptr);
    if (!HasFailure())
        std::ofstream(std::getenv(kChildVariable)) << "ran";
}

TEST(CommandLineArgs, OwnCommandLineIsRead)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    const auto marker = Platform::MachineRoot() / "command-line-child.ran";
    // The variable is set only around the start, so the child inherits it while later tests in
    // this process do not see it.
    setenv(kChildVariable, marker.c_str(), 1);
    const auto pid = Platform::StartProcess(
        Platform::ProgramPath(),
        {"--gtest_filter=CommandLineArgs.ChildSeesItsOwnCommandLine", "atlogon", "", "two words", "größe"}, false);
    unsetenv(kChildVariable);
    ASSERT_TRUE(pid);
    EXPECT_EQ(Platform::WaitProcess(*pid), 0);
    // Exit code 0 alone proves little, because a skipped test also ends with 0. The child writes
    // the marker only when none of its checks failed.
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the child did not run its test";
}

} // namespace
