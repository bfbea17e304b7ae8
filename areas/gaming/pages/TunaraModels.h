#pragma once
// The models the tuning page binds to: one profile model for the shown game
// (or the global entry) and GPU, one range model per tuning feature of that
// GPU, and the agreement model. The profile model's slots hand the page's
// edits to its owner (TunaraUI); the owner rebuilds the range models. UI
// thread only.
#include "core/host/TunaraSettings.h"

#include <QList>
#include <QObject>
#include <QString>

namespace UI_GameManager {

class ITunaraUI;

// One tuning feature of the shown GPU.
class TunaraRangeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString subName READ subName CONSTANT)
    Q_PROPERTY(int min READ min CONSTANT)
    Q_PROPERTY(int max READ max CONSTANT)
    Q_PROPERTY(int step READ step CONSTANT)
    Q_PROPERTY(int currentValue MEMBER currentValue_ NOTIFY currentValueChanged)
    Q_PROPERTY(int actualValue MEMBER actualValue_ NOTIFY actualValueChanged)
    Q_PROPERTY(bool enableDisableValue MEMBER enableDisableValue_ NOTIFY enableDisableValueChanged)
    Q_PROPERTY(bool actualValueVisible READ actualValueVisible CONSTANT)
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(bool rangeVisible READ rangeVisible CONSTANT)
    Q_PROPERTY(bool enableDisableVisible READ enableDisableVisible CONSTANT)
    Q_PROPERTY(bool controlEnabled MEMBER controlEnabled_ NOTIFY controlEnabledValueChanged)
    Q_PROPERTY(QString unit READ unit CONSTANT)

public:
    // The feature's captions come from the caption table.
    TunaraRangeModel(QObject* parent, const TunaraSetting& feature, const QString& name, const QString& subName,
                     const QString& unit);

    QString name() const { return name_; }
    QString subName() const { return subName_; }
    int min() const { return min_; }
    int max() const { return max_; }
    int step() const { return step_; }
    bool actualValueVisible() const { return actualValueVisible_; }
    int id() const { return id_; }
    bool rangeVisible() const { return rangeVisible_; }
    bool enableDisableVisible() const { return enableDisableVisible_; }
    QString unit() const { return unit_; }
    int currentValue() const { return currentValue_; }
    int actualValue() const { return actualValue_; }
    bool enableDisableValue() const { return enableDisableValue_; }
    bool controlEnabled() const { return controlEnabled_; }

    // Takes the measured value and the control's state from a newer model,
    // and the user's values too unless keepEdits; every value taken emits
    // its signal, changed or not.
    void UpdateFrom(const TunaraRangeModel& newer, bool keepEdits);

signals:
    void currentValueChanged();
    void actualValueChanged();
    void enableDisableValueChanged();
    void controlEnabledValueChanged();

private:
    const QString name_;
    const QString subName_;
    const int min_;
    const int max_;
    const int step_;
    int currentValue_;
    int actualValue_;
    bool enableDisableValue_;
    const bool actualValueVisible_;
    const int id_;
    const bool rangeVisible_;
    const bool enableDisableVisible_;
    bool controlEnabled_;
    const QString unit_;
};

// The tuning page's state for one (game or global entry, GPU) pair.
class TunaraProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> tnRangeSettings MEMBER tnRangeSettings_ NOTIFY tnRangeSettingsChanged)
    Q_PROPERTY(bool heatMapSupported MEMBER heatMapSupported_ NOTIFY heatMapSupportedChanged)
    Q_PROPERTY(QObject* heatMapPowerSettings MEMBER heatMapPowerSettings_ NOTIFY heatMapPowerSettingsChanged)
    Q_PROPERTY(QObject* heatMapClockSettings MEMBER heatMapClockSettings_ NOTIFY heatMapClockSettingsChanged)
    Q_PROPERTY(bool mainOnOff MEMBER mainOnOff_ NOTIFY mainOnOffChanged)
    Q_PROPERTY(bool hasChanges MEMBER hasChanges_ NOTIFY hasChangesChanged)

