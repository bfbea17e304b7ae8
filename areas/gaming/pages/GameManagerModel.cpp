/*
 * Holds the state the gaming page shows and passes the user's actions on to the page behind ui_.
 * State comes in by two paths: the write functions take assignments from the documents, and the
 * set functions take those of the page, which also put new lists and settings models in place.
 * Slots that can alter the game list call the action first and the list refresh last, so that the
 * refresh sees the result. The flag for customized games is derived from the listed entries and
 * has to be recomputed when their profile flags change.
 */
#include "areas/gaming/pages/GameManagerModel.h"

#include "ui/common/ModelObjects.h"

namespace UI_GameManager {

PageMenuItemModel::PageMenuItemModel(QObject* parent, GameManagerPageIds menuID, const QString& menuString, int bdf)
    : QObject(parent), menuID_(menuID), menuString_(menuString), bdf_(bdf)
{
}

// The profile flag and the Wydex switch are not taken from values here; they are set separately. A
// null ui is allowed: the entry's actions then reach no page.
AppModel::AppModel(QObject* parent, IGameManagerUI* ui, const Values& values)
    : QObject(parent), ui_(ui), values_(values)
{
}

void AppModel::setLaunchWydex(bool value)
{
    UI_Common::StoreIfChanged(this, launchWydex_, value, &AppModel::launchWydexChanged);
}

void AppModel::setProfileFlag(int value)
{
    UI_Common::StoreIfChanged(this, profileFlag_, value, &AppModel::profileFlagChanged);
}

void AppModel::AssignLaunchWydex(bool value)
{
    UI_Common::StoreAndNotify(this, launchWydex_, value, &AppModel::launchWydexChanged);
}

void AppModel::AssignProfileFlag(int value)
{
    UI_Common::StoreAndNotify(this, profileFlag_, value, &AppModel::profileFlagChanged);
}

void AppModel::toggleLaunchWydex(bool value_)
{
    if (ui_)
        ui_->ToggleLaunchWydex(guid(), value_);
    // Stored whether or not the page found a copy of the game to change, so the entry shows what
    // the user chose.
    AssignLaunchWydex(value_);
}

void AppModel::setAppDisplayScalingValue()
{
    // Carries no value: the page only marks the game's copy as having its own scaling, and
    // ResetProfile takes that mark away again.
    if (ui_)
        ui_->SetAppDisplayScalingValue(guid());
}

// Unlike an entry, the model calls ui without a null check, so it must be given one that outlives
// its slots.
GameManagerModel::GameManagerModel(QObject* parent, IGameManagerUI* ui) : BaseUiModel(parent), ui_(ui) {}

GameManagerModel::~GameManagerModel() = default;

// Writes of the documents.

void GameManagerModel::writeGlobalMenu(const QList<QObject*>& value)
{
    UI_Common::StoreIfChanged(this, globalMenu_, value, &GameManagerModel::globalMenuChanged);
}

void GameManagerModel::writeAppMenu(const QList<QObject*>& value)
{
    UI_Common::StoreIfChanged(this, appMenu_, value, &GameManagerModel::appMenuChanged);
}

void GameManagerModel::writeApps(const QList<QObject*>& value)
{
    UI_Common::StoreIfChanged(this, apps_, value, &GameManagerModel::appListChanged);
}

void GameManagerModel::writeCurrentApp(const QString& value)
{
    // Calls nothing on ui_; a selection the page has to act on goes through appChanged.
    UI_Common::StoreIfChanged(this, currentApp_, value, &GameManagerModel::currentAppChanged);
}

void GameManagerModel::writeHasCustomizedApps(bool value)
{
    UI_Common::StoreIfChanged(this, hasCustomizedApps_, value, &GameManagerModel::hasCustomizedAppsChanged);
}

void GameManagerModel::writeCurrentPage(int value)
{
    UI_Common::StoreIfChanged(this, currentPage_, value, &GameManagerModel::currentPageChanged);
}

void GameManagerModel::writeCurrentGPU(int value)
{
    UI_Common::StoreIfChanged(this, currentGPU_, value, &GameManagerModel::currentGPUChanged);
}

void GameManagerModel::writeVelarProfile(QObject* value)
{
    // The raw pointer is wrapped so that the stored reference turns null when the profile object
    // is destroyed elsewhere.
    UI_Common::StoreIfChanged(this, velarProfile_, QPointer<QObject>(value), &GameManagerModel::velarProfileChanged);
}

void GameManagerModel::writeFrameRateProfile(QObject* value)
{
    UI_Common::StoreIfChanged(this, frameRateProfile_, QPointer<QObject>(value),
                              &GameManagerModel::frameRateProfileChanged);
}

void GameManagerModel::writeTunaraProfile(QObject* value)
{
    UI_Common::StoreIfChanged(this, tunaraProfile_, QPointer<QObject>(value), &GameManagerModel::tunaraProfileChanged);
}

void GameManagerModel::writeEulaProfile(QObject* value)
{
    UI_Common::StoreIfChanged(this, eulaProfile_, QPointer<QObject>(value), &GameManagerModel::eulaProfileChanged);
}

void GameManagerModel::writeEulaIsOK(bool value)
{
    UI_Common::StoreIfChanged(this, eulaIsOK_, value, &GameManagerModel::eulaIsOKChanged);
}

// Assignments of the page.

void GameManagerModel::setGlobalMenu(const QList<QObject*>& items)
{
    UI_Common::ReplaceObjects(globalMenu_, items);
    emit globalMenuChanged();
}

void GameManagerModel::setAppMenu(const QList<QObject*>& items)
{
    UI_Common::ReplaceObjects(appMenu_, items);
    emit appMenuChanged();
}

void GameManagerModel::setApps(const QList<QObject*>& items)
{
    UI_Common::ReplaceObjects(apps_, items);
    emit appListChanged();
    // Must follow the replacement of the list, because AnyCustomized reads the new entries.
    UI_Common::StoreAndNotify(this, hasCustomizedApps_, AnyCustomized(), &GameManagerModel::hasCustomizedAppsChanged);
}

// For when flags change while the list stays: an entry's own setters do not touch this value.
void GameManagerModel::UpdateHasCustomizedApps()
{
    UI_Common::StoreIfChanged(this, hasCustomizedApps_, AnyCustomized(), &GameManagerModel::hasCustomizedAppsChanged);
}

// A switched-off profile counts too. With the flags NoProfile, NoProfile and disabled the result
// is true; an empty list gives false.
bool GameManagerModel::AnyCustomized() const
{
    for (QObject* item : apps_)
        if (auto* app = qobject_cast<AppModel*>(item); app && app->profileFlag() != AppModel::NoProfile)
            return true;
    return false;
}

void GameManagerModel::setVelarProfile(QObject* profile)
{
    UI_Common::ReplaceObject(velarProfile_, profile);
    emit velarProfileChanged();
}

void GameManagerModel::setFrameRateProfile(QObject* profile)
{
    UI_Common::ReplaceObject(frameRateProfile_, profile);
    emit frameRateProfileChanged();
}

void GameManagerModel::setTunaraProfile(QObject* profile)
{
    UI_Common::ReplaceObject(tunaraProfile_, profile);
    emit tunaraProfileChanged();
}

void GameManagerModel::setEulaProfile(QObject* profile)
{
    UI_Common::ReplaceObject(eulaProfile_, profile);
    emit eulaProfileChanged();
}

void GameManagerModel::setEulaIsOK(bool value)
{
    UI_Common::StoreAndNotify(this, eulaIsOK_, value, &GameManagerModel::eulaIsOKChanged);
}

void GameManagerModel::setCurrentApp(const QString& guid)
{
    UI_Common::StoreAndNotify(this, currentApp_, guid, &GameManagerModel::currentAppChanged);
}

void GameManagerModel::setCurrentGPU(int bdf)
{
    UI_Common::StoreAndNotify(this, currentGPU_, bdf, &GameManagerModel::currentGPUChanged);
}

// Slots.

QStringList GameManagerModel::Guids() const
{
    QStringList guids;
    for (QObject* item : apps_)
        if (auto* app = qobject_cast<AppModel*>(item))
            guids << app->guid();
    return guids;
}

void GameManagerModel::refresh()
{
    ui_->Refresh();
}

void GameManagerModel::refreshGameList()
{
    ui_->RefreshGameList();
}

void GameManagerModel::gpuChanged(int bdf_)
{
    // Choosing the GPU already shown stops here, so the page does not redo its work.
    if (bdf_ == currentGPU_)
        return;
    setCurrentGPU(bdf_);
    ui_->GpuChanged(bdf_);
}

void GameManagerModel::appChanged(QString guid_)
{
    if (guid_ == currentApp_)
        return;
    // Stored before the page is told, so that the model already holds the new guid while the page
    // handles the change.
    setCurrentApp(guid_);
    ui_->AppChanged(guid_);
}

void GameManagerModel::addGame(QString path_)
{
    // An empty path makes the page open a file dialog, and this call returns only once that is
    // closed.
    ui_->AddGame(path_);
    ui_->RefreshGameList();
}

void GameManagerModel::scanGame()
{
    ui_->ScanGames();
    ui_->RefreshGameList();
}

void GameManagerModel::launchGame(QString guid_)
{
    ui_->LaunchGame(guid_);
}

void GameManagerModel::hideGame(QString guid_)
{
    // The reset comes first, while the game still has its entry and copy: ResetProfile does
    // nothing when either is missing.
    ui_->ResetProfile(guid_);
    ui_->HideGame(guid_);
    ui_->RefreshGameList();
}

void GameManagerModel::deleteShaderCache()
{
    ui_->DeleteShaderCache();
}

void GameManagerModel::toggleProfileEnabled(QString guid_, bool value_)
{
    ui_->ToggleProfileEnabled(guid_, value_);
    // The refresh runs even when the driver refused the switch and the game's record stayed as it
    // was.
    ui_->RefreshGameList();
}

void GameManagerModel::resetProfile(QString guid_)
{
    ui_->ResetProfile(guid_);
    ui_->RefreshGameList();
}

void GameManagerModel::disableAll()
{
    // Guids returns a separate list, so the loop does not walk apps_ while the page works. Games
    // without a profile are passed over by the page.
    for (const QString& guid : Guids())
        ui_->ToggleProfileEnabled(guid, false);
    ui_->RefreshGameList();
}

void GameManagerModel::enableAll()
{
    for (const QString& guid : Guids())
        ui_->ToggleProfileEnabled(guid, true);
    ui_->RefreshGameList();
}

void GameManagerModel::resetAll()
{
    // The page saves the library once per game it resets, but the list is refreshed just once,
    // after the last.
    for (const QString& guid : Guids())
        ui_->ResetProfile(guid);
    ui_->RefreshGameList();
}

} // namespace UI_GameManager
