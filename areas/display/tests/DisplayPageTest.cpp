// The display page's controller and models over the display runtimes and the
// stand-in driver: the rows' labels and numbers, the advanced-settings page
// the displays call for, the feature columns standing on the rows by display
// (also when a runtime's list and the rows differ), refused switches that
// change nothing, the scaling modes the page may write, the tile, a display
// change that builds each column once, and a hidden page that waits for its
// next showing.
#include "areas/display/pages/DisplayUI.h"

#include "areas/display/pages/DisplayRows.h"
#include "areas/display/pages/DisplayTile.h"
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "areas/display/tests/support/DisplayPageSupport.h"
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/MarkedEvents.h"
#include "tests/support/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace DisplayPageTest;
using UI_Display::DisplayModel;
using UI_Display::DisplayScalingDisplayModel;
using UI_Display::DisplayUI;
using UI_Display::DisplayUIModel;
using UI_Display::GlidraDisplayModel;
using UI_Display::VirtualResolutionDisplayModel;

constexpr std::uint32_t kMarker = 0x9F03;
constexpr int kMarkerSubscriber = ComponentId::Unknown;
constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";

template <class T>
T* Cell(QObject* profile, int row)
{
    const QList<QObject*> settings = profile->property("settings").value<QList<QObject*>>();
    if (row >= settings.size())
        return nullptr;
    return qobject_cast<T*>(settings[row]);
}

class DisplayPage : public ::testing::Test {
public:
    // The machine, the services and the three runtimes started as the host
    // starts them, then the page connected and shown.
    // setup: kxdriver commands run on the machine before the library is bound.
    void Open(const std::string& machineJson, const std::vector<std::string>& switchedOff = {},
              const std::vector<std::vector<std::string>>& setup = {}, int rebuildDelayMs = 0,
              const std::function<void()>& bound = {})
    {
        driver = std::make_unique<GpuRuntimeTest::DriverMachine>();
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), machineJson));
        for (const auto& command : setup) {
            std::string out;
            ASSERT_EQ(KxTest::RunTool("kxdriver", command, &out), 0) << out;
        }
        for (const std::string& name : switchedOff)
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostKey, name + "_NA",
                                                     Platform::RegValue::String("true")));
        VyxApi::Unload();
        VyxApi::Load();
        if (bound)
            bound();
        events.emplace(kMarker, kMarkerSubscriber);
        started = StartRuntimes();
        driver->machine.Sync();
        ui = std::make_unique<DisplayUI>(rebuildDelayMs);
        ASSERT_EQ(ui->ConnectModel(nullptr, Foundations::LauncherShell), 0);
        ui->Show(Foundations::LauncherShell);
        model = ui->Model();
        ASSERT_NE(model, nullptr);
    }
    ~DisplayPage() override { TearDownPage(); }

    // Unloads the page and ends the machine; an event the main thread was
    // handing to the page meanwhile is let through first.
    void TearDownPage()
    {
        if (ui) {
            ui->Unload(Foundations::LauncherShell);
            Post(kMarker);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui.reset();
        if (driver) {
            events.reset();
            StopRuntimes(started);
        }
        model = nullptr;
        driver.reset();
    }

    // Posts the event; this (UI) thread runs until the page has handled it.
    void Post(std::uint32_t eventId) { events->Post(eventId); }

    std::vector<DisplayModel*> Rows() const
    {
        std::vector<DisplayModel*> rows;
        for (QObject* object : model->displays())
            rows.push_back(qobject_cast<DisplayModel*>(object));
        return rows;
    }
    // "<numbers>|<label>" for every row.
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> lines;
        for (DisplayModel* row : Rows())
            lines.push_back(row->displayprefix().toStdString() + "|" + row->displayinfostr().toStdString());
        return lines;
    }
    DisplayScalingDisplayModel* Scaling(int row) { return Cell<DisplayScalingDisplayModel>(model->displayscalingProfile(), row); }
    GlidraDisplayModel* Glidra(int row) { return Cell<GlidraDisplayModel>(model->glidraProfile(), row); }
    VirtualResolutionDisplayModel* Dravex(int row)
    {
        return Cell<VirtualResolutionDisplayModel>(model->virtualresolutionProfile(), row);
    }
    int ColumnSize(QObject* profile) const { return profile->property("settings").value<QList<QObject*>>().size(); }

    int argc = 1;
    char name[16] = "display_page";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::unique_ptr<GpuRuntimeTest::DriverMachine> driver;
    std::vector<Foundations::IRuntimeLifecycleParticipant*> started;
    std::unique_ptr<DisplayUI> ui;
    DisplayUIModel* model = nullptr;
    std::optional<KxTest::MarkedEvents> events;
};

