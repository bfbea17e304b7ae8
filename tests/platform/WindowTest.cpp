// Message windows, queues, timers, data blocks and the simulated desktop,
// within a thread, across threads and across processes.
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/WindowWire.h"
#include "tests/support/RawWindowSocket.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Platform;
using KxTest::PeerProcess;

namespace {

// Generous limits that only keep a broken build from hanging.
constexpr int kLongMs = 30'000;

// Equals 0x401, because WM_USER is 0x400. The kxdesktop tests pass "0x401" as literal text and
// then wait for WM_TEST, so changing this value means changing those arguments too.
constexpr std::uint32_t WM_TEST = WM_USER + 1;

// Sixteen digits padded with zeros, so the same text serves as an argument for a peer process and
// as the string searched for in the kxdesktop listing and in the debug output.
std::string Hex(Hwnd hwnd)
{
    // Room for "0x", sixteen digits and the terminating zero: 2 + 16 + 1 = 19.
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

// No text gives 0, the value the tests treat as "no window", so a peer that did not report its
// handle fails the caller's ASSERT_NE. With base 16, stoull takes the "0x" prefix as well; text
// that holds no hex digits makes it throw.
Hwnd ParseHwnd(const std::optional<std::string>& text)
{
    return text ? std::stoull(*text, nullptr, 16) : 0;
}

// What a peer window answers to a data block (see TestPeer.cpp).
std::int64_t Checksum(const void* data, std::uint32_t size, WParam wParam)
{
    // The sum starts at wParam and weights every byte by its position, so a wrong parameter, a
    // lost byte or two swapped bytes normally change it. One byte 3 with wParam 6 gives 6 + 1 * 3
    // = 9. It is unsigned because a sum that overflows then wraps in a defined way.
    std::uint64_t sum = wParam;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::uint32_t i = 0; i < size; ++i)
        sum += static_cast<std::uint64_t>(i + 1) * bytes[i];
    return static_cast<std::int64_t>(sum);
}

// Messages a handler saw, readable from any thread.
class MessageLog {
public:
    // Called on the thread that runs the handler, while a test thread may be waiting in WaitFor.
    void Add(const Msg& msg)
    {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(msg);
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex that is still held.
        changed_.notify_all();
    }
    // Hands out a copy, so a test can walk through it while the window's thread goes on logging.
    std::vector<Msg> Snapshot() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Counts what has been logged so far and does not wait. A zero proves something only after a
    // later message, used as a marker, is known to have arrived.
    size_t Count(std::uint32_t message) const
    {
        std::lock_guard lock(mutex_);
        return std::count_if(messages_.begin(), messages_.end(), [&](const Msg& m) { return m.message == message; });
    }
    // Waits (from another thread than the window's) for count messages of a kind.
    bool WaitFor(std::uint32_t message, size_t count, int timeoutMs = kLongMs) const
    {
        // The wait gives up the mutex while it sleeps, so Add can get in. It does not run a
        // message loop: called on the window's own thread it would block the very thread that has
        // to log. Tests that own the window use PumpUntil instead.
        std::unique_lock lock(mutex_);
        // Messages logged before the call count too, and more than count of them also satisfy it.
        // Callers that wait several times on one log must therefore ask for a running total.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                     [&](const Msg& m) { return m.message == message; })) >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    // Mutable, like the mutex, because the const readers have to lock and wait.
    mutable std::condition_variable changed_;
    std::vector<Msg> messages_;
};

// A handler that logs every message and answers with result().
WindowProc LoggingProc(MessageLog& log, std::function<LResult(Hwnd, std::uint32_t, WParam, LParam)> answer = {})
{
    // The log is captured by reference and must outlive the window, whose destruction logs
    // WM_DESTROY as well. That is why tests declare the log before the window. The answer function
    // is copied into the handler.
    return [&log, answer](Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam) -> LResult {
        log.Add(Msg{hwnd, message, wParam, lParam});
        // Without an answer function the result is 0, which also lets WM_CREATE succeed; -1 there
        // would refuse the window.
        return answer ? answer(hwnd, message, wParam, lParam) : 0;
    };
}

// Runs the calling thread's loop until done() holds; false when it did not
// within timeoutMs or WM_QUIT came first.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kLongMs)
{
    // One deadline for the whole call. Waiting timeoutMs afresh for each message would let a
    // steady timer keep the loop alive for good.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is checked before any wait, so a condition that already holds returns true and
    // leaves the queue untouched.
    while (!done()) {
        // The cast drops fractions, so less than one full millisecond left counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        Msg msg;
        // A false result means that the time ran out without a message. The loop then checks
        // done() once more before the deadline check ends it.
        if (WaitMessage(msg, static_cast<int>(left.count()))) {
            // The quit message is not dispatched. It ends the pump, and done() gets a last look
            // because the message handled just before may have fulfilled it.
            if (msg.message == WM_QUIT)
                return done();
            DispatchMessage(msg);
        }
    }
    return true;
}

// Runs the loop for a while, for checks that something does NOT arrive.
void PumpFor(int ms)
{
    // The condition can't hold, so this runs until the deadline or an early WM_QUIT. The result
    // carries no information and is dropped.
    PumpUntil([] { return false; }, ms);
}

// A thread owning one window and running its loop until the window gets
// WM_CLOSE (sent by the destructor). Every message goes to the handler
// given, which runs on that thread.
class WindowThread {
public:
    // Returns once the window exists, so Handle() and ThreadId() can be used at once. With runLoop
    // false the thread stays alive but takes no messages, which gives tests an owner that doesn't
    // answer.
    explicit WindowThread(const std::string& className, WindowProc handler, bool runLoop = true)
    {
        std::promise<Hwnd> created;
        auto future = created.get_future();
        thread_ = std::thread([this, className, handler, runLoop, &created] {
            // Created inside the thread because the creating thread owns the window: its loop gets
            // the messages, and DestroyWindow is refused elsewhere.
            Hwnd hwnd = CreateMessageWindow(className, className, [handler](Hwnd h, std::uint32_t m, WParam w, LParam l) {
                LResult r = handler ? handler(h, m, w, l) : 0;
                // The test's handler sees the message first. DestroyWindow then calls this same
                // handler again with WM_DESTROY, which posts the quit that ends the loop below.
                // The result of the test's handler is returned in either case.
                if (m == WM_CLOSE)
                    DestroyWindow(h);
                if (m == WM_DESTROY)
                    PostQuitMessage(0);
                return r;
            });
            // Stored before the promise is fulfilled, so the id is in place when the constructor
            // returns. A handler running for WM_CREATE comes earlier and would still read 0.
            threadId_ = CurrentThreadId();
            created.set_value(hwnd);
            if (runLoop) {
                Msg msg;
                while (GetMessage(msg) > 0)
                    DispatchMessage(msg);
            } else {
                // Keeps the thread, and with it the window, alive while its queue goes unread.
                release_.Wait();
            }
        });
        // Blocks until the thread has made its window; the lambda's reference to the local promise
        // depends on this wait. A refused creation shows up as handle 0.
        hwnd_ = future.get();
    }
    // Ends both kinds of thread without having to know which one it is: WM_CLOSE stops a running
    // loop, and the event frees a thread that only waits. The thread is joined before the members
    // it uses go away. After Join() the window is gone and the post simply fails.
    ~WindowThread()
    {
        PostMessage(hwnd_, WM_CLOSE, 0, 0);
        release_.Set();
        if (thread_.joinable())
            thread_.join();
    }
    Hwnd Handle() const { return hwnd_; }
    std::uint32_t ThreadId() const { return threadId_; }
    // Meant for a thread made with runLoop false, which ends here without destroying its window.
    // The event does not stop a message loop, so for a looping thread this would block until
    // something else closes the window.
    void Join()
    {
        release_.Set();
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Declared first but started in the constructor's body, when the members below are already
    // built and the thread may use them.
    std::thread thread_;
    Hwnd hwnd_ = 0;
    // Written by the window's thread and read by others, hence atomic.
    std::atomic<std::uint32_t> threadId_{0};
    Event release_{true, false};
};

// Collects the platform layer's problem reports.
class ProblemLog {
public:
    ProblemLog()
    {
        // The hook keeps a pointer to this object and may be called on any thread that reports a
        // problem, hence the lock. Tests declare the log before their windows and threads, so that
        // it is destroyed after them.
        previous_ = SetDebugOutputHook([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
    }
    // Puts back the hook that was in place before, so logs that are nested must end in reverse
    // order.
    ~ProblemLog() { SetDebugOutputHook(previous_); }
    // The reports that contain part, each report of a run of equal ones
    // counted (the debug output writes a run once, then its count).
    size_t CountContaining(const std::string& part)
    {
        // A run of equal reports may still be open with its count unwritten. Flushing first makes
        // the count appear among the lines.
        FlushDebugOutput();
        // Turns a line and its repeat count back into single reports: a line followed by "repeated
        // 99999 more times" counts as 100,000.
        const auto lines = KxTest::Unfolded(Lines());
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // The raw lines, still folded and without a flush. A test that wants the final repeat count
    // calls CountContaining first.
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    // The hook found at construction, kept for the destructor.
    DebugOutputHook previous_;
};

// Gives each test an empty desktop of its own. The machine_ member is built before the
// constructor's body runs, so the task bar record removed there is the one of the temporary
// machine. Tests that expect EnumWindows() to be empty, or to have an exact size, depend on that
// removal.
class WindowTest : public ::testing::Test {
protected:
    // The desktop lists hold only the test's own windows, not the machine's task bar.
    WindowTest() { std::filesystem::remove(MachineRoot() / "desktop" / "taskbar"); }

    void TearDown() override
    {
        // Nothing a test left in this thread's queue reaches the next one.
        Msg msg;
        // Runs until the queue reports empty. Messages are taken but not dispatched, because
        // handlers may refer to locals of the finished test.
        while (PeekMessage(msg)) {
        }
    }

    // Every test on its own desktop.
    KxTest::TempMachine machine_;
};

// --- creation and destruction ------------------------------------------------

TEST_F(WindowTest, CreateDeliversWmCreateWithAValidHandle)
{
    Hwnd seen = 0;
    bool validInside = false;
    std::optional<Hwnd> foundInside;
    // The handler runs inside CreateMessageWindow, before hwnd has been assigned. The handle is
    // therefore taken from the parameter and compared with the return value afterwards.
    Hwnd hwnd = CreateMessageWindow("KxCreate", "Title", [&](Hwnd h, std::uint32_t m, WParam, LParam) -> LResult {
        if (m == WM_CREATE) {
            seen = h;
            validInside = IsWindow(h);
            foundInside = FindWindow("KxCreate");
            SetWindowProperty(h, "SetDuringCreate", 42);
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(seen, hwnd);
    EXPECT_TRUE(validInside);
    EXPECT_EQ(foundInside, hwnd); // already on the desktop during WM_CREATE
    // The upper half of a handle is the id of the owning process. Other tests build handles by
    // this rule and tell windows of different processes apart by it.
    EXPECT_EQ(static_cast<int>(hwnd >> 32), CurrentProcessId());
    EXPECT_EQ(GetWindowProperty(hwnd, "SetDuringCreate"), 42);
    // Reads the record that other processes see. A property set during WM_CREATE must have reached
    // it, not just this process's own table.
    auto published = DesktopStore::Read(hwnd);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->info.properties.at("SetDuringCreate"), 42);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(WindowTest, CreationIsRefused)
{
    struct Case {
        const char* name;
        std::string className;
        WindowProc proc;
    };
    const Case cases[] = {
        {"empty class", "", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; }},
        {"no handler", "KxNoHandler", nullptr},
        {"WM_CREATE answers -1", "KxRefuses",
         [](Hwnd, std::uint32_t m, WParam, LParam) -> LResult { return m == WM_CREATE ? -1 : 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateMessageWindow(c.className, "", c.proc), 0u);
    }
    // The window is already listed while WM_CREATE runs, as the test above shows, so a refusal has
    // to take the entry off the desktop again.
    EXPECT_FALSE(FindWindow("KxRefuses"));
}

TEST_F(WindowTest, DestroyDeliversWmDestroyAndForgetsTheWindow)
{
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxDestroy", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(FindWindow("KxDestroy"));
    // A live timer and a queued message are set up first, so the destruction has both to deal
    // with.
    ASSERT_TRUE(SetTimer(hwnd, 1, 10));
    ASSERT_TRUE(PostMessage(hwnd, WM_TEST, 1, 2));

    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(log.Count(WM_DESTROY), 1u);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(FindWindow("KxDestroy"));
    EXPECT_FALSE(KillTimer(hwnd, 1)) << "DestroyWindow kills the window's timers";
    EXPECT_FALSE(PostMessage(hwnd, WM_TEST, 0, 0));
    EXPECT_FALSE(DestroyWindow(hwnd));
    // What was queued before still comes out, but has nobody to go to.
    Msg msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.message, WM_TEST);
    // The handle no longer leads to a handler, so dispatching gives 0 and the log stays without a
    // WM_TEST.
    EXPECT_EQ(DispatchMessage(msg), 0);
    EXPECT_EQ(log.Count(WM_TEST), 0u);
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAWindow)
{
    WindowThread owner("KxOwned", nullptr);
    // The test's thread belongs to the same process but did not create the window. The refusal
    // must leave the window intact, for WindowThread's destructor still has to close it.
    EXPECT_FALSE(DestroyWindow(owner.Handle()));
    EXPECT_TRUE(IsWindow(owner.Handle()));
}

TEST_F(WindowTest, MessageOnlyWindowsAreNotPublished)
{
    // The last argument, false, keeps the window off the desktop. Its handle and properties still
    // work inside this process, while FindWindow and EnumWindows, which look at the desktop, don't
    // show it.
    Hwnd hwnd = CreateMessageWindow("KxMessageOnly", "", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; },
                                    false);
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(FindWindow("KxMessageOnly"));
    EXPECT_TRUE(SetWindowProperty(hwnd, "P", 1));
    EXPECT_EQ(GetWindowProperty(hwnd, "P"), 1);
    EXPECT_TRUE(EnumWindows().empty());
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// --- the queue -----------------------------------------------------------------

TEST_F(WindowTest, PostedMessagesAreDispatchedInOrder)
{
    MessageLog log;
    // The handler answers with twice wParam, which shows that DispatchMessage hands back the
    // handler's result: message 3 must give 6.
    Hwnd hwnd = CreateMessageWindow("KxOrder", "", LoggingProc(log, [](Hwnd, std::uint32_t, WParam w, LParam) -> LResult {
                                        return static_cast<LResult>(w) * 2;
                                    }));
    ASSERT_NE(hwnd, 0u);
    constexpr int kCount = 1000;
    // The negative lParam checks that the sign survives the queue. WM_CREATE went directly to the
    // handler, so the first message taken out below is number 0.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(PostMessage(hwnd, WM_TEST, i, -i));
    for (int i = 0; i < kCount; ++i) {
        Msg msg;
        ASSERT_EQ(GetMessage(msg), 1);
        ASSERT_EQ(msg.hwnd, hwnd);
        ASSERT_EQ(msg.message, WM_TEST);
        ASSERT_EQ(msg.wParam, static_cast<WParam>(i));
        ASSERT_EQ(msg.lParam, -i);
        ASSERT_EQ(DispatchMessage(msg), 2 * i);
    }
    Msg msg;
    // Nothing beyond the posted messages may be left, which would reveal duplicates.
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_EQ(log.Count(WM_TEST), static_cast<size_t>(kCount));
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, PeekAndWaitReportAnEmptyQueue)
{
    Msg msg;
    msg.message = WM_TEST;
    EXPECT_FALSE(PeekMessage(msg));
    // Set again to a value other than WM_NULL, so the last check proves that WaitMessage itself
    // overwrote it on the timeout.
    msg.message = WM_TEST;
    EXPECT_FALSE(WaitMessage(msg, 20));
    EXPECT_EQ(msg.message, WM_NULL);
}

TEST_F(WindowTest, PostingToNoWindowReachesTheCallingThread)
{
    // Handle 0 names no window, so the message goes into the queue of the calling thread. It comes
    // out with hwnd 0, finds no handler and dispatches to 0.
    ASSERT_TRUE(PostMessage(0, WM_TEST, 5, 6));
    Msg msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.message, WM_TEST);
    EXPECT_EQ(DispatchMessage(msg), 0);
}

TEST_F(WindowTest, QuitComesAfterWhatWasPostedBefore)
{
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxQuit", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    PostMessage(hwnd, WM_TEST, 1, 0);
    PostMessage(hwnd, WM_TEST, 2, 0);
    // Posted between messages 2 and 3 to show that the quit keeps its place: neither overtaking
    // what came earlier nor waiting for the queue to run dry.
    PostQuitMessage(17);
    PostMessage(hwnd, WM_TEST, 3, 0);

    Msg msg;
    ASSERT_EQ(GetMessage(msg), 1);
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_EQ(GetMessage(msg), 1);
    EXPECT_EQ(msg.wParam, 2u);
    // GetMessage answers 0 for the quit, which is what ends a usual loop. The exit code, 17,
    // travels in wParam.
    ASSERT_EQ(GetMessage(msg), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 17u);
    ASSERT_TRUE(PeekMessage(msg)) << "what was posted after the quit stays queued";
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, PostToAWindowOfAnotherThread)
{
    MessageLog log;
    std::atomic<std::uint32_t> handlerThread{0};
    WindowThread owner("KxOtherThread", [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
        // Logging WM_TEST alone keeps WM_CREATE out of the log, so entry i below is the message
        // posted as number i.
        if (m == WM_TEST) {
            handlerThread = CurrentThreadId();
            log.Add(Msg{h, m, w, l});
        }
        return 0;
    });
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(PostMessage(owner.Handle(), WM_TEST, i, 0));
    // The owner's thread runs the loop, so the test may block here. After this the whole batch is
    // logged and the handler has stored its thread id.
    ASSERT_TRUE(log.WaitFor(WM_TEST, kCount));
    auto seen = log.Snapshot();
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(seen[i].wParam, static_cast<WParam>(i));
    EXPECT_EQ(handlerThread.load(), owner.ThreadId());
    EXPECT_NE(handlerThread.load(), CurrentThreadId());
}

TEST_F(WindowTest, HandlersMayCreateDestroyAndPostReentrantly)
{
    MessageLog childLog;
    Hwnd child = 0;
    int steps = 0;
    // Message 0 creates a child, posts to it, posts message 1 to this window and arms a timer.
    // Message 1 kills the timer and destroys the child. All of it happens while the window's own
    // handler is on the stack, so the platform must tolerate changes to its windows, queue and
    // timers during a dispatch.
    Hwnd hwnd = CreateMessageWindow("KxReentrant", "", [&](Hwnd h, std::uint32_t m, WParam w, LParam) -> LResult {
        if (m != WM_TEST)
            return 0;
        ++steps;
        if (w == 0) {
            child = CreateMessageWindow("KxChild", "", LoggingProc(childLog));
            // Posted before message 1, so the child is still alive when this one is dispatched; it
            // is destroyed one message later.
            PostMessage(child, WM_TEST, 7, 0);
            PostMessage(h, WM_TEST, 1, 0);
            SetTimer(h, 3, 10);
        } else if (w == 1) {
            KillTimer(h, 3);
            DestroyWindow(child);
        }
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    PostMessage(hwnd, WM_TEST, 0, 0);
    // Only WM_TEST raises the counter, so timer ticks that come in between don't end the pump
    // early.
    ASSERT_TRUE(PumpUntil([&] { return steps == 2; }));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(childLog.Count(WM_CREATE), 1u);
    EXPECT_EQ(childLog.Count(WM_DESTROY), 1u);
    DestroyWindow(hwnd);
}

// --- timers ------------------------------------------------------------------

TEST_F(WindowTest, TimerFiresRepeatedlyUntilKilled)
{
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxTimer", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(SetTimer(hwnd, 9, 10));
    // Three ticks from a single SetTimer call show that the timer rearms itself.
    ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TIMER) >= 3; }));
    for (const auto& m : log.Snapshot()) {
        if (m.message == WM_TIMER) {
            EXPECT_EQ(m.wParam, 9u);
        }
    }

    EXPECT_TRUE(KillTimer(hwnd, 9));
    EXPECT_FALSE(KillTimer(hwnd, 9));
    // Taken after the kill, so a tick that had already been dispatched is not held against it. The
    // 100 ms that follow cover about ten periods.
    size_t before = log.Count(WM_TIMER);
    PumpFor(100);
    EXPECT_EQ(log.Count(WM_TIMER), before) << "a killed timer stays quiet";
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, AtMostOneTimerMessageWaits)
{
    Hwnd hwnd = CreateMessageWindow("KxTimerBacklog", "", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; });
    ASSERT_NE(hwnd, 0u);
    // The long period matters twice: about five expiries fit into the sleep below, and the next
    // one is far enough away for the second PeekMessage to find the queue empty.
    ASSERT_TRUE(SetTimer(hwnd, 1, 200));
    // Several periods pass while nobody takes messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Msg msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_FALSE(PeekMessage(msg)) << "the missed periods do not pile up";
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, TimersOfSeveralWindowsAndIdsAreKeptApart)
{
    MessageLog log;
    Hwnd a = CreateMessageWindow("KxTimerA", "", LoggingProc(log));
    Hwnd b = CreateMessageWindow("KxTimerB", "", LoggingProc(log));
    ASSERT_TRUE(SetTimer(a, 1, 10));
    ASSERT_TRUE(SetTimer(a, 2, 10));
    ASSERT_TRUE(SetTimer(b, 1, 10));
    // Compares both window and id, because the three timers overlap: two share a window and two
    // share id 1. Mixing up either part would leave one combination unseen.
    auto seen = [&](Hwnd h, WParam id) {
        auto all = log.Snapshot();
        return std::any_of(all.begin(), all.end(), [&](const Msg& m) { return m.message == WM_TIMER && m.hwnd == h && m.wParam == id; });
    };
    EXPECT_TRUE(PumpUntil([&] { return seen(a, 1) && seen(a, 2) && seen(b, 1); }));
    // A timer needs a window to report to, so handle 0 is refused.
    EXPECT_FALSE(SetTimer(0, 1, 10));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(WindowTest, TimerSetFromAnotherThreadWakesTheBlockedOwner)
{
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxRemoteTimer", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    // Arms the timer from outside while the owner is blocked. If the platform failed to wake the
    // owner, it would go on sleeping without knowing about the new deadline.
    std::thread setter([hwnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the owner is blocked by now, most likely
        SetTimer(hwnd, 5, 10);
    });
    // The owner sleeps in GetMessage with no timer armed when the other
    // thread sets one.
    Msg msg;
    // Has no time limit, so a missed wake-up shows as a hang and not as a failed check.
    ASSERT_EQ(GetMessage(msg), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    setter.join();
    std::thread killer([hwnd] { EXPECT_TRUE(KillTimer(hwnd, 5)); });
    killer.join();
    // Takes whatever tick was already due when the timer was killed, then covers several more 10
    // ms periods. The peek after it must find nothing.
    PumpFor(60);
    EXPECT_FALSE(PeekMessage(msg));
    DestroyWindow(hwnd);
}

// --- data blocks ---------------------------------------------------------------

struct Received {
    WParam wParam = 0;
    std::uint64_t dwData = 0;
    std::string data;
    std::uint32_t threadId = 0;
};

// A handler taking data blocks: keeps what came and answers with the size
// plus 1000 * wParam.
WindowProc DataProc(std::mutex& mutex, std::vector<Received>& received)
{
    // The mutex and the list are captured by reference and must outlive the window. Both are
    // passed in, so the test can read the list under the same lock, whichever thread the handler
    // runs on.
    return [&mutex, &received](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
        if (m != WM_COPYDATA)
            return 0;
        // For WM_COPYDATA lParam is the address of a CopyData. This is why the platform must not
        // let the message arrive without a block: the handler would follow whatever number it was
        // given.
        const auto* cd = reinterpret_cast<const CopyData*>(l);
        std::lock_guard lock(mutex);
        // Copies the bytes, so a test can look at them after the handler has returned.
        received.push_back(Received{w, cd->dwData, std::string(static_cast<const char*>(cd->lpData), cd->cbData), CurrentThreadId()});
        // Mixes size and parameter so that one number checks both: 13 bytes with wParam 3 give 13
        // + 3000 = 3013.
        return static_cast<LResult>(cd->cbData) + 1000 * static_cast<LResult>(w);
    };
}

TEST_F(WindowTest, SendDataInTheSameThreadCallsTheHandler)
{
    std::mutex mutex;
    std::vector<Received> received;
    Hwnd hwnd = CreateMessageWindow("KxDataHere", "", DataProc(mutex, received));
    ASSERT_NE(hwnd, 0u);
    const std::string text = "hello, window";
    // No loop runs here. Within one thread the handler is called directly, and the answer is there
    // when SendData returns: 13 characters and wParam 3 give 3013.
    EXPECT_EQ(SendData(hwnd, 3, text.data(), static_cast<std::uint32_t>(text.size()), 77), 3013);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, text);
    EXPECT_EQ(received[0].dwData, 77u);
    EXPECT_EQ(received[0].threadId, CurrentThreadId());
    // An empty block is still delivered. The result 0 comes from the handler (0 + 1000 * 0) and
    // differs from the empty result of the unknown window below.
    EXPECT_EQ(SendData(hwnd, 0, nullptr, 0), 0);
    EXPECT_FALSE(SendData(hwnd + 1000, 0, nullptr, 0)) << "unknown window";
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, SendDataToAnotherThreadReturnsTheHandlersResult)
{
    std::mutex mutex;
    std::vector<Received> received;
    WindowThread owner("KxDataThread", DataProc(mutex, received));
    const std::string text(5000, 'x');
    // Blocks until the owner's loop has run the handler: 5000 bytes and wParam 2 give 5000 + 2000
    // = 7000.
    EXPECT_EQ(SendData(owner.Handle(), 2, text.data(), static_cast<std::uint32_t>(text.size()), 9), 7000);
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, text);
    EXPECT_EQ(received[0].dwData, 9u);
    EXPECT_EQ(received[0].threadId, owner.ThreadId());
}

TEST_F(WindowTest, SendDataGivesUpAfterItsTimeout)
{
    // The owner never runs its loop.
    WindowThread owner("KxDataIdle", nullptr, false);
    const char byte = 1;
    // The window exists and the block can be queued, but nobody takes it. After 50 ms the sender
    // gets an empty result in place of an answer.
    EXPECT_FALSE(SendData(owner.Handle(), 0, &byte, 1, 0, 50));
}

TEST_F(WindowTest, SendDataGetsNothingWhenTheOwnerThreadEnds)
{
    auto owner = std::make_unique<WindowThread>("KxDataEnds", nullptr, false);
    Hwnd hwnd = owner->Handle();
    // Runs on a thread of its own, because SendData has to be waiting while this test ends the
    // owner. No timeout is passed, so the return depends on the owner's end being noticed.
    auto result = std::async(std::launch::async, [hwnd] {
        const char byte = 1;
        return SendData(hwnd, 0, &byte, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the block get queued (not required)
    // Ends the thread without destroying its window. Whether the block was queued by then or not,
    // the sender must come back with nothing.
    owner->Join();
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kLongMs)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(IsWindow(hwnd)) << "the thread's windows end with it";
    owner.reset();
}

TEST_F(WindowTest, ThreadsSendingToEachOtherDoNotLockUp)
{
    // A sends to B; B's handler sends back to A while A still waits.
    Event aDone(true, false);
    std::optional<LResult> aResult;
    WindowThread b("KxPingB", [&](Hwnd, std::uint32_t m, WParam, LParam l) -> LResult {
        if (m != WM_COPYDATA)
            return 0;
        // B is created first and cannot know A's handle, so A sends it along as dwData.
        Hwnd a = static_cast<Hwnd>(reinterpret_cast<const CopyData*>(l)->dwData);
        auto back = SendData(a, 0, nullptr, 0);
        // A answers 41 and B adds 1, so A sees 42 only if the whole round trip worked. An inner
        // send without an answer would show as -1.
        return back ? *back + 1 : -1;
    });
    std::thread aThread([&] {
        Hwnd a = CreateMessageWindow("KxPingA", "", [](Hwnd, std::uint32_t m, WParam, LParam) -> LResult {
            return m == WM_COPYDATA ? 41 : 0;
        });
        // A waits inside SendData and runs no loop of its own. Its handler can answer B only
        // because the wait itself takes incoming data blocks; otherwise both threads would wait
        // for each other.
        aResult = SendData(b.Handle(), 0, nullptr, 0, a, kLongMs);
        DestroyWindow(a);
        aDone.Set();
    });
    // Allows twice the usual limit, since the send under test may itself take up to kLongMs before
    // it gives up.
    EXPECT_TRUE(aDone.Wait(kLongMs * 2));
    aThread.join();
    EXPECT_EQ(aResult, 42);
}

TEST_F(WindowTest, OversizedDataBlocksAreRefused)
{
    ProblemLog problems;
    std::mutex mutex;
    std::vector<Received> received;
    Hwnd hwnd = CreateMessageWindow("KxDataTooBig", "", DataProc(mutex, received));
    // One byte more than 1 MiB. Exactly 1 MiB is accepted, as the test with another process shows.
    std::vector<char> block((1u << 20) + 1, 'a');
    EXPECT_FALSE(SendData(hwnd, 0, block.data(), static_cast<std::uint32_t>(block.size())));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(problems.CountContaining("refused a data block"), 1u);
    DestroyWindow(hwnd);
}

// --- other processes -------------------------------------------------------------

// A peer process with one window ("window" command of kx_test_peer).
struct PeerWindow {
    // Waits for the peer's ready line, which carries the window's handle. After that the window
    // can be addressed; a peer that did not get so far leaves hwnd at 0, which each test checks.
    explicit PeerWindow(const std::vector<std::string>& args) : process("kx_test_peer", args)
    {
        hwnd = ParseHwnd(process.WaitReady());
    }
    // Declared before hwnd and set up in the initializer list, so the process is running when the
    // constructor's body waits for it.
    PeerProcess process;
    Hwnd hwnd = 0;
};

TEST_F(WindowTest, PostToAWindowOfAnotherProcessArrivesInOrder)
{
    auto recordFile = machine_.Root() / "peer-record.txt";
    PeerWindow peer({"window", "KxPeerRecord", "record=" + recordFile.string()});
    ASSERT_NE(peer.hwnd, 0u);
    EXPECT_NE(static_cast<int>(peer.hwnd >> 32), CurrentProcessId());
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(PostMessage(peer.hwnd, WM_TEST, i, -i)) << i;
    // Queued behind the 5000 messages, so the peer closes only after it has taken them all.
    // Waiting for its exit then guarantees that the record file is complete.
    ASSERT_TRUE(PostMessage(peer.hwnd, WM_CLOSE, 0, 0));
    ASSERT_EQ(peer.process.Wait(kLongMs), 0);

    auto record = ReadFile(recordFile);
    ASSERT_TRUE(record);
    std::istringstream in(*record);
    std::uint64_t message = 0, wParam = 0;
    std::int64_t lParam = 0;
    int count = 0;
    // One record per message: number, wParam, lParam. Comparing with the running count finds gaps,
    // duplicates and swapped messages, and the total afterwards finds a tail that was cut off.
    while (in >> message >> wParam >> lParam) {
        ASSERT_EQ(message, WM_TEST);
        ASSERT_EQ(wParam, static_cast<std::uint64_t>(count));
        ASSERT_EQ(lParam, -count);
        ++count;
    }
    EXPECT_EQ(count, kCount);
    EXPECT_FALSE(IsWindow(peer.hwnd)) << "the peer destroyed its window";
    EXPECT_FALSE(PostMessage(peer.hwnd, WM_TEST, 0, 0));
}

TEST_F(WindowTest, BurstFromAnotherProcessArrivesCompleteAndInOrder)
{
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxBurstTarget", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    constexpr int kCount = 5000;
    PeerProcess peer("kx_test_peer", {"post-burst", Hex(hwnd), std::to_string(WM_TEST), std::to_string(kCount)});
    ASSERT_TRUE(peer.Started());
    // The peer outruns this loop and has to wait for room in the queue.
    ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TEST) >= kCount; }, kLongMs * 2));
    // Waits for the exit only after pumping. The peer blocks while the queue is full, so waiting
    // first would leave both sides stuck.
    EXPECT_EQ(peer.Wait(kLongMs), 0);
    auto seen = log.Snapshot();
    int index = 0;
    for (const auto& m : seen) {
        // The log also holds messages such as WM_CREATE, which are not part of the burst.
        if (m.message != WM_TEST)
            continue;
        ASSERT_EQ(m.wParam, static_cast<WParam>(index));
        ASSERT_EQ(m.lParam, -index);
        ++index;
    }
    EXPECT_EQ(index, kCount);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, SendDataToAnotherProcess)
{
    PeerWindow peer({"window", "KxPeerData"});
    ASSERT_NE(peer.hwnd, 0u);
    // Sizes around the largest block that travels inside one datagram.
    const std::uint32_t sizes[] = {0, 1, 13, 64 * 1024, 64 * 1024 + 1, 300 * 1000, 1u << 20};
    for (std::uint32_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> block(size);
        for (std::uint32_t i = 0; i < size; ++i)
            block[i] = static_cast<unsigned char>(i * 7 + 3);
        // wParam changes with the size, so an answer left over from the previous round would not
        // match the checksum expected now.
        auto result = SendData(peer.hwnd, size + 5, block.data(), size, 0, kLongMs);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, Checksum(block.data(), size, size + 5));
    }
    PostMessage(peer.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(peer.process.Wait(kLongMs), 0);
}

TEST_F(WindowTest, SendDataGetsNothingWhenTheReceiverDies)
{
    PeerWindow peer({"window", "KxPeerDies", "die-on-data"});
    ASSERT_NE(peer.hwnd, 0u);
    const std::string text = "last words";
    // The peer ends while handling the block. The sender must notice that the receiver is gone and
    // return nothing.
    EXPECT_FALSE(SendData(peer.hwnd, 1, text.data(), static_cast<std::uint32_t>(text.size()), 0, kLongMs));
    EXPECT_EQ(peer.process.Wait(kLongMs), 7);
}

TEST_F(WindowTest, AnotherProcessSendsDataHere)
{
    std::mutex mutex;
    std::vector<Received> received;
    auto data = DataProc(mutex, received);
    Hwnd hwnd = CreateMessageWindow("KxDataFromPeer", "", [&](Hwnd h, std::uint32_t m, WParam w, LParam l) {
        // Data blocks are handled inside the loop, which returns only with a
        // posted message: this one lets the pump look at what came.
        if (m == WM_COPYDATA)
            PostMessage(h, WM_NULL, 0, 0);
        return data(h, m, w, l);
    });
    ASSERT_NE(hwnd, 0u);
    PeerProcess peer("kx_test_peer", {"send-data", Hex(hwnd), "4", "from the peer"});
    // The handler and this predicate run on the same thread, one after the other, so taking the
    // mutex in both cannot block.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(mutex);
        return !received.empty();
    }));
    // The peer prints the answer it got: wParam 4 gives 4000, plus 13 characters.
    EXPECT_EQ(peer.ReadLine(), std::to_string(4000 + 13));
    EXPECT_EQ(peer.Wait(kLongMs), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, "from the peer");
    EXPECT_EQ(received[0].wParam, 4u);
    EXPECT_EQ(received[0].threadId, CurrentThreadId());
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, KxdesktopPostsAndSendsDataToThisProcess)
{
    MessageLog log;
    std::mutex mutex;
    std::vector<Received> received;
    auto data = DataProc(mutex, received);
    WindowThread owner("KxToolTarget", [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
        // Logs WM_TEST alone, so the first entry is the tool's post and not WM_CREATE.
        if (m == WM_TEST)
            log.Add(Msg{h, m, w, l});
        return data(h, m, w, l);
    });

    // The tool takes hexadecimal and signed decimal numbers: 0x401 is WM_TEST, 0x10 arrives as 16
    // and -3 keeps its sign.
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"post", "KxToolTarget", "0x401", "0x10", "-3"}), 0);
    ASSERT_TRUE(log.WaitFor(WM_TEST, 1));
    auto seen = log.Snapshot();
    EXPECT_EQ(seen[0].wParam, 16u);
    EXPECT_EQ(seen[0].lParam, -3);

    auto file = machine_.Root() / "block.bin";
    ASSERT_TRUE(WriteFileAtomic(file, "twelve bytes"));
    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"send-data", "KxToolTarget", "2", file.string()}, &output), 0);
    // Twelve bytes and wParam 2 give 12 + 2000. The tool prints the handler's answer on a line of
    // its own.
    EXPECT_EQ(output, "2012\n");

    // A folder or a file that cannot be read is an error, and nothing is
    // sent. (Reading /proc/self/mem at its start fails: nothing is mapped there.)
    for (const std::string& unreadable : {machine_.Root().string(), std::string("/proc/self/mem")}) {
        SCOPED_TRACE(unreadable);
        EXPECT_EQ(KxTest::RunTool("kxdesktop", {"send-data", "KxToolTarget", "2", unreadable}, &output), 1);
        EXPECT_EQ(output, "kxdesktop: cannot read " + unreadable + ": not a readable regular file\n");
    }
    std::lock_guard lock(mutex);
    // One block in all: the two unreadable paths must not have sent an empty or partial one.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, "twelve bytes");
}

