/*
 * Runs the host's event loop on one message window and calls the handlers subscribed to each event
 * id. Subscriptions go into a master table under lock_; dispatching reads a separate immutable
 * copy, which a posted message replaces on the window's thread. Two wait threads turn driver
 * events and registry changes into posted messages, while timers arrive as WM_TIMER with the event
 * id in wParam. Run starts the threads before it creates the window, and they take up their
 * sources only after that. DelayedEvent builds on the same subscriptions and timers to merge a
 * burst of display changes into one event.
 */
#include "core/host/EventManager.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <cstring>
#include <system_error>

namespace Core {

namespace {

// The device interface of display adapters and the watched power settings.
constexpr const char* kDisplayAdapterInterface = "{5B45201D-F2F2-4F3B-85BB-30FF1F953599}";
constexpr const char* kPowerSchemePersonality = "{245D8541-3943-4422-B025-13A784F679B7}";
using RegistryAccess::kHostKey;
constexpr int kDriverAllAdapters = -1;
// Registering and unregistering pass the same adapter, client number, event number and descriptor;
// a change to one call has to be made in the others too.
constexpr int kDriverClientNumber = 2;
constexpr std::uint32_t kDefaultDisplayChangeDelayMs = 2000;
// Delays are signed milliseconds; a larger value is not a delay anyone meant.
constexpr std::uint32_t kMaxDisplayChangeDelayMs = 0x7FFFFFFF;

// Taken from the steady clock, so setting the system time does not disturb the elapsed times
// computed in DelayedEvent::OnEvent.
std::uint64_t TickMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// A source has either an event (driver) or a watch (registry), with the other pointer null; the
// wait loop makes the same distinction when it resets or re-arms it.
int EventManager::WaitSource::Fd() const
{
    return event ? event->Fd() : watch->Fd();
}

void EventManager::SetDriverEventRegistrar(DriverEventRegistrar* registrar)
{
    // The Core:: prefix selects the free function; without it the member would call itself.
    Core::SetDriverEventRegistrar(registrar);
}

// The dispatch table starts as an empty table rather than null, so DispatchEvent can search it
// before anything has subscribed.
EventManager::EventManager() : dispatchTable_(std::make_shared<const HandlerTable>())
{
    // Each pool holds KX_EVENT_POOL_SIZE consecutive ids from its base. Ids are taken from the
    // front and given back at the back, so a freed id is reused only after those already waiting
    // in the pool.
    for (std::uint32_t i = 0; i < KX_EVENT_POOL_SIZE; ++i) {
        timerPool_.push_back(static_cast<int>(KX_EVENT_TIMER_BASE + i));
        registryPool_.push_back(static_cast<int>(KX_EVENT_REG_BASE + i));
    }
    std::uint32_t level = 0;
    if (RegistryAccess::ReadDword(kHostKey, "EventManagerLog", &level))
        traceLevel_ = level;
    // The fixed event names are needed only for tracing. Names of timers and registry events are
    // added later, whatever the level is.
    if (traceLevel_ != 0)
        for (const auto& entry : EventTraceNames)
            traceNames_[entry.id] = entry.name;
}

EventManager::~EventManager()
{
    // Normally the window's destruction has stopped the wait threads already.
    StopWaitThreads();
    if (window_ != 0)
        DestroyEventWindow(window_);
    // The library must not keep signalling descriptors that are about to be
    // closed (and whose numbers the process will use again).
    DriverEventRegistrar* registrar = InstalledDriverEventRegistrar();
    if (registrar && registrar->CanRegisterEvents())
        for (const auto& [id, source] : driverSources_)
            registrar->UnregisterEvent(kDriverAllAdapters, kDriverClientNumber, ToDriverEventNumber(id),
                                       source.event->Fd());
    driverSources_.clear();
}

// Returns 1 when the window cannot be created and 0 once the message loop has ended, which
// OnDestroy brings about by posting the quit message.
int EventManager::Run()
{
    {
        SemaphoreLockGuard guard(lock_);
        // Must be set before the threads start: a wait thread that wakes and finds running_ false
        // ends for good.
        running_ = true;
    }
    StartWaitThreads();
    if (!CreateEventWindow())
        return 1;
    Platform::Msg msg;
    while (Platform::GetMessage(msg) > 0)
        Platform::DispatchMessage(msg);
    return 0;
}

bool EventManager::CreateEventWindow()
{
    // WM_CREATE arrives inside the creation; the handler records the handle
    // at the first message, so event 1 is dispatched with a valid window.
    Platform::Hwnd hwnd = Platform::CreateMessageWindow(
        WindowClassName, WindowTitle,
        [this](Platform::Hwnd h, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) {
            // Taken from the first message because Platform::CreateMessageWindow has not returned
            // yet when the WM_CREATE handlers run. The lock is needed since the wait threads and
            // PostEvent read window_ from other threads.
            if (window_ == 0) {
                SemaphoreLockGuard guard(lock_);
                window_ = h;
            }
            return WindowProc(h, message, wParam, lParam);
        });
    if (hwnd == 0) {
        Log::ErrorF(ComponentId::EventManager, "Creating the event window failed");
        Platform::ReportProblem("the host cannot create its event window; it ends");
        return false;
    }
    // Set only after the creation has returned, so the WM_CREATE sent during it still passes the
    // check in WindowProc and any later one is dropped.
    created_ = true;
    // Posted by another process, these would carry no data: the window takes
    // them only with their data blocks.
    Platform::SetDataMessages(hwnd, {DataBlockEventIds.begin(), DataBlockEventIds.end()});
    Platform::SetWindowProperty(hwnd, WindowHandleProperty1, static_cast<std::int64_t>(hwnd));
    Platform::SetWindowProperty(hwnd, WindowHandleProperty2, static_cast<std::int64_t>(hwnd));
    RegisterSystemNotifications(hwnd);

    // The wait threads only pick up their sources once the window exists.
    for (auto& wake : wakeEvents_)
        if (wake)
            wake->Set();
    return true;
}

// Session changes, suspend and resume, display-adapter arrivals and removals
// and three power settings reach the window only once it asked for them. A
// failed registration is logged; the host runs without that notification.
void EventManager::RegisterSystemNotifications(Platform::Hwnd hwnd)
{
    if (!Platform::RegisterSessionNotification(hwnd))
        Log::ErrorF(ComponentId::EventManager, "WTSRegisterSessionNotification Failed!");
    if (Platform::HasSuspendResumeNotification()) {
        suspendResumeNotification_ = Platform::RegisterSuspendResumeNotification(hwnd);
        if (!suspendResumeNotification_)
            Log::ErrorF(ComponentId::EventManager, "RegisterSuspendResumeNotification Failed!");
    }
    deviceNotification_ = Platform::RegisterDeviceNotification(hwnd, kDisplayAdapterInterface);
    if (!deviceNotification_)
        Log::ErrorF(ComponentId::EventManager,
                    "Register RegisterDeviceNotification (GUID_DEVINTERFACE_DISPLAY_ADAPTER) Failed!");
    // The row's index is also the index in powerNotifications_. UnregisterSystemNotifications
    // names those slots one by one, so a row added here needs a slot there as well.
    const struct {
        const char* guid;
        const char* failure;
    } settings[] = {
        {kPowerSchemePersonality, "Register for notification of power scheme changes failed!"},
        {Platform::kPowerVideoPlaybackChange, "Register for notification of power scheme multimedia changes failed!"},
        {Platform::kPowerSourceChange, "Register for notification of AC/DC changes failed!"},
    };
    for (size_t i = 0; i < std::size(settings); ++i) {
        powerNotifications_[i] = Platform::RegisterPowerSettingNotification(hwnd, settings[i].guid);
        if (!powerNotifications_[i])
            Log::ErrorF(ComponentId::EventManager, "%s", settings[i].failure);
    }
}

void EventManager::UnregisterSystemNotifications(Platform::Hwnd hwnd)
{
    Platform::UnregisterSessionNotification(hwnd);
    // Each handle is set to 0 after its release, and handles whose registration failed are
    // skipped, so a second call releases none of them again.
    for (auto* handle : {&suspendResumeNotification_, &deviceNotification_, &powerNotifications_[0],
                         &powerNotifications_[1], &powerNotifications_[2]}) {
        if (*handle)
            Platform::UnregisterNotification(*handle);
        *handle = 0;
    }
}

void EventManager::StartWaitThreads()
{
    // An existing wake event marks a kind as started. It stays even when the thread could not be
    // created, so a later call does not try that kind again.
    for (int kind : {DriverEvents, RegistryChanges}) {
        if (wakeEvents_[kind])
            continue;
        // Must exist before its thread does, because Win32EventLoop uses the event without
        // checking it.
        wakeEvents_[kind] = std::make_unique<Platform::Event>(true, false);
        try {
            waitThreads_[kind] = std::thread([this, kind] { Win32EventLoop(kind); });
        } catch (const std::system_error& error) {
            // No thread to be had: the host runs without these events.
            Log::ErrorF(ComponentId::EventManager, "Cannot start the wait thread of %s: %s",
                        kind == DriverEvents ? "the driver's events" : "the registry's changes", error.what());
        }
    }
}

// Ends and joins both wait threads. It may run twice, from OnDestroy and again from the
// destructor: a joined thread is no longer joinable and is passed over.
void EventManager::StopWaitThreads()
{
    {
        SemaphoreLockGuard guard(lock_);
        running_ = false;
    }
    for (auto& wake : wakeEvents_)
        if (wake)
            wake->Set();
    // Joined without holding lock_. The threads take that lock before they read running_, so a
    // caller that held it here would wait forever.
    for (auto& thread : waitThreads_)
        if (thread.joinable())
            thread.join();
}

// Body of a wait thread. It waits on its wake event and on the sources of its kind, and posts a
// signalled source's event id to the window. Whoever changes the source tables sets the wake
// event, which makes the loop copy the table again. The copies share ownership, so a descriptor
// stays open while this thread may still be waiting on it, even after its table entry is gone.
void EventManager::Win32EventLoop(int kind)
{
    std::vector<WaitSource> sources;
    std::vector<int> fds;
    bool stale = true;
    for (;;) {
        if (stale) {
            // Sources removed meanwhile are released here, with the old array.
            SemaphoreLockGuard guard(lock_);
            sources.clear();
            // Until the window exists there is nowhere to post to; a source
            // signalled meanwhile stays signalled and is seen once the window
            // creation wakes the thread.
            if (window_ != 0)
                for (const auto& [id, source] : kind == DriverEvents ? driverSources_ : registrySources_)
                    sources.push_back(source);
            // Position 0 is the wake event and source i sits at position i + 1. With three
            // sources, a result of 3 therefore means sources[2].
            fds.assign(1, wakeEvents_[kind]->Fd());
            for (const auto& source : sources)
                fds.push_back(source.Fd());
            stale = false;
        }

        // Waits without the lock, so subscriptions can change the tables meanwhile; the arrays
        // used here belong to this thread alone.
        const int index = Platform::WaitForAny(fds);
        // Reset before running_ is read: a stop clears running_ before it sets
        // the event, so its wake-up is either seen below or still pending.
        if (index == 0)
            wakeEvents_[kind]->Reset();

        Platform::Hwnd window;
        {
            SemaphoreLockGuard guard(lock_);
            if (!running_)
                return;
            window = window_;
        }
        if (index >= 1) {
            // Reset (or re-arm) before posting, so a signal that comes while
            // the id is on its way is not lost. A registry watch may also wake
            // for a write's temporary file, which is no change.
            const WaitSource& source = sources[static_cast<size_t>(index - 1)];
            bool changed = true;
            if (source.event)
                source.event->Reset();
            else
                changed = source.watch->Rearm();
            if (changed)
                Platform::PostMessage(window, static_cast<std::uint32_t>(source.eventId), 0, 0);
        } else {
            // A wake-up (0) is the normal reason to rebuild. A negative result is a failed wait:
            // it is logged, and the arrays are rebuilt from the tables before the next try.
            if (index != 0)
                Log::ErrorF(ComponentId::EventManager, "Win32EventLoop WaitForMultipleObjects returned %d", index);
            stale = true;
        }
    }
}

// Only the window's own destruction ends the event loop; a WM_DESTROY posted
// by another process is dropped.
Platform::LResult EventManager::OnDestroy(Platform::Hwnd hwnd)
{
    if (!destroying_) {
        Log::ErrorF(ComponentId::EventManager, "WM_DESTROY without the event window's destruction dropped");
        return 0;
    }
    // The threads are joined before window_ is cleared, so neither can post to a window that is
    // gone. Afterwards PostEvent returns false, and subscription changes take effect at once
    // instead of by message.
    StopWaitThreads();
    UnregisterSystemNotifications(hwnd);
    {
        SemaphoreLockGuard guard(lock_);
        window_ = 0;
    }
    Platform::PostQuitMessage(0);
    return 0;
}

// An event with a data block: wParam holds the event's id, lParam the block.
Platform::LResult EventManager::OnCopyData(Platform::Hwnd hwnd, Platform::WParam wParam, Platform::LParam lParam)
{
    Platform::LResult result = 0;
    // Only the low 32 bits are the event id. Handlers of that id get wParam 0, while handlers of
    // WM_COPYDATA itself get the full wParam.
    const auto eventId = static_cast<std::uint32_t>(wParam & 0xFFFFFFFFu);
    const auto* data = reinterpret_cast<const Platform::CopyData*>(lParam);
    if (!CopyDataAcceptable(eventId, data))
        return 0;
    // Ids of Windows messages are never dispatched with a data block:
    // their handlers expect what Windows gives with those messages.
    if (eventId >= Platform::WM_USER && DispatchEvent(eventId, 0, lParam, &result))
        return result;
    // Second choice, for subscribers to WM_COPYDATA itself. A lookup that finds nothing leaves
    // result untouched, so it is still 0 here.
    if (DispatchEvent(Platform::WM_COPYDATA, wParam, lParam, &result))
        return result;
    Log::DebugF(ComponentId::EventManager, "WM_COPYDATA for event %#x (%u bytes) has no handler; dropped", eventId,
                data->cbData);
    return Platform::DefWindowProc(hwnd, Platform::WM_COPYDATA, wParam, lParam);
}

// Sorts out messages that need special treatment before the plain dispatch by id. A message that
// has no entry in the dispatch table goes on to the platform's default handling.
Platform::LResult EventManager::WindowProc(Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                                           Platform::LParam lParam)
{
    Platform::LResult result = 0;
    if (CarriesDataBlock(message)) {
        // Its handlers would take lParam for the block: whatever was posted there
        // is no data.
        Log::ErrorF(ComponentId::EventManager, "Event %#x arrived without its data block; dropped", message);
        return 0;
    }
    switch (message) {
    case Platform::WM_CREATE:
        // Only the creation's own WM_CREATE starts the host; one posted later
        // by another process would start it again.
        if (created_) {
            Log::ErrorF(ComponentId::EventManager, "WM_CREATE after the event window's creation dropped");
            return 0;
        }
        break;
    case Platform::WM_DESTROY:
        return OnDestroy(hwnd);
    // Posted rather than handled here, so this message is answered first and the exit takes the
    // same path as any other WMKX_EXIT.
    case Platform::WM_ENDSESSION:
        // Also when the end of the session was cancelled.
        Platform::PostMessage(hwnd, WMKX_EXIT, 0, 0);
        return 0;
    case Platform::WM_COPYDATA:
        return OnCopyData(hwnd, wParam, lParam);
    // Timers made by CreateTimerEvent use their event id as the timer id, so wParam is looked up
    // as an event first. Other timers fall through to subscribers of WM_TIMER itself.
    case Platform::WM_TIMER:
        if (DispatchEvent(static_cast<std::uint32_t>(wParam), 0, 0, &result))
            return result;
        if (DispatchEvent(message, wParam, lParam, &result))
            return result;
        return Platform::DefWindowProc(hwnd, message, wParam, lParam);
    // The handlers run while the window still exists, so they can still post events; only then is
    // it destroyed, which ends the loop.
    case WMKX_EXIT:
        DispatchEvent(message, wParam, lParam, &result);
        DestroyEventWindow(hwnd);
        return result;
    // Handled as a message so that the new table is adopted on the window's thread, in step with
    // the dispatching that reads it.
    case KX_EVENT_REGISTRATION_CHANGED:
        AdoptPendingHandlers();
        return 0;
    default:
        break;
    }
    if (DispatchEvent(message, wParam, lParam, &result))
        return result;
    // In Windows numbering an application's own messages begin at 0x8000 (WM_APP). Smaller ids
    // without a handler are passed on without a log line.
    if (message >= 0x8000)
        Log::DebugF(ComponentId::EventManager, "Event %#x (%u) has no handler; dropped", message, message);
    return Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void EventManager::DestroyEventWindow(Platform::Hwnd hwnd)
{
    // Must come before the call: OnDestroy drops a WM_DESTROY that arrives while this flag is
    // false.
    destroying_ = true;
    Platform::DestroyWindow(hwnd);
}

// Checks a block before any handler reads it. A null pointer is accepted only with a size of 0,
// and two events have a layout of their own to meet.
bool EventManager::CopyDataAcceptable(std::uint32_t eventId, const Platform::CopyData* data) const
{
    if (!data || (data->cbData > 0 && !data->lpData)) {
        Log::ErrorF(ComponentId::EventManager, "WM_COPYDATA for event %#x without data dropped", eventId);
        return false;
    }
    if (eventId == WMKX_LOG_ENABLE && data->cbData != LogEnableRecord::Size) {
        Log::ErrorF(ComponentId::EventManager, "WM_COPYDATA for event %#x dropped: %u bytes, expected %zu", eventId,
                    data->cbData, LogEnableRecord::Size);
        return false;
    }
    if (eventId == KX_DRIVER_NOTIFICATION_MESSAGE) {
        // A 32-bit notification id followed by a NUL-terminated text.
        const auto* bytes = static_cast<const char*>(data->lpData);
        // The shortest valid block is 5 bytes, 4 for the id and 1 for the NUL. The size is tested
        // first because cbData - 4 would wrap around for less. An id followed by "ok" and its NUL
        // takes 7 bytes and passes; the same block cut to 6 bytes has no NUL and is dropped.
        if (data->cbData < 5 || !std::memchr(bytes + 4, '\0', data->cbData - 4)) {
            Log::ErrorF(ComponentId::EventManager,
                        "WM_COPYDATA for event %#x dropped: malformed notification of %u bytes", eventId, data->cbData);
            return false;
        }
    }
    return true;
}

// Calls the handlers of an id in list order, highest priority first, and returns false without
// touching result when the table has no entry for the id. The return values are joined with a
// bitwise or, so handlers returning 1 and 2 give 3, and no handler can stop the ones after it.
bool EventManager::DispatchEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam,
                                 Platform::LResult* result)
{
    // Held for the whole dispatch: a handler that runs a nested message loop
    // may adopt a new table meanwhile.
    const SharedHandlerTable table = dispatchTable_;
    auto it = table->find(static_cast<int>(eventId));
    if (it == table->end())
        return false;
    bool traceHandlers = false;
    if (traceLevel_ != 0)
        Trace(eventId, wParam, lParam, &traceHandlers);

    // Handlers may change subscriptions; that only touches the master table,
    // so walking this list is safe.
    EventArgs args{eventId, wParam, lParam, nullptr};
    for (const HandlerEntry& entry : it->second) {
        args.context = entry.context;
        if (traceHandlers)
            Log::DebugF(ComponentId::EventManager, "Event Handler %s", ComponentId::Name(entry.subscriber));
        const int ret = entry.handler(&args);
        if (traceHandlers)
            Log::DebugF(ComponentId::EventManager, "Event Handler Ret %d", ret);
        *result |= static_cast<Platform::LResult>(ret);
    }
    return true;
}

// Locked because creating timer and registry events adds names, possibly from another thread.
std::string EventManager::TraceName(std::uint32_t eventId) const
{
    SemaphoreLockGuard guard(lock_);
    auto it = traceNames_.find(eventId);
    if (it != traceNames_.end())
        return it->second.substr(0, 127);
    // The id as the int it is in the tables, twice.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#x (%d)", eventId, static_cast<int>(eventId));
    return buf;
}

// At level 2 each dispatch is logged in full. At other nonzero levels a run of the same id is
// logged in full once and then only counted: the 10th and 20th dispatch write a count, and the
// next different id writes the total if it was above 1. Handlers are traced only for dispatches
// logged in full, as traceHandlers otherwise stays false.
void EventManager::Trace(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam, bool* traceHandlers)
{
    if (static_cast<std::int64_t>(eventId) != lastTracedId_ || traceLevel_ == 2) {
        if (repeatCount_ > 1)
            Log::DebugF(ComponentId::EventManager, "Event Repeated %d times.", repeatCount_);
        Log::DebugF(ComponentId::EventManager, "Event Dispatch: msg %s, wParam %#llx (%lld), lParam %#llx (%lld)",
                    TraceName(eventId).c_str(), static_cast<unsigned long long>(wParam),
                    static_cast<long long>(wParam), static_cast<unsigned long long>(lParam),
                    static_cast<long long>(lParam));
        repeatCount_ = 1;
        lastTracedId_ = eventId;
        *traceHandlers = true;
    } else {
        ++repeatCount_;
        if (repeatCount_ % 10 == 0)
            Log::DebugF(ComponentId::EventManager, "Event Repeated %d times.", repeatCount_);
    }
}

// A higher number runs earlier, and equal numbers run in order of subscription. Two components
// move to the front for a single event each: the lifecycle for restoring factory defaults and
// DndRuntime for WM_DISPLAYCHANGE.
int EventManager::GetHandlerPriority(int subscriber, int eventId)
{
    switch (subscriber) {
    case ComponentId::SystemServices:
        return 5;
    case ComponentId::Lifecycle:
        return eventId == static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS) ? 5 : 3;
    case ComponentId::DndRuntime:
        return eventId == static_cast<int>(Platform::WM_DISPLAYCHANGE) ? 5 : 3;
    case 12: case 13: case 14: case 15: case 16: case 17:
    case ComponentId::HiddenPreload:
    case ComponentId::VirtualResolutionUi:
    case ComponentId::GlidraUi:
    case ComponentId::DisplayScalingUi:
    case ComponentId::DisplayUi:
        return 1;
    default:
        return 3;
    }
}

// Gives -1 for events that do not come from the driver; RegisterDriverEvent and
// UnregisterDriverEvent rely on that to ignore them.
int EventManager::ToDriverEventNumber(int eventId)
{
    switch (static_cast<std::uint32_t>(eventId)) {
    case KX_EVENT_GD_GAMMARAMP: return VYX_EVENT_GAMMARAMP;
    case KX_EVENT_GD_HALVO: return VYX_EVENT_HALVO;
    case KX_EVENT_GD_TUNARA: return VYX_EVENT_TUNARA;
    case KX_EVENT_GD_OTM: return VYX_EVENT_OTM;
    case KX_EVENT_GD_VIDEOMODE: return VYX_EVENT_VIDEOMODE;
    case KX_EVENT_GD_HOTPLUG: return VYX_EVENT_HOTPLUG;
    case KX_EVENT_GD_MULTIGPU: return VYX_EVENT_MULTIGPU;
    case KX_EVENT_GD_QUERYVIDEOCAPS: return VYX_EVENT_QUERYVIDEOCAPS;
    case KX_EVENT_GD_GLSYNC: return VYX_EVENT_GLSYNC;
    case KX_EVENT_GD_QUERYVIDEOVALUES: return VYX_EVENT_QUERYVIDEOVALUES;
    case KX_EVENT_GD_QORRSTOP: return VYX_EVENT_QORRSTOP;
    case KX_EVENT_GD_QORRSTART: return VYX_EVENT_QORRSTART;
    default: return -1;
    }
}

// Adds a handler to the master table, and for driver events and the grouped display change also
// sets up what produces them. Subscriber and context together identify an entry: subscribing again
// with the same pair replaces the handler and keeps its place, while another context adds a second
// entry.
void EventManager::RegisterEventHandler(int subscriber, int eventId, EventHandler handler, void* context)
{
    if (!ComponentId::IsValid(subscriber) || !handler) {
        Log::ErrorF(ComponentId::EventManager, "Subscription to event %#x refused: subscriber %d, handler %s", eventId,
                    subscriber, handler ? "set" : "missing");
        return;
    }
    SemaphoreLockGuard guard(lock_);
    RegisterDriverEvent(eventId);

    const int priority = GetHandlerPriority(subscriber, eventId);
    auto& list = masterTable_[eventId];
    auto same = std::find_if(list.begin(), list.end(), [&](const HandlerEntry& e) {
        return e.subscriber == subscriber && e.context == context;
    });
    if (same != list.end()) {
        same->handler = handler;
    } else {
        // After every entry of equal or higher priority, before every lower one.
        auto pos = std::find_if(list.begin(), list.end(), [&](const HandlerEntry& e) { return e.priority < priority; });
        list.insert(pos, HandlerEntry{subscriber, priority, context, handler});
    }

    // No outside source sends this event: a DelayedEvent derives it from WM_DISPLAYCHANGE. It is
    // made for the first subscriber and kept after Stop, so the delay is read from the registry
    // only once.
    if (eventId == static_cast<int>(WM_DISPLAYCHANGE_GROUPED)) {
        if (!delayedEvent_) {
            std::uint32_t delay = kDefaultDisplayChangeDelayMs;
            if (!RegistryAccess::ReadDword(kHostKey, "WM_DISPLAYCHANGE_DELAY", &delay))
                delay = kDefaultDisplayChangeDelayMs;
            // Keeps the later conversion to int from turning negative. A stored 4294967295 exceeds
            // 2147483647 and gives 2000 ms, while 0 is accepted.
            if (delay > kMaxDisplayChangeDelayMs) {
                Log::ErrorF(ComponentId::EventManager, "WM_DISPLAYCHANGE_DELAY %u is out of range; %u ms used", delay,
                            kDefaultDisplayChangeDelayMs);
                delay = kDefaultDisplayChangeDelayMs;
            }
            delayedEvent_ = std::make_unique<DelayedEvent>(this, static_cast<int>(Platform::WM_DISPLAYCHANGE),
                                                           static_cast<int>(WM_DISPLAYCHANGE_GROUPED),
                                                           static_cast<int>(delay));
        }
        // Calls RegisterEventHandler again on this thread while the lock is held, so lock_ has to
        // allow nested locking. Repeating it for each new subscriber is harmless, since the same
        // subscriber and context only replace their own entry.
        delayedEvent_->Start();
    }
    pending_ = true;
    PublishChange();
}

// Removes one entry from the master table; an unknown event id is ignored. While the window
// exists, the table in use keeps the handler until the posted change is processed, so the handler
// can still be called after this returns and its context has to live that long.
void EventManager::UnregisterEventHandler(int subscriber, int eventId, const void* context)
{
    SemaphoreLockGuard guard(lock_);
    auto it = masterTable_.find(eventId);
    if (it == masterTable_.end())
        return;
    auto& list = it->second;
    auto entry = std::find_if(list.begin(), list.end(), [&](const HandlerEntry& e) {
        return e.subscriber == subscriber && e.context == context;
    });
    if (entry != list.end()) {
        list.erase(entry);
        pending_ = true;
    }
    // The last subscriber is gone, so the display changes no longer need to be collected.
    if (eventId == static_cast<int>(WM_DISPLAYCHANGE_GROUPED) && list.empty() && delayedEvent_)
        delayedEvent_->Stop();
    // Comes after the removal because it looks in the master table and keeps the driver
    // registration while other handlers remain.
    UnregisterDriverEvent(eventId);
    PublishChange();
}

// Counts in the master table, so it includes subscriptions the dispatching has not adopted yet.
// The result can exceed 1 when a subscriber used several contexts.
int EventManager::HandlerCount(int subscriber, int eventId) const
{
    SemaphoreLockGuard guard(lock_);
    const auto it = masterTable_.find(eventId);
    if (it == masterTable_.end())
        return 0;
    return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                          [subscriber](const HandlerEntry& e) { return e.subscriber == subscriber; }));
}