// Labels: the name as the driver gives it (also empty, long, odd), ", Cloned"
// for a copy, the connector's text (none for types without one), then the
// adapter's name; the numbers of the displays at the same place.
TEST_F(DisplayPage, LabelsAndNumbersOfTheRows)
{
    const std::string longName(1024, 'N');
    Open(MachineJson({AdapterJson(3, "Ovrin Korvane RX 7600",
                                  {DisplayJson("Main", 3, 15), R"({ "name": "Copy", "connector": 10, "cloneOf": 0 })",
                                   DisplayJson("", 3, 0), DisplayJson(longName, 3, 9),
                                   DisplayJson("Ünïcødé ☃", 2, 18), DisplayJson("Minus", 3, -1),
                                   DisplayJson("Old", 2, 1), DisplayJson("Wire", 3, 17)})}));
    const std::string adapter = " (Ovrin Korvane RX 7600) ";
    const std::vector<std::string> expected = {
        "1,2|Main, Cloned, DISPLAYPORT" + adapter,
        "2,1|Copy, Cloned, HDMI" + adapter,
        "3|" + adapter,
        // As much of the name as the driver's record holds.
        "4|" + ServiceLocator::GetSystemServices()->GetAllOvrinDisplays().at(3).name + adapter,
        "5|Ünïcødé ☃" + adapter,
        "6|Minus" + adapter,
        "7|Old, VGA" + adapter,
        "8|Wire, WIRELESSDISPLAY" + adapter,
    };
    EXPECT_EQ(Labels(), expected);
    EXPECT_GE(Labels().at(3).size(), 255u + 2u + adapter.size());
    for (DisplayModel* row : Rows())
        EXPECT_TRUE(row->displayenabled());
}

// The displays of an enabled single large surface carry ", Wydex" before
// their connector.
TEST_F(DisplayPage, DisplaysOfALargeSurfaceAreLabelledAsSuch)
{
    const auto fixture = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / "groups-stored.json");
    ASSERT_TRUE(fixture);
    Open(*fixture, {}, {{"group-enable", "0", "0"}});
    const std::string adapter = ", Wydex, DISPLAYPORT (Ovrin Korvane RX 7900) ";
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1|Left" + adapter, "2|Middle" + adapter, "3|Right" + adapter}));
}

