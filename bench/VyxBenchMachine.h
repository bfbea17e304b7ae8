#pragma once
// The stand-in display-control library's machine of the benchmarks: 4 GPUs
// of the maker, each with 3 connected displays, and a large profile store;
// a private machine root with a machine of the library.
#include "bench/BenchSupport.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "platform/DriverLibrary.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <string>

namespace KxBench {

inline std::string FourGpuMachine()
{
    std::string json = "{ \"adapters\": [";
    for (int gpu = 0; gpu < 4; ++gpu) {
        json += gpu ? ", " : "";
        json += "{ \"bus\": " + std::to_string(gpu + 1) +
                ", \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", " +
                "\"present\": 1, \"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" +
                std::to_string(gpu) + "\", \"aspects\": \"MMVideo;Velar3D;Tunara5.Desktop\", \"displays\": [";
        for (int display = 0; display < 3; ++display)
            json += std::string(display ? ", " : "") + "{ \"name\": \"Display " + std::to_string(gpu * 3 + display) +
                    "\" }";
        json += "] }";
    }
    return json + "] }";
}

// A store of "TDX" with 5,000 applications, each on a profile of its own, and
// "3D_User" with 1,000.
inline std::string BigProfileStore()
{
    std::string tdxProfiles, tdxApps, userProfiles, userApps;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        tdxProfiles += std::string(i ? "," : "") + "\"P" + n + "\": [{\"name\": \"TandraProf\", \"type\": 2, " +
                       "\"value\": \"" + (i % 2 ? "1" : "0") +
                       "\"}, {\"name\": \"TandraMode\", \"type\": 2, \"value\": \"3\"}]";
        tdxApps += std::string(i ? "," : "") + "{\"title\": \"Game " + n + "\", \"path\": \"*\", \"fileName\": \"game" +
                   n + ".exe\", \"version\": \"\", \"fileVersion\": \"1.0\", \"profile\": \"P" + n + "\"}";
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        userProfiles += std::string(i ? "," : "") + "\"{U" + n + "}\": [{\"name\": \"AntiAlias\", \"type\": 5, " +
                        "\"value\": \"0x0100::1;;\"}]";
        userApps += std::string(i ? "," : "") + "{\"title\": \"App " + n + "\", \"path\": \"C:\\\\Games\\\\App" + n +
                    "\\\\*\", \"fileName\": \"app" + n + ".exe\", \"version\": \"\", \"profile\": \"{U" + n + "}\"}";
    }
    return "{\"release\": \"1\", \"areas\": {\"TDX\": {\"profiles\": {" + tdxProfiles + "}, \"assignments\": [" +
           tdxApps + "]}, \"3D_User\": {\"profiles\": {" + userProfiles + "}, \"assignments\": [" + userApps +
           "]}}}";
}

// The 4 GPUs, each with the member (e.g. "umd", "tuning") set to value.
inline std::string FourGpusWith(const char* member, const QJsonValue& value)
{
    QJsonObject machine = QJsonDocument::fromJson(QByteArray::fromStdString(FourGpuMachine())).object();
    QJsonArray adapters;
    for (const QJsonValue& adapter : machine.value("adapters").toArray()) {
        QJsonObject withValue = adapter.toObject();
        withValue[member] = value;
        adapters.append(withValue);
    }
    machine["adapters"] = adapters;
    return QJsonDocument(machine).toJson().toStdString();
}

// The 4 GPUs, each with the member of the seeded machine's GPU: read before
// the machine is replaced.
inline std::string FourGpusWithSeeded(const char* member)
{
    const auto path = Platform::MachineRoot() / "driver" / "vyxlib.json";
    const QJsonObject seeded = QJsonDocument::fromJson(QByteArray::fromStdString(Platform::ReadFile(path).value_or("")))
                                   .object();
    return FourGpusWith(member, seeded.value("adapters").toArray().at(0).toObject().value(member));
}

// Makes the machine root's driver that machine, the library taken from the
// program's folder.
inline void UseMachine(const std::string& machine)
{
    Platform::WriteFileAtomic(Platform::MachineRoot() / "driver" / "vyxlib.json", machine);
    Platform::SetDriverLibraryDirectory(Platform::ProgramDir());
}

// Gives the machine root's driver the large profile store.
inline void UseBigProfileStore()
{
    Platform::WriteFileAtomic(Platform::MachineRoot() / "driver" / "profiles.json", BigProfileStore());
}

// A private machine root whose driver is a machine of the stand-in library,
// bound from the program's folder (the benchmark loads it); the service
// locator's singletons and the library are ended with it.
class DriverBenchMachine {
public:
    // machine: the machine file, or what makes it once the private root is
    // in use (so that it may start from the seeded default machine).
    explicit DriverBenchMachine(const std::function<std::string()>& machine) { UseMachine(machine()); }
    explicit DriverBenchMachine(const std::string& machine) { UseMachine(machine); }
    ~DriverBenchMachine()
    {
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    DriverBenchMachine(const DriverBenchMachine&) = delete;
    DriverBenchMachine& operator=(const DriverBenchMachine&) = delete;

private:
    BenchMachine root_;
};

} // namespace KxBench
