#pragma once
// Records of a display's desktop place, for the tests of the lookups that
// answer them: one left filled by an earlier use, and the check that a lookup
// emptied it.
#include "core/host/DisplayTopology.h"

#include <gtest/gtest.h>

namespace KxTest {

inline DisplayTopologyInfo StaleTopology()
{
    DisplayTopologyInfo info;
    info.found = true;
    info.x = 1920;
    info.y = 1080;
    return info;
}

inline void ExpectNoPlace(const DisplayTopologyInfo& info)
{
    EXPECT_FALSE(info.found);
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
}

} // namespace KxTest