TEST_F(DisplayPage, EveryConnectorTypeHasItsText)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("D", 3, 15)})}));
    const struct {
        int type;
        const char* text;
    } cases[] = {{-1, ""},      {0, ""},           {1, ", VGA"},         {2, ", DVI-D"},     {3, ", DVI-I"},
                 {4, ", NTSC"}, {5, ", JPN"},      {6, ", NONI2C-JPN"},  {7, ", NONI2C-NTSC"},
                 {8, ", PROPRIETARY"}, {9, ""},    {10, ", HDMI"},       {11, ", HDMI"},     {12, ", SVIDEO"},
                 {13, ", COMPOSITE"}, {14, ", RCA"}, {15, ", DISPLAYPORT"}, {16, ", EDP"},
                 {17, ", WIRELESSDISPLAY"}, {18, ""}, {0x7FFFFFFF, ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(UI_Display::ConnectorText(c.type), c.text) << c.type;
}

// The advanced-settings page for the displays of the machine.
TEST_F(DisplayPage, AdvancedSettingsPageFollowsTheDisplays)
{
    const struct {
        const char* name;
        std::vector<std::string> displays;
        const char* page;
    } cases[] = {
        {"HDMI with underscan", {DisplayJson("H", 3, 10, R"("underscan": true)")}, "LeafName=Leaf_DFP_DisplayScaling"},
        {"HDMI without underscan and a DVI panel", {DisplayJson("H", 3, 11, ""), DisplayJson("D", 3, 2, "")}, ""},
        {"DVI panel", {DisplayJson("D", 3, 2, "")}, "LeafName=Leaf_DFP_Attributes"},
        {"LCD panel", {DisplayJson("L", 2, 16, "")}, "LeafName=Leaf_LCD_Attributes"},
        {"other display", {DisplayJson("C", 0, 1, "")}, ""},
        {"no display", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(MachineJson({AdapterJson(3, "A", c.displays)}));
        EXPECT_EQ(model->pageArgument().toStdString(), c.page);
        EXPECT_EQ(model->displays().size(), static_cast<int>(c.displays.size()));
        TearDownPage();
    }
}

// A display change of the driver's machine file, as a hot-plug announces
// it: the system services re-read the displays, the runtimes' lists go
// stale, and the page has handled the grouped display change.
void AnnouncePlug(DisplayPage* page, int adapter, int display, bool connected);

// Cells show the states the displays start in, on as well as off: the
// variable-refresh range in whole hertz (toward zero), none when the display
// could not be asked; the scaling mode of each kind.
TEST_F(DisplayPage, CellsShowTheStatesTheDisplaysStartIn)
{
    Open(OnStatesMachine());
    ASSERT_EQ(Rows().size(), 3u);
    const struct {
        const char* name;
        bool scalingSupported;
        bool scalingOn;
        int mode;
        bool glidraSupported;
        bool glidraOn;
        const char* range;
        bool dravexSupported;
        bool dravexOn;
    } cases[] = {
        {"Glide", true, true, 0, true, true, "48 to 144", true, true},
        {"Full", true, false, 1, true, false, "40 to 60", true, true},
        {"Centre", false, false, 2, false, false, "", true, false},
    };
    for (int row = 0; row < 3; ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Rows()[row]->displayinfostr().startsWith(QString::fromUtf8(c.name))) << Labels()[row];
        DisplayScalingDisplayModel* scaling = Scaling(row);
        GlidraDisplayModel* glidra = Glidra(row);
        VirtualResolutionDisplayModel* dravex = Dravex(row);
        ASSERT_TRUE(scaling && glidra && dravex);
        EXPECT_TRUE(scaling->listed());
        EXPECT_EQ(scaling->gpuscalingsupport(), c.scalingSupported);
        EXPECT_EQ(scaling->gpuscalingstate(), c.scalingOn);
        EXPECT_EQ(scaling->scalingmodestate(), c.mode);
        EXPECT_EQ(glidra->glidrasupport(), c.glidraSupported);
        EXPECT_EQ(glidra->glidrastate(), c.glidraOn);
        EXPECT_EQ(glidra->refreshrate().toStdString(), c.range);
        EXPECT_EQ(dravex->supported(), c.dravexSupported);
        EXPECT_EQ(dravex->state(), c.dravexOn);
    }
    // A cell that starts on switches its own display off.
    Glidra(0)->changedGlidraState(false);
    EXPECT_FALSE(Glidra(0)->glidrastate());
    EXPECT_TRUE(Holds(0, 0, "glidra=off")) << Features(0, 0);
    Dravex(1)->changedState(false);
    EXPECT_FALSE(Dravex(1)->state());
    EXPECT_TRUE(Holds(0, 1, "virtualResolution=off")) << Features(0, 1);
    // A display at 2 shows on, and switching it off sets it to 0.
    Dravex(0)->changedState(false);
    EXPECT_FALSE(Dravex(0)->state());
    int current = -1;
    for (const auto& record : ServiceLocator::GetVirtualResolutionRuntime()->GetDisplays())
        if (record.id.displayLogicalIndex == 0)
            current = record.current;
    EXPECT_EQ(current, 0);
    VyxDisplayProperty property{};
    property.iSize = sizeof property;
    property.iType = 11;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Property_Get, 0, 0, &property), VYX_OK);
    EXPECT_EQ(property.iCurrent, 0);
}

