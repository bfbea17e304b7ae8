/*
 * Connects the video page's model with the video runtime. ConnectModel creates and fills the model
 * before it attaches the events, and Unload undoes this. User edits arrive through the IVideoUI
 * methods and go to the runtime; a refused write, a shown page and the subscribed events lead back
 * to Refresh, which copies the runtime's state into the model. During that copy the model is
 * marked as refreshing, so values the documents write back are not mistaken for the user's edits.
 */
#include "areas/video/pages/VideoUI.h"

#include "areas/video/pages/VideoTile.h"
#include "areas/video/runtime/VideoRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/FeatureServices.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/SystemNotifications.h"
#include "ui/common/KXApplicationItem.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QScopeGuard>

// Outside any namespace, as the resource initialiser requires.
static void InitVideoResources()
{
    Q_INIT_RESOURCE(Video);
}

namespace UI_Video {

namespace {

constexpr int kVideoPageComponent = ComponentId::VideoUi;

// The page's events, in the order they are subscribed.
const std::vector<std::uint32_t> kVideoPageEvents = {
    Platform::WM_POWERBROADCAST, KX_EVENT_GPUS_DIRTY, KX_EVENT_GD_QUERYVIDEOVALUES, KX_EVENT_VIDEO_VALUES,
    KX_EVENT_VIDEO_RUNTIME_VALUES_UPDATE, KX_EVENT_RESTORE_FACTORY_DEFAULTS,
};

RangeFeatureModel::Values RangeValues(const Runtime::VideoRangeFeature& f)
{
    return {f.supported, f.minimum, f.maximum, f.step, f.current, f.defaultValue};
}

} // namespace

VideoUI::VideoUI()
    : runtime_(ServiceLocator::GetVideoRuntime()),
      events_(kVideoPageComponent, kVideoPageEvents, &VideoUI::OnEvent, this)
{
}

VideoUI::~VideoUI() = default;

void VideoUI::Pause()
{
    events_.Unsubscribe();
}

void VideoUI::Unpause()
{
    events_.Subscribe();
    // Changes may have gone unnoticed while unsubscribed, so the next event brings a full refresh
    // even if it is a power broadcast.
    refreshNeeded_ = true;
}

std::vector<int> VideoUI::GetPrerequisiteRuntimes() const
{
    return VideoTile::PrerequisiteRuntimes();
}

int VideoUI::ConnectModel(QQmlContext* context, int)
{
    InitVideoResources();
    UI_Common::KXApplicationItem::RegisterType();
    // A repeated connect keeps the existing model and the bindings to it; after Unload a new one
    // is built.
    if (!model_)
        model_ = new VideoModel(QCoreApplication::instance(), this);
    // Called for its effect, not its answer: the first call updates the runtime's video support,
    // which should be done before Refresh reads the features.
    GetApplication()->IsAvailable();
    Refresh();
    if (context)
        context->setContextProperty(QStringLiteral("videoui"), model_.data());
    events_.Attach();
    return 0;
}

void VideoUI::Show(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_)
        return;
    // The page shows what the driver holds now, whatever changed while it
    // was hidden.
    refreshNeeded_ = false;
    // Comes before Refresh, which would otherwise be able to show values the runtime had kept from
    // earlier.
    runtime_->InvalidateValues();
    Refresh();
    // Turned visible only after the refresh, so the page does not open on old values.
    model_->setVisible(true);
    // A document loaded while the model was visible waits for this.
    emit model_->show();
}

void VideoUI::Hide(int shellId)
{
    if (shellId != Foundations::LauncherShell || !model_)
        return;
    model_->setVisible(false);
    emit model_->hide();
}

QString VideoUI::GetQmlUrl(int shellId) const
{
    return shellId == Foundations::LauncherShell ? QStringLiteral("qrc:/Qml/Video/Video.qml") : QString();
}

Foundations::IApplication* VideoUI::GetApplication()
{
    return ServiceLocator::GetVideoUI();
}

int VideoUI::GetApplicationId() const
{
    return Foundations::VideoApplication;
}

std::vector<int> VideoUI::GetHostShellIds() const
{
    return {Foundations::LauncherShell};
}

