// What the interfaces of the windows' objects tell assistive technology
// (the objects the accessibility bus serves): an object shows only where a
// pointer reaches it, one under an in-page dialog does not respond, a
// transparent or far window shows nothing; each action is offered once, a
// combo box's text is what it shows, and a view named as a scroll bar says
// how far it is scrolled. One scene serves every test: Qt
// forgets its accessibility factories when the process's first application
// object ends.
#include "tests/ui/controls/ControlScene.h"
#include "tests/support/XInput.h"

#include <QAccessible>
#include <QMetaObject>
#include <QWindow>

#include <memory>

namespace {

using namespace KxTest;

class AccessibleShowingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene_ = std::make_unique<ControlScene>("showing.qml"); }
    static void TearDownTestSuite() { scene_.reset(); }

    void SetUp() override { ASSERT_TRUE(scene_->Loaded()); }

    ControlScene& Scene() { return *scene_; }

    static std::unique_ptr<ControlScene> scene_;
};

std::unique_ptr<ControlScene> AccessibleShowingTest::scene_;

QAccessibleInterface* InterfaceOf(QObject* object)
{
    QAccessibleInterface* interface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    if (!interface)
        ADD_FAILURE() << "no accessible interface";
    return interface;
}

// "showing", "offscreen" (and "disabled"), or "invisible", as the bus's
// states follow from Qt's.
std::string Seen(QObject* object)
{
    QAccessibleInterface* interface = InterfaceOf(object);
    if (!interface)
        return "none";
    const QAccessible::State state = interface->state();
    std::string seen = state.invisible ? "invisible" : state.offscreen ? "offscreen" : "showing";
    if (state.disabled)
        seen += ",disabled";
    return seen;
}

TEST_F(AccessibleShowingTest, AnObjectShowsOnlyWhereAPointerReachesIt)
{
    ControlScene& scene = Scene();
    const struct {
        const char* object;
        const char* seen;
    } cases[] = {
        {"inSight", "showing"},
        // The view shows part of its content: it shows, and what it holds
        // is judged on its own.
        {"view", "showing"},
        {"scrolledOut", "offscreen"},
        {"underBar", "offscreen"},
        {"inRow", "showing"},
        {"coveredSwitch", "showing"},
        {"faded", "invisible"},
        {"switch", "showing"},
        {"combo", "showing"},
        {"transparentWindow", "invisible"},
        {"inTransparentWindow", "offscreen"},
        {"farWindow", "invisible"},
        {"inFarWindow", "offscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(Seen(scene.Object(c.object)), c.seen);
    }
    // A transparent object has no place a pointer could go to.
    EXPECT_TRUE(InterfaceOf(scene.Item("faded"))->rect().isEmpty());
    EXPECT_FALSE(InterfaceOf(scene.Item("scrolledOut"))->rect().isEmpty());
    // Scrolled into the view, it shows; the one that was in sight is out.
    scene.Item("view")->setProperty("contentY", 380);
    scene.Settle();
    EXPECT_EQ(Seen(scene.Item("scrolledOut")), "showing");
    EXPECT_EQ(Seen(scene.Item("inSight")), "offscreen");
}

TEST_F(AccessibleShowingTest, WhatAnInPageDialogCoversNeitherShowsNorRespondsUntilItGoes)
{
    ControlScene& scene = Scene();
    QQuickItem* dialog = scene.Item("dialog");
    QMetaObject::invokeMethod(dialog, "showDialog");
    scene.Settle();
    EXPECT_EQ(Seen(scene.Item("coveredSwitch")), "offscreen,disabled");
    EXPECT_EQ(Seen(dialog), "showing");
    QAccessibleInterface* interface = InterfaceOf(dialog);
    ASSERT_TRUE(interface);
    int buttons = 0;
    for (int i = 0; i < interface->childCount(); ++i) {
        QAccessibleInterface* child = interface->child(i);
        if (child->role() != QAccessible::Button || child->state().invisible)
            continue;
        ++buttons;
        EXPECT_EQ(Seen(child->object()), "showing") << child->text(QAccessible::Name).toStdString();
        // The tree is the one Qt Quick builds: the child's parent is the dialog.
        EXPECT_EQ(child->parent(), interface);
    }
    EXPECT_EQ(buttons, 1);
    // A press on the covered switch is refused and leaves the keyboard on
    // the dialog.
    QQuickItem* focused = scene.Window()->activeFocusItem();
    ASSERT_TRUE(focused && dialog->isAncestorOf(focused));
    QAccessibleInterface* covered = InterfaceOf(scene.Item("coveredSwitch"));
    ASSERT_TRUE(covered && covered->actionInterface());
    covered->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    scene.Settle();
    EXPECT_EQ(scene.Window()->property("coveredPresses").toInt(), 0);
    EXPECT_EQ(scene.Window()->activeFocusItem(), focused);
    QMetaObject::invokeMethod(dialog, "hideDialog");
    scene.Settle();
    EXPECT_EQ(Seen(scene.Item("coveredSwitch")), "showing");
    // Once the dialog has gone it responds.
    covered->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    scene.Settle();
    EXPECT_EQ(scene.Window()->property("coveredPresses").toInt(), 1);
}

TEST_F(AccessibleShowingTest, ASwitchOffersEachActionOnceAndAComboBoxItsShownText)
{
    ControlScene& scene = Scene();
    QAccessibleInterface* toggle = InterfaceOf(scene.Item("switch"));
    ASSERT_TRUE(toggle && toggle->actionInterface());
    QAccessibleActionInterface* actions = toggle->actionInterface();
    EXPECT_EQ(actions->actionNames().join(',').toStdString(), "Toggle,Press,SetFocus");
    // Each runs the document's handler once.
    actions->doAction(QAccessibleActionInterface::pressAction());
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(scene.Window()->property("switchActions").toInt(), 2);

    QQuickItem* comboItem = scene.Item("combo");
    QAccessibleInterface* combo = InterfaceOf(comboItem);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    QAccessibleTextInterface* text = combo->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("Full panel"));
    EXPECT_EQ(text->text(5, 8), QStringLiteral("pan"));
    comboItem->setProperty("currentIndex", 2);
    EXPECT_EQ(text->text(0, -1), QStringLiteral("Center"));
    // A button has no such text.
    EXPECT_EQ(InterfaceOf(scene.Item("inSight"))->textInterface(), nullptr);
}

