#include "core/ServiceLocator.h"

#include "core/CommandLineArgs.h"
#include "core/ErrorFlags.h"

#include <gtest/gtest.h>

#include <latch>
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

} // namespace
