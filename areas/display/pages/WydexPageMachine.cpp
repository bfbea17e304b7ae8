// The quick-setup page's logic: the table-built "EasyWydexApp State Machine",
// its guards and actions over the page's services, and the page each state
// shows.
#include "areas/display/pages/WydexUI.h"

namespace UI_Wydex {

namespace {

using G = StateMachine::Guard;
// The fallback, added last for its state and event: transitions are tried in order, so one placed
// after it would not be reached. Its id 0 is also a real guard's id; the true sets the two apart.
const G kAlways{0, true};

// Indexed by the St_ value, so a new state needs its name at the matching position; kEventNames
// follows the Ev_ values in the same way.
const char* const kStateNames[] = {"None",         "On_SLSNotSupported", "On_SLSAlreadyOn", "On_NotEnoughDisplays",
                                   "On_EasyNotOK", "On_SLSCreate",       "On_SLSComplete",  "On_SLSError",
                                   "On_SLSRemove", "WaitingForSLSCreate"};
const char* const kEventNames[] = {"Continue", "End", "Refresh", "Destroy", "Disable"};

// The machine's table as it is written: a state's event named once, then its
// transitions in the order their guards are tried.
struct MachineTable {
    void Entry(int state, int event) { m.AddStateEvent(state, kStateNames[state], event, kEventNames[event], {}); }
    // The checks: why no group can be made, one exists, or the invitation.
    void Checks(int state, int event)
    {
        Entry(state, event);
        // The order decides which reason is shown. With a group already enabled and too few
        // displays, guard 1 wins over guard 2 and the page reports the existing group.
        m.AddTransition(state, event, G{0}, {}, St_SLSNotSupported, {});
        m.AddTransition(state, event, G{1}, {}, St_SLSAlreadyOn, {});
        m.AddTransition(state, event, G{2}, {}, St_NotEnoughDisplays, {});
        m.AddTransition(state, event, G{3}, {}, St_EasyNotOK, {});
        m.AddTransition(state, event, kAlways, {}, St_SLSCreate, {});
    }
    void ToNone(int state)
    {
        Entry(state, Ev_End);
        m.AddTransition(state, Ev_End, kAlways, {}, St_None, {});
    }