void VideoUI::Unload(int)
{
    // Detached first, so that events stop before the model is taken down.
    events_.Detach();
    if (model_) {
        emit model_->doClose();
        model_->deleteLater();
    }
    // The deletion waits for the event loop, but the pointer is cleared now: Refresh, HandleEvent,
    // Show and Hide test it and must leave the outgoing model alone.
    model_ = nullptr;
}

// The user's changes.

void VideoUI::ShowRefusal(int result)
{
    // The driver refused the write (the runtime logged it): the page shows
    // what the driver kept.
    if (result != 0)
        Refresh();
}

void VideoUI::EnableVideoQuality()
{
    runtime_->SetBatteryVideoQuality(true);
}

void VideoUI::SetPreset(int presetId)
{
    // The model already holds the new preset at this point, so an accepted write (0) needs no
    // reading back. After a refusal, the refresh replaces it with the preset the runtime reports.
    ShowRefusal(runtime_->WritePreset(presetId));
}

void VideoUI::SetDemoMode(bool on)
{
    ShowRefusal(runtime_->SetToggleFeature(VYX_MMD_DEMO_MODE, on));
}

void VideoUI::SetSharpness(int value)
{
    ShowRefusal(runtime_->SetRangeFeature(VYX_MMD_SHARPNESS, value));
}

void VideoUI::SetColor(int value)
{
    ShowRefusal(runtime_->SetRangeFeature(VYX_MMD_COLOR, value));
}

void VideoUI::SetBrightness(int value)
{
    ShowRefusal(runtime_->SetRangeFeature(VYX_MMD_BRIGHTNESS, value));
}

void VideoUI::SetStabilo(bool on)
{
    ShowRefusal(runtime_->SetToggleFeature(VYX_MMD_STABILO, on));
}

void VideoUI::SetSmoothra(bool on)
{
    ShowRefusal(runtime_->SetToggleFeature(VYX_MMD_SMOOTHRA, on));
}

void VideoUI::RestoreToDefault()
{
    runtime_->RestoreToDefault();
    // Refreshes whatever the outcome, because the model stored nothing beforehand and several
    // values may have changed at once.
    Refresh();
}

// Events.

int VideoUI::OnEvent(const EventArgs* args)
{
    // The context is the object pointer given to events_ in the constructor.
    static_cast<VideoUI*>(args->context)->HandleEvent(args->eventId);
    return 0;
}

void VideoUI::HandleEvent(std::uint32_t eventId)
{
    if (!model_)
        return;
    // The exchange stands first so that it runs for each event. Behind the || it would be skipped
    // for other events, and the flag would cause a needless refresh at a later power broadcast.
    // After Unpause, a first power broadcast refreshes everything and a second one updates just
    // the two notices.
    if (refreshNeeded_.exchange(false) || eventId != Platform::WM_POWERBROADCAST) {
        Refresh();
        return;
    }
    // The system's video-playback value or the power source changed: both
    // notices follow it (a refresh for the driver's values may have run
    // before the value arrived).
    model_->setErrorPageVisible(!runtime_->IsVideoQualityAvailable(), false);
    // Passing false matters for both notices: this reports what the system says, whereas clearing
    // one with true would switch battery video quality on.
    model_->setEnableVQVisible(!runtime_->IsVideoQualityAvailableOnAllGpus(), false);
}

// The model.

void VideoUI::Refresh()
{
    if (!model_)
        return;
    model_->setRefreshing(true);
    // Clears the flag however the function ends; if it stayed set, the model would go on ignoring
    // the user's changes.
    const auto done = qScopeGuard([model = model_] {
        if (model)
            model->setRefreshing(false);
    });
    const Runtime::VideoToggleFeature demo = runtime_->GetToggleFeature(VYX_MMD_DEMO_MODE);
    model_->setDemoModeSupported(demo.supported);
    // setDemoModeChecked would return early here because the model is refreshing, and at other
    // times it would write to the driver.
    model_->storeDemoModeChecked(demo.current);
    RebuildPresets();
    model_->setErrorPageVisible(!runtime_->IsVideoQualityAvailable(), false);
    RefreshFeatures();
    model_->setEnableVQVisible(!runtime_->IsVideoQualityAvailableOnAllGpus(), false);
}

