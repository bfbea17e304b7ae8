#pragma once
// What the host knows of the display page before its user interface is
// loaded: the launcher's tile ("Display"), offered when a GPU of the maker
// describes itself as a device that drives displays (its aspect text holds
// "Device"; decided at the first question and kept for the process's life),
// and the runtimes the page needs preloaded. Any thread.
#include "core/host/Foundations.h"

#include <mutex>
#include <vector>

namespace UI_Display {

class DisplayTile final : public Foundations::IApplication {
public:
    bool IsAvailable() const override;
    QString GetIconUrl() const override;
    QString GetTitle() const override;
    int GetApplicationId() const override { return Foundations::DisplayApplication; }

    // The virtual-resolution, variable-refresh and display scaling runtimes,
    // those switched off by preference ("<component>_NA") left out.
    static std::vector<int> PrerequisiteRuntimes();

private:
    mutable std::mutex lock_;
    mutable bool checked_ = false;
    mutable bool available_ = false;
};

} // namespace UI_Display

namespace ServiceLocator {
UI_Display::DisplayTile* GetDisplayUI();
}
