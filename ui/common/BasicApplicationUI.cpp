/*
 * Answers from the fixed description which document a shell gets and whether the page is
 * available.
 */
#include "ui/common/BasicApplicationUI.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

#include <algorithm>

namespace UI_Common {

BasicApplicationUI::BasicApplicationUI(Description description) : description_(std::move(description))
{
}

QString BasicApplicationUI::GetQmlUrl(int shellId) const
{
    const auto& shells = description_.hostShellIds;
    return std::find(shells.begin(), shells.end(), shellId) != shells.end() ? description_.qmlUrl : QString();
}

bool BasicApplicationUI::IsAvailable() const
{
    // Without the switch the preferences are not asked at all, so such a page needs no preference
    // service here.
    if (!description_.followsFeatureSwitch)
        return true;
    const int id = description_.applicationId;
    return ServiceLocator::GetPreferences()->IsComponentAvailable(&id);
}

} // namespace UI_Common
