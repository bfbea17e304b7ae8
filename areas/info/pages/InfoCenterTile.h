#pragma once
// What the host knows of the system-information page before its user
// interface is loaded: the launcher's tile ("System", offered unless the
// page's feature is switched off) and the runtime the page needs preloaded.
#include "core/host/Foundations.h"

#include <vector>

namespace UI_InfoCenter {

class InfoCenterTile final : public Foundations::IApplication {
public:
    // The feature switch of the page (the preferences keep the answer).
    bool IsAvailable() const override;
    QString GetIconUrl() const override;
    QString GetTitle() const override;
    int GetApplicationId() const override { return Foundations::InfoCenterApplication; }

    // The system-information runtime.
    static std::vector<int> PrerequisiteRuntimes();
};

} // namespace UI_InfoCenter

namespace ServiceLocator {
UI_InfoCenter::InfoCenterTile* GetInfoCenterUI();
}
