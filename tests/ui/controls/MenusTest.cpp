// Menus: entry texts over arrays and list models, keys, checked entries, the
// pop-up's size and place at any DPI, its guards against reopening and
// against losing activation while it settles, translated current texts, and
// the keys in a menu as soon as it is open.
#include "tests/support/XInput.h"
#include "tests/ui/controls/ControlScene.h"

#include <QKeyEvent>
#include <QQmlEngine>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>

namespace {

using namespace KxTest;

// The entry buttons of a menu, in order.
std::vector<QQuickItem*> Entries(QQuickItem* menu)
{
    // The entries are found by having an isCheckButton property at all, whatever its value, so
    // plain texts and layout items are passed over and unchecked entries still count.
    return DescendantsWhere(menu, [](QQuickItem* item) { return item->property("isCheckButton").isValid(); });
}

QQuickWindow* Popup(ControlScene& scene)
{
    // The cast gives null when the object called "popup" is not a window. The pop-up has a window
    // of its own, so its entries hang below its own contentItem, not below the scene's.
    return qobject_cast<QQuickWindow*>(scene.Object("popup"));
}

QObject* Guard(QQuickWindow* popup, const char* name)
{
    // Finds a guard by its objectName at any depth below the pop-up. The tests write its "running"
    // and "interval" properties to end or stretch a waiting time instead of sitting it out.
    return popup->findChild<QObject*>(QString::fromUtf8(name));
}

TEST(MenusTest, EntriesShowTheirTextsAndDownAndUpWrapAround)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    for (const char* name : {"arrayMenu", "modelMenu"}) {
        SCOPED_TRACE(name);
        QQuickItem* menu = scene.Item(name);
        const auto entries = Entries(menu);
        ASSERT_EQ(entries.size(), size_t(menu->property("menuCount").toInt()));
        EXPECT_EQ(menu->property("currentText").toString(), entries[0]->property("caption").toString());

        // Focus starts on the last entry, so Down has to wrap to the first and Up has to wrap
        // back. The next Up and Space then press the last but one: index 2 in a menu of four.
        entries.back()->forceActiveFocus();
        scene.Keys({"Down"});
        EXPECT_TRUE(entries.front()->hasActiveFocus());
        scene.Keys({"Up"});
        EXPECT_TRUE(entries.back()->hasActiveFocus());
        scene.Keys({"Up", "Space"});
        const int chosen = int(entries.size()) - 2;
        EXPECT_EQ(menu->property("clicked").toInt(), chosen);
        EXPECT_EQ(menu->property("currentIndex").toInt(), chosen);
        EXPECT_EQ(menu->property("currentText").toString(), entries[chosen]->property("caption").toString());
    }
    EXPECT_EQ(Entries(scene.Item("modelMenu"))[1]->property("caption").toString(), "Pear");
}

TEST(MenusTest, ACheckableMenuChecksItsCurrentEntryOnly)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* menu = scene.Item("arrayMenu");
    const auto entries = Entries(menu);
    // Reads the checked states afresh at each call, from the entries fetched once above, so the
    // same buttons are compared before and after the index changes.
    auto checked = [&] {
        std::vector<bool> out;
        for (QQuickItem* entry : entries)
            out.push_back(entry->property("checked").toBool());
        return out;
    };
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false}));
    // The index is set from outside, without a click and without settling: the check mark and the
    // current text must follow at once.
    menu->setProperty("currentIndex", 2);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(menu->property("currentText").toString(), "Third");
}

TEST(MenusTest, BadModelsGiveEmptyMenusWithoutWarnings)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* menu = scene.Item("arrayMenu");
    QQmlEngine& engine = scene.Scene().Engine();
    // The cases run on one menu in turn, so each also tests the change from the model before it.
    // Null entries still count as entries, hence 3 for the fourth case. Array.apply fills the
    // thousand places with real undefined values; map would skip the holes of a bare Array(1000)
    // and leave no texts.
    const struct {
        const char* name;
        QJSValue model;
        int count;
    } cases[] = {
        {"undefined", QJSValue(QJSValue::UndefinedValue), 0},
        {"null", QJSValue(QJSValue::NullValue), 0},
        {"empty array", engine.evaluate("[]"), 0},
        {"null entries", engine.evaluate("[null, undefined, 'Third']"), 3},
        {"objects without the role", engine.evaluate("[{other: 1}, {}]"), 2},
        {"a thousand entries", engine.evaluate("Array.apply(null, Array(1000)).map(function(_, i) { return 'E' + i })"),
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->setProperty("model", QVariant::fromValue(c.model));
        scene.Settle();
        EXPECT_EQ(menu->property("menuCount").toInt(), c.count);
        // A height divided among no entries would come out as NaN or infinity, and such a value
        // spreads through the layout without a warning, so each item's geometry is checked.
        for (QQuickItem* item : Descendants(menu))
            ASSERT_TRUE(std::isfinite(item->height()) && std::isfinite(item->y()));
    }
    // Neither an object lacking the role nor a plain string has a "name", so both entries must
    // show an empty caption and not the word "undefined".
    menu->setProperty("textRole", "name");
    menu->setProperty("model", QVariant::fromValue(engine.evaluate("[{other: 1}, 'plain']")));
    scene.Settle();
    for (QQuickItem* entry : Entries(menu))
        EXPECT_EQ(entry->property("caption").toString(), "");
    scene.ExpectNoWarnings();
}

