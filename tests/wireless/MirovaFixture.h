#pragma once
// What the tests of the server program share: a sink that records the
// events, the server's registration on the test's machine, the proxy made
// as a client makes it, and the server's processes ended whatever happens.
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "wireless/server/MirovaProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace MirovaTest {

class RecordingSink : public IOvrinMirovaEvents {
public:
    void Invoke(const MirovaEvent& event) override
    {
        std::lock_guard lock(lock_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Until the events hold one that matches.
    bool WaitFor(const std::function<bool(const MirovaEvent&)>& match, int timeoutMs = 30000)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return std::any_of(events_.begin(), events_.end(), match); });
    }
    bool WaitForState(MirovaHandle handle, MirovaState_e state)
    {
        return WaitFor([&](const MirovaEvent& e) {
            return e.dispId == MirovaDispId::kOnStateChangeNotify && e.handle == handle && e.state == state;
        });
    }
    // The events of the connection but the status reports (which come from a thread of their own), in order.
    std::vector<MirovaEvent> Changes(MirovaHandle handle)
    {
        std::lock_guard lock(lock_);
        std::vector<MirovaEvent> changes;
        for (const MirovaEvent& e : events_)
            if (e.handle == handle && e.dispId != MirovaDispId::kOnConnectionStatusNotify)
                changes.push_back(e);
        return changes;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<MirovaEvent> events_;
};

// A sink description that the server accepts.
inline MirovaRemoteDeviceDesc_t Sink(MirovaProtocol_e protocol, std::uint16_t port)
{
    MirovaRemoteDeviceDesc_t remote{};
    remote.eProtocol = protocol;
    remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_AV;
    std::strcpy(remote.pszIPAddress, "127.0.0.1");
    remote.uiPort = port;
    return remote;
}

// The server registered on the machine of the test; its processes ended at
// the end of the test, also when it failed half-way.
struct RegisteredServer {
    explicit RegisteredServer(const char* registration = "/RegServerPerUser")
    {
        EXPECT_EQ(KxTest::RunTool("mirovasvc", {registration}), 0);
    }
    ~RegisteredServer() { Platform::StopMachineProcesses("mirovasvc"); }
    KxTest::TempMachine machine;
};

inline std::unique_ptr<MirovaProxy> CreateProxy()
{
    HRESULT result = MirovaResult::kFail;
    std::string problem;
    auto proxy = MirovaProxy::Create(result, problem);
    EXPECT_EQ(result, MirovaResult::kOk) << problem;
    return proxy;
}

// Until the process has ended.
inline bool Ended(int pid)
{
    return KxTest::WaitUntil([&] { return !Platform::ProcessAlive(pid); });
}

} // namespace MirovaTest
