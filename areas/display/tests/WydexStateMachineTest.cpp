// The quick-setup page's state machine over a fake of the services it
// calls: every (state, event, answers) as one table to the state, the page
// id and texts, the order of the page's signals and the service calls; a
// failing creation reaching the retry page in one step without the machine
// being entered twice; events posted from inside an action run after it, in
// order. Then the models' own rules and the cell images as the documents
// ask for them.
#include "areas/display/pages/WydexUI.h"

#include "core/base/EventIds.h"
#include "core/host/Foundations.h"
#include "tests/support/QmlTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace UI_Wydex;
using Strings = std::vector<std::string>;

// The defaults describe a machine on which quick setup works: supported, no group yet, enough
// displays, and a creation that returns index 1 on adapter 0. A case changes just the fields it is
// about, so what differs from these values is what it tests.
struct Answers {
    bool supported = true;
    bool enabled = false;
    bool enoughDisplays = true;
    bool easy = true;
    int enableIndex = 1; // -1: the creation fails
    int enableAdapter = 0;
    // Decides how Discard undoes the group: true leads to DeleteWydex, false to DisableWydex,
    // since a group the page merely enabled again was there before it.
    bool created = true;
    bool groupPresent = true; // WydexOK
    bool removals = true;     // the driver takes a Delete or Disable
    bool pellor = false;
    bool admin = true;
    bool installAvailable = true;
    int productType = 1;
};

// Answers as set; records the calls that change something, and the deepest
// nesting of the machine seen from inside a call.
class FakeServices : public WydexServices {
public:
    // Both references point into the Page that owns the fake. A step can therefore change an
    // answer while the page is showing, and the next service call already gives the new one.
    FakeServices(Answers& answers, Strings& log) : a(answers), log_(log) {}

    bool IsWydexSupported() override { return Seen(a.supported); }
    bool IsWydexEnabled() override { return Seen(a.enabled); }
    bool IsEnoughDisplaysForWydex() override { return Seen(a.enoughDisplays); }
    bool IsEasyWydexAvailable(int) override { return Seen(a.easy); }
    // The call is logged before the hook runs, so whatever the hook sets off stands after
    // "EnableWydex(0)" in the log. Seen is called for its depth reading alone; its answer is
    // dropped.
    int EnableWydex(int mode, Runtime::WydexEnableResult* result) override
    {
        Seen(true);
        log_.push_back("EnableWydex(" + std::to_string(mode) + ")");
        // Runs while the creation has not returned yet, which lets a test raise events from the
        // middle of the machine's action.
        if (onEnable)
            onEnable();
        // A failed creation leaves the result untouched, so the page has to go by the returned -1
        // and not by what the structure holds. A null result is accepted.
        if (result && a.enableIndex != -1)
            *result = {a.enableIndex, a.enableAdapter, a.created};
        return a.enableIndex;
    }
    // Adapter first, then index: the default answers give "DeleteWydex(0,1)". The two values
    // differ, so exchanging them would change the log.
    bool DeleteWydex(int adapter, int index) override
    {
        log_.push_back("DeleteWydex(" + std::to_string(adapter) + "," + std::to_string(index) + ")");
        return a.removals;
    }
    bool DisableWydex(int adapter, int index) override
    {
        log_.push_back("DisableWydex(" + std::to_string(adapter) + "," + std::to_string(index) + ")");
        return a.removals;
    }
    // Logged without numbers, which keeps disabling a group that was there before the page apart
    // from undoing the one the page enabled itself.
    bool DisableWydex() override
    {
        log_.push_back("DisableWydex()");
        return a.removals;
    }
    bool RearrangeWydex(int, std::vector<Runtime::TopologyDisplay>) override { return true; }
    // Answers for the index EnableWydex handed out. If the page asked about another index, the
    // group would count as gone and the case would end on the error page.
    bool WydexOK(int index) override { return Seen(a.groupPresent && index == a.enableIndex); }
    std::vector<Runtime::DesktopTopology> GetTopology() override { return {}; }
    bool IsComponentAvailable(int) override { return a.installAvailable; }
    bool IsDebug() override { return false; }
    bool IsUserAdmin() override { return a.admin; }
    int GetProductType() override { return a.productType; }
    QString GetPellorPath() override { return a.pellor ? QStringLiteral("/opt/Pellor/Pellor.exe") : QString(); }
    // Both programs share one path, so a.pellor alone decides whether Advanced Setup finds
    // something to start.
    QString GetWydexProPath() override { return GetPellorPath(); }
    void PostShowRequest(int shell, int application) override
    {
        log_.push_back("PostShowRequest(" + std::to_string(shell) + "," + std::to_string(application) + ")");
    }
    void PostEvent(std::uint32_t id, Platform::WParam w, Platform::LParam l) override
    {
        // Just large enough for the longest text: 12 characters up to "0x", 8 hex digits, two
        // numbers of up to 20 characters, two commas, the bracket and the terminator make 64. A
        // longer format needs a larger buffer.
        char text[64];
        std::snprintf(text, sizeof text, "PostEvent(0x%x,%lld,%lld)", id, static_cast<long long>(w),
                      static_cast<long long>(l));
        log_.push_back(text);
    }
    bool StartProgram(const QString& path, const QStringList& arguments) override
    {
        // Path and arguments are joined with spaces into one entry, so the table can compare the
        // whole command line as a single string.
        log_.push_back("Start(" + (QStringList{path} + arguments).join(' ').toStdString() + ")");
        return true;
    }
    std::optional<Platform::Hwnd> FindTaskBar() override { return std::nullopt; }

