// The buttons with mouse, touch and keys: hover, checked state, signals,
// exclusive groups, the keyboard-focus frame, tooltips and the layout of a
// square button's caption.
#include "tests/ui/controls/ControlScene.h"

#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QTouchDevice>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using namespace KxTest;

enum class Step { MoveIn, MoveOut, Press, Release, TouchPress, TouchRelease, FocusByTab, Return, Space };

struct InputCase {
    const char* name;
    std::vector<Step> steps;
    bool hover;      // isButtonHover after the steps
    bool checked;    // after the steps, where the clicks are known
    int clicks;      // buttonClicked; kAny where Qt's mouse events made from touch decide
    int presses;     // buttonPressed; likewise
};

constexpr int kAny = -1;

const InputCase kInputCases[] = {
    {"hover", {Step::MoveIn}, true, false, 0, 0},
    {"hover then leave", {Step::MoveIn, Step::MoveOut}, false, false, 0, 0},
    {"held down loses the hover look", {Step::MoveIn, Step::Press}, false, false, 0, 1},
    {"click toggles", {Step::MoveIn, Step::Press, Step::Release}, true, true, 1, 1},
    {"two clicks toggle back", {Step::MoveIn, Step::Press, Step::Release, Step::Press, Step::Release}, true, false, 2, 2},
    {"touch press shows hover", {Step::TouchPress}, true, false, 0, kAny},
    {"touch release ends it", {Step::TouchPress, Step::TouchRelease}, false, false, kAny, kAny},
    {"return", {Step::FocusByTab, Step::Return}, false, true, 1, 0},
    {"space", {Step::FocusByTab, Step::Space}, false, true, 1, 0},
};

class ButtonInput {
public:
    ButtonInput(ControlScene& scene, QQuickItem* button) : scene_(scene), button_(button) {}
    // A touch point left down is lifted, so that the next scene starts with none.
    ~ButtonInput()
    {
        if (touching_)
            Run(Step::TouchRelease);
    }

    void Run(Step step)
    {
        const QPoint centre = scene_.Centre(button_);
        switch (step) {
        case Step::MoveIn: scene_.MoveTo(centre); break;
        case Step::MoveOut: scene_.MoveTo(QPoint(scene_.Window()->width() - 2, scene_.Window()->height() - 2)); break;
        case Step::Press: scene_.Press(centre); break;
        case Step::Release: scene_.Release(centre); break;
        case Step::TouchPress:
            QTest::touchEvent(scene_.Window(), Device()).press(0, centre, scene_.Window());
            touching_ = true;
            scene_.Settle();
            break;
        case Step::TouchRelease:
            QTest::touchEvent(scene_.Window(), Device()).release(0, centre, scene_.Window());
            touching_ = false;
            scene_.Settle();
            break;
        case Step::FocusByTab:
            while (!button_->hasActiveFocus())
                scene_.Keys({"Tab"});
            break;
        case Step::Return: scene_.Keys({"Return"}); break;
        case Step::Space: scene_.Keys({"Space"}); break;
        }
    }

private:
    static QTouchDevice* Device()
    {
        static QTouchDevice* device = QTest::createTouchDevice();
        return device;
    }

    ControlScene& scene_;
    QQuickItem* button_;
    bool touching_ = false;
};

TEST(ButtonsTest, MouseTouchAndKeysDriveHoverCheckedAndSignals)
{
    for (const InputCase& c : kInputCases) {
        SCOPED_TRACE(c.name);
        ControlScene scene("buttons.qml");
        ASSERT_TRUE(scene.Loaded());
        QQuickItem* button = scene.Item("textButton");
        ASSERT_TRUE(button);
        QSignalSpy clicked(button, SIGNAL(buttonClicked()));
        QSignalSpy pressed(button, SIGNAL(buttonPressed()));
        ButtonInput input(scene, button);
        for (Step step : c.steps)
            input.Run(step);
        EXPECT_EQ(button->property("isButtonHover").toBool(), c.hover);
        if (c.clicks != kAny) {
            EXPECT_EQ(button->property("checked").toBool(), c.checked);
            EXPECT_EQ(clicked.count(), c.clicks);
            EXPECT_TRUE(scene.Window()->property("verdict").toString().startsWith(QStringLiteral("clicks=%1").arg(c.clicks)));
        }
        if (c.presses != kAny) {
            EXPECT_EQ(pressed.count(), c.presses);
        }
    }
}

