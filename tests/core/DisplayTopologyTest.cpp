// The desktop place of a display: the installed lookup, and the multi-display
// services' answer on a machine without GPUs; their single large surface,
// none of which is active or can be set up there, refused while paused.
#include "areas/display/runtime/DnDServices.h"
#include "core/base/ServiceLocator.h"
#include "core/host/DisplayTopology.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool FoundEverywhere(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    info = {};
    info.found = true;
    info.x = display.displayLogicalIndex * 100;
    info.y = 7;
    return true;
}

// A record left filled by an earlier use.
DisplayTopologyInfo Stale()
{
    DisplayTopologyInfo info;
    info.found = true;
    info.x = 1920;
    info.y = 1080;
    return info;
}

void ExpectEmpty(const DisplayTopologyInfo& info)
{
    EXPECT_FALSE(info.found);
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
}

TEST(DisplayTopologyTest, TheInstalledLookupAnswersAndWithoutOneNoDisplayIsFound)
{
    VyxDisplayID display;
    display.displayLogicalIndex = 2;
    DisplayTopologyInfo info = Stale();
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    ExpectEmpty(info);

    Core::SetDisplayTopologyLookup(&FoundEverywhere);
    EXPECT_TRUE(Core::GetDisplayTopologyInfo(display, info));
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.x, 200);
    EXPECT_EQ(info.y, 7);

    Core::SetDisplayTopologyLookup(nullptr);
    info = Stale();
    EXPECT_FALSE(Core::GetDisplayTopologyInfo(display, info));
    ExpectEmpty(info);
}

TEST(DisplayTopologyTest, TheMultiDisplayServicesFindNoDisplayYet)
{
    VyxDisplayID known;
    known.displayLogicalIndex = 0;
    known.logicalAdapterIndex = 0;
    for (const VyxDisplayID& display : {VyxDisplayID{}, known}) {
        DisplayTopologyInfo info = Stale();
        EXPECT_FALSE(ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info));
        ExpectEmpty(info);
    }
    ServiceLocator::DestroyAll();
}

// Without a GPU the surface calls answer "none"; paused, each says it was
// refused.
TEST(DisplayTopologyTest, TheSingleSurfaceIsNeverActiveYet)
{
    Runtime::DnDServices* services = ServiceLocator::GetDnDServices();
    Core::ISingleSurface* surface = services;
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        if (paused)
            services->Pause();
        KxTest::CapturedLog log;
        EXPECT_FALSE(surface->IsWydexEnabled());
        EXPECT_EQ(surface->EnableWydex(1), -1);
        // With no group to disable, nothing failed.
        EXPECT_EQ(surface->DisableWydex(), !paused);
        EXPECT_FALSE(surface->IsEasyWydexAvailable(1));
        std::vector<std::string> refusals;
        for (const std::string& line : log.Lines())
            if (line.ends_with("() called while Paused"))
                refusals.push_back(line.substr(line.rfind('\t') + 1));
        const std::vector<std::string> expected =
            paused ? std::vector<std::string>{"DnDServices::IsWydexEnabled() called while Paused",
                                              "DnDServices::EnableWydex() called while Paused",
                                              "DnDServices::DisableWydex() called while Paused",
                                              "DnDServices::IsEasyWydexAvilable() called while Paused"}
                   : std::vector<std::string>{};
        EXPECT_EQ(refusals, expected);
    }
    services->Unpause();
    ServiceLocator::DestroyAll();
}

} // namespace