void EventManager::PublishChange()
{
    // Under the lock. With a window, the change takes effect when the posted
    // KX_EVENT_REGISTRATION_CHANGED is processed; before, at once.
    if (window_ != 0) {
        Platform::PostMessage(window_, KX_EVENT_REGISTRATION_CHANGED, 0, 0);
    } else if (pending_) {
        dispatchTable_ = std::make_shared<const HandlerTable>(masterTable_);
        pending_ = false;
    }
}

void EventManager::AdoptPendingHandlers()
{
    SemaphoreLockGuard guard(lock_);
    // Several changes may each have posted a message. The first one copies the master table with
    // all of them in it, and the rest find nothing pending.
    if (!pending_)
        return;
    // A new table is made instead of changing the old one, because a dispatch further up the stack
    // may still be walking its own.
    dispatchTable_ = std::make_shared<const HandlerTable>(masterTable_);
    pending_ = false;
}

// Call with lock_ held. An event whose handlers have all been removed can still have an empty
// list, so finding the id is not enough.
bool EventManager::MasterHasHandlers(int eventId) const
{
    auto it = masterTable_.find(eventId);
    return it != masterTable_.end() && !it->second.empty();
}

Platform::Hwnd EventManager::GetEventWindow() const
{
    SemaphoreLockGuard guard(lock_);
    return window_;
}

