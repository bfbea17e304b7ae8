// Rounded panels and their shadows at several DPI factors, checked at
// computed points of the grabbed window.
#include "tests/ui/controls/ControlScene.h"

#include <algorithm>
#include <cmath>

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

// The layer holds one texel per window pixel (never fewer texels than
// units), at most 4096 a side: a panel of 1200 x 800 units takes 2400 x 1600
// texels at DPI 2 and 4096 x 3200 at DPI 4; the mask is one shared picture,
// so the layer is the panel's only texture.
TEST(PanelsTest, TheMaskLayerHoldsOneTexelPerPixelUpTo4096PixelsAtAnyDpi)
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
    QObject* layer = layered[0]->property("layer").value<QObject*>();
    const QSize expected = dpi > 1 ? QSize(std::min(4096, int(std::ceil(1200 * dpi))),
                                           std::min(4096, int(std::ceil(800 * dpi))))
                                   : QSize(1200, 800);
    EXPECT_EQ(layer->property("textureSize").toSize(), expected);
    if (dpi == 2) {
        EXPECT_EQ(layer->property("textureSize").toSize(), QSize(2400, 1600));
    }

    // Past 4096 pixels the side is capped.
    panel->setProperty("width", 4096 / std::max(1.0, dpi) + 100);
    EXPECT_EQ(layer->property("textureSize").toSize().width(), dpi > 1 ? 4096 : int(4096 + 100));

    // The layer is the panel's one drawn-into texture: no item draws a mask
    // of the panel's size besides it.
    const auto sources = DescendantsWhere(panel, [](QQuickItem* item) {
        return QByteArray(item->metaObject()->className()).contains("ShaderEffectSource");
    });
    EXPECT_EQ(sources.size(), 1u);
}

} // namespace
