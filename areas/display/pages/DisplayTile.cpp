#include "areas/display/pages/DisplayTile.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"

#include <cstring>

namespace UI_Display {

namespace {

constexpr int kAspectsTextSize = 4096;

// Whether the GPU of that BDF calls itself a device in its aspect text.
bool DescribesADevice(Core::SystemServices* services, int bdf)
{
    const int adapterIndex = services->GetGPUAdapterIndex(bdf);
    std::vector<char> text(kAspectsTextSize + 1, '\0');
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Aspects_Get, adapterIndex, text.data(), kAspectsTextSize) != VYX_OK)
        return false;
    // The library may fill the buffer to its end: the extra byte ends it.
    return std::strstr(text.data(), "Device") != nullptr;
}

} // namespace

bool DisplayTile::IsAvailable() const
{
    std::lock_guard guard(lock_);
    if (!checked_) {
        Core::SystemServices* services = ServiceLocator::GetSystemServices();
        for (int bdf : services->GetOvrinGPUsBDFs()) {
            if (DescribesADevice(services, bdf)) {
                available_ = true;
                break;
            }
        }
        checked_ = true;
    }
    return available_;
}

QString DisplayTile::GetIconUrl() const
{
    return QStringLiteral("qrc:/img/monitor-icon.png");
}

QString DisplayTile::GetTitle() const
{
    return QStringLiteral("Display");
}

std::vector<int> DisplayTile::PrerequisiteRuntimes()
{
    // A feature switched off by preference is never preloaded; the page
    // shows the features that remain, so it does not wait for it.
    Preferences* preferences = ServiceLocator::GetPreferences();
    std::vector<int> runtimes;
    for (int id : {ComponentId::VirtualResolutionRuntime, ComponentId::GlidraRuntime, ComponentId::DisplayScalingRuntime})
        if (!preferences || preferences->IsComponentAvailable(&id))
            runtimes.push_back(id);
    return runtimes;
}

} // namespace UI_Display

UI_Display::DisplayTile* ServiceLocator::GetDisplayUI()
{
    return Get<UI_Display::DisplayTile, Place::DisplayUI>();
}