// Works from any thread: the handle is copied under the lock and the message is posted after this
// function's own guard is released. False means the event was not posted.
bool EventManager::PostEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam)
{
    Platform::Hwnd window;
    {
        SemaphoreLockGuard guard(lock_);
        window = window_;
    }
    if (window == 0) {
        Log::WarningF(ComponentId::EventManager, "Event %#x posted before the event window exists; dropped", eventId);
        return false;
    }
    return Platform::PostMessage(window, eventId, wParam, lParam);
}

// Call with lock_ held. Asks the driver to signal a new event's descriptor for this id, unless the
// id is no driver event or is registered already.
void EventManager::RegisterDriverEvent(int eventId)
{
    const int number = ToDriverEventNumber(eventId);
    if (number < 0 || driverSources_.count(eventId))
        return;
    auto event = std::make_shared<Platform::Event>(true, false);
    int ret = -1;
    DriverEventRegistrar* registrar = InstalledDriverEventRegistrar();
    if (registrar && registrar->CanRegisterEvents()) {
        // Clears any registration the library still holds under this descriptor number, since the
        // process reuses the numbers of closed descriptors.
        registrar->UnregisterEvent(kDriverAllAdapters, kDriverClientNumber, number, event->Fd());
        ret = registrar->RegisterEvent(kDriverAllAdapters, kDriverClientNumber, number, event->Fd());
    }
    Log::DebugF(ComponentId::EventManager,
                "Vyx2_RegisterEventX2 adapter index %d, event id %d, event handle %d, ret %d", kDriverAllAdapters,
                number, event->Fd(), ret);
    // Also reached when no registrar can register, as ret is then still -1. Nothing is stored, so
    // the next subscription to this event tries again.
    if (ret != 0)
        return;
    driverSources_[eventId] = WaitSource{eventId, std::move(event), nullptr};
    if (wakeEvents_[DriverEvents])
        wakeEvents_[DriverEvents]->Set();
}

