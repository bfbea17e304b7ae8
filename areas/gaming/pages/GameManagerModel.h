#pragma once
// The gaming page's models as its documents see them: the page model
// ("gamemanager": the settings menus per GPU, the application list, the
// selection and the settings pages' models), one entry of the application
// list, and one entry of a settings menu. The models hold state and hand the
// user's actions to the page's controller, IGameManagerUI. UI thread.
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace UI_GameManager {

// The gaming page's controller, behind the models' slots.
class IGameManagerUI {
public:
    virtual void Refresh() = 0;
    virtual void RefreshGameList() = 0;
    virtual void GpuChanged(int bdf) = 0;
    virtual void AppChanged(const QString& guid) = 0;
    virtual void AddGame(const QString& path) = 0;
    virtual void LaunchGame(const QString& guid) = 0;
    virtual void HideGame(const QString& guid) = 0;
    virtual void DeleteShaderCache() = 0;
    virtual void ToggleLaunchWydex(const QString& guid, bool value) = 0;
    virtual void SetAppDisplayScalingValue(const QString& guid) = 0;
    virtual void ToggleProfileEnabled(const QString& guid, bool value) = 0;
    virtual void ResetProfile(const QString& guid) = 0;
    virtual void ScanGames() = 0;

protected:
    ~IGameManagerUI() = default;
};

// One entry of a settings menu: a page for a GPU.
class PageMenuItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(GameManagerPageIds menuID READ menuID CONSTANT)
    Q_PROPERTY(QString menuString READ menuString CONSTANT)
    Q_PROPERTY(int bdf READ bdf CONSTANT)

public:
    // The gaming page's settings pages (the native side makes menu entries
    // of Velar3D, Tunara, Wydex and MetaInfo; the documents use the others).
    enum GameManagerPageIds {
        Velar3D = 1,
        Tunara = 2,
        FrameRate = 3,
        Glidra = 4,
        VirtualResolution = 5,
        DisplayScaling = 6,
        Wydex = 7,
        MetaInfo = 8,
        GameList = 9,
        Display = 10,
    };
    Q_ENUM(GameManagerPageIds)

    PageMenuItemModel(QObject* parent, GameManagerPageIds menuID, const QString& menuString, int bdf);

    GameManagerPageIds menuID() const { return menuID_; }
    QString menuString() const { return menuString_; }
    int bdf() const { return bdf_; }

private:
    GameManagerPageIds menuID_;
    QString menuString_;
    int bdf_;
};

// One entry of the application list: the global settings or a game.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString guid READ guid CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString arg READ arg CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString steamID READ steamID CONSTANT)
    Q_PROPERTY(QString uplayID READ uplayID CONSTANT)
    Q_PROPERTY(QString originID READ originID CONSTANT)
    Q_PROPERTY(QString profilePath READ profilePath CONSTANT)
    Q_PROPERTY(bool launchWydex READ launchWydex WRITE setLaunchWydex NOTIFY launchWydexChanged)
    Q_PROPERTY(int profileFlag READ profileFlag WRITE setProfileFlag NOTIFY profileFlagChanged)

public:
    // The entry's values; icon is "file:///<path>" or ":global", the ids
    // are decimal or empty, profilePath is the key of its 3D settings.
    struct Values {
        QString guid;
        QString title;
        QString path;
        QString arg;
        QString icon;
        QString steamID;
        QString uplayID;
        QString originID;
        QString profilePath;

        bool operator==(const Values&) const = default;
    };

    // profileFlag: the entry has no settings of its own (0), settings in
    // force (1), settings switched off (2).
    enum ProfileFlag { NoProfile = 0, ProfileInForce = 1, ProfileSwitchedOff = 2 };

    AppModel(QObject* parent, IGameManagerUI* ui, const Values& values);

    bool launchWydex() const { return launchWydex_; }
    int profileFlag() const { return profileFlag_; }
    // From the documents: a different value is stored and announced.
    void setLaunchWydex(bool value);
    void setProfileFlag(int value);
    // From the page while it builds the list: stored and announced always.
    void AssignLaunchWydex(bool value);
    void AssignProfileFlag(int value);

    const Values& values() const { return values_; }
    QString guid() const { return values_.guid; }
    QString title() const { return values_.title; }
    QString path() const { return values_.path; }
    QString arg() const { return values_.arg; }
    QString icon() const { return values_.icon; }
    QString steamID() const { return values_.steamID; }
    QString uplayID() const { return values_.uplayID; }
    QString originID() const { return values_.originID; }
    QString profilePath() const { return values_.profilePath; }

signals:
    void launchWydexChanged();
    void profileFlagChanged();

public slots:
    // Runs the game on the single large surface (or not); announced always.
    void toggleLaunchWydex(bool value_);
    void setAppDisplayScalingValue();

private:
    IGameManagerUI* ui_;
    Values values_;
    bool launchWydex_ = false;
    int profileFlag_ = NoProfile;
};

