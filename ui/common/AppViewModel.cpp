/*
 * Builds the launcher's tiles from the lifecycle's applications at the first read of either
 * property, sorts them into the fixed order and keeps them as children of the view model. Showing
 * a tile turns its id into either a page request or a program start. Registering the QML type
 * first goes through a process-wide claim on its name.
 */
#include "ui/common/AppViewModel.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Foundations.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"

#include <QQmlEngine>

#include <algorithm>
#include <array>
#include <mutex>

namespace UI_Common {
namespace {

// The tiles' order by application id: game manager, video, display, HDMI
// underscan, multi-display quick setup, information centre, advanced settings.
constexpr std::array<int, 7> kTileOrder = {
    ComponentId::GameManagerUi,  ComponentId::VideoUi,      ComponentId::DisplayUi, ComponentId::HdmiUnderscanUi,
    ComponentId::SimpleWydexUi, ComponentId::InfocenterUi, ComponentId::QorrSlim,
};

// The place of an id in the tile order; -1 (first of all) when it has none.
int TilePosition(int id)
{
    const auto* found = std::find(kTileOrder.begin(), kTileOrder.end(), id);
    return found == kTileOrder.end() ? -1 : static_cast<int>(found - kTileOrder.begin());
}

void StartAdvancedSettingsDashboard()
{
    // With an empty path there is nothing to start, and the call ends without a log line.
    const QString path = ServiceLocator::GetPreferences()->GetPellorPath();
    if (path.isEmpty())
        return;
    // The outcome is not examined: the program is not part of the host.
    Platform::StartProcess(path.toStdString(), {"start", "dashboard", "LeafName=Leaf_WorkstationConfig2"});
}

} // namespace

bool ClaimApplicationsTypeName(const char* owner)
{
    // Claims may come from more than one thread, so the holder is read and set under one lock.
    static std::mutex lock;
    static std::string holder;
    std::lock_guard guard(lock);
    if (holder.empty())
        holder = owner;
    // A first claim has just filled the holder and so matches here too, as does a repeated claim
    // by the same owner. The match is by text, not by pointer.
    if (holder == owner)
        return true;
    Log::ErrorF(ComponentId::LauncherUi, "QML type Applications already belongs to %s; %s refused", holder.c_str(),
                owner);
    return false;
}

AppItemModel::AppItemModel(QString title, QString image, int id, QObject* parent)
    : QObject(parent), title_(std::move(title)), image_(std::move(image)), id_(id)
{
}

void AppItemModel::ShowAppication()
{
    if (id_ == AdvancedSettingsId)
        StartAdvancedSettingsDashboard();
    else
        ServiceLocator::GetLifecycle()->PostShowRequest(ComponentId::LauncherUi, id_);
}

AppViewModel::AppViewModel(QObject* parent) : QObject(parent) {}

AppViewModel::~AppViewModel()
{
    // The tiles are also children of this object. Deleting them here, before the QObject
    // destructor runs, takes each one off the child list, so none is deleted twice.
    if (tiles_)
        qDeleteAll(*tiles_);
    delete tiles_;
}

void AppViewModel::RegisterType()
{
    static bool registered = false;
    if (registered || !ClaimApplicationsTypeName("UI_Common::AppViewModel"))
        return;
    // Set only after a successful claim, so a refused call leaves the flag clear and a later call
    // asks again.
    registered = true;
    qmlRegisterType<AppViewModel>("KXQml", 1, 0, "Applications");
}

QList<QObject*> AppViewModel::appList()
{
    return Tiles();
}

int AppViewModel::appCount()
{
    return Tiles().size();
}

std::vector<Foundations::IApplication*> AppViewModel::SortedForTiles(std::vector<Foundations::IApplication*> apps)
{
    // For example, video, an unlisted id and the game manager have the keys 1, -1 and 0, and come
    // out as unlisted, game manager, video. Stability keeps several unlisted ids, all -1, in the
    // order the lifecycle gave them.
    std::stable_sort(apps.begin(), apps.end(), [](Foundations::IApplication* a, Foundations::IApplication* b) {
        return TilePosition(a->GetApplicationId()) < TilePosition(b->GetApplicationId());
    });
    return apps;
}

const QList<QObject*>& AppViewModel::Tiles()
{
    if (tiles_)
        return *tiles_;
    tiles_ = new QList<QObject*>;
    for (Foundations::IApplication* app : SortedForTiles(ServiceLocator::GetLifecycle()->GetApplications()))
        tiles_->append(new AppItemModel(app->GetTitle(), app->GetIconUrl(), app->GetApplicationId(), this));
    // Appended after the sort, so this tile is last whatever the applications are.
    if (ServiceLocator::GetPreferences()->GetProductType() == Preferences::ProductTypeWorkstation)
        tiles_->append(new AppItemModel(QStringLiteral("KORVANE"), QStringLiteral("qrc:/img/advance-icon.png"),
                                        AppItemModel::AdvancedSettingsId, this));
    return *tiles_;
}

} // namespace UI_Common