TEST_F(WindowTest, MalformedDatagramsAreDroppedAndReported)
{
    ProblemLog problems;
    MessageLog log;
    Hwnd hwnd = CreateMessageWindow("KxGarbage", "", LoggingProc(log));
    ASSERT_NE(hwnd, 0u);
    // The published entry holds the name of the socket on which this process takes messages; the
    // test writes to it directly and bypasses PostMessage.
    auto entry = DesktopStore::Read(hwnd);
    ASSERT_TRUE(entry);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name goes behind a leading zero byte, which on Linux marks an abstract socket address
    // that has no file.
    std::memcpy(addr.sun_path + 1, entry->socketName.data(), entry->socketName.size());
    // For an abstract address the length decides where the name ends. It counts the zero byte and
    // the name but not the rest of sun_path, whose zeros would otherwise become part of the name.
    socklen_t addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + entry->socketName.size());
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);

    // A post record is {magic, kind, hwnd, message, flags, wParam, lParam, dwData, cbData, reserved}.
    struct Record {
        // Narrow fields come in pairs, so the record has no padding: seven groups of 8 bytes, 56
        // in all. The defaults describe a valid post, and each bad record below spoils one thing
        // in a copy.
        std::uint32_t magic = 0x314D584B, kind = 1;
        std::uint64_t hwnd;
        std::uint32_t message = WM_TEST, flags = 0;
        std::uint64_t wParam = 0;
        std::int64_t lParam = 0;
        std::uint64_t dwData = 0;
        std::uint32_t cbData = 0, reserved = 0;
    };
    Record good{};
    good.hwnd = hwnd;
    Record wrongMagic = good;
    wrongMagic.magic = 0xdeadbeef;
    Record wrongKind = good;
    wrongKind.kind = 99;
    Record dataWithoutReply = good;
    dataWithoutReply.kind = 2;
    Record otherProcess = good;
    // Process id 1 in the upper half and window 1 in the lower: a handle that does not belong to
    // the process that gets the datagram.
    otherProcess.hwnd = (static_cast<Hwnd>(1) << 32) | 1;
    std::string longer(reinterpret_cast<const char*>(&good), sizeof good);
    longer += "trailing";
    const std::vector<std::string> garbage = {
        "x",
        std::string(1000, '\xff'),
        std::string(reinterpret_cast<const char*>(&wrongMagic), sizeof wrongMagic),
        std::string(reinterpret_cast<const char*>(&wrongKind), sizeof wrongKind),
        std::string(reinterpret_cast<const char*>(&dataWithoutReply), sizeof dataWithoutReply),
        std::string(reinterpret_cast<const char*>(&otherProcess), sizeof otherProcess),
        longer,
        std::string(reinterpret_cast<const char*>(&good), sizeof good - 1),
    };
    // A datagram is sent whole or not at all, so comparing the result with the size is enough. All
    // of these are sent before this thread starts to pump.
    for (const auto& g : garbage)
        ASSERT_EQ(::sendto(sock, g.data(), g.size(), 0, reinterpret_cast<sockaddr*>(&addr), addrLen),
                  static_cast<ssize_t>(g.size()));
    // A good one behind them still arrives.
    good.wParam = 99;
    ASSERT_EQ(::sendto(sock, &good, sizeof good, 0, reinterpret_cast<sockaddr*>(&addr), addrLen),
              static_cast<ssize_t>(sizeof good));
    ::close(sock);

    ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TEST) >= 1; }));
    auto seen = log.Snapshot();
    EXPECT_EQ(log.Count(WM_TEST), 1u);
    // One report for each bad datagram: a missing one would mean a silent drop, an extra one a
    // valid datagram refused.
    EXPECT_EQ(problems.CountContaining("dropped"), garbage.size());
    EXPECT_TRUE(IsWindow(hwnd));
    DestroyWindow(hwnd);
}

