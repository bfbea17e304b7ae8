// The windows of this process: the table, the queues of the threads that own
// them, the routing of what arrives for them, and their desktop entries.
#include "platform/WindowInternal.h"

#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Thread.h"

#include <cstdlib>

#include <pthread.h>

namespace Platform {

namespace WindowImpl {

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_pid{0};

DesktopStore::Entry SnapshotLocked(const Window& w)
{
    DesktopStore::Entry e;
    e.info.hwnd = w.hwnd;
    e.info.className = w.className;
    e.info.title = w.title;
    e.info.processId = OwnPid();
    e.info.visible = w.visible;
    e.info.properties = w.properties;
    e.threadId = w.queue->ThreadId();
    e.socketName = w.queue->SocketName();
    e.created = w.created;
    return e;
}

// Whether the window's handler reads the message's lParam as a pointer to
// a data block. Called with the table's mutex held.
bool ComesWithData(const Window& w, std::uint32_t message)
{
    return message == WM_COPYDATA ||
           std::find(w.dataMessages.begin(), w.dataMessages.end(), message) != w.dataMessages.end();
}

// At exit(), the windows of threads still running leave the desktop too
// (those of the exiting thread already left with its queue).
void UnpublishAllAtExit()
{
    std::vector<fs::path> entries;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        for (const auto& [hwnd, w] : t.windows)
            if (w->topLevel && PidOf(hwnd) == OwnPid()) // not a forked child's inheritance
                entries.push_back(w->entryPath);
    }
    for (const auto& path : entries) {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

// The calling thread's queue, created on first use. Ending the thread
// destroys its remaining windows and answers senders still waiting.
class ThreadQueue {
public:
    ~ThreadQueue()
    {
        if (!queue_)
            return;
        std::vector<std::shared_ptr<Window>> remaining;
        {
            auto& t = Table();
            std::lock_guard lock(t.mutex);
            for (auto it = t.windows.begin(); it != t.windows.end();) {
                if (it->second->queue == queue_) {
                    it->second->destroyed = true;
                    remaining.push_back(std::move(it->second));
                    it = t.windows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : remaining)
            Unpublish(*w);
        queue_->Close();
    }

    Queue* Get(bool create)
    {
        if (!queue_ && create)
            queue_ = Queue::Create();
        return queue_.get();
    }
    const std::shared_ptr<Queue>& Shared() { return queue_; }

private:
    std::shared_ptr<Queue> queue_;
};

thread_local ThreadQueue t_queue;

} // namespace

int OwnPid()
{
    int pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool registered = [] {
            ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        pid = ::getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

WindowTable& Table()
{
    static auto* table = new WindowTable;
    return *table;
}

std::shared_ptr<Window> FindLocal(Hwnd hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

Queue* CurrentQueue(bool create)
{
    return t_queue.Get(create);
}

std::shared_ptr<Queue> CurrentQueueShared()
{
    return t_queue.Shared();
}

bool Publish(Window& w)
{
    if (!w.topLevel)
        return true;
    std::lock_guard publishing(w.publishMutex);
    DesktopStore::Entry entry;
    {
        std::lock_guard lock(Table().mutex);
        if (!w.published || w.destroyed)
            return true;
        entry = SnapshotLocked(w);
    }
    entry.processStart = ProcessStartStamp(OwnPid());
    // An entry lives no longer than its process, which a power loss ends:
    // it need not reach the disk, and a window's creation rewrites it often.
    if (WriteFileAtomic(w.entryPath, DesktopStore::Format(entry), Durability::ProcessCrash))
        return true;
    ReportProblem("cannot publish window " + HexHandle(w.hwnd) + " on the desktop");
    return false;
}

void Unpublish(Window& w)
{
    if (!w.topLevel)
        return;
    std::lock_guard publishing(w.publishMutex);
    std::error_code ec;
    fs::remove(w.entryPath, ec);
}

void UnpublishAtExit()
{
    static const bool registered = std::atexit(UnpublishAllAtExit) == 0;
    (void)registered;
}

void DeliverSent(SentItem& item)
{
    auto w = FindLocal(item.hwnd);
    if (!w || w->queue.get() != CurrentQueue(false)) {
        item.Answer(std::nullopt);
        return;
    }
    item.Answer(CallWithBlock(w->proc, item.hwnd, item.message, item.wParam, item.dwData,
                              item.data.empty() ? nullptr : item.data.data(), static_cast<std::uint32_t>(item.data.size())));
}

void RoutePost(const Msg& msg)
{
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(msg.hwnd);
        if (it == t.windows.end())
            return;
        if (!ComesWithData(*it->second, msg.message)) {
            it->second->queue->Post(Msg{msg.hwnd, msg.message, msg.wParam, PostedLParam(msg.message, msg.wParam, msg.lParam)});
            return;
        }
    }
    char message[11];
    std::snprintf(message, sizeof message, "%#x", msg.message);
    ReportProblem(std::string("dropped message ") + message + " posted to window " + HexHandle(msg.hwnd) +
                  " by another process: it comes only with a data block");
}

void RouteSent(std::unique_ptr<SentItem> item)
{
    auto w = FindLocal(item->hwnd);
    if (w)
        w->queue->PostSent(item);
    // An item left here is dropped: its sender learns it got no answer.
}

} // namespace WindowImpl

namespace DesktopStore {

std::optional<WindowInfo> LocalWindowInfo(Hwnd hwnd)
{
    using namespace WindowImpl;
    auto w = FindLocal(hwnd);
    if (!w)
        return std::nullopt;
    std::lock_guard lock(Table().mutex);
    if (w->destroyed)
        return std::nullopt;
    return SnapshotLocked(*w).info;
}

} // namespace DesktopStore

} // namespace Platform
