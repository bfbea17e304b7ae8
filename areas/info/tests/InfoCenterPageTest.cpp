// The system page's models: the menu (names of equal chipsets, status
// words), the rows of each page with their "Not Available" and unit texts,
// the exact clipboard texts, and the page over the runtime as GPUs change
// while the page is hidden or shown (with a hardware page's rows held by the
// document as they get replaced).
#include "areas/info/pages/InfoCenterUI.h"
#include "areas/info/pages/InfoCenterViewModel.h"

#include "areas/info/tests/support/InfoMachine.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "tests/support/MarkedEvents.h"
#include "tests/support/EventWait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using Runtime::HWInfo;
using UI_InfoCenter::DataModel;
using UI_InfoCenter::InfoCenterUI;
using UI_InfoCenter::InfoCenterViewModel;
using namespace InfoTest;

// Builds a GPU from the fields the menu depends on. GPUStatus_ is set even for a GPU that is not
// active, so "(Disabled)" in the menu tests comes from the ActiveGPU_ flag and not from this one.
// Texts, sizes and clocks keep HWInfo's defaults; the clipboard test relies on these showing as
// "Not Available".
HWInfo Gpu(const char* chipset, int bus, bool primary, bool active, bool headless, bool linked)
{
    HWInfo gpu;
    gpu.Chipset_ = QString::fromUtf8(chipset);
    gpu.BusNumber_ = bus;
    gpu.PrimaryGPU_ = primary;
    gpu.ActiveGPU_ = active;
    gpu.Headless_ = headless;
    gpu.LinkedAdapter_ = linked;
    gpu.GPUStatus_ = true;
    return gpu;
}

// Reads the entries back by index, from 0 to MenuCount() - 1, so comparing the result checks their
// number and order as well as their words.
std::vector<std::string> Menu(InfoCenterViewModel& model)
{
    std::vector<std::string> menu;
    for (int i = 0; i < model.MenuCount(); ++i)
        menu.push_back(model.MenuItem(i).toStdString());
    return menu;
}

// Rows as "name = value".
std::vector<std::string> Rows(const QList<QObject*>& rows)
{
    std::vector<std::string> lines;
    for (QObject* object : rows) {
        auto* row = qobject_cast<DataModel*>(object);
        // A failed check here does not end the function: an object that is no DataModel is
        // reported and then skipped by the test below, and the remaining rows are still listed.
        EXPECT_NE(row, nullptr);
        if (row)
            lines.push_back(row->name().toStdString() + " = " + row->value().toStdString());
    }
    return lines;
}

// Finds the first row of that name. A missing row gives "<no row>", which keeps it apart from a
// row that is there but shows "Not Available". The name is compared as Latin-1, so names with
// other characters, such as "OpenCL™ Version", cannot be looked up this way.
std::string Value(const QList<QObject*>& rows, const char* name)
{
    for (QObject* object : rows)
        if (auto* row = qobject_cast<DataModel*>(object); row && row->name() == QLatin1String(name))
            return row->value().toStdString();
    return "<no row>";
}

// Tests the view model alone, filled by hand, without runtime or events. The application object is
// there because the clipboard belongs to QGuiApplication and cannot be used without one.
class InfoPageModel : public ::testing::Test {
protected:
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives. These
    // members therefore stand before it: they are built earlier and destroyed later.
    int argc = 1;
    char name[16] = "info_page";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
};