TEST(ButtonsTest, AnExclusiveGroupKeepsOneButtonChecked)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* a = scene.Item("groupA");
    QQuickItem* b = scene.Item("groupB");
    ASSERT_TRUE(a && b);
    QSignalSpy bClicked(b, SIGNAL(buttonClicked()));
    QSignalSpy bChecked(b, SIGNAL(checkedChanged()));

    scene.Scene().Click(scene.Centre(a));
    scene.Scene().Click(scene.Centre(b));
    EXPECT_FALSE(a->property("checked").toBool());
    EXPECT_TRUE(b->property("checked").toBool());
    // Clicking the checked member keeps it checked and still reports the click.
    scene.Scene().Click(scene.Centre(b));
    EXPECT_TRUE(b->property("checked").toBool());
    EXPECT_EQ(bClicked.count(), 2);
    EXPECT_GE(bChecked.count(), 2);
    EXPECT_TRUE(scene.Window()->property("verdict").toString().endsWith("checked=B"));
}

TEST(ButtonsTest, ADisabledButtonNeitherHoversNorTracksThePointer)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("disabledButton");
    ASSERT_TRUE(button);
    QSignalSpy clicked(button, SIGNAL(buttonClicked()));
    scene.MoveTo(scene.Centre(button));
    scene.Scene().Click(scene.Centre(button));
    EXPECT_FALSE(button->property("isButtonHover").toBool());
    EXPECT_FALSE(button->property("isButtonEntered").toBool());
    EXPECT_EQ(clicked.count(), 0);
}

TEST(ButtonsTest, TheFocusFrameShowsAfterTabAndGoesAtTheNextPointerEvent)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("textButton");
    ASSERT_TRUE(button);
    // The frame's top edge, in the middle of the button.
    const QPoint edge = button->mapToScene(QPointF(button->width() / 2, 0)).toPoint();
    const QColor before = scene.Scene().Grab().pixelColor(edge);

    ButtonInput(scene, button).Run(Step::FocusByTab);
    EXPECT_TRUE(scene.Window()->property("keyboardUsed").toBool());
    const QColor framed = scene.Scene().Grab().pixelColor(edge);
    EXPECT_GT(framed.lightness(), before.lightness() + 40);

    // A pointer entering the button clears the keyboard flag; focus stays.
    scene.MoveTo(scene.Centre(button));
    scene.MoveTo(QPoint(2, scene.Window()->height() - 2));
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(scene.Window()->property("keyboardUsed").toBool());
    EXPECT_EQ(scene.Scene().Grab().pixelColor(edge), before);
}

// The tooltip window of the scene, once made.
QWindow* TooltipWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->flags().testFlag(Qt::Popup) && window->property("tooltip").isValid())
            return window;
    return nullptr;
}

bool TooltipShown()
{
    QWindow* tooltip = TooltipWindow();
    return tooltip && tooltip->isVisible();
}

TEST(ButtonsTest, ATooltipShowsAfterItsDelayAndGoesWhenThePointerLeaves)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("smallButton");
    ASSERT_TRUE(button);
    std::vector<int> intervals;
    for (QObject* timer : button->findChildren<QObject*>())
        if (timer->inherits("QQmlTimer"))
            intervals.push_back(timer->property("interval").toInt());
    EXPECT_EQ(intervals, (std::vector<int>{800, 5800}));

    scene.MoveTo(scene.Centre(button));
    ASSERT_TRUE(WaitWithEvents(TooltipShown));
    EXPECT_EQ(TooltipWindow()->property("tooltip").toString(), "Small");
    const QPoint cursor = QCursor::pos();
    EXPECT_EQ(TooltipWindow()->position(), cursor + QPoint(8, 24));

    scene.MoveTo(QPoint(2, scene.Window()->height() - 2));
    EXPECT_TRUE(WaitWithEvents([] { return !TooltipShown(); }));
}

