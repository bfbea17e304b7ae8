#pragma once
// The GPU tuning runtime: clocks, power, temperature and fans. Registered
// with the lifecycle; the tuning itself comes with the tuning page.
#include "runtime/BasicRuntime.h"

namespace Runtime {

class TunaraRuntime final : public BasicRuntime {
public:
    TunaraRuntime();
    int Initialize() override;
    int Preload() override;
};

} // namespace Runtime
