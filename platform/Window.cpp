// The public calls on message windows: creation and destruction, properties,
// posting, data blocks, the message loop and timers.
#include "platform/Window.h"

#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/WindowInternal.h"

#include <cerrno>
#include <poll.h>

namespace Platform {

using namespace WindowImpl;

// Sets the window up in a fixed order: table, desktop entry, WM_CREATE. Each later failure undoes
// the earlier steps. The handler runs without the table's mutex, because it may call functions
// here that lock it, and that mutex is not recursive.
Hwnd CreateMessageWindow(const std::string& className, const std::string& title, WindowProc proc, bool topLevel)
{
    if (className.empty() || !proc)
        return 0;
    Queue* queue = CurrentQueue();
    if (!queue)
        return 0;
    auto& t = Table();
    auto w = std::make_shared<Window>();
    std::uint32_t serial = t.counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Process 0x1234 gets 0x0000123400000001 for its first window.
    w->hwnd = (static_cast<Hwnd>(OwnPid()) << 32) | serial;
    w->className = className;
    w->title = title;
    w->proc = std::move(proc);
    w->topLevel = topLevel;
    w->queue = CurrentQueueShared();
    // Creation time orders the desktop; within this process it strictly grows.
    std::int64_t now = NowNs(CLOCK_REALTIME);
    std::int64_t last = t.lastCreated.load();
    // A failed exchange reloads last, so the new value is computed again from what another thread
    // stored. After success last still holds the value that was replaced, so the same expression
    // below gives the stored time: with last 100 and now 100, both are 101.
    while (!t.lastCreated.compare_exchange_weak(last, std::max(now, last + 1))) {
    }
    w->created = std::max(now, last + 1);
    if (topLevel) {
        w->entryPath = DesktopStore::EntryPath(DesktopStore::WindowsDir(), w->hwnd);
        UnpublishAtExit();
    }
    const Hwnd hwnd = w->hwnd;
    {
        std::lock_guard lock(t.mutex);
        t.windows.emplace(hwnd, w);
        w->published = true;
    }
    // Published before WM_CREATE: the window can be found as soon as its
    // handle is valid, also by the handler itself. A window the desktop
    // cannot list (a full or read-only machine) is not made: nobody could
    // reach it.
    if (!Publish(*w)) {
        std::lock_guard lock(t.mutex);
        t.windows.erase(hwnd);
        w->destroyed = true;
        return 0;
    }

    // -1 from WM_CREATE refuses the window.
    LResult created = w->proc(hwnd, WM_CREATE, 0, 0);
    {
        std::lock_guard lock(t.mutex);
        // The handler may have destroyed its own window during WM_CREATE. DestroyWindow has then
        // done the clean-up, and the handle must not be returned as a live one.
        if (w->destroyed || w->destroying)
            return 0;
        if (created == -1) {
            t.windows.erase(hwnd);
            w->destroyed = true;
        }
    }
    if (created == -1) {
        // The handler may have set timers before it refused. No WM_DESTROY follows a refusal.
        queue->KillTimers(hwnd);
        Unpublish(*w);
        return 0;
    }
    return hwnd;
}

// Runs in three steps: mark the window under the lock, call the handler without it, then remove
// the window under the lock again. During WM_DESTROY the window is still in the table, so the
// handler can read its properties and title entry.
bool DestroyWindow(Hwnd hwnd)
{
    auto& t = Table();
    std::shared_ptr<Window> w;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hwnd);
        // Passing false keeps a thread without a queue from getting one just for this comparison.
        if (it == t.windows.end() || it->second->queue.get() != CurrentQueue(false))
            return false;
        w = it->second;
        if (w->destroying)
            return true; // already on its way (DestroyWindow from WM_DESTROY)
        // From here on a nested DestroyWindow returns early and SetTimer refuses the window.
        w->destroying = true;
    }
    w->proc(hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(t.mutex);
        t.windows.erase(hwnd);
        w->destroyed = true;
    }
    // Comes after the removal from the table: SetTimer looks the window up under the same mutex,
    // so no timer can be added once these are killed.
    w->queue->KillTimers(hwnd);
    Unpublish(*w);
    return true;
}

