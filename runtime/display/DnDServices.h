#pragma once
// The multi-display services: the desktops' topology for the display pages and the identify windows. Registered with the lifecycle.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class DnDServices final : public BasicRuntime {
public:
    DnDServices();
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DnDServices* GetDnDServices();
}
