#include "ui/common/UIThreadHelper.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/UIWait.h"
#include "platform/Window.h"
#include "ui/common/PageEvents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using UI_Common::UIThreadHelper;

// An application object with its event loop on a thread of its own, as the
// host's UI thread.
class UiThread {
public:
    UiThread()
    {
        std::promise<QCoreApplication*> ready;
        auto started = ready.get_future();
        thread_ = std::thread([&ready] {
            int argc = 1;
            char name[] = "kx_ui_thread";
            char* argv[] = {name, nullptr};
            QCoreApplication application(argc, argv);
            ready.set_value(&application);
            application.exec();
        });
        application_ = started.get();
    }
    ~UiThread()
    {
        QMetaObject::invokeMethod(application_, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        thread_.join();
    }
    template <typename F>
    void Run(F fn)
    {
        QMetaObject::invokeMethod(application_, fn, Qt::BlockingQueuedConnection);
    }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    std::thread thread_;
    QCoreApplication* application_ = nullptr;
};

// The owner's handler notes where it ran and what it saw.
struct Owner {
    std::atomic<int> calls{0};
    std::thread::id thread;
    EventArgs seen;
    int result = 7;
};

int OwnerHandler(const EventArgs* args)
{
    auto* owner = static_cast<Owner*>(args->context);
    owner->thread = std::this_thread::get_id();
    owner->seen = *args;
    ++owner->calls;
    return owner->result;
}

TEST(UIThreadHelperTest, WithoutAUiThreadTheEventIsDroppedQuietly)
{
    KxTest::CapturedLog log;
    Owner owner;
    UIThreadHelper bridge(&OwnerHandler, &owner);
    EventArgs args{0x8001, 1, 2, &bridge};
    EXPECT_EQ(UIThreadHelper::EventHandler(&args), 0);
    EXPECT_EQ(owner.calls, 0);
    EventArgs noBridge{0x8001, 1, 2, nullptr};
    EXPECT_EQ(UIThreadHelper::EventHandler(&noBridge), 0);
    EXPECT_EQ(UIThreadHelper::EventHandler(nullptr), 0);
    EXPECT_TRUE(log.Texts().empty());
}

TEST(UIThreadHelperTest, OwnersHandlerRunsOnTheUiThreadWithTheOwnerAsContext)
{
    UiThread ui;
    Owner owner;
    UIThreadHelper* bridge = nullptr;
    ui.Run([&] { bridge = new UIThreadHelper(&OwnerHandler, &owner); });

    // From the main thread: carried over, blocking until it ran.
    EventArgs args{0x8080, 3, -4, bridge};
    EXPECT_EQ(UIThreadHelper::EventHandler(&args), 0); // the owner's 7 stays with the owner
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.thread, ui.Id());
    EXPECT_EQ(owner.seen.eventId, 0x8080u);
    EXPECT_EQ(owner.seen.wParam, 3u);
    EXPECT_EQ(owner.seen.lParam, -4);
    EXPECT_EQ(owner.seen.context, &owner);

