#pragma once
// The host's message hub. It owns the hidden event window of the main thread,
// runs the main thread's message loop and hands every message of that window,
// and every event id that the host or another process posts to it, to the
// handlers subscribed for that id, ordered by the subscriber's priority.
// Besides window messages it turns driver events, registry changes, timers and
// bursts of display changes into events of the same window.
#include "core/base/DriverEvents.h"
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "platform/Registry.h"
#include "platform/Types.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Platform {
class Event;
class RegistryWatch;
} // namespace Platform

namespace Core {

class DelayedEvent;

class EventManager {
public:
    // The window's class and title, which other processes look for.
    static constexpr const char* WindowClassName = "KXEventWindowClass";
    static constexpr const char* WindowTitle = "Ovrin:Qorr-KelmCapturingWindow";
    // Window properties that hold the window's own handle.
    static constexpr const char* WindowHandleProperty1 = "{83AD98F4-227C-4c36-B9F8-0C7D8515E567}";
    static constexpr const char* WindowHandleProperty2 = "{04874F40-A61B-405c-8206-7116B598FD8A}";

    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Starts the wait threads, creates the event window and runs the message
    // loop until the window is destroyed: 0, or 1 when the window could not
    // be made (reported).
    int Run();

    void RegisterEventHandler(int subscriberComponentId, int eventId, EventHandler handler, void* context);
    void UnregisterEventHandler(int subscriberComponentId, int eventId, const void* context);
    // How many handlers the subscriber has registered for the id; any thread.
    int HandlerCount(int subscriberComponentId, int eventId) const;
    // Posts an own event to the event window; any thread. False before the
    // window exists or when the post failed.
    bool PostEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam);

    // 0 on success, -1 or an error code otherwise (logged). A wait longer
    // than MaxTimerMs is taken in steps.
    static constexpr std::int64_t MaxTimerMs = 0x7FFFFFFF;
    int CreateTimerEvent(unsigned elapseMs, int* eventId);
    int KillTimerEvent(int eventId);
    int CreateRegistryEvent(Platform::Hive root, const char* subKey, unsigned* eventId);
    int KillRegistryEvent(unsigned eventId);

    // Other code posts to the window but never destroys it: WMKX_EXIT does,
    // after its subscribers ran (a WM_DESTROY from elsewhere is dropped).
    // Any thread; 0 before the window exists and after it is gone.
    Platform::Hwnd GetEventWindow() const;

    // Subscriber priority: 5 runs first, then 3, then 1.
    static int GetHandlerPriority(int subscriberComponentId, int eventId);
    // The display-control library's number for a driver event id; -1 for other ids.
    static int ToDriverEventNumber(int eventId);

    // The binding to register driver events with; not owned. Set it before
    // components subscribe to driver events, and clear it (null) before the
    // binding goes: the event manager unregisters the events it still holds
    // when it is destroyed.
    static void SetDriverEventRegistrar(DriverEventRegistrar* registrar);

    // The window procedure behind the event window (public for the static
    // trampoline and for tests that drive messages directly).
    Platform::LResult WindowProc(Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                                 Platform::LParam lParam);
    // Main thread: the subscriptions made so far take effect at once, also
    // for the messages already queued. The lifecycle calls it once the UI
    // thread has built windows, whose models subscribed on that thread while
    // the main thread waited: a request queued meanwhile (a page asked for
    // right behind the show that built the window) would find no handler.
    void AdoptSubscriptionsNow() { AdoptPendingHandlers(); }
    // Runs the handlers of an id; false when the id has no handler list.
    bool DispatchEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam,
                       Platform::LResult* result);

    // The trace name of an id as the trace prints it.
    std::string TraceName(std::uint32_t eventId) const;

