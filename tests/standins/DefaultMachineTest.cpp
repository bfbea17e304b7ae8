// The default machine (resources/machine) as one card: the 3D values in the
// forms the runtimes read, and the clocks the system page shows equal to the
// top performance level the tuning page shows. A machine of several GPUs lays
// their desktops side by side.
#include "platform/FileUtil.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(DefaultMachine, OneCoherentCard)
{
    KxTest::TempMachine machine;
    const VyxSim::Machine m = VyxSim::LoadMachine();
    ASSERT_EQ(m.adapters.size(), 1u);
    const VyxSim::Adapter& gpu = m.adapters[0];

    // Lists of modes of one setting are comma-separated, each a number.
    const auto tdv = gpu.umdValues.find("TDV_SET");
    ASSERT_NE(tdv, gpu.umdValues.end());
    const QStringList modes = QString::fromStdString(tdv->second).split(QLatin1Char(','));
    EXPECT_GE(modes.size(), 2) << tdv->second;
    for (const QString& mode : modes) {
        bool number = false;
        mode.toInt(&number);
        EXPECT_TRUE(number) << tdv->second;
    }

    // The observed clocks are the top performance level's (MHz x 100).
    ASSERT_TRUE(gpu.clocks);
    ASSERT_FALSE(gpu.tuning.defaultLevels.empty());
    const VyxSim::TuningLevel& top = gpu.tuning.defaultLevels.back();
    EXPECT_EQ(gpu.clocks->core * 100, top.engineClock);
    EXPECT_EQ(gpu.clocks->memory * 100, top.memoryClock);
}

// Displays the fixture places not: each adapter's desktops begin right of
// those of the adapters before it; a fixture's position stays.
TEST(DefaultMachine, DesktopsOfSeveralGpusSideBySide)
{
    KxTest::TempMachine machine;
    const std::string display = R"({"name": "D", "type": 3, "connector": 15, "connected": true,
                                    "mode": {"width": %W, "height": 1080%X}})";
    const auto with = [&display](int width, const std::string& x = {}) {
        std::string d = display;
        d.replace(d.find("%W"), 2, std::to_string(width));
        d.replace(d.find("%X"), 2, x.empty() ? std::string() : ", \"x\": " + x);
        return d;
    };
    const std::string json = R"({"adapters": [
        {"bus": 3, "displays": [)" + with(1920) + "," + with(2560) + R"(]},
        {"bus": 4, "displays": [)" + with(1280) + R"(]},
        {"bus": 5, "present": 0, "displays": [)" + with(1000) + R"(]},
        {"bus": 6, "displays": [)" + with(800, "-800") + R"(]}]})";
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), json));
    std::string out;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"desktops"}, &out), 0) << out;
    EXPECT_NE(out.find("adapter 0\n  map 0  at 0,0  1920x1080"), std::string::npos) << out;
    EXPECT_NE(out.find("  map 1  at 1920,0  2560x1080"), std::string::npos) << out;
    EXPECT_NE(out.find("adapter 1\n  map 0  at 4480,0  1280x1080"), std::string::npos) << out;
    EXPECT_NE(out.find("adapter 3\n  map 0  at -800,0  800x1080"), std::string::npos) << out;
}

// What the stand-in cannot do is refused (exit code 2), and nothing changes.
TEST(DefaultMachine, KxdriverRefusesWhatTheStandInCannotDo)
{
    KxTest::TempMachine machine;
    const std::string before = Platform::ReadFile(VyxSim::MachineFile()).value_or("");
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx2_Display_Modes_Get", "-1"}, &out), 2) << out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx_No_Such_Call", "-1"}, &out), 2) << out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"group-create", "0", "1", "2", "0", "1"}, &out), 2)
        << "the default card cannot group: " << out;
    EXPECT_EQ(Platform::ReadFile(VyxSim::MachineFile()).value_or(""), before);
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"groups"}, &out), 0);
    EXPECT_EQ(out, "");

    // A call of the server's family is made to fail, and works again.
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx_RemoteDisplay_Display_Acquire", "-1"}, &out), 0) << out;
    EXPECT_EQ(VyxSim::LoadMachine().failures.at("Vyx_RemoteDisplay_Display_Acquire"), -1);
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", "Vyx_RemoteDisplay_Display_Acquire", "0"}, &out), 0) << out;
    EXPECT_TRUE(VyxSim::LoadMachine().failures.empty());
}

