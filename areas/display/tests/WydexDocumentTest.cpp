// The quick-setup page's documents in a window under the X server, over the
// page's real models filled by the test and a recording page behind them:
// each wizard page with its texts and buttons, the dialogs and what their
// buttons call, arrange mode opened and closed by pointer, a cell clicked by
// pointer reaching the page, the completion grid and the arrange window as
// they are drawn, a surface without a size yet, and a page id the model
// refuses.
#include "areas/display/pages/WydexModels.h"

#include "areas/display/tests/support/WydexDocumentWindow.h"
#include "tests/support/QmlScriptErrors.h"
#include "tests/support/QmlTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/XInput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QAccessible>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

static void InitWydexDocuments()
{
    Q_INIT_RESOURCE(Wydex);
}

namespace {

using UI_Wydex::SLSDisplayModel;
using UI_Wydex::SLSSurfaceModel;
using UI_Wydex::WydexAppModel;
using Page = UI_Wydex::WydexPageIDClass;

// The page behind the models: every call recorded in order.
class RecordingPage : public UI_Wydex::IWydexUI, public UI_Wydex::IWydexControl {
public:
    void doDestroySLS() override { calls.push_back("doDestroySLS"); }
    void doDisableSLS() override { calls.push_back("doDisableSLS"); }
    void doRetry() override { calls.push_back("doRetry"); }
    void doSimpleWydex() override { calls.push_back("doSimpleWydex"); }
    void doComplexWydex() override { calls.push_back("doComplexWydex"); }
    void doInstallComplexWydex() override { calls.push_back("doInstallComplexWydex"); }
    void startArrange() override
    {
        calls.push_back("startArrange");
        if (onStartArrange)
            onStartArrange();
    }
    void stopArrange() override { calls.push_back("stopArrange"); }
    void wydexCellClicked(int row, int col) override
    {
        calls.push_back("cell " + std::to_string(row) + "," + std::to_string(col));
    }
    std::vector<std::string> calls;
    std::function<void()> onStartArrange;
};

// Cell images: a solid green picture of the requested size, each request
// recorded.
class GreenCells : public QQuickImageProvider {
public:
    explicit GreenCells(std::vector<std::pair<QString, QSize>>* requests)
        : QQuickImageProvider(QQuickImageProvider::Pixmap), requests_(requests)
    {
    }
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requested) override
    {
        requests_->push_back({id, requested});
        QPixmap pixmap(requested.width() > 0 ? requested.width() : 10, requested.height() > 0 ? requested.height() : 10);
        pixmap.fill(Qt::green);
        if (size)
            *size = pixmap.size();
        return pixmap;
    }

private:
    std::vector<std::pair<QString, QSize>>* requests_;
};

struct CellPlace {
    int row, col, x, y, width, height;
};

using KxTest::Descendants;

bool IsWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool IsGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }
bool IsBlack(QRgb c) { return qRed(c) < 20 && qGreen(c) < 20 && qBlue(c) < 20; }
// A frame line crosses the point's neighbourhood (two pixels either side,
// across the line: along x when vertical).
bool WhiteNear(const QImage& image, int x, int y, bool vertical)
{
    for (int d = -2; d <= 2; ++d)
        if (IsWhite(vertical ? image.pixel(x + d, y) : image.pixel(x, y + d)))
            return true;
    return false;
}

class WydexDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(user.Available()) << user.Error();
        application = std::make_unique<KxTest::GuiApplication>();
        InitWydexDocuments();
        UI_Wydex::RegisterWydexQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        engine->addImageProvider(QStringLiteral("wydexCellBg"), new GreenCells(&imageRequests));
        model = new WydexAppModel(engine.get(), &page);
        composition = new SLSSurfaceModel(engine.get(), &page);
        scratchpad = new SLSSurfaceModel(engine.get(), &page);
        shell = KxTest::CreateFromQml<QObject>(*engine, KxTest::kWydexShellQml);
        ASSERT_NE(shell, nullptr);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("wydexui"), model);
        context->setContextProperty(QStringLiteral("wydexComposition"), composition);
        context->setContextProperty(QStringLiteral("wydexCompositionScratchpad"), scratchpad);
        context->setContextProperty(QStringLiteral("shell"), shell.get());
        context->setContextProperty(QStringLiteral("launcherWindow"), nullptr);
    }

    // The window, with the page slid in on the page id.
    void Open(int pageId, double dpi = 1)
    {
        model->SetWizardPageId(pageId);
        model->setVisible(false);
        // Right of the surfaces the tests draw, so that the arrange window never covers it.
        window = KxTest::CreateFromQml<QQuickWindow>(*engine, KxTest::WydexPageWindowQml(900), engine->rootContext());
        ASSERT_NE(window, nullptr);
        engine->rootContext()->setContextProperty(QStringLiteral("launcherWindow"), window.get());
        model->setVisible(true);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return window->isExposed() && Find("appPanel"); }));
        // The shell window places itself at its first show: it goes right of
        // the surfaces again.
        window->setPosition(900, 0);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return window->position() == QPoint(900, 0); }));
        window->setProperty("dpi", dpi);
        ASSERT_EQ(window->property("dpi").toDouble(), dpi);
        QQuickItem* root = Find("wydexApp");
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return root->y() == 0 && root->opacity() == 1; }));
    }

    void TearDown() override
    {
        window.reset();
        engine.reset();
        application.reset();
    }

    // Fills both surface models with the cells, at the desktop origin
    // (x, y) and of that size.
    void Fill(int x, int y, int width, int height, const std::vector<CellPlace>& cells)
    {
        for (SLSSurfaceModel* surface : {composition, scratchpad}) {
            QList<QObject*> displays;
            for (const CellPlace& c : cells) {
                SLSDisplayModel::Cell cell;
                cell.row = c.row;
                cell.col = c.col;
                cell.x = c.x;
                cell.y = c.y;
                cell.width = c.width;
                cell.height = c.height;
                displays.push_back(new SLSDisplayModel(surface, cell));
            }
            surface->setDisplays(displays);
            surface->SetGeometry(x, y, width, height);
        }
    }

    QQuickItem* Find(const QString& name, bool visibleOnly = true)
    {
        if (!window)
            return nullptr;
        for (QQuickItem* item : Descendants(window->contentItem()))
            if (item->objectName() == name && (!visibleOnly || item->isVisible()))
                return item;
        return nullptr;
    }
    // The panel's dialog box (the one item with the dialog's own state).
    QQuickItem* Dialog()
    {
        for (QQuickItem* item : Descendants(window->contentItem()))
            if (item->property("focusBeforeShow").isValid() && item->property("dialogButton1Text").isValid())
                return item;
        return nullptr;
    }
    bool DialogShown()
    {
        QQuickItem* dialog = Dialog();
        return dialog && dialog->isVisible();
    }
    std::string Panel(const char* property) { return Find("appPanel")->property(property).toString().toStdString(); }

    // Where the item's centre is on the screen once it settled in its window.
    QPoint Centre(QQuickItem* item, QQuickWindow* of = nullptr)
    {
        return KxTest::SettledCentre(of ? of : window.get(), [item] { return item; }).value_or(QPoint());
    }
    void Click(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return (item = Find(name)) != nullptr; })) << name.toStdString();
        const QPoint point = Centre(item);
        user.Click(point.x(), point.y());
    }
    // A click on the dialog's button (1 or 2).
    void ClickDialogButton(int which)
    {
        Click(QStringLiteral("dialogButton%1").arg(which));
    }
    bool CallsBecome(const std::vector<std::string>& expected)
    {
        return KxTest::WaitWithEvents([&] { return page.calls == expected; }, 10000);
    }
    // The arrange window while one is shown (a closed one is only destroyed
    // later).
    static QQuickWindow* ArrangeWindow()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("slsDesktopWindow") && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }
    QQuickItem* Cell(QQuickItem* under, int row, int col)
    {
        const QString name = QStringLiteral("slsCell_%1_%2").arg(row).arg(col);
        for (QQuickItem* item : Descendants(under))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    // The window as drawn, once it has drawn a frame after the call.
    QImage Grab() { return window->grabWindow(); }

    KxTest::TempMachine machine;
    KxTest::XInput user;
    RecordingPage page;
    std::vector<std::pair<QString, QSize>> imageRequests;
    std::unique_ptr<KxTest::GuiApplication> application;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> shell;
    std::unique_ptr<QQuickWindow> window;
    WydexAppModel* model = nullptr;
    SLSSurfaceModel* composition = nullptr;
    SLSSurfaceModel* scratchpad = nullptr;
};

