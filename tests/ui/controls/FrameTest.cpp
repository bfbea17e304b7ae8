// The window frame: the window's pixel size and the caption rectangles at a
// DPI factor, the maximised inset, the OEM logo button, the background and
// the caption buttons' glyphs when hovered and clicked.
#include "tests/ui/controls/ControlScene.h"

#include <QQmlComponent>

#include <algorithm>

namespace {

using namespace KxTest;

QRectF Rect(QObject* window, const char* name)
{
    return window->property(name).toRectF();
}

// At 144 DPI: a 1500 x 720 window, the caption (0, 0, 1500, 48).
TEST(FrameTest, TheFrameScalesItsWindowAndCaptionAtAnyDpi)
{
    const double d = ProcessDpi();
    ControlScene scene("frame.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* window = scene.Window();
    EXPECT_EQ(window->size(), QSize(int(1000 * d), int(480 * d)));
    QQuickItem* frame = scene.Item("frame");
    EXPECT_DOUBLE_EQ(frame->width(), 1000);
    EXPECT_DOUBLE_EQ(frame->height(), 480);
    EXPECT_DOUBLE_EQ(frame->scale(), d);

    EXPECT_EQ(Rect(window, "captionRect"), QRectF(0, 0, 1000 * d, 32 * d));
    // Without an OEM logo the row holds the three caption buttons.
    EXPECT_EQ(Rect(window, "captionButtonRect"), QRectF((1000 - 3 * 32) * d, 0, 3 * 32 * d, 32 * d));
    EXPECT_EQ(Rect(window, "captionLogoRect"), QRectF(0, 0, 80 * d, 32 * d));

    // The content layer starts below the title bar, the client layer too.
    const QImage image = scene.Scene().Grab();
    EXPECT_EQ(scene.ColourAt(image, 10, 34), QColor(0x20, 0xa0, 0x40));

    // An OEM logo adds its button to the caption buttons.
    scene.Model()->setOemLogo("logo.png");
    scene.Settle();
    EXPECT_EQ(Rect(window, "captionButtonRect"), QRectF((1000 - 4 * 32) * d, 0, 4 * 32 * d, 32 * d));
}

TEST(FrameTest, AMaximisedWindowInsetsItsContentByEightPixelsAtAnyDpi)
{
    ControlScene scene("frame.qml");
    ASSERT_TRUE(scene.Loaded());
    QQmlComponent component(&scene.Scene().Engine());
    component.setData("import QtQml 2.2\nQtObject { property int width: 1936; property int height: 1096; "
                      "property int visibility: 4 }",
                      QUrl());
    std::unique_ptr<QObject> maximised(component.create());
    ASSERT_TRUE(maximised);
    QQuickItem* frame = scene.Item("frame");
    frame->setProperty("window", QVariant::fromValue(maximised.get()));
    scene.Settle();

    EXPECT_TRUE(frame->property("isWindowMaximzied").toBool());
    const double d = ProcessDpi();
    EXPECT_EQ(frame->position(), QPointF(8, 8));
    EXPECT_DOUBLE_EQ(frame->width(), 1920 / d);
    EXPECT_DOUBLE_EQ(frame->height(), 1080 / d);
    EXPECT_EQ(Rect(scene.Window(), "captionRect"), QRectF(8, 8, 1920, 32 * d));
    // The maximise button shows the restore icon.
    EXPECT_FALSE(DescendantsWhere(frame, [](QQuickItem* item) {
                     return item->property("icon").toString() == "qrc:/img/restore-icon.png";
                 }).empty());

    // Restored: no inset.
    maximised->setProperty("visibility", 2);
    scene.Settle();
    EXPECT_EQ(frame->position(), QPointF(0, 0));
    EXPECT_EQ(Rect(scene.Window(), "captionRect"), QRectF(0, 0, 1936, 32 * d));
    frame->setProperty("window", QVariant::fromValue<QObject*>(scene.Window()));
}

// The caption buttons' glyphs (white on the dark frame) stay glyphs while
// hovered, after a click and while focused after it: their glow brightens
// the space around the strokes but never fills the glyph's box with white.
TEST(FrameTest, CaptionButtonsKeepTheirGlyphsWhenHoveredAndClicked)
{
    ControlScene scene("frame.qml");
    ASSERT_TRUE(scene.Loaded());
    const QPoint away(2, scene.Window()->height() - 2);
    struct Look {
        int white = 0;       // pixels of the glyph's box that are near white
        double hollow = 0;   // mean lightness of the pixels dark at rest
    };
    for (const char* icon : {"qrc:/img/minimize-icon.png", "qrc:/img/maximize-icon.png", "qrc:/img/exit-icon.png"}) {
        const auto found = DescendantsWhere(scene.Item("frame"), [&](QQuickItem* item) {
            return item->property("icon").toString() == QLatin1String(icon);
        });
        ASSERT_EQ(found.size(), 1u) << icon;
        QQuickItem* button = found[0];
        // The 16-unit glyph, centred in the 32-unit button.
        const QRect box = button->mapRectToScene(QRectF(8, 8, 16, 16)).toAlignedRect();
        scene.MoveTo(away);
        const QImage rest = scene.Scene().Grab();
        auto look = [&](const QImage& image) {
            Look out;
            int dark = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const int lightness = image.pixelColor(x, y).lightness();
                    out.white += lightness >= 200;
                    if (rest.pixelColor(x, y).lightness() < 120) {
                        out.hollow += lightness;
                        ++dark;
                    }
                }
            out.hollow /= std::max(1, dark);
            return out;
        };
        const Look atRest = look(rest);
        ASSERT_GT(atRest.white, 0) << icon;

        scene.MoveTo(scene.Centre(button));
        const Look hovered = look(scene.Scene().Grab());
        scene.Press(scene.Centre(button));
        scene.Release(scene.Centre(button));
        const Look clicked = look(scene.Scene().Grab());
        scene.MoveTo(away);
        ASSERT_TRUE(button->hasActiveFocus()) << icon;
        const Look focused = look(scene.Scene().Grab());

        // Brighter than at rest, as a glow around the strokes.
        EXPECT_GT(hovered.hollow, atRest.hollow + 10) << icon;
        for (const Look& now : {hovered, clicked, focused}) {
            EXPECT_LE(now.white, atRest.white * 5 / 4) << icon;
            EXPECT_LT(now.hollow, 128) << icon;
        }
    }
}

TEST(FrameTest, TheBackgroundIsMoreOpaqueWithoutBlur)
{
    ControlScene scene("frame.qml");
    ASSERT_TRUE(scene.Loaded());
    auto background = [&] {
        const auto found = DescendantsWhere(scene.Item("frame"), [](QQuickItem* item) {
            const QColor colour = item->property("color").value<QColor>();
            return item->inherits("QQuickRectangle") && colour.rgb() == QColor(0x24, 0x2c, 0x33).rgb();
        });
        return found.empty() ? QColor() : found[0]->property("color").value<QColor>();
    };
    scene.Window()->setProperty("isBlurSupported", true);
    scene.Settle();
    EXPECT_EQ(background().alpha(), 0xd0);
    scene.Window()->setProperty("isBlurSupported", false);
    scene.Settle();
    EXPECT_EQ(background().alpha(), 0xf0);
}

} // namespace
