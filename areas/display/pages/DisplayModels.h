#pragma once
// The display page's models, on the UI thread: the page model "displayui"
// (the rows of displays, the three feature columns, the advanced-settings
// button), one model per display row, and for each feature a profile model
// whose per-display models stand beside the rows.
//
// A feature column is paired with the rows by identity, not by position: the
// rows and a runtime's records come from different lists read at different
// times (a runtime may list a display the page skips, or none at all), so
// the column holds, for each row in row order, the model of the runtime's
// record of the same display, or an unlisted "Not supported" cell that acts
// on nothing.
#include "core/base/VyxApi.h"
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace Runtime {
struct DisplayScalingState;
struct GlidraDisplayState;
struct DravexDisplayState;
class DisplayScalingRuntime;
class GlidraRuntime;
class VirtualResolutionRuntime;
} // namespace Runtime

namespace UI_Display {

// A scaling mode the driver takes (0 preserved aspect ratio, 1 full panel,
// 2 centred); any other reads as full panel.
int ValidScalingMode(int mode);

// What the per-display models ask of their runtime: a write, of which only
// the success is passed back, goes onto what the driver holds at that moment
// (another program may have changed it); Read gives what the driver holds
// for the display now, none when the runtime does not list it.
class IDisplayScalingUI {
public:
    virtual ~IDisplayScalingUI() = default;
    virtual bool SetGPUScaling(const VyxDisplayID& id, bool on) = 0;
    // 0 and 2 as they are, any other mode as 1 (full panel).
    virtual bool SetScalingMode(const VyxDisplayID& id, int mode) = 0;
    virtual std::optional<Runtime::DisplayScalingState> Read(const VyxDisplayID& id) = 0;
};

class IGlidraUI {
public:
    virtual ~IGlidraUI() = default;
    virtual bool SetGlidraState(const VyxDisplayID& id, bool on) = 0;
    virtual std::optional<Runtime::GlidraDisplayState> Read(const VyxDisplayID& id) = 0;
};

class IVirtualResolutionUI {
public:
    virtual ~IVirtualResolutionUI() = default;
    virtual bool SetVirtualResolutionState(const VyxDisplayID& id, bool on) = 0;
    virtual std::optional<Runtime::DravexDisplayState> Read(const VyxDisplayID& id) = 0;
};

// One display row.
class DisplayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool displayenabled READ displayenabled WRITE setDisplayenabled NOTIFY displayenabledChanged)
    Q_PROPERTY(QString displayprefix READ displayprefix WRITE setDisplayprefix NOTIFY displayprefixChanged)
    Q_PROPERTY(QString displayinfostr READ displayinfostr WRITE setDisplayinfostr NOTIFY displayinfostrChanged)

public:
    DisplayModel(QObject* parent, const VyxDisplayID& id);

    bool displayenabled() const { return enabled_; }
    QString displayprefix() const { return prefix_; }
    QString displayinfostr() const { return info_; }
    void setDisplayenabled(bool value);
    void setDisplayprefix(const QString& value);
    void setDisplayinfostr(const QString& value);
    const VyxDisplayID& id() const { return id_; }

public slots:
    // Shows the display's numbers on it for 3 seconds, when it is still in
    // the desktop.
    void showIdentity();

signals:
    void displayenabledChanged();
    void displayprefixChanged();
    void displayinfostrChanged();

private:
    VyxDisplayID id_;
    bool enabled_ = false;
    QString prefix_;
    QString info_;
};

// GPU scaling and scaling mode of one display. Each write shows the driver's
// answer: the cell then holds what the driver holds, read again, and a write
// the driver did not take is logged.
class DisplayScalingDisplayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool gpuscalingsupport READ gpuscalingsupport WRITE setGpuscalingsupport NOTIFY gpuscalingsupportChanged)
    Q_PROPERTY(bool gpuscalingstate READ gpuscalingstate WRITE setGpuscalingstate NOTIFY gpuscalingstateChanged)
    Q_PROPERTY(int scalingmodestate READ scalingmodestate WRITE setScalingmodestate NOTIFY scalingmodestateChanged)
    // False for the cell of a display the runtime does not list.
    Q_PROPERTY(bool listed READ listed CONSTANT)
    // The modes the display offers (numbers as scalingmodestate), in order.
    Q_PROPERTY(QVariantList scalingmodes READ scalingmodes NOTIFY scalingmodesChanged)