// The page object deleted while its model is still connected (no unload):
// the model, its rows and its cells go with it, so that no cell is left
// calling the page's part objects.
TEST_F(DisplayPage, DeletingThePageDeletesItsModelAndCells)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    QPointer<DisplayUIModel> page(model);
    QPointer<QObject> row(Rows().at(0));
    QPointer<QObject> scaling(Scaling(1));
    QPointer<QObject> glidra(Glidra(1));
    QPointer<QObject> dravex(Dravex(0));
    ASSERT_TRUE(row && scaling && glidra && dravex);
    ui.reset();
    model = nullptr;
    EXPECT_FALSE(page);
    EXPECT_FALSE(row);
    EXPECT_FALSE(scaling);
    EXPECT_FALSE(glidra);
    EXPECT_FALSE(dravex);
}

// The display-control library's answer with the first display's name made
// of bytes that are not UTF-8 (the machine file holds only UTF-8 text).
decltype(VyxApi::Table.Vyx2_Display_DisplayInfo_Get) gLibraryDisplayInfo = nullptr;

int DisplayInfoWithBadName(VyxContext context, int adapterIndex, int* count, VyxDisplayInfo** list, int force)
{
    const int result = gLibraryDisplayInfo(context, adapterIndex, count, list, force);
    if (result == VYX_OK && count && *count > 0 && list && *list) {
        static const char kBytes[] = "Bad\xff\xfe" "name\xc3";
        std::memcpy((*list)[0].strDisplayName, kBytes, sizeof kBytes);
    }
    return result;
}

TEST_F(DisplayPage, ANameThatIsNotUtf8ShowsReplacementCharacters)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}), {},
         {}, 0, [] {
             gLibraryDisplayInfo = VyxApi::Table.Vyx2_Display_DisplayInfo_Get;
             VyxApi::Table.Vyx2_Display_DisplayInfo_Get = &DisplayInfoWithBadName;
         });
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows()[0]->displayinfostr(),
              QStringLiteral("Bad\uFFFD\uFFFDname\uFFFD, DISPLAYPORT (A) "));
    EXPECT_EQ(Labels()[1], "2|One, DISPLAYPORT (A) ");
    // Its cells still act on it alone.
    Glidra(0)->changedGlidraState(true);
    EXPECT_TRUE(Holds(0, 0, "glidra=on")) << Features(0, 0);
    EXPECT_TRUE(Holds(0, 1, "glidra=off")) << Features(0, 1);
    TearDownPage();
    VyxApi::Table.Vyx2_Display_DisplayInfo_Get = gLibraryDisplayInfo;
}

// Each toggle switches its own display, and a refused switch leaves the
// toggle and the driver as they were.
TEST_F(DisplayPage, TogglesSwitchTheirOwnDisplayAndRefusalsChangeNothing)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    ASSERT_EQ(Rows().size(), 2u);
    struct Feature {
        const char* name;
        std::function<QObject*(int)> cell;
        std::function<bool(QObject*)> state;
        std::function<void(QObject*, bool)> click;
        const char* stateSignal;
        const char* driverOn;
        const char* driverOff;
        const char* setCall;
    };
    const Feature features[] = {
        {"GPU scaling", [&](int r) { return Scaling(r); },
         [](QObject* c) { return static_cast<DisplayScalingDisplayModel*>(c)->gpuscalingstate(); },
         [](QObject* c, bool v) { static_cast<DisplayScalingDisplayModel*>(c)->changedGPUScalingState(v); },
         SIGNAL(gpuscalingstateChanged()), "gpuScaling=on", "gpuScaling=off", "Vyx2_DFP_GPUScalingEnable_Set"},
        {"variable refresh", [&](int r) { return Glidra(r); },
         [](QObject* c) { return static_cast<GlidraDisplayModel*>(c)->glidrastate(); },
         [](QObject* c, bool v) { static_cast<GlidraDisplayModel*>(c)->changedGlidraState(v); },
         SIGNAL(glidrastateChanged()), "glidra=on", "glidra=off", "Vyx2_Display_GlidraState_Set"},
        {"virtual resolution", [&](int r) { return Dravex(r); },
         [](QObject* c) { return static_cast<VirtualResolutionDisplayModel*>(c)->state(); },
         [](QObject* c, bool v) { static_cast<VirtualResolutionDisplayModel*>(c)->changedState(v); },
         SIGNAL(stateChanged()), "virtualResolution=on", "virtualResolution=off", "Vyx2_Display_Property_Set"},
    };
    for (const Feature& f : features) {
        SCOPED_TRACE(f.name);
        QObject* second = f.cell(1);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(f.state(second));
        QSignalSpy switched(second, f.stateSignal);
        f.click(second, true);
        EXPECT_TRUE(f.state(second));
        EXPECT_EQ(switched.count(), 1);
        EXPECT_TRUE(Holds(0, 1, f.driverOn)) << Features(0, 1);
        EXPECT_TRUE(Holds(0, 0, f.driverOff)) << Features(0, 0);

        driver->control.FailCall(f.setCall, -1);
        f.click(second, false);
        EXPECT_TRUE(f.state(second)) << "refused: the toggle stays";
        EXPECT_EQ(switched.count(), 1);
        EXPECT_TRUE(Holds(0, 1, f.driverOn)) << Features(0, 1);
        driver->control.FailCall(f.setCall, 0);
    }
}