// A control's place is in the screen's pixels, its size as its position, at
// the screen's DPI (the ctest entry sets it): a click through the X server at
// its centre lands on it.
TEST_F(AccessibleShowingTest, APlaceIsInScreenPixelsAtAnyDpi)
{
    ControlScene& scene = Scene();
    for (const char* name : {"inSight", "switch", "combo"}) {
        SCOPED_TRACE(name);
        QQuickItem* item = scene.Item(name);
        QAccessibleInterface* interface = InterfaceOf(item);
        ASSERT_TRUE(interface);
        const QRect place = interface->rect();
        const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
        const QPointF bottomRight = item->mapToGlobal(QPointF(item->width(), item->height()));
        EXPECT_NEAR(place.x(), topLeft.x(), 1);
        EXPECT_NEAR(place.y(), topLeft.y(), 1);
        EXPECT_NEAR(place.width(), bottomRight.x() - topLeft.x(), 1);
        EXPECT_NEAR(place.height(), bottomRight.y() - topLeft.y(), 1);
        EXPECT_NEAR(place.width(), item->width() * ProcessDpi(), 1);
    }
    // Hidden, a control has no place: it is not out of sight but gone.
    QQuickItem* hidden = scene.Item("combo");
    hidden->setVisible(false);
    EXPECT_TRUE(InterfaceOf(hidden)->rect().isEmpty()) << "a hidden control has a place on the screen";
    hidden->setVisible(true);
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    QQuickItem* toggle = scene.Item("switch");
    const bool before = toggle->property("checked").toBool();
    const QRect place = InterfaceOf(toggle)->rect();
    user.Click(place.center().x(), place.center().y());
    EXPECT_TRUE(WaitWithEvents([&] { return toggle->property("checked").toBool() != before; }));
    user.Click(place.center().x(), place.center().y());
    EXPECT_TRUE(WaitWithEvents([&] { return toggle->property("checked").toBool() == before; }));
}

// A scroll view (its flickable's content) or a flickable named as a scroll
// bar: its value is how far its content is scrolled, down or (scrolling
// only sideways) across; a value set scrolls it, within its content.
TEST_F(AccessibleShowingTest, AScrollBarSaysHowFarItsViewIsScrolled)
{
    ControlScene& scene = Scene();
    const struct {
        const char* view;
        const char* scrolled; // the flickable's property that scrolls
    } cases[] = {
        {"scrollView", "contentY"},
        {"sidewaysList", "contentX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        QQuickItem* view = scene.Item(c.view);
        ASSERT_TRUE(view);
        QObject* flickable = view->property("flickableItem").value<QObject*>();
        if (!flickable)
            flickable = view;
        QAccessibleInterface* interface = InterfaceOf(view);
        ASSERT_TRUE(interface);
        QAccessibleValueInterface* value = interface->valueInterface();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->currentValue().toDouble(), 0);
        EXPECT_EQ(value->minimumValue().toDouble(), 0);
        const double maximum = value->maximumValue().toDouble();
        EXPECT_GT(maximum, 0);
        flickable->setProperty(c.scrolled, 120);
        scene.Settle();
        EXPECT_EQ(value->currentValue().toDouble(), 120);
        value->setCurrentValue(maximum + 50);
        scene.Settle();
        EXPECT_EQ(flickable->property(c.scrolled).toDouble(), maximum);
        EXPECT_EQ(value->currentValue().toDouble(), maximum);
        value->setCurrentValue(0);
        scene.Settle();
        EXPECT_EQ(flickable->property(c.scrolled).toDouble(), 0);
    }
}

} // namespace
