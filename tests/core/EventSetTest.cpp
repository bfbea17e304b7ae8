/*
 * Checks an EventSet on its own: ids go in at construction, Signal counts towards each id's
 * target, and WaitAll reports whether all targets are met. A zero timeout polls, so the
 * single-threaded cases can't block on an incomplete set.
 */
#include "core/base/EventSet.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(EventSet, EmptySetIsCompleteAtOnce)
{
    EventSet set({});
    EXPECT_TRUE(set.WaitAll(0));
    EXPECT_TRUE(set.WaitAll(-1));
}

TEST(EventSet, UnknownIdsAreRefusedOrIgnored)
{
    EventSet set({12, 13});
    EXPECT_FALSE(set.Signal(14));
    set.SetTargetCount(14, 3);
    EXPECT_FALSE(set.WaitAll(0));
}

TEST(EventSet, TargetCountTwoNeedsTheSecondSignal)
{
    EventSet set({13});
    set.SetTargetCount(13, 2);
    EXPECT_TRUE(set.Signal(13));
    EXPECT_FALSE(set.WaitAll(0)) << "the event was set by the first of two signals";
    EXPECT_TRUE(set.Signal(13));
    EXPECT_TRUE(set.WaitAll(0));
}

TEST(EventSet, WaitsForEveryId)
{
    EventSet set({12, 13, 17});
    set.Signal(12);
    set.Signal(17);
    EXPECT_FALSE(set.WaitAll(0));
    set.Signal(13);
    EXPECT_TRUE(set.WaitAll(0));
    // Manual-reset events stay set.
    EXPECT_TRUE(set.WaitAll(0));
}

TEST(EventSet, RepeatedIdsMakeOneEntry)
{
    EventSet set({16, 16, 16});
    // One signal is enough although the id was listed three times; repeats don't raise the target
    // count.
    EXPECT_TRUE(set.Signal(16));
    EXPECT_TRUE(set.WaitAll(0));
}

TEST(EventSet, SignalsFromAnotherThreadReleaseTheWaiter)
{
    EventSet set({12, 13, 14, 16, 17, 47});
    // The wait can end only at the eighth signal: five ids once each, then 47 three times.
    set.SetTargetCount(47, 3);
    std::thread signaller([&] {
        for (int id : {12, 13, 14, 16, 17, 47, 47, 47})
            EXPECT_TRUE(set.Signal(id));
    });
    EXPECT_TRUE(set.WaitAll(-1));
    // WaitAll may return while the last Signal call is still finishing, so join before set is
    // destroyed.
    signaller.join();
}

} // namespace
