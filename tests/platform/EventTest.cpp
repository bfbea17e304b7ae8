// Waitable events, waits over several descriptors, and named events shared
// between processes.
#include "platform/Event.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

using namespace Platform;
using KxTest::PeerProcess;

namespace {

// Upper bound for waits that are expected to succeed. They return as soon as the event is set, so
// only a failing test spends the full 30 seconds; waits meant to time out use 0 to 20 ms.
constexpr int kLongMs = 30'000;

// --- Event ---------------------------------------------------------------------

TEST(EventTest, ManualResetStaysSetUntilReset)
{
    // The first argument selects manual reset, the second the initial state.
    Event e(true, false);
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
    // Sets don't add up: the single Reset below undoes both.
    e.Set();
    e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0)) << "a wait does not reset a manual-reset event";
    EXPECT_EQ(WaitForAny({e.Fd()}, 0), 0);
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(10));
    EXPECT_TRUE(e.IsManualReset());
}

TEST(EventTest, AutoResetIsTakenByOneWait)
{
    // Starts set, so the first wait succeeds without a Set. IsSet only looks; it doesn't take the
    // event from the wait that follows.
    Event e(false, true);
    EXPECT_FALSE(e.IsManualReset());
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0)) << "setting twice still releases one wait";
}

TEST(EventTest, SetFromAnotherThreadReleasesWaiters)
{
    struct Case {
        const char* name;
        bool manualReset;
    };
    for (const Case c : {Case{"manual reset", true}, Case{"auto reset", false}}) {
        SCOPED_TRACE(c.name);
        Event e(c.manualReset, false);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        // The threads use e and released by reference, so they must be joined before this pass of
        // the loop ends.
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                if (e.Wait(kLongMs))
                    ++released;
            });
        e.Set();
        // Without the pause for the first release, both sets could fall together and count as one,
        // leaving the second waiter to time out. The deadline keeps the loop from spinning forever
        // if no waiter wakes.
        if (!c.manualReset) {
            // One set releases one waiter; the other waits for the next.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongMs);
            while (released.load() < 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            e.Set();
        }
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(released.load(), 2);
        // A manual-reset event is still set after both waits, while each auto-reset signal was
        // used up by one waiter.
        EXPECT_EQ(e.IsSet(), c.manualReset);
    }
}

TEST(EventTest, WaitForAnyReturnsTheLowestReadyIndex)
{
    // The pipe shows that any readable descriptor can be waited on, not just those of events.
    Event a, b, c;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(WaitForAny({a.Fd(), b.Fd(), pipeFds[0]}, 0), kWaitTimeout);
    EXPECT_EQ(WaitForAny({a.Fd(), b.Fd(), pipeFds[0]}, 20), kWaitTimeout);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_EQ(WaitForAny({a.Fd(), b.Fd(), pipeFds[0]}, 0), 2);
    c.Set();
    b.Set();
    // Indexes 1, 2 and 3 are all ready, and 1 wins although c was set before b: position in the
    // list decides, not time.
    EXPECT_EQ(WaitForAny({a.Fd(), b.Fd(), c.Fd(), pipeFds[0]}), 1);
    // An empty list is a failure, not a timeout. WaitForAll below treats its empty list as
    // satisfied.
    EXPECT_EQ(WaitForAny({}, 0), kWaitFailed);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Checked before another event is made, because a new descriptor could be given the number
    // just closed and make it valid again.
    EXPECT_EQ(WaitForAny({pipeFds[0]}, 0), kWaitFailed) << "a closed descriptor";

    Event late;
    std::thread setter([&] { late.Set(); });
    // The result is the same whether the thread sets the event before or during the wait.
    EXPECT_EQ(WaitForAny({a.Fd(), late.Fd()}, kLongMs), 1);
    setter.join();
}

TEST(EventTest, WaitForAllWaitsForEveryEvent)
{
    Event manual(true, true);
    Event autoReset(false, true);
    Event missing(true, false);
    EXPECT_TRUE(WaitForAll({}));
    // The missing event is unset, so the wait times out, and the two that were ready must stay as
    // they were.
    EXPECT_FALSE(WaitForAll({&manual, &autoReset, &missing}, 20));
    EXPECT_TRUE(autoReset.IsSet()) << "a failed wait takes nothing";

    std::thread setter([&] { missing.Set(); });
    // autoReset is listed twice, yet its one signal satisfies both entries.
    EXPECT_TRUE(WaitForAll({&manual, &autoReset, &missing, &autoReset}, kLongMs));
    setter.join();
    EXPECT_TRUE(manual.IsSet());
    EXPECT_TRUE(missing.IsSet());
    EXPECT_FALSE(autoReset.IsSet()) << "the auto-reset event was taken";
}

// --- NamedEvent ----------------------------------------------------------------

class NamedEventTest : public ::testing::Test {
protected:
    KxTest::TempMachine machine_;
};

