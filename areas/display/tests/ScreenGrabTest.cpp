// The screen read through the X server's shared memory: what Qt's own grab
// shows, the parts off the screen black, the size always the one asked for,
// nothing for an empty rectangle, and no connection kept past a release.
#include "platform/ScreenGrab.h"

#include "tests/support/PrivateXServer.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <X11/Xlib.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first test of the file, so that its grab is the process's first: the
// X server of the first grab dies after the release (as the host's user
// interface is unloaded and its server goes); the next grab reads the display
// of its own time, instead of the broken connection, which Xlib would end
// the process for.
TEST(ScreenGrabTest, AReleasedGrabConnectsAnewAtTheNextGrab)
{
    Platform::ReleaseScreenGrab();
    {
        KxTest::PrivateXServer first;
        ASSERT_TRUE(first.Started()) << first.Error();
        KxTest::ScopedEnv display("DISPLAY", first.Name());
        EXPECT_EQ(Platform::GrabScreenArea(0, 0, 10, 10).size(), QSize(10, 10));
        Platform::ReleaseScreenGrab();
    }
    KxTest::PrivateXServer second;
    ASSERT_TRUE(second.Started()) << second.Error();
    KxTest::ScopedEnv display("DISPLAY", second.Name());
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 10, 10).size(), QSize(10, 10));
    Platform::ReleaseScreenGrab();
}

TEST(ScreenGrabTest, TheScreenAsQtSeesItWithBlackBeyondItsEdges)
{
    KxTest::GuiApplication application;
    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setColor(QColor(255, 0, 0));
    window.setGeometry(0, 0, 200, 100);
    window.show();
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return Platform::GrabScreenArea(100, 50, 1, 1).pixel(0, 0) == qRgb(255, 0, 0); }));

    const QImage qt = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 300, 150).toImage().convertToFormat(
        QImage::Format_RGB32);
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 300, 150), qt);

    const QSize screen = QGuiApplication::primaryScreen()->size();
    struct Case {
        const char* name;
        QRect asked;
        QPoint red;   // a point of the result inside the window
        QPoint black; // a point of the result off the screen
    } cases[] = {
        {"over the top left corner", QRect(-10, -20, 40, 40), QPoint(15, 25), QPoint(5, 5)},
        {"past the right edge", QRect(screen.width() - 5, 0, 10, 10), QPoint(-1, -1), QPoint(7, 5)},
        {"all off the screen", QRect(-100, -100, 50, 50), QPoint(-1, -1), QPoint(25, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Platform::GrabScreenArea(c.asked.x(), c.asked.y(), c.asked.width(), c.asked.height());
        ASSERT_EQ(image.size(), c.asked.size());
        if (c.red.x() >= 0) {
            EXPECT_EQ(image.pixel(c.red), qRgb(255, 0, 0));
        }
        EXPECT_EQ(image.pixel(c.black), qRgb(0, 0, 0));
    }
    for (const QSize empty : {QSize(0, 10), QSize(10, 0), QSize(-5, -5)})
        EXPECT_TRUE(Platform::GrabScreenArea(0, 0, empty.width(), empty.height()).isNull());
    // A grab still held keeps what it showed while the next ones of its size
    // are read, the wait's among them: each is written to memory of its own.
    const QImage held = Platform::GrabScreenArea(0, 0, 300, 150);
    window.setColor(QColor(0, 0, 255));
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return Platform::GrabScreenArea(0, 0, 300, 150).pixel(100, 50) == qRgb(0, 0, 255); }));
    const QImage next = Platform::GrabScreenArea(0, 0, 300, 150);
    EXPECT_EQ(held.pixel(100, 50), qRgb(255, 0, 0));
    EXPECT_EQ(next.pixel(100, 50), qRgb(0, 0, 255));

    // Letting the reader's memory go leaves the images handed out whole, and
    // the next grab reads the screen anew.
    Platform::ReleaseScreenGrab();
    EXPECT_EQ(held.pixel(100, 50), qRgb(255, 0, 0));
    EXPECT_EQ(next.pixel(100, 50), qRgb(0, 0, 255));
    EXPECT_EQ(next.pixel(299, 149), qt.pixel(299, 149));
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 300, 150).pixel(100, 50), qRgb(0, 0, 255));
    Platform::ReleaseScreenGrab();
    Platform::ReleaseScreenGrab(); // nothing left to let go
    EXPECT_EQ(Platform::GrabScreenArea(100, 50, 1, 1).pixel(0, 0), qRgb(0, 0, 255));
}