void VideoUI::RebuildPresets()
{
    const Core::VideoPresetList list = runtime_->GetPresets();
    // The list follows the GPUs' support: it is built anew when an offered
    // preset or its support changed.
    QList<QPair<int, int>> offered;
    // The id is checked because it indexes VideoPresetNames below.
    for (const auto& [id, support] : list.presets)
        if (support != Core::NotSupported && id >= 0 && id < Core::VideoPresetCount)
            offered.append({id, support});
    QList<QPair<int, int>> shown;
    for (QObject* object : model_->presets())
        if (auto* preset = qobject_cast<ProfileModel*>(object))
            shown.append({preset->profileIndex(), preset->supported()});
    // Order counts too. If 0 and 2 are shown and 0, 2 and 5 are offered, three new entries replace
    // the old two; if the pairs match, the entries stay. The size test catches list entries that
    // are not a ProfileModel, which shown leaves out.
    if (offered != shown || model_->presets().size() != shown.size()) {
        QList<QObject*> presets;
        for (const auto& [id, support] : offered)
            presets << new ProfileModel(model_, QString::fromLatin1(Core::VideoPresetNames[id]),
                                        static_cast<Core::PresetSupport>(support), id);
        model_->setPresets(presets);
    }
    // Follows the list, so the documents can find the entry this index refers to. False keeps the
    // preset just read from being written back.
    model_->setCurrentPresetIndex(list.current, false);
}

void VideoUI::RefreshFeatures()
{
    // Each row joins a feature's name to the getter, setter and signal of its model, so one loop
    // body serves all the ranges.
    struct Range {
        const char* name;
        RangeFeatureModel* (VideoModel::*get)() const;
        void (VideoModel::*set)(QObject*);
        void (VideoModel::*changed)();
    };
    const Range ranges[] = {
        {VYX_MMD_SHARPNESS, &VideoModel::sharpnessModel, &VideoModel::setSharpness, &VideoModel::sharpnessChanged},
        {VYX_MMD_COLOR, &VideoModel::colorModel, &VideoModel::setColorSetting, &VideoModel::colorSettingChanged},
        {VYX_MMD_BRIGHTNESS, &VideoModel::brightnessModel, &VideoModel::setBrightness, &VideoModel::brightnessChanged},
    };
    for (const Range& r : ranges) {
        const RangeFeatureModel::Values values = RangeValues(runtime_->GetRangeFeature(r.name));
        RangeFeatureModel* model = (model_->*r.get)();
        // New bounds make a new model, so the drop-downs and the slider
        // take them.
        if (model && model->SameBounds(values)) {
            // If the bounds stay at 0 to 100 and the value moves from 50 to 60, the model is kept
            // and only its current value changes. A new maximum of 200 takes the other branch.
            model->setCurrent(values.current);
            // The field keeps its model, so the signal from the setter does not come; it is sent
            // here even when the value stayed the same.
            emit(model_.data()->*r.changed)();
        } else {
            (model_->*r.set)(new RangeFeatureModel(model_, values));
        }
    }
    struct Toggle {
        const char* name;
        ToggleFeatureModel* (VideoModel::*get)() const;
        void (VideoModel::*set)(QObject*);
        void (VideoModel::*changed)();
    };
    const Toggle toggles[] = {
        {VYX_MMD_STABILO, &VideoModel::stabiloModel, &VideoModel::setStabilo, &VideoModel::stabiloChanged},
        {VYX_MMD_SMOOTHRA, &VideoModel::smoothraModel, &VideoModel::setSmoothraVideo,
         &VideoModel::smoothraVideoChanged},
    };
    for (const Toggle& t : toggles) {
        const Runtime::VideoToggleFeature feature = runtime_->GetToggleFeature(t.name);
        // A toggle has no bounds to outgrow, so an existing model is updated in place and a new
        // one is made only when there is none.
        if (ToggleFeatureModel* model = (model_->*t.get)()) {
            model->setSupported(feature.supported);
            model->setCurrent(feature.current);
            emit(model_.data()->*t.changed)();
        } else {
            (model_->*t.set)(new ToggleFeatureModel(model_, feature.supported, feature.current, feature.defaultValue));
        }
    }
}

} // namespace UI_Video
