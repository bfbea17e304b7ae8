#pragma once
// The multi-display services: the desktops' topology for the display pages and the identify windows. Registered with the lifecycle.
#include "core/base/VyxApi.h"
#include "core/host/BasicRuntime.h"
#include "core/host/DisplayTopology.h"

namespace Runtime {

class DnDServices final : public BasicRuntime {
public:
    DnDServices();

    // Where the display sits on the desktop; false and an empty record when
    // it is in no desktop topology.
    bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info);
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DnDServices* GetDnDServices();
}
