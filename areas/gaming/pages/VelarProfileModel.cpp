/*
 * Holds one 3D settings profile as seven lists of QObject models and tells the page when they
 * change. Fresh lists come in through Install, which reuses the settings already shown where it
 * can; property writes go through Write. Signal announces a list replaced as a whole, while a
 * reused setting announces its own new content. User choices go the opposite way: the slots pass
 * them to the page service and change no model here. The lists sit in one array indexed by
 * VelarList, so the enum's order and the indexes in the property getters must agree.
 */
#include "areas/gaming/pages/VelarProfileModel.h"

#include "areas/gaming/pages/VelarSettingTable.h"
#include "ui/common/ModelObjects.h"

namespace UI_GameManager {

VelarValueModel::VelarValueModel(QObject* parent, int ivalue, const QString& svalue, const QString& label, bool held)
    : QObject(parent), ivalue_(ivalue), svalue_(svalue), label_(label), held_(held)
{
}

VelarSettingModel::VelarSettingModel(QObject* parent, int id, const QString& name, int currentIndex,
                                     const QList<QObject*>& availableValues, bool visible)
    : QObject(parent), id_(id), name_(name), currentIndex_(currentIndex), availableValues_(availableValues),
      visible_(visible)
{
}

void VelarSettingModel::setAvailableValues(const QList<QObject*>& values)
{
    UI_Common::ReplaceObjects(availableValues_, values);
    emit availableValuesChanged();
}

void VelarSettingModel::setCurrentIndex(int index)
{
    UI_Common::StoreAndNotify(this, currentIndex_, index, &VelarSettingModel::currentIndexChanged);
}

void VelarSettingModel::setVisible(bool visible)
{
    UI_Common::StoreAndNotify(this, visible_, visible, &VelarSettingModel::visibleChanged);
}

VelarInternalTandraModel::VelarInternalTandraModel(QObject* parent, const QString& title, const QString& exe,
                                                   int type)
    : QObject(parent), title_(title), exe_(exe), type_(type)
{
}

VelarProfileModel::VelarProfileModel(QObject* parent, IVelarUI* ui, int bdf) : QObject(parent), ui_(ui), bdf_(bdf)
{
}

const QList<QObject*>& VelarProfileModel::List(VelarList which) const
{
    return lists_[static_cast<int>(which)];
}

// The switch names each enumerator and has no default, so a list added to VelarList needs its own
// case here; without one its replacement would go unannounced.
void VelarProfileModel::Signal(VelarList which)
{
    switch (which) {
    case VelarList::Aa:
        emit aaSettingsChanged();
        break;
    case VelarList::Texture:
        emit textureSettingsChanged();
        break;
    case VelarList::FrameRate:
        emit frameRateSettingsChanged();
        break;
    case VelarList::Tess:
        emit tessSettingsChanged();
        break;
    case VelarList::Td:
        emit tdSettingsChanged();
        break;
    case VelarList::InternalTd:
        emit internalTdChanged();
        break;
    case VelarList::DisplayScaling:
        emit displayScalingSettingsChanged();
        break;
    }
}

void VelarProfileModel::Write(VelarList which, const QList<QObject*>& list)
{
    QList<QObject*>& current = lists_[static_cast<int>(which)];
    // Compares the object pointers, not their content: different models that look the same count
    // as a change.
    if (current == list)
        return;
    current = list;
    Signal(which);
}

void VelarProfileModel::Install(VelarList which, const QList<QObject*>& fresh)
{
    QList<QObject*>& current = lists_[static_cast<int>(which)];
    // A rebuild's lists hold settings only; a list written through its
    // property may hold any objects, and is then replaced whole.
    bool inPlace = !current.isEmpty() && current.size() == fresh.size();
    for (int i = 0; inPlace && i < current.size(); ++i)
        inPlace = qobject_cast<VelarSettingModel*>(current[i]);
    if (inPlace) {
        for (int i = 0; i < current.size(); ++i) {
            // Settings are paired by position, and the id and name of a shown setting are
            // constant. A fresh list of the same length must therefore hold the same settings in
            // the same order, and its elements are cast unchecked.
            auto* shown = static_cast<VelarSettingModel*>(current[i]);
            auto* read = static_cast<VelarSettingModel*>(fresh[i]);
            shown->setVisible(read->visible());
            shown->setAvailableValues(read->availableValues());
            // Comes after the choices because the index is a position in the new list; set
            // earlier, it would be paired with the old choices.
            shown->setCurrentIndex(read->currentIndex());
            // Its choices now belong to the setting shown (all are children
            // of this model); the fresh setting itself is no longer needed.
            read->deleteLater();
        }
    } else {
        UI_Common::ReplaceObjects(current, fresh);
        Signal(which);
    }

    // The flag is turned on here but not off again: a later rebuild that hides the shader cache
    // leaves it set.
    if (which == VelarList::FrameRate && !shaderCacheSupport_) {
        for (QObject* object : current) {
            const auto* setting = qobject_cast<VelarSettingModel*>(object);
            if (setting && setting->id() == VelarSettingId::ShaderCache && setting->visible()) {
                setShaderCacheSupport(true);
                break;
            }
        }
    }
}

void VelarProfileModel::setShaderCacheSupport(bool support)
{
    UI_Common::StoreIfChanged(this, shaderCacheSupport_, support, &VelarProfileModel::shaderCacheSupportChanged);
}

// The parameter bdf_ hides the member of that name, so the service gets the GPU the page passes,
// not the one this model was built for. The same holds in restoreDefaultVelarProfile.
void VelarProfileModel::velarSettingChanged(QString path_, int bdf_, int id_, int ivalue_, QString svalue_)
{
    ui_->SettingChanged(path_, bdf_, id_, ivalue_, svalue_);
}

void VelarProfileModel::deleteVelarProfile(QString path_)
{
    ui_->DeleteProfile(path_);
}

void VelarProfileModel::restoreDefaultVelarProfile(QString path_, int bdf_)
{
    ui_->RestoreDefaultProfile(path_, bdf_);
}

} // namespace UI_GameManager