    // On the UI thread itself: called directly.
    int result = -99;
    ui.Run([&] { result = UIThreadHelper::EventHandler(&args); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(owner.calls, 2);
    EXPECT_EQ(owner.thread, ui.Id());

    // A bridge without a handler runs nothing.
    UIThreadHelper* empty = nullptr;
    ui.Run([&] { empty = new UIThreadHelper(nullptr, &owner); });
    EventArgs toEmpty{0x8080, 0, 0, empty};
    EXPECT_EQ(UIThreadHelper::EventHandler(&toEmpty), 0);
    EXPECT_EQ(owner.calls, 2);
    bool answered = true;
    ui.Run([&] { answered = empty->onEvent(&toEmpty); });
    EXPECT_FALSE(answered);

    ui.Run([&] {
        delete bridge;
        delete empty;
    });
}

TEST(UIThreadHelperTest, ABridgeOfAnEndedUiThreadIsRefused)
{
    Owner owner;
    UIThreadHelper* stale = nullptr;
    {
        UiThread first;
        first.Run([&] { stale = new UIThreadHelper(&OwnerHandler, &owner); });
    }
    KxTest::CapturedLog log;
    {
        UiThread second;
        EventArgs args{0x8080, 0, 0, stale};
        EXPECT_EQ(UIThreadHelper::EventHandler(&args), -1);
        EXPECT_EQ(UIThreadHelper::EventHandler(&args), -1);
        EXPECT_EQ(owner.calls, 0);
        int refusals = 0;
        for (const auto& line : log.WrittenTexts()) // each of a run counted
            if (line.find("UIThreadHelper was not created on the UI thread.") != std::string::npos)
                ++refusals;
        EXPECT_EQ(refusals, 2);
    }
    delete stale;
}

// A dispatch that began before a page went still holds the page's bridge:
// a handler running ahead of the page's deletes its events on the UI thread,
// and the dispatch then reaches the bridge, which must drop the event.
struct PageRemover {
    UiThread* ui;
    UI_Common::PageEvents* events;
    static int Handle(const EventArgs* args)
    {
        auto* self = static_cast<PageRemover*>(args->context);
        self->ui->Run([self] { delete std::exchange(self->events, nullptr); });
        return 0;
    }
};

TEST(UIThreadHelperTest, APageGoneDuringADispatchIsNotCalled)
{
    constexpr std::uint32_t kEvent = 0x9F31;
    Core::EventManager* manager = ServiceLocator::GetEventManager();
    UiThread ui;
    Owner owner;
    PageRemover remover{&ui, nullptr};
    ui.Run([&] {
        remover.events = new UI_Common::PageEvents(ComponentId::DisplayUi, {kEvent}, &OwnerHandler, &owner);
        remover.events->Attach();
    });
    manager->RegisterEventHandler(ComponentId::SystemServices, kEvent, &PageRemover::Handle, &remover);
    manager->AdoptSubscriptionsNow();
    ASSERT_EQ(manager->HandlerCount(ComponentId::DisplayUi, static_cast<int>(kEvent)), 1);

    Platform::LResult result = 0;
    EXPECT_TRUE(manager->DispatchEvent(kEvent, 0, 0, &result));
    EXPECT_EQ(remover.events, nullptr);
    EXPECT_EQ(owner.calls, 0);
    EXPECT_EQ(manager->HandlerCount(ComponentId::DisplayUi, static_cast<int>(kEvent)), 0);

    manager->UnregisterEventHandler(ComponentId::SystemServices, kEvent, &remover);
}

// What the host's end was called with, in place of the end.
std::mutex g_endLock;
std::vector<std::string> g_ends;

void RecordEnd(const char* request)
{
    std::lock_guard lock(g_endLock);
    g_ends.emplace_back(request);
}

// The UI thread is held (busy, or waiting for a stopped X server) while an
// event is carried over, and an exit (WMKX_EXIT) is posted to the dispatching
// thread: the dispatch waits no longer than UIWait::ExitAnswerMs and then
// ends the host, or returns when the UI thread answers within that time.
// Either way the owner's handler runs once, when the UI thread gets to it.
TEST(UIThreadHelperTest, AnExitAskedDuringADispatchBoundsItsWait)
{
    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "the UI thread answers after the exit" : "the UI thread stays held");
        KxTest::TempMachine machine;
        KxTest::CapturedLog log;
        g_ends.clear();
        Core::UIWait::SetSilentEnd(&RecordEnd);
        UiThread ui;
        Owner owner;
        UIThreadHelper* bridge = nullptr;
        ui.Run([&] { bridge = new UIThreadHelper(&OwnerHandler, &owner); });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        QMetaObject::invokeMethod(bridge, [released] { released.wait(); }, Qt::QueuedConnection);

        auto dispatch = std::async(std::launch::async, [bridge] {
            const Platform::Hwnd window = Platform::CreateMessageWindow(
                "KxExitProbe", "", [](Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam) {
                    return Platform::LResult{0};
                }, false);
            Platform::PostMessage(window, WMKX_EXIT, 0, 0);
            EventArgs args{0x8080, 0, 0, bridge};
            UIThreadHelper::EventHandler(&args);
            // The exit is still there for the thread's loop.
            Platform::Msg msg;
            const bool exitQueued = Platform::PeekMessage(msg) && msg.message == WMKX_EXIT;
            Platform::DestroyWindow(window);
            return exitQueued;
        });
        if (answers) {
            ASSERT_TRUE(KxTest::WaitUntil([&] {
                for (const auto& line : log.Lines())
                    if (line.find("The exit was asked while the main thread waited for the UI thread to handle an "
                                  "event") != std::string::npos)
                        return true;
                return false;
            }, 60000)) << "the dispatch never saw the exit";
            release.set_value();
        }
        // A deadline for a dispatch that would wait for ever.
        const bool returned = dispatch.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answers)
            release.set_value();
        EXPECT_TRUE(returned) << "the dispatch waited on after the exit was asked";
        EXPECT_TRUE(dispatch.get()) << "the exit was taken from the queue";
        {
            std::lock_guard lock(g_endLock);
            if (answers)
                EXPECT_TRUE(g_ends.empty());
            else
                EXPECT_EQ(g_ends, std::vector<std::string>{"to handle an event"});
        }
        ui.Run([&] { delete bridge; });
        EXPECT_EQ(owner.calls, 1);
        Core::UIWait::SetSilentEnd(nullptr);
    }
}

} // namespace