bool IsWindow(Hwnd hwnd)
{
    if (hwnd == 0)
        return false;
    if (FindLocal(hwnd))
        return true;
    // A handle of this process that is not in the table is dead, whatever the desktop may still
    // list.
    if (PidOf(hwnd) == OwnPid())
        return false;
    return DesktopStore::Read(hwnd).has_value();
}

namespace {

// Changes a window of this process and republishes it when something changed.
template <typename Change>
bool ChangeWindow(Hwnd hwnd, Change change)
{
    // The lookup and the change take the mutex separately, so the window can be destroyed in
    // between; the destroyed flag is therefore tested again under the lock. The result tells
    // whether the window was there to change, not whether anything differed.
    auto w = FindLocal(hwnd);
    if (!w)
        return false;
    bool changed;
    {
        std::lock_guard lock(Table().mutex);
        if (w->destroyed)
            return false;
        changed = change(*w);
    }
    // Done after the mutex is released, so writing the entry does not hold up other users of the
    // table.
    if (changed)
        Publish(*w);
    return true;
}

// Looks in this process first and reads the desktop entry only for handles of other processes.
std::optional<WindowInfo> AnyWindowInfo(Hwnd hwnd)
{
    if (auto local = DesktopStore::LocalWindowInfo(hwnd))
        return local;
    if (PidOf(hwnd) == OwnPid())
        return std::nullopt;
    auto entry = DesktopStore::Read(hwnd);
    if (!entry)
        return std::nullopt;
    return std::move(entry->info);
}

} // namespace

bool SetWindowProperty(Hwnd hwnd, const std::string& name, std::int64_t value)
{
    if (name.empty())
        return false;
    return ChangeWindow(hwnd, [&](Window& w) {
        auto [it, inserted] = w.properties.try_emplace(name, value);
        // A new name counts as a change even with value 0; storing an equal value again does not
        // rewrite the desktop entry.
        if (!inserted && it->second == value)
            return false;
        it->second = value;
        return true;
    });
}

std::optional<std::int64_t> GetWindowProperty(Hwnd hwnd, const std::string& name)
{
    auto info = AnyWindowInfo(hwnd);
    if (!info)
        return std::nullopt;
    auto it = info->properties.find(name);
    if (it == info->properties.end())
        return std::nullopt;
    return it->second;
}

bool RemoveWindowProperty(Hwnd hwnd, const std::string& name)
{
    bool removed = false;
    bool known = ChangeWindow(hwnd, [&](Window& w) {
        removed = w.properties.erase(name) > 0;
        return removed;
    });
    // ChangeWindow is also true for a window that lacks the property, so removed has to be tested
    // as well.
    return known && removed;
}

bool SetWindowTitle(Hwnd hwnd, const std::string& title)
{
    // The exchange returns the old title, so the comparison is true only when the title really
    // changed.
    return ChangeWindow(hwnd, [&](Window& w) { return std::exchange(w.title, title) != title; });
}

bool SetWindowVisible(Hwnd hwnd, bool visible)
{
    return ChangeWindow(hwnd, [&](Window& w) { return std::exchange(w.visible, visible) != visible; });
}

bool IsWindowVisible(Hwnd hwnd)
{
    auto info = AnyWindowInfo(hwnd);
    return info && info->visible;
}

// Chooses the route by handle: 0 goes to the calling thread's queue, a window in the table to its
// owner's queue, another process's window to PostRemote.
bool PostMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
{
    if (message == WM_COPYDATA) {
        ReportProblem("refused to post WM_COPYDATA to window " + HexHandle(hwnd) + ": data blocks go with SendData");
        return false;
    }
    if (hwnd == 0) {
        // As on Windows: a message for the calling thread itself.
        Queue* q = CurrentQueue();
        return q && q->Post(Msg{0, message, wParam, lParam});
    }
    {
        auto& t = Table();
        // Held across the Post, so the window cannot leave the table between lookup and queueing.
        // This is the required lock order: table first, then queue.
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hwnd);
        if (it != t.windows.end())
            return it->second->queue->Post(Msg{hwnd, message, wParam, PostedLParam(message, wParam, lParam)});
    }
    if (PidOf(hwnd) == OwnPid())
        return false;
    return PostRemote(hwnd, message, wParam, lParam);
}