// --- messages that come only with a data block -------------------------------------

// A handler taking data blocks (DataProc) that logs every message.
WindowProc LoggingDataProc(MessageLog& log, std::mutex& mutex, std::vector<Received>& received)
{
    // The inner handler is copied into the lambda, while the log, mutex and list stay references.
    // Logging comes first, so a message that DataProc ignores is recorded too.
    auto data = DataProc(mutex, received);
    return [&log, data](Hwnd h, std::uint32_t m, WParam w, LParam l) {
        log.Add(Msg{h, m, w, l});
        return data(h, m, w, l);
    };
}

TEST_F(WindowTest, CopyDataIsNeverPosted)
{
    ProblemLog problems;
    MessageLog log;
    Hwnd here = CreateMessageWindow("KxNoCopyDataPost", "", LoggingProc(log));
    ASSERT_NE(here, 0u);
    WindowThread other("KxNoCopyDataPostThread", nullptr);
    PeerWindow peer({"window", "KxNoCopyDataPostPeer"});
    ASSERT_NE(peer.hwnd, 0u);

    // The four targets take different routes: the calling thread's queue, a window of this thread,
    // one of another thread and one of another process. The refusal must come before the routes
    // part.
    for (Hwnd target : {Hwnd{0}, here, other.Handle(), peer.hwnd}) {
        SCOPED_TRACE(Hex(target));
        EXPECT_FALSE(PostMessage(target, WM_COPYDATA, 0x8007, 0x10));
    }
    EXPECT_EQ(BroadcastMessage(WM_COPYDATA, 0x8007, 0x10), 0);
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"post", "KxNoCopyDataPost", "0x4A", "0x8007", "0x10"}), 1);
    // At least four, one for each target in the loop; the broadcast may add reports of its own.
    EXPECT_GE(problems.CountContaining("refused to post WM_COPYDATA"), 4u);
    Msg msg;
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_EQ(log.Count(WM_COPYDATA), 0u);

    // The peer's handler reads lParam as a data block: it is still there to close.
    ASSERT_TRUE(PostMessage(peer.hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(peer.process.Wait(kLongMs), 0);
    DestroyWindow(here);
}

TEST_F(WindowTest, DataMessagesPostedByAnotherProcessNeverReachTheHandler)
{
    constexpr std::uint32_t kDataMessage = 0x8007;
    ProblemLog problems;
    MessageLog log;
    std::mutex mutex;
    std::vector<Received> received;
    auto data = LoggingDataProc(log, mutex, received);
    // Its own thread takes the messages while peers write to its socket.
    WindowThread owner("KxDataMessages", [&](Hwnd h, std::uint32_t m, WParam w, LParam l) {
        // Declared during WM_CREATE, before the thread's loop can take a first message. If
        // declaring fails, -1 refuses the window and the test stops at handle 0.
        if (m == WM_CREATE && !SetDataMessages(h, {kDataMessage}))
            return LResult{-1};
        return data(h, m, w, l);
    });
    const Hwnd hwnd = owner.Handle();
    ASSERT_NE(hwnd, 0u);
    EXPECT_FALSE(SetDataMessages(hwnd + 1000, {kDataMessage}));

    // Parameters a handler reading a pointer would trip over.
    const std::vector<std::string> lParams = {"0", "0x10", "0x41414140", "-1", "0xffffffff"};
    struct Case {
        const char* name;
        const char* command;
        std::uint32_t message;
        // The sender's exit code. It is 1 where its own PostMessage refuses WM_COPYDATA, and 0
        // where the datagrams go out and the receiver has to drop them.
        int exitCode;
    };
    const Case cases[] = {
        {"WM_COPYDATA written past PostMessage", "post-raw", WM_COPYDATA, 0},
        {"a declared message written past PostMessage", "post-raw", kDataMessage, 0},
        {"a declared message through PostMessage", "post", kDataMessage, 0},
        {"WM_COPYDATA through PostMessage, refused by the sender", "post", WM_COPYDATA, 1},
    };
    // A running total, since the log keeps the posts of earlier rounds: round n waits until n of
    // them are there.
    size_t sentinels = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{c.command, Hex(hwnd), std::to_string(c.message), "7"};
        args.insert(args.end(), lParams.begin(), lParams.end());
        PeerProcess hostile("kx_test_peer", args);
        ASSERT_EQ(hostile.Wait(kLongMs), c.exitCode);
        // A post behind them from another process still arrives, and only it.
        PeerProcess next("kx_test_peer", {"post", Hex(hwnd), std::to_string(WM_TEST), std::to_string(++sentinels), "0"});
        ASSERT_EQ(next.Wait(kLongMs), 0);
        // The marker post comes last, so once it is logged the datagrams before it have been
        // taken. Only then do the two zero counts below prove anything.
        ASSERT_TRUE(log.WaitFor(WM_TEST, sentinels));
        EXPECT_EQ(log.Count(kDataMessage), 0u);
        EXPECT_EQ(log.Count(WM_COPYDATA), 0u);
    }
    // Three of the four cases reach the receiver, with five parameters each, which makes 15
    // reports. In the fourth the sender refuses, and its reports stay in its own process.
    EXPECT_EQ(problems.CountContaining("comes only with a data block"), 3 * lParams.size());

    // The declared message still comes with its data.
    PeerProcess sender("kx_test_peer", {"send-data", Hex(hwnd), std::to_string(kDataMessage), "with data"});
    // The block holds 9 bytes and its wParam is 0x8007, or 32775, so the answer is 32,775,000 + 9.
    EXPECT_EQ(sender.ReadLine(), std::to_string(1000 * kDataMessage + 9));
    EXPECT_EQ(sender.Wait(kLongMs), 0);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        // A data message arrives as WM_COPYDATA with its number in wParam. The log therefore still
        // has no entry for kDataMessage itself, and the wait at the end of the test can ask for
        // the first one.
        EXPECT_EQ(received[0].wParam, kDataMessage);
        EXPECT_EQ(received[0].data, "with data");
    }

    // This process is trusted with its own posts.
    ASSERT_TRUE(PostMessage(hwnd, kDataMessage, 0, 0));
    EXPECT_TRUE(log.WaitFor(kDataMessage, 1));
}

