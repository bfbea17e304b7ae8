// The quick-setup page over the multi-display services and the stand-in
// driver: a group made by Quick Setup, arranged cell by cell into the
// permutation the clicks give while clicks on a chosen cell, outside the grid
// or in any number change nothing; the machine's task bar hidden during
// arrange mode and shown again after every way out of it, never hidden with
// the debug preference; Discard taking back only the page's own group among
// three other stored groups; the cells' screenshots and the images the
// documents ask for.
#include "areas/display/pages/WydexUI.h"

#include "areas/display/tests/support/WydexTestSupport.h"
#include "core/base/EventIds.h"
#include "core/host/Foundations.h"
#include "platform/Desktop.h"
#include "platform/ScreenGrab.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/QmlTestSupport.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QQuickWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace UI_Wydex;
using Strings = std::vector<std::string>;

struct Cell {
    int row;
    int col;
};

bool TaskBarVisible()
{
    const auto info = Platform::GetWindowInfo(Platform::kTaskBarWindow);
    EXPECT_TRUE(info.has_value()) << "the machine has no task bar";
    return info && info->visible;
}

// The real services, with the debug preference or a group record's rows replaced.
class Services : public WydexServices {
public:
    bool debug = false;
    bool zeroRows = false;
    int* releases = nullptr; // counts the screen reader's releases when set
    bool IsDebug() override { return debug; }
    void ReleaseScreenGrab() override
    {
        if (releases)
            ++*releases;
        WydexServices::ReleaseScreenGrab();
    }
    std::vector<Runtime::DesktopTopology> GetTopology() override
    {
        std::vector<Runtime::DesktopTopology> desktops = WydexServices::GetTopology();
        if (zeroRows)
            for (Runtime::DesktopTopology& desktop : desktops)
                desktop.rows = 0;
        return desktops;
    }
};

// A page over a machine of the fixture, shown, with the task bar on the desktop.
class ArrangePage {
public:
    explicit ArrangePage(const std::string& fixture, const std::function<void(Services&)>& adjust = {})
        : machine(fixture)
    {
        EXPECT_TRUE(Platform::InstallTaskBar());
        auto services = std::make_unique<Services>();
        if (adjust)
            adjust(*services);
        ui = std::make_unique<WydexUI>(std::move(services));
        EXPECT_EQ(ui->ConnectModel(nullptr, Foundations::LauncherShell), 0);
        ui->Show(Foundations::LauncherShell);
    }
    ~ArrangePage()
    {
        if (ui)
            ui->Unload(Foundations::LauncherShell);
    }

    void DisplayChange()
    {
        EventArgs args{WM_DISPLAYCHANGE_GROUPED, 0, 0, ui.get()};
        WydexUI::OnEvent(&args);
    }

    // Quick Setup, then the display change that shows the group.
    void QuickSetup()
    {
        ASSERT_EQ(ui->State(), St_SLSCreate);
        ui->Model()->doSimpleWydex();
        DisplayChange();
        ASSERT_EQ(ui->State(), St_SLSComplete);
        ASSERT_NE(ui->CreatedIndex(), -1);
    }

    // The display at each cell of the composition, as "rRcC:dN", in list order.
    Strings Grid() const
    {
        Strings cells;
        for (SLSDisplayModel* cell : ui->Composition()->Cells())
            cells.push_back("r" + std::to_string(cell->row()) + "c" + std::to_string(cell->col()) + ":d" +
                            std::to_string(cell->display().displayLogicalIndex));
        std::sort(cells.begin(), cells.end());
        return cells;
    }

    // The group's displays as the driver now places them.
    Strings DriverGrid() const
    {
        Strings cells;
        for (const Runtime::DesktopTopology& d : ServiceLocator::GetDnDServices()->GetTopology())
            if (d.slsMapIndex == ui->CreatedIndex())
                for (const Runtime::TopologyDisplay& t : d.displays)
                    cells.push_back("r" + std::to_string(t.gridRow) + "c" + std::to_string(t.gridColumn) + ":d" +
                                    std::to_string(t.display.displayLogicalIndex));
        std::sort(cells.begin(), cells.end());
        return cells;
    }

    SLSDisplayModel* Highlighted() const
    {
        SLSDisplayModel* found = nullptr;
        for (SLSDisplayModel* cell : ui->Scratchpad()->Cells())
            if (cell->highlighted()) {
                EXPECT_EQ(found, nullptr) << "two cells lit";
                found = cell;
            }
        return found;
    }

