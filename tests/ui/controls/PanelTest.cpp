// The application panel: its page selector, the description that expands
// with the shell's help switch, the button row sharing out its width, and the
// signals of a page click.
#include "tests/ui/controls/ControlScene.h"

#include <QQmlEngine>
#include <QSignalSpy>

namespace {

using namespace KxTest;

// The page buttons of the selector that are shown.
std::vector<QQuickItem*> PageButtons(QQuickItem* panel)
{
    return DescendantsWhere(panel, [](QQuickItem* item) {
        return item->isVisible() && item->property("caption").isValid() &&
               QString(item->property("Accessible.name").toString()).isEmpty() &&
               item->parentItem() && item->parentItem()->parentItem() &&
               item->parentItem()->parentItem()->inherits("QQuickRow") && item->height() == 40;
    });
}

QQuickItem* ButtonCaptioned(QQuickItem* panel, const QString& caption)
{
    const auto found = DescendantsWhere(
        panel, [&](QQuickItem* item) { return item->property("caption").toString() == caption; });
    return found.empty() ? nullptr : found[0];
}

TEST(PanelTest, TheSelectorShowsOnlyForMoreThanOnePage)
{
    ControlScene scene("panel.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* panel = scene.Item("panel");
    QQmlEngine& engine = scene.Scene().Engine();
    // Three pages named by their "menuString".
    EXPECT_EQ(PageButtons(panel).size(), 3u);
    EXPECT_TRUE(ButtonCaptioned(panel, "Games"));
    const struct {
        const char* name;
        QJSValue model;
        size_t buttons;
    } cases[] = {
        {"none", QJSValue(QJSValue::UndefinedValue), 0},
        {"null", QJSValue(QJSValue::NullValue), 0},
        {"empty", engine.evaluate("[]"), 0},
        {"one", engine.evaluate("[{menuString: 'Only'}]"), 0},
        {"two", engine.evaluate("[{menuString: 'A'}, {menuString: 'B'}]"), 2},
        {"null entries", engine.evaluate("[null, {menuString: 'B'}]"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->setProperty("pageModel", QVariant::fromValue(c.model));
        scene.Settle();
        const auto buttons = PageButtons(panel);
        EXPECT_EQ(buttons.size(), c.buttons);
        for (QQuickItem* button : buttons)
            EXPECT_GE(button->width(), 100);
    }
    scene.ExpectNoWarnings();
}

TEST(PanelTest, APageClickCollapsesTheDescriptionAndEmitsBothSignals)
{
    ControlScene scene("panel.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* panel = scene.Item("panel");
    scene.Model()->setProperty("showHelp", true);
    scene.Settle();
    EXPECT_TRUE(panel->property("showHelp").toBool());
    QQuickItem* games = ButtonCaptioned(panel, "Games");
    scene.Scene().Click(scene.Centre(games));
    EXPECT_FALSE(scene.Model()->property("showHelp").toBool());
    EXPECT_EQ(scene.Window()->property("verdict").toString(), "page=1 changes=1 clicks=1 applies=0");
    // The selected page again: both signals once more.
    scene.Scene().Click(scene.Centre(games));
    EXPECT_EQ(scene.Window()->property("verdict").toString(), "page=1 changes=2 clicks=2 applies=0");
    // Setting the page from the page moves the highlight only.
    panel->setProperty("currentPageIdx", 2);
    EXPECT_EQ(scene.Window()->property("verdict").toString(), "page=2 changes=2 clicks=2 applies=0");
}

TEST(PanelTest, MoreShowsForLongOrMultiLineDescriptionsAndTheBoxLeaves300Units)
{
    ControlScene scene("panel.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* panel = scene.Item("panel");
    auto more = [&] { return ButtonCaptioned(panel, "more...") && ButtonCaptioned(panel, "more...")->isVisible(); };
    EXPECT_FALSE(more());
    panel->setProperty("appDescription", "Short\nwith a break");
    scene.Settle();
    EXPECT_TRUE(more());
    panel->setProperty("appDescription", QString("A long description. ").repeated(60));
    scene.Settle();
    EXPECT_TRUE(more());

    // Expanded in a 480-unit window, the box takes at most 180 units.
    scene.Model()->setProperty("showHelp", true);
    scene.Settle();
    QQuickItem* less = ButtonCaptioned(panel, "less...");
    ASSERT_TRUE(less);
    QQuickItem* box = less->parentItem();
    EXPECT_DOUBLE_EQ(box->height(), 180);
    // In a window too small for that, never below the collapsed bar.
    scene.Window()->resize(scene.Window()->width(), int(200 * ProcessDpi()));
    scene.Settle();
    EXPECT_DOUBLE_EQ(box->height(), 44);
}

TEST(PanelTest, ButtonsThatDoNotFitShareTheRowEqually)
{
    ControlScene scene("panel.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* panel = scene.Item("panel");
    panel->setProperty("showDiscardButton", true);
    QQuickItem* apply = ButtonCaptioned(panel, "Apply");
    QQuickItem* row = apply->parentItem();
    const int natural = row->property("desiredWidth").toInt();
    EXPECT_FALSE(row->property("shrinkButtons").toBool());
    EXPECT_DOUBLE_EQ(row->width(), natural);

    // Narrow the panel until the three do not fit.
    const double moreWidth = ButtonCaptioned(panel, "more...")->width();
    const double dpi = ProcessDpi();
    scene.Window()->resize(int((natural - 60 + moreWidth + 250) * dpi), scene.Window()->height());
    scene.Settle();
    const int maxWidth = row->property("maxWidth").toInt();
    ASSERT_TRUE(row->property("shrinkButtons").toBool());
    EXPECT_DOUBLE_EQ(row->width(), maxWidth);
    const auto shown = DescendantsWhere(row, [&](QQuickItem* item) { return item->parentItem() == row && item->isVisible(); });
    ASSERT_EQ(shown.size(), 3u);
    for (QQuickItem* button : shown)
        EXPECT_NEAR(button->width(), maxWidth / 3.0, 0.01);

    // A panel narrower than its more button leaves no room, not less than none.
    scene.Window()->resize(int(100 * dpi), scene.Window()->height());
    scene.Settle();
    EXPECT_EQ(row->property("maxWidth").toInt(), 0);
    for (QQuickItem* item : Descendants(panel))
        ASSERT_TRUE(std::isfinite(item->width()) && std::isfinite(item->x()));
}

} // namespace