// The modes the page may write: outside 0-2 they read and set full panel; a
// refused mode puts back the mode the driver holds.
TEST_F(DisplayPage, ScalingModesThePageWrites)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15)})}));
    DisplayScalingDisplayModel* cell = Scaling(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->scalingmodestate(), 0);
    const struct {
        int written;
        int shown;
        const char* driver;
    } cases[] = {{2, 2, "scalingMode=center"}, {7, 1, "scalingMode=full"}, {0, 0, "scalingMode=preserve"},
                 {-1, 1, "scalingMode=full"}, {2, 2, "scalingMode=center"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        cell->setScalingmodestate(c.written);
        EXPECT_EQ(cell->scalingmodestate(), c.shown);
        cell->changedScalingModeState(c.written);
        EXPECT_EQ(cell->scalingmodestate(), c.shown);
        EXPECT_TRUE(Holds(0, 0, c.driver)) << Features(0, 0);
    }
    driver->control.FailCall("Vyx2_Display_PreservedAspectRatio_Set", -1);
    cell->setScalingmodestate(0);
    cell->changedScalingModeState(0);
    EXPECT_EQ(cell->scalingmodestate(), 2) << "the mode the driver holds";
    EXPECT_TRUE(Holds(0, 0, "scalingMode=center")) << Features(0, 0);
}

// A runtime whose list is not kept current (its feature switched off, so it
// follows no display change) and rows read after a hot-plug: each row's cell
// is the record of its own display, or an unlisted "Not supported" cell.
TEST_F(DisplayPage, CellsStandOnTheirOwnDisplayAfterAHotPlug)
{
    Open(MachineJson({AdapterJson(3, "A",
                                  {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15),
                                   R"({ "name": "Two", "type": 3, "connector": 15, "connected": false, )" +
                                       std::string(kAllFeatures) + "}"})}),
         {"glidra_runtime_component"});
    ASSERT_EQ(ColumnSize(model->glidraProfile()), 2);
    AnnouncePlug(this, 0, 0, false);
    AnnouncePlug(this, 0, 2, true);
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(Rows()[0]->displayinfostr().startsWith(QStringLiteral("One"))) << Labels()[0];
    EXPECT_TRUE(Rows()[1]->displayinfostr().startsWith(QStringLiteral("Two"))) << Labels()[1];
    for (QObject* profile : {model->displayscalingProfile(), model->glidraProfile(), model->virtualresolutionProfile()})
        EXPECT_EQ(ColumnSize(profile), 2);

    // The switched-off runtime still lists Zero and One: One's record stands
    // on the first row, the second row has none.
    ASSERT_NE(Glidra(0), nullptr);
    EXPECT_TRUE(VyxDisplayID::Equals(Glidra(0)->id(), static_cast<DisplayModel*>(Rows()[0])->id()));
    EXPECT_TRUE(Glidra(0)->glidrasupport());
    Glidra(0)->changedGlidraState(true);
    EXPECT_TRUE(Holds(0, 1, "glidra=on")) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "glidra=off")) << Features(0, 0);
    EXPECT_FALSE(Glidra(1)->glidrasupport());
    Glidra(1)->changedGlidraState(true);
    EXPECT_FALSE(Glidra(1)->glidrastate());
    EXPECT_TRUE(Holds(0, 2, "glidra=off")) << Features(0, 2);

    // The kept runtimes follow the change.
    Scaling(1)->changedGPUScalingState(true);
    EXPECT_TRUE(Holds(0, 2, "gpuScaling=on")) << Features(0, 2);
    EXPECT_TRUE(Holds(0, 1, "gpuScaling=off")) << Features(0, 1);
    Dravex(0)->changedState(true);
    EXPECT_TRUE(Holds(0, 1, "virtualResolution=on")) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 2, "virtualResolution=off")) << Features(0, 2);
}