    WydexTest::Machine machine;
    std::unique_ptr<WydexUI> ui;
};

TEST(WydexArrangeTest, ClicksPlaceEachDisplayOnceAndTheDriverGetsAPermutation)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* fixture;
        std::vector<Cell> clicks; // every click, the ignored ones too
        Strings placed;           // "rRcC:dN" after the last click
    } cases[] = {
        // Display 0 (now at 0,0) is really on the right, display 1 on the left.
        {"groups-row.json",
         {{0, 2}, {0, 2}, {-1, 0}, {0, 3}, {0, -1}, {7, -2}, {0, 0}},
         {"r0c0:d1", "r0c1:d2", "r0c2:d0"}},
        {"groups-square.json",
         {{1, 1}, {1, 1}, {0, 0}, {10000, 0}, {0, 0}, {-5, -5}, {0, 1}},
         {"r0c0:d1", "r0c1:d2", "r1c0:d3", "r1c1:d0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ArrangePage page(c.fixture);
        page.QuickSetup();
        const Strings before = page.Grid();
        const int cells = static_cast<int>(before.size());
        ASSERT_GE(cells, 3);

        page.ui->startArrange();
        ASSERT_TRUE(page.ui->Arranging());
        EXPECT_FALSE(TaskBarVisible());
        EXPECT_TRUE(page.ui->Composition()->clickable());
        ASSERT_NE(page.Highlighted(), nullptr);
        EXPECT_EQ(page.Highlighted()->row(), 0);
        EXPECT_EQ(page.Highlighted()->col(), 0);
        EXPECT_EQ(page.ui->CellPixmapIds().size(), static_cast<std::size_t>(cells));

        for (std::size_t i = 0; i < c.clicks.size(); ++i) {
            SCOPED_TRACE("click " + std::to_string(i));
            const bool last = i + 1 == c.clicks.size();
            page.ui->Composition()->slsDisplayClicked(c.clicks[i].row, c.clicks[i].col);
            if (!last) {
                EXPECT_TRUE(page.ui->Arranging());
                EXPECT_FALSE(TaskBarVisible());
                EXPECT_EQ(page.Grid(), before) << "the driver's group changed before the last click";
            }
        }
        EXPECT_FALSE(page.ui->Arranging());
        EXPECT_TRUE(TaskBarVisible());
        EXPECT_EQ(page.ui->State(), St_SLSComplete);
        EXPECT_EQ(page.DriverGrid(), c.placed);
        EXPECT_EQ(page.Grid(), c.placed) << "the completion grid was not rebuilt";
        EXPECT_TRUE(page.ui->CellPixmapIds().empty());
        for (SLSDisplayModel* cell : page.ui->Composition()->Cells())
            EXPECT_TRUE(cell->bgImageID().isEmpty());
    }
}

TEST(WydexArrangeTest, EachClickLightsTheNextDisplayAndShowsWhereThePlacedOneWent)
{
    KxTest::GuiApplication application;
    ArrangePage page("groups-square.json");
    page.QuickSetup();
    page.ui->startArrange();
    page.ui->wydexCellClicked(1, 0);
    SLSSurfaceModel* composition = page.ui->Composition();
    // The display of cell (0, 0) now stands in (1, 0), with cell (0, 0)'s screenshot.
    EXPECT_EQ(composition->Cell(1, 0)->bgImageID(), QStringLiteral("image://wydexCellBg/0_0"));
    EXPECT_FALSE(composition->Cell(1, 0)->clickable());
    EXPECT_TRUE(composition->Cell(0, 0)->clickable());
    ASSERT_NE(page.Highlighted(), nullptr);
    EXPECT_EQ(page.Highlighted()->row(), 0);
    EXPECT_EQ(page.Highlighted()->col(), 1);
    // Stopping puts everything back.
    page.ui->stopArrange();
    EXPECT_FALSE(composition->clickable());
    EXPECT_EQ(page.Highlighted(), nullptr);
    for (SLSDisplayModel* cell : composition->Cells()) {
        EXPECT_TRUE(cell->clickable());
        EXPECT_TRUE(cell->bgImageID().isEmpty()) << cell->row() << "," << cell->col();
    }
    EXPECT_TRUE(page.ui->CellPixmapIds().empty());
}

TEST(WydexArrangeTest, TheTaskBarComesBackAfterEveryWayOut)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* name;
        std::function<void(ArrangePage&)> leave;
        int state; // afterwards
    } cases[] = {
        {"stop", [](ArrangePage& p) { p.ui->stopArrange(); }, St_SLSComplete},
        {"the page hidden", [](ArrangePage& p) { p.ui->Hide(Foundations::LauncherShell); }, St_None},
        {"the group deleted behind the page",
         [](ArrangePage& p) {
             WydexTest::Kxdriver({"group-delete", "0", std::to_string(p.ui->CreatedIndex())});
             // The driver's display change reaches the services, then the grouped one the page.
             EventArgs change{Platform::WM_DISPLAYCHANGE, 0, 0, ServiceLocator::GetDnDServices()};
             Runtime::DnDServices::OnEvent(&change);
             p.DisplayChange();
         },
         St_SLSError},
        {"Discard", [](ArrangePage& p) { p.ui->doDestroySLS(); }, St_SLSRemove},
        {"Advanced Setup", [](ArrangePage& p) { p.ui->doComplexWydex(); }, St_SLSComplete},
        {"pause, then the host's exit",
         [](ArrangePage& p) {
             p.ui->Pause();
             EXPECT_TRUE(TaskBarVisible()) << "not back at the pause";
             p.ui->Unload(Foundations::LauncherShell);
             p.ui.reset();
         },
         -1},
        {"the host's exit while arranging",
         [](ArrangePage& p) {
             p.ui->Unload(Foundations::LauncherShell);
             p.ui.reset();
         },
         -1},
        {"the page destroyed while arranging", [](ArrangePage& p) { p.ui.reset(); }, -1},
        {"a failed arrangement",
         [](ArrangePage& p) {
             VyxLibControl control;
             control.FailCall("Vyx2_Display_SLSMapConfig_Rearrange", -1);
             const int cells = static_cast<int>(p.ui->Composition()->Cells().size());
             // Row-major clicks on the cells as they are: the last one sends the order.
             for (int i = 0; i + 1 < cells; ++i)
                 p.ui->wydexCellClicked(0, i);
             control.FailCall(nullptr, 0);
         },
         St_SLSError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool debug : {false, true}) {
            SCOPED_TRACE(debug ? "debug preference" : "no debug preference");
            ArrangePage page("groups-row.json", [debug](Services& s) { s.debug = debug; });
            page.QuickSetup();
            page.ui->startArrange();
            ASSERT_TRUE(page.ui->Arranging());
            EXPECT_EQ(TaskBarVisible(), debug);
            c.leave(page);
            EXPECT_TRUE(TaskBarVisible());
            if (page.ui) {
                EXPECT_FALSE(page.ui->Arranging());
                EXPECT_EQ(page.ui->State(), c.state);
            }
        }
    }
}

