// The system page's document in a window, used as a user does, by pointer
// through the X server: the page buttons, "Copy All" on each kind of page,
// a row's "Copy", and a hardware page shown while the GPUs change.
#include "areas/info/pages/InfoCenterUI.h"
#include "areas/info/pages/InfoCenterViewModel.h"

#include "areas/info/tests/support/InfoMachine.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/MarkedEvents.h"
#include "tests/support/PlainTextCheck.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/XInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using UI_InfoCenter::InfoCenterUI;
using UI_InfoCenter::InfoCenterViewModel;
using namespace InfoTest;

constexpr std::uint32_t kMarker = 0x9F04;

// The document in a window of its own at the screen's top-left corner.
const QByteArray kWindowQml = R"(
import QtQuick 2.3
import QtQuick.Window 2.2
Window {
    x: 0; y: 0; width: 960; height: 720
    visible: true
    color: "black"
    Loader { objectName: "page"; anchors.fill: parent; source: "qrc:/Qml/InfoCenter/Infocenter.qml" }
}
)";

void Walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    visit(item);
    for (QQuickItem* child : item->childItems())
        Walk(child, visit);
}

class InfoDocument : public ::testing::Test {
protected:
    explicit InfoDocument(const std::string& fixture = TwoGpus("", ""), const std::function<void()>& prepare = {})
        : machine(fixture, prepare)
    {
        ServiceLocator::GetSystemServices()->Preload();
        machine.Start();
        events.emplace(kMarker);
        ui.RegisterQmlTypes();
        EXPECT_EQ(ui.ConnectModel(engine.rootContext(), Foundations::LauncherShell), 0);
        model = ui.Model();
        window = KxTest::CreateFromQml<QQuickWindow>(engine, kWindowQml);
        if (window) {
            EXPECT_TRUE(KxTest::WaitWithEvents([&] { return window->isExposed(); }));
        }
        ui.Show(Foundations::LauncherShell);
        EXPECT_TRUE(KxTest::WaitWithEvents([&] { return Panel() && Panel()->isEnabled() && Text("Copy All"); }));
    }
    ~InfoDocument() override
    {
        window.reset();
        ui.Unload(Foundations::LauncherShell);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        events.reset();
    }

    void Deliver(std::uint32_t eventId, Platform::WParam wParam = 0) { events->Post(eventId, wParam); }
    void ChangeHardware(const std::string& json)
    {
        machine.WriteFixture(json);
        Deliver(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED);
        Deliver(kMarker);
    }

    // The document's panel (its root item's "Information App" panel).
    QQuickItem* Panel()
    {
        QQuickItem* found = nullptr;
        if (window)
            Walk(window->contentItem(), [&](QQuickItem* item) {
                if (!found && item->property("menuCount").isValid() && item->property("selectedString").isValid())
                    found = item;
            });
        return found;
    }
    // A shown text item of any of the program's windows (pop-ups too), its
    // text compared without surrounding blanks.
    QQuickItem* Text(const QString& text)
    {
        QQuickItem* found = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(w);
            if (!quick || !quick->isVisible())
                continue;
            Walk(quick->contentItem(), [&](QQuickItem* item) {
                if (!found && item->isVisible() && item->inherits("QQuickText") &&
                    item->property("text").toString().trimmed() == text)
                    found = item;
            });
        }
        return found;
    }
    // A user's click on the button that shows the text (at its centre: a
    // text may reach beyond its button); false when there is none.
    bool ClickText(const QString& text)
    {
        QQuickItem* item = nullptr;
        if (!KxTest::WaitWithEvents([&] { return (item = Text(text)) != nullptr; }))
            return false;
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (up->metaObject()->indexOfSignal("buttonClicked()") >= 0) {
                item = up;
                break;
            }
        // Where the button is once the window has drawn it twice in the same place.
        QQuickWindow* shown = item->window();
        QPointer<QQuickItem> button = item;
        const auto place = [&] { return button ? button->mapRectToScene(button->boundingRect()) : QRectF(); };
        for (QRectF before = place();;) {
            int frames = 0;
            const auto connection = QObject::connect(shown, &QQuickWindow::frameSwapped, [&] { ++frames; });
            shown->update();
            const bool drawn = KxTest::WaitWithEvents([&] { return frames > 0; });
            QObject::disconnect(connection);
            if (!drawn || !button)
                return false;
            const QRectF after = place();
            if (after == before)
                break;
            before = after;
        }
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPoint screen = item->window()->mapToGlobal(centre.toPoint());
        user.Click(screen.x(), screen.y());
        return true;
    }
    bool ClipboardBecomes(const QString& text)
    {
        return KxTest::WaitWithEvents([&] { return QGuiApplication::clipboard()->text() == text; });
    }
    int PageIndex() { return Panel() ? Panel()->property("currentPageIdx").toInt() : -1; }

    KxTest::GuiApplication application;
    InfoMachine machine;
    InfoCenterUI ui;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    InfoCenterViewModel* model = nullptr;
    KxTest::XInput user;
    std::optional<KxTest::MarkedEvents> events;
};