// 100,000 equal datagrams of a message that only comes with data, written to
// the window's socket by another process: none reaches the handler, each is
// reported, and the debug output holds the report once with its count.
TEST_F(WindowTest, AFloodOfEqualRefusedDatagramsAddsTwoDebugLines)
{
    constexpr int kDatagrams = 100'000;
    ProblemLog problems;
    MessageLog log;
    WindowThread owner("KxCopyDataFlood", LoggingProc(log));
    const Hwnd hwnd = owner.Handle();
    ASSERT_NE(hwnd, 0u);
    PeerProcess flood("kx_test_peer", {"post-raw-burst", Hex(hwnd), std::to_string(WM_COPYDATA), std::to_string(kDatagrams)});
    ASSERT_EQ(flood.Wait(-1), 0);
    // A post behind them arrives once every datagram was taken.
    PeerProcess next("kx_test_peer", {"post", Hex(hwnd), std::to_string(WM_TEST), "1", "0"});
    ASSERT_EQ(next.Wait(kLongMs), 0);
    // The marker is written after the flood has ended, so its arrival means that the receiver has
    // worked through all the datagrams.
    ASSERT_TRUE(log.WaitFor(WM_TEST, 1));
    EXPECT_EQ(log.Count(WM_COPYDATA), 0u);

    // This call also flushes the debug output. It has to come before the lines and the log file
    // are read, or the repeat count could still be missing from both.
    EXPECT_EQ(problems.CountContaining("comes only with a data block"), size_t{kDatagrams});
    const auto lines = problems.Lines();
    // One full report and one count: 1 + 99,999 makes the 100,000 datagrams.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("dropped message 0x4a posted to window " + Hex(hwnd)), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Last message repeated 99999 more times\n");
    const std::string output = ReadFile(machine_.Root() / "debug" / "output.log").value_or("");
    // The log file must be folded in the same way as what the hook received, so that a flood does
    // not make the file grow with every datagram.
    EXPECT_EQ(output, lines[0] + lines[1]);
}

