// The system page in the real host, as a user meets it through assistive
// technology: the rows of Overview, Software and each GPU's Hardware page,
// and "Copy All" read back from the X clipboard; two GPUs of one chipset on
// one bus; the processor tool run from the host's main thread without a word
// from Qt.
#include "core/base/EventIds.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "tests/support/HostAccess.h"
#include "tests/support/HostMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kLongWait = "60000";

KxTest::AccessResult WaitFor(const std::string& name)
{
    return KxTest::Access({"wait", name, "--timeout", kLongWait});
}

std::string HardwareText(const char* driverKey)
{
    return "Graphics Card Manufacturer - Built by Ovrin\n"
           "Graphics Chipset - Ovrin Korvane RX 7600\n"
           "Device ID - 7480\n"
           "Vendor ID - 1701\n"
           "SubSystem ID - 0510\n"
           "SubSystem Vendor ID - 1701\n"
           "Revision ID - C7\n"
           "Bus Type - PCI Express 3.0\n"
           "Current Bus Settings - PCI Express 3.0 x16\n"
           "BIOS Version - 022.001.002.008.000001\n"
           "BIOS Part Number - 113-D7480100-102\n"
           "BIOS Date - 2023/05/10 21:14\n"
           "Memory Size - 8192 MB\n"
           "Memory Type - GDDR6\n"
           "Memory Clock - 2250 MHz\n"
           "Core Clock - 2625 MHz\n"
           "Total Memory Bandwidth - 288 GByte/s\n"
           "2D Driver File Path - /REGISTRY/MACHINE/SYSTEM/ControlSet001/Control/Class/"
           "{4d36e968-e325-11ce-bfc1-08002be10318}/" +
           std::string(driverKey) + "\n";
}

// The default machine with a second GPU of the same chipset on the same bus
// (function 1): each page's rows, and its "Copy All" text exactly as the X
// clipboard holds it; one Hardware page per GPU, in the GPUs' order. The
// processor's name comes from the tool the host ran on its main thread, and
// the host wrote no warning of Qt's.
TEST(InfoCenterHost, RowsAndCopyAllOfEveryPage)
{
    KxTest::TempMachine machine;
    ASSERT_TRUE(KxTest::AddGpuLikeTheFirst(3, 0, 1));
    const std::string errors = (Platform::MachineRoot() / "host-errors.txt").string();
    {
        KxTest::RunningHost host(60000, errors);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
        const auto tile = WaitFor("main app list - System");
        ASSERT_EQ(tile.code, 0) << tile.output;
        ASSERT_EQ(KxTest::Access({"press", "main app list - System"}).code, 0);
        const struct {
            const char* page;
            std::vector<const char*> rows; // some of the page's rows
            std::string text;
        } pages[] = {
            {"0",
             {"Graphics Chipset", "Windows Version", "CPU Type"},
             "Graphics Chipset - Ovrin Korvane RX 7600\n"
             "Memory Size - 8192 MB\n"
             "Memory Type - GDDR6\n"
             "Core Clock - 2625 MHz\n"
             "Windows Version - Windows 10\n"
             "System Memory - 16 GB\n"
             "CPU Type - Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"},
            {"1",
             {"Driver Packaging Version", "Provider", "Ovrin Ombrel API Version"},
             "Velar Settings Version - 26.10.2.1240\n"
             "Driver Packaging Version - 23.20.17.03-231026a\n"
             "Provider - Not Available\n"
             "2D Driver Version - Not Available\n"
             "Direct3D\u00ae Version - Not Available\n"
             "OpenGL\u00ae Version - Not Available\n"
             "OpenCL\u2122 Version - Not Available\n"
             "Ovrin Ombrel Version - Not Available\n"
             "Ovrin Ombrel API Version - 7\n"
             "Ovrin Audio Driver Version - Not Available\n"},
            {"2", {"Graphics Card Manufacturer", "BIOS Version", "2D Driver File Path"}, HardwareText("0000")},
            {"3", {"Graphics Card Manufacturer", "BIOS Version", "2D Driver File Path"}, HardwareText("0001")},
        };
        for (const auto& p : pages) {
            SCOPED_TRACE(p.page);
            // The page loads after the tile's press: its buttons appear when it is shown.
            const std::string button = std::string("Information App page button - ") + p.page;
            const auto shownButton = WaitFor(button);
            ASSERT_EQ(shownButton.code, 0) << shownButton.output;
            const auto pressed = KxTest::Access({"press", button});
            ASSERT_EQ(pressed.code, 0) << pressed.output;
            for (const char* row : p.rows) {
                const auto shown = WaitFor(row);
                EXPECT_EQ(shown.code, 0) << shown.output;
            }
            // Copied again until it holds the page: the processor's row
            // fills when the tool has answered.
            std::string copied;
            EXPECT_TRUE(KxTest::WaitUntil([&] {
                if (KxTest::Access({"press", "Information App - custom button - Copy All"}).code != 0)
                    return false;
                copied = KxTest::Access({"clipboard"}).output;
                return copied == p.text;
            })) << copied;
        }
        const auto beyond = KxTest::Access({"wait", "Information App page button - 4", "--timeout", "0"});
        EXPECT_EQ(beyond.code, 1) << "one Hardware page per GPU";
        EXPECT_EQ(host.Exit(), 0);
    }
    const std::string written = Platform::ReadFile(errors).value_or("");
    EXPECT_EQ(written.find("QSocketNotifier"), std::string::npos) << written;
    EXPECT_EQ(Platform::ReadFile(Platform::MachineRoot() / "programs" / "wmic.log").value_or(""), "cpu get name\n");
}

