// Controls given what they should not get: empty and 10,000-character texts,
// sizes of 0 and below, no icon, a dialog without texts, no launcher model
// and no launcher window. They draw and take input without a QML warning.
#include "tests/ui/controls/ControlScene.h"

#include <QSignalSpy>

namespace {

using namespace KxTest;

TEST(BadInputTest, ExtremeTextsAndSizesDrawQuietlyAtAnyDpi)
{
    ControlScene scene("extremes.qml");
    ASSERT_TRUE(scene.Loaded());
    scene.Scene().Grab();
    // Pointer over the long texts and a tooltip of 10,000 characters.
    scene.MoveTo(scene.Centre(scene.Item("longCaption")));
    scene.MoveTo(scene.Centre(scene.Item("longSquare")));
    QMetaObject::invokeMethod(scene.Window(), "showTooltip",
                              Q_ARG(QString, scene.Window()->property("longText").toString()));
    scene.Settle();
    scene.Scene().Grab();
    scene.Keys({"Tab", "Return", "Space"});
    scene.ExpectNoWarnings();
}

TEST(BadInputTest, WithoutLauncherModelOrWindowTheDefaultsHold)
{
    ControlScene scene("no-launcher.qml", {}, true);
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("textButton");
    QSignalSpy clicked(button, SIGNAL(buttonClicked()));
    scene.MoveTo(scene.Centre(scene.Item("smallButton")));
    scene.Scene().Click(scene.Centre(button));
    scene.Keys({"Tab", "Space"});
    EXPECT_EQ(clicked.count(), 1);
    QMetaObject::invokeMethod(scene.Item("dialog"), "showDialog");
    scene.Settle();
    QMetaObject::invokeMethod(scene.Item("dialog"), "hideDialog");
    scene.Settle();
    EXPECT_DOUBLE_EQ(scene.Item("page")->opacity(), 1);
    scene.Scene().Grab();
    scene.ExpectNoWarnings();
}

} // namespace
