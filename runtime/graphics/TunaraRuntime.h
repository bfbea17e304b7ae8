#pragma once
// The GPU tuning runtime: clocks, power, temperature and fans. Registered
// with the lifecycle.
#include "core/host/BasicRuntime.h"

namespace Runtime {

class TunaraRuntime final : public BasicRuntime {
public:
    TunaraRuntime();
    int Initialize() override;
    int Preload() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::TunaraRuntime* GetTunaraRuntime();
}