    // Null until Page has built the WydexUI, because the fake must exist before the page that
    // takes it. Calls made during construction are answered but not measured.
    WydexUI* page = nullptr;
    // 0 means no measured call came from inside the machine, 1 that it came from a single run. 2
    // would mean the machine was entered again while it was running.
    int deepest = 0;
    std::function<void()> onEnable;

private:
    // Passes the answer through unchanged and keeps the largest depth met. The depth has to be
    // read here, during the call, because it is back at 0 once the machine has finished.
    bool Seen(bool answer)
    {
        if (page)
            deepest = std::max(deepest, page->MachineDepth());
        return answer;
    }
    Answers& a;
    Strings& log_;
};

// A page over the fake, shown in the launcher, its signals in the log.
struct Page {
    // Builds the page in the order its parts need: the fake first, then the page that takes it
    // over, then the link back from fake to page. The signals are connected after ConnectModel, so
    // nothing emitted during that call reaches the log.
    explicit Page(const Answers& initial) : answers(initial)
    {
        auto fake = std::make_unique<FakeServices>(answers, log);
        // Taken before the move, which leaves the unique_ptr empty. The raw pointer stays valid as
        // long as ui owns the fake.
        services = fake.get();
        ui = std::make_unique<WydexUI>(std::move(fake));
        services->page = ui.get();
        EXPECT_EQ(ui->ConnectModel(nullptr, Foundations::LauncherShell), 0);
        WydexAppModel* m = ui->Model();
        QObject::connect(m, &WydexAppModel::doCleanupCrtPage, [this] { log.push_back("cleanup"); });
        QObject::connect(m, &WydexAppModel::doRefreshCrtPage, [this] { log.push_back("refresh"); });
        QObject::connect(m, &WydexAppModel::doCancelArrange, [this] { log.push_back("cancelArrange"); });
        // The id is read from the model while the signal runs, so the entry also shows that the
        // new value was stored before the signal went out.
        QObject::connect(m, &WydexAppModel::wizardPageIdChanged,
                         [this, m] { log.push_back("page " + std::to_string(m->wizardPageId())); });
    }
    // Unloads while log and answers still exist, because signals raised on the way out run lambdas
    // that write to this Page.
    ~Page() { ui->Unload(Foundations::LauncherShell); }

