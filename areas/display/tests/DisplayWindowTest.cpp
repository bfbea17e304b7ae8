// The display page's documents in a window under the X server, over the
// page's model, the display runtimes and the stand-in driver, driven by a
// user's pointer through the X server: each toggle switches its own
// display, a display without a feature shows it disabled, a hot-plug shows
// at once with every cell on its own display, the scaling mode another
// program sets shows at once, and a refused one shows the mode kept.
#include "areas/display/pages/DisplayUI.h"

#include "areas/display/tests/support/DisplayPageSupport.h"
#include "core/base/ServiceLocator.h"
#include "core/host/DisplayTopology.h"
#include "core/host/Lifecycle.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>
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

// The identify windows find their display through the multi-display
// services, as in the host.
bool TopologyOfTheServices(const VyxDisplayID& display, DisplayTopologyInfo& info)
{
    return ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info);
}

class DisplayWindow : public ::testing::Test {
protected:
    // switchedOff: runtimes switched off by their "_NA" preference.
    void Open(const std::string& machineJson, const std::vector<std::string>& switchedOff = {})
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        driver = std::make_unique<GpuRuntimeTest::DriverMachine>();
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), machineJson));
        for (const std::string& name : switchedOff)
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", name + "_NA",
                                                     Platform::RegValue::String("true")));
        VyxApi::Unload();
        VyxApi::Load();
        started = StartRuntimes();
        driver->machine.Sync();
        application = std::make_unique<KxTest::GuiApplication>(kFontDpi);
        engine = std::make_unique<QQmlApplicationEngine>();
        QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& warning : list)
                warnings << warning.toString();
        });
        ui = std::make_unique<DisplayUI>(0);
        ASSERT_EQ(ui->ConnectModel(engine->rootContext(), Foundations::LauncherShell), 0);
        window = KxTest::CreateFromQml<QQuickWindow>(*engine, kWindow, engine->rootContext());
        ASSERT_NE(window, nullptr);
        ui->Show(Foundations::LauncherShell);
        ASSERT_TRUE(KxTest::WaitUntilThePageSlidIn(window.get(), [&](const QString& name) { return Find(name); }));
    }
    void TearDown() override
    {
        Core::SetDisplayTopologyLookup(nullptr);
        ServiceLocator::GetLifecycle()->SetUIThreadRunner(nullptr);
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

    // The first visible item under root (the page window's content when
    // null) for which the test holds.
    QQuickItem* FindWhere(const std::function<bool(QQuickItem*)>& test, QQuickItem* root = nullptr)
    {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && test(child))
                    return child;
                if (QQuickItem* found = walk(child))
                    return found;
            }
            return nullptr;
        };
        return walk(root ? root : window->contentItem());
    }
    QQuickItem* Find(const QString& name, QQuickItem* root = nullptr)
    {
        return FindWhere([&](QQuickItem* item) { return item->objectName() == name; }, root);
    }
    // Where the centre of the visible item of that name is on the screen,
    // once it stays there for three frames (layouts and transitions are over;
    // a rebuilt column gives a new item of the same name).
    std::optional<QPoint> Centre(const QString& name)
    {
        return KxTest::SettledCentre(window.get(), [&] { return Find(name); });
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
    // The drop-down's menu opened by pointer; none when it does not show.
    QQuickWindow* OpenMenu(const QString& dropDownName)
    {
        Click(dropDownName);
        QQuickWindow* menu = nullptr;
        Until([&] {
            QQuickItem* dropDown = Find(dropDownName);
            menu = dropDown ? dropDown->findChild<QQuickWindow*>() : nullptr;
            return menu && menu->isExposed();
        });
        return menu && menu->isExposed() ? menu : nullptr;
    }
    bool Checked(const QString& name) { return Find(name) && Find(name)->property("checked").toBool(); }
    // The mode of that caption chosen by pointer from the drop-down's menu.
    void ChooseMode(const QString& dropDownName, const QString& caption)
    {
        ASSERT_TRUE(Until([&] { return Find(dropDownName) != nullptr; }));
        // A menu that closed a moment ago does not open again at once.
        QObject* guard = Find(dropDownName)->findChild<QObject*>(QStringLiteral("reopenGuard"));
        ASSERT_TRUE(guard && Until([&] { return !guard->property("running").toBool(); }));
        QQuickWindow* menu = OpenMenu(dropDownName);
        ASSERT_NE(menu, nullptr);
        const std::optional<QPoint> point = KxTest::SettledCentre(menu, [&] {
            return FindWhere([&](QQuickItem* item) { return item->property("caption").toString() == caption; },
                             menu->contentItem());
        });
        ASSERT_TRUE(point) << caption.toStdString();
        user.Click(point->x(), point->y());
    }
    // The drop-down of that name shows the caption.
    bool ShowsMode(const QString& dropDownName, const QString& caption)
    {
        return Until([&] {
            QQuickItem* dropDown = Find(dropDownName);
            return dropDown && dropDown->property("currentText").toString() == caption;
        });
    }

    KxTest::XInput user;
    std::unique_ptr<GpuRuntimeTest::DriverMachine> driver;
    std::vector<Foundations::IRuntimeLifecycleParticipant*> started;
    std::unique_ptr<KxTest::GuiApplication> application;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<DisplayUI> ui;
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings; // the engine's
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

// The machine of two GPUs driving seven displays, every display with every
// feature.
std::string TwoGpusMachine()
{
    const std::string text =
        Platform::ReadFile(std::filesystem::path(KX_FIXTURES_DIR) / "groups-two-gpus.json").value_or("");
    auto root = Platform::ParseJson(text).value_or(Platform::JsonValue{});
    for (auto& adapter : root.MutableMembers()["adapters"].MutableItems())
        for (auto& display : adapter.MutableMembers()["displays"].MutableItems())
            for (const char* feature :
                 {"glidra", "virtualResolution", "gpuScaling", "preservedAspectRatio", "imageExpansion"})
                display.MutableMembers()[feature].MutableMembers()["supported"] = Platform::JsonValue(true);
    return Platform::FormatJson(root);
}

// Tab and Shift+Tab by the keyboard through the X server walk the display
// rows in reading order: each row from its Identify button across its cells,
// top to bottom, every control once, each scrolled into the page's view.
TEST_F(DisplayWindow, TabWalksTheDisplaysRowByRow)
{
    Open(TwoGpusMachine());
    const int displays = 7;
    ASSERT_TRUE(Until([&] {
        return Find(QStringLiteral("scalingMode%1").arg(displays - 1)) &&
               Find(QStringLiteral("glidraToggle%1").arg(displays - 1))->isEnabled();
    }));
    std::vector<QString> reading;
    for (int i = 0; i < displays; ++i)
        for (const char* control : {"identifyButton", "glidraToggle", "dravexToggle", "scalingToggle", "scalingMode"})
            reading.push_back(QString::fromLatin1(control) + QString::number(i));
    const QRegularExpression controlName(
        QStringLiteral("^(identifyButton|glidraToggle|dravexToggle|scalingToggle|scalingMode)\\d+$"));
    // The page's control that holds the keyboard; empty when none does.
    const auto focusedControl = [&]() -> QString {
        for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
            if (controlName.match(at->objectName()).hasMatch())
                return at->objectName();
        return {};
    };
    QQuickItem* flow = Find("displayFlow");
    ASSERT_NE(flow, nullptr);
    QQuickItem* view = flow->parentItem();
    while (view && !view->inherits("QQuickFlickable"))
        view = view->parentItem();
    ASSERT_NE(view, nullptr);

    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        // From the first control (the last), at its own Tab stop.
        QQuickItem* start = Find(forward ? "identifyButton0" : "scalingMode6");
        QQuickItem* stop = start->activeFocusOnTab() ? start : FindWhere([](QQuickItem* item) {
            return item->activeFocusOnTab();
        }, start);
        ASSERT_NE(stop, nullptr);
        stop->forceActiveFocus();
        std::vector<QString> walked{focusedControl()};
        QQuickItem* last = window->activeFocusItem();
        while (walked.size() < reading.size()) {
            ASSERT_TRUE(forward ? user.Key("Tab") : user.Key("Shift+Tab"));
            ASSERT_TRUE(Until([&] { return window->activeFocusItem() && window->activeFocusItem() != last; }))
                << "the key moved nothing after " << walked.back().toStdString();
            last = window->activeFocusItem();
            const QString name = focusedControl();
            ASSERT_FALSE(name.isEmpty()) << "the keyboard left the rows after " << walked.back().toStdString();
            walked.push_back(name);
            // The control shows whole inside the page's view (the last
            // column's drop-down reaches one pixel past its right edge).
            QQuickItem* control = Find(name);
            const QRectF place = control->mapRectToItem(view, QRectF(0, 0, control->width(), control->height()));
            EXPECT_TRUE(QRectF(0, 0, view->width() + 1, view->height()).contains(place))
                << name.toStdString() << " at " << place.y() << " of " << view->height();
        }
        std::vector<QString> expected = reading;
        if (!forward)
            std::reverse(expected.begin(), expected.end());
        const auto joined = [](const std::vector<QString>& names) {
            QStringList list(names.begin(), names.end());
            return list.join(' ').toStdString();
        };
        EXPECT_EQ(joined(walked), joined(expected));
    }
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

// Each feature document on its own in a window, outside the page: it brings
// its own style sheet and runs without a warning.
TEST_F(DisplayWindow, EachFeatureDocumentStandsOnItsOwn)
{
    Open(OnStatesMachine());
    const struct {
        const char* type;
        const char* control;
        const char* property;
        QVariant value;
    } cases[] = {
        {"Glidra", "glidraToggle0", "checked", true},
        {"VirtualResolution", "dravexToggle0", "checked", true},
        {"DisplayScaling", "scalingToggle0", "checked", true},
        {"DisplayScaling", "scalingMode0", "currentText", QStringLiteral("Preserve aspect ratio")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        warnings.clear();
        const QByteArray qml = QByteArray(R"(
import QtQuick 2.3
import KXQml 1.0
import "Qml/Display/"
KXApplicationWindow {
    width: 800
    height: 300
    visible: true
    color: "black"
    Column { )") + c.type + R"( { settingWidth: 200 } }
}
)";
        std::unique_ptr<QQuickWindow> alone =
            KxTest::CreateFromQml<QQuickWindow>(*engine, qml, engine->rootContext());
        ASSERT_NE(alone, nullptr);
        QQuickItem* control = nullptr;
        ASSERT_TRUE(Until([&] { return (control = Find(c.control, alone->contentItem())) != nullptr; }));
        EXPECT_EQ(control->property(c.property), c.value);
        EXPECT_TRUE(Find(QString(c.control).replace('0', '2'), alone->contentItem())) << "a cell per display";
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

// The cells show the states the displays start in, on as well as off, and
// the variable-refresh tooltip tells the range when on.
TEST_F(DisplayWindow, CellsShowTheStatesTheDisplaysStartIn)
{
    Open(OnStatesMachine());
    ASSERT_TRUE(Until([&] { return Find("scalingMode2") != nullptr; }));
    const struct {
        bool glidra;
        const char* tooltip;
        bool dravex;
        bool scaling;
        int mode;
        const char* modeText;
    } cases[] = {
        {true, "Ovrin Glidra\nOn\nRefresh rate reported by display: 48 to 144 Hz", true, true, 0,
         "Preserve aspect ratio"},
        {false, "Ovrin Glidra\nOff", true, false, 1, "Full panel"},
        {false, "Ovrin Glidra\nOff", false, false, 2, "Center"},
    };
    for (int row = 0; row < 3; ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(row);
        const QString n = QString::number(row);
        EXPECT_EQ(Checked("glidraToggle" + n), c.glidra);
        EXPECT_EQ(Find("glidraToggle" + n)->property("tooltip").toString().toStdString(), c.tooltip);
        EXPECT_EQ(Checked("dravexToggle" + n), c.dravex);
        EXPECT_EQ(Checked("scalingToggle" + n), c.scaling);
        EXPECT_EQ(Find("scalingMode" + n)->property("currentText").toString().toStdString(), c.modeText);
        // The first two offer every mode; the third none, and shows the one it has.
        EXPECT_EQ(Find("scalingMode" + n)->property("currentIndex").toInt(), row < 2 ? c.mode : 0);
        EXPECT_EQ(Find("scalingMode" + n)->isEnabled(), row < 2);
    }
    EXPECT_FALSE(Find("glidraToggle2")->isEnabled());
}

// A switch the driver refuses, by pointer: the toggle moves, comes back to
// what the driver holds, and no display changes.
TEST_F(DisplayWindow, ARefusedSwitchByPointerLeavesTheToggleAndTheDriver)
{
    Open(OnStatesMachine());
    const struct {
        const char* toggle;
        const char* setCall;
        bool shown; // before and after
    } cases[] = {
        {"glidraToggle1", "Vyx2_Display_GlidraState_Set", false},
        {"dravexToggle0", "Vyx2_Display_Property_Set", true},
        {"scalingToggle1", "Vyx2_DFP_GPUScalingEnable_Set", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toggle);
        ASSERT_TRUE(Until([&] { return Find(c.toggle) != nullptr; }));
        EXPECT_EQ(Checked(c.toggle), c.shown);
        const std::vector<std::string> before = {Features(0, 0), Features(0, 1), Features(0, 2)};
        driver->control.FailCall(c.setCall, -1);
        QSignalSpy moved(Find(c.toggle), SIGNAL(checkedChanged()));
        Click(c.toggle);
        // It went over and came back.
        ASSERT_TRUE(Until([&] { return moved.count() >= 2 && Checked(c.toggle) == c.shown; }))
            << moved.count();
        EXPECT_EQ((std::vector<std::string>{Features(0, 0), Features(0, 1), Features(0, 2)}), before);
        driver->control.FailCall(c.setCall, 0);
    }
}

// The scaling mode chosen by pointer from the drop-down's menu reaches its
// own display only, and the drop-down shows it.
TEST_F(DisplayWindow, AScalingModeChosenByPointerReachesItsOwnDisplay)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    ASSERT_TRUE(Holds(0, 1, "scalingMode=preserve")) << Features(0, 1);
    QQuickWindow* menu = OpenMenu("scalingMode1");
    ASSERT_NE(menu, nullptr);
    const auto center = [&] {
        return FindWhere([](QQuickItem* item) { return item->property("caption").toString() == "Center"; },
                         menu->contentItem());
    };
    const std::optional<QPoint> point = KxTest::SettledCentre(menu, center);
    ASSERT_TRUE(point);
    user.Click(point->x(), point->y());
    ASSERT_TRUE(Until([&] { return Holds(0, 1, "scalingMode=center"); })) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "scalingMode=preserve")) << Features(0, 0);
    EXPECT_TRUE(Until([&] { return Find("scalingMode1")->property("currentText").toString() == "Center"; }));
    EXPECT_EQ(Find("scalingMode1")->property("currentIndex").toInt(), 2);
    EXPECT_EQ(Find("scalingMode0")->property("currentIndex").toInt(), 0);
}

// Center chosen by pointer, then the displays change (WM_DISPLAYCHANGE to
// every window, as Windows sends it): the drop-down read anew names Center
// and still offers all three modes, and Full panel chosen from it by pointer
// reaches the display.
TEST_F(DisplayWindow, ACentredDisplayKeepsItsModesAfterADisplayChange)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    ChooseMode("scalingMode0", QStringLiteral("Center"));
    ASSERT_TRUE(Until([&] { return Holds(0, 0, "scalingMode=center"); })) << Features(0, 0);

    const QPointer<QObject> before = Find("scalingMode0")->property("setting").value<QObject*>();
    ASSERT_TRUE(before);
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"broadcast", "0x7E", "0x20", "0x04380780"}), 0);
    // The cells are built anew from the runtime's fresh read.
    ASSERT_TRUE(Until([&] { return !before && Find("scalingMode0"); }));
    QQuickItem* dropDown = Find("scalingMode0");
    EXPECT_EQ(dropDown->property("currentText").toString().toStdString(), "Center");
    EXPECT_EQ(dropDown->property("model").toStringList().join(QLatin1Char('|')).toStdString(),
              "Preserve aspect ratio|Full panel|Center");
    EXPECT_TRUE(dropDown->isEnabled());

    ChooseMode("scalingMode0", QStringLiteral("Full panel"));
    ASSERT_TRUE(Until([&] { return Holds(0, 0, "scalingMode=full"); })) << Features(0, 0);
    EXPECT_TRUE(Until([&] { return Find("scalingMode0")->property("currentText").toString() == "Full panel"; }));
    EXPECT_TRUE(Holds(0, 1, "scalingMode=preserve")) << Features(0, 1);

    // The cells built anew once more, and the page going, after a choice.
    const QPointer<QObject> chosen = Find("scalingMode0")->property("setting").value<QObject*>();
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"broadcast", "0x7E", "0x20", "0x04380780"}), 0);
    ASSERT_TRUE(Until([&] { return !chosen && Find("scalingMode0"); }));
    EXPECT_EQ(Find("scalingMode0")->property("currentText").toString().toStdString(), "Full panel");
    const QPointer<QObject> model = ui->Model();
    ui->Unload(Foundations::LauncherShell);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(model);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A display without the aspect-ratio switch: its drop-down offers full panel
