// The dialog box: its buttons and their widths, the page below blocked for
// the pointer, the keyboard held on the dialog's buttons, and the page's
// opacity and focus given back when it hides.
#include "tests/ui/controls/ControlScene.h"
#include "tests/support/XInput.h"

#include <QAccessible>

namespace {

using namespace KxTest;

// The dialog's two buttons, left then right.
std::vector<QQuickItem*> DialogButtons(QQuickItem* dialog)
{
    // An item counts as a button when it declares desiredWidth, whatever the value. SetUp insists
    // on exactly two matches, so another item in the dialog with that property would stop every
    // test here.
    return DescendantsWhere(dialog, [](QQuickItem* item) { return item->property("desiredWidth").isValid(); });
}

QQuickItem* ActiveFocus(ControlScene& scene)
{
    return scene.Window()->activeFocusItem();
}

bool IsOrIsIn(QQuickItem* item, QQuickItem* ancestor)
{
    // Climbs the visual parents from item itself. A null item gives false, so a lost focus fails
    // the checks that use this.
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

// Each test gets a freshly loaded scene in which the dialog is already showing. Tests that need
// the page first call Hide, and the item pointers stay owned by the scene.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so the tests may use the items
        // and index both buttons unchecked.
        ASSERT_TRUE(scene_.Loaded());
        dialog_ = scene_.Item("dialog");
        page_ = scene_.Item("page");
        ASSERT_TRUE(dialog_ && page_);
        buttons_ = DialogButtons(dialog_);
        ASSERT_EQ(buttons_.size(), 2u);
    }
    void Show()
    {
        QMetaObject::invokeMethod(dialog_, "showDialog");
        scene_.Settle();
    }
    void Hide()
    {
        QMetaObject::invokeMethod(dialog_, "hideDialog");
        scene_.Settle();
    }
    // The window reports the click counts and the dialog's state in one string, so a single
    // comparison also shows that no other button was clicked.
    QString Verdict() { return scene_.Window()->property("verdict").toString(); }

    ControlScene scene_{"dialog.qml"};
    QQuickItem* dialog_ = nullptr;
    QQuickItem* page_ = nullptr;
    std::vector<QQuickItem*> buttons_;
};

TEST_F(DialogTest, ThePageBelowIgnoresClicksAndHoverWhileTheDialogShows)
{
    QQuickItem* pageButton = scene_.Item("pageButton");
    ASSERT_TRUE(dialog_->isVisible());
    scene_.MoveTo(scene_.Centre(pageButton));
    EXPECT_FALSE(pageButton->property("isButtonHover").toBool());
    scene_.Scene().Click(scene_.Centre(pageButton));
    EXPECT_EQ(Verdict(), "page=0 button1=0 button2=0 shown=true");

    // A dialog button hides the dialog first, then reports.
    scene_.Scene().Click(scene_.Centre(buttons_[1]));
    EXPECT_EQ(Verdict(), "page=0 button1=0 button2=1 shown=false");
    // The same click at the same point now counts, which shows that the dialog held back the
    // earlier one and the position was right.
    scene_.Scene().Click(scene_.Centre(pageButton));
    EXPECT_EQ(Verdict(), "page=1 button1=0 button2=1 shown=false");
}

TEST_F(DialogTest, TheKeyboardStaysOnTheDialogsButtonsAndFocusReturnsWhenItHides)
{
    QQuickItem* pageButton2 = scene_.Item("pageButton2");
    // The dialog shows from the start, so it has to hide before a page button can take the focus
    // that the next hiding should give back.
    Hide();
    pageButton2->forceActiveFocus();
    Show();
    EXPECT_EQ(ActiveFocus(scene_), buttons_[0]);
    for (int i = 0; i < 5; ++i) {
        scene_.Keys({"Tab"});
        EXPECT_TRUE(IsOrIsIn(ActiveFocus(scene_), dialog_));
    }
    // Two buttons take turns: from the first, five Tabs go 2, 1, 2, 1, 2. An even number would end
    // where it began.
    EXPECT_EQ(ActiveFocus(scene_), buttons_[1]);
    scene_.Keys({"Escape", "Down"});
    EXPECT_TRUE(IsOrIsIn(ActiveFocus(scene_), dialog_));

    // Return clicks the second button only if Escape and Down left the focus on it and the dialog
    // open.
    scene_.Keys({"Return"});
    EXPECT_EQ(Verdict(), "page=0 button1=0 button2=1 shown=false");
    EXPECT_EQ(ActiveFocus(scene_), pageButton2);
}