TEST(ButtonsTest, ATooltipIsItsTextWideUpToFourHundredUnitsThenWrapsAtAnyDpi)
{
    const double dpi = ProcessDpi();
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QMetaObject::invokeMethod(scene.Window(), "showTooltip", Q_ARG(QString, QString("word ").repeated(200)));
    ASSERT_TRUE(WaitWithEvents(TooltipShown));
    QWindow* tooltip = TooltipWindow();
    EXPECT_EQ(tooltip->width(), static_cast<int>(409 * dpi));
    EXPECT_GT(tooltip->height(), static_cast<int>(40 * dpi));

    QMetaObject::invokeMethod(scene.Window(), "showTooltip", Q_ARG(QString, QStringLiteral("Short")));
    scene.Settle();
    EXPECT_LT(tooltip->width(), static_cast<int>(100 * dpi));
    QMetaObject::invokeMethod(scene.Window(), "hideTooltip");
    EXPECT_TRUE(WaitWithEvents([] { return !TooltipShown(); }));
}

// A tooltip shown with the pointer at the window's right edge ends on that
// edge instead of running past it; at the screen's bottom it moves up into
// the screen.
TEST(ButtonsTest, ATooltipStaysInsideItsWindowAndItsScreen)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    const QRect window = scene.Window()->geometry();
    const QRect screen = scene.Window()->screen()->availableGeometry();
    const QString text = QStringLiteral("A tooltip long enough to run past the edge of its window");
    for (const QPoint pointer : {QPoint(window.right() - 4, window.top() + 40),
                                 QPoint(window.left() + 40, screen.bottom() - 2)}) {
        SCOPED_TRACE(pointer.x());
        QCursor::setPos(pointer);
        ASSERT_TRUE(WaitWithEvents([&] { return QCursor::pos() == pointer; }));
        QMetaObject::invokeMethod(scene.Window(), "showTooltip", Q_ARG(QString, text));
        ASSERT_TRUE(WaitWithEvents(TooltipShown));
        const QRect tip = TooltipWindow()->geometry();
        EXPECT_GT(tip.width(), 100);
        EXPECT_GE(tip.left(), window.left());
        EXPECT_LE(tip.right(), window.right());
        EXPECT_TRUE(screen.contains(tip)) << tip.x() << "," << tip.y();
        QMetaObject::invokeMethod(scene.Window(), "hideTooltip");
        ASSERT_TRUE(WaitWithEvents([] { return !TooltipShown(); }));
    }
}

// The timer that shows a button's tooltip once the pointer has rested on it;
// while it runs, the tooltip is on its way.
QObject* TooltipShowTimer(QQuickItem* button)
{
    for (QObject* timer : button->findChildren<QObject*>())
        if (timer->inherits("QQmlTimer") && timer->property("interval").toInt() == 800)
            return timer;
    ADD_FAILURE() << "no tooltip timer";
    return nullptr;
}

bool TooltipComing(QQuickItem* button)
{
    QObject* timer = TooltipShowTimer(button);
    return timer && timer->property("running").toBool();
}

// The entry buttons of a pop-up menu, in order.
std::vector<QQuickItem*> MenuEntries(QQuickWindow* menu)
{
    return DescendantsWhere(menu->contentItem(),
                            [](QQuickItem* item) { return item->property("isCheckButton").isValid(); });
}