// and center only, and a mode chosen from it by pointer reaches the display.
TEST_F(DisplayWindow, TheScalingModeMenuOffersWhatTheDisplaySupports)
{
    Open(MachineJson({AdapterJson(
        3, "A",
        {DisplayJson("Zero", 3, 15),
         DisplayJson("Stretch", 3, 15, R"("imageExpansion": { "supported": true, "current": 1 })")})}));
    ASSERT_TRUE(Until([&] { return Find("scalingMode1") != nullptr; }));
    EXPECT_TRUE(Holds(0, 1, "scalingMode=full")) << Features(0, 1);
    EXPECT_EQ(Find("scalingMode1")->property("currentText").toString(), QStringLiteral("Full panel"));
    QQuickWindow* menu = OpenMenu("scalingMode1");
    ASSERT_NE(menu, nullptr);
    const auto entry = [&](const QString& caption) {
        return FindWhere([caption](QQuickItem* item) { return item->property("caption").toString() == caption; },
                         menu->contentItem());
    };
    EXPECT_FALSE(entry(QStringLiteral("Preserve aspect ratio"))) << "not offered where the display lacks it";
    const std::optional<QPoint> point = KxTest::SettledCentre(menu, [&] { return entry(QStringLiteral("Center")); });
    ASSERT_TRUE(point);
    user.Click(point->x(), point->y());
    ASSERT_TRUE(Until([&] { return Holds(0, 1, "scalingMode=center"); })) << Features(0, 1);
    EXPECT_TRUE(Until([&] { return Find("scalingMode1")->property("currentText").toString() == "Center"; }));
    // The other display offers all three and keeps its mode.
    EXPECT_EQ(Find("scalingMode0")->property("currentText").toString(), QStringLiteral("Preserve aspect ratio"));
    EXPECT_EQ(Find("scalingMode0")->property("model").toStringList().size(), 3);
    EXPECT_EQ(Find("scalingMode1")->property("model").toStringList(),
              (QStringList{QStringLiteral("Full panel"), QStringLiteral("Center")}));
}

