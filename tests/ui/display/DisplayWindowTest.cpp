// The display page's documents in a window under the X server, over the
// page's model, the display runtimes and the stand-in driver, driven by a
// user's pointer through the X server: each toggle switches its own
// display, a display without a feature shows it disabled, and a hot-plug
// shows at once with every cell on its own display.
#include "ui/display/DisplayUI.h"

#include "core/base/ServiceLocator.h"
#include "platform/FileUtil.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/DisplayPageSupport.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace DisplayPageTest;
using UI_Display::DisplayUI;

// The page in a window of its own, as the launcher hosts it.
const QByteArray kWindow = R"(
import QtQuick 2.3
import KXQml 1.0
KXApplicationWindow {
    width: 1200
    height: 800
    visible: true
    color: "black"
    Loader {
        objectName: "pageHost"
        anchors.fill: parent
        source: "qrc:/Qml/Display/Display.qml"
    }
}
)";

// The screens' DPI the ctest entry asks for (QT_FONT_DPI), read before any
// application object takes it away; 0 for the default.
const int kFontDpi = [] {
    const char* value = std::getenv("QT_FONT_DPI");
    return value ? std::atoi(value) : 0;
}();

class DisplayWindow : public ::testing::Test {
protected:
    void Open(const std::string& machineJson)
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        driver = std::make_unique<GpuRuntimeTest::DriverMachine>();
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), machineJson));
        VyxApi::Unload();
        VyxApi::Load();
        started = StartRuntimes();
        driver->machine.Sync();
        application = std::make_unique<KxTest::GuiApplication>(kFontDpi);
        engine = std::make_unique<QQmlEngine>();
        ui = std::make_unique<DisplayUI>(0);
        ASSERT_EQ(ui->ConnectModel(engine->rootContext(), Foundations::LauncherShell), 0);
        window = KxTest::CreateFromQml<QQuickWindow>(*engine, kWindow, engine->rootContext());
        ASSERT_NE(window, nullptr);
        ui->Show(Foundations::LauncherShell);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return window->isExposed() && Find("appPanel"); }));
        QQuickItem* host = Find("pageHost");
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return host->y() == 0 && host->opacity() == 1; }));
    }
    void TearDown() override
    {
        if (ui)
            ui->Unload(Foundations::LauncherShell);
        window.reset();
        engine.reset();
        // An event the main thread was handing to the page is let through.
        if (driver) {
            std::atomic<bool> done{false};
            std::thread sync([&] {
                driver->machine.Sync();
                done = true;
            });
            KxTest::WaitWithEvents([&] { return done.load(); });
            sync.join();
            StopRuntimes(started);
        }
        ui.reset();
        application.reset();
        driver.reset();
    }

    QQuickItem* Find(const QString& name)
    {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == name && child->isVisible())
                    return child;
                if (QQuickItem* found = walk(child))
                    return found;
            }
            return nullptr;
        };
        return walk(window->contentItem());
    }
    // Where the centre of the visible item of that name is on the screen,
    // once it stays there for three frames (layouts and transitions are over;
    // a rebuilt column gives a new item of the same name).
    std::optional<QPoint> Centre(const QString& name)
    {
        const auto where = [&]() -> std::optional<QPoint> {
            QQuickItem* item = Find(name);
            if (!item)
                return std::nullopt;
            return window->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        std::optional<QPoint> last = where();
        int stable = 0;
        int frames = 0;
        QMetaObject::Connection c = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        KxTest::WaitWithEvents([&] {
            if (frames == 0) {
                window->update();
                return false;
            }
            frames = 0;
            const std::optional<QPoint> now = where();
            stable = now && now == last ? stable + 1 : 0;
            last = now;
            window->update();
            return stable >= 3;
        });
        QObject::disconnect(c);
        return last;
    }
    // A user's click on the visible item of that object name.
    void Click(const QString& name)
    {
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return Find(name) != nullptr; })) << name.toStdString();
        const std::optional<QPoint> point = Centre(name);
        ASSERT_TRUE(point) << name.toStdString();
        user.Click(point->x(), point->y());
    }
    bool Until(const std::function<bool()>& done) { return KxTest::WaitWithEvents(done); }
    bool Checked(const char* name) { return Find(name) && Find(name)->property("checked").toBool(); }

    KxTest::XInput user;
    std::unique_ptr<GpuRuntimeTest::DriverMachine> driver;
    std::vector<Foundations::IRuntimeLifecycleParticipant*> started;
    std::unique_ptr<KxTest::GuiApplication> application;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<DisplayUI> ui;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(DisplayWindow, TogglesByPointerSwitchTheirOwnDisplay)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    const struct {
        const char* toggle;
        int display;
        const char* on;
        const char* otherOff;
    } cases[] = {
        {"glidraToggle1", 1, "glidra=on", "glidra=off"},
        {"dravexToggle0", 0, "virtualResolution=on", "virtualResolution=off"},
        {"scalingToggle1", 1, "gpuScaling=on", "gpuScaling=off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toggle);
        EXPECT_FALSE(Checked(c.toggle));
        Click(c.toggle);
        ASSERT_TRUE(Until([&] { return Holds(0, c.display, c.on); })) << Features(0, c.display);
        EXPECT_TRUE(Holds(0, 1 - c.display, c.otherOff)) << Features(0, 1 - c.display);
        EXPECT_TRUE(Until([&] { return Checked(c.toggle); }));
    }
    // And off again.
    Click("glidraToggle1");
    ASSERT_TRUE(Until([&] { return Holds(0, 1, "glidra=off"); })) << Features(0, 1);
    EXPECT_TRUE(Until([&] { return !Checked("glidraToggle1"); }));
}

