#pragma once
// Test support for the runtimes that tune the machine's GPUs: a private
// machine with the display-control library bound and the event manager
// running, the GPUs by adapter, and the stand-in driver's journal.
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/HomeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace GpuRuntimeTest {

// The BDF of the GPU of an adapter.
inline int Bdf(int adapterIndex)
{
    Core::SystemServices* services = ServiceLocator::GetSystemServices();
    for (int bdf : services->GetGPUsBDFs())
        if (services->GetGPUAdapterIndex(bdf) == adapterIndex)
            return bdf;
    ADD_FAILURE() << "no GPU of adapter " << adapterIndex;
    return -1;
}

// The page's calls (pageRound, on the calling thread as on the UI thread)
// while another thread posts the main thread's events, both for rounds
// rounds; returns when both are done.
inline void WhileTheMainThreadWorks(int rounds, const std::vector<std::uint32_t>& mainThreadEvents,
                                    const std::function<void(int)>& pageRound)
{
    Core::EventManager* events = ServiceLocator::GetEventManager();
    std::thread poster([&] {
        for (int i = 0; i < rounds; ++i)
            for (std::uint32_t id : mainThreadEvents)
                events->PostEvent(id, 0, 0);
    });
    for (int i = 0; i < rounds; ++i)
        pageRound(i);
    poster.join();
}

// The machine of the fixture written before; its event manager runs on a
// thread as the host's main thread does.
class DriverMachine {
public:
    // The events of `watched` are logged (machine.Log()).
    explicit DriverMachine(const std::vector<std::uint32_t>& watched = {}) : machine(watched) {}

    // Posts an event and waits until it was handled.
    void Post(std::uint32_t eventId)
    {
        ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(eventId, 0, 0));
        machine.Sync();
    }
    int Calls(const std::string& name) { return control.CountCalls(name); }
    // The journal lines of the calls whose names begin with prefix.
    std::vector<std::string> CallsOf(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : control.Journal())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    HomeTest::Machine machine;
    VyxLibControl control;
};

// The machine with a fixture written first, the library bound to it and a
// runtime of the service locator made; Destroy ends it.
template <class R>
class RuntimeMachine : public DriverMachine {
public:
    RuntimeMachine(const std::function<void()>& writeFixture, R* (*locate)(),
                   const std::vector<std::uint32_t>& watched = {})
        : DriverMachine(watched)
    {
        writeFixture();
        VyxApi::Unload();
        VyxApi::Load();
        runtime = locate();
    }
    ~RuntimeMachine() { runtime->Destroy(); }

    // Initialize and Preload as the lifecycle runs them, the subscriptions in
    // effect.
    void Start()
    {
        ASSERT_EQ(runtime->Initialize(), 0);
        ASSERT_EQ(runtime->Preload(), 1);
        machine.Sync();
    }
    static int Bdf(int adapterIndex) { return GpuRuntimeTest::Bdf(adapterIndex); }

    R* runtime = nullptr;
};

} // namespace GpuRuntimeTest