const char* const kPanels[] = {"createWydexPanel", "wydexCompletePanel", "wydexAlreadyExistsPanel",
                               "wydexErrorRetryPanel", "wydexErrorTyComplexPanel"};

// A 3 x 1 group of 280 x 210 displays (840 x 210, left of the page's window).
const std::vector<CellPlace> kThreeByOne = {{0, 0, 0, 0, 280, 210}, {0, 1, 280, 0, 280, 210}, {0, 2, 560, 0, 280, 210}};

TEST_F(WydexDocument, EachPageShowsItsPanelTextsAndButtons)
{
    struct Case {
        int page;
        bool complex;
        std::vector<const char*> shown;  // buttons shown
        std::vector<const char*> hidden; // buttons of the page hidden
    };
    const Case cases[] = {
        {Page::Pg_CreateWydex, true, {"simpleWydex", "complexWydex"}, {}},
        {Page::Pg_CreateWydex, false, {"simpleWydex"}, {"complexWydex"}},
        {Page::Pg_WydexComplete, true, {"destroyWydex", "slsArrange", "tryComplex"}, {}},
        {Page::Pg_WydexComplete, false, {"destroyWydex", "slsArrange"}, {"tryComplex"}},
        {Page::Pg_WydexAlreadyThere, true, {"destroyWydex2", "tryComplex2"}, {}},
        {Page::Pg_WydexAlreadyThere, false, {"destroyWydex2"}, {"tryComplex2"}},
        {Page::Pg_ErrorRetry, false, {}, {}},
        {Page::Pg_ErrorTryComplex, false, {}, {}},
    };
    KxTest::QmlScriptErrors errors;
    model->SetPageDescription(QStringLiteral("Display group already exists."));
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_CreateWydex));
    EXPECT_EQ(Panel("appTitle"), "Ovrin Wydex");
    EXPECT_EQ(Panel("appDescription"), "Display group already exists.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SCOPED_TRACE(c.complex);
        model->SetComplexWydexVisible(c.complex);
        model->doCleanupCrtPage();
        model->SetWizardPageId(c.page);
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(Find(kPanels[p]) != nullptr, p == c.page) << kPanels[p];
        for (const char* name : c.shown)
            EXPECT_NE(Find(name), nullptr) << name;
        for (const char* name : c.hidden) {
            EXPECT_EQ(Find(name), nullptr) << name;
            EXPECT_NE(Find(name, false), nullptr) << name;
        }
    }

    // The captions the user reads, and the arrange instruction only while arranging.
    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_WydexComplete);
    EXPECT_EQ(Find("slsArrange")->property("caption").toString(), "Arrange Displays");
    EXPECT_EQ(Find("destroyWydex")->property("caption").toString(), "Discard");
    EXPECT_EQ(Find("arrangeInstructLbl")->property("text").toString(), "");
    model->SetWizardPageId(Page::Pg_CreateWydex);
    EXPECT_EQ(Find("simpleWydex")->property("caption").toString(), "Quick Setup");

    // Quick Setup and Advanced Setup by pointer.
    model->SetComplexWydexVisible(true);
    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_CreateWydex);
    Click("simpleWydex");
    ASSERT_TRUE(CallsBecome({"doSimpleWydex"}));
    Click("complexWydex");
    ASSERT_TRUE(CallsBecome({"doSimpleWydex", "doComplexWydex"}));
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
}

