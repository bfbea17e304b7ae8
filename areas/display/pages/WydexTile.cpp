/*
 * Answers for the launcher whether to offer the page, and with which title and icon, without
 * creating the page itself.
 */
#include "areas/display/pages/WydexTile.h"

#include "areas/display/runtime/DnDServices.h"
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace UI_Wydex {

bool WydexTile::IsAvailable() const
{
    // Held through both service calls, so a second thread asking meanwhile waits for the finished
    // answer.
    std::lock_guard guard(lock_);
    if (!checked_) {
        const int id = ComponentId::SimpleWydexUi;
        available_ = ServiceLocator::GetPreferences()->IsComponentAvailable(&id);
        // The call stands left of && so that it is made even when the component is switched off.
        available_ = ServiceLocator::GetDnDServices()->IsWydexSupported() && available_;
        checked_ = true;
    }
    return available_;
}

QString WydexTile::GetIconUrl() const
{
    return QStringLiteral("qrc:/img/wydex-icon.png");
}

QString WydexTile::GetTitle() const
{
    return QStringLiteral("Wydex");
}

std::vector<int> WydexTile::PrerequisiteRuntimes()
{
    return {ComponentId::SystemServices, ComponentId::DndRuntime};
}

} // namespace UI_Wydex

// Hands out the tile, not the page object; WydexUI::GetApplication returns this same tile.
UI_Wydex::WydexTile* ServiceLocator::GetWydexUI()
{
    return Get<UI_Wydex::WydexTile, Place::WydexUI>();
}
