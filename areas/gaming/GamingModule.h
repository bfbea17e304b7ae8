#pragma once
// The gaming area's front door: the game library and the 3D, tuning and
// frame-rate settings, with the gaming page.
#include "areas/gaming/pages/GamingTile.h"
#include "core/host/AreaModule.h"

namespace Gaming {

// The gaming page in the user-interface module.
inline constexpr const char* UserInterfaceEntry = "KxGamingUserInterface";

class Module final : public Core::IAreaModule {
public:
    const char* Name() const override { return "gaming"; }
    const char* UserInterfaceEntry() const override { return Gaming::UserInterfaceEntry; }
    std::vector<Core::AreaRuntime> Runtimes() override;
    // The tray and the notifications reach the 3D presets through the host.
    void Connect() override;
    void Disconnect() override;
    std::vector<Core::AreaPage> Pages() override;

private:
    UI_GameManager::GamingTile tile_;
};

} // namespace Gaming

extern "C" const Core::AreaUserInterface* KxGamingUserInterface();
