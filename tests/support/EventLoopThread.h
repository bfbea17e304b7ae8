#pragma once
// The service locator's event manager running its loop on a thread of its
// own, as the host's main thread runs it, for the tests and the benchmarks
// (free of the test framework). While this thread waits for the loop to
// start or to end, it runs its Qt events when it is the application's
// thread: the loop may be handing an event over to it (a page's event
// bridge hands its events to the UI thread and waits).
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "platform/Types.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace KxTest {

class EventLoopThread {
public:
    EventLoopThread() = default;
    ~EventLoopThread() { Stop(); }
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    // Runs the loop; true once the manager takes the probe (posting succeeds
    // once its event window exists), false when it did not within timeoutMs.
    // The probe is an event no one handles, unless the caller means it.
    bool Start(std::uint32_t probe, int timeoutMs, Platform::WParam wParam = 0)
    {
        Core::EventManager* events = ServiceLocator::GetEventManager();
        ended_ = false;
        thread_ = std::thread([this, events] {
            events->Run();
            ended_ = true;
        });
        return RunEventsUntil([events, probe, wParam] { return events->PostEvent(probe, wParam, 0); }, timeoutMs);
    }

    // Ends the loop with WMKX_EXIT and waits until it has ended.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
        // No deadline: a loop that does not end is a hang, which the test's
        // time limit ends.
        RunEventsUntil([this] { return ended_.load(); }, -1);
        thread_.join();
    }

private:
    // Waits until done() holds (timeoutMs < 0: as long as it takes), running
    // this thread's Qt events when it is the application's thread.
    static bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        QCoreApplication* application = QCoreApplication::instance();
        const bool uiThread = application && application->thread() == QThread::currentThread();
        while (!done()) {
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() > deadline)
                return false;
            if (uiThread)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::thread thread_;
    std::atomic<bool> ended_{false};
};

} // namespace KxTest
