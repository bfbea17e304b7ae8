#pragma once
// What the host knows of the quick-setup page (application 16) before its
// user interface is loaded: the launcher's tile ("Wydex"), offered when the
// page's feature is not switched off and some GPU can form display groups
// (decided once, at the first question, and kept for the object's life), and
// the runtimes the page needs preloaded. Any thread.
#include "core/host/Foundations.h"

#include <mutex>
#include <vector>

namespace UI_Wydex {

class WydexTile final : public Foundations::IApplication {
public:
    bool IsAvailable() const override;
    QString GetIconUrl() const override;
    QString GetTitle() const override;
    int GetApplicationId() const override { return Foundations::WydexApplication; }

    // The system services and the multi-display services.
    static std::vector<int> PrerequisiteRuntimes();

private:
    mutable std::mutex lock_;
    mutable bool checked_ = false;
    mutable bool available_ = false;
};

} // namespace UI_Wydex

namespace ServiceLocator {
UI_Wydex::WydexTile* GetWydexUI();
}