TEST(WydexArrangeTest, RepeatedStartsStopsAndEventFloodsLeaveNothingBehind)
{
    KxTest::GuiApplication application;
    ArrangePage page("groups-row.json");
    page.QuickSetup();
    const Strings grid = page.DriverGrid();
    for (int i = 0; i < 100; ++i) {
        page.ui->startArrange();
        page.ui->stopArrange();
    }
    EXPECT_TRUE(TaskBarVisible());
    page.ui->startArrange();
    page.ui->startArrange(); // again while arranging: starts over
    for (int i = 0; i < 10000; ++i)
        page.ui->wydexCellClicked(i % 3 == 0 ? -i : i + 1, i % 5 - 2);
    for (int i = 0; i < 200; ++i)
        page.DisplayChange();
    // Still arranging the same group, nothing sent to the driver.
    EXPECT_TRUE(page.ui->Arranging());
    EXPECT_EQ(page.ui->State(), St_SLSComplete);
    EXPECT_EQ(page.DriverGrid(), grid);
    EXPECT_FALSE(TaskBarVisible());
    std::string list;
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"list"}, &list), 0);
    EXPECT_NE(list.find("pid 0  hidden  class \"Shell_TrayWnd\"  title \"\""), std::string::npos) << list;
    page.ui->stopArrange();
    ASSERT_EQ(KxTest::RunTool("kxdesktop", {"list"}, &list), 0);
    EXPECT_NE(list.find("pid 0  visible  class \"Shell_TrayWnd\"  title \"\""), std::string::npos) << list;
}

