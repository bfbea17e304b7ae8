// The display identify windows: size, place, text and duration, the requests
// through the desktop topology with their bad input, several windows at
// once, and their end (closed by themselves, or with the engine).
#include "tests/ui/controls/ControlScene.h"

#include "core/base/VyxApi.h"
#include "core/host/DisplayTopology.h"
#include "ui/common/IdentifyWindow.h"

#include <QPointer>

#include <limits>

namespace {

using namespace KxTest;
using UI_Common::OpenIdentifyWindow;
using UI_Common::ShowIdentifyWindow;

// The desktop of these tests: the display of logical index 1 sits right of a
// 1920-pixel one; no other display is known.
bool TestTopology(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    // Cleared before the check, so a display that isn't found leaves nothing of what the caller
    // passed in. For index 1, x is then the one coordinate set here.
    info = {};
    if (display.displayLogicalIndex != 1)
        return false;
    info.found = true;
    info.x = 1920;
    return true;
}

// Sets the logical index alone, the one field TestTopology reads.
VyxDisplayID DisplayId(int logicalIndex)
{
    VyxDisplayID display;
    display.displayLogicalIndex = logicalIndex;
    return display;
}

// The members are built before SetUp and destroyed after TearDown, so the engine already exists
// when the lookup is installed, and the lookup is back to null before a scene still held goes
// away.
class IdentifyWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Core::SetDisplayTopologyLookup(&TestTopology); }
    void TearDown() override { Core::SetDisplayTopologyLookup(nullptr); }

    // The identify windows open on the scene's engine, oldest first.
    QList<QQuickWindow*> Windows() const
    {
        // A QObject leaves its parent's children when it is deleted, so this list also shows which
        // windows have ended.
        return scene_->Engine().findChildren<QQuickWindow*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Declared before scene_, so it is constructed first and destroyed last: the engine needs a
    // living application object. scene_ is a pointer so that a test can end the engine early.
    GuiApplication app_{96};
    std::unique_ptr<KxScene::Scene> scene_ = std::make_unique<KxScene::Scene>(SceneOptions(1));
};

// The timer that closes the window.
QObject* CloseTimer(QQuickWindow* window)
{
    // Goes through the QObject children, not the child items, because a timer is no visual item.
    for (QObject* child : window->contentItem()->children())
        if (child->inherits("QQmlTimer"))
            return child;
    ADD_FAILURE() << "no timer";
    return nullptr;
}

TEST_F(IdentifyWindowTest, SizeTextAndLookFollowTheRequest)
{
    // The small window is a quarter of 1920 x 1080 each way, and the text is half the window's
    // height: 270 / 2 = 135, 1080 / 2 = 540.
    const struct {
        bool large;
        QSize size;
        int pixelSize;
    } cases[] = {{false, {480, 270}, 135}, {true, {1920, 1080}, 540}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.large);
        QPointer<QQuickWindow> window = OpenIdentifyWindow(scene_->Engine(), {110, 60}, QStringLiteral("1,2"), 3, c.large);
        ASSERT_TRUE(window);
        ASSERT_TRUE(WaitWithEvents([&] { return window && window->isExposed(); }));
        EXPECT_EQ(window->geometry(), QRect(QPoint(110, 60), c.size));
        // Black at alpha 0xcc, 204 of 255, so the desktop shows through by a fifth.
        EXPECT_EQ(window->color(), QColor::fromRgba(0xcc000000));
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        const auto texts = VisibleTexts(window->contentItem(), QStringLiteral("1,2"));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->property("font").value<QFont>().pixelSize(), c.pixelSize);
        EXPECT_EQ(texts[0]->property("color").value<QColor>(), QColor(Qt::white));
        // Ends this window before the next case, without waiting for its three seconds.
        delete window;
    }
    EXPECT_TRUE(scene_->Warnings().isEmpty()) << scene_->Warnings().join('\n').toStdString();
}

TEST_F(IdentifyWindowTest, ClosesItselfAfterItsDurationAndIsDeleted)
{
    QPointer<QQuickWindow> window = OpenIdentifyWindow(scene_->Engine(), {110, 60}, QStringLiteral("2"), 5, false);
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitWithEvents([&] { return window && window->isExposed(); }));
    QObject* timer = CloseTimer(window);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->property("interval").toInt(), 5000);
    EXPECT_TRUE(timer->property("running").toBool());

    // The QPointer turns null on deletion, so a window that was merely hidden or closed would fail
    // here after 60 seconds.
    EXPECT_TRUE(WaitWithEvents([&] { return !window; }, 60000));
    EXPECT_TRUE(Windows().isEmpty());
    // Never counted as the hidden preload window.
    EXPECT_TRUE(scene_->ShellReports().empty());
}

