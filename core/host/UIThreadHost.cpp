// The part of the UI thread that the host needs before it has a user
// interface, and that needs nothing of Qt but its core: the system thread on
// which every UI thread runs, claimed as Qt's main thread as the program
// loads, the process's end on that thread, and the environment that the UI
// thread's Qt reads. Qt's user-interface libraries are loaded only with the
// first UI thread (UIThread.cpp).
#include "core/host/UIThread.h"
#include "core/host/UIWait.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include <unistd.h>

namespace Core {

namespace {

// The system thread on which every UI thread of the process runs its body,
// one body after the other. Qt's process-wide objects (the pixmap cache that
// the widget style draws through, Qt Quick's pixmap store) belong to the
// thread on which they were first used, and their timers need that thread's
// event dispatcher, which exists while an application object lives on it: a
// UI thread on a new system thread would leave them without one.
//
// It is also Qt's main thread: the first thread of the process that Qt sees
// becomes it, and Qt wakes the main thread's event dispatcher when its X
// connection's reader thread has read events. Made before any other Qt
// object of the process, the thread makes itself known to Qt before its
// maker goes on, so the pointer, keys and exposes of the windows wake the UI
// thread's loop at once. Kept for the life of the process.
class UIThreadHost {
public:
    static UIThreadHost& Instance()
    {
        // Never deleted: its thread waits for bodies until the process ends.
        static auto* host = new UIThreadHost;
        return *host;
    }

    // The future is ready when the body has returned.
    std::future<void> Run(std::function<void()> body)
    {
        std::packaged_task<void()> task(std::move(body));
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            bodies_.push_back(std::move(task));
        }
        posted_.notify_one();
        return done;
    }

private:
    UIThreadHost()
    {
        std::promise<void> known;
        std::future<void> done = known.get_future();
        std::thread([this, &known] {
            QThread::currentThread();
            known.set_value();
            Loop();
        }).detach();
        done.wait();
    }

    [[noreturn]] void Loop()
    {
        for (;;) {
            std::packaged_task<void()> body;
            {
                std::unique_lock lock(mutex_);
                posted_.wait(lock, [this] { return !bodies_.empty(); });
                body = std::move(bodies_.front());
                bodies_.pop_front();
            }
            body();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::packaged_task<void()>> bodies_;
};

// The thread that runs the program's static initialisation, and its main.
const std::thread::id g_programMainThread = std::this_thread::get_id();
// Set as ExitProcess begins the host's own end.
std::atomic<bool> g_hostEndsProcess{false};
// Set by the first caller of EndForLostDisplay.
std::atomic<bool> g_endingForLostDisplay{false};

[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Sets a variable of the environment unless it holds the value already.
void SetEnvironment(const char* name, const QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name) || qgetenv(name) != value)
        qputenv(name, value);
}

// Qt's main thread is claimed as the program loads, before main() or
// anything it calls can make a Qt object on another thread.
[[maybe_unused]] const bool qtMainThreadClaimed = (UIThread::ClaimQtMainThread(), true);

} // namespace

void UIThread::ClaimQtMainThread()
{
    UIThreadHost::Instance();
}

std::future<void> UIThread::RunOnQtMainThread(std::function<void()> body)
{
    return UIThreadHost::Instance().Run(std::move(body));
}

void UIThread::ExitProcess(int code)
{
    g_hostEndsProcess = true;
    // The exit ends every thread of the process, this one included.
    UIThreadHost::Instance().Run([code] { std::exit(code); });
    WaitForTheEnd();
}

void UIThread::EndForLostDisplay(const char* why)
{
    if (g_endingForLostDisplay.exchange(true))
        WaitForTheEnd();
    Log::ErrorF(ComponentId::Lifecycle, "%s; the host ends", why);
    Log::Close();
    // The lock file's claim goes with the process, and the desktop drops
    // the windows of a process that has ended.
    ::_exit(LostDisplayExitCode);
}

void UIThread::EndForSilentUI(const char* request)
{
    const std::string why = "The UI thread gave no answer within " + std::to_string(TerminationWaitMs / 1000) +
                            " s when the exit asked it " + request + " (is its X display stopped?)";
    EndForLostDisplay(why.c_str());
}

void UIThread::EndForSilentWait(const char* request)
{
    const std::string why = "The UI thread gave no answer within " + std::to_string(UIWait::ExitAnswerMs / 1000) +
                            " s of the exit, asked while the main thread waited for it " + request +
                            " (is its X display stopped?)";
    EndForLostDisplay(why.c_str());
}

bool UIThread::HostEndsProcess()
{
    return g_hostEndsProcess.load();
}

bool UIThread::OnProgramMainThread()
{
    return std::this_thread::get_id() == g_programMainThread;
}

void UIThread::OnProcessExit()
{
    if (HostEndsProcess() || OnProgramMainThread())
        return;
    EndForLostDisplay("The user interface ended the process (as Qt does when the X display's connection breaks)");
}

void UIThread::OnXConnectionBroken()
{
    EndForLostDisplay("The connection to the X display broke");
}

void UIThread::PrepareEnvironment()
{
    SetEnvironment("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Direct3D 9 through ANGLE for the Windows 7 drivers that need it.
    if (ServiceLocator::GetSystemServices()->GetOSType() == 1 && ServiceLocator::GetPreferences()->IsKxWin7Dx9()) {
        SetEnvironment("QT_ANGLE_PLATFORM", "d3d9");
        SetEnvironment("QSG_RENDER_LOOP", "basic");
    }
}

} // namespace Core
