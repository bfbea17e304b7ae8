// The news-feed runtime in a host's setting: the service locator's event
// manager running its loop (lifecycle calls run on it, as on the host's main
// thread), the maker's server on loopback, and a test clock; the refresh
// timer is fired directly.
#include "areas/home/tests/NewsFeedSupport.h"

#include "areas/home/runtime/NewsFeed.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "platform/Types.h"
#include "tests/support/EventLoopCall.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

using namespace NewsFeedTest;
using KxTest::WaitUntil;
using Platform::Hive;
using Platform::RegValue;
using Runtime::NewsFeed;

constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX";
constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kDay = 24 * 60 * kMinute;

void SetValue(Hive hive, const char* name, const RegValue& value)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, kKey, name, value));
}

class NewsFeedRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::DestroyAll();
        UseServer(server);
        Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}));
    }
    void TearDown() override { Stop(); }

    // Starts the host's loop and initialises a runtime on it.
    int Start()
    {
        loop_ = std::make_unique<VyxTest::RunningEventManager>();
        runtime_ = std::make_unique<NewsFeed>();
        runtime_->SetClock([this] { return Clock(); });
        int result = -1;
        OnLoop([&] { result = runtime_->Initialize(); });
        return result;
    }
    void Stop()
    {
        if (loop_) {
            OnLoop([&] { runtime_->Destroy(); });
            loop_.reset();
        }
        runtime_.reset();
        ServiceLocator::DestroyAll();
    }

    // Runs fn on the loop's thread once every message posted before has been handled.
    void OnLoop(const std::function<void()>& fn) { KxTest::RunOnEventLoop(*ServiceLocator::GetEventManager(), fn); }
    void Dispatch(std::uint32_t id)
    {
        OnLoop([id] {
            Platform::LResult result = 0;
            ServiceLocator::GetEventManager()->DispatchEvent(id, 0, 0, &result);
        });
    }
    // Fires the armed refresh timer now, as its expiry would.
    void FireRefreshTimer()
    {
        for (std::uint32_t id = KX_EVENT_TIMER_BASE; id < KX_EVENT_TIMER_BASE + KX_EVENT_POOL_SIZE; ++id)
            Dispatch(id);
    }
    // The launcher shell's show or hide, as the UI thread makes it.
    void Launcher(bool hidden)
    {
        runtime_->OnLauncherVisibilityChanged(hidden);
        OnLoop([] {});
    }
    // Feed requests (HEAD and GET) so far, once any run has ended.
    int FeedRequests()
    {
        EXPECT_TRUE(WaitUntil([&] {
            auto* manager = runtime_->GetDownloadManager();
            return !manager || !manager->isRunning();
        }));
        return CountRequests(server, "HEAD", kFeedPath) + CountRequests(server, "GET", kFeedPath);
    }
    bool WaitForRuns(int requests)
    {
        return WaitUntil([&] { return FeedRequests() >= requests; }) && FeedRequests() == requests;
    }
    std::optional<std::int64_t> DueInMs()
    {
        std::optional<QDateTime> due;
        OnLoop([&] { due = runtime_->NextRefreshDue(); });
        if (!due)
            return std::nullopt;
        return Clock().msecsTo(*due);
    }

    QDateTime Clock() const
    {
        std::lock_guard lock(clockMutex_);
        return now_;
    }
    void Advance(std::int64_t ms)
    {
        std::lock_guard lock(clockMutex_);
        now_ = now_.addMSecs(ms);
    }

    KxTest::TempMachine machine;
    KxTest::TestHttpServer server;
    std::unique_ptr<VyxTest::RunningEventManager> loop_;
    std::unique_ptr<NewsFeed> runtime_;
    mutable std::mutex clockMutex_;
    QDateTime now_ = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
};

TEST_F(NewsFeedRuntimeTest, BothStartModes)
{
    // Without a negative PreloadDelay, Preload starts the first run and the timer.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(FeedRequests(), 0);
    EXPECT_EQ(DueInMs(), std::nullopt);
    int preloaded = 0;
    OnLoop([&] { preloaded = runtime_->Preload(); });
    EXPECT_EQ(preloaded, 1);
    EXPECT_TRUE(WaitForRuns(1));
    EXPECT_EQ(DueInMs(), kDay);
    Stop();

    // With one, Initialize starts the run and the event window's creation the timer.
    SetValue(Hive::CurrentUser, "PreloadDelay", RegValue::Dword(0xFFFFFFFFu));
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(WaitForRuns(2));
    EXPECT_EQ(DueInMs(), std::nullopt);
    Dispatch(Platform::WM_CREATE);
    EXPECT_EQ(DueInMs(), kDay);
    OnLoop([&] { preloaded = runtime_->Preload(); });
    EXPECT_EQ(preloaded, 1);
    EXPECT_TRUE(WaitForRuns(2));
    // The run's item reached the runtime.
    ASSERT_EQ(runtime_->GetElements().size(), 1u);
    EXPECT_TRUE(runtime_->GetElements()[0].imagesReady);
}