TEST_F(InfoPageModel, MenuNamesAndStatusWords)
{
    // One menu to build: the GPUs in the order they are added, and the hardware entries expected
    // in that same order. When bdfs is given it needs one number per GPU, as both lists are read
    // with the same index.
    struct Case {
        const char* what;
        std::vector<HWInfo> gpus;
        std::vector<std::string> hardware; // the entries after Overview and Software
        std::vector<int> bdfs = {};        // the GPUs' BDFs; none given: not known
    };
    // Packs the three numbers into one: function in bits 0 to 2, device in bits 3 to 7, bus above
    // them. For example bdf(3, 31, 7) is 768 + 248 + 7 = 1023, which the menu shows as "#3:31.7".
    const auto bdf = [](int bus, int device, int function) { return bus << 8 | device << 3 | function; };
    // A chipset name that occurs once stays bare. Equal names get "#bus", and those that also
    // share a bus get "#bus:device.function": of three "A" on buses 3, 5 and 3, the one on bus 5
    // keeps the short "#5". The status word is "Primary" before anything else; a headless GPU is
    // "Headless" even when active, and a linked one "Linked" even when not active. Without these
    // flags the active flag decides between "Enabled" and "Disabled".
    const Case cases[] = {
        {"one primary GPU", {Gpu("Ovrin Korvane RX 7600", 3, true, true, false, false)},
         {"Hardware\nOvrin Korvane RX 7600 (Primary)"}},
        {"equal chipsets on buses 1 and 3",
         {Gpu("Ovrin Korvane RX 7600", 1, true, true, false, false),
          Gpu("Ovrin Korvane RX 7600", 3, false, true, false, false)},
         {"Hardware\nOvrin Korvane RX 7600  #1  (Primary)", "Hardware\nOvrin Korvane RX 7600  #3  (Enabled)"}},
        {"different chipsets",
         {Gpu("Ovrin Korvane RX 7600", 1, false, true, true, false),
          Gpu("Ovrin Korvane RX 7900", 3, false, false, false, true),
          Gpu("Ovrin Korvane RX 6400", 4, false, false, false, false)},
         {"Hardware\nOvrin Korvane RX 7600 (Headless)", "Hardware\nOvrin Korvane RX 7900 (Linked)",
          "Hardware\nOvrin Korvane RX 6400 (Disabled)"}},
        {"primary whatever the other flags", {Gpu("X", 2, true, false, true, true)}, {"Hardware\nX (Primary)"}},
        {"two of three equal", {Gpu("A", 1, false, true, false, false), Gpu("B", 2, false, true, false, false),
                                Gpu("A", 9, false, true, false, false)},
         {"Hardware\nA  #1  (Enabled)", "Hardware\nB (Enabled)", "Hardware\nA  #9  (Enabled)"}},
        {"equal chipsets on one bus: device and function tell them apart",
         {Gpu("A", 3, true, true, false, false), Gpu("A", 3, false, true, false, false)},
         {"Hardware\nA  #3:0.0  (Primary)", "Hardware\nA  #3:0.1  (Enabled)"}, {bdf(3, 0, 0), bdf(3, 0, 1)}},
        {"three equal, two of them on one bus",
         {Gpu("A", 3, false, true, false, false), Gpu("A", 5, false, true, false, false),
          Gpu("A", 3, false, true, false, false)},
         {"Hardware\nA  #3:1.0  (Enabled)", "Hardware\nA  #5  (Enabled)", "Hardware\nA  #3:31.7  (Enabled)"},
         {bdf(3, 1, 0), bdf(5, 0, 0), bdf(3, 31, 7)}},
        {"one GPU with its BDF", {Gpu("A", 3, true, true, false, false)}, {"Hardware\nA (Primary)"}, {bdf(3, 0, 0)}},
        {"no GPU", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InfoCenterViewModel model(nullptr, false);
        // -1 stands for a BDF that is not known. The case with buses 1 and 3 runs this way, so
        // telling GPUs apart by bus does not need a BDF.
        for (std::size_t i = 0; i < c.gpus.size(); ++i)
            model.AddHWInfo(c.gpus[i], c.bdfs.empty() ? -1 : c.bdfs[i]);
        // The two fixed entries come first whatever the GPUs are, so the "no GPU" case still
        // expects a menu of two.
        std::vector<std::string> expected{"Overview", "Software"};
        expected.insert(expected.end(), c.hardware.begin(), c.hardware.end());
        EXPECT_EQ(Menu(model), expected);
    }
}

// One GPU gives the menu indices 0 to 2, so 3 and -1 are the nearest indices outside it on either
// side.
TEST_F(InfoPageModel, MenuIndicesAndDescriptions)
{
    InfoCenterViewModel model(nullptr, false);
    model.AddHWInfo(Gpu("Ovrin Korvane RX 7600", 3, true, true, false, false));
    EXPECT_EQ(model.MenuCount(), 3);
    EXPECT_EQ(model.MenuItem(2).toStdString(), "Hardware\nOvrin Korvane RX 7600 (Primary)");
    EXPECT_EQ(model.MenuItem(3), "Unknown");
    EXPECT_EQ(model.MenuItem(-1), "Unknown");
    // The argument here does not count like a menu index: with one GPU the answer is true for 1
    // and false for 2, while MenuItem(2) is the hardware entry.
    EXPECT_FALSE(model.IsHardwarePageRequested(0));
    EXPECT_TRUE(model.IsHardwarePageRequested(1));
    EXPECT_FALSE(model.IsHardwarePageRequested(2));
    EXPECT_EQ(model.GetAppDescription(0), "View basic information about your system.");
    EXPECT_EQ(model.GetAppDescription(1), "View graphics software information about your system.");
    EXPECT_EQ(model.GetAppDescription(2), "View graphics hardware information about your system.");
    // Descriptions are not checked against the menu's length: an index past its end gets the
    // hardware text, where MenuItem answers "Unknown".
    EXPECT_EQ(model.GetAppDescription(7), "View graphics hardware information about your system.");
    // HWData takes the page's index, so the first GPU is at 2. Indices without a GPU behind them,
    // negative ones included, give an empty list and not an error.
    EXPECT_TRUE(model.HWData(3).isEmpty());
    EXPECT_TRUE(model.HWData(1).isEmpty()) << "the software page's index";
    EXPECT_TRUE(model.HWData(-5).isEmpty());
}

// Covers when the release row is left out and when it is merely unavailable. "1512" is shown and
// an empty text becomes "Not Available", but "15.12" and the literal text "Not Available" remove
// the row. An API version of 0 counts as not known.
TEST_F(InfoPageModel, SoftwareRowsReleaseOmbrelAndProduct)
{
    struct Case {
        const char* release;
        int ombrelApi;
        bool workstation;
        std::string releaseRow; // "<no row>" when left out
        const char* ombrelRow;
    };
    const Case cases[] = {
        {"1512", 1, false, "1512", "1"},
        {"15.12", 0, false, "<no row>", "Not Available"},
        {"", 0, false, "Not Available", "Not Available"},
        {"Not Available", 42, false, "<no row>", "42"},
        {"1512", 1, true, "1512", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        Runtime::SWInfo sw;
        sw.SettingsReleaseVersion_ = c.release;
        sw.OmbrelApiVersion_ = c.ombrelApi;
        sw.SettingsVersion_ = "";
        InfoCenterViewModel model(nullptr, c.workstation);
        model.SetSWInfo(sw);
        // An absent value must not wipe what was set before: with the first case, the row "1512"
        // would be lost if it did.
        model.SetSWInfo(std::nullopt); // ignored
        const QList<QObject*> rows = model.SWData();
        // The workstation flag changes the product word at the start of the settings rows. The
        // Ombrel row has no such word and is looked up by the same name for both products.
        const char* product = c.workstation ? "Stelo" : "Velar";
        EXPECT_EQ(Value(rows, (std::string(product) + " Settings Release Version").c_str()), c.releaseRow);
        EXPECT_EQ(Value(rows, (std::string(product) + " Settings Version").c_str()), "Not Available");
        EXPECT_EQ(Value(rows, "Ovrin Ombrel API Version"), c.ombrelRow);
        // The lists hold pointers, so equality means the very same objects: a second call must not
        // build new rows, or a caller holding the first ones would be left with others than the
        // model's.
        EXPECT_EQ(model.SWData(), rows) << "the same row objects again";
    }
}

TEST_F(InfoPageModel, HardwareValuesWithUnits)
{
    struct Case {
        int memSize, memClock, coreClock, bandwidth;
        const char* size;
        const char* memoryClock;
        const char* coreClockText;
        const char* bandwidthText;
    };
    // The bandwidth is divided by 1000 without rounding: 224000 gives 224, and 999 gives "0
    // GByte/s". Just a stored 0 means "Not Available", so the test for it comes before the
    // division. A stored -1 is read as unsigned: 4294967295 / 1000 gives 4294967.
    const Case cases[] = {
        {8192, 1125, 2250, 224000, "8192 MB", "1125 MHz", "2250 MHz", "224 GByte/s"},
        {1, 1, 1, 999, "1 MB", "1 MHz", "1 MHz", "0 GByte/s"},
        {0, 0, 0, 0, "Not Available", "Not Available", "Not Available", "Not Available"},
        {0, 0, 0, -1, "Not Available", "Not Available", "Not Available", "4294967 GByte/s"},
    };
    for (const Case& c : cases) {
        HWInfo gpu = Gpu("Ovrin Korvane RX 7600", 3, true, true, false, false);
        gpu.MemSize_ = c.memSize;
        gpu.MemClock_ = c.memClock;
        gpu.CoreClock_ = c.coreClock;
        gpu.MemBandwidth_ = c.bandwidth;
        gpu.MemType_ = "";
        InfoCenterViewModel model(nullptr, false);
        model.AddHWInfo(gpu);
        const QList<QObject*> rows = model.HWData(2);
        // A hardware page has 18 rows even when values are missing, since an unknown value changes
        // a row's text and does not remove the row. The check ends the test early, as the lookups
        // below would all fail on another list.
        ASSERT_EQ(rows.size(), 18);
        EXPECT_EQ(Value(rows, "Memory Size"), c.size);
        EXPECT_EQ(Value(rows, "Memory Clock"), c.memoryClock);
        EXPECT_EQ(Value(rows, "Core Clock"), c.coreClockText);
        EXPECT_EQ(Value(rows, "Total Memory Bandwidth"), c.bandwidthText);
        EXPECT_EQ(Value(rows, "Memory Type"), "Not Available") << "an empty text";
        EXPECT_EQ(model.HWData(2), rows) << "held until the hardware rows are dropped";
    }
}

// The exact text of every page on the clipboard: rows in page order, name,
// " - ", value, a line feed after each row, the last one too.
TEST_F(InfoPageModel, ClipboardTextOfEachPage)
{
    // The values are given by position: Windows version, system memory, processor, edition,
    // software version. The overview shows them in another order, with version and edition first.
    Runtime::MachineInfo machine{"Windows 10", "16 GB", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Velar Edition",
                                 "23.11.1"};
    Runtime::SWInfo sw;
    sw.SettingsVersion_ = "2023.1010.1";
    sw.SettingsReleaseVersion_ = "1512";
    sw.DriverVersion_ = "31.0.21001.1000";
    sw.Provider_ = "Ovrin Inc.";
    sw.OmbrelApiVersion_ = 7;
    HWInfo primary = Gpu("Ovrin Korvane RX 7600", 3, true, true, false, false);
    primary.MemSize_ = 8192;
    primary.MemType_ = "GDDR6";
    primary.CoreClock_ = 2250;
    primary.VendorId_ = "1701";
    primary.Manufacturer_ = "Built by Ovrin";
    primary.DriverFilePath_ = "/REGISTRY/MACHINE/SYSTEM/ControlSet001/Control/Class/{4d36e968}/0000";
    // Has neither manufacturer nor memory values, and is not primary. The overview text below must
    // therefore take its chipset and memory rows from the first GPU.
    HWInfo second = Gpu("Ovrin Korvane RX 7900", 5, false, false, false, true);

    InfoCenterViewModel model(nullptr, false);
    model.SetMachineInfo(machine);
    model.SetSWInfo(sw);
    model.AddHWInfo(primary);
    model.AddHWInfo(second);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // The index is the page's, as in the menu: 0 is the overview, 1 the software page, and 2 and 3
    // the GPUs in the order they were added.
    model.CopyAllToClipboard(0);
    EXPECT_EQ(clipboard->text().toStdString(), "Velar Software Version - 23.11.1\n"
                                               "Velar Software Edition - Velar Edition\n"
                                               "Graphics Chipset - Ovrin Korvane RX 7600\n"
                                               "Memory Size - 8192 MB\n"
                                               "Memory Type - GDDR6\n"
                                               "Core Clock - 2250 MHz\n"
                                               "Windows Version - Windows 10\n"
                                               "System Memory - 16 GB\n"
                                               "CPU Type - Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n");
    model.CopyAllToClipboard(1);
    // Compared as QString decoded from UTF-8, because the names on this page contain the ® and ™
    // signs. DriverVersion_ fills the "2D Driver Version" row, while the packaging version was not
    // set and shows as unavailable.
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("Velar Settings Version - 2023.1010.1\n"
                                                   "Velar Settings Release Version - 1512\n"
                                                   "Driver Packaging Version - Not Available\n"
                                                   "Provider - Ovrin Inc.\n"
                                                   "2D Driver Version - 31.0.21001.1000\n"
                                                   "Direct3D\u00AE Version - Not Available\n"
                                                   "OpenGL\u00AE Version - Not Available\n"
                                                   "OpenCL\u2122 Version - Not Available\n"
                                                   "Ovrin Ombrel Version - Not Available\n"
                                                   "Ovrin Ombrel API Version - 7\n"
                                                   "Ovrin Audio Driver Version - Not Available\n"));
    model.CopyAllToClipboard(2);
    EXPECT_EQ(clipboard->text().toStdString(),
              "Graphics Card Manufacturer - Built by Ovrin\n"
              "Graphics Chipset - Ovrin Korvane RX 7600\n"
              "Device ID - Not Available\n"
              "Vendor ID - 1701\n"
              "SubSystem ID - Not Available\n"
              "SubSystem Vendor ID - Not Available\n"
              "Revision ID - Not Available\n"
              "Bus Type - Not Available\n"
              "Current Bus Settings - Not Available\n"
              "BIOS Version - Not Available\n"
              "BIOS Part Number - Not Available\n"
              "BIOS Date - Not Available\n"
              "Memory Size - 8192 MB\n"
              "Memory Type - GDDR6\n"
              "Memory Clock - Not Available\n"
              "Core Clock - 2250 MHz\n"
              "Total Memory Bandwidth - Not Available\n"
              "2D Driver File Path - /REGISTRY/MACHINE/SYSTEM/ControlSet001/Control/Class/{4d36e968}/0000\n");
    model.CopyAllToClipboard(3);
    // The first two rows are enough to tell that index 3 copies the second GPU and not the first
    // again.
    EXPECT_TRUE(clipboard->text().startsWith("Graphics Card Manufacturer - Not Available\n"
                                             "Graphics Chipset - Ovrin Korvane RX 7900\n"));
    // The menu's indices are 0 to 3, so 4 is the first one past it. The clipboard still holds page
    // 3 when the loop starts, so -1 must replace that text with an empty one, not leave it there.
    for (int empty : {-1, 4, 99}) {
        model.CopyAllToClipboard(empty);
        EXPECT_EQ(clipboard->text(), "") << empty;
    }
    // A given text is copied as it stands: its inner line feed stays and none is added at the end,
    // unlike the page texts.
    model.CopyToClipboard("Graphics Chipset\nOvrin Korvane RX 7600");
    EXPECT_EQ(clipboard->text(), "Graphics Chipset\nOvrin Korvane RX 7600");
}

// Empty texts are treated differently by row: the software version's row is left out, while system
// memory and processor stay as "Not Available". The one GPU is not primary, and the expected
// overview has no graphics rows.
TEST_F(InfoPageModel, OverviewOnAWorkstationWithoutTexts)
{
    InfoCenterViewModel model(nullptr, true);
    model.SetMachineInfo(Runtime::MachineInfo{"Windows 10", "", "", "Stelo Edition", ""});
    model.AddHWInfo(Gpu("A", 1, false, true, false, false));
    EXPECT_EQ(Rows(model.OverviewData()),
              (std::vector<std::string>{"Stelo Software Edition = Stelo Edition", "Windows Version = Windows 10",
                                        "System Memory = Not Available", "CPU Type = Not Available"}));
}

// The page over the runtime and the stand-in driver, its events coming
// through the event manager's thread to this one (the UI thread).
class InfoPage : public ::testing::Test {
protected:
    explicit InfoPage(const std::string& fixture = TwoGpus("", ""))
        : machine(fixture)
    {
        // The services are loaded before the machine starts, and the page connects last, so that
        // ConnectModel finds a running runtime to build its menu and rows from.
        ServiceLocator::GetSystemServices()->Preload();
        machine.Start();
        events.emplace(kMarker);
        ui.RegisterQmlTypes();
        // An EXPECT is used because GoogleTest's ASSERT macros cannot be used in a constructor. A
        // failure here does not stop the test body, so the first tests check the model pointer
        // themselves.
        EXPECT_EQ(ui.ConnectModel(nullptr, Foundations::LauncherShell), 0);
        model = ui.Model();
    }
    ~InfoPage() override
    {
        ui.Unload(Foundations::LauncherShell);
        // No event loop runs here, and Qt does not carry out deferred deletes by itself without
        // one. Sending them by hand releases the replaced rows while the application still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        events.reset();
    }

    // The event id handed to MarkedEvents. ChangeHardware also posts it as an event of its own, to
    // wait for what was queued before it.
    static constexpr std::uint32_t kMarker = 0x9F03;
    // The event posted; events run here until it was handled.
    void Deliver(std::uint32_t eventId, Platform::WParam wParam = 0) { events->Post(eventId, wParam); }
    // The machine's GPUs replaced; Windows reports it, the host announces it.
    void ChangeHardware(const std::string& json)
    {
        // The new machine has to be in place before the event goes out, because handling the event
        // is what leads to the hardware being read again.
        machine.WriteFixture(json);
        Deliver(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED);
        // Deliver returns once its own event was handled, but the announcement is queued during
        // that handling. The marker goes in behind it, so when the marker is through, the
        // announcement has been handled too.
        Deliver(kMarker); // the announcement posted while handling it
    }

    int argc = 1;
    char name[16] = "info_page";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
    // Declared after the application and before the page, so on destruction the page goes first,
    // then the machine, then the application. The events come last and are optional because they
    // are created in the constructor's body, after the services are loaded.
    InfoMachine machine;
    InfoCenterUI ui;
    InfoCenterViewModel* model = nullptr;
    std::optional<KxTest::MarkedEvents> events;
};

TEST_F(InfoPage, ConnectBuildsMenuAndRowsFromTheRuntime)
{
    ASSERT_NE(model, nullptr);
    // Both GPUs have the same chipset name, so the entries carry their bus numbers 3 and 5. This
    // is the naming rule of the model tests, here fed by the runtime.
    EXPECT_EQ(Menu(*model), (std::vector<std::string>{"Overview", "Software",
                                                      "Hardware\nOvrin Korvane RX 7600  #3  (Primary)",
                                                      "Hardware\nOvrin Korvane RX 7600  #5  (Disabled)"}));
    // The second GPU has no displays: its headless state shows only with displays.
    EXPECT_EQ(Value(model->HWData(3), "Graphics Card Manufacturer"), "Powered by Ovrin");
    EXPECT_EQ(Value(model->OverviewData(), "Graphics Chipset"), "Ovrin Korvane RX 7600");
    EXPECT_EQ(Value(model->OverviewData(), "Windows Version"), "Windows 10");
    EXPECT_EQ(Value(model->SWData(), "Driver Packaging Version"), "23.20.17.03-231026a");
    EXPECT_EQ(ui.GetQmlUrl(Foundations::LauncherShell), "qrc:/Qml/InfoCenter/Infocenter.qml");
    EXPECT_EQ(ui.GetPrerequisiteRuntimes(), std::vector<int>{ComponentId::InfocenterRuntime});
    EXPECT_EQ(ui.GetApplication()->GetTitle(), "System");
    EXPECT_TRUE(ui.GetApplication()->IsAvailable());
}

// The processor tool answers beside the page: the overview's processor row
// fills when it has, the rows built again.
TEST_F(InfoPage, TheProcessorRowFillsWhenTheToolAnswers)
{
    ASSERT_NE(model, nullptr);
    // Waits for the tool alone. The result still has to reach this thread as an event, so the row
    // is not expected to be filled until events are run below.
    machine.runtime->WaitProcessorQuery();
    // The overview is fetched anew on each try, since its rows are built again when the answer
    // comes; a list kept from an earlier call would hold the replaced objects.
    EXPECT_TRUE(KxTest::RunEventsUntil([&] {
        return Value(model->OverviewData(), "CPU Type") == "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
    }, 20000)) << Value(model->OverviewData(), "CPU Type");
    EXPECT_EQ(Value(model->OverviewData(), "Windows Version"), "Windows 10");
}

// A GPU removed while the page is hidden: Show renews the GPU list and the
// rows, rebuilds the menu and tells the document (its rows were replaced).
// Removed while shown: the same at once.
TEST_F(InfoPage, GpuChangesHiddenAndShown)
{
    // Counts the signal that tells the document its rows were replaced. Starting from 4 entries,
    // the test goes to 3 while hidden and back to 4 while shown.
    QSignalSpy changed(model, &InfoCenterViewModel::dohwinfoChanged);
    ASSERT_EQ(model->MenuCount(), 4);
    ChangeHardware(OneGpu(""));
    EXPECT_EQ(changed.count(), 0) << "hidden: nothing until shown";
    EXPECT_EQ(model->MenuCount(), 4);
    ui.Show(Foundations::LauncherShell);
    // The hidden change is made up for with one signal, however many events it came as.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->MenuCount(), 3);
    EXPECT_FALSE(model->HWData(2).isEmpty()) << "the remaining GPU's page";
    EXPECT_TRUE(model->HWData(3).isEmpty());

    // The device change comes as two of the page's events (GPUs and displays).
    ChangeHardware(TwoGpus("", ""));
    // At least 2: one from the first Show and one or more from the change just made. The number is
    // kept because the next checks ask that it does not grow.
    const int afterShownChange = changed.count();
    EXPECT_GE(afterShownChange, 2) << "shown: at once";
    EXPECT_EQ(model->MenuCount(), 4);
    ui.Hide(Foundations::LauncherShell);
    // Show renews the list when something changed while hidden. Here nothing did, so a plain hide
    // and show must leave the rows, and whatever the document holds of them, alone.
    ui.Show(Foundations::LauncherShell);
    EXPECT_EQ(changed.count(), afterShownChange) << "nothing changed meanwhile";

    Deliver(KX_EVENT_VIDEO_VALUES);
    EXPECT_EQ(changed.count(), afterShownChange) << "not one of the page's events";
}

// The document holds a hardware page's rows while the GPUs change: the old
// rows stay readable until the events run on, then the page's rows are new.
TEST_F(InfoPage, RowsOfAShownHardwarePageOutliveTheirReplacement)
{
    ui.Show(Foundations::LauncherShell);
    const QList<QObject*> shownRows = model->HWData(2);
    ASSERT_EQ(shownRows.size(), 18);
    // A QPointer turns null when its object is deleted, so the row's end can be seen without
    // touching it. The plain pointers in shownRows must not be followed after the first change.
    QPointer<QObject> held = shownRows.first();
    for (int round = 0; round < 3; ++round) {
        // The page starts with RX 7600, and the rounds go to 7900, 7600 and 7900 again. Each round
        // changes the name, so rows left over from the round before would be noticed.
        ChangeHardware(round % 2 ? TwoGpus("", "") : TwoGpus(R"("name": "Ovrin Korvane RX 7900",)", ""));
        QList<QObject*> fresh = model->HWData(2);
        ASSERT_EQ(fresh.size(), 18);
        EXPECT_EQ(Value(fresh, "Graphics Chipset"), round % 2 ? "Ovrin Korvane RX 7600" : "Ovrin Korvane RX 7900");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull()) << "released once the events ran";

    // The page's own handling of a GPU change, with no event loop between
    // it and the document: the rows shown are replaced, not deleted under it.
    QPointer<QObject> shown = model->HWData(2).first();
    const EventArgs change{KX_EVENT_GPUS_DIRTY, 0, 0, &ui};
    // Called directly, with the page passed in the event's last field, and not through the event
    // manager. No events run in between, so a deferred delete cannot have been carried out by the
    // next line.
    InfoCenterUI::OnUIEvent(&change);
    ASSERT_FALSE(shown.isNull()) << "a row the document still shows is not deleted under it";
    // Comparing addresses means something here because the old row still exists: a new row cannot
    // have been given its place in memory.
    EXPECT_NE(model->HWData(2).first(), shown.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

// Events while paused do not reach the page; after Unpause they do.
TEST_F(InfoPage, PausedPageMissesEvents)
{
    QSignalSpy changed(model, &InfoCenterViewModel::dohwinfoChanged);
    ui.Show(Foundations::LauncherShell);
    ui.Pause();
    // Deliver waits until the event was handled, so a count of 0 means that the page did not get
    // it, and not that it is still on its way.
    Deliver(KX_EVENT_GPUS_DIRTY);
    EXPECT_EQ(changed.count(), 0);
    ui.Unpause();
    Deliver(KX_EVENT_GPUS_DIRTY);
    // Exactly one signal: the event missed during the pause is not made up for by Unpause, which
    // would have made it two.
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
