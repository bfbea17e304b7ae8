#pragma once
// The video page's models as its documents see them: the page model
// ("videoui": the offered presets, the current preset, demo mode, the error
// page and the question that switch battery video quality on, the custom
// values), one model per offered preset, and the models of a custom range
// and a toggle. The models hold state and hand the user's changes to the
// page's controller, IVideoUI. UI thread.
#include "core/host/FeatureServices.h"
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace UI_Video {

// The video page's controller, behind the models' writes.
class IVideoUI {
public:
    virtual void EnableVideoQuality() = 0;
    virtual void SetPreset(int presetId) = 0;
    virtual void SetDemoMode(bool on) = 0;
    virtual void SetSharpness(int value) = 0;
    virtual void SetColor(int value) = 0;
    virtual void SetBrightness(int value) = 0;
    virtual void SetStabilo(bool on) = 0;
    virtual void SetSmoothra(bool on) = 0;
    virtual void RestoreToDefault() = 0;

protected:
    ~IVideoUI() = default;
};

// One offered preset.
class ProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int supported READ supported CONSTANT)
    Q_PROPERTY(int profileIndex READ profileIndex WRITE setProfileIndex NOTIFY profileIndexChanged)

public:
    ProfileModel(QObject* parent, const QString& name, Core::PresetSupport supported, int profileIndex);

    QString name() const { return name_; }
    int supported() const { return supported_; }
    int profileIndex() const { return profileIndex_; }
    void setProfileIndex(int index);

signals:
    void profileIndexChanged();

private:
    QString name_;
    Core::PresetSupport supported_;
    int profileIndex_;
};

// A custom range: colour vibrance, sharpness, brightness.
class RangeFeatureModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(int minimum READ minimum CONSTANT)
    Q_PROPERTY(int maximum READ maximum CONSTANT)
    Q_PROPERTY(int step READ step CONSTANT)
    Q_PROPERTY(int defaultValue READ defaultValue CONSTANT)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentValueChanged)

public:
    struct Values {
        bool supported = false;
        int minimum = 0;
        int maximum = 0;
        int step = 0;
        int current = 0;
        int defaultValue = 0;
    };
    RangeFeatureModel(QObject* parent, const Values& values);

    bool supported() const { return values_.supported; }
    int minimum() const { return values_.minimum; }
    int maximum() const { return values_.maximum; }
    int step() const { return values_.step; }
    int defaultValue() const { return values_.defaultValue; }
    int current() const { return values_.current; }
    // Stores a different value and emits currentValueChanged.
    void setCurrent(int value);
    // Whether supported and the bounds equal these (the current value aside).
    bool SameBounds(const Values& values) const;

signals:
    void currentValueChanged();

private:
    Values values_;
};

// A toggle: Stabilo, Smoothra.
class ToggleFeatureModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool defaultValue READ defaultValue CONSTANT)
    Q_PROPERTY(bool current READ current WRITE setCurrent NOTIFY currentValueChanged)

public:
    ToggleFeatureModel(QObject* parent, bool supported, bool current, bool defaultValue);

    bool supported() const { return supported_; }
    bool defaultValue() const { return default_; }
    bool current() const { return current_; }
    void setCurrent(bool value);
    void setSupported(bool supported) { supported_ = supported; }

signals:
    void currentValueChanged();

private:
    bool supported_;
    bool current_;
    bool default_;
};

class VideoModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(int currentPresetIndex READ currentPresetIndex WRITE setCurrentPresetIndexFromPage NOTIFY
                   currentPresetIndexChanged)
    Q_PROPERTY(QList<QObject*> presets READ presets WRITE setPresets NOTIFY presetListChanged)
    Q_PROPERTY(bool demoModeChecked READ demoModeChecked WRITE setDemoModeChecked NOTIFY demoModeChanged)
    Q_PROPERTY(bool demoModeSupported READ demoModeSupported WRITE setDemoModeSupported NOTIFY demoModeSupportChanged)
    Q_PROPERTY(bool errorPageVisible READ errorPageVisible WRITE setErrorPageVisibleFromPage NOTIFY
                   errorPageVisibleChanged)
    Q_PROPERTY(bool enableVQVisible READ enableVQVisible WRITE setEnableVQVisibleFromPage NOTIFY enableVQVisibleChanged)
    Q_PROPERTY(QObject* sharpness READ sharpness WRITE setSharpness NOTIFY sharpnessChanged)
    Q_PROPERTY(QObject* colorSetting READ colorSetting WRITE setColorSetting NOTIFY colorSettingChanged)
    Q_PROPERTY(QObject* brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(QObject* stabilo READ stabilo WRITE setStabilo NOTIFY stabiloChanged)
    Q_PROPERTY(QObject* smoothraVideo READ smoothraVideo WRITE setSmoothraVideo NOTIFY smoothraVideoChanged)

public:
    VideoModel(QObject* parent, IVideoUI* controller);
    ~VideoModel() override;

    int currentPresetIndex() const { return currentPresetIndex_; }
    QList<QObject*> presets() const { return presets_; }
    bool demoModeChecked() const { return demoModeChecked_; }
    bool demoModeSupported() const { return demoModeSupported_; }
    bool errorPageVisible() const { return errorPageVisible_; }
    bool enableVQVisible() const { return enableVQVisible_; }
    QObject* sharpness() const { return sharpness_; }
    QObject* colorSetting() const { return color_; }
    QObject* brightness() const { return brightness_; }
    QObject* stabilo() const { return stabilo_; }
    QObject* smoothraVideo() const { return smoothra_; }
    RangeFeatureModel* sharpnessModel() const { return sharpness_; }
    RangeFeatureModel* colorModel() const { return color_; }
    RangeFeatureModel* brightnessModel() const { return brightness_; }
    ToggleFeatureModel* stabiloModel() const { return stabilo_; }
    ToggleFeatureModel* smoothraModel() const { return smoothra_; }

    // An index that is negative, outside the preset table or the current
    // one is ignored; apply writes the preset through the controller.
    void setCurrentPresetIndex(int index, bool apply);
    void setCurrentPresetIndexFromPage(int index)
    {
        if (!refreshing_)
            setCurrentPresetIndex(index, true);
    }
    // Replaces the list (the old entries are deleted later) when it differs.
    void setPresets(const QList<QObject*>& presets);
    // The user's choice: written through the controller.
    void setDemoModeChecked(bool on);
    // What a refresh found: stored only.
    void storeDemoModeChecked(bool on);
    void setDemoModeSupported(bool supported);
    // propagate: the user cleared the notice (false), which switches battery
    // video quality on; setting it writes nothing.
    void setErrorPageVisible(bool value, bool propagate);
    void setErrorPageVisibleFromPage(bool value) { setErrorPageVisible(value, true); }
    void setEnableVQVisible(bool value, bool propagate);
    void setEnableVQVisibleFromPage(bool value) { setEnableVQVisible(value, true); }
    void setSharpness(QObject* model);
    void setColorSetting(QObject* model);
    void setBrightness(QObject* model);
    void setStabilo(QObject* model);
    void setSmoothraVideo(QObject* model);

    // While a refresh fills the model, what the documents write back (a
    // slider clamped to new bounds, a drop-down rebuilt) is ignored: a
    // refresh only reads.
    void setRefreshing(bool refreshing) { refreshing_ = refreshing; }

    Q_INVOKABLE void RestoreToDefault();
    Q_INVOKABLE bool IsPresetPartiallySupported(int index) const;
    Q_INVOKABLE void SetSharpnessValue(int value);
    Q_INVOKABLE void SetColorValue(int value);
    Q_INVOKABLE void SetBrightnessValue(int value);
    Q_INVOKABLE void SetStabiloStatus(bool on);
    Q_INVOKABLE void SetSmoothraVideoStatus(bool on);

signals:
    void currentPresetIndexChanged();
    void presetListChanged();
    void demoModeChanged();
    void demoModeSupportChanged();
    void errorPageVisibleChanged();
    void enableVQVisibleChanged();
    void sharpnessChanged();
    void colorSettingChanged();
    void brightnessChanged();
    void stabiloChanged();
    void smoothraVideoChanged();

private:
    IVideoUI* controller_;
    bool refreshing_ = false;
    bool demoModeChecked_ = false;
    bool demoModeSupported_ = false;
    bool errorPageVisible_ = false;
    bool enableVQVisible_ = false;
    int currentPresetIndex_ = 0;
    QList<QObject*> presets_;
    QPointer<RangeFeatureModel> sharpness_;
    QPointer<RangeFeatureModel> color_;
    QPointer<RangeFeatureModel> brightness_;
    QPointer<ToggleFeatureModel> stabilo_;
    QPointer<ToggleFeatureModel> smoothra_;
};

} // namespace UI_Video