// The page unloads: its models go before the document, which reads them no
// more, on whatever page it was.
TEST_F(WydexDocument, TheModelsGoingFirstLeaveNoScriptError)
{
    bool first = true;
    for (int pageId : {Page::Pg_CreateWydex, Page::Pg_WydexComplete, Page::Pg_WydexAlreadyThere,
                       Page::Pg_ErrorRetry, Page::Pg_ErrorTryComplex}) {
        SCOPED_TRACE(pageId);
        if (!first) {
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        first = false;
        KxTest::QmlScriptErrors errors;
        ASSERT_NO_FATAL_FAILURE(Open(pageId));
        delete model;
        delete composition;
        model = nullptr;
        composition = nullptr;
        QCoreApplication::processEvents();
        QQuickItem* root = Find("wydexApp", false);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(KxTest::WaitWithEvents([&] { return !root->isEnabled(); }));
        EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(WydexDocument, DialogButtonsAnswerByThePageShown)
{
    KxTest::QmlScriptErrors errors;
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    ASSERT_FALSE(DialogShown());

    // The discard question: No only closes it; Yes discards on the complete
    // page and disables on the already-there page.
    Click("destroyWydex");
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return DialogShown(); }));
    EXPECT_EQ(Panel("dialogText"), "Are you sure you want to discard the current display group?");
    EXPECT_EQ(Panel("dialogButton1Text"), "Yes");
    EXPECT_EQ(Panel("dialogButton2Text"), "No");
    ClickDialogButton(2);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return !DialogShown(); }));
    EXPECT_TRUE(page.calls.empty());
    Click("destroyWydex");
    ClickDialogButton(1);
    ASSERT_TRUE(CallsBecome({"doDestroySLS"}));
    EXPECT_FALSE(DialogShown());

    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_WydexAlreadyThere);
    Click("destroyWydex2");
    ClickDialogButton(1);
    ASSERT_TRUE(CallsBecome({"doDestroySLS", "doDisableSLS"}));
    page.calls.clear();

    // The error page: Retry only when offered; a new message replaces the
    // dialog's text without a page change.
    model->SetRetryVisible(true);
    model->SetDialogMsg(QStringLiteral("Your display configuration has changed and setup could not be completed. To "
                                       "restart the setup, click Retry."));
    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_ErrorRetry);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return DialogShown(); }));
    EXPECT_EQ(Panel("dialogButton1Text"), "Retry");
    EXPECT_EQ(Panel("dialogButton2Text"), "");
    ClickDialogButton(1);
    ASSERT_TRUE(CallsBecome({"doRetry"}));
    model->SetRetryVisible(false);
    model->SetDialogMsg(QStringLiteral("Your system does not support Ovrin Wydex."));
    model->doCleanupCrtPage();
    model->doRefreshCrtPage();
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return DialogShown(); }));
    EXPECT_EQ(Panel("dialogText"), "Your system does not support Ovrin Wydex.");
    EXPECT_EQ(Find("dialogButton1"), nullptr);
    EXPECT_EQ(Find("dialogButton2"), nullptr);
    page.calls.clear();

    // The try-advanced page: its one way out, or none; and shown again when
    // the page is set to it a second time.
    struct TryCase {
        bool complex, install;
        const char* button;
        std::vector<std::string> calls;
    };
    const TryCase tries[] = {
        {true, true, "Try Advanced Setup", {"doComplexWydex"}},
        {false, true, "Install", {"doInstallComplexWydex"}},
        {false, false, "", {}},
    };
    for (const TryCase& t : tries) {
        SCOPED_TRACE(t.button);
        page.calls.clear();
        model->SetComplexWydexVisible(t.complex);
        model->SetInstallVisible(t.install);
        model->SetDialogMsg(QStringLiteral("A display group could not be created using Quick Setup."));
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            model->doCleanupCrtPage();
            model->SetWizardPageId(Page::Pg_ErrorTryComplex);
            ASSERT_TRUE(KxTest::WaitWithEvents([&] { return DialogShown(); }));
            EXPECT_EQ(Panel("dialogText"), "A display group could not be created using Quick Setup.");
            EXPECT_EQ(Panel("dialogButton1Text"), t.button);
        }
        if (t.calls.empty()) {
            EXPECT_EQ(Find("dialogButton1"), nullptr);
        } else {
            ClickDialogButton(1);
            ASSERT_TRUE(CallsBecome(t.calls));
        }
        model->doCleanupCrtPage();
        model->SetWizardPageId(Page::Pg_CreateWydex);
    }
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
}