void EventManager::UnregisterDriverEvent(int eventId)
{
    const int number = ToDriverEventNumber(eventId);
    if (number < 0 || MasterHasHandlers(eventId))
        return;
    auto it = driverSources_.find(eventId);
    if (it == driverSources_.end())
        return;
    DriverEventRegistrar* registrar = InstalledDriverEventRegistrar();
    // Done while the table still holds the event, so its descriptor is open and its number cannot
    // belong to something else yet.
    if (registrar && registrar->CanRegisterEvents())
        registrar->UnregisterEvent(kDriverAllAdapters, kDriverClientNumber, number, it->second.event->Fd());
    // The wait thread lets go of the event when it rebuilds its array.
    driverSources_.erase(it);
    if (wakeEvents_[DriverEvents])
        wakeEvents_[DriverEvents]->Set();
}

// Starts a timer whose id is also the event id to subscribe to. Returns 0 on success, -1 for a
// null eventId, a missing window or an empty pool, and 1 when the timer cannot be set; eventId is
// written only on success.
int EventManager::CreateTimerEvent(unsigned elapseMs, int* eventId)
{
    if (!eventId)
        return -1;
    SemaphoreLockGuard guard(lock_);
    if (window_ == 0) {
        Log::ErrorF(ComponentId::EventManager, "Attempting to create timer event before event window is created");
        return -1;
    }
    if (timerPool_.empty()) {
        Log::ErrorF(ComponentId::EventManager, "No timer event ID available");
        return -1;
    }
    const int id = timerPool_.front();
    if (!Platform::SetTimer(window_, static_cast<std::uint64_t>(id), elapseMs))
        return 1;
    // Taken from the pool only now, so a timer that could not be set costs no id.
    timerPool_.pop_front();
    *eventId = id;
    traceNames_[static_cast<std::uint32_t>(id)] = "Timer " + std::to_string(id);
    return 0;
}

