#pragma once
// The frame-rate page's models: for the selected entry of the game list (a
// game, or the global entry) and GPU, the frame-rate targets on mains and on
// battery power. The global entry reads and writes the driver through the
// frame-rate runtime; a game shows the driver's ranges with its saved
// targets over them and keeps changes in the game library. UI thread only.
#include "core/base/EventIds.h"
#include "core/host/FramerateSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace Runtime_GameManager {
class RuntimeGame;
}
namespace UI_Common {
class UIThreadSubscription;
}

namespace UI_GameManager {

class FrameRateUI;

// The values the page shows.
class FrameRateDataModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString framerateACName MEMBER framerateACName NOTIFY framerateACNameChanged)
    Q_PROPERTY(bool framerateACSupport MEMBER framerateACSupport NOTIFY framerateACSupportChanged)
    Q_PROPERTY(bool framerateACEnable MEMBER framerateACEnable NOTIFY framerateACEnableChanged)
    Q_PROPERTY(int framerateACMin MEMBER framerateACMin NOTIFY framerateACMinChanged)
    Q_PROPERTY(int framerateACMax MEMBER framerateACMax NOTIFY framerateACMaxChanged)
    Q_PROPERTY(int framerateACCurrent MEMBER framerateACCurrent NOTIFY framerateACCurrentChanged)
    Q_PROPERTY(QString framerateDCName MEMBER framerateDCName NOTIFY framerateDCNameChanged)
    Q_PROPERTY(bool framerateDCSupport MEMBER framerateDCSupport NOTIFY framerateDCSupportChanged)
    Q_PROPERTY(bool framerateDCEnable MEMBER framerateDCEnable NOTIFY framerateDCEnableChanged)
    Q_PROPERTY(int framerateDCMin MEMBER framerateDCMin NOTIFY framerateDCMinChanged)
    Q_PROPERTY(int framerateDCMax MEMBER framerateDCMax NOTIFY framerateDCMaxChanged)
    Q_PROPERTY(int framerateDCCurrent MEMBER framerateDCCurrent NOTIFY framerateDCCurrentChanged)

public:
    explicit FrameRateDataModel(QObject* parent) : QObject(parent) {}

    QString framerateACName;
    bool framerateACSupport = false;
    bool framerateACEnable = false;
    int framerateACMin = 0;
    int framerateACMax = 0;
    int framerateACCurrent = 0;
    QString framerateDCName;
    bool framerateDCSupport = false;
    bool framerateDCEnable = false;
    int framerateDCMin = 0;
    int framerateDCMax = 0;
    int framerateDCCurrent = 0;

signals:
    void framerateACNameChanged();
    void framerateACSupportChanged();
    void framerateACEnableChanged();
    void framerateACMinChanged();
    void framerateACMaxChanged();
    void framerateACCurrentChanged();
    void framerateDCNameChanged();
    void framerateDCSupportChanged();
    void framerateDCEnableChanged();
    void framerateDCMinChanged();
    void framerateDCMaxChanged();
    void framerateDCCurrentChanged();
};

// The page's model for one (entry, GPU) pair; it takes the page's changes.
class FrameRateProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* profileData READ ProfileData WRITE SetProfileData NOTIFY profileDataChanged)

public:
    FrameRateProfileModel(QObject* parent, FrameRateUI* holder, Runtime_GameManager::RuntimeGame* game, int bdf);
    ~FrameRateProfileModel() override;

    QObject* ProfileData() const { return profileData; }
    void SetProfileData(QObject* data);
    FrameRateDataModel* Data() const { return profileData; }
    int Bdf() const { return bdf; }
    void SetGame(Runtime_GameManager::RuntimeGame* game_) { game = game_; }
    void SetRefreshable() { refreshable = true; }

    // Builds the shown values when they are due (at creation, after a
    // restore of factory defaults, on the holder's request).
    void Refresh();
    // Shows the driver's values as it holds them now; only the values that
    // changed are announced, so a slider being moved stays where it is when
    // nothing moved it in the driver.
    void FollowDriver();

    // The restore of factory defaults, on the UI thread.
    static int OnResetEvent(QObject* model, const EventArgs* args);

signals:
    void profileDataChanged();

public slots:
    bool frBoolSettingChanged(int bdf_, int id_, bool newValue_);
    bool frIntSettingChanged(int bdf_, int id_, int newValue_);
    bool frReset(int bdf_);

private:
    // Reads the driver's values (under a game's own) and shows them,
    // announcing every value or only those that changed.
    void Build(bool everyValue);
    // The model's record of the GPU a slot names; null (logged) when the slot
    // names another GPU or one without a record.
    FramerateSetting* SlotRecord(int bdf_, const char* slot);
    // A side's (the frame-rate runtime's kAC, kDC) switch (target false) or
    // target changed: kept in the game's saved targets, or written to the
    // driver for the global entry; then shown. Another side is logged.
    bool ChangeSide(int bdf_, int id_, int value, bool target, const char* slot);
    // Keeps the model's copy as the game's saved targets in the library.
    void StoreInGame();

    FrameRateUI* holder;
    int bdf;
    Runtime_GameManager::RuntimeGame* game;
    FramerateSettingsByGpu settings;
    // Brings the restore of factory defaults to the UI thread.
    std::unique_ptr<UI_Common::UIThreadSubscription> bridge;
    QPointer<FrameRateDataModel> profileData;
    bool refreshable = true;
};

// Owned by the gaming application UI: makes the profile model whenever the
// selected entry or GPU changes.
class FrameRateUI {
public:
    // A new, refreshed model, now the current one (null game: the global entry).
    FrameRateProfileModel* CreateProfileModel(QObject* parent, Runtime_GameManager::RuntimeGame* game, int bdf);
    // Builds the current model's values again.
    void Refresh();
    // The current model shows what the driver holds now.
    void FollowDriver();
    // The game the current entry now refers to; no refresh.
    void SetCurrentGame(Runtime_GameManager::RuntimeGame* game);

private:
    QPointer<FrameRateProfileModel> current;
};

} // namespace UI_GameManager
