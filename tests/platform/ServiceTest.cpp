// The service control manager's database in the registry, and what it
// answers for services that do not run or cannot start.
#include "platform/Service.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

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

// A program that the manager did not start cannot run as the service.
TEST(ServiceDispatcher, RunsOnlyWhatTheManagerStarted)
{
    KxTest::TempMachine machine;
    bool ran = false;
    EXPECT_FALSE(ServiceDispatcher::Run("kxsample", [&](ServiceDispatcher&) { ran = true; }));
    EXPECT_FALSE(ran);
}

} // namespace
