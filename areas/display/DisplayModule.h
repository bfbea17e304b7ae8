#pragma once
// The display area's front door: the multi-display services and the display
// feature runtimes, with the display page and the quick-setup page.
#include "core/host/AreaModule.h"

namespace Display {

// The display pages in the user-interface module.
inline constexpr const char* UserInterfaceEntry = "KxDisplayUserInterface";

class Module final : public Core::IAreaModule {
public:
    const char* Name() const override { return "display"; }
    const char* UserInterfaceEntry() const override { return Display::UserInterfaceEntry; }
    std::vector<Core::AreaRuntime> Runtimes() override;
    // The game library switches the single large surface, and the identify
    // windows find their display, through the host.
    void Connect() override;
    void Disconnect() override;
    std::vector<Core::AreaPage> Pages() override;
};

} // namespace Display

extern "C" const Core::AreaUserInterface* KxDisplayUserInterface();