TEST(WydexArrangeTest, AGroupRecordWithoutRowsIsNotArranged)
{
    KxTest::GuiApplication application;
    ArrangePage page("groups-row.json", [](Services& s) { s.zeroRows = true; });
    page.QuickSetup();
    // The document opens its arrange window before it asks: the refusal closes it.
    QSignalSpy cancelled(page.ui->Model(), &WydexAppModel::doCancelArrange);
    page.ui->startArrange();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(page.ui->Arranging());
    EXPECT_TRUE(TaskBarVisible());
    page.ui->wydexCellClicked(0, 0);
    EXPECT_EQ(page.ui->State(), St_SLSComplete);
}

TEST(WydexArrangeTest, DiscardTakesBackOnlyThePagesOwnGroup)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* name;
        bool stored;     // a stored group of the current displays exists
        const char* own; // its "kxdriver groups" line after Discard; null: gone
    } cases[] = {
        {"a group the page made is deleted", false, nullptr},
        {"a stored group the page enabled is disabled and kept", true, "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WydexTest::Machine machine("groups-row.json");
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), WydexTest::StoreMachine(c.stored)));
        VyxApi::Unload();
        VyxApi::Load();
        ServiceLocator::GetSystemServices()->Unload();
        std::map<std::string, std::string> others = WydexTest::GroupLines();
        others.erase("adapter 0  group 3");
        ASSERT_EQ(others.size(), 3u);

        WydexUI ui;
        ASSERT_EQ(ui.ConnectModel(nullptr, Foundations::LauncherShell), 0);
        ui.Show(Foundations::LauncherShell);
        ASSERT_EQ(ui.State(), St_SLSCreate);
        ui.doSimpleWydex();
        EventArgs args{WM_DISPLAYCHANGE_GROUPED, 0, 0, &ui};
        WydexUI::OnEvent(&args);
        ASSERT_EQ(ui.State(), St_SLSComplete);
        const std::string own = "adapter 0  group " + std::to_string(ui.CreatedIndex());
        ASSERT_EQ(WydexTest::GroupLines().size(), 4u);
        ui.startArrange();
        ui.doDestroySLS();
        EXPECT_EQ(ui.State(), St_SLSRemove);
        EXPECT_FALSE(ui.Arranging());

        std::map<std::string, std::string> now = WydexTest::GroupLines();
        if (c.own) {
            ASSERT_EQ(now.count(own), 1u);
            EXPECT_NE(now[own].find(c.own), std::string::npos) << now[own];
        } else {
            EXPECT_EQ(now.count(own), 0u);
        }
        now.erase(own);
        EXPECT_EQ(now, others);
        // The next display change runs the checks: nothing enabled, so the invitation.
        WydexUI::OnEvent(&args);
        EXPECT_EQ(ui.State(), St_SLSCreate);
        ui.Unload(Foundations::LauncherShell);
    }
}

TEST(WydexArrangeTest, CellImagesAsTheDocumentsAskForThem)
{
    KxTest::GuiApplication application;
    ArrangePage page("groups-row.json");
    page.QuickSetup();
    page.ui->startArrange();
    // Displays of 1920 x 1080 in a row of three, grabbed at the size of their
    // cells in the page's grid at its widest (400 for 5,760).
    const QSize cell(134, 75);
    struct Case {
        const char* id;
        QSize requested;
        QSize answered;
    } cases[] = {
        {"0_0", QSize(0, 0), cell},
        {"0_1", QSize(-5, 300), cell},
        {"0_2", QSize(192, 108), cell},
        {"0_2", QSize(192, 500), cell},
        {"0_2", QSize(67, 100), QSize(67, 37)},    // the aspect kept
        {"0_0", QSize(100000, 100000), cell},      // never above the cell's own size
        {"", QSize(0, 0), QSize(100, 100)},
        {"x", QSize(30, 20), QSize(30, 20)},
        {"99999999999_1", QSize(-1, -1), QSize(100, 100)},
        {"-1_-1", QSize(100000, 100000), QSize(134, 100)}, // a stand-in no larger than a cell's image (or 100)
        {"1_0", QSize(0, 7), QSize(100, 7)},
    };
    WydexDisplayCellImageProvider provider(std::make_shared<WydexDisplayCellImageProvider::Link>());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.requested.width()) + "x" +
                     std::to_string(c.requested.height()));
        QSize size;
        const QPixmap pixmap = page.ui->GetCellPixmap(QString::fromLatin1(c.id), &size, c.requested);
        EXPECT_EQ(pixmap.size(), c.answered);
        EXPECT_EQ(size, c.answered);
        // Without a page the provider still answers, with a small transparent stand-in.
        const QPixmap alone = provider.requestPixmap(QString::fromLatin1(c.id), nullptr, c.requested);
        EXPECT_FALSE(alone.isNull());
        EXPECT_LE(alone.width(), 100);
        EXPECT_LE(alone.height(), 100);
    }
    page.ui->stopArrange();
    QSize size;
    EXPECT_EQ(page.ui->GetCellPixmap(QStringLiteral("0_0"), &size, QSize()).size(), QSize(100, 100));
}

