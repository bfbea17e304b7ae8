// The window and item types of KXQml with real Qt Quick windows.
#include "tests/support/LogCapture.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/XProperties.h"
#include "ui/common/WindowGeometry.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace KxTest;
using UI_Common::HiddenPreloadWindow;
using UI_Common::KXApplicationItem;
using UI_Common::KXApplicationWindow;

// Registered while the program's globals are set up, since GoogleTest must know its environments
// before the tests start. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LocatorEnvironment);

// The values are what the tests measure against: 400 x 300 at 96 DPI for the scaled sizes, the
// corner for the first placement, and the plain red for the rendered pixel.
const QByteArray kLauncherLike = R"(
import QtQuick 2.3
import KXQml 1.0
KXApplicationWindow {
    uiId: KXApplicationWindow.Launcher
    title: "Launcher under test"
    width: 400
    height: 300
    initialPosition: KXApplicationWindow.BottomRight
    color: "#ff0000"
}
)";

class KXQmlTest : public ::testing::Test {
protected:
    // The recorded reports and hide requests belong to the environment, which outlives the single
    // tests. Without clearing them, a test would also count what earlier ones left.
    void SetUp() override
    {
        LocatorEnvironment::Reports()->Clear();
        LocatorEnvironment::Hides().Clear();
    }
};

TEST_F(KXQmlTest, WindowIsPlacedOnceRendersAndMirrorsItsVisibilityOnTheDesktop)
{
    // The application comes first and the window last, so that they are destroyed in the opposite
    // order: window, engine, application.
    GuiApplication app;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);

    window->show();
    // The X server reports exposure by an event, so the loop has to run before the window's
    // geometry and content can be checked.
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
    EXPECT_EQ(window->monitorDpi(), 96);
    EXPECT_DOUBLE_EQ(window->dpi(), 1.0);
    const QRect work = window->screen()->availableGeometry();
    // The work area leaves out panels and docks. The expected rectangle comes from the placement
    // function itself, so this checks that the window uses it with its own size, factor and
    // corner.
    EXPECT_EQ(window->geometry(), UI_Common::FirstPlacement(work, QSize(400, 300), 1.0, KXApplicationWindow::BottomRight));
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));

    // Published with its component id, title and visibility.
    auto entry = WindowWithComponentId(12);
    // The entry is dereferenced from here on, so the test cannot go on without it.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->className, "KXApplicationWindow");
    EXPECT_EQ(entry->title, "Launcher under test");
    EXPECT_TRUE(entry->visible);
    EXPECT_EQ(entry->hwnd, window->desktopHandle());

    // It really renders (Mesa's OpenGL under Xvfb).
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 300));
    // The middle of the 400 x 300 window, well away from its edges.
    EXPECT_EQ(QColor(image.pixel(200, 150)), QColor(255, 0, 0));

    // Hidden and shown again: the user's position is kept.
    window->hide();
    EXPECT_TRUE(WaitWithEvents([&] { return !Platform::IsWindowVisible(entry->hwnd); }));
    // Moved while hidden: if the window were placed again at each show, it would return to the
    // bottom right corner and the check below would fail.
    window->setPosition(30, 40);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
    EXPECT_EQ(window->position(), QPoint(30, 40));
    EXPECT_TRUE(Platform::IsWindowVisible(entry->hwnd));

    // Gone from the desktop with the window.
    const Platform::Hwnd hwnd = entry->hwnd;
    window.reset();
    // No waiting here: the desktop entry must be gone as soon as the window's destructor has
    // returned.
    EXPECT_FALSE(Platform::IsWindow(hwnd));
}