    // Turns a step's name into what a user or the system would do. "group gone", "group on" and
    // "fewer displays" change an answer and raise no event, so the page notices them at the next
    // step that makes it ask. An unknown name fails the test, so a misspelt step cannot pass as
    // one without effect.
    void Step(const std::string& step)
    {
        if (step == "show")
            ui->Show(Foundations::LauncherShell);
        else if (step == "hide")
            ui->Hide(Foundations::LauncherShell);
        else if (step == "quick")
            ui->Model()->doSimpleWydex();
        else if (step == "retry")
            ui->Model()->doRetry();
        else if (step == "discard")
            ui->Model()->doDestroySLS();
        else if (step == "disable")
            ui->Model()->doDisableSLS();
        else if (step == "advanced")
            ui->Model()->doComplexWydex();
        else if (step == "install")
            ui->Model()->doInstallComplexWydex();
        else if (step == "display") {
            // Calls the handler directly instead of going through an event loop, with the page as
            // the last member, so the machine has finished with the event when Step returns.
            EventArgs args{WM_DISPLAYCHANGE_GROUPED, 0, 0, ui.get()};
            WydexUI::OnEvent(&args);
        } else if (step == "group gone")
            answers.groupPresent = false;
        else if (step == "group on")
            answers.enabled = true;
        else if (step == "fewer displays")
            answers.enoughDisplays = false;
        else
            ADD_FAILURE() << "unknown step " << step;
    }

    // Declared before ui and therefore destroyed after it: the fake inside ui holds references to
    // answers and log until its end.
    Answers answers;
    Strings log;
    FakeServices* services = nullptr;
    std::unique_ptr<WydexUI> ui;
};

// The message of the St_SLSError cases in the table. It also remains in dialogMsg after Retry,
// when the page is already the invitation.
const std::string kConfigurationChanged = WydexText::ConfigurationChanged;