TEST(WydexArrangeTest, EachCellImageShowsItsOwnDisplayAndKeepsIt)
{
    KxTest::GuiApplication application;
    for (const char* fixture : {"groups-row.json", "groups-square.json"}) {
        SCOPED_TRACE(fixture);
        ArrangePage page(fixture);
        page.QuickSetup();
        // A window of its own colour over each display's area of the surface.
        const QList<SLSDisplayModel*> cells = page.ui->Composition()->Cells();
        std::vector<std::unique_ptr<QQuickWindow>> windows;
        std::vector<QRgb> colours;
        for (int i = 0; i < cells.size(); ++i) {
            const QRgb colour = qRgb(40 + 50 * i, 200 - 40 * i, (90 * i) % 256);
            auto window = std::make_unique<QQuickWindow>();
            window->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            window->setColor(QColor(colour));
            window->setGeometry(page.ui->Composition()->x() + cells[i]->x(), page.ui->Composition()->y() + cells[i]->y(),
                                cells[i]->width(), cells[i]->height());
            window->show();
            windows.push_back(std::move(window));
            colours.push_back(colour);
        }
        auto centre = [&](int i) {
            return QPoint(page.ui->Composition()->x() + cells[i]->x() + cells[i]->width() / 2,
                          page.ui->Composition()->y() + cells[i]->y() + cells[i]->height() / 2);
        };
        // Waits grab the whole surface, the size of the grab the cell images
        // view: the reader's reuse of its buffer runs while they are held.
        const QRect surface(page.ui->Composition()->x(), page.ui->Composition()->y(),
                            page.ui->Composition()->width(), page.ui->Composition()->height());
        auto onScreen = [&](const std::vector<QRgb>& wanted) {
            const QImage whole = Platform::GrabScreenArea(surface.x(), surface.y(), surface.width(), surface.height());
            for (int i = 0; i < cells.size(); ++i) {
                const QPoint at = centre(i) - surface.topLeft();
                if (whole.pixel(at) != wanted[i])
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return onScreen(colours); }));

        page.ui->startArrange();
        ASSERT_TRUE(page.ui->Arranging());
        auto cellImageId = [&](int i) {
            return QString::number(cells[i]->row()) + "_" + QString::number(cells[i]->col());
        };
        auto middle = [](const QPixmap& pixmap) {
            return pixmap.toImage().pixel(pixmap.width() / 2, pixmap.height() / 2);
        };
        std::vector<QPixmap> held;
        for (int i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE("cell " + std::to_string(cells[i]->row()) + "_" + std::to_string(cells[i]->col()));
            const QPixmap pixmap = page.ui->GetCellPixmap(cellImageId(i), nullptr, QSize());
            // The cell's size in the page's grid at its widest (400).
            const int surfaceWidth = page.ui->Composition()->width();
            auto shown = [&](int side) { return (side * 400 + surfaceWidth - 1) / surfaceWidth; };
            ASSERT_EQ(pixmap.size(), QSize(shown(cells[i]->width()), shown(cells[i]->height())));
            EXPECT_EQ(middle(pixmap), colours[i]);
            held.push_back(pixmap);
        }
        // The screen changes while arranging: the grabs of the wait, of the
        // same size, leave both the page's images and the documents' alone.
        std::vector<QRgb> next;
        for (int i = 0; i < cells.size(); ++i) {
            next.push_back(qRgb(255 - qRed(colours[i]), 255 - qGreen(colours[i]), 255 - qBlue(colours[i])));
            windows[static_cast<std::size_t>(i)]->setColor(QColor(next.back()));
        }
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return onScreen(next); }));
        for (int i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(middle(held[static_cast<std::size_t>(i)]), colours[i]);
            EXPECT_EQ(middle(page.ui->GetCellPixmap(cellImageId(i), nullptr, QSize())), colours[i]);
        }
        // Arrange mode ends and starts again, the page keeping the reader's
        // memory: the pixmaps the documents still hold keep what they showed.
        page.ui->stopArrange();
        for (int i = 0; i < cells.size(); ++i)
            EXPECT_EQ(middle(held[static_cast<std::size_t>(i)]), colours[i]);
        page.ui->startArrange();
        for (int i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(middle(held[static_cast<std::size_t>(i)]), colours[i]);
            EXPECT_EQ(middle(page.ui->GetCellPixmap(cellImageId(i), nullptr, QSize())), next[i]);
        }
        page.ui->stopArrange();
    }
}

