// The controls in a plain window of an engine that gives the document no
// context name (no launcher model, no launcher window, no style sheet): they
// load and take pointer and keys without a script error, and keep their
// defaults (DPI 1, no motion, the default font size, the help collapsed).
#include "tests/support/QmlScriptErrors.h"
#include "tests/support/XInput.h"
#include "tests/ui/controls/ControlScene.h"

#include <QMutex>
#include <QQmlApplicationEngine>

namespace {

using namespace KxTest;

using ScriptErrors = KxTest::QmlScriptErrors;

QQuickItem* Find(QQuickWindow* window, const char* objectName)
{
    auto* item = window->findChild<QQuickItem*>(QString::fromUtf8(objectName));
    if (!item)
        ADD_FAILURE() << "no item " << objectName;
    return item;
}

TEST(PlainWindowTest, ControlsWorkWithoutAnyContextName)
{
    ScriptErrors errors;
    GuiApplication app;
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    QQmlApplicationEngine engine;
    engine.load(QUrl::fromLocalFile(ScenePath("plain-window.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));

    // Defaults: the window's DPI is 1, nothing moves, the style sheet's
    // default font size, the help collapsed, a page left where it is.
    QQuickItem* combo = Find(window, "combo");
    const auto quality = VisibleTexts(combo, "Quality");
    ASSERT_EQ(quality.size(), 1u);
    EXPECT_EQ(quality[0]->property("renderType").toInt(), 1); // Text.NativeRendering
    EXPECT_EQ(quality[0]->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_FALSE(Find(window, "appPanel")->property("showHelp").toBool());
    EXPECT_DOUBLE_EQ(Find(window, "flyingPage")->y(), 0);

    // The pointer clicks a button.
    const QPoint button = ScreenCentre(Find(window, "textButton"));
    user.Click(button.x(), button.y());
    EXPECT_TRUE(WaitWithEvents([&] { return window->property("clicks").toInt() == 1; }));

    // A drop-down opens its pop-up below itself over this window, and the
    // entry clicked there becomes its value.
    QQuickItem* drop = Find(window, "drop");
    auto* popup = drop->findChild<QQuickWindow*>();
    ASSERT_TRUE(popup);
    const QPoint face = ScreenCentre(Face(drop));
    user.Click(face.x(), face.y());
    ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed(); }));
    EXPECT_EQ(popup->position(), window->position() + drop->mapToScene(QPointF(0, drop->height())).toPoint());
    user.Click(popup->x() + 10, popup->y() + 32 + 16); // the second entry, 32 units high
    EXPECT_TRUE(WaitWithEvents([&] { return drop->property("currentIndex").toInt() == 1 && !popup->isVisible(); }));

    // The closed pop-up gave the activation back; Down on a face steps its value.
    ASSERT_TRUE(WaitWithEvents([&] { return window->isActive(); }));
    Face(combo)->forceActiveFocus();
    ASSERT_TRUE(user.Key("Down"));
    EXPECT_TRUE(WaitWithEvents([&] { return combo->property("currentIndex").toInt() == 1; }));

    window->grabWindow();
    EXPECT_TRUE(ScriptErrors::All().isEmpty()) << ScriptErrors::All().join('\n').toStdString();
}

} // namespace