TEST_F(DisplayWindow, AMissingFeatureShowsDisabledAndAClickChangesNothing)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Plain", 3, 15, ""), DisplayJson("Full", 3, 15)})}));
    QQuickItem* plain = nullptr;
    ASSERT_TRUE(Until([&] { return (plain = Find("glidraToggle0")) != nullptr; }));
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_EQ(plain->property("checkedOffText").toString(), QStringLiteral("Not supported"));
    EXPECT_EQ(Find("glidraToggle1")->property("checkedOffText").toString(), QStringLiteral("Off"));
    Click("glidraToggle0");
    Click("glidraToggle1");
    ASSERT_TRUE(Until([&] { return Holds(0, 1, "glidra=on"); })) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "glidra=unsupported")) << Features(0, 0);
    EXPECT_FALSE(Checked("glidraToggle0"));
}

// A display plugged in while the page shows: its row and cells come at once,
// and its toggle switches it, not the display beside it.
TEST_F(DisplayWindow, AHotPlugShowsAtOnce)
{
    Open(MachineJson({AdapterJson(
        3, "A",
        {DisplayJson("Zero", 3, 15),
         R"({ "name": "Late", "type": 3, "connector": 15, "connected": false, )" + std::string(kAllFeatures) + "}"})}));
    EXPECT_FALSE(Find("glidraToggle1"));
    EXPECT_FALSE(Find("identifyButton1"));
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"plug", "0", "1"}), 0);
    ASSERT_TRUE(Until([&] { return Find("glidraToggle1") && Find("identifyButton1"); }));
    // Its feature cells follow the grouped display change.
    ASSERT_TRUE(Until([&] { return Find("glidraToggle1") && Find("glidraToggle1")->isEnabled(); }));
    Click("glidraToggle1");
    ASSERT_TRUE(Until([&] { return Holds(0, 1, "glidra=on"); })) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "glidra=off")) << Features(0, 0);
}

// The page as it shows at the screen's DPI (the ctest entry sets it): each
// row's cells stand between its strip and the next row's, and the picture
// is kept beside the test results.
TEST_F(DisplayWindow, RowsAndCellsLineUpAtAnyDpi)
{
    Open(MachineJson({AdapterJson(3, "Ovrin Korvane RX 7600",
                                  {DisplayJson("Studio Panel", 3, 15), DisplayJson("Living Room TV", 3, 10, "")})}));
    ASSERT_TRUE(Until([&] { return Find("identifyButton1") && Find("scalingMode1"); }));
    const auto top = [&](const char* name) {
        QQuickItem* item = Find(name);
        return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0;
    };
    const auto bottom = [&](const char* name) {
        QQuickItem* item = Find(name);
        return item ? item->mapToScene(QPointF(0, item->height())).y() : -1.0;
    };
    ASSERT_TRUE(Centre("scalingMode1"));
    for (const char* cell : {"glidraToggle0", "dravexToggle0", "scalingToggle0", "scalingMode0"}) {
        SCOPED_TRACE(cell);
        EXPECT_GE(top(cell), bottom("identifyButton0") - 1);
        EXPECT_LE(bottom(cell), top("identifyButton1") + 1);
    }
    for (const char* cell : {"glidraToggle1", "dravexToggle1", "scalingToggle1", "scalingMode1"})
        EXPECT_GE(top(cell), bottom("identifyButton1") - 1) << cell;
    EXPECT_FALSE(Find("glidraToggle1")->isEnabled()) << "the TV has no variable refresh";

    const QImage picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    const int dpi = qRound(window->screen()->logicalDotsPerInch());
    const std::filesystem::path folder = std::filesystem::path(KX_BIN_DIR).parent_path() / "Testing";
    std::filesystem::create_directories(folder);
    const std::string file = "display-page-dpi" + std::to_string(dpi) + ".png";
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / file).string())));
}

// Without a display the page says so in its dialog; a display plugged in
// takes the dialog away and shows its row. "Identify All" needs two.
TEST_F(DisplayWindow, TheNoDisplayDialogGoesWhenADisplayComes)
{
    Open(MachineJson({AdapterJson(
        3, "A",
        {R"({ "name": "Late", "type": 3, "connector": 15, "connected": false, )" + std::string(kAllFeatures) + "}",
         R"({ "name": "Later", "type": 3, "connector": 15, "connected": false })"})}));
    const auto dialogShown = [&] {
        std::function<bool(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems())
                if ((QString::fromLatin1(child->metaObject()->className()).startsWith(QStringLiteral("DialogBox")) &&
                     child->isVisible()) ||
                    walk(child))
                    return true;
            return false;
        };
        return walk(window->contentItem());
    };
    QQuickItem* panel = Find("appPanel");
    ASSERT_TRUE(Until(dialogShown));
    EXPECT_EQ(panel->property("dialogText").toString(),
              QStringLiteral("No displays are currently connected to Ovrin products."));
    EXPECT_FALSE(Find("displayFlow"));
    EXPECT_FALSE(panel->property("showCustomButton").toBool());

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"plug", "0", "0"}), 0);
    ASSERT_TRUE(Until([&] { return Find("identifyButton0") && !dialogShown(); }));
    EXPECT_TRUE(Find("displayFlow"));
    EXPECT_FALSE(panel->property("showCustomButton").toBool()) << "one display";
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"plug", "0", "1"}), 0);
    ASSERT_TRUE(Until([&] { return Find("identifyButton1") != nullptr; }));
    EXPECT_TRUE(Until([&] { return panel->property("showCustomButton").toBool(); }));
}

} // namespace