bool SetDataMessages(Hwnd hwnd, const std::vector<std::uint32_t>& messages)
{
    // Nothing is published: only the owner process checks them.
    return ChangeWindow(hwnd, [&](Window& w) {
        // The whole list is replaced, so an empty one withdraws the earlier declaration.
        w.dataMessages = messages;
        return false;
    });
}

std::optional<LResult> SendData(Hwnd hwnd, WParam wParam, const void* data, std::uint32_t size,
                                std::uint64_t dwData, int timeoutMs)
{
    return SendBlock(hwnd, WM_COPYDATA, wParam, data, size, dwData, timeoutMs);
}

namespace WindowImpl {

bool IsBlockMessage(std::uint32_t message)
{
    return message == WM_COPYDATA || message == WM_POWERBROADCAST;
}

LResult CallWithBlock(const WindowProc& proc, Hwnd hwnd, std::uint32_t message, WParam wParam,
                      std::uint64_t dwData, const void* data, std::uint32_t size)
{
    // Every message other than WM_POWERBROADCAST is delivered as WM_COPYDATA. The record lives on
    // this stack frame, so a handler must copy what it wants to keep.
    if (message != WM_POWERBROADCAST) {
        CopyData cd{dwData, size, size > 0 ? data : nullptr};
        return proc(hwnd, WM_COPYDATA, wParam, reinterpret_cast<LParam>(&cd));
    }
    PowerBroadcastSetting setting;
    const std::uint32_t guidSize = static_cast<std::uint32_t>(setting.powerSetting.bytes.size());
    // With 16 GUID bytes and room for 16 data bytes, sizes 17 to 32 pass. A block of 20 bytes
    // gives a dataLength of 4; one of 16 has no data and is dropped.
    if (size <= guidSize || size > guidSize + setting.data.size()) {
        ReportProblem("dropped a power setting of " + std::to_string(size) + " bytes for window " + HexHandle(hwnd));
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::copy(bytes, bytes + guidSize, setting.powerSetting.bytes.begin());
    setting.dataLength = size - guidSize;
    std::copy(bytes + guidSize, bytes + size, setting.data.begin());
    return proc(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LParam>(&setting));
}

// Takes one of three routes: a direct call on the owning thread, a queued copy with a reply for
// another thread, or SendDataRemote for another process.
std::optional<LResult> SendBlock(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data,
                                 std::uint32_t size, std::uint64_t dwData, int timeoutMs)
{
    if (size > kMaxDataSize) {
        ReportProblem("refused a data block of " + std::to_string(size) + " bytes for window " + HexHandle(hwnd) +
                      " (at most " + std::to_string(kMaxDataSize) + ")");
        return std::nullopt;
    }
    if (size > 0 && !data)
        return std::nullopt;
    // Started before the lookup, so one time limit covers queueing and waiting together.
    Deadline deadline(timeoutMs);

    auto w = FindLocal(hwnd);
    if (!w) {
        if (hwnd == 0 || PidOf(hwnd) == OwnPid())
            return std::nullopt;
        return SendDataRemote(hwnd, message, wParam, data, size, dwData, deadline);
    }

    // The handler runs inside this call, and the deadline does not cut it short.
    if (w->queue.get() == CurrentQueue(false))
        return CallWithBlock(w->proc, hwnd, message, wParam, dwData, data, size);

    // Another thread of this process: the data is copied, so a sender that
    // gives up early leaves nothing dangling behind.
    std::shared_ptr<Reply> reply;
    try {
        reply = std::make_shared<Reply>();
    } catch (const std::exception& e) {
        ReportProblem(std::string("cannot send data: ") + e.what());
        return std::nullopt;
    }
    auto item = std::make_unique<SentItem>();
    item->hwnd = hwnd;
    item->message = message;
    item->wParam = wParam;
    item->dwData = dwData;
    if (size > 0)
        item->data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    // Sender and item share the reply, so a handler that finishes after the sender timed out still
    // completes a live object.
    item->reply = reply;
    if (!w->queue->PostSent(item))
        return std::nullopt;
    // The wait can be long; letting go here keeps this sender from holding a destroyed window and
    // its handler in memory.
    w.reset();
    // Data blocks sent to this thread are handled during the wait, so two threads sending to each
    // other both get on.
    if (!WaitReadable(reply->Fd(), deadline))
        return std::nullopt;
    // Empty when the item was dropped before a handler answered it.
    return reply->Result();
}

// Unlike SendBlock it queues even for the caller's own thread, so the handler runs later, from
// that thread's loop.
bool PostBlock(Hwnd hwnd, std::uint32_t message, WParam wParam, const void* data, std::uint32_t size)
{
    if (size > kMaxDataSize || (size > 0 && !data))
        return false;
    auto w = FindLocal(hwnd);
    if (!w) {
        if (hwnd == 0 || PidOf(hwnd) == OwnPid())
            return false;
        return PostDataRemote(hwnd, message, wParam, data, size);
    }
    // Nobody waits for the answer: the item has no reply.
    auto item = std::make_unique<SentItem>();
    item->hwnd = hwnd;
    item->message = message;
    item->wParam = wParam;
    if (size > 0)
        item->data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return w->queue->PostSent(item);
}

} // namespace WindowImpl

// Failure is -1, which counts as true in a plain condition; a loop should test for a result above
// 0.
int GetMessage(Msg& msg)
{
    Queue* q = CurrentQueue();
    if (!q)
        return -1;
    switch (q->Fetch(msg, -1)) {
    case Queue::Got::Message: return 1;
    case Queue::Got::Quit: return 0;
    default: return -1;
    }
}

bool PeekMessage(Msg& msg)
{
    Queue* q = CurrentQueue();
    if (!q)
        return false;
    auto got = q->Fetch(msg, 0);
    // WM_QUIT counts as a message here, so the caller has to look at msg.message to notice it.
    // False covers a failed fetch too.
    return got == Queue::Got::Message || got == Queue::Got::Quit;
}

bool WaitMessage(Msg& msg, int timeoutMs)
{
    Queue* q = CurrentQueue();
    // Cleared first so that a thread without a queue also reports WM_NULL.
    msg = Msg{};
    if (!q)
        return false;
    auto got = q->Fetch(msg, timeoutMs);
    if (got == Queue::Got::Message || got == Queue::Got::Quit)
        return true;
    msg = Msg{};
    return false;
}

ReadyOrPosted WaitReadableOrPosted(int fd, std::uint32_t message, int timeoutMs)
{
    const Deadline deadline(timeoutMs);
    if (Queue* q = CurrentQueue(false))
        return q->AwaitOrPosted(fd, message, deadline);
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // The time left is computed anew each turn: a wait of 500 ms interrupted by a signal after
        // 200 ms goes on for about 300.
        const int rc = ::poll(&pfd, 1, deadline.Remaining());
        // poll also reports hang-ups and errors unasked, so Readable does not promise that there
        // is data.
        if (rc > 0)
            return ReadyOrPosted::Readable;
        if (rc == 0)
            return ReadyOrPosted::Timeout;
        if (errno != EINTR)
            return ReadyOrPosted::Failed;
    }
}

