#pragma once
// The models of the 3D settings page: one profile (global or of one
// application) on one GPU as lists of settings, each setting with its
// choices, and the driver's applications with a predefined multi-GPU
// profile. The page's choices go back through the three slots of the profile
// model to the page service. UI thread only.
#include <QList>
#include <QObject>
#include <QString>

namespace UI_GameManager {

// What the profile model's slots call: the page service.
class IVelarUI {
public:
    virtual ~IVelarUI() = default;
    virtual void SettingChanged(const QString& path, int bdf, int id, int ivalue, const QString& svalue) = 0;
    virtual void DeleteProfile(const QString& path) = 0;
    virtual void RestoreDefaultProfile(const QString& path, int bdf) = 0;
};

// One choice of a setting: its code, the driver value(s) it stands for and
// the untranslated text shown. A held entry shows the driver's values that no
// choice stands for; choosing it changes nothing.
class VelarValueModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int ivalue READ ivalue CONSTANT)
    Q_PROPERTY(QString svalue READ svalue CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool held READ held CONSTANT)

public:
    VelarValueModel(QObject* parent, int ivalue, const QString& svalue, const QString& label, bool held = false);

    int ivalue() const { return ivalue_; }
    QString svalue() const { return svalue_; }
    QString label() const { return label_; }
    bool held() const { return held_; }

private:
    const int ivalue_;
    const QString svalue_;
    const QString label_;
    const bool held_;
};

// One setting of one GPU. Its writes always signal: a rebuild tells the
// page that every setting was read again.
class VelarSettingModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QList<QObject*> availableValues READ availableValues WRITE setAvailableValues NOTIFY
                   availableValuesChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    VelarSettingModel(QObject* parent, int id, const QString& name, int currentIndex,
                      const QList<QObject*>& availableValues, bool visible);

    QString name() const { return name_; }
    QList<QObject*> availableValues() const { return availableValues_; }
    // Takes the list; the choices it held and the new list lacks are released.
    void setAvailableValues(const QList<QObject*>& values);
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index);
    int id() const { return id_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);

signals:
    void currentIndexChanged();
    void availableValuesChanged();
    void visibleChanged();

private:
    const int id_;
    const QString name_;
    int currentIndex_;
    QList<QObject*> availableValues_;
    bool visible_;
};

// One application with a predefined multi-GPU profile of the driver.
class VelarInternalTandraModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString exe READ exe CONSTANT)
    Q_PROPERTY(int type READ type CONSTANT)

public:
    VelarInternalTandraModel(QObject* parent, const QString& title, const QString& exe, int type);

    QString title() const { return title_; }
    QString exe() const { return exe_; }
    int type() const { return type_; } // 1: DirectX, 2: OpenGL, 3: both

private:
    const QString title_;
    const QString exe_;
    const int type_;
};

// The lists of the profile model, in the order the page service installs them.
enum class VelarList { Aa, Texture, FrameRate, Tess, Td, InternalTd, DisplayScaling };

// One profile on one GPU. Its lists hold setting models (the multi-GPU
// applications in internalTd), all children of this object.
class VelarProfileModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> aaSettings READ aaSettings WRITE setAaSettings NOTIFY aaSettingsChanged)
    Q_PROPERTY(QList<QObject*> textureSettings READ textureSettings WRITE setTextureSettings NOTIFY
                   textureSettingsChanged)
    Q_PROPERTY(QList<QObject*> frameRateSettings READ frameRateSettings WRITE setFrameRateSettings NOTIFY
                   frameRateSettingsChanged)
    Q_PROPERTY(QList<QObject*> tessSettings READ tessSettings WRITE setTessSettings NOTIFY tessSettingsChanged)
    Q_PROPERTY(QList<QObject*> tdSettings READ tdSettings WRITE setTdSettings NOTIFY tdSettingsChanged)
    Q_PROPERTY(QList<QObject*> internalTd READ internalTd WRITE setInternalTd NOTIFY internalTdChanged)
    Q_PROPERTY(QList<QObject*> displayScalingSettings READ displayScalingSettings WRITE setDisplayScalingSettings
                   NOTIFY displayScalingSettingsChanged)
    Q_PROPERTY(int tdSettingId READ tdSettingId CONSTANT)
    Q_PROPERTY(int tdExeSettingId READ tdExeSettingId CONSTANT)
    Q_PROPERTY(bool shaderCacheSupport READ shaderCacheSupport WRITE setShaderCacheSupport NOTIFY
                   shaderCacheSupportChanged)

public:
    VelarProfileModel(QObject* parent, IVelarUI* ui, int bdf);

    int Bdf() const { return bdf_; }
    const QList<QObject*>& List(VelarList which) const;
    // A rebuild's fresh list (settings; the applications for internalTd):
    // the settings already shown take the fresh content in place when the
    // lengths match (the page keeps its delegates); otherwise, or when the
    // list shown holds other objects, the list is replaced and signalled. The
    // frame-rate list also turns shaderCacheSupport on once it shows the
    // shader cache.
    void Install(VelarList which, const QList<QObject*>& fresh);

    // Property writes store the value and signal only a change.
    QList<QObject*> aaSettings() const { return lists_[0]; }
    void setAaSettings(const QList<QObject*>& list) { Write(VelarList::Aa, list); }
    QList<QObject*> textureSettings() const { return lists_[1]; }
    void setTextureSettings(const QList<QObject*>& list) { Write(VelarList::Texture, list); }
    QList<QObject*> frameRateSettings() const { return lists_[2]; }
    void setFrameRateSettings(const QList<QObject*>& list) { Write(VelarList::FrameRate, list); }
    QList<QObject*> tessSettings() const { return lists_[3]; }
    void setTessSettings(const QList<QObject*>& list) { Write(VelarList::Tess, list); }
    QList<QObject*> tdSettings() const { return lists_[4]; }
    void setTdSettings(const QList<QObject*>& list) { Write(VelarList::Td, list); }
    QList<QObject*> internalTd() const { return lists_[5]; }
    void setInternalTd(const QList<QObject*>& list) { Write(VelarList::InternalTd, list); }
    QList<QObject*> displayScalingSettings() const { return lists_[6]; }
    void setDisplayScalingSettings(const QList<QObject*>& list) { Write(VelarList::DisplayScaling, list); }
    int tdSettingId() const { return 15; }
    int tdExeSettingId() const { return 16; }
    bool shaderCacheSupport() const { return shaderCacheSupport_; }
    void setShaderCacheSupport(bool support);

signals:
    void aaSettingsChanged();
    void textureSettingsChanged();
    void frameRateSettingsChanged();
    void tessSettingsChanged();
    void tdSettingsChanged();
    void internalTdChanged();
    void shaderCacheSupportChanged();
    void displayScalingSettingsChanged();

public slots:
    void velarSettingChanged(QString path_, int bdf_, int id_, int ivalue_, QString svalue_);
    void deleteVelarProfile(QString path_);
    void restoreDefaultVelarProfile(QString path_, int bdf_);

private:
    void Write(VelarList which, const QList<QObject*>& list);
    void Signal(VelarList which);

    IVelarUI* const ui_;
    const int bdf_;
    QList<QObject*> lists_[7];
    bool shaderCacheSupport_ = false;
};

} // namespace UI_GameManager
