#include "core/base/ServiceLocator.h"

#include "core/base/CommandLineArgs.h"
#include "core/base/ErrorFlags.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

TEST(ServiceLocator, GettersReturnTheSameObject)
{
    ErrorFlags* flags = ServiceLocator::GetErrorFlags();
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(ServiceLocator::GetErrorFlags(), flags);
    CommandLineArgs* args = ServiceLocator::GetCommandLineArgs();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(ServiceLocator::GetCommandLineArgs(), args);
    EXPECT_GE(args->Argc(), 1);
}

// Threads asking at once get one object; a second construction would show as
// a different pointer (and as a leak at exit).
TEST(ServiceLocator, ThreadsAskingAtOnceShareOneObject)
{
    ServiceLocator::DestroyAll();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<ErrorFlags*> flags(kThreads);
    std::vector<CommandLineArgs*> args(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            flags[t] = ServiceLocator::GetErrorFlags();
            args[t] = ServiceLocator::GetCommandLineArgs();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(flags[t], flags[0]);
        EXPECT_EQ(args[t], args[0]);
    }
    EXPECT_EQ(ServiceLocator::GetErrorFlags(), flags[0]);
}

TEST(ServiceLocator, DestroyAllTwiceAndAFreshObjectAfterwards)
{
    ServiceLocator::GetErrorFlags()->Set(ErrorFlags::VyxBindingFailed);
    ServiceLocator::GetCommandLineArgs();
    ServiceLocator::DestroyAll();
    // Nothing is left to delete; a double delete would stop the test program.
    ServiceLocator::DestroyAll();

    ErrorFlags* fresh = ServiceLocator::GetErrorFlags();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsAnySet()) << "a getter after DestroyAll creates a new object";
    // Left for the exit handler to delete.
}

// A destructor that asks for an object already deleted gets a fresh one,
// which the next DestroyAll (the one at process exit) deletes.
std::vector<std::string> g_destroyed;

void AskForTheErrorFlagsWhenTheCommandLineGoes(std::string_view typeName)
{
    g_destroyed.emplace_back(typeName);
    if (typeName == "CommandLineArgs")
        ServiceLocator::GetErrorFlags()->Set(ErrorFlags::VyxBindingFailed);
}

TEST(ServiceLocator, AnObjectMadeDuringDestroyAllGoesWithTheNext)
{
    ServiceLocator::DestroyAll();
    ServiceLocator::GetErrorFlags();
    ServiceLocator::GetCommandLineArgs();
    ServiceLocator::SetDestroyObserver(&AskForTheErrorFlagsWhenTheCommandLineGoes);
    ServiceLocator::DestroyAll();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"ErrorFlags", "CommandLineArgs"}));

    EXPECT_TRUE(ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::VyxBindingFailed))
        << "the object made during the tear-down is the one the getter returns";
    g_destroyed.clear();
    ServiceLocator::DestroyAll();
    ServiceLocator::SetDestroyObserver(nullptr);
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"ErrorFlags"});
}

} // namespace
