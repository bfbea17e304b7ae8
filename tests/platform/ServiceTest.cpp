// The service control manager's database in the registry, and what it
// answers for services that do not run or cannot start.
#include "platform/Service.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Platform;
using namespace Platform::ServiceManager;

TEST(ServiceManager, KeepsItsServicesInTheRegistryByPlainName)
{
    KxTest::TempMachine machine;
    ServiceConfig config;
    config.name = "kxsample";
    config.imagePath = "\"C:\\Program Files\\kxsample\" -quiet";
    config.dependencies = {"RPCSS", "Tcpip"};
    ASSERT_TRUE(CreateService(config));
    EXPECT_FALSE(CreateService(config)) << "it exists";
    const auto read = QueryServiceConfig("kxsample");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imagePath, config.imagePath);
    EXPECT_EQ(read->type, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(read->start, SERVICE_DEMAND_START);
    EXPECT_EQ(read->errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(read->dependencies, config.dependencies);
    EXPECT_EQ(QueryServiceStatus("kxsample").state, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService("kxsample", SERVICE_CONTROL_STOP, 1000)) << "it does not run";
    EXPECT_TRUE(DeleteService("kxsample"));
    EXPECT_FALSE(DeleteService("kxsample"));
    EXPECT_FALSE(QueryServiceConfig("kxsample"));

    for (const char* name : {"", ".hidden", "a\\b", "a/b", "..", "name with blanks"}) {
        config.name = name;
        EXPECT_FALSE(CreateService(config)) << name;
        EXPECT_FALSE(QueryServiceConfig(name)) << name;
        EXPECT_FALSE(DeleteService(name)) << name;
    }
}

TEST(ServiceManager, AServiceWhoseProgramIsMissingFailsToStart)
{
    KxTest::TempMachine machine;
    EXPECT_EQ(StartService("absent"), StartResult::NoService);
    ServiceConfig config;
    config.name = "kxmissing";
    config.imagePath = "\"C:\\nowhere\\kxmissing\"";
    ASSERT_TRUE(CreateService(config));
    EXPECT_EQ(StartService("kxmissing"), StartResult::Failed);
    EXPECT_EQ(QueryServiceStatus("kxmissing").state, SERVICE_STOPPED);
}

// A status file is believed only for the run of the process that wrote it:
// a pid that ended (a zombie not reaped yet) or that another process got
// since reads as stopped, and a start goes ahead.
TEST(ServiceManager, TheStatusOfAnEndedRunReadsAsStopped)
{
    KxTest::TempMachine machine;
    ServiceConfig config;
    config.name = "kxsample";
    config.imagePath = "\"C:\\nowhere\\kxsample\"";
    ASSERT_TRUE(CreateService(config));

    // A child that ends when the pipe closes and stays a zombie until reaped.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[1]);
        char byte;
        [[maybe_unused]] const auto got = ::read(pipeEnds[0], &byte, 1);
        ::_exit(0);
    }
    ::close(pipeEnds[0]);
    const std::string childStamp = ProcessStartStamp(child);
    ASSERT_FALSE(childStamp.empty());
    ::close(pipeEnds[1]);
    const auto zombie = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        const std::string text(std::istreambuf_iterator<char>(stat), {});
        return text.find(") Z ") != std::string::npos;
    };
    ASSERT_TRUE(KxTest::WaitUntil(zombie));

    const int self = CurrentProcessId();
    const std::string stamp = ProcessStartStamp(self);
    const std::string earlier = stamp.substr(0, stamp.find('/') + 1) + "1";
    struct Case {
        std::string file;
        ServiceState state;
    };
    const Case cases[] = {
        {"4 " + std::to_string(self) + " 0 " + stamp + "\n", SERVICE_RUNNING},
        {"4 " + std::to_string(self) + " 0 " + earlier + "\n", SERVICE_STOPPED}, // the pid was reused
        {"4 " + std::to_string(self) + " 0\n", SERVICE_STOPPED},                 // no run named
        {"4 " + std::to_string(child) + " 0 " + childStamp + "\n", SERVICE_STOPPED}, // a zombie
        {"2 0 0 \n", SERVICE_START_PENDING},
    };
    const auto statusPath = machine.Root() / "run" / "services" / "kxsample.status";
    std::filesystem::create_directories(statusPath.parent_path());
    for (const Case& c : cases) {
        std::ofstream(statusPath, std::ios::trunc) << c.file;
        EXPECT_EQ(QueryServiceStatus("kxsample").state, c.state) << c.file;
    }
    // Believed running, the start is refused; an ended run's file does not stop it.
    std::ofstream(statusPath, std::ios::trunc) << cases[0].file;
    EXPECT_EQ(StartService("kxsample", 2000), StartResult::AlreadyRunning);
    std::ofstream(statusPath, std::ios::trunc) << cases[3].file;
    EXPECT_EQ(StartService("kxsample", 2000), StartResult::Failed) << "the program is missing";
    ::waitpid(child, nullptr, 0);
}

