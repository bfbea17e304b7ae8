/*
 * Keeps the state that the video page's documents show and passes the user's edits on to the
 * controller. An edit first has to get past the guards against refreshes, repeats and values out
 * of range. Presets and custom values are stored and signalled before the controller is called,
 * because a refused write can make it refresh this same model, and the driver's value must land
 * last. A refresh comes in through the calls that store without reaching the controller.
 */
#include "areas/video/pages/VideoModel.h"

#include "ui/common/ModelObjects.h"

namespace UI_Video {

namespace {

// Exclusive upper limit for setCurrentPresetIndex: 0 to 7 pass, while -1 and 8 are ignored.
constexpr int kPresetIds = 8;

// Swaps the model held in one field and signals the change. A null or wrongly typed model casts to
// null and so empties the field; a model that is already there returns without a signal.
template <class M>
void ReplaceChild(QPointer<M>& field, QObject* model, void (VideoModel::*changed)(), VideoModel* owner)
{
    auto* typed = qobject_cast<M*>(model);
    if (field == typed)
        return;
    // Only a model parented to the owner is deleted here, and not until control is back in the
    // event loop, as documents may still be reading it when the signal below goes out.
    if (field && field->parent() == owner)
        field->deleteLater();
    field = typed;
    emit(owner->*changed)();
}

// The drivers take no value outside the range; the page writes none.
bool InRange(const RangeFeatureModel& range, int value)
{
    // Both ends belong to the range: with 0 to 100, the values 0 and 100 pass and 101 does not.
    return value >= range.minimum() && value <= range.maximum();
}

} // namespace

ProfileModel::ProfileModel(QObject* parent, const QString& name, Core::PresetSupport supported, int profileIndex)
    : QObject(parent), name_(name), supported_(supported), profileIndex_(profileIndex)
{
}

void ProfileModel::setProfileIndex(int index)
{
    UI_Common::StoreAndNotify(this, profileIndex_, index, &ProfileModel::profileIndexChanged);
}

RangeFeatureModel::RangeFeatureModel(QObject* parent, const Values& values) : QObject(parent), values_(values)
{
}

void RangeFeatureModel::setCurrent(int value)
{
    UI_Common::StoreIfChanged(this, values_.current, value, &RangeFeatureModel::currentValueChanged);
}

// The current value is left out because setCurrent can change it in place. The other values are
// constant properties without a change signal, so a difference in them calls for a new model.
bool RangeFeatureModel::SameBounds(const Values& values) const
{
    return values_.supported == values.supported && values_.minimum == values.minimum &&
           values_.maximum == values.maximum && values_.step == values.step &&
           values_.defaultValue == values.defaultValue;
}

ToggleFeatureModel::ToggleFeatureModel(QObject* parent, bool supported, bool current, bool defaultValue)
    : QObject(parent), supported_(supported), current_(current), default_(defaultValue)
{
}

void ToggleFeatureModel::setCurrent(bool value)
{
    UI_Common::StoreIfChanged(this, current_, value, &ToggleFeatureModel::currentValueChanged);
}

VideoModel::VideoModel(QObject* parent, IVideoUI* controller) : BaseUiModel(parent), controller_(controller)
{
}

VideoModel::~VideoModel() = default;

void VideoModel::setCurrentPresetIndex(int index, bool apply)
{
    if (index == currentPresetIndex_ || index < 0 || index >= kPresetIds)
        return;
    currentPresetIndex_ = index;
    emit currentPresetIndexChanged();
    if (apply && controller_)
        controller_->SetPreset(index);
}

void VideoModel::setPresets(const QList<QObject*>& presets)
{
    // The lists compare by pointer, so newly built entries count as different even if they
    // describe the same presets.
    if (presets == presets_)
        return;
    UI_Common::ReplaceObjects(presets_, presets);
    emit presetListChanged();
}

void VideoModel::setDemoModeChecked(bool on)
{
    // A refresh has to use storeDemoModeChecked instead, since this call does nothing while
    // refreshing_ is set.
    if (refreshing_ || on == demoModeChecked_)
        return;
    if (controller_)
        controller_->SetDemoMode(on);
    demoModeChecked_ = on;
    emit demoModeChanged();
}

void VideoModel::storeDemoModeChecked(bool on)
{
    UI_Common::StoreIfChanged(this, demoModeChecked_, on, &VideoModel::demoModeChanged);
}

void VideoModel::setDemoModeSupported(bool supported)
{
    UI_Common::StoreIfChanged(this, demoModeSupported_, supported, &VideoModel::demoModeSupportChanged);
}

void VideoModel::setErrorPageVisible(bool value, bool propagate)
{
    if (value == errorPageVisible_)
        return;
    errorPageVisible_ = value;
    emit errorPageVisibleChanged();
    if (!propagate)
        return;
    // Stored directly rather than through setEnableVQVisible, so a user who clears the notice
    // while both are showing causes one EnableVideoQuality call, not two.
    UI_Common::StoreIfChanged(this, enableVQVisible_, value, &VideoModel::enableVQVisibleChanged);
    if (!value && controller_)
        controller_->EnableVideoQuality();
}

void VideoModel::setEnableVQVisible(bool value, bool propagate)
{
    if (value == enableVQVisible_)
        return;
    enableVQVisible_ = value;
    emit enableVQVisibleChanged();
    if (propagate && !value && controller_)
        controller_->EnableVideoQuality();
}

void VideoModel::setSharpness(QObject* model)
{
    ReplaceChild(sharpness_, model, &VideoModel::sharpnessChanged, this);
}

void VideoModel::setColorSetting(QObject* model)
{
    ReplaceChild(color_, model, &VideoModel::colorSettingChanged, this);
}

void VideoModel::setBrightness(QObject* model)
{
    ReplaceChild(brightness_, model, &VideoModel::brightnessChanged, this);
}

void VideoModel::setStabilo(QObject* model)
{
    ReplaceChild(stabilo_, model, &VideoModel::stabiloChanged, this);
}

void VideoModel::setSmoothraVideo(QObject* model)
{
    ReplaceChild(smoothra_, model, &VideoModel::smoothraVideoChanged, this);
}

void VideoModel::RestoreToDefault()
{
    if (controller_)
        controller_->RestoreToDefault();
}

bool VideoModel::IsPresetPartiallySupported(int index) const
{
    // Matches the preset id, not the place in the list, since unsupported presets are left out.
    // With ids 0, 1 and 4 listed, index 4 finds the third entry and index 2 gives false.
    for (QObject* object : presets_)
        if (auto* preset = qobject_cast<ProfileModel*>(object); preset && preset->profileIndex() == index)
            return preset->supported() == Core::PartiallySupported;
    return false;
}

void VideoModel::SetSharpnessValue(int value)
{
    // With a range of 0 to 100 and a current value of 50, both 50 and 101 stop here, while 60 is
    // stored and then sent to the controller.
    if (refreshing_ || !sharpness_ || sharpness_->current() == value || !InRange(*sharpness_, value))
        return;
    sharpness_->setCurrent(value);
    if (controller_)
        controller_->SetSharpness(value);
}

void VideoModel::SetColorValue(int value)
{
    if (refreshing_ || !color_ || color_->current() == value || !InRange(*color_, value))
        return;
    color_->setCurrent(value);
    if (controller_)
        controller_->SetColor(value);
}

void VideoModel::SetBrightnessValue(int value)
{
    if (refreshing_ || !brightness_ || brightness_->current() == value || !InRange(*brightness_, value))
        return;
    brightness_->setCurrent(value);
    if (controller_)
        controller_->SetBrightness(value);
}

void VideoModel::SetStabiloStatus(bool on)
{
    if (refreshing_ || !stabilo_ || stabilo_->current() == on)
        return;
    stabilo_->setCurrent(on);
    if (controller_)
        controller_->SetStabilo(on);
}

void VideoModel::SetSmoothraVideoStatus(bool on)
{
    if (refreshing_ || !smoothra_ || smoothra_->current() == on)
        return;
    smoothra_->setCurrent(on);
    if (controller_)
        controller_->SetSmoothra(on);
}

} // namespace UI_Video