TEST(MenusTest, APopupIsAsHighAsItsEntriesAndAsWideAsTheWidestAtAnyDpi)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* popup = Popup(scene);
    ASSERT_TRUE(popup);
    // This is a scale factor, not dots per inch: 1.5 at 144 DPI. The height is already right
    // before the pop-up was ever opened.
    const double dpi = ProcessDpi();
    EXPECT_EQ(popup->height(), int(4 * 32 * dpi)); // 192 pixels at 144 DPI

    scene.Scene().Click(scene.Centre(scene.Item("opener")));
    // The window system shows the pop-up some time after the click, so its size and place are read
    // only once it is exposed.
    ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed(); }));
    const int widest = popup->property("menuItemMaxWidth").toInt();
    EXPECT_GT(widest, 100);
    // The widest entry is in units and the window in pixels, cut to a whole number: 151 units at a
    // factor of 1.5 give 226 pixels, not 226.5.
    EXPECT_EQ(popup->width(), int(widest * dpi));
    QQuickItem* opener = scene.Item("opener");
    // The opener's lower left corner in window coordinates; adding the window's position gives
    // screen coordinates, which is what a top-level pop-up's position uses.
    const QPointF below = opener->mapToScene(QPointF(0, opener->height()));
    EXPECT_EQ(popup->position(), scene.Window()->position() + below.toPoint());

    // Escape closes it; a new opening right after is held back.
    popup->requestActivate();
    scene.Settle();
    QQuickItem* firstEntry = Entries(popup->contentItem())[0];
    // A window hands key events to the item with focus, so an entry needs it before Escape is
    // sent. sendEvent returns only after the event is handled, which is why the next check needs
    // no wait.
    firstEntry->forceActiveFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &escape);
    EXPECT_FALSE(popup->isVisible());
    // If the guard had already run out, the held-back call below would prove nothing.
    ASSERT_TRUE(Guard(popup, "reopenGuard")->property("running").toBool());
    // The arguments are x, y and width. They go as QVariant because that is how untyped parameters
    // of a QML function appear to invokeMethod.
    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0), Q_ARG(QVariant, 0));
    EXPECT_FALSE(popup->isVisible());
    Guard(popup, "reopenGuard")->setProperty("running", false);
    // The same call as before now opens the pop-up, which shows that the guard alone held it back.
    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0), Q_ARG(QVariant, 0));
    EXPECT_TRUE(popup->isVisible());
    // A second call while open closes it.
    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0), Q_ARG(QVariant, 0));
    EXPECT_FALSE(popup->isVisible());
}

TEST(MenusTest, OddWidthsAndAModelChangedWhileOpenAreTakenQuietly)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* popup = Popup(scene);
    QObject* reopen = Guard(popup, "reopenGuard");
    const int widest = int(popup->property("menuItemMaxWidth").toInt() * ProcessDpi());
    const int screenWidth = popup->screen()->availableVirtualGeometry().width();
    // Here w is the width asked for in units and width the upper limit in pixels. Zero and
    // negative widths must stay within the widest entry, and a huge one within the whole desktop.
    const struct {
        double w;
        int width;
    } cases[] = {{0, widest}, {-40, widest}, {1e9, screenWidth}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 40), Q_ARG(QVariant, c.w));
        ASSERT_TRUE(popup->isVisible());
        EXPECT_GT(popup->width(), 0);
        EXPECT_LE(popup->width(), c.width);
        QMetaObject::invokeMethod(popup, "closeDropDown");
        // Closing starts the reopen guard, which would hold back the next case's opening, so it is
        // stopped by hand.
        reopen->setProperty("running", false);
    }
    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 40), Q_ARG(QVariant, 0));
    ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed(); }));
    // The open window must shrink to its single entry: 32 units, or 48 pixels at a factor of 1.5.
    popup->setProperty("model", QStringList{"Only"});
    scene.Settle();
    EXPECT_EQ(popup->height(), int(32 * ProcessDpi()));
    // An invalid QVariant reaches QML as undefined. Only the absence of warnings is checked for
    // it.
    popup->setProperty("model", QVariant());
    scene.Settle();
    scene.ExpectNoWarnings();
}