    StateMachine& m;
};

// The states before a group is made: the checks from none, the states they
// lead to, and the removal of a group.
void AddCheckStates(MachineTable& t)
{
    t.Checks(St_None, Ev_Continue);
    for (int state : {St_SLSNotSupported, St_SLSAlreadyOn, St_NotEnoughDisplays, St_EasyNotOK, St_SLSCreate}) {
        t.ToNone(state);
        // Refresh repeats the checks from each of these states and may lead back to the same one;
        // PostStateEvent then sees no change and leaves the page alone.
        t.Checks(state, Ev_Refresh);
        if (state == St_SLSAlreadyOn) {
            t.Entry(state, Ev_Disable);
            t.m.AddTransition(state, Ev_Disable, kAlways, {1}, St_SLSRemove, {});
        }
        if (state == St_SLSCreate) {
            t.Entry(state, Ev_Continue);
            // Action 2 has to run before action 5, which reads the createdIndex_ it sets. If no
            // group was made, action 5 posts Refresh, guard 4 fails on -1 and the wait ends in
            // St_SLSError.
            t.m.AddTransition(state, Ev_Continue, kAlways, {2}, St_WaitingForSLSCreate, {5});
        }
    }
    t.ToNone(St_SLSRemove);
    t.Checks(St_SLSRemove, Ev_Refresh);
}

// The states of a group being made: waiting for it, complete, or the error.
void AddGroupStates(MachineTable& t)
{
    t.ToNone(St_WaitingForSLSCreate);
    t.Entry(St_WaitingForSLSCreate, Ev_Refresh);
    t.m.AddTransition(St_WaitingForSLSCreate, Ev_Refresh, G{4}, {}, St_SLSComplete, {});
    t.m.AddTransition(St_WaitingForSLSCreate, Ev_Refresh, kAlways, {}, St_SLSError, {});

    t.ToNone(St_SLSComplete);
    t.Entry(St_SLSComplete, Ev_Destroy);
    // Arrange mode is cancelled first, while the group it works on still exists; action 0 then
    // takes the group back.
    t.m.AddTransition(St_SLSComplete, Ev_Destroy, kAlways, {4, 0}, St_SLSRemove, {});
    t.Entry(St_SLSComplete, Ev_Refresh);
    // A group that is still fine keeps its state, so the completion page and its cells are not
    // rebuilt on each Refresh.
    t.m.AddTransition(St_SLSComplete, Ev_Refresh, G{4}, {}, St_SLSComplete, {});
    t.m.AddTransition(St_SLSComplete, Ev_Refresh, kAlways, {4}, St_SLSError, {});

    t.ToNone(St_SLSError);
    t.Checks(St_SLSError, Ev_Refresh);
}

} // namespace

void WydexUI::BuildMachine()
{
    machine_ = std::make_unique<StateMachine>("EasyWydexApp State Machine", &WydexUI::Guard, &WydexUI::Action, this);
    MachineTable table{*machine_};
    // Action 3 is tied to the End event itself, which is why ToNone gives its transitions no
    // actions.
    machine_->AddEventActions(Ev_End, kEventNames[Ev_End], {}, {3});
    AddCheckStates(table);
    AddGroupStates(table);
    machine_->SetInitialState(St_None);
}

bool WydexUI::Guard(void* context, unsigned guardId)
{
    // The context is the WydexUI that BuildMachine handed over as this; the machine takes plain
    // function pointers, so the call finds its object here.
    return static_cast<WydexUI*>(context)->RunGuard(guardId);
}

void WydexUI::Action(void* context, unsigned actionId)
{
    static_cast<WydexUI*>(context)->RunAction(actionId);
}

bool WydexUI::RunGuard(unsigned guardId)
{
    switch (guardId) {
    case 0: return !services_->IsWydexSupported();
    case 1: return services_->IsWydexEnabled();
    case 2: return !services_->IsEnoughDisplaysForWydex();
    case 3: return !services_->IsEasyWydexAvailable(0);
    // The test for -1 comes first, so WydexOK is asked only about a group this page made or
    // enabled.
    case 4: return createdIndex_ != -1 && lastArrangementSucceeded_ && services_->WydexOK(createdIndex_);
    default: return false;
    }
}

void WydexUI::RunAction(unsigned actionId)
{
    switch (actionId) {
    case 0: {
        // Discard takes back only what the page did: a group it made is
        // deleted, a stored group it enabled again is disabled and kept.
        bool done = true;
        if (createdIndex_ != -1)
            done = createdNew_ ? services_->DeleteWydex(createdAdapter_, createdIndex_)
                               : services_->DisableWydex(createdAdapter_, createdIndex_);
        // Forgotten only after the call above, which needs the index and adapter. With no group
        // recorded, done stays true and no Refresh is posted.
        ForgetCreatedGroup();
        ShowWhatTheDriverKept(done);
        break;
    }
    case 1:
        ShowWhatTheDriverKept(services_->DisableWydex());
        ForgetCreatedGroup();
        break;
    case 2: {
        Runtime::WydexEnableResult result;
        createdIndex_ = services_->EnableWydex(0, &result);
        // The adapter and the created flag are taken from result only when a group came back;
        // otherwise they get the same values ForgetCreatedGroup sets.
        createdAdapter_ = createdIndex_ == -1 ? -1 : result.adapterIndex;
        createdNew_ = createdIndex_ != -1 && result.created;
        break;
    }
    case 3:
        EndArrange();
        ForgetCreatedGroup();
        // Guard 4 reads this flag, so a failed arrangement left standing would turn the next group
        // into an error.
        lastArrangementSucceeded_ = true;
        break;
    case 4: CancelArrange(true); break;
    case 5:
        // Queued: it runs once the machine has finished with Continue.
        if (createdIndex_ == -1)
            PostStateEvent(Ev_Refresh);
        break;
    default: break;
    }
}

// A removal the driver refused changes no display, so no display event
// ends the wait for it: the checks run at once (queued behind the removal's
// own transition) and the page shows the groups the driver kept.
void WydexUI::ShowWhatTheDriverKept(bool removed)
{
    if (!removed)
        PostStateEvent(Ev_Refresh);
}

// Clears the page's record only; the group itself stays as it is.
void WydexUI::ForgetCreatedGroup()
{
    createdIndex_ = -1;
    createdAdapter_ = -1;
    createdNew_ = false;
    groupRows_ = groupColumns_ = 0;
}

int WydexUI::State() const
{
    return machine_ ? machine_->CurrentState() : St_None;
}

bool WydexUI::Running() const
{
    return machine_ && machine_->IsEnabled() && !paused_;
}

bool WydexUI::MayArrange() const
{
    const int state = State();
    return Running() && state != St_SLSRemove && state != St_WaitingForSLSCreate;
}

// Runs events one at a time, in order. An event posted by an action during ProcessEvent is only
// queued, as draining_ is set, so the machine is not entered twice. For example, a refused Disable
// queues Refresh, the machine reaches St_SLSRemove, and the loop then runs the checks from there.
void WydexUI::PostStateEvent(int event)
{
    pendingEvents_.push_back(event);
    if (draining_)
        return;
    draining_ = true;
    while (!pendingEvents_.empty()) {
        const int next = pendingEvents_.front();
        pendingEvents_.pop_front();
        if (!machine_)
            continue;
        const int before = State();
        ++machineDepth_;
        machine_->ProcessEvent(next);
        --machineDepth_;
        // Compared after each event, with ProcessEvent already finished, so the page's signals do
        // not go out from inside a transition.
        if (State() != before)
            RefreshPage();
    }
    draining_ = false;
}

void WydexUI::SetPage(int pageId)
{
    // Sent while wizardPageId still names the old page. Callers set the texts before SetPage, so
    // they are in place when the page changes.
    emit model_->doCleanupCrtPage();
    // Two errors in a row, such as St_SLSNotSupported and then St_NotEnoughDisplays, share this
    // page, so the documents refresh it instead of loading it again.
    if (pageId == WydexPageIDClass::Pg_ErrorRetry && model_->wizardPageId() == pageId)
        emit model_->doRefreshCrtPage();
    else
        model_->SetWizardPageId(pageId);
}

void WydexUI::ShowErrorPage(const QString& text, bool retry)
{
    model_->SetRetryVisible(retry);
    model_->SetPageDescription(QString());
    model_->SetDialogMsg(text);
    SetPage(WydexPageIDClass::Pg_ErrorRetry);
}

QString WydexUI::QuickSetupFailedText() const
{
    // The first way out on offer wins: advanced setup if it is visible, then its installation, and
    // the plain failure text only when neither is.
    if (model_->complexWydexVisible())
        return QString::fromUtf8(WydexText::TryAdvanced);
    if (model_->installVisible())
        return QString::fromUtf8(WydexText::InstallAdvanced)
            .arg(services_->GetProductType() == 2 ? QStringLiteral("Stelo Advanced Settings")
                                                  : QStringLiteral("Velar Additional Settings"));
    return QString::fromUtf8(WydexText::QuickSetupFailed);
}

void WydexUI::RefreshPage()
{
    if (!model_)
        return;
    const int state = State();
    // These states have no page of their own; the previous one stays up until the next event
    // settles the outcome.
    if (state == St_None || state == St_SLSRemove || state == St_WaitingForSLSCreate)
        return;
    // A new page ends arrange mode.
    if (Arranging())
        CancelArrange(true);
    switch (state) {
    case St_SLSNotSupported: ShowErrorPage(QString::fromUtf8(WydexText::NotSupported), false); break;
    case St_SLSAlreadyOn:
        model_->SetPageDescription(QString::fromUtf8(WydexText::AlreadyExists));
        SetPage(WydexPageIDClass::Pg_WydexAlreadyThere);
        break;
    case St_NotEnoughDisplays: ShowErrorPage(QString::fromUtf8(WydexText::NotEnoughDisplays), false); break;
    case St_EasyNotOK: {
        const QString text = QuickSetupFailedText();
        model_->SetPageDescription(QString());
        model_->SetDialogMsg(text);
        SetPage(WydexPageIDClass::Pg_ErrorTryComplex);
        break;
    }
    case St_SLSCreate:
        model_->SetPageDescription(WydexText::Invitation());
        SetPage(WydexPageIDClass::Pg_CreateWydex);
        break;
    case St_SLSComplete:
        model_->SetPageDescription(WydexText::Completion());
        SetPage(WydexPageIDClass::Pg_WydexComplete);
        // Filled after SetPage, so the new cells arrive once the documents have dropped what they
        // made for the old page.
        FillSurfaceModels();
        break;
    case St_SLSError: ShowErrorPage(QString::fromUtf8(WydexText::ConfigurationChanged), true); break;
    default: break;
    }
}

void WydexUI::FillSurfaceModels()
{
    if (!composition_ || !scratchpad_)
        return;
    const std::vector<Runtime::DesktopTopology> desktops = services_->GetTopology();
    const Runtime::DesktopTopology* group = nullptr;
    for (const Runtime::DesktopTopology& desktop : desktops)
        if (desktop.slsMapIndex == createdIndex_) {
            group = &desktop;
            break;
        }
    // With no matching desktop, the surfaces keep their earlier cells and geometry. group points
    // into desktops, which therefore has to live until the end of this method.
    if (!group)
        return;
    QList<QObject*> first;
    QList<QObject*> second;
    for (const Runtime::TopologyDisplay& display : group->displays) {
        // The values follow the field order of Cell; two swapped integers would still compile.
        const SLSDisplayModel::Cell cell{display.display, display.width,   display.height,    display.offsetX,
                                         display.offsetY, display.gridRow, display.gridColumn};
        // Each surface gets its own model of the display, because a QObject has one parent and
        // highlighting on the scratchpad must not show on the composition.
        first.append(new SLSDisplayModel(composition_, cell));
        second.append(new SLSDisplayModel(scratchpad_, cell));
    }
    composition_->setDisplays(first);
    composition_->SetGeometry(group->originX, group->originY, group->width, group->height);
    scratchpad_->setDisplays(second);
    scratchpad_->SetGeometry(group->originX, group->originY, group->width, group->height);
    groupRows_ = group->rows;
    groupColumns_ = group->columns;
}

} // namespace UI_Wydex