// A shrunk grab: four windows of their own colour in the quarters of an
// area come out in the quarters of the smaller image, the area's parts off
// the screen black; a size larger than the area is the area's own.
TEST(ScreenGrabTest, AShrunkGrabShowsEachPartWhereItIs)
{
    KxTest::GuiApplication application;
    const QRgb colours[4] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(200, 200, 30)};
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    for (int i = 0; i < 4; ++i) {
        auto window = std::make_unique<QQuickWindow>();
        window->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setColor(QColor(colours[i]));
        window->setGeometry(i % 2 * 400, i / 2 * 300, 400, 300);
        window->show();
        windows.push_back(std::move(window));
    }
    ASSERT_TRUE(KxTest::WaitWithEvents([&] {
        const QImage whole = Platform::GrabScreenArea(0, 0, 800, 600);
        for (int i = 0; i < 4; ++i)
            if (whole.pixel(i % 2 * 400 + 200, i / 2 * 300 + 150) != colours[i])
                return false;
        return true;
    }));
    const QImage small = Platform::GrabScreenArea(0, 0, 800, 600, QSize(80, 60));
    ASSERT_EQ(small.size(), QSize(80, 60));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(small.pixel(i % 2 * 40 + 20, i / 2 * 30 + 15), colours[i]) << i;
    // Over the top left corner: the part off the screen is black.
    const QImage corner = Platform::GrabScreenArea(-400, -300, 800, 600, QSize(40, 30));
    ASSERT_EQ(corner.size(), QSize(40, 30));
    EXPECT_EQ(corner.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(corner.pixel(30, 22), colours[0]);
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 40, 30, QSize(100, 10)).size(), QSize(40, 10));
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 40, 30, QSize(400, 300)).size(), QSize(40, 30));
    for (const QSize empty : {QSize(0, 10), QSize(10, 0), QSize()})
        EXPECT_TRUE(Platform::GrabScreenArea(0, 0, 40, 30, empty).isNull());
}

// An area no screen can have (from a driver's wrong account of the displays)
// is refused before anything is allocated for it; the next sane one is read.
TEST(ScreenGrabTest, AnAreaBeyondAnyScreenIsRefused)
{
    KxTest::GuiApplication application;
    for (const QSize huge : {QSize(INT_MAX, INT_MAX), QSize(1 << 20, 1080), QSize(1920, 16385), QSize(16385, 16385)}) {
        SCOPED_TRACE(std::to_string(huge.width()) + " x " + std::to_string(huge.height()));
        EXPECT_TRUE(Platform::GrabScreenArea(0, 0, huge.width(), huge.height()).isNull());
    }
    EXPECT_EQ(Platform::GrabScreenArea(0, 0, 64, 32).size(), QSize(64, 32));
}

// The X error handler is the process's: while the reader traps the errors of
// its own requests, errors of another connection (another thread's, as Mesa's
// on the render thread) still reach the handler that thread installed.
std::atomic<Display*> otherDisplay{nullptr};
std::atomic<int> otherErrorsSeen{0};

int CountOtherDisplaysErrors(Display* display, XErrorEvent*)
{
    if (display == otherDisplay.load())
        ++otherErrorsSeen;
    return 0;
}

TEST(ScreenGrabTest, ErrorsOfAnotherConnectionReachItsOwnHandler)
{
    KxTest::GuiApplication application;
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    otherDisplay = other;
    otherErrorsSeen = 0;
    const auto previous = XSetErrorHandler(&CountOtherDisplaysErrors);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::thread thread([&] {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        while (!stop) {
            // No such drawable: one error per request, handled before it returns.
            XGetGeometry(other, None, &root, &x, &y, &width, &height, &border, &depth);
            XSync(other, False);
            ++made;
        }
    });
    // The other connection is making errors before the grabs begin, and goes
    // on until they are done.
    ASSERT_TRUE(KxTest::WaitUntil([&] { return made.load() > 0; }));
    // Sizes in turn: each grab sets up its shared image anew, under the trap.
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(Platform::GrabScreenArea(0, 0, 40 + i % 2, 30).isNull());
    stop = true;
    thread.join();
    EXPECT_GT(made, 0);
    EXPECT_EQ(otherErrorsSeen.load(), made.load());
    // The trap put back the handler it found.
    EXPECT_EQ(XSetErrorHandler(previous), &CountOtherDisplaysErrors);
    XCloseDisplay(other);
}

} // namespace