// One end of a socket pair passed along with a datagram as its reply
// descriptor; the test keeps the other end to see what the receiver did.
class ReplyPair {
public:
    ReplyPair()
    {
        int pair[2] = {-1, -1};
        // A stream pair, because closing the far end then shows up as an end of stream, which
        // ClosedUnanswered looks for. If the call fails, both ends stay -1.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            mine_ = pair[0];
            theirs_ = pair[1];
        }
    }
    ~ReplyPair()
    {
        ::close(mine_);
        ::close(theirs_);
    }
    // A copy would close the same two descriptors a second time, by when their numbers may belong
    // to something else.
    ReplyPair(const ReplyPair&) = delete;
    ReplyPair& operator=(const ReplyPair&) = delete;

    int Theirs() const { return theirs_; }
    // After the datagram went: only the receiver holds that end now.
    void Passed()
    {
        ::close(theirs_);
        // Makes the destructor skip this end: its number may have been given to another descriptor
        // in the meantime.
        theirs_ = -1;
    }
    // The receiver closed its end without an answer.
    bool ClosedUnanswered() const
    {
        char c;
        // A result of 0 means end of stream, which needs all copies of the other end closed;
        // Passed() must therefore have been called first. An end that is still open gives -1 and a
        // written answer gives 1, so both come out as false.
        return ::recv(mine_, &c, 1, MSG_DONTWAIT) == 0;
    }
    std::optional<LResult> Answer() const
    {
        LResult result = 0;
        // Doesn't wait, so the caller must know that the handler has already run. Anything but a
        // complete LResult counts as no answer.
        if (::recv(mine_, &result, sizeof result, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof result))
            return std::nullopt;
        return result;
    }

