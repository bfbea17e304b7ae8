// The screen read through the X server's shared memory: what Qt's own grab
// shows, the parts off the screen black, the size always the one asked for,
// and nothing for an empty rectangle.
#include "platform/ScreenGrab.h"

#include "tests/support/QmlTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {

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
        if (c.red.x() >= 0)
            EXPECT_EQ(image.pixel(c.red), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(c.black), qRgb(0, 0, 0));
    }
    for (const QSize empty : {QSize(0, 10), QSize(10, 0), QSize(-5, -5)})
        EXPECT_TRUE(Platform::GrabScreenArea(0, 0, empty.width(), empty.height()).isNull());
    // A grab still held keeps what it showed while the next one is read.
    const QImage held = Platform::GrabScreenArea(0, 0, 300, 150);
    window.setColor(QColor(0, 0, 255));
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return Platform::GrabScreenArea(100, 50, 1, 1).pixel(0, 0) == qRgb(0, 0, 255); }));
    const QImage next = Platform::GrabScreenArea(0, 0, 300, 150);
    EXPECT_EQ(held.pixel(100, 50), qRgb(255, 0, 0));
    EXPECT_EQ(next.pixel(100, 50), qRgb(0, 0, 255));
}

} // namespace
