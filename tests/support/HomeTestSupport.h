#pragma once
// What the home area's tests share: a private machine with the stand-in
// display-control library bound, the host's event manager running on a
// thread of its own, and a record of the events the code under test posts.
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/Window.h"
#include "platform/DriverLibrary.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace HomeTest {

// Writes facts into the machine's system.json (a dotted path to a number,
// a string or a boolean).
inline void SetSystemFact(const std::string& group, const std::string& name, Platform::JsonValue value)
{
    const auto path = Platform::MachineRoot() / "system.json";
    auto facts = Platform::ParseJson(Platform::ReadFile(path).value_or("{}")).value_or(Platform::JsonValue::Object{});
    if (group.empty())
        facts.MutableMembers()[name] = std::move(value);
    else
        facts.MutableMembers()[group].MutableMembers()[name] = std::move(value);
    ASSERT_TRUE(Platform::WriteFileAtomic(path, Platform::FormatJson(facts)));
}

inline void SetWindowsVersion(int major, int minor)
{
    SetSystemFact("os", "major", major);
    SetSystemFact("os", "minor", minor);
    // Windows 7 counts with its service pack 1 only, the later ones without one.
    SetSystemFact("os", "servicePackMajor", major == 6 && minor == 1 ? 1 : 0);
}

// Posted events, as (id, wParam, lParam) in the order handled.
struct PostedEvent {
    std::uint32_t id;
    Platform::WParam wParam;
    Platform::LParam lParam;
};

class EventLog {
public:
    std::vector<PostedEvent> Of(std::uint32_t id)
    {
        std::lock_guard lock(mutex_);
        std::vector<PostedEvent> out;
        for (const auto& e : events_)
            if (e.id == id)
                out.push_back(e);
        return out;
    }
    void Add(const EventArgs& args)
    {
        std::lock_guard lock(mutex_);
        events_.push_back({args.eventId, args.wParam, args.lParam});
    }

private:
    std::mutex mutex_;
    std::vector<PostedEvent> events_;
};

// A private machine (Windows 10 unless told otherwise) with the library
// bound and the event manager running; the events of `watched` are logged.
class Machine {
public:
    static constexpr std::uint32_t kSyncEvent = 0x9F01;
    // A subscriber id that no code under these tests uses.
    static constexpr int kWatcher = ComponentId::DisplayUi;

    explicit Machine(const std::vector<std::uint32_t>& watched, int osMajor = 10, int osMinor = 0)
    {
        ServiceLocator::DestroyAll();
        SetWindowsVersion(osMajor, osMinor);
        VyxTest::UseProgramFolder();
        VyxApi::Load();
        events_ = std::make_unique<VyxTest::RunningEventManager>();
        Core::EventManager* manager = ServiceLocator::GetEventManager();
        for (std::uint32_t id : watched)
            manager->RegisterEventHandler(kWatcher, static_cast<int>(id), &Watch, this);
        manager->RegisterEventHandler(kWatcher, kSyncEvent, &Watch, this);
        Sync();
    }
    ~Machine()
    {
        events_.reset();
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
    }

    // Every event posted before this call has been handled.
    void Sync()
    {
        const int target = ++syncsPosted_;
        ServiceLocator::GetEventManager()->PostEvent(kSyncEvent, 0, 0);
        ASSERT_TRUE(KxTest::WaitUntil([&] { return syncsSeen_.load() >= target; }));
    }
    EventLog& Log() { return log_; }
    Platform::Hwnd EventWindow() { return ServiceLocator::GetEventManager()->GetEventWindow(); }

private:
    static int Watch(const EventArgs* args)
    {
        auto* self = static_cast<Machine*>(args->context);
        if (args->eventId == kSyncEvent)
            ++self->syncsSeen_;
        else
            self->log_.Add(*args);
        return 0;
    }

    KxTest::TempMachine root_;
    std::unique_ptr<VyxTest::RunningEventManager> events_;
    EventLog log_;
    int syncsPosted_ = 0;
    std::atomic<int> syncsSeen_{0};
};

} // namespace HomeTest