// A display plugged and unplugged a thousand times in a row: the page ends
// with the displays of the machine, each cell on its own display.
TEST_F(DisplayPage, AThousandPlugsAndUnplugs)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    for (int i = 0; i < 1000; ++i)
        AnnouncePlug(this, 0, 0, i % 2 == 1);
    ASSERT_EQ(Rows().size(), 2u);
    for (QObject* profile : {model->displayscalingProfile(), model->glidraProfile(), model->virtualresolutionProfile()})
        ASSERT_EQ(ColumnSize(profile), 2);
    Glidra(1)->changedGlidraState(true);
    EXPECT_TRUE(Holds(0, 1, "glidra=on")) << Features(0, 1);
    EXPECT_TRUE(Holds(0, 0, "glidra=off")) << Features(0, 0);
}

// A display whose logical adapter the driver does not know (-1) is taken as
// on its GPU's adapter, as the runtimes take it: its underscan is asked of
// that adapter and its cells switch it there.
TEST_F(DisplayPage, AnUnknownLogicalAdapterIsTheGpusAdapter)
{
    Open(MachineJson({AdapterJson(3, "First", {DisplayJson("Panel", 3, 2)}),
                      AdapterJson(6, "Second", {DisplayJson("TV", 3, 10, std::string(kAllFeatures) +
                                                R"(, "underscan": true, "logicalAdapterIndex": -1,
                                                      "mode": { "x": 1920, "y": 0, "width": 1920, "height": 1080 })")})}));
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1|Panel, DVI-D (First) ", "2|TV, HDMI (Second) "}));
    EXPECT_EQ(model->pageArgument().toStdString(), "LeafName=Leaf_DFP_DisplayScaling");
    ASSERT_NE(Scaling(1), nullptr);
    EXPECT_TRUE(Scaling(1)->listed());
    Scaling(1)->changedGPUScalingState(true);
    EXPECT_TRUE(Holds(1, 0, "gpuScaling=on")) << Features(1, 0);
    EXPECT_TRUE(Holds(0, 0, "gpuScaling=off")) << Features(0, 0);
}

// A display change on a shown page whose columns' documents are open: the
// rows are read once and each column is built once, paired with them; the
// cells still show and switch their own displays.
TEST_F(DisplayPage, ADisplayChangeBuildsEachColumnOnce)
{
    Open(OnStatesMachine());
    const std::vector<std::string> labels = Labels();
    ASSERT_EQ(labels.size(), 3u);
    const std::vector<QObject*> columns = {model->displayscalingProfile(), model->glidraProfile(),
                                           model->virtualresolutionProfile()};
    std::vector<std::unique_ptr<QSignalSpy>> built;
    for (QObject* column : columns) {
        ASSERT_TRUE(QMetaObject::invokeMethod(column, "pageShow"));
        built.push_back(std::make_unique<QSignalSpy>(column, SIGNAL(settingsChanged())));
    }
    QSignalSpy read(model, SIGNAL(displaysChanged()));
    Post(WM_DISPLAYCHANGE_GROUPED);
    EXPECT_EQ(read.count(), 1);
    for (size_t column = 0; column < columns.size(); ++column) {
        EXPECT_EQ(built[column]->count(), 1) << "column " << column;
        EXPECT_EQ(ColumnSize(columns[column]), 3) << "column " << column;
    }
    EXPECT_EQ(Labels(), labels);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const VyxDisplayID& id = Rows()[row]->id();
        ASSERT_TRUE(Scaling(row) && Glidra(row) && Dravex(row));
        EXPECT_TRUE(VyxDisplayID::Equals(Scaling(row)->id(), id));
        EXPECT_TRUE(VyxDisplayID::Equals(Glidra(row)->id(), id));
        EXPECT_TRUE(VyxDisplayID::Equals(Dravex(row)->id(), id));
    }
    EXPECT_TRUE(Glidra(0)->glidrastate());
    EXPECT_FALSE(Glidra(1)->glidrastate());
    Glidra(1)->changedGlidraState(true);
    EXPECT_TRUE(Glidra(1)->glidrastate());
    EXPECT_TRUE(Holds(0, 1, "glidra=on")) << Features(0, 1);
}

// While the page is hidden display events change nothing; showing it reads
// the displays of the moment.
TEST_F(DisplayPage, HiddenPageWaitsForItsNextShowing)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}));
    ui->Hide(Foundations::LauncherShell);
    QSignalSpy rebuilt(model, SIGNAL(displaysChanged()));
    AnnouncePlug(this, 0, 1, false);
    for (std::uint32_t id : {KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_MULTIGPU, KX_EVENT_DISPLAYS_DIRTY})
        Post(id);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(Rows().size(), 2u);
    ui->Show(Foundations::LauncherShell);
    EXPECT_EQ(rebuilt.count(), 1);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_TRUE(Rows()[0]->displayinfostr().startsWith(QStringLiteral("Zero")));
    EXPECT_EQ(ColumnSize(model->glidraProfile()), 1);
}

