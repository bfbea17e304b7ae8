#pragma once
// The video area's front door: the video runtime and the video page.
#include "core/host/AreaModule.h"

namespace Video {

// The video page in the user-interface module.
inline constexpr const char* UserInterfaceEntry = "KxVideoUserInterface";

class Module final : public Core::IAreaModule {
public:
    const char* Name() const override { return "video"; }
    const char* UserInterfaceEntry() const override { return Video::UserInterfaceEntry; }
    std::vector<Core::AreaRuntime> Runtimes() override;
    // The tray and the notifications reach the video presets through the host.
    void Connect() override;
    void Disconnect() override;
    std::vector<Core::AreaPage> Pages() override;
};

} // namespace Video

extern "C" const Core::AreaUserInterface* KxVideoUserInterface();
