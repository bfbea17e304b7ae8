// The scroll panel and the column flow: steps, remainders, held arrows,
// arrows and shadows at the ends; the column counts of the flow; views
// walked by the keyboard.
#include "tests/support/XInput.h"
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

namespace {

// The innermost view (a flickable) that holds the item.
QQuickItem* ViewOf(QQuickItem* item)
{
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickFlickable"))
            return at;
    return nullptr;
}

} // namespace

// Tab through the X server walks a scroll panel's row and then a list of a
// hundred buttons, of which the list makes only those near its view: each
// button in turn, in order, shows whole in its view (the row's clear of an
// arrow that shows); the keys no button takes scroll the list.
TEST(LayoutTest, TheKeyboardWalksLongViewsAndSeesWhereItIs)
{
    ControlScene scene("focus-views.qml");
    ASSERT_TRUE(scene.Loaded());
    XInput input;
    ASSERT_TRUE(input.Available()) << input.Error();
    QQuickWindow* window = scene.Window();
    ASSERT_TRUE(WaitWithEvents([&] { return QGuiApplication::focusWindow() == window; }));
    // From the row's first button on.
    const auto cells = DescendantsWhere(window->contentItem(), [](QQuickItem* item) {
        return item->objectName() == QLatin1String("cell0");
    });
    ASSERT_EQ(cells.size(), 1u);
    QQuickItem* start = cells[0];
    start->forceActiveFocus();
    std::vector<QString> expected;
    for (int i = 1; i < 12; ++i)
        expected.push_back(QStringLiteral("cell%1").arg(i));
    for (int i = 0; i < 100; ++i)
        expected.push_back(QStringLiteral("entry%1").arg(i));

    QQuickItem* last = start;
    for (const QString& name : expected) {
        // The panel's arrows take the keyboard too, on the way.
        QQuickItem* focused = nullptr;
        for (int tab = 0; tab < 3 && !(focused && focused->objectName() == name); ++tab) {
            ASSERT_TRUE(input.Key("Tab"));
            ASSERT_TRUE(WaitWithEvents([&] { return window->activeFocusItem() && window->activeFocusItem() != last; }))
                << "Tab moved nothing after " << (last ? last->objectName().toStdString() : "the start");
            focused = last = window->activeFocusItem();
        }
        ASSERT_EQ(focused->objectName(), name);
        QQuickItem* view = ViewOf(focused);
        ASSERT_NE(view, nullptr);
        const bool row = name.startsWith(QLatin1String("cell"));
        // Scrolling animates in the panel.
        EXPECT_TRUE(WaitWithEvents([&] {
            const QRectF place = view->mapRectFromItem(focused, QRectF(0, 0, focused->width(), focused->height()));
            QRectF shown(0, 0, view->width(), view->height());
            if (row) {
                const auto arrows = DescendantsWhere(view->parentItem(), [](QQuickItem* item) {
                    return item->property("desiredWidth").isValid() && item->opacity() > 0;
                });
                for (QQuickItem* arrow : arrows) {
                    const QRectF covered = view->mapRectFromItem(arrow, QRectF(0, 0, arrow->width(), arrow->height()));
                    if (covered.intersects(place))
                        return false;
                }
            }
            return shown.contains(place);
        }, 5000)) << name.toStdString() << " does not show whole in its view";
    }

    // Page Down and Up, Down and Up, End and Home move the list the button
    // at its end does not scroll away.
    QQuickItem* list = scene.Item("list");
    ASSERT_NE(list, nullptr);
    const auto y = [&] { return list->property("contentY").toDouble(); };
    const double end = y();
    ASSERT_TRUE(input.Key("Home"));
    ASSERT_TRUE(WaitWithEvents([&] { return y() == 0; })) << "Home leaves the list at " << y();
    ASSERT_TRUE(input.Key("Page_Down"));
    ASSERT_TRUE(WaitWithEvents([&] { return y() == 160; })) << "Page Down moves the list to " << y();
    ASSERT_TRUE(input.Key("Down"));
    ASSERT_TRUE(WaitWithEvents([&] { return y() == 200; })) << "Down moves the list to " << y();
    ASSERT_TRUE(input.Key("Up"));
    ASSERT_TRUE(WaitWithEvents([&] { return y() == 160; })) << "Up moves the list to " << y();
    ASSERT_TRUE(input.Key("Page_Up"));
    ASSERT_TRUE(WaitWithEvents([&] { return y() == 0; })) << "Page Up moves the list to " << y();
    ASSERT_TRUE(input.Key("End"));
    EXPECT_TRUE(WaitWithEvents([&] { return y() == end; })) << "End moves the list to " << y();

    // Into the list scrolled to its end, from the row before it: at its
    // first button, which comes back into view.
    const auto lastCells = DescendantsWhere(window->contentItem(), [](QQuickItem* item) {
        return item->objectName() == QLatin1String("cell11");
    });
    ASSERT_EQ(lastCells.size(), 1u);
    lastCells[0]->forceActiveFocus();
    QQuickItem* entered = lastCells[0];
    for (int tab = 0; tab < 3 && !entered->objectName().startsWith(QLatin1String("entry")); ++tab) {
        QQuickItem* before = entered;
        ASSERT_TRUE(input.Key("Tab"));
        ASSERT_TRUE(WaitWithEvents([&] { return window->activeFocusItem() && window->activeFocusItem() != before; }));
        entered = window->activeFocusItem();
    }
    EXPECT_EQ(entered->objectName().toStdString(), "entry0");
    EXPECT_TRUE(WaitWithEvents([&] { return y() == 0; })) << "the list stays at " << y();
    scene.ExpectNoWarnings();
}