private:
    int mine_ = -1;
    int theirs_ = -1;
};

TEST_F(WindowTest, HostileDatagramsAreDroppedWithTheirDescriptors)
{
    ProblemLog problems;
    MessageLog log;
    std::mutex mutex;
    std::vector<Received> received;
    // Its own thread takes the datagrams: a receiver's socket holds only a few.
    WindowThread owner("KxHostileDatagrams", LoggingDataProc(log, mutex, received));
    const Hwnd hwnd = owner.Handle();
    ASSERT_NE(hwnd, 0u);
    KxTest::RawWindowSocket socket(hwnd);
    ASSERT_TRUE(socket.Valid());

    using KxTest::RawWindowSocket;
    const WindowWire::Record post = RawWindowSocket::Post(hwnd, WM_TEST, 0, 0);
    // Starts from a valid post and changes the kind, size or flags, so that each case is refused
    // for the fault it names.
    auto with = [&post](std::uint32_t kind, std::uint32_t cbData, std::uint32_t flags = 0) {
        WindowWire::Record r = post;
        r.kind = kind;
        r.cbData = cbData;
        r.flags = flags;
        return r;
    };
    // A data record as SendData would describe it. On its own it lacks the reply descriptor and
    // the bytes, which the cases add or leave out.
    auto block = [&with](std::uint32_t cbData, std::uint32_t flags = 0) {
        WindowWire::Record r = with(WindowWire::kData, cbData, flags);
        r.message = WM_COPYDATA;
        return r;
    };
    constexpr std::uint32_t kInMemFile = WindowWire::kDataInMemFile;
    int memFile = ::memfd_create("kx-test", MFD_CLOEXEC);
    ASSERT_GE(memFile, 0);
    // Ten bytes, so the case that announces 100 finds the file too short, while those that
    // announce 4 fail for another reason.
    ASSERT_EQ(::write(memFile, "0123456789", 10), 10);
    // A pipe is a valid descriptor but has no size to check against the announced one, so it must
    // be turned down as a memory file.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);

    struct Case {
        const char* name;
        std::string bytes;
        bool withReply; // a reply descriptor goes first
        std::vector<int> more;
    };
    // One byte above the inline limit, all of it really sent and announced correctly, so nothing
    // but the size is wrong.
    const std::string oversized(WindowWire::kInlineDataLimit + 1, 'o');
    const Case cases[] = {
        {"empty datagram", "", false, {}},
        {"post with a descriptor", RawWindowSocket::Bytes(post), true, {}},
        {"post announcing data", RawWindowSocket::Bytes(with(WindowWire::kPost, 4), "abcd"), false, {}},
        {"post with unknown flags", RawWindowSocket::Bytes(with(WindowWire::kPost, 0, 2)), false, {}},
        {"unknown kind", RawWindowSocket::Bytes(with(7, 0)), true, {}},
        {"data shorter than announced", RawWindowSocket::Bytes(block(10), "abcde"), true, {}},
        {"data longer than announced", RawWindowSocket::Bytes(block(0), "abcdefgh"), true, {}},
        {"data without a reply descriptor", RawWindowSocket::Bytes(block(3), "abc"), false, {}},
        {"inline data with a second descriptor", RawWindowSocket::Bytes(block(3), "abc"), true, {memFile}},
        {"data with unknown flags", RawWindowSocket::Bytes(block(3, 0x80), "abc"), true, {}},
        {"data beyond the largest block", RawWindowSocket::Bytes(block(kMaxSendDataSize + 1, kInMemFile)), true, {memFile}},
        {"memory file shorter than announced", RawWindowSocket::Bytes(block(100, kInMemFile)), true, {memFile}},
        {"a pipe for a memory file", RawWindowSocket::Bytes(block(4, kInMemFile)), true, {pipeFds[0]}},
        {"memory file missing", RawWindowSocket::Bytes(block(4, kInMemFile)), true, {}},
        {"memory file and inline bytes", RawWindowSocket::Bytes(block(4, kInMemFile), "abcd"), true, {memFile}},
        {"more descriptors than any datagram takes", RawWindowSocket::Bytes(block(3), "abc"), true,
         {memFile, memFile, memFile, memFile}},
        {"larger than any datagram", RawWindowSocket::Bytes(block(oversized.size()), oversized), true, {}},
    };
    std::vector<std::unique_ptr<ReplyPair>> replies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> fds = c.more;
        if (c.withReply) {
            replies.push_back(std::make_unique<ReplyPair>());
            // The reply descriptor has to be the first one; the extra descriptors follow it.
            fds.insert(fds.begin(), replies.back()->Theirs());
        }
        ASSERT_TRUE(socket.Send(c.bytes, fds));
        if (c.withReply)
            replies.back()->Passed();
    }
    // Well-formed ones behind them still arrive.
    ReplyPair good;
    ASSERT_TRUE(socket.Send(RawWindowSocket::Bytes(block(4), "fine"), {good.Theirs()}));
    good.Passed();
    // The last datagram, sent behind both the bad ones and the good block. Its arrival shows that
    // the others have been dealt with.
    ASSERT_TRUE(socket.Send(RawWindowSocket::Bytes(RawWindowSocket::Post(hwnd, WM_TEST, 99, 0))));
    ::close(memFile);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    ASSERT_TRUE(log.WaitFor(WM_TEST, 1));
    EXPECT_EQ(problems.CountContaining("dropped"), std::size(cases));
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_TRUE(replies[i]->ClosedUnanswered()) << i;
    // Four bytes with wParam 0 give 4. The handler has answered by now, because the later post has
    // already been logged.
    EXPECT_EQ(good.Answer(), 4);
    auto seen = log.Snapshot();
    auto posted = std::find_if(seen.begin(), seen.end(), [](const Msg& m) { return m.message == WM_TEST; });
    ASSERT_NE(posted, seen.end());
    EXPECT_EQ(posted->wParam, 99u);
    EXPECT_EQ(log.Count(WM_TEST), 1u);
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, "fine");
}

// --- the desktop ---------------------------------------------------------------

TEST_F(WindowTest, DesktopListsWindowsOldestFirstAndFindsThem)
{
    // One handler for all three windows, since this test is about the desktop's list and not about
    // messages.
    auto noop = [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; };
    Hwnd first = CreateMessageWindow("KxDeskA", "one", noop);
    Hwnd second = CreateMessageWindow("KxDeskB", "two", noop);
    Hwnd third = CreateMessageWindow("KxDeskA", "three", noop);
    ASSERT_TRUE(first && second && third);

    auto windows = EnumWindows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].hwnd, first);
    EXPECT_EQ(windows[1].hwnd, second);
    EXPECT_EQ(windows[2].hwnd, third);

    struct Lookup {
        std::string className;
        std::optional<std::string> title;
        std::optional<Hwnd> expected;
    };
    // Without a title the oldest window of the class is found, here "one" and not "three". Class
    // names must match whole and in the same case, so neither "kxdeska" nor the beginning "KxDesk"
    // finds anything.
    const Lookup lookups[] = {
        {"KxDeskA", std::nullopt, first},
        {"KxDeskA", "three", third},
        {"KxDeskB", "two", second},
        {"KxDeskB", "one", std::nullopt},
        {"kxdeska", std::nullopt, std::nullopt},
        {"KxDesk", std::nullopt, std::nullopt},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.className + " / " + l.title.value_or("(any title)"));
        EXPECT_EQ(FindWindow(l.className, l.title), l.expected);
    }
    for (Hwnd h : {first, second, third})
        DestroyWindow(h);
    EXPECT_TRUE(EnumWindows().empty());
}