TEST_F(WydexDocument, ArrangeToggleOpensTheBlackWindowAndTheModelClosesIt)
{
    KxTest::QmlScriptErrors errors;
    Fill(0, 0, 840, 210, kThreeByOne);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    auto* launcher = window.get();
    EXPECT_FALSE(launcher->property("topMost").toBool());

    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        shell->setProperty("debugMode", debug);
        page.calls.clear();
        Click("slsArrange");
        ASSERT_TRUE(CallsBecome({"startArrange"}));
        QQuickWindow* arrange = ArrangeWindow();
        ASSERT_NE(arrange, nullptr);
        EXPECT_EQ(arrange->geometry(), QRect(0, 0, 840, 210));
        EXPECT_EQ(arrange->color(), QColor(Qt::black));
        EXPECT_EQ(arrange->flags().testFlag(Qt::WindowStaysOnTopHint), !debug);
        EXPECT_EQ(arrange->flags().testFlag(Qt::WindowDoesNotAcceptFocus), !debug);
        EXPECT_TRUE(arrange->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(launcher->property("topMost").toBool());
        EXPECT_EQ(Find("slsArrange")->property("caption").toString(), "Stop Arrangement");
        EXPECT_EQ(Find("arrangeInstructLbl")->property("text").toString(),
                  "Click the box that corresponds to the display lit in blue.");

        // The preference changes while arranging: the launcher follows it
        // again once arrange mode ends.
        shell->setProperty("alwaysOnTop", !debug);
        if (!debug) {
            // The model ends arrange mode (the last display placed).
            emit model->doCancelArrange();
        } else {
            Click("slsArrange");
        }
        ASSERT_TRUE(CallsBecome({"startArrange", "stopArrange"}));
        ASSERT_TRUE(KxTest::WaitWithEvents([] { return ArrangeWindow() == nullptr; }));
        EXPECT_EQ(launcher->property("topMost").toBool(), !debug);
        shell->setProperty("alwaysOnTop", debug);
        EXPECT_EQ(launcher->property("topMost").toBool(), debug);
        EXPECT_EQ(Find("slsArrange")->property("caption").toString(), "Arrange Displays");
    }

    // The model's cancel while arrange mode is off changes nothing; a page
    // change alone does not end arrange mode.
    page.calls.clear();
    emit model->doCancelArrange();
    Click("slsArrange");
    ASSERT_TRUE(CallsBecome({"startArrange"}));
    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_ErrorRetry);
    EXPECT_NE(ArrangeWindow(), nullptr);
    emit model->doCancelArrange();
    ASSERT_TRUE(CallsBecome({"startArrange", "stopArrange"}));
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return ArrangeWindow() == nullptr; }));
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
}

TEST_F(WydexDocument, ArrangeRefusedByThePageLeavesNoArrangeWindow)
{
    KxTest::QmlScriptErrors errors;
    Fill(0, 0, 840, 210, kThreeByOne);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    // The page refuses as it does with a grid it cannot arrange: it cancels at once.
    page.onStartArrange = [this] { emit model->doCancelArrange(); };
    Click("slsArrange");
    ASSERT_TRUE(CallsBecome({"startArrange", "stopArrange"}));
    ASSERT_TRUE(KxTest::WaitWithEvents([] { return ArrangeWindow() == nullptr; }));
    EXPECT_EQ(Find("slsArrange")->property("caption").toString(), "Arrange Displays");
    EXPECT_FALSE(window->property("topMost").toBool());
    page.onStartArrange = nullptr;
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
}