// Each case gets a new page, is brought to its starting point by the before steps, and is then
// judged by the checked steps alone: the state, what the model shows, and the exact order of
// signals and service calls.
TEST(WydexStateMachineTest, EveryStateAndEventAsOneTable)
{
    KxTest::GuiApplication application;
    struct Case {
        const char* name;
        Answers answers;
        Strings before; // steps whose log is not checked
        Strings steps;  // the steps checked
        int state;
        // In the table 0 is the invitation, 1 the completion, 2 the existing group, 3 the errors
        // and 4 the failed quick setup. Waiting and removing keep the page that was showing, and
        // so does hiding: St_None appears with page 1 or 0, depending on where the page was left.
        int page;
        // False in the cases where trying again cannot help as things stand: no support, or too
        // few displays.
        bool retry;
        std::string description;
        std::string message;
        Strings log;
    };
    Answers unsupported;
    unsupported.supported = false;
    Answers already;
    already.enabled = true;
    Answers fewDisplays;
    fewDisplays.enoughDisplays = false;
    // Two GPUs show up here as nothing more than easy setup not being available. The three
    // variants below copy this and change one further answer, which selects the text on page 4.
    Answers twoGpus;
    twoGpus.easy = false;
    Answers twoGpusPellor = twoGpus;
    twoGpusPellor.pellor = true;
    Answers twoGpusWorkstation = twoGpus;
    twoGpusWorkstation.productType = 2;
    // The component can still be installed, but not by this user, so the text falls back to the
    // plain failure without an offer to install.
    Answers twoGpusUser = twoGpus;
    twoGpusUser.admin = false;
    Answers fine;
    Answers failing;
    failing.enableIndex = -1;
    // Index 4 on adapter 1 differs from the defaults, so "DisableWydex(1,4)" proves that Discard
    // uses what the creation returned.
    Answers reEnabled;
    reEnabled.created = false;
    reEnabled.enableIndex = 4;
    reEnabled.enableAdapter = 1;
    Answers pellor;
    pellor.pellor = true;
    Answers refusing;
    refusing.removals = false;
    Answers alreadyRefusing = already;
    alreadyRefusing.removals = false;
    const std::string completion = WydexText::Completion().toStdString();
    const std::string invitation = WydexText::Invitation().toStdString();

    // Read in sequence, the cases follow one session. "show" runs the checks and logs "cleanup",
    // "page 0"; "quick" logs "EnableWydex(0)" and stays on page 0 in St_WaitingForSLSCreate;
    // "display" finds the group and logs "cleanup", "page 1"; "discard" logs "cancelArrange",
    // "DeleteWydex(0,1)" and waits in St_SLSRemove for the next display change.
    const Case cases[] = {
        {"no GPU can group displays", unsupported, {}, {"show"}, St_SLSNotSupported, 3, false, "",
         WydexText::NotSupported, {"cleanup", "page 3"}},
        {"a group exists", already, {}, {"show"}, St_SLSAlreadyOn, 2, true, WydexText::AlreadyExists, "",
         {"cleanup", "page 2"}},
        {"too few displays", fewDisplays, {}, {"show"}, St_NotEnoughDisplays, 3, false, "",
         WydexText::NotEnoughDisplays, {"cleanup", "page 3"}},
        {"two GPUs, advanced program present", twoGpusPellor, {}, {"show"}, St_EasyNotOK, 4, true, "",
         WydexText::TryAdvanced, {"cleanup", "page 4"}},
        {"two GPUs, install offered", twoGpus, {}, {"show"}, St_EasyNotOK, 4, true, "",
         "A display group could not be created using Quick Setup. Install Velar Additional Settings to try "
         "Advanced Setup instead.",
         {"cleanup", "page 4"}},
        {"two GPUs, install offered on a workstation", twoGpusWorkstation, {}, {"show"}, St_EasyNotOK, 4, true, "",
         "A display group could not be created using Quick Setup. Install Stelo Advanced Settings to try "
         "Advanced Setup instead.",
         {"cleanup", "page 4"}},
        {"two GPUs, no install for a user", twoGpusUser, {}, {"show"}, St_EasyNotOK, 4, true, "",
         WydexText::QuickSetupFailed, {"cleanup", "page 4"}},
        {"the invitation", fine, {}, {"show"}, St_SLSCreate, 0, true, invitation, "", {"cleanup", "page 0"}},
        {"quick setup waits for the display change", fine, {"show"}, {"quick"}, St_WaitingForSLSCreate, 0, true,
         invitation, "", {"EnableWydex(0)"}},
        {"the display change shows the group", fine, {"show", "quick"}, {"display"}, St_SLSComplete, 1, true,
         completion, "", {"cleanup", "page 1"}},
        {"a failing creation lands on Retry at once", failing, {"show"}, {"quick"}, St_SLSError, 3, true, "",
         kConfigurationChanged, {"EnableWydex(0)", "cleanup", "page 3"}},
        {"the error page ignores display changes", failing, {"show", "quick"}, {"display", "display"}, St_SLSError,
         3, true, "", kConfigurationChanged, {}},
        // The invitation leaves the error page's message for the documents to hide.
        {"Retry from the error page", failing, {"show", "quick"}, {"retry"}, St_SLSCreate, 0, true, invitation,
         kConfigurationChanged, {"cleanup", "page 0"}},
        {"a second error page refreshes the first", failing, {"show", "quick", "fewer displays"}, {"retry"},
         St_NotEnoughDisplays, 3, false, "", WydexText::NotEnoughDisplays, {"cleanup", "refresh"}},
        {"the group gone while waiting", fine, {"show", "quick", "group gone"}, {"display"}, St_SLSError, 3, true,
         "", kConfigurationChanged, {"cleanup", "page 3"}},
        {"the group gone from the completion page", fine, {"show", "quick", "display", "group gone"}, {"display"},
         St_SLSError, 3, true, "", kConfigurationChanged, {"cancelArrange", "cleanup", "page 3"}},
        {"the group still there", fine, {"show", "quick", "display"}, {"display"}, St_SLSComplete, 1, true,
         completion, "", {}},
        {"Discard deletes the group the page made", fine, {"show", "quick", "display"}, {"discard"}, St_SLSRemove,
         1, true, completion, "", {"cancelArrange", "DeleteWydex(0,1)"}},
        {"Discard disables a group the page enabled again", reEnabled, {"show", "quick", "display"}, {"discard"},
         St_SLSRemove, 1, true, completion, "", {"cancelArrange", "DisableWydex(1,4)"}},
        {"after Discard the next display change runs the checks", fine, {"show", "quick", "display", "discard"},
         {"display"}, St_SLSCreate, 0, true, invitation, "", {"cleanup", "page 0"}},
        {"Disable on an existing group", already, {"show"}, {"disable"}, St_SLSRemove, 2, true,
         WydexText::AlreadyExists, "", {"DisableWydex()"}},
        // No display changes after a refused removal: the checks run at once.
        {"a refused Disable shows the group still there", alreadyRefusing, {"show"}, {"disable"}, St_SLSAlreadyOn,
         2, true, WydexText::AlreadyExists, "", {"DisableWydex()", "cleanup", "page 2"}},
        {"a refused Discard shows the group still there", refusing, {"show", "quick", "display", "group on"},
         {"discard"}, St_SLSAlreadyOn, 2, true, WydexText::AlreadyExists, "",
         {"cancelArrange", "DeleteWydex(0,1)", "cleanup", "page 2"}},
        {"hiding ends in None", fine, {"show", "quick", "display"}, {"hide"}, St_None, 1, true, completion, "",
         {"cancelArrange"}},
        {"showing again starts over", fine, {"show", "quick", "display", "hide"}, {"show"}, St_SLSCreate, 0, true,
         invitation, "", {"cleanup", "page 0"}},
        {"events while hidden change nothing", fine, {"show", "hide"}, {"quick", "display", "retry"}, St_None, 0,
         true, invitation, "", {}},
        {"Advanced Setup with the advanced program", pellor, {"show"}, {"advanced"}, St_SLSCreate, 0, true,
         invitation, "",
         {"cancelArrange", "PostShowRequest(12,0)",
          "Start(/opt/Pellor/Pellor.exe start dashboard singleaspectpage LeafName=Leaf_DM_SLSCreate)"}},
        {"Advanced Setup without it shows the launcher", fine, {"show"}, {"advanced"}, St_SLSCreate, 0, true,
         invitation, "", {"cancelArrange", "PostShowRequest(12,0)"}},
        {"Advanced Setup while waiting does nothing", pellor, {"show", "quick"}, {"advanced"},
         St_WaitingForSLSCreate, 0, true, invitation, "", {}},
        {"Install opens the driver-update page", twoGpus, {"show"}, {"install"}, St_EasyNotOK, 4, true, "",
         "A display group could not be created using Quick Setup. Install Velar Additional Settings to try "
         "Advanced Setup instead.",
         {"PostShowRequest(12,0)", "PostEvent(0x8082,1,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page copies the answers, so a step such as "group gone" changes this page's copy and
        // leaves the case as written.
        Page page(c.answers);
        for (const std::string& step : c.before)
            page.Step(step);
        // Drops the entries of the preparing steps. The deepest nesting is not reset, so the last
        // check covers those steps too.
        page.log.clear();
        for (const std::string& step : c.steps)
            page.Step(step);
        WydexAppModel* m = page.ui->Model();
        EXPECT_EQ(page.ui->State(), c.state);
        EXPECT_EQ(m->wizardPageId(), c.page);
        EXPECT_EQ(m->retryVisible(), c.retry);
        EXPECT_EQ(m->pageDescription().toStdString(), c.description);
        EXPECT_EQ(m->dialogMsg().toStdString(), c.message);
        // Compares the whole log, so an extra call fails as surely as a missing one. An empty
        // expectation proves that the event was ignored.
        EXPECT_EQ(page.log, c.log);
        EXPECT_LE(page.services->deepest, 1) << "the machine was entered while it ran";
    }
}

// The same failing creation as in the table, which alone logs one "cleanup" and "page 3". Here a
// Retry arrives during the creation, so two events are waiting when the action ends, and each adds
// its own "cleanup" and page to the log.
TEST(WydexStateMachineTest, EventsPostedFromInsideAnActionRunAfterItInOrder)
{
    KxTest::GuiApplication application;
    Answers failing;
    failing.enableIndex = -1;
    Page page(failing);
    page.Step("show");
    // The creation itself brings the display change; its Refresh runs once
    // Continue is done, before the one the failed creation posts.
    page.services->onEnable = [&page] {
        // Depth 1 confirms that the hook runs inside the action; otherwise the state check after
        // doRetry would prove nothing about queuing.
        EXPECT_EQ(page.ui->MachineDepth(), 1);
        page.ui->Model()->doRetry();
        EXPECT_EQ(page.ui->State(), St_SLSCreate) << "the posted event ran inside the action";
    };
    page.log.clear();
    page.Step("quick");
    EXPECT_EQ(page.log, (Strings{"EnableWydex(0)", "cleanup", "page 3", "cleanup", "page 0"}));
    EXPECT_EQ(page.ui->State(), St_SLSCreate);
    // Back at 0 once both posted events have run: nothing is left on the stack or waiting when the
    // step returns.
    EXPECT_EQ(page.ui->MachineDepth(), 0);
    EXPECT_EQ(page.services->deepest, 1);
}

// Uses the models without a page or services behind them, as a document could create them, and
// checks what they guarantee alone: when they notify, and which display cells they own.
TEST(WydexStateMachineTest, ModelsKeepTheirOwnRules)
{
    KxTest::GuiApplication application;
    WydexAppModel model(nullptr, nullptr);
    QSignalSpy pageChanged(&model, &WydexAppModel::wizardPageIdChanged);
    // Writes from the documents: any id kept, a change notified once.
    for (int id : {9, -1, 5, 100000}) {
        // Each id is written twice and may notify once, so the four ids give a count of 4. The
        // later pair of writes with id 4 brings it to 5.
        model.setWizardPageId(id);
        model.setWizardPageId(id);
        EXPECT_EQ(model.wizardPageId(), id);
    }
    EXPECT_EQ(pageChanged.count(), 4);
    model.setWizardPageId(4);
    model.setWizardPageId(4);
    EXPECT_EQ(model.wizardPageId(), 4);
    EXPECT_EQ(pageChanged.count(), 5);
    // Slots without a page do nothing.
    model.doSimpleWydex();
    model.startArrange();

    // A surface made by QML ignores clicks; its display list takes new cells and lets the old ones go.
    SLSSurfaceModel surface;
    surface.slsDisplayClicked(0, 0);
    auto* a = new SLSDisplayModel(nullptr, {{}, 10, 10, 0, 0, 0, 0});
    // The last two numbers are row and column: this cell is at 0,1, where SetCellImage finds it at
    // the end, and the one above is at 0,0.
    auto* b = new SLSDisplayModel(nullptr, {{}, 10, 10, 10, 0, 0, 1});
    // Cells without a parent become children of the surface, which from then on is responsible for
    // deleting them.
    surface.setDisplays({a, b});
    EXPECT_EQ(a->parent(), &surface);
    // Becomes null when the cell is destroyed, so the deletion can be checked without touching
    // freed memory.
    QPointer<SLSDisplayModel> gone(a);
    surface.setDisplays({b});
    // The cell is deleted through a posted event and no event loop runs here, so the deletion has
    // to be carried out by hand before it can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(surface.Cells().size(), 1);
    // A cell owned elsewhere is never deleted by the surface, and one deleted
    // by its owner leaves the list.
    {
        // Leaving this block destroys the owner and with it the foreign cell, while the surface
        // still lists it. The checks after the block need exactly that.
        QObject owner;
        auto* foreign = new SLSDisplayModel(&owner, {{}, 10, 10, 0, 10, 1, 0});
        QPointer<SLSDisplayModel> kept(foreign);
        surface.setDisplays({b, foreign});
        EXPECT_EQ(foreign->parent(), &owner);
        surface.setDisplays({b});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(kept.isNull());
        // Listed again so that the owner's end meets a cell in use; a surface that kept the bare
        // pointer would hand out a dead cell afterwards.
        surface.setDisplays({b, foreign});
        EXPECT_EQ(surface.Cell(1, 0), foreign);
    }
    EXPECT_EQ(surface.Cells().size(), 1);
    EXPECT_EQ(surface.Cell(1, 0), nullptr);
    EXPECT_EQ(surface.displays().size(), 1);
    // The page's clickable write always notifies; every cell clickable again on a change.
    b->SetClickable(false);
    QSignalSpy clickable(&surface, &SLSSurfaceModel::clickableChanged);
    surface.SetClickable(false);
    EXPECT_EQ(clickable.count(), 1);
    EXPECT_FALSE(b->clickable());
    // Overrides the cell's own setting: b was switched off by itself above and is clickable again
    // after this one call on the surface.
    surface.SetClickable(true);
    EXPECT_TRUE(b->clickable());
    surface.SetCellHighlighted(true, 5, 5); // no such cell
    surface.SetCellImage(QStringLiteral("image://wydexCellBg/0_1"), 0, 1);
    EXPECT_EQ(b->bgImageID(), QStringLiteral("image://wydexCellBg/0_1"));
}

} // namespace