TEST_F(KXQmlTest, AnotherProcessRestoresAndRaisesTheWindowFoundByItsComponentId)
{
    GuiApplication app;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return WindowWithComponentId(12).has_value(); }));
    window->hide();
    // A hidden window keeps its desktop entry and only its visible flag changes, which is why the
    // result can be dereferenced here.
    ASSERT_TRUE(WaitWithEvents([&] { return !WindowWithComponentId(12)->visible; }));

    // What the forwarder does: ShowWindow(SW_RESTORE) reaches the owner as WM_SHOWWINDOW.
    std::string output;
    // 0x18 is WM_SHOWWINDOW, 1 asks for showing, and 9 is SW_RESTORE. The tool finds the window by
    // its class name and merely posts the message, so the window reacts once this process runs its
    // events.
    ASSERT_EQ(RunTool("kxdesktop", {"post", "KXApplicationWindow", "0x18", "1", "9"}, &output), 0) << output;
    EXPECT_TRUE(WaitWithEvents([&] { return window->isVisible() && window->isExposed(); }));
    EXPECT_TRUE(WaitWithEvents([&] { return WindowWithComponentId(12)->visible; }));

    // SW_HIDE hides it.
    ASSERT_EQ(RunTool("kxdesktop", {"post", "KXApplicationWindow", "0x18", "0", "0"}, &output), 0) << output;
    EXPECT_TRUE(WaitWithEvents([&] { return !window->isVisible(); }));
}

TEST_F(KXQmlTest, UnknownUiIdIsLoggedAndPublishedOnceKnown)
{
    GuiApplication app;
    // The capture has to be in place before the window is created, because the line is written
    // during creation.
    CapturedLog log;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, R"(
import QtQuick 2.3
import KXQml 1.0
KXApplicationWindow { uiId: KXApplicationWindow.Unknown; width: 100; height: 100 }
)");
    ASSERT_TRUE(window);
    EXPECT_EQ(Matching(log, "PublishUiIdAsWindowsPropertyfFailed. Unknown UiId").size(), 1u);
    // Without a known id there is no desktop window at all, so the handle is 0.
    EXPECT_EQ(window->desktopHandle(), 0u);

    window->setUiId(KXApplicationWindow::QorrSlim);
    ASSERT_NE(window->desktopHandle(), 0u);
    EXPECT_EQ(Platform::GetWindowProperty(window->desktopHandle(), "UIComponentId"), 40);
    // Published once: a later id does not change the property.
    window->setUiId(KXApplicationWindow::Popup);
    EXPECT_EQ(Platform::GetWindowProperty(window->desktopHandle(), "UIComponentId"), 40);
}

TEST_F(KXQmlTest, CloseBecomesAHideRequestAndPreloadCompleteIsReportedOnce)
{
    GuiApplication app;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));

    // close() returns false because the window refuses the close event. It stays visible, and what
    // goes out instead is a request to hide it.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitWithEvents([] { return !LocatorEnvironment::Hides().All().empty(); }));
    // Each pair is a shell id and an application id; a window asks for itself alone, so the second
    // number is 0.
    EXPECT_EQ(LocatorEnvironment::Hides().All(), (std::vector<std::pair<int, int>>{{12, 0}}));

    // Called by name through the meta-object, the way QML reaches it. The second call must not add
    // another report.
    QMetaObject::invokeMethod(window.get(), "NotifyLifecyclePreloadComplete");
    QMetaObject::invokeMethod(window.get(), "NotifyLifecyclePreloadComplete");
    EXPECT_EQ(LocatorEnvironment::Reports()->Shells(), std::vector<int>{12});
}

TEST_F(KXQmlTest, TopMostAndKeyboardUseAreTracked)
{
    GuiApplication app;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);
    int topMostSignals = 0;
    QObject::connect(window.get(), &KXApplicationWindow::topMostChanged, [&](bool) { ++topMostSignals; });
    window->setTopMost(true);
    // Setting the same value again must not signal, so the count stays at 1.
    window->setTopMost(true);
    EXPECT_EQ(topMostSignals, 1);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    window->setTopMost(false);
    // The window is on screen by now, so the flag must also go from a window that is already
    // shown.
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));

    EXPECT_FALSE(window->keyboardUsed());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // sendEvent delivers the key at once and straight to the window, so the test depends neither
    // on focus nor on the event loop.
    QCoreApplication::sendEvent(window.get(), &press);
    EXPECT_TRUE(window->keyboardUsed());
}

