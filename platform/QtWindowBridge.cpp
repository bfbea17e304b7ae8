/*
 * Keeps a Qt window and a message window on the simulated desktop in step across two threads. The
 * Qt thread posts requests to create and destroy mirrors to the control window of a shared worker
 * thread and waits for the answers. Title and visibility flow out through signal connections,
 * while show requests come back through MirrorProc and Forward as calls queued to the Qt window.
 * Both sides share a Target, whose window pointer is cleared before the Qt window may go. The
 * worker starts with the first mirror and is joined after the last.
 */
#include "platform/QtWindowBridge.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Window.h"

#include <QMetaObject>
#include <QWindow>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace Platform {

// What a mirror's message window reaches: the Qt window while it lives.
struct QtWindowMirror::Target {
    std::mutex mutex;
    QWindow* window = nullptr; // cleared, under the mutex, before the window goes
};

// Kept so that the destructor can cut both signals: they are connected without a receiver object
// whose end would do it.
struct QtWindowMirror::Connections {
    QMetaObject::Connection visible;
    QMetaObject::Connection title;
};

namespace {

// Messages of the mirror thread's control window.
constexpr std::uint32_t kCreateMirror = WM_USER + 1;  // lParam: CreateRequest*
constexpr std::uint32_t kDestroyMirror = WM_USER + 2; // wParam: the mirror's handle, lParam: std::promise<void>*
constexpr std::uint32_t kStopThread = WM_USER + 3;

// Lives on the stack of MirrorThread::Create, which blocks until done is set; the worker may use
// the pointer up to that moment and not after it.
struct CreateRequest {
    std::string className;
    std::string title;
    bool visible = false;
    std::shared_ptr<QtWindowMirror::Target> target;
    std::promise<Hwnd> done;
};

// Carries a ShowWindow request over to the Qt window's thread.
void Forward(const std::shared_ptr<QtWindowMirror::Target>& target, bool show)
{
    // Held over both the check and the queuing: the destructor clears the pointer under the same
    // mutex, so the window cannot go between the two.
    std::lock_guard lock(target->mutex);
    QWindow* window = target->window;
    if (!window)
        return;
    // Queued to the window itself: the call is dropped when the window goes first.
    QMetaObject::invokeMethod(
        window,
        [window, show] {
            if (!show) {
                window->hide();
                return;
            }
            window->showNormal();
            window->raise();
            window->requestActivate();
        },
        Qt::QueuedConnection);
}

LResult MirrorProc(const std::shared_ptr<QtWindowMirror::Target>& target, Hwnd hwnd, std::uint32_t message,
                   WParam wParam, LParam lParam)
{
    if (message == WM_SHOWWINDOW) {
        // Either argument can mean hide: wParam 1 with SW_RESTORE shows, wParam 1 with SW_HIDE
        // hides, and wParam 0 hides whatever lParam holds.
        Forward(target, wParam != 0 && lParam != SW_HIDE);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The thread that owns the mirrors' message windows. It runs while at least
// one mirror exists; it never waits for a Qt thread.
class MirrorThread {
public:
    static MirrorThread& Instance()
    {
        static auto* instance = new MirrorThread; // threads may still use it during exit
        return *instance;
    }

    // Holds mutex_ through the whole exchange, so no other caller can stop the worker between its
    // start and its answer. Waiting under it cannot deadlock on mutex_, because the worker itself
    // takes only a Target's mutex.
    Hwnd Create(const std::string& className, const std::string& title, bool visible,
                std::shared_ptr<QtWindowMirror::Target> target)
    {
        std::lock_guard lock(mutex_);
        if (!StartLocked())
            return 0;
        CreateRequest request;
        request.className = className;
        request.title = title;
        request.visible = visible;
        request.target = std::move(target);
        auto result = request.done.get_future();
        if (!PostMessage(control_, kCreateMirror, 0, reinterpret_cast<LParam>(&request))) {
            ReportProblem("cannot reach the window mirror thread");
            // A worker started for this request alone would otherwise stay on with no mirror to
            // serve.
            StopIfUnusedLocked();
            return 0;
        }
        const Hwnd hwnd = result.get();
        if (hwnd != 0)
            ++users_;
        else
            StopIfUnusedLocked();
        return hwnd;
    }

    // Takes a handle that Create returned, once: users_ goes down even when the request could not
    // be posted.
    void Destroy(Hwnd hwnd)
    {
        std::lock_guard lock(mutex_);
        std::promise<void> done;
        auto finished = done.get_future();
        if (PostMessage(control_, kDestroyMirror, hwnd, reinterpret_cast<LParam>(&done)))
            finished.wait();
        --users_;
        StopIfUnusedLocked();
    }

    int Users()
    {
        std::lock_guard lock(mutex_);
        return users_;
    }

private:
    // The caller holds mutex_. A joinable thread_ means a running worker, since a failed start and
    // a stop both join it. The worker may refer to the local promise because control.get() below
    // waits for its one use.
    bool StartLocked()
    {
        if (thread_.joinable())
            return true;
        std::promise<Hwnd> ready;
        auto control = ready.get_future();
        try {
            thread_ = std::thread([&ready] { Run(ready); });
        } catch (const std::system_error& error) {
            // No thread to be had (the process's memory or threads at their
            // limit): the windows go unpublished, the program runs on.
            ReportProblem(std::string("cannot start the window mirror thread: ") + error.what());
            return false;
        }
        control_ = control.get();
        if (control_ == 0) {
            // Without a control window Run returns by itself; joining it lets a later Create try
            // again.
            thread_.join();
            ReportProblem("cannot start the window mirror thread");
            return false;
        }
        return true;
    }

    // The caller holds mutex_. Quitting drops no request, as each caller waits for its answer
    // before it gives up the mutex.
    void StopIfUnusedLocked()
    {
        if (users_ > 0 || !thread_.joinable())
            return;
        PostMessage(control_, kStopThread, 0, 0);
        thread_.join();
        control_ = 0;
    }

    static LResult ControlProc(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam)
    {
        switch (message) {
        case kCreateMirror: {
            auto* request = reinterpret_cast<CreateRequest*>(lParam);
            // The mirror's procedure gets its own share of the Target, which outlives the request.
            auto target = request->target;
            Hwnd mirror = CreateMessageWindow(
                request->className, request->title,
                [target](Hwnd h, std::uint32_t m, WParam w, LParam l) { return MirrorProc(target, h, m, w, l); });
            if (mirror != 0 && request->visible)
                SetWindowVisible(mirror, true);
            // The last use of request: this wakes Create, whose stack holds it.
            request->done.set_value(mirror);
            return 0;
        }
        case kDestroyMirror:
            DestroyWindow(static_cast<Hwnd>(wParam));
            reinterpret_cast<std::promise<void>*>(lParam)->set_value();
            return 0;
        case kStopThread:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    }

    static void Run(std::promise<Hwnd>& ready)
    {
        // Made on this thread because a window's messages go to the thread that created it. The
        // result is reported even when it is 0, or StartLocked would wait for ever.
        const Hwnd control = CreateMessageWindow("KXQtWindowMirrors", "", ControlProc, false);
        ready.set_value(control);
        if (control == 0)
            return;
        Msg msg;
        while (GetMessage(msg) > 0)
            DispatchMessage(msg);
        DestroyWindow(control);
    }

    std::mutex mutex_; // serialises start, stop and the requests
    std::thread thread_;
    Hwnd control_ = 0;
    int users_ = 0;
};

} // namespace

QtWindowMirror::QtWindowMirror(QWindow* window, const std::string& className)
    : target_(std::make_shared<Target>()), connections_(std::make_unique<Connections>())
{
    if (!window)
        return;
    // Set before Create, since requests of other processes can arrive as soon as the mirror
    // exists.
    target_->window = window;
    hwnd_ = MirrorThread::Instance().Create(className, window->title().toStdString(), window->isVisible(), target_);
    if (hwnd_ == 0) {
        target_->window = nullptr;
        return;
    }
    const Hwnd hwnd = hwnd_;
    connections_->visible =
        QObject::connect(window, &QWindow::visibleChanged, [hwnd](bool visible) { SetWindowVisible(hwnd, visible); });
    connections_->title = QObject::connect(window, &QWindow::windowTitleChanged,
                                           [hwnd](const QString& title) { SetWindowTitle(hwnd, title.toStdString()); });
}

QtWindowMirror::~QtWindowMirror()
{
    if (hwnd_ == 0)
        return;
    // The signals are cut first, so that none reaches a handle already destroyed.
    QObject::disconnect(connections_->visible);
    QObject::disconnect(connections_->title);
    {
        std::lock_guard lock(target_->mutex);
        target_->window = nullptr;
    }
    // Called with the Target's mutex released: the worker may be waiting for it in Forward, and
    // Destroy waits for the worker.
    MirrorThread::Instance().Destroy(hwnd_);
}

bool QtWindowMirror::SetProperty(const std::string& name, std::int64_t value)
{
    return hwnd_ != 0 && SetWindowProperty(hwnd_, name, value);
}

int QtWindowMirror::Count()
{
    return MirrorThread::Instance().Users();
}

} // namespace Platform