TEST_F(NewsFeedRuntimeTest, ThePollingIntervalAndItsLongWaits)
{
    const struct {
        const char* value; // nullptr: not set
        std::int64_t interval;
    } cases[] = {
        {"90", 90 * kMinute}, {"0", kDay}, {"-5", kDay}, {"abc", kDay}, {nullptr, kDay},
        {"99999999", 99999999LL * kMinute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        if (c.value)
            SetValue(Hive::LocalMachine, "KX_NewsFeed_Polling_Interval_In_Minutes", RegValue::String(c.value));
        else
            Platform::Registry::DeleteValue(Hive::LocalMachine, kKey, "KX_NewsFeed_Polling_Interval_In_Minutes");
        ASSERT_EQ(Start(), 0);
        OnLoop([&] { runtime_->Preload(); });
        EXPECT_EQ(runtime_->GetRefreshIntervalMs(), c.interval);
        EXPECT_EQ(DueInMs(), c.interval);
        // The run Preload started ends first: stopped halfway, a request it
        // had sent could reach the server's count after the count below.
        FeedRequests();
        Stop();
    }

    // A wait longer than one timer takes is chained: an early expiry starts nothing.
    const int before = CountRequests(server, "HEAD", kFeedPath) + CountRequests(server, "GET", kFeedPath);
    ASSERT_EQ(Start(), 0);
    OnLoop([&] { runtime_->Preload(); });
    EXPECT_TRUE(WaitForRuns(before + 1));
    Advance(0x7FFFFFFF);
    FireRefreshTimer();
    EXPECT_TRUE(WaitForRuns(before + 1));
    EXPECT_EQ(DueInMs(), 99999999LL * kMinute - 0x7FFFFFFF);
    Advance(99999999LL * kMinute);
    FireRefreshTimer();
    // The feed file is there now: the check is one HEAD.
    EXPECT_TRUE(WaitForRuns(before + 2));
    EXPECT_EQ(DueInMs(), 99999999LL * kMinute);
}

TEST_F(NewsFeedRuntimeTest, TheLauncherReArmsTheTimerOrStartsARun)
{
    ASSERT_EQ(Start(), 0);
    OnLoop([&] { runtime_->Preload(); });
    ASSERT_TRUE(WaitForRuns(1));
    Advance(30 * kMinute);
    // Shown: at most two hours; hidden: the rest of the interval.
    Launcher(false);
    EXPECT_EQ(DueInMs(), 2 * 60 * kMinute);
    Launcher(true);
    EXPECT_EQ(DueInMs(), kDay - 30 * kMinute);
    EXPECT_TRUE(WaitForRuns(1));
    // The interval has passed: a run starts at once.
    Advance(kDay);
    Launcher(false);
    EXPECT_TRUE(WaitForRuns(2));
    EXPECT_EQ(CountRequests(server, "HEAD", kFeedPath), 1);
}

TEST_F(NewsFeedRuntimeTest, UnloadDuringAStalledPictureEndsTheThreadAndLeavesNoFile)
{
    KxTest::HttpRoute stalled = KxTest::Reply(200, Png(Qt::green));
    stalled.stallAfterHeaders = true;
    server.Route("/pictures/a-back.png", stalled);
    ASSERT_EQ(Start(), 0);
    OnLoop([&] { runtime_->Preload(); });
    ASSERT_TRUE(WaitUntil([&] { return CountRequests(server, "GET", "/pictures/a-back.png") == 1; }));
    OnLoop([&] { runtime_->Unload(); });
    EXPECT_TRUE(runtime_->GetDownloadManager()->isFinished());
    EXPECT_EQ(FolderNames(ImageFolder()), std::vector<std::string>{"KX_SMALL_IMAGE_a.png"});
    for (const NewsFeedElement& element : runtime_->GetElements())
        EXPECT_FALSE(element.imagesReady);
    // The next run asks for the picture again.
    server.Route("/pictures/a-back.png", KxTest::Reply(200, Png(Qt::green)));
    Advance(kDay);
    FireRefreshTimer();
    ASSERT_TRUE(WaitUntil([&] { return CountRequests(server, "GET", "/pictures/a-back.png") == 2; }));
    EXPECT_TRUE(WaitUntil([&] {
        const auto elements = runtime_->GetElements();
        return elements.size() == 1 && elements[0].imagesReady;
    }));
}

TEST_F(NewsFeedRuntimeTest, SwitchesThatKeepItFromFetching)
{
    const struct {
        const char* what;
        Hive hive;
        const char* name;
        const char* value;
        int initialize;
        bool timerArmed;
    } cases[] = {
        {"hidden", Hive::LocalMachine, "KX_Hide_NewsFeed", "true", 0, true},
        {"benchmark", Hive::CurrentUser, "Benchmark", "TRUE", 0, true},
        {"no web content", Hive::CurrentUser, "AllowWebContent", "false", 0, false},
        {"switched off", Hive::CurrentUser, "news_feed_runtime_component_NA", "true", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetValue(c.hive, c.name, RegValue::String(c.value));
        ASSERT_EQ(Start(), c.initialize);
        if (c.initialize == 0)
            OnLoop([&] { runtime_->Preload(); });
        Launcher(false);
        EXPECT_EQ(DueInMs().has_value(), c.timerArmed);
        FireRefreshTimer();
        EXPECT_EQ(FeedRequests(), 0);
        Stop();
        Platform::Registry::DeleteValue(c.hive, kKey, c.name);
    }
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
