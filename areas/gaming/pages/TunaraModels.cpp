/*
 * Holds what the tuning page shows and passes its edits on. The page's slots on the profile model
 * call the owner first and then set or clear hasChanges; the owner answers by building a fresh
 * list of range models, which UpdateRangeModels merges into the list the page is bound to. Keeping
 * the old objects where possible lets the page's bindings survive a refresh. A model without an
 * owner ignores the calls but still tracks hasChanges.
 */
#include "areas/gaming/pages/TunaraModels.h"

#include "areas/gaming/pages/TunaraUI.h"
#include "ui/common/ModelObjects.h"

namespace UI_GameManager {

// ------------------------------------------------------------ range model

TunaraRangeModel::TunaraRangeModel(QObject* parent, const TunaraSetting& feature, const QString& name,
                                   const QString& subName, const QString& unit)
    : QObject(parent),
      name_(name),
      subName_(subName),
      min_(feature.min),
      max_(feature.max),
      step_(feature.step),
      currentValue_(feature.current),
      actualValue_(feature.actual),
      enableDisableValue_(feature.enableDisableValue),
      actualValueVisible_(feature.actualValueVisible),
      id_(feature.featureId),
      rangeVisible_(feature.rangeVisible),
      enableDisableVisible_(feature.enableDisableVisible),
      // A fan speed in percent is set only while the fan is in manual mode.
      controlEnabled_(!(feature.featureId == FAN_SPEED_PERCENTAGE && !feature.enableDisableValue)),
      unit_(unit)
{
}

// Moves only the four values that can change; captions, limits, step and id are const and stay as
// this model was built. With keepEdits, a measured value of 62 is taken over while a slider the
// user dragged to 80 stays at 80.
void TunaraRangeModel::UpdateFrom(const TunaraRangeModel& newer, bool keepEdits)
{
    using M = TunaraRangeModel;
    UI_Common::StoreAndNotify(this, actualValue_, newer.actualValue_, &M::actualValueChanged);
    UI_Common::StoreAndNotify(this, controlEnabled_, newer.controlEnabled_, &M::controlEnabledValueChanged);
    if (keepEdits)
        return;
    UI_Common::StoreAndNotify(this, currentValue_, newer.currentValue_, &M::currentValueChanged);
    UI_Common::StoreAndNotify(this, enableDisableValue_, newer.enableDisableValue_, &M::enableDisableValueChanged);
}

// ---------------------------------------------------------- profile model

TunaraProfileModel::TunaraProfileModel() : QObject(nullptr) {}

TunaraProfileModel::TunaraProfileModel(QObject* parent, ITunaraUI* owner, int bdf)
    : QObject(parent), owner_(owner), bdf_(bdf)
{
}

// Goes through StoreAndNotify like the other values here, so the page is notified even when the
// flag already had this value.
void TunaraProfileModel::SetHasChanges(bool value)
{
    UI_Common::StoreAndNotify(this, hasChanges_, value, &TunaraProfileModel::hasChangesChanged);
}

void TunaraProfileModel::SetMainOnOff(bool value)
{
    UI_Common::StoreAndNotify(this, mainOnOff_, value, &TunaraProfileModel::mainOnOffChanged);
}

// Takes over the models passed in: they either join the list or are released at the end, so the
// caller must not use them afterwards. Position decides which old model meets which new one, so
// the caller must build its lists in a fixed order.
void TunaraProfileModel::UpdateRangeModels(const QList<TunaraRangeModel*>& models, bool keepEdits)
{
    // The page may have written the list and the axes: entries that are no
    // range models are skipped.
    const bool sameLength = models.size() == tnRangeSettings_.size();
    // With 5 rows kept and 5 new ones, each row is updated in place and the list signal stays
    // silent; with 5 kept and 6 new, the whole list is swapped and announced.
    if (sameLength) {
        for (int i = 0; i < models.size(); ++i)
            if (auto* kept = qobject_cast<TunaraRangeModel*>(tnRangeSettings_[i]))
                kept->UpdateFrom(*models[i], keepEdits);
    } else {
        // Released with deleteLater, since the page may still be using the old rows while this
        // call runs.
        for (QObject* old : tnRangeSettings_)
            if (old)
                old->deleteLater();
        tnRangeSettings_.clear();
        for (TunaraRangeModel* model : models)
            tnRangeSettings_.append(model);
        // The axes point into the list just released, so they are emptied before the signal; a
        // handler that reads them then finds null, not a row about to be deleted.
        heatMapPowerSettings_ = nullptr;
        heatMapClockSettings_ = nullptr;
        emit tnRangeSettingsChanged();
    }

    // The axes refer to kept models only: with a list of the same length
    // the new models go once this is done.
    for (int i = 0; i < models.size(); ++i) {
        const TunaraRangeModel& newer = *models[i];
        auto* kept = qobject_cast<TunaraRangeModel*>(tnRangeSettings_[i]);
        // A feature without a visible range has nothing to span an axis with.
        if (!newer.rangeVisible() || !kept)
            continue;
        switch (newer.id()) {
        case GPU_CLOCK_PERCENTAGE:
        case GPU_CLOCK_ABS:
            ChooseAxis(heatMapClockSettings_, kept, newer, keepEdits, &TunaraProfileModel::heatMapClockSettingsChanged);
            break;
        case POWER_CONTROL_PERCENTAGE:
        case POWER_CONTROL_ABS:
            UI_Common::StoreAndNotify(this, heatMapSupported_, true, &TunaraProfileModel::heatMapSupportedChanged);
            ChooseAxis(heatMapPowerSettings_, kept, newer, keepEdits, &TunaraProfileModel::heatMapPowerSettingsChanged);
            break;
        default:
            break;
        }
    }
    if (sameLength)
        for (TunaraRangeModel* model : models)
            model->deleteLater();
}

void TunaraProfileModel::ChooseAxis(QObject*& axis, TunaraRangeModel* kept, const TunaraRangeModel& newer,
                                    bool keepEdits, void (TunaraProfileModel::*changed)())
{
    // An axis that is already set keeps its object and only takes new values, so its own change
    // signal is not sent. The cast is needed because the page can write any object into the
    // property.
    if (axis) {
        if (auto* shown = qobject_cast<TunaraRangeModel*>(axis))
            shown->UpdateFrom(newer, keepEdits);
        return;
    }
    axis = kept;
    emit(this->*changed)();
}

void TunaraProfileModel::TNSettingChanged(int bdf_, int id_, int newCurrentValue_)
{
    if (owner_)
        owner_->SettingChanged(bdf_, id_, newCurrentValue_);
    // Besides informing the page, the flag makes the owner's Refresh keep the user's values.
    SetHasChanges(true);
}

void TunaraProfileModel::TNBoolSettingChanged(int bdf_, int id_, bool newCurrentValue_)
{
    if (owner_)
        owner_->BoolSettingChanged(bdf_, id_, newCurrentValue_);
    SetHasChanges(true);
}

void TunaraProfileModel::RefreshTN(int bdf_)
{
    // hasChanges is left alone, because the owner reads it to decide whether the edits survive the
    // refresh.
    if (owner_)
        owner_->Refresh(bdf_);
}

void TunaraProfileModel::setTNToDefault(int bdf_)
{
    if (owner_)
        owner_->SetToDefault(bdf_);
    // The owner's SetToDefault does not touch this flag, so it is cleared here, once the rows have
    // been rebuilt.
    SetHasChanges(false);
}

void TunaraProfileModel::discard(int bdf_)
{
    if (owner_)
        owner_->Discard(bdf_);
    SetHasChanges(false);
}

void TunaraProfileModel::apply(int bdf_)
{
    if (owner_)
        owner_->Apply(bdf_);
    // Cleared here for the same reason as after a reset: the owner's Apply leaves the flag as it
    // was.
    SetHasChanges(false);
}

// ------------------------------------------------------------ agreement

EulaModel::EulaModel(QObject* parent, ITunaraUI* owner, const QString& name, const QString& text)
    : QObject(parent), owner_(owner), name_(name), text_(text)
{
}

void EulaModel::tunaraUserAcceptEula()
{
    if (owner_)
        owner_->AcceptEula();
}

} // namespace UI_GameManager