TEST_F(KXQmlTest, DpiFactorsThatCannotBeDividedByAreRefused)
{
    GuiApplication app;
    CapturedLog log;
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);
    // Starts from a value other than the default 1, so that falling back to the default would show
    // up as a failure as well.
    window->setDpi(1.25);
    int changes = 0;
    QObject::connect(window.get(), &KXApplicationWindow::dpiChanged, [&] { ++changes; });
    // Negative zero equals zero in a comparison, while NaN makes every ordered comparison false,
    // so a plain "not above zero" test written as dpi <= 0 would let it through.
    const double refused[] = {0.0, -0.0, -1.5, std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double dpi : refused) {
        window->setDpi(dpi);
        EXPECT_DOUBLE_EQ(window->dpi(), 1.25) << dpi;
        // From QML as well.
        EXPECT_TRUE(window->setProperty("dpi", dpi));
        EXPECT_DOUBLE_EQ(window->property("dpi").toDouble(), 1.25) << dpi;
    }
    EXPECT_EQ(changes, 0);
    // Each of the six values is refused twice, once by the setter and once by the property, which
    // makes 12 lines.
    EXPECT_EQ(Matching(log, "refused the DPI factor").size(), 2 * std::size(refused));

    // A usable factor is still taken after the refusals, and it is the first to signal.
    window->setDpi(2.0);
    EXPECT_DOUBLE_EQ(window->dpi(), 2.0);
    EXPECT_EQ(changes, 1);
}

// The launcher-like window, shown and on the screen; null when it is not.
std::unique_ptr<KXApplicationWindow> ShowLauncherLike(QQmlEngine& engine)
{
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    if (!window)
        return nullptr;
    window->show();
    if (!WaitWithEvents([&] { return window->isExposed(); })) {
        // Records why there is no window; callers need only stop on the null pointer.
        ADD_FAILURE() << "the window never showed";
        return nullptr;
    }
    return window;
}

// The window's icon as the window manager reads it (_NET_WM_ICON: width,
// height, then the pixels as ARGB words).
std::vector<unsigned long> WindowIcon(XProperties& x, const QWindow& window)
{
    return x.Values(window.winId(), "_NET_WM_ICON");
}

// Whether the icon's values show the picture: its size, every pixel's
// alpha, and the colour of the opaque pixels (the others lose precision on
// the way through premultiplied pixels).
bool SameIcon(const std::vector<unsigned long>& icon, const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    // The length is checked first, because the indexes below rely on it. A 16 x 16 icon has 2 +
    // 256 = 258 values, and an empty list from a missing property ends here.
    if (icon.size() != 2 + static_cast<size_t>(width * height) || icon[0] != static_cast<unsigned long>(width) ||
        icon[1] != static_cast<unsigned long>(height))
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb expected = picture.pixel(x, y);
            // The two leading values are the size, so at width 16 the pixel (3, 2) is value 2 + 2
            // * 16 + 3 = 37. The cast keeps the lower 32 bits, as an unsigned long can be wider
            // than a pixel.
            const auto actual = static_cast<QRgb>(icon[2 + static_cast<size_t>(y * width + x)]);
            if (qAlpha(actual) != qAlpha(expected) || (qAlpha(expected) == 255 && actual != expected))
                return false;
        }
    return true;
}