// Stops a timer and returns its id to the pool. Handlers have to be unsubscribed first: with one
// left the call is refused with -1 and the timer keeps running.
int EventManager::KillTimerEvent(int eventId)
{
    SemaphoreLockGuard guard(lock_);
    if (eventId < static_cast<int>(KX_EVENT_TIMER_BASE) ||
        eventId >= static_cast<int>(KX_EVENT_TIMER_BASE + KX_EVENT_POOL_SIZE)) {
        Log::ErrorF(ComponentId::EventManager, "KillTimerEvent is called with invalid eventID %d", eventId);
        return -1;
    }
    if (MasterHasHandlers(eventId)) {
        Log::ErrorF(ComponentId::EventManager,
                    "KillTimerEvent is called while Timer EventID %d is still registered by clients", eventId);
        return -1;
    }
    // Only a running timer of this window can be killed, so an id never
    // returns to the pool twice.
    if (window_ == 0 || !Platform::KillTimer(window_, static_cast<std::uint64_t>(eventId)))
        return 1;
    timerPool_.push_back(eventId);
    return 0;
}

// Watches a key and returns the event id its changes are posted under. It needs no window, unlike
// a timer, because the wait thread holds back until there is one. Returns -1 for bad arguments or
// an empty pool.
int EventManager::CreateRegistryEvent(Platform::Hive root, const char* subKey, unsigned* eventId)
{
    if (!subKey || !eventId)
        return -1;
    SemaphoreLockGuard guard(lock_);
    if (registryPool_.empty()) {
        Log::ErrorF(ComponentId::EventManager, "No registry event ID available");
        return -1;
    }
    // Root and path form the lookup key, for example HKCU followed directly by the path. A key
    // already watched gives the same id again and no count is kept, so one successful
    // KillRegistryEvent ends the watch for everyone who asked for it.
    const std::string keyName = (root == Platform::Hive::CurrentUser ? "HKCU" : "HKLM") + std::string(subKey);
    if (auto it = watchedKeys_.find(keyName); it != watchedKeys_.end()) {
        *eventId = it->second;
        return 0;
    }
    auto watch = std::make_shared<Platform::RegistryWatch>(root, subKey, true);
    // Checked before an id is taken, so a key that cannot be opened leaves the pool unchanged.
    if (!watch->Valid())
        return 2; // the key cannot be opened
    const int id = registryPool_.front();
    registryPool_.pop_front();
    watchedKeys_[keyName] = static_cast<unsigned>(id);
    registrySources_[id] = WaitSource{id, nullptr, std::move(watch)};
    if (wakeEvents_[RegistryChanges])
        wakeEvents_[RegistryChanges]->Set();
    *eventId = static_cast<unsigned>(id);
    traceNames_[static_cast<std::uint32_t>(id)] = "Registry " + std::to_string(id);
    return 0;
}

