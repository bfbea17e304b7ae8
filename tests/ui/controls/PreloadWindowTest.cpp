// The hidden preload window: drawn once unseen, off every screen, with one of
// each common control, never focused, reported once as the hidden preload
// window (and only it: identify windows share its type), hidden after its
// three seconds.
#include "tests/ui/controls/ControlScene.h"

#include "core/base/ComponentId.h"
#include "ui/common/IdentifyWindow.h"

#include <QScreen>

#include <atomic>

namespace {

using namespace KxTest;

TEST(PreloadWindowTest, DrawsUnseenNeverTakesFocusReportsOnceAndHides)
{
    GuiApplication app(96);
    // Loaded as the UI thread loads it: into an engine without a shell.
    KxScene::Scene scene(SceneOptions(1, {}, true));
    ASSERT_TRUE(scene.Load(QStringLiteral("qrc:/Qml/Common/PreloadWindow.qml")));
    QQuickWindow* window = scene.Window();
    // Shown as it loaded; its frames are drawn once events run.
    std::atomic<int> frames{0};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);
    EXPECT_EQ(window->objectName(), "preloadWindowObjectName");
    EXPECT_DOUBLE_EQ(window->opacity(), 0.0);
    ASSERT_TRUE(WaitWithEvents([&] { return !scene.ShellReports().empty(); }));
    EXPECT_EQ(scene.ShellReports(), std::vector<int>{ComponentId::HiddenPreload});

    // Exposed and drawn, yet on no screen: its transparency needs a compositor.
    EXPECT_TRUE(WaitWithEvents([&] { return frames > 0; }));
    EXPECT_TRUE(window->isExposed());
    EXPECT_EQ(window->size(), QSize(600, 600));
    for (const QScreen* screen : QGuiApplication::screens())
        EXPECT_FALSE(window->frameGeometry().intersects(screen->geometry()))
            << "on the screen " << screen->name().toStdString();
    EXPECT_TRUE(window->flags().testFlag(Qt::X11BypassWindowManagerHint));

    // One of each common control was made and drawn (a hover menu per tile).
    const struct {
        const char* type;
        std::size_t atLeast;
    } controls[] = {{"TextButton", 1}, {"DropDown", 1},      {"SmallIconButton", 1}, {"RoundedPanel", 1},
                    {"KXText", 1},     {"TextBox", 1},       {"HorizontalScrollPanel", 1}, {"HoverListMenu", 3}};
    for (const auto& control : controls) {
        const QString prefix = QLatin1String(control.type) + QLatin1String("_QMLTYPE_");
        const auto made = DescendantsWhere(window->contentItem(), [&](QQuickItem* item) {
            return QLatin1String(item->metaObject()->className()).startsWith(prefix);
        });
        EXPECT_GE(made.size(), control.atLeast) << control.type;
    }

    // Neither asked nor clicked, it takes the focus.
    window->requestActivate();
    scene.Click(QPoint(300, 300));
    scene.Wait(100);
    EXPECT_FALSE(window->isActive());
    EXPECT_NE(QGuiApplication::focusWindow(), window);

    // An identify window drawn meanwhile is not the preload window.
    QPointer<QQuickWindow> identify = UI_Common::OpenIdentifyWindow(scene.Engine(), {0, 0}, "1", 600, false);
    ASSERT_TRUE(identify);
    ASSERT_TRUE(WaitWithEvents([&] { return identify->isExposed(); }));

    EXPECT_TRUE(WaitWithEvents([&] { return !window->isVisible(); }));
    EXPECT_EQ(scene.ShellReports(), std::vector<int>{ComponentId::HiddenPreload});
    EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join('\n').toStdString();
}

} // namespace