// The service's state cannot be written (a folder in the way of its file):
// the start fails without starting the program, which could never be seen
// running nor stopped. Once the file can be written, a start runs it (and
// fails, as the program never reports running): the program ran once.
TEST(ServiceManager, AServiceWhoseStateCannotBeWrittenIsNotStarted)
{
    KxTest::TempMachine machine;
    const auto program = Platform::HostPath("C:\\kxmark");
    const auto marker = machine.Root() / "program-runs";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho ran >> '" << marker.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ServiceConfig config;
    config.name = "kxmark";
    config.imagePath = "\"C:\\kxmark\"";
    ASSERT_TRUE(CreateService(config));
    const auto statusPath = machine.Root() / "run" / "services" / "kxmark.status";
    std::filesystem::create_directories(statusPath / "in-the-way");
    EXPECT_EQ(StartService("kxmark", 2000), StartResult::Failed);
    EXPECT_EQ(QueryServiceStatus("kxmark").state, SERVICE_STOPPED);

    std::filesystem::remove_all(statusPath);
    EXPECT_EQ(StartService("kxmark", 2000), StartResult::Failed);
    const auto runs = [&] {
        std::ifstream file(marker);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ASSERT_TRUE(KxTest::WaitUntil([&] { return !runs().empty(); }));
    EXPECT_EQ(runs(), "ran\n") << "the program was started with its state unwritable";
}

// A program that the manager did not start cannot run as the service.
TEST(ServiceDispatcher, RunsOnlyWhatTheManagerStarted)
{
    KxTest::TempMachine machine;
    bool ran = false;
    EXPECT_FALSE(ServiceDispatcher::Run("kxsample", [&](ServiceDispatcher&) { ran = true; }));
    EXPECT_FALSE(ran);
}

// The service's thread cannot be had (every new thread asks for a stack
// larger than the address space): the run ends false and says why, nothing
// of the service runs, its control socket is gone and the manager reads it
// stopped at once.
TEST(ServiceDispatcher, AServiceWhoseThreadCannotBeHadIsStoppedAndSaysWhy)
{
    KxTest::TempMachine machine;
    const auto services = machine.Root() / "run" / "services";
    std::filesystem::create_directories(services);
    // As the manager marks the start it makes.
    std::ofstream(services / "kxsample.status") << SERVICE_START_PENDING << " 0 0 \n";
    ASSERT_EQ(QueryServiceStatus("kxsample").state, SERVICE_START_PENDING);

    pthread_attr_t usual;
    ASSERT_EQ(::pthread_getattr_default_np(&usual), 0);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ASSERT_EQ(::pthread_attr_setstacksize(&huge, std::size_t{1} << 50), 0);
    ASSERT_EQ(::pthread_setattr_default_np(&huge), 0);
    bool ran = false;
    std::string problem;
    bool started = true;
    try {
        started = ServiceDispatcher::Run("kxsample", [&](ServiceDispatcher&) { ran = true; }, &problem);
    } catch (...) {
        ADD_FAILURE() << "the run threw";
    }
    ::pthread_setattr_default_np(&usual);
    ::pthread_attr_destroy(&huge);
    ::pthread_attr_destroy(&usual);

    EXPECT_FALSE(started);
    EXPECT_FALSE(ran);
    EXPECT_NE(problem.find("no thread can be had for it"), std::string::npos) << problem;
    EXPECT_FALSE(std::filesystem::exists(machine.Root() / "run" / "services" / "kxsample.control"));
    EXPECT_EQ(QueryServiceStatus("kxsample").state, SERVICE_STOPPED);
}

} // namespace