int EventManager::KillRegistryEvent(unsigned eventId)
{
    SemaphoreLockGuard guard(lock_);
    const int id = static_cast<int>(eventId);
    if (MasterHasHandlers(id)) {
        Log::ErrorF(ComponentId::EventManager,
                    "KillRegistryEvent is called while Timer EventID %d is still registered by clients", id);
        return -1;
    }
    // Only an id with a live watch is found here, so none can go back to the pool twice.
    auto it = registrySources_.find(id);
    if (it == registrySources_.end()) {
        Log::ErrorF(ComponentId::EventManager, "KillRegistryEvent is called with invalid eventID");
        return -1;
    }
    // The wait thread releases the watch when it rebuilds its array.
    registrySources_.erase(it);
    // Forgets the path too; otherwise the next CreateRegistryEvent for it would return an id that
    // no longer has a watch.
    std::erase_if(watchedKeys_, [&](const auto& entry) { return entry.second == eventId; });
    registryPool_.push_back(id);
    if (wakeEvents_[RegistryChanges])
        wakeEvents_[RegistryChanges]->Set();
    return 0;
}

// ---------------------------------------------------------------------------

DelayedEvent::DelayedEvent(EventManager* owner, int sourceEventId, int postedEventId, int delayMs)
    : owner_(owner), sourceEventId_(sourceEventId), postedEventId_(postedEventId), delayMs_(delayMs)
{
}