TEST_F(KXQmlTest, EveryShowSetsTheProgramIcon)
{
    GuiApplication app;
    XProperties x;
    ASSERT_TRUE(x.Available());
    QQmlEngine engine;
    auto window = ShowLauncherLike(engine);
    ASSERT_TRUE(window);

    // The program's icon at 16 x 16.
    const QImage program = QImage(QStringLiteral(":/img/icon_kx.ico"))
                               .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(program.isNull());
    // SameIcon compares colours at opaque pixels only, so the picture needs at least one for the
    // colours to count.
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            opaque += qAlpha(program.pixel(x, y)) == 255;
    ASSERT_GT(opaque, 0) << "the colours would go unchecked";
    const auto isProgramIcon = [&] { return SameIcon(WindowIcon(x, *window), program); };
    EXPECT_TRUE(WaitWithEvents(isProgramIcon));

    // Taken away while the window is hidden, it is back with the next show.
    window->hide();
    ASSERT_TRUE(WaitWithEvents([&] { return !window->isVisible(); }));
    x.Delete(window->winId(), "_NET_WM_ICON");
    // Makes sure that the icon is really gone; otherwise the old one could satisfy the check after
    // the next show.
    ASSERT_TRUE(WindowIcon(x, *window).empty());
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
    EXPECT_TRUE(WaitWithEvents(isProgramIcon));
}

TEST_F(KXQmlTest, TheWindowFollowsADpiChangeOfItsScreen)
{
    // The desktop's settings manager: 96 DPI when the program connects.
    XDpiSetting setting(0, 96);
    ASSERT_TRUE(setting.Available());
    GuiApplication app;
    QQmlEngine engine;
    auto window = ShowLauncherLike(engine);
    ASSERT_TRUE(window);
    ASSERT_DOUBLE_EQ(window->dpi(), 1.0);
    ASSERT_EQ(window->size(), QSize(400, 300));
    // The corner must stay fixed while the size changes, so it is noted before the first change.
    const QPoint corner = window->position();

    // The user changes the DPI while the window is shown, and back.
    const struct {
        int dpi;
        // The size expected at that DPI: at 144 the factor is 144 / 96 = 1.5, which makes 400 x
        // 300 into 600 x 450; at 120 it is 1.25, which gives 500 x 375.
        QSize size;
    } changes[] = {{144, {600, 450}}, {120, {500, 375}}, {96, {400, 300}}};
    // The steps build on each other: going from 144 to 120 starts from an already scaled window,
    // and the return to 96 must give exactly the first size, with nothing lost on the way.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.dpi);
        setting.Set(change.dpi);
        EXPECT_TRUE(WaitWithEvents([&] { return window->monitorDpi() == change.dpi; }));
        EXPECT_DOUBLE_EQ(window->dpi(), change.dpi / 96.0);
        EXPECT_TRUE(WaitWithEvents([&] { return window->size() == change.size; }));
        EXPECT_EQ(window->position(), corner);
    }

    // A maximised window keeps the size it has: its screen's.
    window->showMaximized();
    // Taken before the DPI changes. The factor still follows to 1.5 below, but the size may not be
    // multiplied by it.
    const QSize maximised = window->size();
    setting.Set(144);
    ASSERT_TRUE(WaitWithEvents([&] { return window->monitorDpi() == 144; }));
    EXPECT_DOUBLE_EQ(window->dpi(), 1.5);
    EXPECT_EQ(window->size(), maximised);
}

