// KXEnvironment: what an object takes of its window (the window it belongs
// to, its DPI factor, the shell model), through pop-ups, as it moves between
// windows and as the window's values change.
#include "tests/support/QmlTestSupport.h"
#include "ui/common/ControlEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace {

using namespace KxTest;
using UI_Common::ControlEnvironment;
using UI_Common::KXApplicationWindow;

// A shell window with an item, a non-visual object in it, and a pop-up
// declared in the item with an item of its own; a second pop-up that names a
// model of its own; and a plain window with an item. Each probe shows what
// its environment gives it.
const QByteArray kWindows = R"(
import QtQuick 2.3
import QtQuick.Window 2.2
import KXQml 1.0
QtObject {
    property QtObject model: QtObject { objectName: "first" }
    property QtObject popupModel: QtObject { objectName: "popupModel" }
    property KXApplicationWindow shellWindow: KXApplicationWindow {
        objectName: "shellWindow"
        KXEnvironment.shell: model
        Item {
            objectName: "item"
            property var envWindow: KXEnvironment.window
            property real envDpi: KXEnvironment.dpi
            property var envShell: KXEnvironment.shell
            property var envStyles: KXEnvironment.styles
            QtObject {
                objectName: "nonVisual"
                property var envWindow: KXEnvironment.window
                property real envDpi: KXEnvironment.dpi
                property var envShell: KXEnvironment.shell
                property var envStyles: KXEnvironment.styles
            }
            Window {
                objectName: "popup"
                property var envWindow: KXEnvironment.window
                Item {
                    objectName: "popupItem"
                    property var envWindow: KXEnvironment.window
                    property real envDpi: KXEnvironment.dpi
                    property var envShell: KXEnvironment.shell
                    property var envStyles: KXEnvironment.styles
                }
            }
            Window {
                KXEnvironment.shell: popupModel
                Item {
                    objectName: "ownModelItem"
                    property var envShell: KXEnvironment.shell
                    property var envStyles: KXEnvironment.styles
                }
            }
        }
    }
    property Window plainWindow: Window {
        objectName: "plainWindow"
        Item {
            objectName: "plainItem"
            property var envWindow: KXEnvironment.window
            property real envDpi: KXEnvironment.dpi
            property var envShell: KXEnvironment.shell
            property var envStyles: KXEnvironment.styles
        }
    }
}
)";

class ControlEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = CreateFromQml<QObject>(engine_, kWindows);
        ASSERT_TRUE(root_);
        shellWindow_ = Find<KXApplicationWindow>("shellWindow");
        plainWindow_ = Find<QQuickWindow>("plainWindow");
        ASSERT_TRUE(shellWindow_ && plainWindow_);
    }

    template <typename T = QObject>
    T* Find(const char* objectName)
    {
        auto* object = root_->findChild<T*>(QString::fromUtf8(objectName));
        if (!object)
            ADD_FAILURE() << "no " << objectName;
        return object;
    }
    QObject* Model(const char* objectName) { return Find(objectName); }

    // What a probe's environment gives it: window, DPI factor and model.
    struct Seen {
        QObject* window;
        double dpi;
        QObject* shell;
    };
    Seen Probe(const char* objectName)
    {
        QObject* probe = Find(objectName);
        if (!probe)
            return {};
        return {probe->property("envWindow").value<QObject*>(), probe->property("envDpi").toDouble(),
                probe->property("envShell").value<QObject*>()};
    }
    void ExpectSeen(const char* probe, QObject* window, double dpi, QObject* shell)
    {
        SCOPED_TRACE(probe);
        const Seen seen = Probe(probe);
        EXPECT_EQ(seen.window, window);
        EXPECT_DOUBLE_EQ(seen.dpi, dpi);
        EXPECT_EQ(seen.shell, shell);
    }

    GuiApplication app_;
    QQmlEngine engine_;
    std::unique_ptr<QObject> root_;
    KXApplicationWindow* shellWindow_ = nullptr;
    QQuickWindow* plainWindow_ = nullptr;
};

TEST_F(ControlEnvironmentTest, ObjectsAndPopupsTakeTheEnvironmentOfTheirWindow)
{
    QObject* first = Model("first");
    for (const char* probe : {"item", "nonVisual", "popupItem"})
        ExpectSeen(probe, shellWindow_, 1, first);
    // A pop-up belongs to the window it is transient for, the one it is declared in.
    EXPECT_EQ(Find("popup")->property("envWindow").value<QObject*>(), shellWindow_);
    // A pop-up that names a model of its own hands that one to its content.
    EXPECT_EQ(Find("ownModelItem")->property("envShell").value<QObject*>(), Model("popupModel"));
    // A plain window has no DPI factor and no model: the defaults.
    ExpectSeen("plainItem", plainWindow_, 1, nullptr);

    // The window's DPI factor and model reach every probe.
    shellWindow_->setDpi(1.5);
    root_->setProperty("model", QVariant::fromValue(Model("popupModel")));
    for (const char* probe : {"item", "nonVisual", "popupItem"})
        ExpectSeen(probe, shellWindow_, 1.5, Model("popupModel"));
    ExpectSeen("plainItem", plainWindow_, 1, nullptr);
}