public:
    // A listed display: the runtime's record and the part that sets it.
    DisplayScalingDisplayModel(QObject* parent, IDisplayScalingUI* part, const Runtime::DisplayScalingState& state);
    // A display the runtime does not list.
    DisplayScalingDisplayModel(QObject* parent, const VyxDisplayID& id);

    bool gpuscalingsupport() const { return support_; }
    bool gpuscalingstate() const { return state_; }
    int scalingmodestate() const { return mode_; }
    bool listed() const { return part_ != nullptr; }
    QVariantList scalingmodes() const { return modes_; }
    void setGpuscalingsupport(bool value);
    void setGpuscalingstate(bool value);
    // A mode outside 0-2 is taken as 1 (full panel), the mode it sets.
    void setScalingmodestate(int value);
    const VyxDisplayID& id() const { return id_; }
    // Shows the display's record as the runtime read it (each property that
    // changes emits).
    void Update(const Runtime::DisplayScalingState& state);

public slots:
    void changedGPUScalingState(bool newValue);
    // The page has written the mode already; a refused mode puts back the
    // one the driver holds.
    void changedScalingModeState(int newValue);

signals:
    void gpuscalingsupportChanged();
    void gpuscalingstateChanged();
    void scalingmodestateChanged();
    void scalingmodesChanged();

private:
    // What the driver holds now; false when the runtime no longer lists the
    // display (the cell then stays as it is).
    bool ReadAgain();

    IDisplayScalingUI* part_ = nullptr;
    VyxDisplayID id_;
    bool support_ = false;
    bool state_ = false;
    int mode_ = 0;
    int heldMode_ = 0; // the mode the runtime holds
    QVariantList modes_;
};

// Variable refresh of one display; a write shows the driver's answer as the
// scaling cell's does.
class GlidraDisplayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool glidrasupport READ glidrasupport WRITE setGlidrasupport NOTIFY glidrasupportChanged)
    Q_PROPERTY(bool glidrastate READ glidrastate WRITE setGlidrastate NOTIFY glidrastateChanged)
    Q_PROPERTY(QString refreshrate READ refreshrate WRITE setRefreshrate NOTIFY refreshrateChanged)

public:
    GlidraDisplayModel(QObject* parent, IGlidraUI* part, const Runtime::GlidraDisplayState& state);
    GlidraDisplayModel(QObject* parent, const VyxDisplayID& id);

    bool glidrasupport() const { return support_; }
    bool glidrastate() const { return state_; }
    QString refreshrate() const { return refreshRate_; }
    void setGlidrasupport(bool value);
    void setGlidrastate(bool value);
    void setRefreshrate(const QString& value);
    const VyxDisplayID& id() const { return id_; }
    bool listed() const { return part_ != nullptr; }
    void Update(const Runtime::GlidraDisplayState& state);

public slots:
    void changedGlidraState(bool newValue);

signals:
    void glidrasupportChanged();
    void glidrastateChanged();
    void refreshrateChanged();

private:
    bool ReadAgain();

    IGlidraUI* part_ = nullptr;
    VyxDisplayID id_;
    bool support_ = false;
    bool state_ = false;
    QString refreshRate_;
};

// Rendering above the native resolution for one display; a write shows the
// driver's answer as the scaling cell's does.
class VirtualResolutionDisplayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported WRITE setSupported NOTIFY supportedChanged)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    VirtualResolutionDisplayModel(QObject* parent, IVirtualResolutionUI* part, const Runtime::DravexDisplayState& state);
    VirtualResolutionDisplayModel(QObject* parent, const VyxDisplayID& id);

    bool supported() const { return support_; }
    bool state() const { return state_; }
    void setSupported(bool value);
    void setState(bool value);
    const VyxDisplayID& id() const { return id_; }
    bool listed() const { return part_ != nullptr; }
    void Update(const Runtime::DravexDisplayState& state);

public slots:
    void changedState(bool newValue);

signals:
    void supportedChanged();
    void stateChanged();

private:
    bool ReadAgain();

    IVirtualResolutionUI* part_ = nullptr;
    VyxDisplayID id_;
    bool support_ = false;
    bool state_ = false;
};

// A feature column: a per-display model for every row, rebuilt when the rows
// change and on a display change while its document exists (or when the
// document next opens); a change of the driver's values is shown in place.
class DisplayProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> settings READ settings NOTIFY settingsChanged)

public:
    QList<QObject*> settings() const { return settings_; }
    // The page's rows changed: the column is paired with them at once.
    void SetRows(const std::vector<VyxDisplayID>& rows);
    // A display change: rebuilt now while the document exists, else when it
    // opens.
    void OnDisplayChange();
    // The runtime's records are taken as stale: its next read asks the driver.
    virtual void ForgetReads() = 0;
    // The driver's values changed: each cell shows its display's values read
    // again, in place (the page's controls stay bound to the same cells); the
    // column is built anew only when the runtime now lists other displays.
    void FollowDriver();

public slots:
    void pageShow();
    void pageHide();

signals:
    void settingsChanged();

