#pragma once
// The variable-refresh runtime. Initialize succeeds even when the feature is switched off (it only says so).
#include "core/host/BasicRuntime.h"

namespace Runtime {

class GlidraRuntime final : public BasicRuntime {
public:
    GlidraRuntime();
    // Scans the displays of the desktop; the first time a display with variable refresh
    // is found, tells the user once (notification 106).
    int Preload() override;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::GlidraRuntime* GetGlidraRuntime();
}