TEST_F(InfoDocument, CopyAllOfEachPageAndCopyOfARow)
{
    ASSERT_TRUE(user.Available()) << user.Error();
    ASSERT_TRUE(window);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(Panel()->property("menuCount").toInt(), 4);
    EXPECT_EQ(Panel()->property("appDescription").toString(), "View basic information about your system.");

    // The Overview page at first.
    QGuiApplication::clipboard()->setText("before");
    ASSERT_TRUE(ClickText("Copy All"));
    ASSERT_TRUE(ClipboardBecomes(model->PageText(0)));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Graphics Chipset - Ovrin Korvane RX 7600\n"));

    // The Software page by its button.
    ASSERT_TRUE(ClickText("Software"));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return PageIndex() == 1; }));
    EXPECT_EQ(Panel()->property("appDescription").toString(),
              "View graphics software information about your system.");
    ASSERT_TRUE(ClickText("Copy All"));
    ASSERT_TRUE(ClipboardBecomes(model->PageText(1)));

    // A row: its name, a line feed and its value.
    ASSERT_TRUE(ClickText("Driver Packaging Version"));
    ASSERT_TRUE(ClickText("Copy"));
    ASSERT_TRUE(ClipboardBecomes("Driver Packaging Version\n23.20.17.03-231026a"));

    // The second GPU's hardware page.
    ASSERT_TRUE(ClickText("Hardware\nOvrin Korvane RX 7600  #5  (Disabled)"));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return PageIndex() == 3; }));
    ASSERT_TRUE(ClickText("Copy All"));
    ASSERT_TRUE(ClipboardBecomes(model->PageText(3)));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("SubSystem Vendor ID - 5678\n"));
}

// While a hardware page is shown the GPUs change: with the same number of
// GPUs the page stays and shows the new rows; with one GPU fewer the
// Overview comes back.
TEST_F(InfoDocument, HardwarePageFollowsGpuChanges)
{
    ASSERT_TRUE(user.Available()) << user.Error();
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickText("Hardware\nOvrin Korvane RX 7600  #3  (Primary)"));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return PageIndex() == 2 && Text("Ovrin Korvane RX 7600"); }));

    ChangeHardware(TwoGpus(R"("name": "Ovrin Korvane RX 7900",)", ""));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return Text("Ovrin Korvane RX 7900") != nullptr; }));
    EXPECT_EQ(PageIndex(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(ClickText("Copy All"));
    ASSERT_TRUE(ClipboardBecomes(model->PageText(2)));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Graphics Chipset - Ovrin Korvane RX 7900\n"));

    ChangeHardware(OneGpu(""));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return PageIndex() == 0; }));
    EXPECT_EQ(Panel()->property("menuCount").toInt(), 3);
    EXPECT_EQ(Panel()->property("appDescription").toString(), "View basic information about your system.");
}

// Names the driver and the processor tool give, holding markup: each is shown
// as it came, letter for letter, and nothing it names is fetched.
const KxTest::TestHttpServer& MarkupServer()
{
    static const KxTest::TestHttpServer server;
    return server;
}

std::string Markup(const char* what)
{
    return KxTest::MarkupText(MarkupServer(), what);
}

class MarkupInfoDocument : public InfoDocument {
protected:
    MarkupInfoDocument()
        : InfoDocument(TwoGpus("\"name\": \"" + Markup("chipset") + "\", \"memory\": {\"type\": \"" + Markup("memory") +
                                   "\", \"size\": 8589934592, \"bandwidth\": 288000}",
                               ""),
                       [] { HomeTest::SetSystemFact("processor", "name", Markup("processor")); })
    {
    }
};

TEST_F(MarkupInfoDocument, DataIsShownAsPlainText)
{
    for (const char* what : {"chipset", "memory", "processor"}) {
        SCOPED_TRACE(what);
        const QString text = QString::fromStdString(Markup(what));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return (item = Text(text)) != nullptr; }));
        EXPECT_TRUE(KxTest::ShownLiterally(item));
    }
    EXPECT_TRUE(MarkupServer().Requests().empty());
}

// With three GPUs the page buttons still show their whole captions, the
// GPU's state word at the end among them: the row scrolls instead.
TEST_F(InfoDocument, PageButtonsShowTheirWholeCaptionsWithThreeGpus)
{
    ASSERT_TRUE(window);
    ChangeHardware(Machine({FirstGpu(""), SecondGpu(""), FirstGpu(R"("bus": 9, "driverPath": "{4d36e968}\\0002")")}));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return Panel()->property("menuCount").toInt() == 5; }));
    std::vector<QQuickItem*> captions;
    ASSERT_TRUE(KxTest::WaitWithEvents([&] {
        captions.clear();
        Walk(window->contentItem(), [&](QQuickItem* item) {
            if (item->isVisible() && item->inherits("QQuickText") &&
                item->property("text").toString().startsWith(QLatin1String("Hardware\n")))
                captions.push_back(item);
        });
        return captions.size() == 3;
    }));
    window->grabWindow();
    for (QQuickItem* caption : captions) {
        SCOPED_TRACE(caption->property("text").toString().toStdString());
        EXPECT_TRUE(caption->property("text").toString().endsWith(QLatin1Char(')')));
        EXPECT_FALSE(caption->property("truncated").toBool());
        EXPECT_EQ(caption->property("lineCount").toInt(), 2);
    }
}

} // namespace