// The screen reader's memory is as large as the surface: the page's hide,
// unload or destruction lets it go. A page destroyed without Unload leaves its models behind,
// and what the documents still call on them reaches nothing.
TEST(WydexArrangeTest, EveryWayOutOfThePageLetsTheGrabGoAndLeftModelsCallNothing)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* name;
        std::function<void(ArrangePage&)> leave;
    } cases[] = {
        {"the page hidden", [](ArrangePage& p) { p.ui->Hide(Foundations::LauncherShell); }},
        {"the host's exit", [](ArrangePage& p) { p.ui->Unload(Foundations::LauncherShell); }},
        {"the page destroyed", [](ArrangePage& p) { p.ui.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int releases = 0;
        ArrangePage page("groups-row.json", [&releases](Services& s) { s.releases = &releases; });
        page.QuickSetup();
        page.ui->startArrange();
        ASSERT_TRUE(page.ui->Arranging());
        const QPointer<WydexAppModel> model = page.ui->Model();
        const QPointer<SLSSurfaceModel> composition = page.ui->Composition();
        const QPointer<SLSSurfaceModel> scratchpad = page.ui->Scratchpad();
        const int before = releases;
        c.leave(page);
        EXPECT_GT(releases, before);
        if (page.ui)
            continue;
        ASSERT_TRUE(model && composition && scratchpad);
        model->startArrange();
        model->stopArrange();
        model->doRetry();
        model->doSimpleWydex();
        model->doDestroySLS();
        composition->slsDisplayClicked(0, 0);
        scratchpad->slsDisplayClicked(0, 1);
        EXPECT_TRUE(TaskBarVisible());
        delete model.data();
        delete composition.data();
        delete scratchpad.data();
    }
}

TEST(WydexArrangeTest, WorkQueuedByPauseNeverRunsOnAnUnloadedPage)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* name;
        std::function<void(WydexUI&)> queue;
    } cases[] = {
        {"pause", [](WydexUI& ui) { ui.Pause(); }},
        {"pause and unpause", [](WydexUI& ui) {
             ui.Pause();
             ui.Unpause();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangePage page("groups-row.json");
        page.QuickSetup();
        page.ui->startArrange();
        c.queue(*page.ui);
        page.ui->Unload(Foundations::LauncherShell);
        page.ui.reset();
        // The queued work and the models' deferred deletion come due.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(TaskBarVisible());
    }
}

TEST(WydexArrangeTest, ATaskBarAlreadyHiddenStaysHidden)
{
    KxTest::GuiApplication application;
    {
        ArrangePage page("groups-row.json");
        page.QuickSetup();
        Platform::ShowWindow(Platform::kTaskBarWindow, Platform::SW_HIDE);
        ASSERT_FALSE(TaskBarVisible());
        struct Case {
            const char* name;
            std::function<void(ArrangePage&)> leave;
        } cases[] = {
            {"stop", [](ArrangePage& p) { p.ui->stopArrange(); }},
            {"pause", [](ArrangePage& p) {
                 p.ui->Pause();
                 p.ui->Unpause();
                 QCoreApplication::sendPostedEvents();
             }},
            {"the host's exit", [](ArrangePage& p) {
                 p.ui->Unload(Foundations::LauncherShell);
                 p.ui.reset();
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            page.ui->startArrange();
            ASSERT_TRUE(page.ui->Arranging());
            c.leave(page);
            EXPECT_FALSE(TaskBarVisible());
        }
    }
    // Visible when arrange mode starts: the page's to hide and show again.
    ArrangePage next("groups-row.json");
    ASSERT_TRUE(TaskBarVisible());
    next.QuickSetup();
    next.ui->startArrange();
    EXPECT_FALSE(TaskBarVisible());
    next.ui->stopArrange();
    EXPECT_TRUE(TaskBarVisible());
}

} // namespace
