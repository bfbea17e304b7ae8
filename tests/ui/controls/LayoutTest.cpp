// The scroll panel and the column flow: steps, remainders, held arrows,
// arrows and shadows at the ends; the column counts of the flow.
#include "tests/ui/controls/ControlScene.h"

#include <QQmlComponent>

namespace {

using namespace KxTest;

struct ScrollPanel {
    explicit ScrollPanel(ControlScene& scene) : scene(scene), panel(scene.Item("scroll"))
    {
        flickable = DescendantsWhere(panel, [](QQuickItem* item) { return item->inherits("QQuickFlickable"); })[0];
        arrows = DescendantsWhere(panel, [](QQuickItem* item) { return item->property("desiredWidth").isValid(); });
        timer = panel->findChild<QObject*>("scrollTimer");
    }
    double X() const { return flickable->property("contentX").toDouble(); }
    void SetX(double x)
    {
        flickable->setProperty("contentX", x);
        scene.Settle();
    }
    // One tick of the held-arrow timer, as if 150 ms had passed.
    void Tick()
    {
        QMetaObject::invokeMethod(timer, "triggered");
        scene.Settle();
    }
    bool ArrowShown(int side) const { return arrows[side]->isEnabled() && arrows[side]->opacity() == 1; }

    ControlScene& scene;
    QQuickItem* panel;
    QQuickItem* flickable = nullptr;
    std::vector<QQuickItem*> arrows; // left, right
    QObject* timer = nullptr;
};

TEST(LayoutTest, ArrowsScrollByAStepAndStopAtTheEnds)
{
    ControlScene scene("scroll.qml");
    ASSERT_TRUE(scene.Loaded());
    ScrollPanel s(scene);
    ASSERT_EQ(s.arrows.size(), 2u);
    // At the beginning: no left arrow and no shadow beside it.
    EXPECT_FALSE(s.ArrowShown(0));
    EXPECT_TRUE(s.ArrowShown(1));
    QMetaObject::invokeMethod(s.flickable, "scrollRight");
    scene.Settle();
    EXPECT_DOUBLE_EQ(s.X(), 40);
    EXPECT_TRUE(s.ArrowShown(0));

    // 30 units left to scroll: a click moves exactly 30, and the right arrow goes.
    s.SetX(1200 - 300 - 30);
    QMetaObject::invokeMethod(s.arrows[1], "doButtonClick");
    scene.Settle();
    EXPECT_DOUBLE_EQ(s.X(), 900);
    EXPECT_FALSE(s.ArrowShown(1));

    // Held from 100: 60, 20, 0, then the timer stops.
    s.SetX(100);
    s.panel->setProperty("leftPressed", true);
    EXPECT_TRUE(s.timer->property("running").toBool());
    for (double expected : {60.0, 20.0, 0.0}) {
        s.Tick();
        EXPECT_DOUBLE_EQ(s.X(), expected);
    }
    s.Tick();
    EXPECT_FALSE(s.panel->property("leftPressed").toBool());
    EXPECT_FALSE(s.timer->property("running").toBool());
}

TEST(LayoutTest, NarrowContentAndOddStepsNeverMoveTheContent)
{
    ControlScene scene("scroll.qml");
    ASSERT_TRUE(scene.Loaded());
    ScrollPanel s(scene);
    for (double content : {100.0, 0.0}) {
        s.panel->setProperty("contentWidth", content);
        scene.Settle();
        QMetaObject::invokeMethod(s.flickable, "scrollRight");
        scene.Settle();
        EXPECT_DOUBLE_EQ(s.X(), 0) << content;
        EXPECT_FALSE(s.ArrowShown(0));
        EXPECT_FALSE(s.ArrowShown(1));
    }
    s.panel->setProperty("contentWidth", 1200);
    for (int step : {0, -40}) {
        s.panel->setProperty("step", step);
        s.SetX(100);
        QMetaObject::invokeMethod(s.flickable, "scrollRight");
        QMetaObject::invokeMethod(s.flickable, "scrollLeft");
        scene.Settle();
        EXPECT_DOUBLE_EQ(s.X(), 100) << step;
    }
}

TEST(LayoutTest, TheColumnFlowKeepsColumnsBetweenTheirBounds)
{
    ControlScene scene("scroll.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* flow = scene.Item("flow");
    const struct {
        double width;
        int maxColumns;
        int minColumnWidth;
        int maxColumnWidth;
        int columns;
    } cases[] = {
        {1000, 0, 150, 300, 5},   {2000, 0, 150, 300, 7},   {600, 0, 150, 300, 4},
        {400, 0, 150, 300, 2},    {0, 0, 150, 300, 1},      {2400, 4, 150, 500, 5},
        {1000, 0, 150, 0, 5},     {-300, 0, 150, 300, 1},   {1000, -3, 150, 300, 5},
        {1000, 0, 400, 300, 2},   {1e6, 0, 150, 1, 1000000}, {50, 0, 0, 300, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.maxColumns << " " << c.minColumnWidth << " "
                                        << c.maxColumnWidth);
        flow->setProperty("maxColumns", c.maxColumns);
        flow->setProperty("minColumnWidth", c.minColumnWidth);
        flow->setProperty("maxColumnWidth", c.maxColumnWidth);
        flow->setWidth(c.width + 1);
        flow->setWidth(c.width);
        EXPECT_EQ(flow->property("columns").toInt(), c.columns);
        EXPECT_TRUE(std::isfinite(flow->property("columnWidth").toDouble()));
    }
    scene.ExpectNoWarnings();
}

} // namespace
