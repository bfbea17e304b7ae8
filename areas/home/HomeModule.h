#pragma once
// The home area's front door: the launcher shell, the notifications, the
// driver update and the news feed, and the tray.
#include "core/host/AreaModule.h"

namespace Home {

// The launcher's user interface in the user-interface module.
inline constexpr const char* UserInterfaceEntry = "KxHomeUserInterface";

class Module final : public Core::IAreaModule {
public:
    const char* Name() const override { return "home"; }
    const char* UserInterfaceEntry() const override { return Home::UserInterfaceEntry; }
    std::vector<Core::AreaRuntime> Runtimes() override;
    void Started() override;
    std::vector<Core::AreaShell> Shells() override;
};

} // namespace Home

extern "C" const Core::AreaUserInterface* KxHomeUserInterface();