// Run under an X server with a second screen (KX_XVFB_SECOND_SCREEN) as a
// test of its own. The second screen gets 144 DPI through its resources
// (Xft.dpi), which Qt reads per X screen when it connects.
TEST_F(KXQmlTest, OnTwoScreensTheWindowFollowsTheDpiOfItsScreen)
{
    XProperties x;
    ASSERT_TRUE(x.Available());
    if (x.Screens() < 2)
        GTEST_SKIP() << "needs a second X screen";
    x.SetScreenResources(1, "Xft.dpi:\t144\n");
    struct Restore {
        XProperties& x;
        // Clears the resources of the second screen when the test ends, also when an assertion or
        // a skip leaves it early. It holds a reference, so x has to be declared before it.
        ~Restore() { x.SetScreenResources(1, {}); }
    } restore{x};

    GuiApplication app;
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* const first = screens[0];
    QScreen* const second = screens[1];
    // Qt gives the logical DPI as a floating-point number, so it is rounded before the comparison.
    // If the two screens did not differ, the moves below would prove nothing.
    ASSERT_EQ(qRound(first->logicalDotsPerInchX()), 96);
    ASSERT_EQ(qRound(second->logicalDotsPerInchX()), 144);

    QQmlEngine engine;
    auto window = ShowLauncherLike(engine);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->screen(), first);
    ASSERT_EQ(window->size(), QSize(400, 300));
    const QPoint corner = window->position();
    // The factor that QML last heard of.
    double told = 0;
    QObject::connect(window.get(), &KXApplicationWindow::dpiChanged, [&] { told = window->dpi(); });

    // To the 144-DPI screen and back: the factor follows the screen, and the
    // window keeps its size in units of 96 DPI and its corner.
    const struct {
        QScreen* screen;
        int monitorDpi;
        QSize size;
    } moves[] = {{second, 144, {600, 450}}, {first, 96, {400, 300}}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.monitorDpi);
        // Reset before each move, so that a value left from the previous move cannot pass for a
        // new signal.
        told = 0;
        // An X window belongs to one X screen for good, so the move needs a new native window on
        // the other screen. The factor, size and corner are checked right after it, before the
        // window is shown again.
        window->setScreen(move.screen);
        ASSERT_EQ(window->screen(), move.screen);
        EXPECT_EQ(window->monitorDpi(), move.monitorDpi);
        EXPECT_DOUBLE_EQ(window->dpi(), move.monitorDpi / 96.0);
        EXPECT_DOUBLE_EQ(told, move.monitorDpi / 96.0);
        EXPECT_EQ(window->size(), move.size);
        EXPECT_EQ(window->position(), corner);

        // Shown there, it reads the DPI of that screen, not of the other
        // screen at the same coordinates.
        window->show();
        ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
        EXPECT_EQ(window->monitorDpi(), move.monitorDpi);
        EXPECT_EQ(window->size(), move.size);
        // The rendered picture must have the new size too, not just the window's geometry.
        EXPECT_EQ(window->grabWindow().size(), move.size);
    }
}

// Run with the screens at 144 DPI (QT_FONT_DPI=144) as a test of its own.
TEST_F(KXQmlTest, HighDpiWindowScalesByTheScreenDpi)
{
    // Qt reads this variable for the whole process, so the test cannot run beside those that
    // expect 96 DPI.
    if (qEnvironmentVariableIntValue("QT_FONT_DPI") != 144)
        GTEST_SKIP() << "needs QT_FONT_DPI=144";
    GuiApplication app(144);
    QQmlEngine engine;
    auto window = CreateFromQml<KXApplicationWindow>(engine, kLauncherLike);
    ASSERT_TRUE(window);
    // Must come before the first show, since the window is placed once, at that time.
    window->setInitialPosition(KXApplicationWindow::Center);
    window->show();
    ASSERT_TRUE(WaitWithEvents([&] { return window->isExposed(); }));
    EXPECT_EQ(window->monitorDpi(), 144);
    EXPECT_DOUBLE_EQ(window->dpi(), 1.5);
    // 400 x 300 times 1.5.
    EXPECT_EQ(window->size(), QSize(600, 450));
    const QRect work = window->screen()->availableGeometry();
    // Centred with the scaled size: in a work area 1280 wide, the left edge would be (1280 - 600)
    // / 2 = 340 from its border.
    EXPECT_EQ(window->position(), QPoint(work.left() + (work.width() - 600) / 2, work.top() + (work.height() - 450) / 2));
}

