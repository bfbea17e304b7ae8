// Toggle and radio rows and the text box: a click toggles once, a group keeps
// its checked row, the state line and tooltip, each row one accessible
// choice, the hint.
#include "tests/ui/controls/ControlScene.h"

#include <QAccessible>
#include <QSignalSpy>

namespace {

using namespace KxTest;

TEST(TogglesTest, ARowClickTogglesOnceAndAGroupKeepsItsCheckedRow)
{
    ControlScene scene("toggles.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* toggle = scene.Item("toggle");
    QSignalSpy clicked(toggle, SIGNAL(buttonClicked()));
    scene.Scene().Click(scene.Centre(toggle));
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(VisibleTexts(toggle, "On").empty());
    scene.Keys({"Space"});
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(toggle->property("tooltip").toString(), "Wait for vertical refresh\nOff");
    // The indicator itself toggles the row once too.
    const QPoint indicator = toggle->mapToScene(QPointF(toggle->width() - 1 - 6 - 12, toggle->height() / 2)).toPoint();
    scene.Scene().Click(indicator);
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_EQ(clicked.count(), 3);
    scene.Scene().Click(indicator);
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(clicked.count(), 4);

    for (const char* group : {"groupToggleA", "radioB"}) {
        SCOPED_TRACE(group);
        QQuickItem* row = scene.Item(group);
        scene.Scene().Click(scene.Centre(row));
        scene.Scene().Click(scene.Centre(row));
        EXPECT_TRUE(row->property("checked").toBool());
    }
    EXPECT_FALSE(scene.Item("radioA")->property("checked").toBool());
    EXPECT_EQ(scene.Window()->property("verdict").toString(), "toggle=false/4 radio=false,true");
}

TEST(TogglesTest, ADisabledToggleHidesItsIndicatorButKeepsItsStateLine)
{
    ControlScene scene("toggles.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* toggle = scene.Item("disabledToggle");
    EXPECT_FALSE(VisibleTexts(toggle, "Off").empty());
    EXPECT_EQ(toggle->property("tooltip").toString(), "Unavailable\nNeeds a display\nOff");
    const auto indicators = DescendantsWhere(toggle, [](QQuickItem* item) {
        return item->isVisible() && item->inherits("QQuickCheckBox1");
    });
    EXPECT_TRUE(indicators.empty());
}

TEST(TogglesTest, ARadioRowTellsItsStateToAccessibility)
{
    ControlScene scene("toggles.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* row = scene.Item("radioB");
    QObject* accessible = nullptr;
    for (QObject* child : row->children())
        if (child->inherits("QQuickAccessibleAttached"))
            accessible = child;
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->property("description").toString(), "false");
    scene.Scene().Click(scene.Centre(row));
    EXPECT_EQ(accessible->property("description").toString(), "true");
    EXPECT_EQ(accessible->property("name").toString(), "Quality");
}

// The item's accessible attached object, or null when it has none.
QObject* AccessibleOf(QQuickItem* item)
{
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

// The checked-choice controls a screen reader finds below an item, at any
// depth: items whose accessible role is a check box or a radio button and
// which are not hidden from accessibility.
int ChoicesWithin(QQuickItem* item, int depth = 0)
{
    int count = 0;
    for (QQuickItem* child : item->childItems()) {
        if (depth >= 50)
            break;
        if (QObject* accessible = AccessibleOf(child); accessible && !accessible->property("ignored").toBool()) {
            const auto role = accessible->property("role").value<QAccessible::Role>();
            if (role == QAccessible::CheckBox || role == QAccessible::RadioButton)
                ++count;
        }
        count += ChoicesWithin(child, depth + 1);
    }
    return count;
}

// To a screen reader a toggle row is one check box and a radio row one radio
// button, named after their text, with their checked state; the indicator
// inside is no control of its own. Read from the items' accessible
// properties, which is what the bus's objects answer with: Qt Quick's
// factory of accessible objects is installed once a process, and a test
// binary makes an application for each test.
TEST(TogglesTest, EachRowIsOneAccessibleChoiceWithItsState)
{
    ControlScene scene("toggles.qml");
    ASSERT_TRUE(scene.Loaded());
    struct Case {
        const char* row;
        QAccessible::Role role;
        const char* name;
    };
    for (const Case& c : {Case{"toggle", QAccessible::CheckBox, "Wait for vertical refresh"},
                          Case{"groupToggleB", QAccessible::CheckBox, "Second"},
                          Case{"radioB", QAccessible::RadioButton, "Quality"}}) {
        SCOPED_TRACE(c.row);
        QQuickItem* item = scene.Item(c.row);
        ASSERT_TRUE(item);
        QObject* row = AccessibleOf(item);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->property("role").value<QAccessible::Role>(), c.role);
        EXPECT_EQ(row->property("name").toString(), QString::fromUtf8(c.name));
        EXPECT_TRUE(row->property("checkable").toBool());
        EXPECT_FALSE(row->property("checked").toBool());
        EXPECT_EQ(ChoicesWithin(item), 0);
        scene.Scene().Click(scene.Centre(item));
        EXPECT_TRUE(item->property("checked").toBool());
        EXPECT_TRUE(row->property("checked").toBool());
    }
}

TEST(TogglesTest, ATextBoxShowsItsHintWhileEmptyAndUnfocused)
{
    ControlScene scene("toggles.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* box = scene.Item("textBox");
    auto hintShown = [&] { return !VisibleTexts(box, "Search").empty(); };
    EXPECT_TRUE(hintShown());
    scene.Scene().Click(scene.Centre(box));
    EXPECT_FALSE(hintShown());
    scene.Keys({"Tab"});
    EXPECT_TRUE(hintShown());

    // Long, multi-line and right-to-left texts are taken quietly.
    for (const QString& text : {QString(100000, QChar('x')), QString("one\ntwo"), QString::fromUtf8("שלום עולם")}) {
        box->setProperty("text", text);
        scene.Settle();
        EXPECT_FALSE(hintShown());
    }
    scene.Scene().Grab();
    scene.ExpectNoWarnings();
}

} // namespace