// Static entry point for the handler table. The context is the object that Start and ArmTimer
// passed as this, and both use this one handler, so OnEvent tells source and timer apart by id.
int DelayedEvent::Handler(const EventArgs* args)
{
    return static_cast<DelayedEvent*>(args->context)->OnEvent(args);
}

void DelayedEvent::Start()
{
    owner_->RegisterEventHandler(ComponentId::EventManager, sourceEventId_, &DelayedEvent::Handler, this);
}

// Ends the collecting and drops a waiting timer, so a burst still being collected posts nothing.
// The timer's handler goes first because KillTimerEvent refuses an id that still has one.
void DelayedEvent::Stop()
{
    owner_->UnregisterEventHandler(ComponentId::EventManager, sourceEventId_, this);
    if (pendingTimerId_ != 0) {
        owner_->UnregisterEventHandler(ComponentId::EventManager, pendingTimerId_, this);
        owner_->KillTimerEvent(pendingTimerId_);
        pendingTimerId_ = 0;
    }
}

// Call with the owner's lock held and no timer pending, since the new id overwrites
// pendingTimerId_. On failure that id stays 0, which is what lets a later source event arm again.
void DelayedEvent::ArmTimer(unsigned delayMs)
{
    int id = 0;
    if (owner_->CreateTimerEvent(delayMs, &id) != 0)
        return; // the next source event tries again
    pendingTimerId_ = id;
    owner_->RegisterEventHandler(ComponentId::EventManager, id, &DelayedEvent::Handler, this);
}

