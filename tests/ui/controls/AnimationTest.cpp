// The animation types: no motion in benchmark mode or without a launcher
// model, and an application page flying in and out with its page model.
#include "tests/ui/controls/ControlScene.h"

namespace {

using namespace KxTest;

// Each case builds its own scene, because the words and the flag that leaves out the model are
// constructor arguments. Only the "animated" word gives a duration above zero, here 200 ms.
TEST(AnimationTest, DurationsAreZeroInBenchmarkModeAndWithoutShell)
{
    const struct {
        const char* name;
        QStringList words;
        bool none;
        int duration;
    } cases[] = {{"null", {}, true, 0}, {"benchmark", {}, false, 0}, {"animated", {"animated"}, false, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlScene scene("animation.qml", c.words, c.none);
        ASSERT_TRUE(scene.Loaded());
        EXPECT_EQ(scene.Object("growerAnimation")->property("duration").toInt(), c.duration);
    }
}

TEST(AnimationTest, APageWaitsAboveTheWindowAndFliesInAndOutAtAnyDpi)
{
    const double dpi = ProcessDpi();
    // Without the "animated" word durations are zero, so one Settle() after each signal is enough
    // to check exact end values.
    ControlScene scene("animation.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* page = scene.Item("page");
    EXPECT_FALSE(page->isVisible());
    EXPECT_DOUBLE_EQ(page->y(), -540);

    emit scene.Model()->show();
    scene.Settle();
    EXPECT_TRUE(page->isVisible());
    EXPECT_DOUBLE_EQ(page->y(), 0);
    EXPECT_DOUBLE_EQ(page->opacity(), 1);

    // The calls end on false, so the page must finish hidden, back above the window and fully
    // transparent.
    scene.Model()->setVisible(false); // visibleChanged with visible false flies out
    scene.Model()->setVisible(true);
    scene.Model()->setVisible(false);
    scene.Settle();
    EXPECT_FALSE(page->isVisible());
    EXPECT_DOUBLE_EQ(page->y(), -540);
    EXPECT_DOUBLE_EQ(page->opacity(), 0);

    // One window height above the top, after a DPI change too.
    scene.Window()->setProperty("dpi", dpi * 2);
    // The offset is in units: at twice the dpi the same window height counts half as many, 540 / 2
    // = 270.
    scene.Settle();
    EXPECT_DOUBLE_EQ(page->y(), -540.0 / 2);
}

TEST(AnimationTest, APageHiddenBeforeItWasShownStaysOutOfSight)
{
    ControlScene scene("animation.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* page = scene.Item("page");
    // No show() comes first, so hiding must leave the page at its waiting place.
    emit scene.Model()->hide();
    scene.Settle();
    EXPECT_FALSE(page->isVisible());
    EXPECT_DOUBLE_EQ(page->opacity(), 0);
    EXPECT_DOUBLE_EQ(page->y(), -540);
}

TEST(AnimationTest, AnimatedAPageMovesAndEndsInPlace)
{
    ControlScene scene("animation.qml", {"animated"});
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* page = scene.Item("page");
    emit scene.Model()->show();
    // Checked before any events run: the page has to be visible from the start of its flight, not
    // from its end.
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(WaitWithEvents([&] { return page->y() == 0 && page->opacity() == 1; }));
    emit scene.Model()->hide();
    // Visibility drops only when the flight out is over, so the position can be checked right
    // after without settling.
    EXPECT_TRUE(WaitWithEvents([&] { return !page->isVisible(); }));
    EXPECT_DOUBLE_EQ(page->y(), -540);
}

} // namespace