TEST_F(WydexDocument, CellsClickedByPointerReachThePageOnlyWhileTheyTakeClicks)
{
    const std::vector<CellPlace> twoByTwo = {
        {0, 0, 0, 0, 400, 300}, {0, 1, 400, 0, 400, 300}, {1, 0, 0, 300, 400, 300}, {1, 1, 400, 300, 400, 300}};
    Fill(0, 0, 800, 600, twoByTwo);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    QQuickItem* grid = Find("Wydex surface control");
    ASSERT_NE(grid, nullptr);
    QQuickItem* cell01 = Cell(grid, 0, 1);
    QQuickItem* cell10 = Cell(grid, 1, 0);
    ASSERT_NE(cell01, nullptr);
    ASSERT_NE(cell10, nullptr);

    // Not arranging: the grid takes no clicks. The arrange button's click,
    // which reaches the page, comes after it through the X server.
    QPoint at = Centre(cell01);
    user.Click(at.x(), at.y());
    Click("slsArrange");
    ASSERT_TRUE(CallsBecome({"startArrange"}));

    // Arranging (the page makes the grid clickable): a click reaches the page.
    composition->SetClickable(true);
    at = Centre(cell10);
    user.Click(at.x(), at.y());
    ASSERT_TRUE(CallsBecome({"startArrange", "cell 1,0"}));

    // A cell already chosen takes no click; the others still do.
    composition->SetCellClickable(false, 1, 0);
    user.Click(at.x(), at.y());
    at = Centre(cell01);
    user.Click(at.x(), at.y());
    ASSERT_TRUE(CallsBecome({"startArrange", "cell 1,0", "cell 0,1"}));

    // The accessible names and role of the cells.
    for (const CellPlace& c : twoByTwo) {
        QQuickItem* cell = Cell(grid, c.row, c.col);
        QQuickItem* area = cell->childItems().back();
        QObject* accessible = nullptr;
        for (QObject* child : area->children())
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached")
                accessible = child;
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->property("role").toInt(), QAccessible::Button);
        EXPECT_EQ(accessible->property("name").toString(), QStringLiteral(" cell: (%1, %2)").arg(c.row).arg(c.col));
        EXPECT_EQ(accessible->property("description").toString(), "cell in the Wydex configuration");
    }
}

// Without a window manager nothing keeps the settings window above the
// arrange window that covers it: the page raises it, so that the grid still
// takes the user's clicks.
TEST_F(WydexDocument, TheGridStaysReachableOverAnArrangeWindowThatCoversIt)
{
    Fill(900, 0, 1000, 900, {{0, 0, 900, 0, 500, 900}, {0, 1, 1400, 0, 500, 900}});
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    QQuickItem* grid = Find("Wydex surface control");
    ASSERT_NE(grid, nullptr);
    QQuickItem* cell = Cell(grid, 0, 1);
    ASSERT_NE(cell, nullptr);
    const QPoint at = Centre(cell);

    Click("slsArrange");
    ASSERT_TRUE(CallsBecome({"startArrange"}));
    QQuickWindow* arrange = nullptr;
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return (arrange = ArrangeWindow()) != nullptr && arrange->isExposed(); }));
    ASSERT_TRUE(arrange->geometry().contains(window->geometry())) << "the arrange window covers the settings window";

    composition->SetClickable(true);
    user.Click(at.x(), at.y());
    ASSERT_TRUE(CallsBecome({"startArrange", "cell 0,1"}));
}

TEST_F(WydexDocument, CompletionGridIsAScaledMapOfTheSurfaceAtAnyDpi)
{
    // 3 x 1 at DPI 1 and 1.5; the middle display chosen (its image shown),
    // the others still clickable.
    for (double dpi : {1.0, 1.5}) {
        SCOPED_TRACE(dpi);
        imageRequests.clear();
        Fill(0, 0, 840, 210, kThreeByOne);
        ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete, dpi));
        composition->SetClickable(true);
        composition->SetCellImage(QStringLiteral("image://wydexCellBg/0_1"), 0, 1);
        composition->SetCellClickable(false, 0, 1);
        QQuickItem* grid = Find("Wydex surface control");
        ASSERT_NE(grid, nullptr);
        // At most 400 wide, the surface's aspect ratio, 20 right of the column.
        ASSERT_EQ(grid->width(), 400);
        EXPECT_EQ(grid->height(), 100);
        EXPECT_DOUBLE_EQ(grid->property("slsScale").toDouble(), 400.0 / 840);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return !imageRequests.empty(); }));
        EXPECT_EQ(imageRequests.back().first, "0_1");
        EXPECT_EQ(imageRequests.back().second, QSize(133, 100)) << "requested at the cell's size";

        Centre(grid); // laid out and drawn
        const QRectF rect = grid->mapRectToScene(QRectF(20, 0, 400, 100));
        QImage image;
        ASSERT_TRUE(KxTest::WaitWithEvents([&] {
            image = Grab();
            const int midY = static_cast<int>(rect.center().y());
            const int x1 = static_cast<int>(rect.left() + rect.width() / 6);
            const int x2 = static_cast<int>(rect.left() + rect.width() / 2);
            const int x3 = static_cast<int>(rect.left() + rect.width() * 5 / 6);
            return WhiteNear(image, static_cast<int>(rect.left()), midY, true) &&
                   WhiteNear(image, x1, static_cast<int>(rect.top()), false) &&
                   WhiteNear(image, static_cast<int>(rect.left() + rect.width() / 3), midY, true) &&
                   !IsWhite(image.pixel(x1, midY)) && !IsGreen(image.pixel(x1, midY)) &&
                   IsGreen(image.pixel(x2, midY)) && !IsGreen(image.pixel(x3, midY));
        })) << "grid at " << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        // Scaled with the window: 400 units wide in window pixels.
        EXPECT_NEAR(rect.width(), 400 * dpi, 1);
        window.reset();
    }
}

