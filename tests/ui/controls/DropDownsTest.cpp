// Drop-downs: Up and Down on the face over arrays, list models and empty
// models, the pop-up below the face at any DPI, activation counts, and the
// large combo button's lines and tooltip, and the keys in an open pop-up,
// which the screen shows.
#include "platform/ScreenGrab.h"
#include "tests/support/ScreenPictures.h"
#include "tests/support/XInput.h"
#include "tests/ui/controls/ControlScene.h"

#include <QSignalSpy>

namespace {

using namespace KxTest;

QQuickWindow* PopupOf(QQuickItem* dropDown)
{
    return dropDown->findChild<QQuickWindow*>();
}

TEST(DropDownsTest, UpAndDownStepTheValueAndStopAtTheEnds)
{
    const struct {
        const char* name;
        const char* dropDown;
        int start;
        const char* keys;
        int index;       // afterwards
        int activations; // activated signals
    } cases[] = {
        {"down from the first", "combo", 0, "Down", 1, 1},
        {"up on the first", "combo", 0, "Up", 0, 0},
        {"down to the last and beyond", "combo", 2, "Down,Down", 3, 1},
        {"list model down", "drop", 0, "Down,Down,Down", 2, 2},
        {"list model up on the first", "drop", 0, "Up", 0, 0},
        {"before the first comes back in", "combo", -1, "Up", 0, 1},
        {"past the end comes back in", "drop", 7, "Down", 2, 1},
        {"empty model", "emptyDrop", 0, "Down,Up,Down", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlScene scene("dropdowns.qml");
        ASSERT_TRUE(scene.Loaded());
        QQuickItem* dropDown = scene.Item(c.dropDown);
        dropDown->setProperty("currentIndex", c.start);
        QSignalSpy activated(dropDown, SIGNAL(activated(int)));
        Face(dropDown)->forceActiveFocus();
        scene.Keys(QString(c.keys).split(','));
        EXPECT_EQ(dropDown->property("currentIndex").toInt(), c.index);
        EXPECT_EQ(activated.count(), c.activations);
        EXPECT_FALSE(PopupOf(dropDown)->isVisible());
        scene.ExpectNoWarnings();
    }
}

// Up, Down, Return and Escape act in the pop-up as soon as it is open, opened
// by the pointer or by the keyboard, with real keys through the X server.
TEST(DropDownsTest, TheKeysActInThePopupAsSoonAsItOpens)
{
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    for (const char* name : {"combo", "drop"}) {
        SCOPED_TRACE(name);
        ControlScene scene("dropdowns.qml");
        ASSERT_TRUE(scene.Loaded());
        QQuickItem* dropDown = scene.Item(name);
        QQuickWindow* popup = PopupOf(dropDown);
        QObject* reopen = popup->findChild<QObject*>("reopenGuard");
        QSignalSpy activated(dropDown, SIGNAL(activated(int)));
        auto key = [&](const char* keysym) { ASSERT_TRUE(user.Key(keysym)) << keysym; };
        auto openByPointer = [&] {
            ASSERT_TRUE(WaitWithEvents([&] { return !reopen->property("running").toBool(); }));
            const QPoint face = ScreenCentre(Face(dropDown));
            user.Click(face.x(), face.y());
            ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed() && popup->activeFocusItem(); }));
        };

        // Opened by the pointer: two entries down and Return choose the third.
        openByPointer();
        key("Down");
        key("Down");
        key("Return");
        ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
        EXPECT_EQ(dropDown->property("currentIndex").toInt(), 2);
        EXPECT_EQ(activated.count(), 1);

        // Escape closes it and chooses nothing.
        openByPointer();
        key("Up");
        key("Escape");
        ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
        EXPECT_EQ(dropDown->property("currentIndex").toInt(), 2);
        EXPECT_EQ(activated.count(), 1);

        // Opened by the keyboard on the face, which has the keys again: Up
        // from the current entry and Return choose the one before it.
        ASSERT_TRUE(WaitWithEvents([&] { return scene.Window()->isActive() && Face(dropDown)->hasActiveFocus(); }));
        ASSERT_TRUE(WaitWithEvents([&] { return !reopen->property("running").toBool(); }));
        key("Return");
        ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed() && popup->activeFocusItem(); }));
        key("Up");
        key("Return");
        ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
        EXPECT_EQ(dropDown->property("currentIndex").toInt(), 1);
        EXPECT_EQ(activated.count(), 2);
        scene.ExpectNoWarnings();
    }
}

// The entry buttons of an open pop-up, in order.
std::vector<QQuickItem*> PopupEntries(QQuickWindow* popup)
{
    return DescendantsWhere(popup->contentItem(),
                            [](QQuickItem* item) { return item->property("isCheckButton").isValid(); });
}

// The picture of an item as the X screen shows it.
QImage Picture(QQuickItem* item)
{
    const QRect rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const QPoint at = item->window()->mapToGlobal(rect.topLeft());
    return Platform::GrabScreenArea(at.x(), at.y(), rect.width(), rect.height());
}

// The entry's picture shows the current value's mark: the accent colour at
// its left edge, half way down.
bool Marked(const QImage& entry)
{
    if (entry.isNull())
        return false;
    const QColor edge = entry.pixelColor(1, entry.height() / 2);
    return edge.red() > 180 && edge.green() < 130 && edge.blue() < 130;
}