// The gaming page's model, "gamemanager".
class GameManagerModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> globalMenu READ globalMenu WRITE writeGlobalMenu NOTIFY globalMenuChanged)
    Q_PROPERTY(QList<QObject*> appMenu READ appMenu WRITE writeAppMenu NOTIFY appMenuChanged)
    Q_PROPERTY(QList<QObject*> apps READ apps WRITE writeApps NOTIFY appListChanged)
    Q_PROPERTY(QString currentApp READ currentApp WRITE writeCurrentApp NOTIFY currentAppChanged)
    Q_PROPERTY(bool hasCustomizedApps READ hasCustomizedApps WRITE writeHasCustomizedApps NOTIFY hasCustomizedAppsChanged)
    Q_PROPERTY(int currentPage READ currentPage WRITE writeCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int currentGPU READ currentGPU WRITE writeCurrentGPU NOTIFY currentGPUChanged)
    Q_PROPERTY(QObject* velarProfile READ velarProfile WRITE writeVelarProfile NOTIFY velarProfileChanged)
    Q_PROPERTY(QObject* frameRateProfile READ frameRateProfile WRITE writeFrameRateProfile NOTIFY frameRateProfileChanged)
    Q_PROPERTY(QObject* tunaraProfile READ tunaraProfile WRITE writeTunaraProfile NOTIFY tunaraProfileChanged)
    Q_PROPERTY(QObject* eulaProfile READ eulaProfile WRITE writeEulaProfile NOTIFY eulaProfileChanged)
    Q_PROPERTY(bool eulaIsOK READ eulaIsOK WRITE writeEulaIsOK NOTIFY eulaIsOKChanged)

public:
    GameManagerModel(QObject* parent, IGameManagerUI* ui);
    ~GameManagerModel() override;

    QList<QObject*> globalMenu() const { return globalMenu_; }
    QList<QObject*> appMenu() const { return appMenu_; }
    QList<QObject*> apps() const { return apps_; }
    QString currentApp() const { return currentApp_; }
    bool hasCustomizedApps() const { return hasCustomizedApps_; }
    int currentPage() const { return currentPage_; }
    int currentGPU() const { return currentGPU_; }
    QObject* velarProfile() const { return velarProfile_; }
    QObject* frameRateProfile() const { return frameRateProfile_; }
    QObject* tunaraProfile() const { return tunaraProfile_; }
    QObject* eulaProfile() const { return eulaProfile_; }
    bool eulaIsOK() const { return eulaIsOK_; }

    // Writes of the documents: a different value is stored and announced
    // (lists differ when their elements do, objects when they are others).
    void writeGlobalMenu(const QList<QObject*>& value);
    void writeAppMenu(const QList<QObject*>& value);
    void writeApps(const QList<QObject*>& value);
    void writeCurrentApp(const QString& value);
    void writeHasCustomizedApps(bool value);
    void writeCurrentPage(int value);
    void writeCurrentGPU(int value);
    void writeVelarProfile(QObject* value);
    void writeFrameRateProfile(QObject* value);
    void writeTunaraProfile(QObject* value);
    void writeEulaProfile(QObject* value);
    void writeEulaIsOK(bool value);

    // Assignments of the page, announced always. A list's previous entries
    // and a previous profile object are released (deleteLater), so the
    // documents' delegates keep them until the event loop runs again.
    void setGlobalMenu(const QList<QObject*>& items);
    void setAppMenu(const QList<QObject*>& items);
    // Also works out hasCustomizedApps, announced always. Entries that stay
    // in the list are kept.
    void setApps(const QList<QObject*>& items);
    // Works hasCustomizedApps out again after entries of the list changed
    // their profileFlag; announced when it changed.
    void UpdateHasCustomizedApps();
    void setVelarProfile(QObject* profile);
    void setFrameRateProfile(QObject* profile);
    void setTunaraProfile(QObject* profile);
    void setEulaProfile(QObject* profile);
    void setEulaIsOK(bool value);
    void setCurrentApp(const QString& guid);
    void setCurrentGPU(int bdf);

signals:
    void globalMenuChanged();
    void appMenuChanged();
    void appListChanged();
    void currentAppChanged();
    void hasCustomizedAppsChanged();
    void currentPageChanged();
    void currentGPUChanged();
    void frameRateProfileChanged();
    void velarProfileChanged();
    void tunaraProfileChanged();
    void eulaProfileChanged();
    void eulaIsOKChanged();

public slots:
    void refresh();
    void refreshGameList();
    void gpuChanged(int bdf_);
    void appChanged(QString guid_);
    void addGame(QString path_);
    // Shows the library as it is; the detection it starts rebuilds the list
    // when it ends.
    void scanGame();
    void launchGame(QString guid_);
    // The game's own settings go first, so a hidden game keeps none in force.
    void hideGame(QString guid_);
    void deleteShaderCache();
    void toggleProfileEnabled(QString guid_, bool value_);
    void resetProfile(QString guid_);
    // Every entry of the list, the global one included (the controller
    // passes over it: it has no settings of its own).
    void disableAll();
    void enableAll();
    void resetAll();

private:
    // The guids of the list, taken before the controller rebuilds it.
    QStringList Guids() const;
    // Whether an entry of the list has a profileFlag other than 0.
    bool AnyCustomized() const;

    IGameManagerUI* ui_;
    QList<QObject*> globalMenu_;
    QList<QObject*> appMenu_;
    QList<QObject*> apps_;
    QString currentApp_;
    bool hasCustomizedApps_ = false;
    int currentPage_ = 0;
    int currentGPU_ = 0;
    QPointer<QObject> velarProfile_;
    QPointer<QObject> frameRateProfile_;
    QPointer<QObject> tunaraProfile_;
    QPointer<QObject> eulaProfile_;
    bool eulaIsOK_ = false;
};

} // namespace UI_GameManager