protected:
    explicit DisplayProfileModel(QObject* parent);
    // The cells for the rows, in row order.
    virtual QList<QObject*> BuildSettings(const std::vector<VyxDisplayID>& rows) = 0;
    // The cells updated from the runtime's records; false (nothing changed)
    // when a cell's display is listed now and was not, or the other way.
    virtual bool UpdateSettings(const QList<QObject*>& cells) = 0;

private:
    void Build();
    void Rebuild();

    std::vector<VyxDisplayID> rows_;
    QList<QObject*> settings_;
    bool stale_ = true;
    bool shown_ = false;
};

class DisplayScalingProfileModel final : public DisplayProfileModel {
    Q_OBJECT
public:
    DisplayScalingProfileModel(QObject* parent, IDisplayScalingUI* part, Runtime::DisplayScalingRuntime* runtime);

    void ForgetReads() override;

private:
    QList<QObject*> BuildSettings(const std::vector<VyxDisplayID>& rows) override;
    bool UpdateSettings(const QList<QObject*>& cells) override;
    IDisplayScalingUI* part_;
    Runtime::DisplayScalingRuntime* runtime_;
};

class GlidraProfileModel final : public DisplayProfileModel {
    Q_OBJECT
public:
    GlidraProfileModel(QObject* parent, IGlidraUI* part, Runtime::GlidraRuntime* runtime);

    void ForgetReads() override;

private:
    QList<QObject*> BuildSettings(const std::vector<VyxDisplayID>& rows) override;
    bool UpdateSettings(const QList<QObject*>& cells) override;
    IGlidraUI* part_;
    Runtime::GlidraRuntime* runtime_;
};

class VirtualResolutionProfileModel final : public DisplayProfileModel {
    Q_OBJECT
public:
    VirtualResolutionProfileModel(QObject* parent, IVirtualResolutionUI* part,
                                  Runtime::VirtualResolutionRuntime* runtime);

    void ForgetReads() override;

private:
    QList<QObject*> BuildSettings(const std::vector<VyxDisplayID>& rows) override;
    bool UpdateSettings(const QList<QObject*>& cells) override;
    IVirtualResolutionUI* part_;
    Runtime::VirtualResolutionRuntime* runtime_;
};

// The page model, "displayui".
class DisplayUIModel final : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(bool advancesettingfound READ advancesettingfound WRITE setAdvancesettingfound NOTIFY advancesettingfoundChanged)
    Q_PROPERTY(bool driverupdateok READ driverupdateok WRITE setDriverupdateok NOTIFY driverupdateokChanged)
    Q_PROPERTY(QList<QObject*> displays READ displays NOTIFY displaysChanged)
    Q_PROPERTY(QObject* displayscalingProfile READ displayscalingProfile NOTIFY displayscalingProfileChanged)
    Q_PROPERTY(QObject* glidraProfile READ glidraProfile NOTIFY glidraProfileChanged)
    Q_PROPERTY(QObject* virtualresolutionProfile READ virtualresolutionProfile NOTIFY virtualresolutionProfileChanged)

public:
    explicit DisplayUIModel(QObject* parent);

    bool advancesettingfound() const { return advanceSettingFound_; }
    bool driverupdateok() const { return driverUpdateOk_; }
    QList<QObject*> displays() const { return displays_; }
    QObject* displayscalingProfile() const { return scalingProfile_; }
    QObject* glidraProfile() const { return glidraProfile_; }
    QObject* virtualresolutionProfile() const { return resolutionProfile_; }
    // Each setter emits; a replaced list or profile is deleted later.
    void setAdvancesettingfound(bool value);
    void setDriverupdateok(bool value);
    void setDisplays(const QList<QObject*>& displays);
    void setDisplayscalingProfile(DisplayProfileModel* profile);
    void setGlidraProfile(DisplayProfileModel* profile);
    void setVirtualresolutionProfile(DisplayProfileModel* profile);
    // The three profiles, in column order (null before they are set).
    std::vector<DisplayProfileModel*> Profiles() const;

    // The advanced-settings program's page for the displays ("LeafName=...").
    QString pageArgument() const { return pageArgument_; }
    void setPageArgument(const QString& argument) { pageArgument_ = argument; }

public slots:
    // Opens the advanced-settings program on the page, else the driver-update
    // page of the launcher, else nothing.
    void runAdvanceDisplay();

signals:
    void advancesettingfoundChanged();
    void driverupdateokChanged();
    void displaysChanged();
    void displayscalingProfileChanged();
    void glidraProfileChanged();
    void virtualresolutionProfileChanged();

private:
    bool advanceSettingFound_ = false;
    bool driverUpdateOk_ = false;
    QList<QObject*> displays_;
    DisplayProfileModel* scalingProfile_ = nullptr;
    DisplayProfileModel* glidraProfile_ = nullptr;
    DisplayProfileModel* resolutionProfile_ = nullptr;
    QString pageArgument_;
};

} // namespace UI_Display