// Another program changes display 1's scaling mode while the page is in
// view (kxdriver feature): the drop-down shows each mode at once, on the same
// cell, and display 0 keeps its own. The page hidden and shown again shows
// the mode set meanwhile.
TEST_F(DisplayWindow, TheScalingModeFollowsAnotherProgram)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    ASSERT_TRUE(Until([&] { return Find("scalingMode1") != nullptr; }));
    const QPointer<QObject> cell = Find("scalingMode1")->property("setting").value<QObject*>();
    ASSERT_TRUE(cell);
    const struct {
        const char* mode;
        const char* caption;
    } modes[] = {{"center", "Center"}, {"full", "Full panel"}, {"preserve", "Preserve aspect ratio"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        std::string out;
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"feature", "0", "1", "scalingMode", m.mode}, &out), 0) << out;
        EXPECT_TRUE(ShowsMode("scalingMode1", m.caption))
            << Find("scalingMode1")->property("currentText").toString().toStdString();
        EXPECT_EQ(Find("scalingMode1")->property("setting").value<QObject*>(), cell.data()) << "the same cell";
        EXPECT_EQ(Find("scalingMode0")->property("currentText").toString(), QStringLiteral("Preserve aspect ratio"));
    }

    ui->Hide(Foundations::LauncherShell);
    std::string out;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"feature", "0", "1", "scalingMode", "full"}, &out), 0) << out;
    ui->Show(Foundations::LauncherShell);
    EXPECT_TRUE(ShowsMode("scalingMode1", QStringLiteral("Full panel")));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A mode chosen by pointer that the driver refuses (kxdriver fail), for each
