#pragma once
// The info area's front door: the system information runtime and page.
#include "core/host/AreaModule.h"

namespace Info {

// The system page in the user-interface module.
inline constexpr const char* UserInterfaceEntry = "KxInfoUserInterface";

class Module final : public Core::IAreaModule {
public:
    const char* Name() const override { return "info"; }
    const char* UserInterfaceEntry() const override { return Info::UserInterfaceEntry; }
    std::vector<Core::AreaRuntime> Runtimes() override;
    std::vector<Core::AreaPage> Pages() override;
};

} // namespace Info

extern "C" const Core::AreaUserInterface* KxInfoUserInterface();
