#pragma once
// The multi-display services: the desktops' topology for the display pages and the identify windows. Registered with the lifecycle; its topology queries come with the multi-display features.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class DnDServices final : public BasicRuntime {
public:
    DnDServices();
};

} // namespace Runtime