// A pop-up asked for past its window's right edge moves left to end on it;
// one asked for past the screen's bottom moves up into the screen.
TEST(MenusTest, APopupStaysInsideItsWindowAndItsScreen)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* popup = Popup(scene);
    QObject* reopen = Guard(popup, "reopenGuard");
    const QRect window = scene.Window()->geometry();
    const QRect screen = scene.Window()->screen()->availableGeometry();
    // The y of "below the screen" lands 10 pixels above the screen's bottom once the window's top
    // is added, too little for the entries. The last case asks for 100 units more than the
    // window's width.
    const struct {
        const char* name;
        int x, y; // window pixels
        int w;    // units
    } cases[] = {
        {"at the right edge", window.width() - 20, 40, 150},
        {"right of the window", window.width() + 200, 40, 150},
        {"below the screen", 20, screen.bottom() - window.top() - 10, 150},
        {"wider than the window", 0, 40, int(window.width() / ProcessDpi()) + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, c.x), Q_ARG(QVariant, c.y), Q_ARG(QVariant, c.w));
        ASSERT_TRUE(popup->isVisible());
        const QRect placed = popup->geometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                             << placed.height();
        // A pop-up wider than its window cannot lie inside it, so the screen check above is the
        // only one on its horizontal place.
        if (placed.width() <= window.width()) {
            EXPECT_GE(placed.left(), window.left());
            EXPECT_LE(placed.right(), window.right());
        }
        // Both sides are relative to the window's top. A pop-up with room below must not be moved
        // vertically, so only the case near the screen's bottom may differ from the y asked for.
        if (c.y + placed.height() <= screen.bottom() - window.top()) {
            EXPECT_EQ(placed.top(), window.top() + c.y) << "kept where asked when it fits";
        }
        QMetaObject::invokeMethod(popup, "closeDropDown");
        reopen->setProperty("running", false);
    }
    scene.ExpectNoWarnings();
}

TEST(MenusTest, APopupTakesActivationBackWhileSettlingAndClosesWhenItLosesItLater)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* popup = Popup(scene);
    QObject* settling = Guard(popup, "activationGuard");
    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 40), Q_ARG(QVariant, 150));
    ASSERT_TRUE(WaitWithEvents([&] { return popup->activeFocusItem() != nullptr; }));
    EXPECT_EQ(popup->width(), int(150 * ProcessDpi()));

    // While it settles, losing activation brings it back.
    settling->setProperty("interval", 600000);
    settling->setProperty("running", true);
    // The spy starts when the pop-up already has focus, so two changes mean one loss of activation
    // and one return. Waiting for visibility alone could pass before anything had happened.
    QSignalSpy changes(popup, SIGNAL(activeChanged()));
    scene.Window()->requestActivate();
    EXPECT_TRUE(WaitWithEvents([&] { return changes.count() >= 2 && popup->activeFocusItem(); }));
    EXPECT_TRUE(popup->isVisible());

    // Once settled, losing activation closes it, and the click on the face
    // that took activation does not open it again.
    settling->setProperty("running", false);
    scene.Window()->requestActivate();
    EXPECT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
    // Stretched so that the click below still falls within the time in which reopening is held
    // back.
    Guard(popup, "reopenGuard")->setProperty("interval", 600000);
    scene.Scene().Click(scene.Centre(scene.Item("opener")));
    EXPECT_FALSE(popup->isVisible());
}

// Colour names in German, for the context the scene gives its pop-up.
class GermanColours : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // QByteArray compares the characters, not the pointers. A null QString, returned here and
        // for unknown colours, tells Qt that there is no translation, so the source text is shown.
        if (QByteArray(context) != "colours")
            return {};
        if (QByteArray(source) == "Red")
            return QStringLiteral("Rot");
        if (QByteArray(source) == "Green")
            return QStringLiteral("Grün");
        return {};
    }
    // A QTranslator that has loaded no file calls itself empty, and installing it would then not
    // announce a language change. This one holds its texts in code, so it must say otherwise.
    bool isEmpty() const override { return false; }
};

