/*
 * Drives the system page through its life in the launcher. ConnectModel makes the model, fills it
 * from the runtime's records and only then attaches to the page's events; Show and Hide switch its
 * visibility, and Unload takes the links down again. GPU and display events reach OnUIEvent, which
 * reads the hardware again at once or leaves that to the next Show. UpdateHWInfo moves the
 * hardware records from the runtime into the model, and Republish makes the document notice.
 */
#include "areas/info/pages/InfoCenterUI.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "ui/common/KXApplicationItem.h"

#include <QCoreApplication>
#include <QQmlContext>

// Outside any namespace, as the resource initialiser requires.
static void InitInfoCenterResources()
{
    Q_INIT_RESOURCE(InfoCenter);
}

namespace UI_InfoCenter {

namespace {

constexpr int kComponent = ComponentId::InfocenterUi;
constexpr int kWorkstationProduct = 2;

const std::vector<std::uint32_t> kInfoPageEvents = {KX_EVENT_GPUS_DIRTY, KX_EVENT_DISPLAYS_DIRTY,
                                                    KX_EVENT_GD_MULTIGPU};

} // namespace

InfoCenterUI::InfoCenterUI() : events_(kComponent, kInfoPageEvents, &InfoCenterUI::OnUIEvent, this)
{
}

// The model, when Unload did not release it, goes with its parent.
InfoCenterUI::~InfoCenterUI() = default;

void InfoCenterUI::RegisterQmlTypes()
{
    UI_Common::KXApplicationItem::RegisterType();
}

void InfoCenterUI::Pause()
{
    events_.Unsubscribe();
}

void InfoCenterUI::Unpause()
{
    events_.Subscribe();
}

std::vector<int> InfoCenterUI::GetPrerequisiteRuntimes() const
{
    return InfoCenterTile::PrerequisiteRuntimes();
}

int InfoCenterUI::ConnectModel(QQmlContext* context, int)
{
    InitInfoCenterResources();
    const bool workstation = ServiceLocator::GetPreferences()->GetProductType() == kWorkstationProduct;
    model_ = new InfoCenterViewModel(QCoreApplication::instance(), workstation);
    GetApplication()->IsAvailable();
    // An empty copy makes UpdateHWInfo read the records, whatever was held before. The model has
    // to exist by now, as without one it returns at once.
    hardware_.clear();
    stale_ = false;
    UpdateHWInfo();
    Runtime::InfoCenter* runtime = ServiceLocator::GetInfoCenter();
    // The processor's row when the tool answers, on this thread; the call
    // goes with the model when the page unloads first. Listening before the
    // record is read: an answer between the two is not lost.
    InfoCenterViewModel* model = model_;
    runtime->SetMachineInfoListener([model, runtime] {
        QMetaObject::invokeMethod(
            model, [model, runtime] { model->UpdateMachineInfo(runtime->GetMachineInfo()); }, Qt::QueuedConnection);
    });
    model_->SetSWInfo(runtime->GetSWInfo());
    model_->SetMachineInfo(runtime->GetMachineInfo());
    // After UpdateHWInfo, since the menu gets one entry for each GPU the model holds by now.
    model_->BuildMenu();
    if (context)
        context->setContextProperty(QStringLiteral("infocenter"), model_.data());
    // Last, so that the first event finds a filled model and a built menu.
    events_.Attach();
    return 0;
}

void InfoCenterUI::Show(int)
{
    if (!model_)
        return;
    model_->setVisible(true);
    shown_ = true;
    // Changes while the page was hidden: the rows a hardware page showed are
    // gone, so the document fetches menu and rows again.
    if (UpdateHWInfo())
        Republish();
}

void InfoCenterUI::Hide(int)
{
    if (model_)
        model_->setVisible(false);
    shown_ = false;
}

QString InfoCenterUI::GetQmlUrl(int) const
{
    return QStringLiteral("qrc:/Qml/InfoCenter/Infocenter.qml");
}

Foundations::IApplication* InfoCenterUI::GetApplication()
{
    return ServiceLocator::GetInfoCenterUI();
}

std::vector<int> InfoCenterUI::GetHostShellIds() const
{
    return {Foundations::LauncherShell};
}

void InfoCenterUI::Unload(int)
{
    events_.Detach();
    // The listener holds a plain pointer to the model, so it is taken away before the model is
    // released; the call waits for a listener that is just running.
    ServiceLocator::GetInfoCenter()->SetMachineInfoListener({});
    if (model_) {
        emit model_->doClose();
        model_->deleteLater();
    }
    model_ = nullptr;
    hardware_.clear();
    shown_ = false;
}

// True also when the runtime had no GPU to give: the model's rows were cleared, so the document
// must still be told. The copy then stays empty, and the next call reads again even if stale_ is
// not set.
bool InfoCenterUI::UpdateHWInfo()
{
    Log::DebugF(kComponent, "InfoCenterUI::UpdateHWInfo() called");
    if (!model_ || (!hardware_.empty() && !stale_))
        return false;
    model_->ClearHWData();
    hardware_ = ServiceLocator::GetInfoCenter()->GetHWInfo();
    if (hardware_.empty())
        return true;
    // An adapter that is neither present, linked nor active stays in hardware_ but gets no page.
    for (const auto& [bdf, info] : hardware_)
        if (info.GPUStatus_ || info.LinkedAdapter_ || info.ActiveGPU_)
            model_->AddHWInfo(info, bdf);
    stale_ = false;
    return true;
}

void InfoCenterUI::Republish()
{
    model_->BuildMenu();
    emit model_->dohwinfoChanged();
}

int InfoCenterUI::OnUIEvent(const EventArgs* args)
{
    auto* self = static_cast<InfoCenterUI*>(args->context);
    switch (args->eventId) {
    case KX_EVENT_GD_MULTIGPU:
    case KX_EVENT_GPUS_DIRTY:
    case KX_EVENT_DISPLAYS_DIRTY:
        if (!self->model_)
            break;
        if (self->shown_) {
            // Emptied so that UpdateHWInfo does not take the copy as current. Republish follows
            // because the document may still show the rows this releases.
            self->hardware_.clear();
            self->UpdateHWInfo();
            self->Republish();
        } else {
            self->stale_ = true;
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace UI_InfoCenter