TEST_F(WindowTest, PropertiesTitleAndVisibilityArePublished)
{
    WindowThread owner("KxPublished", nullptr);
    Hwnd hwnd = owner.Handle();
    // Changed from this thread, which does not own the window.
    EXPECT_TRUE(SetWindowProperty(hwnd, "Answer", 42));
    EXPECT_TRUE(SetWindowProperty(hwnd, "Negative", -5));
    EXPECT_TRUE(SetWindowProperty(hwnd, "With spaces = odd", 1));
    EXPECT_TRUE(SetWindowProperty(hwnd, "Gone", 3));
    EXPECT_TRUE(RemoveWindowProperty(hwnd, "Gone"));
    EXPECT_FALSE(RemoveWindowProperty(hwnd, "Gone"));
    EXPECT_FALSE(SetWindowProperty(hwnd, "", 1));
    // A line break and quotes, because both the record and the tool's listing are line based and
    // have to escape them.
    EXPECT_TRUE(SetWindowTitle(hwnd, "Line one\nline \"two\""));
    EXPECT_TRUE(SetWindowVisible(hwnd, true));

    auto entry = DesktopStore::Read(hwnd);
    ASSERT_TRUE(entry);
    const std::map<std::string, std::int64_t> expected{{"Answer", 42}, {"Negative", -5}, {"With spaces = odd", 1}};
    EXPECT_EQ(entry->info.properties, expected);
    EXPECT_EQ(entry->info.title, "Line one\nline \"two\"");
    EXPECT_TRUE(entry->info.visible);
    EXPECT_EQ(entry->info.processId, CurrentProcessId());
    EXPECT_EQ(entry->threadId, owner.ThreadId());

    // Another process sees the same.
    std::string listing;
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"list"}, &listing), 0);
    EXPECT_NE(listing.find(Hex(hwnd)), std::string::npos) << listing;
    EXPECT_NE(listing.find("visible"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"Answer\"=42"), std::string::npos) << listing;
    // The listing shows the break as a backslash and an n, and puts a backslash before each quote.
    // That keeps the window on one line, which the count below checks.
    EXPECT_NE(listing.find("\"Line one\\nline \\\"two\\\"\""), std::string::npos) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << "one line per window";

    EXPECT_TRUE(SetWindowVisible(hwnd, false));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(DesktopStore::Read(hwnd)->info.visible);
}

TEST_F(WindowTest, WindowsOfAnotherProcessAreSeenHere)
{
    // The peer sets its title, visibility and properties before it reports ready. Flags is given
    // as 0x10 and must be read here as 16.
    PeerWindow peer({"window", "KxPeerShown", "title=Peer title", "visible", "prop=Mode=3", "prop=Flags=0x10"});
    ASSERT_NE(peer.hwnd, 0u);
    EXPECT_EQ(FindWindow("KxPeerShown"), peer.hwnd);
    EXPECT_EQ(FindWindow("KxPeerShown", std::string("Peer title")), peer.hwnd);
    EXPECT_TRUE(IsWindow(peer.hwnd));
    EXPECT_TRUE(IsWindowVisible(peer.hwnd));
    EXPECT_EQ(GetWindowProperty(peer.hwnd, "Mode"), 3);
    EXPECT_EQ(GetWindowProperty(peer.hwnd, "Flags"), 16);
    EXPECT_FALSE(GetWindowProperty(peer.hwnd, "Missing"));
    auto info = GetWindowInfo(peer.hwnd);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->className, "KxPeerShown");
    EXPECT_EQ(info->title, "Peer title");
    EXPECT_EQ(info->processId, peer.process.Pid());
    // Only the owner process changes its windows.
    EXPECT_FALSE(SetWindowProperty(peer.hwnd, "Mode", 4));
    EXPECT_FALSE(SetWindowTitle(peer.hwnd, "mine"));
    EXPECT_FALSE(DestroyWindow(peer.hwnd));

    PostMessage(peer.hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(peer.process.Wait(kLongMs), 0);
    EXPECT_FALSE(FindWindow("KxPeerShown"));
}

TEST_F(WindowTest, EntriesOfADeadProcessAreIgnoredAndRemoved)
{
    // Reaped, or a zombie: killed, its exit not yet collected by its parent.
    for (const bool reaped : {true, false}) {
        SCOPED_TRACE(reaped ? "reaped" : "not reaped");
        PeerWindow peer({"window", "KxPeerKilled"});
        ASSERT_NE(peer.hwnd, 0u);
        // Worked out from the handle while the peer is alive. The file itself is watched because
        // the calls below are expected to delete it.
        auto entryPath = DesktopStore::EntryPath(DesktopStore::WindowsDir(), peer.hwnd);
        ASSERT_TRUE(std::filesystem::exists(entryPath));
        const int pid = peer.process.Pid();
        // Read while the process still runs, so that the later check with a stamp fails because of
        // the exit and not because of a wrong stamp.
        const std::string stamp = ProcessStartStamp(pid);
        peer.process.Kill();
        if (reaped) {
            peer.process.Wait(kLongMs);
        } else {
            siginfo_t info{};
            // WNOWAIT waits for the exit but leaves the zombie in place, so its id and /proc entry
            // still exist during the checks.
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
            const auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
            // The state follows the command name's closing bracket, and Z stands for a zombie. A
            // mere check whether the process id exists would still call it alive.
            ASSERT_NE(stat.find(") Z "), std::string::npos) << stat;
            EXPECT_FALSE(ProcessAlive(pid));
            EXPECT_FALSE(ProcessAlive(pid, stamp));
        }
        ASSERT_TRUE(std::filesystem::exists(entryPath)) << "a killed process leaves its entry behind";

        EXPECT_FALSE(IsWindow(peer.hwnd));
        EXPECT_FALSE(PostMessage(peer.hwnd, WM_TEST, 0, 0));
        EXPECT_FALSE(FindWindow("KxPeerKilled"));
        EXPECT_TRUE(EnumWindows().empty());
        // Looking a window up also cleans the folder: the dead owner can no longer do it.
        EXPECT_FALSE(std::filesystem::exists(entryPath));
    }
}

TEST_F(WindowTest, EntriesOfAnEarlierRunOfAProcessIdAreIgnoredAndRemoved)
{
    // Live processes that got the id of a killed window owner: this one and a peer.
    PeerProcess other("kx_test_peer", {"event-create", "KxStandIn"});
    ASSERT_TRUE(other.WaitReady());
    const std::string stamp = ProcessStartStamp(CurrentProcessId());
    const std::string otherStamp = ProcessStartStamp(other.Pid());
    // The stamp has two parts, the boot before the slash and the start time in ticks behind it.
    // Two processes of one boot share the first part, and the second tells runs of the same
    // process id apart.
    const auto slash = stamp.find('/');
    ASSERT_NE(slash, std::string::npos) << stamp;
    ASSERT_FALSE(otherStamp.empty());
    EXPECT_EQ(otherStamp.substr(0, slash), stamp.substr(0, slash)) << "one boot";

    // Writes a desktop entry by hand as a process with the given id would have left it. The upper
    // half of the handle holds the same id, as Parse demands.
    auto publish = [](int pid, std::uint32_t serial, const std::string& started) {
        DesktopStore::Entry entry;
        entry.info.hwnd = (static_cast<Hwnd>(pid) << 32) | serial;
        entry.info.className = "KxEarlierRun";
        entry.info.processId = pid;
        entry.socketName = "kx-earlier-run";
        entry.processStart = started;
        auto path = DesktopStore::EntryPath(DesktopStore::WindowsDir(), entry.info.hwnd);
        EXPECT_TRUE(WriteFileAtomic(path, DesktopStore::Format(entry)));
        return entry.info.hwnd;
    };
    // Parsed as a number so that one case can be exactly one tick off, the smallest difference
    // that must still count as another run.
    const std::uint64_t ticks = std::stoull(stamp.substr(slash + 1));
    struct Case {
        const char* name;
        int pid;
        std::string started;
    };
    const Case cases[] = {
        {"this process, another start time", CurrentProcessId(), stamp.substr(0, slash + 1) + std::to_string(ticks + 1)},
        {"this process, another boot", CurrentProcessId(), "00000000-0000-0000-0000-000000000000" + stamp.substr(slash)},
        {"this process, written without its start", CurrentProcessId(), ""},
        {"a peer, the start time of this process", other.Pid(), stamp},
    };
    std::uint32_t serial = 0x7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new serial gives each case its own handle and file, so nothing left by one case can
        // hide the result of the next.
        Hwnd hwnd = publish(c.pid, ++serial, c.started);
        EXPECT_FALSE(FindWindow("KxEarlierRun"));
        EXPECT_FALSE(std::filesystem::exists(DesktopStore::EntryPath(DesktopStore::WindowsDir(), hwnd)));
    }
    // Reached by its handle, such an entry goes too.
    Hwnd stale = publish(other.Pid(), ++serial, stamp);
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(PostMessage(stale, WM_TEST, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(DesktopStore::EntryPath(DesktopStore::WindowsDir(), stale)));

    // The run that wrote it is found.
    Hwnd live = publish(other.Pid(), ++serial, otherStamp);
    EXPECT_EQ(FindWindow("KxEarlierRun"), live);
    EXPECT_TRUE(IsWindow(live));
    // Written by this test and not by the peer, so the peer would not remove it.
    std::filesystem::remove(DesktopStore::EntryPath(DesktopStore::WindowsDir(), live));
}