// A click closes the tooltip of the button that opens a menu, and it stays
// away (it would cover the menu's first entry) until the pointer comes back.
TEST(ButtonsTest, ATooltipGoesWhenItsButtonOpensAMenuUntilThePointerComesBack)
{
    ControlScene scene("tooltips.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("buildButton");
    auto* menu = qobject_cast<QQuickWindow*>(scene.Object("menu"));
    ASSERT_TRUE(button && menu);
    const QPoint centre = scene.Centre(button);
    const QPoint away(2, scene.Window()->height() - 2);

    scene.MoveTo(centre);
    ASSERT_TRUE(WaitWithEvents(TooltipShown));
    scene.Press(centre);
    scene.Release(centre);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_FALSE(TooltipShown());
    // The pointer still rests on the button: no tooltip comes back.
    EXPECT_TRUE(button->property("isButtonEntered").toBool());
    EXPECT_FALSE(TooltipComing(button));

    // Once the pointer has left and come back, the tooltip shows again.
    QMetaObject::invokeMethod(menu, "closeDropDown");
    scene.MoveTo(away);
    scene.MoveTo(centre);
    EXPECT_TRUE(WaitWithEvents(TooltipShown));
}

// Whatever opens them, a menu and a dialog close a tooltip that is shown.
TEST(ButtonsTest, AMenuOrADialogOpeningClosesTheTooltip)
{
    ControlScene scene("tooltips.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("buildButton");
    QObject* menu = scene.Object("menu");
    QObject* dialog = scene.Object("dialog");
    ASSERT_TRUE(button && menu && dialog);
    const struct {
        const char* what;
        std::function<void()> open;
        std::function<void()> close;
        std::function<bool()> shown;
    } openers[] = {
        {"menu",
         [&] {
             QMetaObject::invokeMethod(menu, "popup", Q_ARG(QVariant, 500), Q_ARG(QVariant, 300), Q_ARG(QVariant, 0));
         },
         [&] { QMetaObject::invokeMethod(menu, "closeDropDown"); }, [&] { return menu->property("visible").toBool(); }},
        {"dialog", [&] { QMetaObject::invokeMethod(dialog, "showDialog"); },
         [&] { QMetaObject::invokeMethod(dialog, "hideDialog"); }, [&] { return dialog->property("visible").toBool(); }},
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.what);
        scene.MoveTo(QPoint(2, scene.Window()->height() - 2));
        scene.MoveTo(scene.Centre(button));
        ASSERT_TRUE(WaitWithEvents(TooltipShown));
        opener.open();
        ASSERT_TRUE(opener.shown());
        EXPECT_FALSE(TooltipShown());
        opener.close();
        scene.Settle();
    }
}

// The tooltip of the menu entry that opens a dialog goes with the click and
// does not come back over the dialog.
TEST(ButtonsTest, AMenuEntrysTooltipStaysOffTheDialogItOpens)
{
    ControlScene scene("tooltips.qml");
    ASSERT_TRUE(scene.Loaded());
    auto* menu = qobject_cast<QQuickWindow*>(scene.Object("menu"));
    QObject* dialog = scene.Object("dialog");
    ASSERT_TRUE(menu && dialog);
    scene.Scene().Click(scene.Centre(scene.Item("buildButton")));
    ASSERT_TRUE(WaitWithEvents([&] { return menu->isExposed(); }));
    const auto entries = MenuEntries(menu);
    ASSERT_EQ(entries.size(), 2u);
    QQuickItem* update = entries[1];
    const QPoint point = scene.Centre(update);

    scene.Scene().MoveMouse(point, menu);
    ASSERT_TRUE(WaitWithEvents(TooltipShown));
    EXPECT_EQ(TooltipWindow()->property("tooltip").toString(), "Update Now");
    scene.Scene().Click(point, menu);
    ASSERT_TRUE(WaitWithEvents([&] { return dialog->property("visible").toBool(); }));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(TooltipShown());
    EXPECT_FALSE(TooltipComing(update));
}

TEST(ButtonsTest, ASquareButtonHidesACaptionThatDoesNotFitOnTheRight)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("rightButton");
    ASSERT_TRUE(button);
    const int desired = button->property("desiredWidth").toInt();
    const QString caption = button->property("caption").toString();
    ASSERT_GT(desired, 60);

    const struct {
        int width;
        bool captionShown;
    } cases[] = {{desired, true}, {desired - 3, true}, {desired - 4, false}, {desired - 40, false}, {desired + 50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        button->setWidth(c.width);
        scene.Settle();
        EXPECT_EQ(!VisibleTexts(button, caption).empty(), c.captionShown);
        // The icon alone is centred when its caption is hidden.
        if (!c.captionShown) {
            EXPECT_NEAR(button->property("iconXLocation").toInt(), (c.width - 16) / 2.0, 1);
        }
    }
}

TEST(ButtonsTest, ASquareButtonKeepsRoomForAnEmptyCaptionBelowItsIcon)
{
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("squareButton");
    ASSERT_TRUE(button);
    button->setProperty("caption", QString());
    scene.Settle();
    const auto reserved = DescendantsWhere(button, [](QQuickItem* item) { return item->height() == 32 + 32; });
    EXPECT_FALSE(reserved.empty());
}

// A small button that shows the look at rest of a list's buttons looks as
// one that draws its own glow: at rest, hovered, focused and at rest again
// (it builds a glow of its own meanwhile).
TEST(ButtonsTest, AButtonSharingALookAtRestLooksAsOneWithItsOwnGlowAtAnyDpi)
{
    ControlScene scene("glows.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* own = scene.Item("ownGlow");
    QQuickItem* shared = scene.Item("sharedGlow");
    ASSERT_TRUE(own && shared);
    const int reach = shared->property("glowReach").toInt();
    ASSERT_GT(reach, 0);
    // The button with the reach of its glow, in window pixels.
    const auto area = [&](QQuickItem* button) {
        return button->mapRectToScene(QRectF(-reach, -reach, button->width() + 2 * reach, button->height() + 2 * reach))
            .toAlignedRect();
    };
    const QRect ownArea = area(own);
    const QRect sharedArea = area(shared);
    ASSERT_EQ(ownArea.size(), sharedArea.size());
    // The largest difference of a colour channel between the two areas, and
    // the summed lightness of each.
    struct Look {
        int difference = 0;
        long ownLightness = 0;
        long sharedLightness = 0;
    };
    const auto look = [&] {
        const QImage image = scene.Scene().Grab();
        Look out;
        for (int y = 0; y < ownArea.height(); ++y)
            for (int x = 0; x < ownArea.width(); ++x) {
                const QColor a = image.pixelColor(ownArea.topLeft() + QPoint(x, y));
                const QColor b = image.pixelColor(sharedArea.topLeft() + QPoint(x, y));
                out.difference = std::max({out.difference, std::abs(a.red() - b.red()),
                                           std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                out.ownLightness += a.lightness();
                out.sharedLightness += b.lightness();
            }
        return out;
    };
    // Waits until the button's glow has the colour (its animation is over).
    const auto glowing = [&](QQuickItem* button, const char* colour) {
        return WaitWithEvents([&] {
            scene.Settle();
            return button->property("glowColor").value<QColor>() == QColor(colour);
        });
    };
    const auto atRest = [&] {
        return glowing(own, "#40ffffff") && glowing(shared, "#40ffffff") &&
               WaitWithEvents([&] { return shared->property("atRest").toBool(); });
    };
    const QPoint away(2, scene.Window()->height() - 2);

    scene.MoveTo(away);
    ASSERT_TRUE(atRest());
    const Look rest = look();
    EXPECT_LE(rest.difference, 2);
    const long background = long(ownArea.width()) * ownArea.height() * scene.Window()->color().lightness();
    EXPECT_GT(rest.sharedLightness, background) << "the icon and its glow are drawn";

    // Hovered, then focused, each button in turn: the shared one glows as
    // the other does, brighter than at rest, and is at rest again after.
    const struct {
        const char* name;
        std::function<void(QQuickItem*)> begin;
        std::function<void(QQuickItem*)> end;
    } states[] = {
        {"hovered", [&](QQuickItem* button) { scene.MoveTo(scene.Centre(button)); },
         [&](QQuickItem*) { scene.MoveTo(away); }},
        {"focused", [](QQuickItem* button) { button->forceActiveFocus(); },
         [](QQuickItem* button) { button->setFocus(false); }},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        long lightness[2] = {};
        for (QQuickItem* button : {own, shared}) {
            state.begin(button);
            ASSERT_TRUE(glowing(button, "#ffffff"));
            const Look now = look();
            lightness[button == shared] = button == shared ? now.sharedLightness : now.ownLightness;
            state.end(button);
            ASSERT_TRUE(atRest());
        }
        EXPECT_GT(lightness[0], rest.ownLightness) << "brighter than at rest";
        EXPECT_NEAR(lightness[1], lightness[0], lightness[0] / 100);
        EXPECT_LE(look().difference, 2) << "at rest again";
    }
    scene.ExpectNoWarnings();
}

} // namespace
