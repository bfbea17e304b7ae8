// The window frame: the window's pixel size and the caption rectangles at a
// DPI factor, the maximised inset, the OEM logo button and the background.
#include "tests/ui/controls/ControlScene.h"

#include <QQmlComponent>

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