// Counts the key releases its window receives.
class KeyReleases : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++count;
        // False passes the event on, so the window still handles every key as usual.
        return false;
    }
};

// Neither Tab nor Shift+Tab through the X server leads from the dialog's
// buttons into the page's list or rows behind it, which the window walks in
// their own order.
TEST_F(DialogTest, NoTabLeadsBehindTheDialog)
{
    XInput user;
    ASSERT_TRUE(user.Available()) << user.Error();
    KeyReleases releases;
    scene_.Window()->installEventFilter(&releases);
    for (QQuickItem* button : buttons_) {
        for (const char* key : {"Tab", "Shift+Tab"}) {
            SCOPED_TRACE(key);
            button->forceActiveFocus();
            // Taken before the key is sent, so that a release arriving at once is still seen as
            // new.
            const int before = releases.count;
            ASSERT_TRUE(user.Key(key));
            // The key comes back through the X server some time later. Its release follows its
            // press, so by then the press has had its effect on the focus.
            ASSERT_TRUE(WaitWithEvents([&] { return releases.count > before; }));
            EXPECT_TRUE(IsOrIsIn(ActiveFocus(scene_), dialog_))
                << (ActiveFocus(scene_) ? ActiveFocus(scene_)->metaObject()->className() : "none");
        }
    }
    scene_.Window()->removeEventFilter(&releases);
}

TEST_F(DialogTest, HidingGivesTheBackgroundItsOwnOpacityBack)
{
    EXPECT_EQ(page_->opacity(), 0);
    Hide();
    EXPECT_DOUBLE_EQ(page_->opacity(), 0.75);
    // Changed while hidden, so the dialog has to note the opacity at each showing; a value kept
    // from the first time would bring back 0.75.
    page_->setOpacity(0.5);
    Show();
    EXPECT_EQ(page_->opacity(), 0);
    Hide();
    EXPECT_DOUBLE_EQ(page_->opacity(), 0.5);

    // Without a background the dialog still shows and hides, quietly.
    dialog_->setProperty("background", QVariant::fromValue<QObject*>(nullptr));
    Show();
    Hide();
    EXPECT_DOUBLE_EQ(page_->opacity(), 0.5);
    scene_.ExpectNoWarnings();
}

TEST_F(DialogTest, OneButtonSitsAtTheRightEdge)
{
    QQuickItem* row = buttons_[1]->parentItem();
    // An empty text hides its button. The cases leave only the first, only the second and neither.
    const struct {
        const char* text1;
        const char* text2;
        bool first;
        bool second;
    } cases[] = {{"Only", "", true, false}, {"", "Only", false, true}, {"", "", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text1) + "|" + c.text2);
        dialog_->setProperty("dialogButton1Text", c.text1);
        dialog_->setProperty("dialogButton2Text", c.text2);
        // Showing the dialog anew makes it choose the focus again, now among the buttons that the
        // new texts leave.
        Hide();
        Show();
        EXPECT_EQ(buttons_[0]->isVisible(), c.first);
        EXPECT_EQ(buttons_[1]->isVisible(), c.second);
        QQuickItem* shown = c.first ? buttons_[0] : c.second ? buttons_[1] : nullptr;
        if (shown) {
            // x counts from the row's left edge, so x plus width equals the row's width only when
            // the button touches the right end.
            EXPECT_DOUBLE_EQ(shown->x() + shown->width(), row->width());
            EXPECT_EQ(ActiveFocus(scene_), shown);
        } else {
            // Without buttons the dialog holds the keys itself.
            scene_.Keys({"Tab", "Tab"});
            EXPECT_TRUE(IsOrIsIn(ActiveFocus(scene_), dialog_));
        }
    }
    scene_.ExpectNoWarnings();
}