TEST_F(ControlEnvironmentTest, ObjectsAndPopupsFollowTheirWindowToAnother)
{
    shellWindow_->setDpi(2);
    auto* item = Find<QQuickItem>("item");
    item->setParentItem(plainWindow_->contentItem());
    for (const char* probe : {"item", "nonVisual"})
        ExpectSeen(probe, plainWindow_, 1, nullptr);
    item->setParentItem(shellWindow_->contentItem());
    for (const char* probe : {"item", "nonVisual"})
        ExpectSeen(probe, shellWindow_, 2, Model("first"));
    // Out of every window: no window, the defaults.
    item->setParentItem(nullptr);
    ExpectSeen("item", nullptr, 1, nullptr);

    // A pop-up made transient for another window belongs to that one; one
    // transient for none is a window of its own.
    auto* popup = Find<QQuickWindow>("popup");
    popup->setTransientParent(plainWindow_);
    ExpectSeen("popupItem", plainWindow_, 1, nullptr);
    popup->setTransientParent(shellWindow_);
    ExpectSeen("popupItem", shellWindow_, 2, Model("first"));
    popup->setTransientParent(nullptr);
    ExpectSeen("popupItem", popup, 1, nullptr);
    EXPECT_EQ(popup->property("envWindow").value<QObject*>(), popup);
}

// A key pressed in a pop-up is keyboard use of the window that owns it, as
// a key in that window is; a key in a pop-up of no window sets nothing.
TEST_F(ControlEnvironmentTest, AKeyInAPopupIsKeyboardUseOfItsOwner)
{
    auto* popup = Find<QQuickWindow>("popup");
    const auto press = [](QWindow* window) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &key);
    };
    ASSERT_FALSE(shellWindow_->keyboardUsed());
    press(plainWindow_);
    EXPECT_FALSE(shellWindow_->keyboardUsed());
    press(popup);
    EXPECT_TRUE(shellWindow_->keyboardUsed());

    shellWindow_->setKeyboardUsed(false);
    popup->setTransientParent(nullptr);
    press(popup);
    EXPECT_FALSE(shellWindow_->keyboardUsed());
    popup->setTransientParent(shellWindow_);
    press(popup);
    EXPECT_TRUE(shellWindow_->keyboardUsed());
}

TEST_F(ControlEnvironmentTest, AModelThatGoesIsNoLongerSeen)
{
    // Set from C++ on the plain window, then deleted.
    auto model = std::make_unique<QObject>();
    ControlEnvironment::Of(plainWindow_)->setShell(model.get());
    ExpectSeen("plainItem", plainWindow_, 1, model.get());
    model.reset();
    ExpectSeen("plainItem", plainWindow_, 1, nullptr);
}

// The style sheet: one for a window and the pop-ups that take its values,
// computed from that window's environment and following it; a pop-up with a
// model of its own has its own; an object in no window gets the defaults.
TEST_F(ControlEnvironmentTest, AWindowAndItsPopupsShareOneStyleSheet)
{
    auto sheetOf = [&](const char* probe) { return Find(probe)->property("envStyles").value<QObject*>(); };
    QObject* sheet = sheetOf("item");
    ASSERT_NE(sheet, nullptr);
    for (const char* probe : {"nonVisual", "popupItem"})
        EXPECT_EQ(sheetOf(probe), sheet) << probe;
    EXPECT_EQ(sheet->property("window").value<QObject*>(), shellWindow_);
    EXPECT_EQ(sheet->property("shellModel").value<QObject*>(), Model("first"));

    QObject* own = sheetOf("ownModelItem");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, sheet);
    EXPECT_EQ(own->property("shellModel").value<QObject*>(), Model("popupModel"));
    EXPECT_EQ(own->property("window").value<QObject*>(), shellWindow_);

    QObject* plain = sheetOf("plainItem");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, sheet);
    EXPECT_EQ(plain->property("window").value<QObject*>(), plainWindow_);
    EXPECT_EQ(plain->property("shellModel").value<QObject*>(), nullptr);

    // The window's values reach its sheet.
    shellWindow_->setDpi(2);
    EXPECT_DOUBLE_EQ(sheet->property("windowDpi").toDouble(), 2);

    // An item takes the sheet of the window it moves to; out of every window, the defaults.
    auto* item = Find<QQuickItem>("item");
    item->setParentItem(plainWindow_->contentItem());
    EXPECT_EQ(sheetOf("item"), plain);
    EXPECT_EQ(sheetOf("nonVisual"), plain);
    item->setParentItem(nullptr);
    QObject* defaults = sheetOf("item");
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(defaults, sheet);
    EXPECT_NE(defaults, plain);
    EXPECT_EQ(defaults->property("window").value<QObject*>(), nullptr);
    EXPECT_EQ(defaults->property("shellModel").value<QObject*>(), nullptr);
    EXPECT_EQ(defaults->property("defaultFontSize").toInt(), 11);
    item->setParentItem(shellWindow_->contentItem());
    EXPECT_EQ(sheetOf("item"), sheet);
}

} // namespace