TEST_F(IdentifyWindowTest, RequestsGoToTheDisplaysCornerWithTheirBadInputMadeSafe)
{
    // The interval is an int of milliseconds: 2147483647 / 1000 gives 2147483 seconds, and one
    // second more would make 2147484000, past the int's range.
    const unsigned kLongest = std::numeric_limits<int>::max() / 1000;
    const struct {
        const char* name;
        int logicalIndex;
        // Raw bytes, which need not be UTF-8; a byte that doesn't decode is expected as U+FFFD.
        // The literals are split after a hex escape because the digit that follows would otherwise
        // be read as part of it.
        std::string text;
        unsigned duration;
        bool opens;
        QString shown;
        int durationSet;
    } cases[] = {
        {"known display", 1, "1", 3, true, QStringLiteral("1"), 3},
        {"unknown display", 2, "2", 3, false, {}, 0},
        {"display not known at all", -1, "2", 3, false, {}, 0},
        {"no duration", 1, "1", 0, true, QStringLiteral("1"), 1},
        {"longest duration", 1, "1", kLongest, true, QStringLiteral("1"), int(kLongest)},
        {"duration beyond an int of milliseconds", 1, "1", kLongest + 1, true, QStringLiteral("1"), int(kLongest)},
        {"largest duration", 1, "1", std::numeric_limits<unsigned>::max(), true, QStringLiteral("1"), int(kLongest)},
        {"not UTF-8", 1, "\xff" "3\xc3", 3, true, QStringLiteral("\uFFFD3\uFFFD"), 3},
        {"UTF-8", 1, "1\xc2\xb7" "2", 3, true, QStringLiteral("1\u00B72"), 3},
        {"empty text", 1, "", 3, true, QString(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowIdentifyWindow(DisplayId(c.logicalIndex), c.text, c.duration, false);
        const QList<QQuickWindow*> windows = Windows();
        // Counts all windows on the engine, so one left over from an earlier case fails here too.
        ASSERT_EQ(windows.size(), c.opens ? 1 : 0);
        if (!c.opens)
            continue;
        QQuickWindow* window = windows.first();
        // The display's corner (1920, 0) plus 10 pixels each way.
        EXPECT_EQ(window->geometry(), QRect(1930, 10, 480, 270));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->property("identifyString").toString(), c.shown);
        EXPECT_EQ(window->property("duration").toInt(), c.durationSet);
        EXPECT_EQ(CloseTimer(window)->property("interval").toInt(), c.durationSet * 1000);
        // Deleted at once: the longest duration would keep its window open for more than 24 days.
        delete window;
    }
}

TEST_F(IdentifyWindowTest, SeveralAtOnceEachWithItsOwnEnd)
{
    ShowIdentifyWindow(DisplayId(1), "1", 2, false);
    ShowIdentifyWindow(DisplayId(1), "1", 2, true);
    // Its 600 seconds outlast the 60-second wait below, so it can't be among the windows that
    // close.
    QPointer<QQuickWindow> third = OpenIdentifyWindow(scene_->Engine(), {0, 0}, QStringLiteral("3"), 600, false);
    ASSERT_EQ(Windows().size(), 3);
    EXPECT_EQ(Windows()[1]->size(), QSize(1920, 1080));

    // The two short ones close; the long one stays.
    EXPECT_TRUE(WaitWithEvents([&] { return Windows().size() == 1; }, 60000));
    EXPECT_EQ(Windows().first(), third.data());

    // An engine that goes takes the windows still open with it.
    scene_.reset();
    // The engine is the window's parent and deletes it, which clears the QPointer.
    EXPECT_FALSE(third);
}

TEST_F(IdentifyWindowTest, NothingWithoutAnEngine)
{
    scene_.reset();
    ShowIdentifyWindow(DisplayId(1), "1", 3, false);
    // Asks the application, since Windows() would go through the scene that was just destroyed.
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
}

} // namespace