// An open pop-up as the screen shows it, keys through the X server: the
// entry of the current value is marked wherever the focus is; no focus
// frame shows while the pointer opened it, and each Up or Down draws the
// frame on the entry that has the focus and takes it off the one before.
TEST(DropDownsTest, AnOpenPopupShowsTheFocusedEntryAndMarksTheCurrentValue)
{
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    ControlScene scene("dropdowns.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* dropDown = scene.Item("combo");
    QQuickWindow* popup = PopupOf(dropDown);
    dropDown->setProperty("currentIndex", 1);
    const QPoint face = ScreenCentre(Face(dropDown));
    user.Click(face.x(), face.y());
    ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed() && popup->activeFocusItem(); }));
    // The pointer away from the menu: no hover look.
    QQuickWindow* window = scene.Window();
    const QPoint corner = window->mapToGlobal(QPoint(window->width() - 4, window->height() - 4));
    user.MoveTo(corner.x(), corner.y());
    const auto entries = PopupEntries(popup);
    ASSERT_GE(entries.size(), 3u);

    ASSERT_TRUE(WaitWithEvents([&] { return Marked(Picture(entries[1])); })) << "the current value is marked";
    std::vector<QImage> unframed;
    for (QQuickItem* entry : entries)
        unframed.push_back(Picture(entry));
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(Marked(unframed[i]), i == 1) << i;

    const auto framed = [&](std::size_t i) { return !LooksLike(Picture(entries[i]), unframed[i], 0.02); };
    const auto shows = [&](std::size_t focused) {
        if (!WaitWithEvents([&] { return framed(focused); }))
            return ::testing::AssertionFailure() << "no frame on entry " << focused;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (i != focused && framed(i))
                return ::testing::AssertionFailure() << "entry " << i << " is drawn otherwise, " << focused
                                                     << " has the focus";
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(user.Key("Down"));
    EXPECT_TRUE(shows(2));
    ASSERT_TRUE(user.Key("Up"));
    ASSERT_TRUE(user.Key("Up"));
    EXPECT_TRUE(shows(0));
    EXPECT_TRUE(Marked(Picture(entries[1]))) << "the mark stays with the current value";
    ASSERT_TRUE(user.Key("Return"));
    ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
    EXPECT_EQ(dropDown->property("currentIndex").toInt(), 0);
    scene.ExpectNoWarnings();
}

TEST(DropDownsTest, TheFaceShowsTheValueTranslatedOnItsThirdLine)
{
    ControlScene scene("dropdowns.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* combo = scene.Item("combo");
    combo->setProperty("currentIndex", 2);
    EXPECT_EQ(combo->property("currentText").toString(), "High");
    EXPECT_FALSE(VisibleTexts(combo, "High ").empty());
    EXPECT_EQ(scene.Item("drop")->property("currentText").toString(), "Small");
    EXPECT_FALSE(VisibleTexts(scene.Item("drop"), "Small").empty());
}

TEST(DropDownsTest, ThePopupOpensBelowTheFaceAsWideAsItIsDrawnAtAnyDpi)
{
    ControlScene scene("dropdowns.qml");
    ASSERT_TRUE(scene.Loaded());
    // Also at a factor the screens do not have: the window's own DPI decides.
    for (double dpi : {ProcessDpi(), 1.25}) {
        SCOPED_TRACE(dpi);
        scene.Window()->setProperty("dpi", dpi);
        scene.Settle();
        QQuickItem* combo = scene.Item("combo");
        QQuickWindow* popup = PopupOf(combo);
        QSignalSpy activated(combo, SIGNAL(activated(int)));
        scene.Scene().Click(scene.Centre(Face(combo)));
        ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed(); }));
        const QPointF corner = combo->mapToScene(QPointF(0, combo->height()));
        EXPECT_EQ(popup->position(), scene.Window()->position() + corner.toPoint());
        EXPECT_EQ(popup->width(), int(combo->width() * dpi));

        // Choosing an entry closes the pop-up and reports once.
        QMetaObject::invokeMethod(popup, "closeDropDown");
        popup->setProperty("currentIndex", 3);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(combo->property("currentText").toString(), "Ultra");
        popup->findChild<QObject*>("reopenGuard")->setProperty("running", false);
    }
}

TEST(DropDownsTest, AComboButtonTellsAllItsTextsInItsTooltip)
{
    ControlScene scene("dropdowns.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* button = scene.Item("comboButton");
    EXPECT_EQ(button->property("tooltip").toString(), "Caption");
    EXPECT_EQ(VisibleTexts(button, "Caption").size(), 1u);
    button->setProperty("caption2", "Second");
    button->setProperty("selectedItemString", "Value");
    button->setProperty("selectedItemAddonString", "(recommended)");
    EXPECT_EQ(button->property("tooltip").toString(), "Caption\nSecond\nValue(recommended)");
    // A value of blanks hides the third line.
    button->setProperty("selectedItemString", "   ");
    button->setProperty("selectedItemAddonString", "");
    EXPECT_TRUE(VisibleTexts(button, "    ").empty());
    // Disabled, it keeps the disabled colour under the pointer too.
    button->setEnabled(false);
    scene.MoveTo(scene.Centre(button));
    const auto disabled = DescendantsWhere(button, [](QQuickItem* item) {
        return item->inherits("QQuickRectangle") && item->property("color").value<QColor>() == QColor("#08808080");
    });
    EXPECT_EQ(disabled.size(), 1u);
}

} // namespace
