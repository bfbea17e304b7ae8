#pragma once
// Test support around the stand-in display-control library: where the tests
// load it from (the programs' folder, or its ThreadSanitizer build beside
// it), machine fixtures, folders holding chosen builds under the library's
// names, and the host's event manager running on a thread of its own.
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/DriverLibrary.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/EventLoopThread.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace VyxTest {

// The folder with the library builds this test program can load: those of
// its own build tree, made with the same sanitizer.
inline std::filesystem::path LibraryBuildDir()
{
    return KxTest::BinDir();
}

// Loads the libraries from the programs' folder, as the host does.
inline void UseProgramFolder()
{
    Platform::SetDriverLibraryDirectory(LibraryBuildDir());
}

// A folder in the machine root holding the given builds under the given
// names ("vyxlibxx" -> "vyxlibxx_norequired"), made the library folder.
inline std::filesystem::path UseLibraryFolder(const std::map<std::string, std::string>& libraries)
{
    static int serial = 0;
    const auto dir = Platform::MachineRoot() / ("libraries-" + std::to_string(++serial));
    std::filesystem::create_directories(dir);
    for (const auto& [name, build] : libraries)
        std::filesystem::create_symlink(LibraryBuildDir() / (build + ".so"), dir / (name + ".so"));
    Platform::SetDriverLibraryDirectory(dir);
    return dir;
}

// Makes a fixture of tests/standins/fixtures the machine's hardware.
inline void UseFixture(const std::string& name)
{
    auto content = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / name);
    ASSERT_TRUE(content) << name;
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
}

// Changes the object of the machine file's adapter at that position, as a
// faulty driver would answer (the file is read at each call).
inline void EditAdapter(int position, const std::function<void(QJsonObject& adapter)>& edit)
{
    QJsonObject machine =
        QJsonDocument::fromJson(QByteArray::fromStdString(Platform::ReadFile(VyxSim::MachineFile()).value_or("")))
            .object();
    QJsonArray adapters = machine.value(QLatin1String("adapters")).toArray();
    ASSERT_LT(position, adapters.size());
    QJsonObject adapter = adapters[position].toObject();
    edit(adapter);
    adapters[position] = adapter;
    machine.insert(QLatin1String("adapters"), adapters);
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), QJsonDocument(machine).toJson().toStdString()));
}

using KxTest::WaitUntil;

// The service locator's event manager, running its loop on a thread as the
// host's main thread does; ended with WMKX_EXIT.
class RunningEventManager {
public:
    RunningEventManager() { EXPECT_TRUE(loop_.Start(kReadyProbe, 30000)); }
    // Every singleton goes with it, so the next test starts afresh.
    ~RunningEventManager()
    {
        loop_.Stop();
        ServiceLocator::DestroyAll();
    }

    static constexpr std::uint32_t kReadyProbe = 0x9FF0;

private:
    KxTest::EventLoopThread loop_;
};

} // namespace VyxTest