// Where the display needs time to settle (a delay of 1000 ms), a display
// event still brings the rows of the moment, read when the delay has passed,
// and their cells act on their own display.
TEST_F(DisplayPage, ASettlingDelayRebuildsLater)
{
    Open(MachineJson({AdapterJson(3, "A", {DisplayJson("Zero", 3, 15), DisplayJson("One", 3, 15)})}), {}, {}, 1000);
    QSignalSpy rebuilt(model, SIGNAL(displaysChanged()));
    AnnouncePlug(this, 0, 1, false);
    ASSERT_TRUE(KxTest::RunEventsUntil([&] { return Rows().size() == 1; }, 60000));
    EXPECT_GE(rebuilt.count(), 1);
    Scaling(0)->changedGPUScalingState(true);
    EXPECT_TRUE(Holds(0, 0, "gpuScaling=on")) << Features(0, 0);
}

// The tile: offered when any GPU's aspect text holds "Device", decided once.
TEST(DisplayTile, OfferedByTheGpusAspectsOnce)
{
    const struct {
        const char* name;
        std::vector<std::string> aspects;
        bool available;
    } cases[] = {
        {"second GPU", {"MMVideo", "MMVideo;DisplayDevice"}, true},
        {"first GPU", {"Device", "MMVideo"}, true},
        {"none", {"MMVideo;Velar3D", ""}, false},
        {"lower case", {"displaydevice"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpuRuntimeTest::DriverMachine driver;
        std::vector<std::string> adapters;
        for (size_t i = 0; i < c.aspects.size(); ++i)
            adapters.push_back(AdapterJson(3 + static_cast<int>(i), "A", {}, c.aspects[i]));
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), MachineJson(adapters)));
        VyxApi::Unload();
        VyxApi::Load();
        UI_Display::DisplayTile* tile = ServiceLocator::GetDisplayUI();
        EXPECT_EQ(tile->IsAvailable(), c.available);
        // A new driver does not change the answer.
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(),
                                              MachineJson({AdapterJson(3, "A", {}, c.available ? "" : "Device")})));
        VyxApi::SetDirty();
        EXPECT_EQ(tile->IsAvailable(), c.available);
    }
}

void AnnouncePlug(DisplayPage* page, int adapter, int display, bool connected)
{
    std::string error;
    ASSERT_TRUE(VyxSim::SetDisplayConnected(adapter, display, connected, &error)) << error;
    const Platform::Hwnd window = ServiceLocator::GetEventManager()->GetEventWindow();
    ASSERT_TRUE(Platform::PostMessage(window, Platform::WM_DISPLAYCHANGE, 32, 1080 << 16 | 1920));
    ASSERT_TRUE(Platform::PostMessage(window, Platform::WM_DEVICECHANGE, 0x0007, 0));
    page->Post(WM_DISPLAYCHANGE_GROUPED);
}

} // namespace