TEST_F(WydexDocument, ArrangeWindowIsBlackWithOneBlueCellAtScaleOne)
{
    // A 2 x 2 surface at (40, 100) of the screen; the display placed now is (1, 0).
    const std::vector<CellPlace> twoByTwo = {
        {0, 0, 0, 0, 400, 300}, {0, 1, 400, 0, 400, 300}, {1, 0, 0, 300, 400, 300}, {1, 1, 400, 300, 400, 300}};
    Fill(40, 100, 800, 600, twoByTwo);
    scratchpad->SetCellHighlighted(true, 1, 0);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    Click("slsArrange");
    ASSERT_TRUE(CallsBecome({"startArrange"}));
    QQuickWindow* arrange = ArrangeWindow();
    ASSERT_NE(arrange, nullptr);
    EXPECT_EQ(arrange->geometry(), QRect(40, 100, 800, 600));
    auto* control = arrange->findChild<QQuickItem*>(QStringLiteral("Wydex arrange prompter"));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(KxTest::WaitWithEvents([&] { return control->property("slsScale").toDouble() == 1.0; }))
        << control->property("slsScale").toDouble() << " " << control->width();

    // What the X screen shows over the surface.
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    const auto blueOnlyAt = [&](const QRect& blue) {
        for (int y = 20; y < 600; y += 37)
            for (int x = 20; x < 800; x += 41) {
                const QRgb c = shot.pixel(x, y);
                if (blue.contains(x, y) ? !IsBlue(c) : !IsBlack(c))
                    return false;
            }
        // Frames are transparent: the cell's edge is blue, its neighbour's black.
        return IsBlue(shot.pixel(2, 302)) && IsBlue(shot.pixel(397, 597)) && IsBlack(shot.pixel(402, 302)) &&
               IsBlack(shot.pixel(2, 297));
    };
    ASSERT_TRUE(KxTest::WaitWithEvents([&] {
        arrange->update();
        shot = screen->grabWindow(0, 40, 100, 800, 600).toImage();
        return shot.size() == QSize(800, 600) && blueOnlyAt(QRect(0, 300, 400, 300));
    }));

    // The next display lit: the window follows the model.
    scratchpad->SetCellHighlighted(false, 1, 0);
    scratchpad->SetCellHighlighted(true, 0, 1);
    ASSERT_TRUE(KxTest::WaitWithEvents([&] {
        arrange->update();
        shot = screen->grabWindow(0, 40, 100, 800, 600).toImage();
        for (int y = 20; y < 600; y += 53)
            for (int x = 20; x < 800; x += 59) {
                const bool blue = x >= 400 && y < 300;
                if (blue ? !IsBlue(shot.pixel(x, y)) : !IsBlack(shot.pixel(x, y)))
                    return false;
            }
        return true;
    }));
}