// `kxdriver fail` takes every write the settings pages make, and lets each
// work again.
TEST(DefaultMachine, KxdriverFailsEveryWriteOfThePages)
{
    KxTest::TempMachine machine;
    for (const char* name :
         {"Vyx2_Adapter_RegValueString_Set", "Vyx2_ApplicationProfiles_Profile_Create", "Vyx2_FPS_Settings_Set",
          "Vyx2_FPS_Settings_Reset", "Vyx2_Tunara5_TNPerformanceLevels_Set", "Vyx2_Tunara5_PowerControl_Set",
          "Vyx2_Tunara5_FanSpeed_Set", "Vyx2_Tunara5_FanSpeedToDefault_Set", "Vyx2_Tunara6_State_Set",
          "Vyx2_Tunara6_StateEx_Set", "Vyx2_Tunara6_State_Reset", "Vyx2_Tunara6_PowerControl_Set",
          "Vyx2_Tunara6_TargetTemperatureData_Set", "Vyx2_Tunara6_FanPWMLimitData_Set", "Vyx2_Tunara6_FanSpeed_Set",
          "Vyx2_Tunara6_FanSpeed_Reset", "Vyx2_Tunara6_ThermalLimitUnlock_Set", "Vyx2_MMD_FeatureValues_Set",
          "Vyx2_ApplicationProfiles_ProfileApplication_Assign", "Vyx2_ApplicationProfiles_RemoveApplication",
          "Vyx2_DFP_GPUScalingEnable_Set", "Vyx2_Adapter_RegValueInt_Set", "Vyx2_Display_PreservedAspectRatio_Set",
          "Vyx2_Display_ImageExpansion_Set", "Vyx2_Display_GlidraState_Set", "Vyx2_Display_Property_Set",
          "Vyx2_Display_SLSMapConfig_Create", "Vyx2_Display_Modes_Set", "Vyx2_Display_SLSMapConfig_SetState",
          "Vyx2_Display_SLSMapConfig_Rearrange", "Vyx2_Display_SLSMapConfig_Delete",
          "Vyx2_ApplicationProfiles_AppInterception_Set", "Vyx2_ApplicationProfiles_AppInterceptionList_Set"}) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", name, "-3"}, &out), 0) << out;
        const auto failures = VyxSim::LoadMachine().failures;
        EXPECT_EQ(failures.count(name) ? failures.at(name) : 0, -3);
        EXPECT_EQ(KxTest::RunTool("kxdriver", {"fail", name, "0"}, &out), 0) << out;
        EXPECT_TRUE(VyxSim::LoadMachine().failures.empty());
    }
}

// Each load reads the file: a change of the same length, a malformed file,
// a file gone and a text read before all show at once.
TEST(DefaultMachine, EachLoadReadsTheFileAsItIsNow)
{
    KxTest::TempMachine machine;
    const auto machineOf = [](const char* version) {
        return std::string(R"({"versions": {"driver": ")") + version + R"("}, "adapters": [{"bus": 3}]})";
    };
    const struct {
        std::optional<std::string> text; // none: the file is removed
        const char* driver;
        std::size_t adapters;
    } steps[] = {
        {machineOf("1.0"), "1.0", 1},
        {machineOf("2.0"), "2.0", 1},
        {std::string(R"({"adapters": [)"), "", 0},
        {machineOf("1.0"), "1.0", 1},
        {std::nullopt, "", 0},
        {machineOf("2.0"), "2.0", 1},
    };
    for (const auto& step : steps) {
        if (step.text)
            ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *step.text));
        else
            std::filesystem::remove(VyxSim::MachineFile());
        const VyxSim::Machine m = VyxSim::LoadMachine();
        EXPECT_EQ(m.driverVersion, step.driver) << step.text.value_or("(no file)");
        EXPECT_EQ(m.adapters.size(), step.adapters) << step.text.value_or("(no file)");
    }
}

} // namespace