// of the two writes a mode takes: the drop-down shows the mode the driver
// kept, the driver holds it, and the refusal is logged with both.
TEST_F(DisplayWindow, ARefusedScalingModeShowsTheModeTheDriverKept)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    KxTest::CapturedLog log;
    const struct {
        const char* call;
        const char* from;       // the driver's mode before, as kxdriver sets it
        const char* fromCaption;
        const char* chosen;
        const char* logged;
    } cases[] = {
        {"Vyx2_Display_ImageExpansion_Set", "preserve", "Preserve aspect ratio", "Center",
         "The driver refused scaling mode center for display 1 of adapter 0; it keeps preserve aspect ratio"},
        {"Vyx2_Display_PreservedAspectRatio_Set", "full", "Full panel", "Preserve aspect ratio",
         "The driver refused scaling mode preserve aspect ratio for display 1 of adapter 0; it keeps full panel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string out;
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"feature", "0", "1", "scalingMode", c.from}, &out), 0) << out;
        ASSERT_TRUE(ShowsMode("scalingMode1", c.fromCaption));
        const std::string held = Features(0, 1);
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", c.call, "-3"}, &out), 0) << out;
        ASSERT_NO_FATAL_FAILURE(ChooseMode(QStringLiteral("scalingMode1"), QString::fromUtf8(c.chosen)));
        const std::string line = std::string("ERROR\tdisplayscaling_ui_component\t") + c.logged;
        EXPECT_TRUE(Until([&] {
            const auto lines = log.Lines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        })) << line;
        EXPECT_TRUE(ShowsMode("scalingMode1", c.fromCaption));
        EXPECT_EQ(Features(0, 1), held);
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"fail", c.call, "0"}, &out), 0) << out;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Identify shows the display's number on it; Identify All shows every
// display's, the first first.
TEST_F(DisplayWindow, IdentifyAndIdentifyAllShowTheNumbers)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    Core::SetDisplayTopologyLookup(&TopologyOfTheServices);
    ServiceLocator::GetLifecycle()->SetUIThreadRunner(std::make_unique<KxTest::EngineRunner>(engine.get()));
    const auto identified = [&] {
        std::vector<std::string> numbers;
        for (QQuickWindow* w : engine->findChildren<QQuickWindow*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->property("identifyString").isValid())
                numbers.push_back(w->property("identifyString").toString().toStdString());
        return numbers;
    };
    const auto closeAll = [&] {
        for (QQuickWindow* w : engine->findChildren<QQuickWindow*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->property("identifyString").isValid())
                delete w;
    };
    Click("identifyButton1");
    ASSERT_TRUE(Until([&] { return !identified().empty(); }));
    EXPECT_EQ(identified(), (std::vector<std::string>{"2"}));
    closeAll();

    QQuickItem* panel = Find("appPanel");
    ASSERT_TRUE(Until([&] { return panel->property("showCustomButton").toBool(); }));
    const std::optional<QPoint> all =
        KxTest::SettledCentre(window.get(), [&] { return qvariant_cast<QQuickItem*>(panel->property("customButton")); });
    ASSERT_TRUE(all);
    user.Click(all->x(), all->y());
    ASSERT_TRUE(Until([&] { return identified().size() >= 2; }));
    EXPECT_EQ(identified(), (std::vector<std::string>{"1", "2"}));
    closeAll();
}

// A display the scaling runtime does not list (it is switched off and so
// follows no hot-plug): its cell offers nothing and says so.
TEST_F(DisplayWindow, AnUnlistedScalingCellShowsNotSupported)
{
    Open(MachineJson({AdapterJson(
             3, "A",
             {DisplayJson("Zero", 3, 15),
              R"({ "name": "Late", "type": 3, "connector": 15, "connected": false, )" + std::string(kAllFeatures) + "}"})}),
         {"displayscaling_runtime_component"});
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"plug", "0", "1"}), 0);
    ASSERT_TRUE(Until([&] { return Find("scalingMode1") != nullptr; }));
    QQuickItem* unlisted = Find("scalingMode1");
    EXPECT_FALSE(unlisted->isEnabled());
    EXPECT_EQ(unlisted->property("currentText").toString(), QStringLiteral("Not supported"));
    EXPECT_EQ(Find("scalingToggle1")->property("checkedOffText").toString(), QStringLiteral("Not supported"));
    EXPECT_EQ(Find("scalingMode0")->property("currentText").toString(), QStringLiteral("Preserve aspect ratio"));
    EXPECT_TRUE(Find("scalingMode0")->isEnabled());
}

} // namespace