TEST_F(WydexDocument, SurfaceWithoutASizeDrawsOnlyItsOutlineQuietly)
{
    KxTest::QmlScriptErrors errors;
    std::vector<QString> warnings;
    // Every warning of the page's documents, not only script errors.
    static std::vector<QString>* sink = nullptr;
    sink = &warnings;
    static QtMessageHandler chained = nullptr;
    chained = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("qrc:/Qml/")) || message.contains(QLatin1String("NaN")))
            sink->push_back(message);
        if (chained)
            chained(type, context, message);
    });

    // Cells but no size yet (the models before a group is drawn), and
    // later a size of 0 after one was drawn.
    Fill(0, 0, 0, 0, kThreeByOne);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_WydexComplete));
    QQuickItem* grid = Find("Wydex surface control");
    ASSERT_NE(grid, nullptr);
    const auto finiteEverywhere = [&] {
        for (QQuickItem* item : Descendants(window->contentItem()))
            if (!std::isfinite(item->x()) || !std::isfinite(item->y()) || !std::isfinite(item->width()) ||
                !std::isfinite(item->height()))
                return false;
        return std::isfinite(grid->property("slsScale").toDouble());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(grid->height(), 0);
        EXPECT_EQ(Cell(grid, 0, 0), nullptr) << "no cell is drawn";
        EXPECT_TRUE(finiteEverywhere());
        QQuickItem* outline = nullptr;
        for (QQuickItem* item : Descendants(grid))
            if (item->objectName() == "slsSurfaceOutline")
                outline = item;
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(outline->width(), grid->width());

        // Arrange mode over it: a window of the size of one without a surface.
        page.calls.clear();
        Click("slsArrange");
        ASSERT_TRUE(CallsBecome({"startArrange"}));
        QQuickWindow* arrange = ArrangeWindow();
        ASSERT_NE(arrange, nullptr);
        EXPECT_EQ(arrange->size(), QSize(860, 600));
        for (QQuickItem* item : Descendants(arrange->contentItem()))
            EXPECT_TRUE(std::isfinite(item->width()) && std::isfinite(item->height()));
        Click("slsArrange");
        ASSERT_TRUE(CallsBecome({"startArrange", "stopArrange"}));

        // A group drawn, then its size gone again.
        composition->SetGeometry(0, 0, 840, 210);
        ASSERT_TRUE(KxTest::WaitWithEvents([&] { return grid->height() == 100 && Cell(grid, 0, 2); }));
        composition->SetGeometry(0, 0, 0, 0);
        scratchpad->SetGeometry(0, 0, 0, 0);
    }
    window.reset();
    qInstallMessageHandler(chained);
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
    QStringList all;
    for (const QString& w : warnings)
        all << w;
    EXPECT_TRUE(all.isEmpty()) << all.join('\n').toStdString();
}

TEST_F(WydexDocument, APageIdOutsideTheFivePagesFromQmlBreaksNothing)
{
    KxTest::QmlScriptErrors errors;
    model->SetDialogMsg(QStringLiteral("A display group could not be created using Quick Setup."));
    model->SetComplexWydexVisible(true);
    ASSERT_NO_FATAL_FAILURE(Open(Page::Pg_ErrorTryComplex));
    ASSERT_TRUE(KxTest::WaitWithEvents([&] { return DialogShown(); }));
    for (int id : {9, -1, 5}) {
        SCOPED_TRACE(id);
        QQmlExpression write(engine->rootContext(), nullptr, QStringLiteral("wydexui.wizardPageId = %1").arg(id));
        write.evaluate();
        EXPECT_FALSE(write.hasError()) << write.error().toString().toStdString();
        // Kept as written, with no panel shown and the dialog's buttons doing nothing.
        EXPECT_EQ(model->wizardPageId(), id);
        for (const char* panel : {"createWydexPanel", "wydexCompletePanel", "wydexAlreadyExistsPanel",
                                  "wydexErrorRetryPanel", "wydexErrorTyComplexPanel"}) {
            QQuickItem* item = Find(panel, false);
            ASSERT_NE(item, nullptr) << panel;
            EXPECT_FALSE(item->isVisible()) << panel;
        }
        // A click reaches no page: the call below is the only one recorded.
        if (DialogShown())
            ClickDialogButton(1);
    }
    // The page still works: its dialog's button answers.
    model->SetComplexWydexVisible(false);
    model->SetInstallVisible(true);
    model->doCleanupCrtPage();
    model->SetWizardPageId(Page::Pg_ErrorTryComplex);
    ClickDialogButton(1);
    ASSERT_TRUE(CallsBecome({"doInstallComplexWydex"}));
    EXPECT_TRUE(errors.All().isEmpty()) << errors.All().join('\n').toStdString();
}

} // namespace