// Posts the grouped event once the source event has been quiet for delayMs_. The first event of a
// burst arms the only timer, and later ones merely move lastTick_ forward, so the timer is not
// restarted for each of them.
int DelayedEvent::OnEvent(const EventArgs* args)
{
    // Stop runs under the owner's lock on whichever thread unsubscribes.
    SemaphoreLockGuard guard(owner_->lock_);
    const int id = static_cast<int>(args->eventId);
    if (id == sourceEventId_) {
        lastTick_ = TickMs();
        if (pendingTimerId_ == 0)
            ArmTimer(static_cast<unsigned>(delayMs_));
        return 0;
    }
    // A timer message that was already on its way when Stop ran no longer matches the pending id
    // and is ignored.
    if (pendingTimerId_ != 0 && id == pendingTimerId_) {
        // The timer is removed after each firing, and a remaining wait gets a new one with its own
        // length.
        owner_->UnregisterEventHandler(ComponentId::EventManager, pendingTimerId_, this);
        owner_->KillTimerEvent(pendingTimerId_);
        pendingTimerId_ = 0;
        // Example with 2000 ms: events at 0 and 1500, and the timer fires at 2000. Only 500 ms
        // have passed since the last event, so a timer of 1500 ms follows; it fires at 3500 with
        // 2000 ms elapsed, and the event is posted.
        const std::uint64_t elapsed = TickMs() - lastTick_;
        if (elapsed >= static_cast<std::uint64_t>(delayMs_))
            owner_->PostEvent(static_cast<std::uint32_t>(postedEventId_), 0, 0);
        else
            ArmTimer(static_cast<unsigned>(delayMs_ - static_cast<int>(elapsed)));
    }
    return 0;
}

} // namespace Core

Core::EventManager* ServiceLocator::GetEventManager()
{
    return Get<Core::EventManager, Place::EventManager>();
}