LResult DispatchMessage(const Msg& msg)
{
    if (msg.hwnd == 0)
        return 0;
    auto w = FindLocal(msg.hwnd);
    // A window's handler runs on its own thread only.
    if (!w || w->queue.get() != CurrentQueue(false))
        return 0;
    // The local shared pointer keeps the window and its handler alive even if the handler destroys
    // the window.
    return w->proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LResult DefWindowProc(Hwnd, std::uint32_t, WParam, LParam)
{
    return 0;
}

void PostQuitMessage(int exitCode)
{
    // Widening through a signed type keeps negative codes: -1 becomes a wParam with all 64 bits
    // set. The Quit kind marks the item for Fetch.
    if (Queue* q = CurrentQueue())
        q->Post(Msg{0, WM_QUIT, static_cast<WParam>(static_cast<std::int64_t>(exitCode)), 0}, ItemKind::Quit);
}

// The table's mutex is held across the queue call, so DestroyWindow cannot remove the window and
// kill its timers halfway through.
bool SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end() || it->second->destroying)
        return false;
    return it->second->queue->SetTimer(hwnd, id, elapseMs);
}

// Unlike SetTimer this still works during WM_DESTROY, so a handler can stop its own timers there.
bool KillTimer(Hwnd hwnd, std::uint64_t id)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return false;
    return it->second->queue->KillTimer(hwnd, id);
}


} // namespace Platform