TEST(MenusTest, TheCurrentTextIsTranslatedAfterAClickAndAsStoredAfterASet)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    GermanColours german;
    QCoreApplication::installTranslator(&german);
    QQuickWindow* popup = Popup(scene);
    popup->setProperty("trContext", "colours");
    // Evaluates the translated bindings again, now that both the translator and the pop-up's
    // context are in place.
    scene.Scene().Engine().retranslate();
    QSignalSpy activated(popup, SIGNAL(activated(int)));

    QMetaObject::invokeMethod(popup, "popup", Q_ARG(QVariant, 0), Q_ARG(QVariant, 40), Q_ARG(QVariant, 0));
    ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed(); }));
    const auto entries = Entries(popup->contentItem());
    EXPECT_EQ(entries[1]->property("caption").toString(), QString("Grün"));
    // Runs the entry's click handler directly, so the result does not depend on where the pointer
    // is.
    QMetaObject::invokeMethod(entries[1], "doButtonClick");
    scene.Settle();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(popup->property("currentText").toString(), QString("Grün"));
    // Only the pop-up's index has moved; the -1 values show that the other menus took no part in
    // the choice.
    EXPECT_EQ(scene.Window()->property("verdict").toString(), "array=-1 model=-1 popup=1 hover=-1");

    // An index set from outside gives the stored text "Red", although the translator is still
    // installed and knows "Rot".
    popup->setProperty("currentIndex", 0);
    EXPECT_EQ(popup->property("currentText").toString(), "Red");
    // Translators apply to the whole application, so this one is taken out before it goes out of
    // scope.
    QCoreApplication::removeTranslator(&german);
}

TEST(MenusTest, AHoverMenuShowsItsListUnderThePointerOrWithFocus)
{
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickItem* hover = scene.Item("hoverMenu");
    // "Two" is the text of an entry, so seeing it means that the list is shown; closed, the menu
    // shows its own caption "Hover".
    auto listShown = [&] { return !VisibleTexts(hover, "Two").empty(); };
    EXPECT_FALSE(listShown());
    EXPECT_FALSE(VisibleTexts(hover, "Hover").empty());
    scene.MoveTo(scene.Centre(hover));
    EXPECT_TRUE(listShown());
    // A point inside the window's lower left corner but off the menu. With the pointer gone, only
    // focus can bring the list back below.
    scene.MoveTo(QPoint(2, scene.Window()->height() - 2));
    EXPECT_FALSE(listShown());
    hover->forceActiveFocus();
    scene.Settle();
    EXPECT_TRUE(listShown());
    // Three entries share its height.
    const auto entries = Entries(hover);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->height(), 33); // whole units
}

// Real keys through the X server act in a menu as soon as it is open: in a
// pop-up that the pointer opened (Down, Return; Escape closes it) and in a
// hover menu that has the keyboard (Down, Return; Escape gives it up).
TEST(MenusTest, TheKeysActInAMenuAsSoonAsItIsOpen)
{
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    ControlScene scene("menus.qml");
    ASSERT_TRUE(scene.Loaded());
    // A failed ASSERT_TRUE leaves only the lambda it stands in, not the test, so the keysym is
    // traced here and the waits after each key check its effect.
    auto key = [&](const char* keysym) { ASSERT_TRUE(user.Key(keysym)) << keysym; };
    QQuickWindow* popup = Popup(scene);
    QObject* reopen = Guard(popup, "reopenGuard");
    auto openByPointer = [&] {
        // A click while the guard of the last closing still runs would not open the pop-up. The
        // real waiting time is kept here, unlike in the tests that stop the guard.
        ASSERT_TRUE(WaitWithEvents([&] { return !reopen->property("running").toBool(); }));
        const QPoint at = ScreenCentre(scene.Item("opener"));
        user.Click(at.x(), at.y());
        // Being exposed is not enough: a real key goes to the window holding the keyboard, so an
        // entry must have focus before the first one is sent.
        ASSERT_TRUE(WaitWithEvents([&] { return popup->isExposed() && popup->activeFocusItem(); }));
    };

    openByPointer();
    // The pop-up opens with its first entry focused, so one Down and Return choose index 1.
    key("Down");
    key("Return");
    ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
    EXPECT_EQ(popup->property("chosen").toInt(), 1);
    openByPointer();
    key("Escape");
    ASSERT_TRUE(WaitWithEvents([&] { return !popup->isVisible(); }));
    // Still the earlier choice: Escape closed the pop-up without choosing.
    EXPECT_EQ(popup->property("chosen").toInt(), 1);

    // The hover menu, given the keyboard as Tab gives it, away from the pointer.
    ASSERT_TRUE(WaitWithEvents([&] { return scene.Window()->isActive(); }));
    QQuickItem* hover = scene.Item("hoverMenu");
    hover->forceActiveFocus();
    ASSERT_TRUE(WaitWithEvents([&] { return !VisibleTexts(hover, "Two").empty(); }));
    key("Down");
    key("Return");
    ASSERT_TRUE(WaitWithEvents([&] { return hover->property("clicked").toInt() == 1; }));
    // The pointer still rests on the opener, so once Escape drops the focus nothing keeps the list
    // shown.
    key("Escape");
    ASSERT_TRUE(WaitWithEvents([&] { return !hover->hasActiveFocus(); }));
    EXPECT_TRUE(VisibleTexts(hover, "Two").empty());
    scene.ExpectNoWarnings();
}

} // namespace
