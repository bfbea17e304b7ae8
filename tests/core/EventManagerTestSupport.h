#pragma once
// Helpers of the event manager's tests: handlers that record their calls, an
// event manager running its loop on a thread of its own, a stand-in for the
// display-control binding's driver-event registration, and registry values
// that are removed again at the end of a test.
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/host/EventManager.h"
#include "platform/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/EventLoopCall.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KxTest {

// Own ids that no component of the host uses.
constexpr std::uint32_t kTestEvent = 0x9001;
constexpr std::uint32_t kOtherEvent = 0x9002;

inline std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Records handler calls; every handler below reaches it through its context.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<int> count{0};

    void Add(std::string what)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(what));
        ++count;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A handler context: a name to record, a result to return and an optional
// action run in the handler.
struct Probe {
    Probe() = default;
    Probe(Recorder* r, std::string n, int res = 0, std::function<void(const EventArgs*)> a = {})
        : recorder(r), name(std::move(n)), result(res), action(std::move(a))
    {
    }
    Recorder* recorder = nullptr;
    std::string name;
    std::atomic<int> result{0};
    std::function<void(const EventArgs*)> action;
};

inline int ProbeHandler(const EventArgs* args)
{
    auto* probe = static_cast<Probe*>(args->context);
    probe->recorder->Add(probe->name);
    if (probe->action)
        probe->action(args);
    return probe->result;
}

// Runs an event manager's loop on its own thread, as the host's main thread
// does, and ends it with WMKX_EXIT.
class RunningManager {
public:
    explicit RunningManager(const std::function<void(Core::EventManager&)>& beforeRun = {})
    {
        manager_ = std::make_unique<Core::EventManager>();
        if (beforeRun)
            beforeRun(*manager_);
        created_.recorder = &createdRecorder_;
        created_.name = "created";
        manager_->RegisterEventHandler(ComponentId::Lifecycle, Platform::WM_CREATE, &ProbeHandler, &created_);
        thread_ = std::thread([this] { manager_->Run(); });
        EXPECT_TRUE(WaitUntil([this] { return createdRecorder_.count > 0; }));
    }
    ~RunningManager()
    {
        Stop();
        manager_.reset();
    }
    RunningManager(const RunningManager&) = delete;
    RunningManager& operator=(const RunningManager&) = delete;

    void Stop()
    {
        if (thread_.joinable()) {
            manager_->PostEvent(WMKX_EXIT, 0, 0);
            thread_.join();
        }
    }
    bool Joined() const { return !thread_.joinable(); }
    int CreatedCount() const { return createdRecorder_.count; }
    Core::EventManager& operator*() { return *manager_; }
    Core::EventManager* operator->() { return manager_.get(); }

    // Runs fn on the loop's thread and waits until it has returned. Every
    // message queued before the call, and the subscription changes made
    // before it, have been handled by then.
    void OnLoop(const std::function<void()>& fn) { KxTest::RunOnEventLoop(*manager_, fn); }

private:
    Recorder createdRecorder_;
    Probe created_;
    std::unique_ptr<Core::EventManager> manager_;
    std::thread thread_;
};

// Log lines captured from the debugger output that contain text, each line
// of a folded run counted.
inline std::vector<std::string> Matching(DebugOutputCapture& log, const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& line : log.WrittenTexts())
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

// Sends a data block to the event window from this process and returns the
// ORed result. A sent block is handled before messages posted earlier.
inline std::optional<Platform::LResult> SendBlock(Core::EventManager& manager, Platform::WParam id,
                                                  const std::string& bytes)
{
    return Platform::SendData(manager.GetEventWindow(), id, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              0, 20000);
}

// A DWORD under the host's key for the lifetime of the object.
class HostDword {
public:
    HostDword(const char* name, std::uint32_t value) : name_(name)
    {
        EXPECT_TRUE(RegistryAccess::WriteDword("SOFTWARE\\Ovrin\\KX", name, &value));
    }
    ~HostDword() { RegistryAccess::DeleteValue("SOFTWARE\\Ovrin\\KX", name_); }
    HostDword(const HostDword&) = delete;
    HostDword& operator=(const HostDword&) = delete;

private:
    const char* name_;
};

// A stand-in for the display-control binding: keeps the descriptors handed
// in, so a test can signal them as the driver would, and records the calls.
class FakeRegistrar : public Core::DriverEventRegistrar {
public:
    bool CanRegisterEvents() override { return canRegister; }
    int RegisterEvent(int adapter, int client, int number, int fd) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("register " + Describe(adapter, client, number));
        if (registerResult == 0)
            fds_[number] = fd;
        return registerResult;
    }
    int UnregisterEvent(int adapter, int client, int number, int fd) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("unregister " + Describe(adapter, client, number));
        auto it = fds_.find(number);
        if (it != fds_.end() && it->second == fd)
            fds_.erase(it);
        return 0;
    }
    // Signals the descriptor registered for a driver event number, as the
    // library does; false when none is registered.
    bool Fire(int number)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(number);
        if (it == fds_.end())
            return false;
        const std::uint64_t one = 1;
        return ::write(it->second, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool Registered(int number)
    {
        std::lock_guard lock(mutex_);
        return fds_.count(number) > 0;
    }

    std::atomic<bool> canRegister{true};
    std::atomic<int> registerResult{0};

private:
    static std::string Describe(int adapter, int client, int number)
    {
        return std::to_string(adapter) + " " + std::to_string(client) + " " + std::to_string(number);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<int, int> fds_;
};

// Installs a registrar for the lifetime of the object.
class RegistrarInstalled {
public:
    explicit RegistrarInstalled(Core::DriverEventRegistrar* registrar)
    {
        Core::EventManager::SetDriverEventRegistrar(registrar);
    }
    ~RegistrarInstalled() { Core::EventManager::SetDriverEventRegistrar(nullptr); }
    RegistrarInstalled(const RegistrarInstalled&) = delete;
    RegistrarInstalled& operator=(const RegistrarInstalled&) = delete;
};

} // namespace KxTest