TEST_F(NamedEventTest, CreatedEventIsOpenedAndSetByName)
{
    auto created = NamedEvent::Create("Kx.Ready");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Name(), "Kx.Ready");
    EXPECT_FALSE(created->IsSet());
    auto opened = NamedEvent::Open("Kx.Ready");
    ASSERT_TRUE(opened);
    // Both objects stand for the same event, so a set or reset through one is seen through the
    // other.
    EXPECT_TRUE(opened->Set());
    EXPECT_TRUE(created->IsSet());
    EXPECT_TRUE(created->Wait(0));
    EXPECT_TRUE(created->Wait(0)) << "named events stay set until reset";
    EXPECT_TRUE(created->Reset());
    EXPECT_FALSE(opened->IsSet());
    EXPECT_FALSE(opened->Wait(20));

    // Asks for an event that starts set, but the existing one was reset above and keeps that
    // state.
    auto again = NamedEvent::Create("Kx.Ready", true);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsSet()) << "creating an existing event opens it as it is";
}

TEST_F(NamedEventTest, MissingOrClosedEventsCannotBeOpened)
{
    EXPECT_FALSE(NamedEvent::Open("KxNeverCreated"));
    EXPECT_FALSE(NamedEvent::Open(""));
    EXPECT_FALSE(NamedEvent::Create(""));
    auto created = NamedEvent::Create("KxShortLived", true);
    auto opened = NamedEvent::Open("KxShortLived");
    ASSERT_TRUE(opened);
    // Destroying the creator ends the event even though another object has it open. That object
    // remains usable but reports failure, and the event no longer counts as set although it was
    // created so.
    created.reset();
    EXPECT_FALSE(NamedEvent::Open("KxShortLived"));
    EXPECT_FALSE(opened->Set());
    EXPECT_FALSE(opened->IsSet());
    EXPECT_FALSE(opened->Wait(0));
}

TEST_F(NamedEventTest, NamesAreKeptInsideTheEventsFolder)
{
    // Names with separators, a parent path, a leading dot, a space and a non-ASCII letter, each of
    // which has to become a plain file name.
    const std::string names[] = {"Global\\Kx/Event:1", "../escape", ".hidden", "with space", "ü"};
    // Keeps the creators alive, since an event ends with its creator and the files are counted
    // only after the loop.
    std::vector<std::unique_ptr<NamedEvent>> events;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        events.push_back(NamedEvent::Create(name, true));
        ASSERT_TRUE(events.back());
        auto opened = NamedEvent::Open(name);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->IsSet());
    }
    auto dir = MachineRoot() / "events";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".event") {
            ++files;
            EXPECT_EQ(entry.path().filename().string().find_first_of("/\\: "), std::string::npos) << entry.path();
        }
    }
    // One file for each name also shows that no two names were mapped to the same file.
    EXPECT_EQ(files, std::size(names));
    EXPECT_FALSE(std::filesystem::exists(MachineRoot() / "escape.event"));
}

TEST_F(NamedEventTest, SetByKxdesktopFromAnotherProcess)
{
    auto event = NamedEvent::Create("KxToolSets");
    ASSERT_TRUE(event);
    // If the tool sets the event before this thread starts waiting, the wait still succeeds,
    // because named events stay set.
    auto waiter = std::async(std::launch::async, [&] { return event->Wait(kLongMs); });
    EXPECT_EQ(KxTest::RunTool("kxdesktop", {"set-event", "KxToolSets"}), 0);
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(event->IsSet());
}

TEST_F(NamedEventTest, EventOfAnotherProcessIsSetHere)
{
    PeerProcess peer("kx_test_peer", {"event-create", "KxPeerWaits"});
    // The peer reports the name once it is ready; opening the event before that could come too
    // early.
    ASSERT_EQ(peer.WaitReady(), "KxPeerWaits");
    auto opened = NamedEvent::Open("KxPeerWaits");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->Set());
    EXPECT_EQ(peer.Wait(kLongMs), 0) << "the peer saw its event set";
    EXPECT_FALSE(NamedEvent::Open("KxPeerWaits")) << "gone with its creator";
}

TEST_F(NamedEventTest, EventOfAProcessThatEndedNoLongerExists)
{
    PeerProcess peer("kx_test_peer", {"event-create", "KxPeerDies"});
    ASSERT_EQ(peer.WaitReady(), "KxPeerDies");
    auto opened = NamedEvent::Open("KxPeerDies");
    ASSERT_TRUE(opened);
    auto waiter = std::async(std::launch::async, [&] { return opened->Wait(kLongMs); });
    peer.Kill();
    // Makes sure the process has ended before the checks that depend on its death.
    peer.Wait(kLongMs);
    EXPECT_FALSE(waiter.get()) << "a wait ends when the creator ends";

    // The file must be looked at first: the attempts to use the dead event below end with its
    // removal.
    auto eventFile = MachineRoot() / "events" / "KxPeerDies.event";
    EXPECT_TRUE(std::filesystem::exists(eventFile)) << "a killed creator leaves its file behind";
    EXPECT_FALSE(opened->Set());
    EXPECT_NE(KxTest::RunTool("kxdesktop", {"set-event", "KxPeerDies"}), 0);
    EXPECT_FALSE(NamedEvent::Open("KxPeerDies"));
    EXPECT_FALSE(std::filesystem::exists(eventFile)) << "the stale file is removed";

    // With the old creator gone this makes a new event, so the requested initial state counts,
    // unlike when a live event is created again.
    auto takenOver = NamedEvent::Create("KxPeerDies", true);
    ASSERT_TRUE(takenOver);
    EXPECT_TRUE(takenOver->IsSet());
}

} // namespace