private:
    struct HandlerEntry {
        int subscriber;
        int priority;
        void* context;
        EventHandler handler;
    };
    using HandlerTable = std::unordered_map<int, std::vector<HandlerEntry>>;
    // The dispatch table is replaced as a whole; a dispatch keeps the table it
    // started with, even when a handler's nested message loop adopts a new one.
    using SharedHandlerTable = std::shared_ptr<const HandlerTable>;

    enum WaitKind { DriverEvents = 0, RegistryChanges = 1 };

    // One source of a wait thread: what it waits on and the id it posts.
    struct WaitSource {
        int eventId;
        std::shared_ptr<Platform::Event> event;          // driver events
        std::shared_ptr<Platform::RegistryWatch> watch;  // registry changes
        int Fd() const;
    };

    bool CreateEventWindow();
    void RegisterSystemNotifications(Platform::Hwnd hwnd);
    void UnregisterSystemNotifications(Platform::Hwnd hwnd);
    void StartWaitThreads();
    void StopWaitThreads();
    void Win32EventLoop(int kind);
    void AdoptPendingHandlers();
    void PublishChange();
    void RegisterDriverEvent(int eventId);
    void UnregisterDriverEvent(int eventId);
    bool MasterHasHandlers(int eventId) const;
    void Trace(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam, bool* traceHandlers);
    bool CopyDataAcceptable(std::uint32_t eventId, const Platform::CopyData* data) const;
    void DestroyEventWindow(Platform::Hwnd hwnd);
    Platform::LResult OnDestroy(Platform::Hwnd hwnd);
    Platform::LResult OnCopyData(Platform::Hwnd hwnd, Platform::WParam wParam, Platform::LParam lParam);

    // The grouping of display changes shares the table's lock: it is stopped
    // from any thread and runs on the event window's.
    friend class DelayedEvent;
    mutable SemaphoreLock lock_;

    // Trace.
    std::unordered_map<std::uint32_t, std::string> traceNames_;
    std::uint32_t traceLevel_ = 0;
    std::int64_t lastTracedId_ = -1;
    int repeatCount_ = 0;

    Platform::Hwnd window_ = 0;
    // Main thread only: the window's creation has returned (a later WM_CREATE
    // is not genuine), and the window is being destroyed by this object (any
    // other WM_DESTROY is not genuine).
    bool created_ = false;
    // System notification registrations of the event window (0: none).
    std::uint64_t suspendResumeNotification_ = 0;
    std::uint64_t deviceNotification_ = 0;
    std::uint64_t powerNotifications_[3] = {0, 0, 0};
    bool destroying_ = false;

    SharedHandlerTable dispatchTable_; // main thread only (or before the window exists)
    HandlerTable masterTable_;   // under the lock
    bool pending_ = false;

    // Sources of the two wait threads, and their wake events.
    std::map<int, WaitSource> driverSources_;
    std::map<int, WaitSource> registrySources_;
    std::map<std::string, unsigned> watchedKeys_; // "HKCU..." / "HKLM..." -> id
    std::unique_ptr<Platform::Event> wakeEvents_[2];
    std::thread waitThreads_[2];

    std::deque<int> timerPool_;
    std::deque<int> registryPool_;

    std::unique_ptr<DelayedEvent> delayedEvent_;
    bool running_ = false;
};

// Folds a burst of one event (WM_DISPLAYCHANGE) into one posted event
// (WM_DISPLAYCHANGE_GROUPED) once the source has been quiet for the delay.
// Runs on the main thread only.
class DelayedEvent {
public:
    DelayedEvent(EventManager* owner, int sourceEventId, int postedEventId, int delayMs);
    void Start();
    void Stop();
    int OnEvent(const EventArgs* args);

private:
    static int Handler(const EventArgs* args);
    void ArmTimer(unsigned delayMs);

    EventManager* owner_;
    int sourceEventId_;
    int postedEventId_;
    int delayMs_;
    int pendingTimerId_ = 0;
    std::uint64_t lastTick_ = 0;
};

} // namespace Core

namespace ServiceLocator {
Core::EventManager* GetEventManager();
}
