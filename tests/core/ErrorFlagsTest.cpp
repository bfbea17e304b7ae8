/*
 * Exercises ErrorFlags, a set of flags addressed by index, together with what it logs. A Set or
 * Clear that changes a flag writes one debug line, and one that changes nothing stays silent. An
 * index outside the range changes nothing and writes an error line on every call, queries
 * included. Each test builds its own flags, so no state passes between them.
 */
#include "core/base/ErrorFlags.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ErrorFlags, AllClearAtConstruction)
{
    ErrorFlags flags;
    EXPECT_FALSE(flags.IsAnySet());
    for (int index = 0; index < ErrorFlags::Count; ++index)
        EXPECT_FALSE(flags.IsSet(index)) << index;
}

TEST(ErrorFlags, AnySingleFlagCounts)
{
    for (int index = 0; index < ErrorFlags::Count; ++index) {
        SCOPED_TRACE(index);
        // A new object per index, so the inner loop sees the effect of one Set alone.
        ErrorFlags flags;
        flags.Set(index);
        EXPECT_TRUE(flags.IsSet(index));
        EXPECT_TRUE(flags.IsAnySet());
        for (int other = 0; other < ErrorFlags::Count; ++other) {
            if (other != index) {
                EXPECT_FALSE(flags.IsSet(other)) << other;
            }
        }
        flags.Clear(index);
        EXPECT_FALSE(flags.IsAnySet());
    }
}

TEST(ErrorFlags, OnlyActualChangesAreLogged)
{
    KxTest::CapturedLog log;
    ErrorFlags flags;
    flags.Set(ErrorFlags::AspectListEmpty);
    flags.Set(ErrorFlags::AspectListEmpty);
    // This flag was never set, so clearing it is no change. Of the five calls only the first Set
    // and the first Clear of index 8 are logged.
    flags.Clear(ErrorFlags::NoGpuFound);
    flags.Clear(ErrorFlags::AspectListEmpty);
    flags.Clear(ErrorFlags::AspectListEmpty);

    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].ends_with("\tDEBUG\tcomponent_id_unknown\tSet Error Flag: 8\n")) << texts[0];
    EXPECT_TRUE(texts[1].ends_with("\tDEBUG\tcomponent_id_unknown\tClear Error Flag: 8\n")) << texts[1];
}

TEST(ErrorFlags, IndicesOutsideZeroToEightAreIgnoredAndLogged)
{
    KxTest::CapturedLog log;
    ErrorFlags flags;
    for (int index : {-1, 9, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        flags.Set(index);
        EXPECT_FALSE(flags.IsSet(index));
        flags.Clear(index);
    }
    EXPECT_FALSE(flags.IsAnySet());

    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_TRUE(texts[0].ends_with("\tERROR\tcomponent_id_unknown\tErrorFlags::Set: index -1 out of range\n"))
        << texts[0];
    EXPECT_TRUE(texts[4].ends_with("\tERROR\tcomponent_id_unknown\tErrorFlags::IsSet: index 9 out of range\n"))
        << texts[4];
}

} // namespace
