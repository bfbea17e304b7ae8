/*
 * Holds the state that the gaming page's documents bind to and passes their calls on to the page
 * behind IGameManagerUI. Values arrive by two routes: the write methods serve the documents and
 * signal only a real change, while the set methods serve the page, signal every time and dispose
 * of the objects they replace. Slots that alter the library call the page first and then have it
 * rebuild the list, so the entries shown reflect the stored result.
 */
#include "ui/games/GameManagerModel.h"

namespace UI_GameManager {

PageMenuItemModel::PageMenuItemModel(QObject* parent, GameManagerPageIds menuID, const QString& menuString, int bdf)
    : QObject(parent), menuID_(menuID), menuString_(menuString), bdf_(bdf)
{
}

// The entry keeps the values it was built with; a changed title or path appears through a new
// entry from the next list refresh.
AppModel::AppModel(QObject* parent, IGameManagerUI* ui, const Values& values)
    : QObject(parent), ui_(ui), values_(values)
{
}

void AppModel::setLaunchWydex(bool value)
{
    // Signals a real change only, and does not reach the page; toggleLaunchWydex is the call that
    // also stores the choice.
    if (value != launchWydex_)
        AssignLaunchWydex(value);
}

void AppModel::setProfileFlag(int value)
{
    if (value != profileFlag_)
        AssignProfileFlag(value);
}

// Signals even when the value is the same, unlike setLaunchWydex.
void AppModel::AssignLaunchWydex(bool value)
{
    launchWydex_ = value;
    emit launchWydexChanged();
}

void AppModel::AssignProfileFlag(int value)
{
    profileFlag_ = value;
    emit profileFlagChanged();
}

void AppModel::toggleLaunchWydex(bool value_)
{
    // The page stores the choice first, then the entry shows it. No list refresh follows, so this
    // entry must update itself.
    if (ui_)
        ui_->ToggleLaunchWydex(guid(), value_);
    AssignLaunchWydex(value_);
}

void AppModel::setAppDisplayScalingValue()
{
    if (ui_)
        ui_->SetAppDisplayScalingValue(guid());
}

// The slots call ui without testing it, so it has to be valid whenever a document can call them.
GameManagerModel::GameManagerModel(QObject* parent, IGameManagerUI* ui) : BaseUiModel(parent), ui_(ui) {}

GameManagerModel::~GameManagerModel() = default;

// Writes of the documents.

void GameManagerModel::writeGlobalMenu(const QList<QObject*>& value)
{
    // Lists are compared item by item as pointers, so a rebuilt menu with equal captions still
    // counts as new. The replaced items are not disposed of, in contrast to setGlobalMenu.
    if (value != globalMenu_) {
        globalMenu_ = value;
        emit globalMenuChanged();
    }
}

void GameManagerModel::writeAppMenu(const QList<QObject*>& value)
{
    if (value != appMenu_) {
        appMenu_ = value;
        emit appMenuChanged();
    }
}

void GameManagerModel::writeApps(const QList<QObject*>& value)
{
    if (value != apps_) {
        apps_ = value;
        emit appListChanged();
    }
}

void GameManagerModel::writeCurrentApp(const QString& value)
{
    // Stores and signals without informing the page; a selection that should load a game's
    // settings goes through appChanged.
    if (value != currentApp_) {
        currentApp_ = value;
        emit currentAppChanged();
    }
}

void GameManagerModel::writeHasCustomizedApps(bool value)
{
    if (value != hasCustomizedApps_) {
        hasCustomizedApps_ = value;
        emit hasCustomizedAppsChanged();
    }
}

void GameManagerModel::writeCurrentPage(int value)
{
    if (value != currentPage_) {
        currentPage_ = value;
        emit currentPageChanged();
    }
}

void GameManagerModel::writeCurrentGPU(int value)
{
    if (value != currentGPU_) {
        currentGPU_ = value;
        emit currentGPUChanged();
    }
}

void GameManagerModel::writeVelarProfile(QObject* value)
{
    // The previous object is merely let go of here; setVelarProfile is the route that disposes of
    // it.
    if (value != velarProfile_) {
        velarProfile_ = value;
        emit velarProfileChanged();
    }
}

void GameManagerModel::writeFrameRateProfile(QObject* value)
{
    if (value != frameRateProfile_) {
        frameRateProfile_ = value;
        emit frameRateProfileChanged();
    }
}

void GameManagerModel::writeTunaraProfile(QObject* value)
{
    if (value != tunaraProfile_) {
        tunaraProfile_ = value;
        emit tunaraProfileChanged();
    }
}

void GameManagerModel::writeEulaProfile(QObject* value)
{
    if (value != eulaProfile_) {
        eulaProfile_ = value;
        emit eulaProfileChanged();
    }
}

void GameManagerModel::writeEulaIsOK(bool value)
{
    if (value != eulaIsOK_) {
        eulaIsOK_ = value;
        emit eulaIsOKChanged();
    }
}

// Assignments of the page.

void GameManagerModel::ReplaceList(QList<QObject*>& list, const QList<QObject*>& items)
{
    // Items present in both lists survive: going from a, b to b, c disposes of a alone. Deletion
    // waits for the event loop, because documents may still be reading the old items until the
    // change signal has reached them.
    for (QObject* item : std::as_const(list))
        if (item && !items.contains(item))
            item->deleteLater();
    list = items;
}

void GameManagerModel::ReplaceObject(QPointer<QObject>& object, QObject* value)
{
    // Setting the same object again must not dispose of it. The guarded pointer reads as null if
    // the object has already been destroyed, and a null value simply clears the slot.
    if (object && object != value)
        object->deleteLater();
    object = value;
}

void GameManagerModel::setGlobalMenu(const QList<QObject*>& items)
{
    ReplaceList(globalMenu_, items);
    emit globalMenuChanged();
}

void GameManagerModel::setAppMenu(const QList<QObject*>& items)
{
    ReplaceList(appMenu_, items);
    emit appMenuChanged();
}

void GameManagerModel::setApps(const QList<QObject*>& items)
{
    ReplaceList(apps_, items);
    emit appListChanged();
    // Recomputed from the new entries after the list has been signalled, then signalled itself.
    // The global entry carries NoProfile and so does not count.
    hasCustomizedApps_ = false;
    for (QObject* item : std::as_const(apps_))
        if (auto* app = qobject_cast<AppModel*>(item); app && app->profileFlag() != AppModel::NoProfile)
            hasCustomizedApps_ = true;
    emit hasCustomizedAppsChanged();
}

void GameManagerModel::setVelarProfile(QObject* profile)
{
    ReplaceObject(velarProfile_, profile);
    emit velarProfileChanged();
}

void GameManagerModel::setFrameRateProfile(QObject* profile)
{
    ReplaceObject(frameRateProfile_, profile);
    emit frameRateProfileChanged();
}

void GameManagerModel::setTunaraProfile(QObject* profile)
{
    ReplaceObject(tunaraProfile_, profile);
    emit tunaraProfileChanged();
}

void GameManagerModel::setEulaProfile(QObject* profile)
{
    ReplaceObject(eulaProfile_, profile);
    emit eulaProfileChanged();
}

void GameManagerModel::setEulaIsOK(bool value)
{
    eulaIsOK_ = value;
    emit eulaIsOKChanged();
}

void GameManagerModel::setCurrentApp(const QString& guid)
{
    // Does not call the page back, since Refresh uses this to bring the model in line with its own
    // selection.
    currentApp_ = guid;
    emit currentAppChanged();
}

void GameManagerModel::setCurrentGPU(int bdf)
{
    currentGPU_ = bdf;
    emit currentGPUChanged();
}

// Slots.

QStringList GameManagerModel::Guids() const
{
    // A list of ids rather than of entries, so the loops over it do not depend on the entries
    // staying alive.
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
    // Choosing the same GPU again returns here, which spares the page a rebuild of its settings
    // models.
    if (bdf_ == currentGPU_)
        return;
    setCurrentGPU(bdf_);
    ui_->GpuChanged(bdf_);
}

void GameManagerModel::appChanged(QString guid_)
{
    if (guid_ == currentApp_)
        return;
    // The model's value is set before the page builds the settings models, so documents reacting
    // to those already see the new selection.
    setCurrentApp(guid_);
    ui_->AppChanged(guid_);
}

void GameManagerModel::addGame(QString path_)
{
    // The page only updates the library here; the new game appears through the list refresh that
    // follows. scanGame works the same way.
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
    // The profile is reset while the game still has its entry and copy, both of which ResetProfile
    // needs; after the refresh a hidden game has neither.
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
    // The entry's flag is not changed directly; the refresh derives it again from the stored
    // state.
    ui_->ToggleProfileEnabled(guid_, value_);
    ui_->RefreshGameList();
}

void GameManagerModel::resetProfile(QString guid_)
{
    ui_->ResetProfile(guid_);
    ui_->RefreshGameList();
}

void GameManagerModel::disableAll()
{
    // The list is refreshed once after the loop, because each refresh replaces the copies and
    // entries of the whole list. Entries without a profile are passed over by the page.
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
    // The global entry's id is in the list too, but having no game copy it is left alone.
    for (const QString& guid : Guids())
        ui_->ResetProfile(guid);
    ui_->RefreshGameList();
}

} // namespace UI_GameManager