TEST_F(WindowTest, StartStampReadsPastAnAwkwardCommandName)
{
    // A thread's /proc entry has the same layout as a process's; its
    // command name may hold what separates the fields.
    Event done(true, false);
    std::promise<int> started;
    std::thread thread([&] {
        started.set_value(static_cast<int>(CurrentThreadId()));
        done.Wait();
    });
    const int tid = started.get_future().get();
    const std::string before = ProcessStartStamp(tid);
    // Linux allows 15 characters here and this name has 13. It holds a closing bracket, spaces and
    // numbers, so a reader that stops at the first bracket would take part of the name for the
    // fields behind it.
    ASSERT_EQ(::pthread_setname_np(thread.native_handle(), ") 1 2 3 (4 5)"), 0);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ProcessStartStamp(tid), before);
    EXPECT_TRUE(ProcessAlive(tid, before));
    EXPECT_EQ(ProcessStartStamp(-1), "");
    // An empty stamp does not match even a live process. Entries written without a start time are
    // therefore treated as stale, as the test above expects.
    EXPECT_FALSE(ProcessAlive(CurrentProcessId(), ""));
    done.Set();
    thread.join();
}

TEST_F(WindowTest, AProcessLeavingThroughExitTakesItsWindowsAlong)
{
    // The peer's window lives on a thread that is still running at exit().
    PeerWindow peer({"window", "KxPeerExits", "on-thread"});
    ASSERT_NE(peer.hwnd, 0u);
    auto entryPath = DesktopStore::EntryPath(DesktopStore::WindowsDir(), peer.hwnd);
    ASSERT_TRUE(std::filesystem::exists(entryPath));
    ASSERT_TRUE(PostMessage(peer.hwnd, WM_CLOSE, 0, 0));
    ASSERT_EQ(peer.process.Wait(kLongMs), 0);
    // A killed process leaves its entry for others to clear away; one that goes through exit() has
    // to remove it itself, even for a window on another thread.
    EXPECT_FALSE(std::filesystem::exists(entryPath));
}

TEST_F(WindowTest, MalformedEntriesAreIgnored)
{
    ProblemLog problems;
    auto dir = DesktopStore::WindowsDir();
    // The first file has the name of an entry but not its content, so it is reported. The second
    // does not look like an entry at all. Neither may keep the real window from being listed.
    ASSERT_TRUE(WriteFileAtomic(dir / "00000001deadbeef.window", "not a window\n"));
    ASSERT_TRUE(WriteFileAtomic(dir / "notes.txt", "ignored\n"));
    Hwnd hwnd = CreateMessageWindow("KxBesideGarbage", "", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; });
    auto windows = EnumWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].hwnd, hwnd);
    EXPECT_GE(problems.CountContaining("malformed desktop entry"), 1u);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, EntryFormatKeepsAwkwardText)
{
    DesktopStore::Entry entry;
    // 4321 is 0x10e1, the upper half of the handle in the broken samples below. The handle and the
    // process id have to agree for an entry to be accepted.
    entry.info.hwnd = (static_cast<Hwnd>(4321) << 32) | 7;
    entry.info.className = "Class\\with\ttabs";
    entry.info.title = "multi\nline\r\x01title";
    entry.info.processId = 4321;
    entry.info.visible = true;
    // A line break as a name and the largest 64-bit value: names need escaping just as text does,
    // and numbers must keep their full range.
    entry.info.properties = {{"a b", -1}, {"\n", 9223372036854775807LL}};
    entry.threadId = 4322;
    entry.socketName = "kx-socket";
    entry.created = 123;
    // Goes through text and back, so escaping and unescaping are tested as a pair. The test does
    // not fix the exact text written.
    auto parsed = DesktopStore::Parse(DesktopStore::Format(entry));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->info.className, entry.info.className);
    EXPECT_EQ(parsed->info.title, entry.info.title);
    EXPECT_EQ(parsed->info.properties, entry.info.properties);
    EXPECT_EQ(parsed->info.hwnd, entry.info.hwnd);
    EXPECT_TRUE(parsed->info.visible);
    EXPECT_EQ(parsed->threadId, 4322u);
    EXPECT_EQ(parsed->socketName, "kx-socket");
    EXPECT_EQ(parsed->created, 123);

    const char* const broken[] = {
        "",
        "kx-window 2\n",
        "kx-window 1\nclass C\npid 4321\nsocket s\n",                         // no handle
        "kx-window 1\nhwnd 0x000010e100000007\nclass C\npid 1\nsocket s\n",   // handle of another process
        "kx-window 1\nhwnd 0x000010e100000007\nclass C\npid 4321\nsocket s\nvisible maybe\n",
        "kx-window 1\nhwnd 0x000010e100000007\nclass C\npid 4321\nsocket s\nprop x\n",
        "kx-window 1\nhwnd 0x000010e100000007\nclass bad\\q\npid 4321\nsocket s\n",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        // Apart from the first two, the samples are complete but for one fault. Parse must reject
        // the whole entry and not return one with defaults filled in.
        EXPECT_FALSE(DesktopStore::Parse(text));
    }
}

TEST_F(WindowTest, BroadcastReachesEveryTopLevelWindow)
{
    MessageLog log;
    Hwnd a = CreateMessageWindow("KxBroadcastA", "", LoggingProc(log));
    Hwnd b = CreateMessageWindow("KxBroadcastB", "", LoggingProc(log));
    // A message-only window isn't on the desktop. It is expected in neither count below.
    Hwnd hidden = CreateMessageWindow("KxBroadcastMsgOnly", "", LoggingProc(log), false);
    auto recordFile = machine_.Root() / "broadcast-record.txt";
    PeerWindow peer({"window", "KxBroadcastPeer", "record=" + recordFile.string()});
    ASSERT_NE(peer.hwnd, 0u);

    // The two windows here and the peer's make three. The tool's broadcast must come to the same
    // number when it is sent from another process.
    EXPECT_EQ(BroadcastMessage(WM_TEST, 1, 2), 3);
    std::string output;
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"broadcast", std::to_string(WM_TEST), "3", "4"}, &output), 0);
    EXPECT_EQ(output, "posted to 3 windows\n");

    // Two visible broadcasts to two windows of this thread make four messages. The peer's pair
    // goes to its record file.
    ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TEST) >= 4; }));
    for (Hwnd h : {a, b}) {
        auto all = log.Snapshot();
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const Msg& m) { return m.hwnd == h && m.message == WM_TEST; }), 2);
    }
    PostMessage(peer.hwnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(peer.process.Wait(kLongMs), 0);
    EXPECT_EQ(ReadFile(recordFile), std::to_string(WM_TEST) + " 1 2\n" + std::to_string(WM_TEST) + " 3 4\n");
    for (Hwnd h : {a, b, hidden})
        DestroyWindow(h);
}

// A library that carries its own copy of the platform layer posts to the
// program's windows through their sockets: this process's windows get it too.
TEST_F(WindowTest, BroadcastThroughTheDesktopReachesThisProcesssWindowsToo)
{
    MessageLog log;
    Hwnd a = CreateMessageWindow("KxSocketBroadcastA", "", LoggingProc(log));
    Hwnd b = CreateMessageWindow("KxSocketBroadcastB", "", LoggingProc(log));
    Hwnd hidden = CreateMessageWindow("KxSocketBroadcastMsgOnly", "", LoggingProc(log), false);

    // Two and not three: a window that is missing from the desktop has no entry to be found by.
    // Delivery goes through the socket, so the messages arrive only while this thread pumps.
    EXPECT_EQ(BroadcastMessageThroughDesktop(WM_TEST, 5, 6), 2);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TEST) >= 2; }));
    for (const Msg& m : log.Snapshot())
        if (m.message == WM_TEST) {
            EXPECT_TRUE(m.hwnd == a || m.hwnd == b);
            EXPECT_EQ(m.wParam, 5u);
            EXPECT_EQ(m.lParam, 6);
        }
    for (Hwnd h : {a, b, hidden})
        DestroyWindow(h);
}

// --- the kxdesktop tool ----------------------------------------------------------

TEST_F(WindowTest, KxdesktopRejectsBadUsage)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Code 2 is a usage error, 1 a well-formed command that failed, 0 success. 0x100000000 does
    // not fit a 32-bit message, and wParam takes no minus sign while lParam does. The largest
    // wParam and the smallest lParam are accepted as numbers, so that line ends with 1 because no
    // such window exists.
    const Case cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"list", "extra"}, 2},
        {{"post"}, 2},
        {{"post", "KxNone"}, 2},
        {{"post", "KxNone", "twelve"}, 2},
        {{"post", "KxNone", "0x100000000"}, 2},
        {{"post", "KxNone", "1", "-1"}, 2},
        {{"post", "KxNone", "1", "2", "3", "4"}, 2},
        {{"post", "KxNone", "0x"}, 2},
        {{"post", "KxNone", "1", "2", "3x"}, 2},
        {{"post", "KxNone", "1", "2", "-"}, 2},
        {{"post", "KxNone", "1", "99999999999999999999999"}, 2},
        {{"broadcast"}, 2},
        {{"broadcast", "1", "2", "3", "4"}, 2},
        {{"send-data", "KxNone", "1"}, 2},
        {{"send-data", "KxNone", "x", "file"}, 2},
        {{"set-event"}, 2},
        {{"set-event", ""}, 2},
        {{"post", "KxNone", "1"}, 1},
        {{"post", "KxNone", "0x401", "0xffffffffffffffff", "-9223372036854775808"}, 1},
        {{"send-data", "KxNone", "1", "/nonexistent/file"}, 1},
        {{"set-event", "KxNoSuchEvent"}, 1},
        {{"list"}, 0},
        {{"broadcast", "0x401"}, 0},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Quotes around each argument make an empty one visible in a failure message.
        for (const auto& a : c.args)
            joined += "'" + a + "' ";
        SCOPED_TRACE(joined);
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxdesktop", c.args, &output), c.exitCode) << output;
        if (c.exitCode == 2) {
            EXPECT_NE(output.find("usage:"), std::string::npos) << output;
        } else if (c.exitCode == 1) {
            // A search limited to position 0 gives 0 only if the output begins with the tool's
            // name.
            EXPECT_EQ(output.rfind("kxdesktop: ", 0), 0u) << output;
        }
    }
}

} // namespace
