#pragma once
// Test support for the system-information runtime and page: machines of the
// stand-in driver with the facts the system page shows (written as JSON into
// the machine file), the driver's files with their version metadata, driver
// key texts, and the records of the processor tool's starts.
#include "areas/info/runtime/InfoCenter.h"
#include "core/base/RegistryAccess.h"
#include "core/base/VyxApi.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/SystemNotifications.h"
#include "platform/WindowsPath.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace InfoTest {

using PnPPartsText = std::array<std::string, 5>;

inline PnPPartsText Text(const Runtime::PnPParts& p)
{
    return {p.vendor.toStdString(), p.device.toStdString(), p.subSysId.toStdString(), p.subSysVendor.toStdString(),
            p.revision.toStdString()};
}

inline const char* kDriverPath0 = "{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000";
inline const char* kDriverPath1 = "{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0001";

// Fields of a JSON object written with a trailing comma ("a": 1,), as the
// tail of an object: a field given twice takes the later value.
inline std::string Tail(std::string extra)
{
    while (!extra.empty() && (extra.back() == ',' || std::isspace(static_cast<unsigned char>(extra.back()))))
        extra.pop_back();
    return extra.empty() ? "}" : ", " + extra + "}";
}

// A maker GPU on bus 3, primary, with a display and every fact; extra: more
// fields of its JSON object, which win over the defaults.
inline std::string FirstGpu(const std::string& extra)
{
    return "{" + std::string(R"(
      "bus": 3, "vendorId": 1701, "name": "Ovrin Korvane RX 7600",
      "driverPath": ")" + std::string(kDriverPath0) + R"(",
      "pnp": "PCI\\VEN_1701&DEV_7480&SUBSYS_05101701&REV_C7\\6&1A2B3C4D&0&00000008",
      "present": 1,
      "displays": [{"name": "Panel A"}],
      "bios": {"partNumber": "113-D7480100-102", "version": "022.001.002.008.000001", "date": "2023/05/10 21:14"},
      "clocks": {"core": 2250, "memory": 1125},
      "memory": {"type": "GDDR6", "size": 8589934592, "bandwidth": 288000},
      "chipset": {"busType": 4, "speedType": 4, "maxLanes": 16, "currentLanes": 16},
      "configureState": [0, 0])") + Tail(extra);
}

// A second maker GPU of the same name on bus 5: no displays, headless, HBM,
// no BIOS or clock answers.
inline std::string SecondGpu(const std::string& extra)
{
    return "{" + std::string(R"(
      "bus": 5, "vendorId": 1701, "name": "Ovrin Korvane RX 7600",
      "driverPath": ")" + std::string(kDriverPath1) + R"(",
      "pnp": "PCI\\VEN_1701&DEV_7480&SUBSYS_12345678&REV_C7\\6&2B3C4D5E&0&00000010",
      "present": 1,
      "memory": {"type": "HBM", "size": 4294967296, "bandwidth": 999},
      "chipset": {"busType": 4, "speedType": 3, "maxLanes": 16, "currentLanes": 8},
      "configureState": [4, 12])") + Tail(extra);
}

inline std::string Machine(const std::vector<std::string>& adapters)
{
    std::string list;
    for (const std::string& a : adapters)
        list += (list.empty() ? "" : ",") + a;
    return R"({"primaryAdapter": 0, "ombrelVersion": 7,
      "versions": {"driver": "23.20.17.03-231026a", "release": "23.11.1", "packaging": "23.20.17.03-231026a-397534C"},
      "adapters": [)" + list + "]}";
}

inline std::string OneGpu(const std::string& extra)
{
    return Machine({FirstGpu(extra)});
}

inline std::string TwoGpus(const std::string& first, const std::string& second)
{
    return Machine({FirstGpu(first), SecondGpu(second)});
}

// Two maker GPUs and one of another vendor.
inline std::string ThreeGpus()
{
    return Machine({FirstGpu(""), SecondGpu(""),
                    R"({"bus": 7, "vendorId": 4318, "name": "Other GPU", "driverPath": "{4d36e968}\\0002",
                        "pnp": "PCI\\VEN_10DE&DEV_1234\\1", "present": 1, "displays": [{"name": "Panel B"}]})"});
}

inline std::string DriverKey(int adapterIndex)
{
    return std::string("SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\000") +
           std::to_string(adapterIndex);
}

inline void SetDriverText(int adapterIndex, const char* name, const std::string& text)
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, DriverKey(adapterIndex), name,
                                             Platform::RegValue::String(text)));
}

// A driver file below the system folder with its version (and company).
inline void WriteDriverFile(const std::string& relative, const std::string& version, const std::string& company = {})
{
    const auto path = Platform::HostPath(Platform::SystemDirectory()) / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(Platform::WriteFileAtomic(path, "MZ"));
    std::string meta = R"({"FileVersion": ")" + version + R"(", "Translations": [[1033, 1200]])";
    if (!company.empty())
        meta += R"(, "StringFileInfo": {"040904b0": {"CompanyName": ")" + company + R"("}})";
    meta += "}";
    ASSERT_TRUE(Platform::WriteFileAtomic(path.string() + ".version", meta));
}

// The arguments of each start of a stand-in program, oldest first.
inline std::vector<std::string> ProgramStarts(const std::string& program)
{
    std::vector<std::string> lines;
    std::istringstream in(Platform::ReadFile(Platform::MachineRoot() / "programs" / (program + ".log")).value_or(""));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The runtime of the service locator over a machine of that description;
// prepare runs first (system facts, registry).
class InfoMachine : public GpuRuntimeTest::RuntimeMachine<Runtime::InfoCenter> {
public:
    explicit InfoMachine(const std::string& fixture, const std::function<void()>& prepare = {})
        : RuntimeMachine(
              [&] {
                  if (prepare)
                      prepare();
                  WriteFixture(fixture);
              },
              &ServiceLocator::GetInfoCenter)
    {
    }

    static void WriteFixture(const std::string& json)
    {
        std::string error;
        ASSERT_TRUE(VyxSim::ParseMachine(json, &error)) << error;
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), json));
    }

    // The machine file replaced and Windows telling of changed devices: the
    // host's GPU list goes stale and announces it (KX_EVENT_GPUS_DIRTY).
    // The host's services must have been preloaded (they subscribe then).
    void ChangeHardware(const std::string& json)
    {
        WriteFixture(json);
        Post(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED);
        machine.Sync(); // the announcement posted while handling it
    }
    void Post(std::uint32_t eventId, Platform::WParam wParam)
    {
        ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(eventId, wParam, 0));
        machine.Sync();
    }
    using DriverMachine::Post;

    // A workstation product, before anything asked for the product type.
    static void MakeWorkstation()
    {
        const std::uint32_t one = 1;
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, RegistryAccess::kHostKey,
                                                 "OverrideIsWS", Platform::RegValue::Dword(one)));
    }

    struct Log {
        KxTest::CapturedLog capture;
        bool Contains(const std::string& text)
        {
            for (const std::string& line : capture.Lines())
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        }
    } log;
};

} // namespace InfoTest
