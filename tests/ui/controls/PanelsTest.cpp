// Rounded panels and their shadows at several DPI factors, checked at
// computed points of the grabbed window.
#include "tests/ui/controls/ControlScene.h"

namespace {

using namespace KxTest;

const QColor kWhite(255, 255, 255);
const QColor kGround(0x80, 0x80, 0x80);

bool Near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(PanelsTest, CornersAreMaskedAndShadowsReachFourteenUnitsOutAtAnyDpi)
{
    ControlScene scene("panels.qml");
    ASSERT_TRUE(scene.Loaded());
    const QImage image = scene.Scene().Grab();
    ASSERT_EQ(image.size(), QSize(static_cast<int>(960 * ProcessDpi()), static_cast<int>(540 * ProcessDpi())));

    // Rounded at (40, 40), 200 x 100: the corners are cut, the middle and the edges' middles are not.
    EXPECT_TRUE(Near(scene.ColourAt(image, 140, 90), kWhite));
    EXPECT_TRUE(Near(scene.ColourAt(image, 40.5, 90), kWhite));
    for (auto [x, y] : {std::pair{40.5, 40.5}, {239.5, 40.5}, {40.5, 139.5}, {239.5, 139.5}})
        EXPECT_FALSE(Near(scene.ColourAt(image, x, y), kWhite, 60)) << x << "," << y;

    // Rounded at the bottom only, at (300, 40): square top corners, cut bottom ones.
    EXPECT_TRUE(Near(scene.ColourAt(image, 300.5, 40.5), kWhite));
    EXPECT_TRUE(Near(scene.ColourAt(image, 499.5, 40.5), kWhite));
    EXPECT_FALSE(Near(scene.ColourAt(image, 300.5, 139.5), kWhite, 60));

    // Square, without shadow, at (560, 40).
    EXPECT_TRUE(Near(scene.ColourAt(image, 560.5, 40.5), kWhite));
    EXPECT_TRUE(Near(scene.ColourAt(image, 660, 147), kGround));

    // The shadow: darker than the ground within 14 units below the edge, none beyond.
    const QColor below = scene.ColourAt(image, 140, 147);
    EXPECT_LT(below.lightness(), kGround.lightness() - 4);
    EXPECT_TRUE(Near(scene.ColourAt(image, 140, 156), kGround, 2));
    // Darker below than above.
    EXPECT_LT(below.lightness(), scene.ColourAt(image, 140, 33).lightness());
}

TEST(PanelsTest, TheMaskLayerIsRenderedAtTwiceTheScaleUpTo4096PixelsAtAnyDpi)
{
    const double dpi = ProcessDpi();
    ControlScene scene("panels.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* panel = scene.Item("large");
    ASSERT_TRUE(panel);
    const auto layered = DescendantsWhere(panel, [](QQuickItem* item) {
        auto* layer = item->property("layer").value<QObject*>();
        return layer && layer->property("enabled").toBool();
    });
    ASSERT_EQ(layered.size(), 1u);
    const QSize size = layered[0]->property("layer").value<QObject*>()->property("textureSize").toSize();
    const QSize expected = dpi > 1 ? QSize(std::min(4096, int(1200 * dpi * 2)), std::min(4096, int(800 * dpi * 2)))
                                   : QSize(1200, 800);
    EXPECT_EQ(size, expected);
    if (dpi == 2) {
        EXPECT_EQ(size, QSize(4096, 3200));
    }
}

} // namespace