TEST_F(KXQmlTest, PageItemReportsThroughTheShellOfItsContext)
{
    GuiApplication app;
    CapturedLog log;
    QQmlEngine engine;
    const QByteArray page = R"(
import QtQuick 2.3
import KXQml 1.0
KXApplicationItem { applicationId: KXApplicationItem.Video }
)";
    // The item finds "shellId" by name in the context it is created in. The context is declared
    // before the item, so it also outlives it.
    QQmlContext shellContext(engine.rootContext());
    shellContext.setContextProperty("shellId", 12);
    auto hosted = CreateFromQml<KXApplicationItem>(engine, page, &shellContext);
    ASSERT_TRUE(hosted);
    QMetaObject::invokeMethod(hosted.get(), "NotifyLifecyclePreloadComplete");
    QMetaObject::invokeMethod(hosted.get(), "NotifyLifecyclePreloadComplete");
    // The page reports its application id, 14 for Video, and the second call adds nothing.
    EXPECT_EQ(LocatorEnvironment::Reports()->Applications(), std::vector<int>{14});
    QMetaObject::invokeMethod(hosted.get(), "NotifyLifecycleClose");

    // Without "shellId" in its context: shell id 0, logged at each attempt.
    auto orphan = CreateFromQml<KXApplicationItem>(engine, page);
    ASSERT_TRUE(orphan);
    QMetaObject::invokeMethod(orphan.get(), "NotifyLifecycleClose");
    QMetaObject::invokeMethod(orphan.get(), "NotifyLifecycleClose");
    // Unlike the preload report, a close is passed on each time, so two calls give two lines and
    // two hide requests.
    EXPECT_EQ(Matching(log, "KXApplicationItem shellId is not set").size(), 2u);

    // A shell id that is not a number.
    QQmlContext badContext(engine.rootContext());
    // A text in place of the number is logged differently, but the request goes out with shell id
    // 0 just the same.
    badContext.setContextProperty("shellId", QStringLiteral("launcher"));
    auto bad = CreateFromQml<KXApplicationItem>(engine, page, &badContext);
    ASSERT_TRUE(bad);
    QMetaObject::invokeMethod(bad.get(), "NotifyLifecycleClose");
    EXPECT_EQ(Matching(log, "KXApplicationItem shellId is not integer").size(), 1u);

    // One request from the hosted page, two from the orphan and one from the page with the bad id.
    // They arrive while events run, so the list is compared once all four are there.
    ASSERT_TRUE(WaitWithEvents([] { return LocatorEnvironment::Hides().All().size() == 4; }));
    EXPECT_EQ(LocatorEnvironment::Hides().All(),
              (std::vector<std::pair<int, int>>{{12, 14}, {0, 14}, {0, 14}, {0, 14}}));
}

TEST_F(KXQmlTest, HiddenPreloadWindowReportsItsFirstPaintAndHidesItself)
{
    GuiApplication app;
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Qml/Common/PreloadWindow.qml")));
    // load() returns nothing, so a QML file that failed to load shows itself as an empty list, and
    // first() must not be called on that.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    // The engine owns its root objects, so this pointer is only borrowed and valid as long as the
    // engine lives.
    auto* window = qobject_cast<HiddenPreloadWindow*>(engine.rootObjects().first());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "preloadWindowObjectName");
    // Fully transparent: the window is shown and painted, but the user sees nothing of it.
    EXPECT_DOUBLE_EQ(window->opacity(), 0.0);

    ASSERT_TRUE(WaitWithEvents([] { return !LocatorEnvironment::Reports()->Shells().empty(); }));
    EXPECT_EQ(LocatorEnvironment::Reports()->Shells(), std::vector<int>{33});
    // Together these two flags keep the window from taking the focus and from covering others
    // while it is shown.
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnBottomHint));
    EXPECT_TRUE(Platform::FindWindow("HiddenPreloadWindow").has_value());

    // Hides itself after its three seconds; reported once.
    EXPECT_TRUE(WaitWithEvents([&] { return !window->isVisible(); }));
    EXPECT_EQ(LocatorEnvironment::Reports()->Shells(), std::vector<int>{33});
}

} // namespace