// The processes of programs named name running on this machine root.
std::vector<int> MachineProcesses(const std::string& name)
{
    std::vector<int> found;
    const std::string rootSetting = "KX_MACHINE_ROOT=" + Platform::MachineRoot().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkEc;
        if (std::filesystem::read_symlink(entry.path() / "exe", linkEc).filename() != name || linkEc)
            continue;
        const std::string environment = Platform::ReadFile(entry.path() / "environ").value_or("");
        if (environment.find(rootSetting + '\0') != std::string::npos)
            found.push_back(std::stoi(pid));
    }
    return found;
}

// A processor tool that never ends: the page answers while it runs (its
// other rows shown, the processor's "Not Available"), and the host's exit
// stops it instead of waiting for its limit.
TEST(InfoCenterHost, ProcessorToolWithoutEndHoldsNeitherPageNorExit)
{
    KxTest::TempMachine machine;
    {
        auto facts = Platform::ParseJson(Platform::ReadFile(Platform::MachineRoot() / "system.json").value_or("{}"))
                         .value_or(Platform::JsonValue::Object{});
        facts.MutableMembers()["processor"].MutableMembers()["wmic"] = Platform::JsonValue("endless");
        ASSERT_TRUE(Platform::WriteFileAtomic(Platform::MachineRoot() / "system.json", Platform::FormatJson(facts)));
    }
    KxTest::RunningHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
    const auto tile = WaitFor("main app list - System");
    ASSERT_EQ(tile.code, 0) << tile.output;
    ASSERT_EQ(KxTest::Access({"press", "main app list - System"}).code, 0);
    const auto windows = WaitFor("Windows Version");
    ASSERT_EQ(windows.code, 0) << windows.output;
    // The page answers and copies its rows while the tool runs.
    std::string copied;
    EXPECT_TRUE(KxTest::WaitUntil([&] {
        if (KxTest::Access({"press", "Information App - custom button - Copy All"}).code != 0)
            return false;
        copied = KxTest::Access({"clipboard"}).output;
        return copied.find("Windows Version - Windows 10\n") != std::string::npos;
    })) << copied;
    EXPECT_NE(copied.find("CPU Type - Not Available\n"), std::string::npos) << copied;
    EXPECT_EQ(MachineProcesses("wmic").size(), 1u) << "the page answered while the tool still ran";
    EXPECT_EQ(host.Exit(), 0);
    EXPECT_TRUE(MachineProcesses("wmic").empty()) << "stopped with the host";
}

} // namespace
