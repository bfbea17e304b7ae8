// The tile row: tile widths sharing the row, the home button, the selected
// look, dividers between tiles only, clicks reaching the tiles, and rows of
// no tiles and of many.
#include "tests/ui/controls/ControlScene.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace KxTest;

// The tile buttons of a row (the home button is not one).
std::vector<QQuickItem*> Tiles(QQuickItem* view)
{
    return DescendantsWhere(view, [](QQuickItem* item) {
        return item->property("desiredWidth").isValid() && item->property("caption").toString() != "HOME" &&
               item->width() > 24;
    });
}

// The visible dividers of a row: one-unit-wide images.
size_t Dividers(QQuickItem* view)
{
    return DescendantsWhere(view, [](QQuickItem* item) {
               return item->isVisible() && item->inherits("QQuickImage") && item->width() == 1;
           }).size();
}

TEST(AppViewTest, TilesShareTheRowAndOnlyTilesBetweenHaveDividers)
{
    ControlScene scene("appview.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* small = scene.Item("smallTiles");
    // (1000 - 48 - 4) / 5, truncated.
    EXPECT_EQ(small->property("tileWidth").toInt(), 189);
    const auto tiles = Tiles(small);
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[0]->property("caption").toString(), "Page 1");
    // Four between the tiles and one after the home button.
    EXPECT_EQ(Dividers(small), 5u);
    // The large look: never narrower than the style's tile width.
    QQuickItem* large = scene.Item("largeTiles");
    EXPECT_EQ(large->property("tileWidth").toInt(), std::max(128, int((1000 - 4) / 5)));
    EXPECT_EQ(Dividers(large), 4u);
}

TEST(AppViewTest, ASelectedTileLooksSelectedAndAClickOpensIt)
{
    ControlScene scene("appview.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* small = scene.Item("smallTiles");
    const auto tiles = Tiles(small);
    ASSERT_EQ(tiles.size(), 5u);
    small->setProperty("selectedApp", 102);
    EXPECT_EQ(tiles[1]->property("bgColor").toString(), "#40000000");
    EXPECT_EQ(tiles[1]->property("fgColor").toString(), "#e8212325");
    EXPECT_EQ(tiles[0]->property("bgColor").toString(), "transparent");

    // A click opens that tile's page: the stand-in counts ShowAppication().
    scene.Scene().Click(scene.Centre(tiles[2]));
    int shown = 0;
    for (QObject* tile : small->findChildren<QObject*>())
        if (tile->property("shown").isValid() && tile->property("id").toInt() == 103)
            shown += tile->property("shown").toInt();
    EXPECT_EQ(shown, 1);

    // The home button asks the shell to go home.
    QQuickItem* home = DescendantsWhere(small, [](QQuickItem* item) {
        return item->property("caption").toString() == "HOME";
    })[0];
    scene.Scene().Click(scene.Centre(home));
    EXPECT_EQ(scene.Model()->property("goHomeCount").toInt(), 1);
}

TEST(AppViewTest, NoTilesAndManyTilesLayOutWithinBounds)
{
    for (int count : {0, 40}) {
        SCOPED_TRACE(count);
        ControlScene scene("appview.qml", {}, false,
                           [count](QQmlContext* context) { context->setContextProperty("sceneAppCount", count); });
        ASSERT_TRUE(scene.Loaded());
        for (const char* name : {"smallTiles", "largeTiles"}) {
            QQuickItem* view = scene.Item(name);
            const int minimum = std::string(name) == "smallTiles" ? 48 : 128;
            EXPECT_GE(view->property("tileWidth").toInt(), minimum);
            EXPECT_EQ(Tiles(view).size(), size_t(count));
            for (QQuickItem* item : Descendants(view))
                ASSERT_TRUE(std::isfinite(item->width()) && std::isfinite(item->x()));
        }
        scene.ExpectNoWarnings();
    }
}

// The scroll arrows crop the style's large gradients: each is decoded at the
// size its button draws it (in window pixels), not at the picture's own.
TEST(AppViewTest, TheArrowsBackgroundsAreDecodedAtTheirDrawnSizeAtAnyDpi)
{
    const double dpi = ProcessDpi();
    ControlScene scene("appview.qml");
    ASSERT_TRUE(scene.Loaded());
    for (const char* name : {"smallTiles", "largeTiles"}) {
        const auto backgrounds = DescendantsWhere(scene.Item(name), [](QQuickItem* item) {
            return item->inherits("QQuickImage") && item->property("source").toString().contains("gradient_");
        });
        ASSERT_FALSE(backgrounds.empty()) << name;
        for (QQuickItem* image : backgrounds) {
            const QSize drawn(int(std::ceil(image->width() * dpi)), int(std::ceil(image->height() * dpi)));
            EXPECT_EQ(image->property("sourceSize").toSize(), drawn) << name;
            // Cropped, not squeezed: the decoded picture covers the button
            // and fits it exactly in one direction.
            const QSize decoded(int(image->implicitWidth()), int(image->implicitHeight()));
            EXPECT_GE(decoded.width(), drawn.width()) << name;
            EXPECT_GE(decoded.height(), drawn.height()) << name;
            EXPECT_LE(std::min(decoded.width() - drawn.width(), decoded.height() - drawn.height()), 1) << name;
        }
    }
}

} // namespace