public:
    // The feature ids, named so for the documents.
    enum TunaraFeatureIDs {
        TUNARA_ENABLE_DISABLE_SWITCH = ::TUNARA_ENABLE_DISABLE_SWITCH,
        GPU_ACTIVILITY_PERCENTAGE = ::GPU_ACTIVILITY_PERCENTAGE,
        GPU_CLOCK_PERCENTAGE = ::GPU_CLOCK_PERCENTAGE,
        POWER_CONTROL_PERCENTAGE = ::POWER_CONTROL_PERCENTAGE,
        GPU_CLOCK_ABS = ::GPU_CLOCK_ABS,
        MEMORY_CLOCK_ABS = ::MEMORY_CLOCK_ABS,
        POWER_CONTROL_ABS = ::POWER_CONTROL_ABS,
        FAN_SPEEND_ATUOMANUAL_SWITCH = ::FAN_SPEEND_ATUOMANUAL_SWITCH,
        GPU_TEMPERATURE_ABS = ::GPU_TEMPERATURE_ABS,
        FAN_SPEED_ABS = ::FAN_SPEED_ABS,
        FAN_SPEED_PERCENTAGE = ::FAN_SPEED_PERCENTAGE,
        FAN_SPEED_FUZZY_ABS = ::FAN_SPEED_FUZZY_ABS,
    };
    Q_ENUM(TunaraFeatureIDs)

    // The model the type registration makes: no owner; its slots change
    // only hasChanges.
    TunaraProfileModel();
    TunaraProfileModel(QObject* parent, ITunaraUI* owner, int bdf);

    int Bdf() const { return bdf_; }
    bool HasChanges() const { return hasChanges_; }
    void SetHasChanges(bool value);
    void SetMainOnOff(bool value);
    const QList<QObject*>& RangeModels() const { return tnRangeSettings_; }
    QObject* HeatMapClock() const { return heatMapClockSettings_; }
    QObject* HeatMapPower() const { return heatMapPowerSettings_; }
    bool HeatMapSupported() const { return heatMapSupported_; }

    // Takes a newly built list: a list of the same length updates the kept
    // models position by position (the new ones are released), another
    // length replaces them; then chooses the heat map's clock and power
    // axes, always among the kept models.
    void UpdateRangeModels(const QList<TunaraRangeModel*>& models, bool keepEdits);

signals:
    void tnRangeSettingsChanged();
    void mainOnOffChanged();
    void hasChangesChanged();
    void heatMapSupportedChanged();
    void heatMapPowerSettingsChanged();
    void heatMapClockSettingsChanged();

public slots:
    void TNSettingChanged(int bdf_, int id_, int newCurrentValue_);
    void TNBoolSettingChanged(int bdf_, int id_, bool newCurrentValue_);
    void RefreshTN(int bdf_);
    void setTNToDefault(int bdf_);
    void discard(int bdf_);
    void apply(int bdf_);

private:
    // Points an axis at a kept model, or updates the model it points at.
    void ChooseAxis(QObject*& axis, TunaraRangeModel* kept, const TunaraRangeModel& newer, bool keepEdits,
                    void (TunaraProfileModel::*changed)());

    ITunaraUI* owner_ = nullptr;
    int bdf_ = 0;
    QList<QObject*> tnRangeSettings_;
    bool heatMapSupported_ = false;
    QObject* heatMapPowerSettings_ = nullptr;
    QObject* heatMapClockSettings_ = nullptr;
    bool mainOnOff_ = false;
    bool hasChanges_ = false;
};

// The tuning agreement: its page text until the user accepted it.
class EulaModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString eulaName READ eulaName CONSTANT)
    Q_PROPERTY(QString eulaContext READ eulaContext CONSTANT)

public:
    EulaModel(QObject* parent, ITunaraUI* owner, const QString& name, const QString& text);

    QString eulaName() const { return name_; }
    QString eulaContext() const { return text_; }

public slots:
    void tunaraUserAcceptEula();

private:
    ITunaraUI* owner_;
    const QString name_;
    const QString text_;
};

} // namespace UI_GameManager
