#pragma once
// What the host knows of the gaming page before its user interface is
// loaded: the launcher's tile ("Applications" on a workstation product, else
// "Gaming"; always offered) and the runtimes the page needs preloaded.
#include "core/host/Foundations.h"

#include <vector>

namespace UI_GameManager {

class GamingTile final : public Foundations::IApplication {
public:
    bool IsAvailable() const override { return true; }
    QString GetIconUrl() const override;
    QString GetTitle() const override;
    int GetApplicationId() const override { return Foundations::GameManagerApplication; }

    // The game library, 3D, frame-rate and tuning runtimes, in this order.
    static std::vector<int> PrerequisiteRuntimes();
};

} // namespace UI_GameManager