TEST_F(DialogTest, ButtonsAreAtMost200UnitsAndDropCaptionsOf160UnitsOrMore)
{
    QQuickItem* button = buttons_[0];
    const QString source = dialog_->property("dialogButton1Text").toString();
    bool sawFitting = false;
    bool sawTooLong = false;
    // The caption grows by one narrow letter at a time, so that some width lands in the small
    // range from 156 to 159 before 160 is reached. The bound of 400 ends the loop if the width
    // never grows.
    for (int n = 1; n < 400 && !sawTooLong; ++n) {
        const QString text = QString(n, QChar('i'));
        dialog_->setProperty("dialogButton1Text", text);
        scene_.Settle();
        // desiredWidth is the caption plus 44 units. At 200 the caption takes 156 and the button
        // is at its limit; at 203 it takes 159 and still shows; at 204 it takes 160 and is
        // dropped.
        const double painted = button->property("desiredWidth").toInt() - 44; // whole units
        if (painted < 156)
            continue;
        EXPECT_DOUBLE_EQ(button->width(), 200);
        const bool shown = !VisibleTexts(button, text).empty();
        if (painted < 160) {
            EXPECT_TRUE(shown) << painted;
            sawFitting = true;
        } else {
            EXPECT_FALSE(shown) << painted;
            sawTooLong = true;
        }
    }
    // Without these two checks the test would pass even if no caption had reached either side of
    // the limit.
    EXPECT_TRUE(sawFitting);
    EXPECT_TRUE(sawTooLong);
    dialog_->setProperty("dialogButton1Text", source);
}

// The accessible attributes that a document gave an item.
QObject* AccessibleOf(QQuickItem* item)
{
    // The attached object is a plain QObject child and no visual item, so it is found through
    // children(), not childItems().
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

TEST_F(DialogTest, AccessibleNamesJoinTheDialogsNameAndThePart)
{
    QObject* first = AccessibleOf(buttons_[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("name").toString(), "changes - dialog button - Discard");
    EXPECT_EQ(first->property("role").toInt(), int(QAccessible::Button));
    EXPECT_EQ(AccessibleOf(buttons_[1])->property("name").toString(), "changes - dialog button - Cancel");

    // The accessible press clicks the button.
    QMetaObject::invokeMethod(first, "pressAction");
    scene_.Settle();
    EXPECT_EQ(Verdict(), "page=0 button1=1 button2=0 shown=false");

    // The accessible press hid the dialog, so it is shown again before its message is examined.
    Show();
    const auto message = DescendantsWhere(dialog_, [](QQuickItem* item) {
        return item->property("text").toString() == "Discard the changes?";
    });
    ASSERT_EQ(message.size(), 1u);
    QObject* text = AccessibleOf(message[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("name").toString(), "changes - dialog text");
    EXPECT_EQ(text->property("description").toString(), "Discard the changes?");
    EXPECT_EQ(text->property("role").toInt(), int(QAccessible::StaticText));
    // The message starts 20 units into the column, with or without an icon.
    EXPECT_DOUBLE_EQ(message[0]->x(), 20);
}

// The blurred copy of the background is there while the dialog shows, over
// its background, and gone while it is hidden.
TEST_F(DialogTest, TheBlurredBackgroundExistsOnlyWhileTheDialogShows)
{
    // Searches anew at each call, because the item comes and goes with the dialog and a kept
    // pointer would dangle. Only the start of the class name is compared, since QML adds a suffix
    // of its own to the names of types written in QML.
    auto blurs = [&] {
        return DescendantsWhere(dialog_, [](QQuickItem* item) {
            return QByteArray(item->metaObject()->className()).startsWith("FastBlur");
        });
    };
    ASSERT_EQ(blurs().size(), 1u);
    EXPECT_EQ(blurs()[0]->property("source").value<QQuickItem*>(), page_);
    EXPECT_EQ(blurs()[0]->size(), dialog_->size());
    Hide();
    // The item must be gone from the tree, as one that was merely invisible would still be found.
    EXPECT_TRUE(blurs().empty());
    Show();
    EXPECT_EQ(blurs().size(), 1u);
}

} // namespace
